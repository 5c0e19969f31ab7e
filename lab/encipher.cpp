// spnlab encipher and decipher: a file of blocks through any network, each block on its own
// as the tools do for their ciphers (the oracle of the chosen-plaintext attacks), or chained
// in CBC or CTR from an initial value, with PKCS #7 padding when asked.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "lab.hpp"
#include "spn/pipeline.hpp"
#include "study/keygen.hpp"
#include "study/modes.hpp"
#include "study/network_engine.hpp"

namespace lab {

namespace {

// The digits of --iv once checked to be hexadecimal: an optional 0x, then the digits.
std::string_view iv_digits(const std::string &text) {
    std::string_view d = text;
    if (d.size() > 2 && d[0] == '0' && (d[1] == 'x' || d[1] == 'X')) {
        d.remove_prefix(2);
    }
    return d;
}

bool is_hex_text(const std::string &text) {
    const std::string_view d = iv_digits(text);
    return !d.empty() && d.size() <= 16 &&
           d.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

} // namespace

void add_mode_options(CLI::App &cmd, command_setup &setup, mode_options &o, const char *pad) {
    cmd.add_option("--mode", o.mode_text,
                   "how blocks are chained: ecb (each on its own, the default), cbc or ctr")
        ->type_name("MODE");
    const CLI::Option *iv = cmd.add_option(
        "--iv", o.iv_text,
        pad != nullptr ? "CBC's initial value or CTR's first counter, a block in hexadecimal; "
                         "without it encipher draws one and writes it first, decipher reads it "
                         "from there"
                       : "CBC's initial value or CTR's first counter, a block in hexadecimal; "
                         "without it one is drawn, and printed");
    if (pad != nullptr) {
        cmd.add_flag("--pad", o.pad, pad);
    }
    mode_options *m = &o;
    setup.check = [m, iv] {
        m->iv_given = iv->count() > 0;
        if (!spn::parse_cipher_mode(m->mode_text, m->mode)) {
            throw CLI::ValidationError("--mode",
                                       m->mode_text + " is not a mode: give ecb, cbc or ctr");
        }
        if (m->pad && m->mode == spn::cipher_mode::ctr) {
            throw CLI::ValidationError("--pad",
                                       "not with ctr, which keeps the length: pad ecb or cbc");
        }
        if (m->iv_given && !spn::mode_has_iv(m->mode)) {
            throw CLI::ValidationError("--iv", "goes with cbc or ctr: ecb has no initial value");
        }
        if (m->iv_given && !is_hex_text(m->iv_text)) {
            throw CLI::ValidationError("--iv", m->iv_text +
                                                   " is not a block in hexadecimal: give its "
                                                   "digits, two a byte, 0x first or not");
        }
    };
}

bool given_iv(const mode_options &o, const command_setup &s, spn::block *iv) {
    const std::string_view d = iv_digits(o.iv_text);
    if (d.size() * 4 != s.net.width) {
        report("--iv " + o.iv_text, std::to_string(d.size()) +
                                        " hexadecimal digits: " + network_title(s) +
                                        " takes blocks of " + std::to_string(s.net.width) +
                                        " bits, " + std::to_string(s.net.width / 4) + " digits");
        return false;
    }
    *iv = std::stoull(std::string(d), nullptr, 16);
    return true;
}

bool drawn_iv(const command_setup &s, spn::block *iv) {
    std::uint64_t word = 0;
    if (!spn::random_word(&word)) {
        report("the system's random source", std::strerror(errno));
        return false;
    }
    *iv = word & spn::block_mask(s.net);
    return true;
}

namespace {

struct transform_options : mode_options {
    std::string in;
    std::string out;
};

std::string odd_length(std::uint64_t bytes, const command_setup &s) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
           ", an odd length: " + network_title(s) +
           " takes blocks of two bytes, the high byte first";
}

std::string partial_block(std::uint64_t bytes, const command_setup &s) {
    return std::to_string(bytes) + " bytes, not a whole number of blocks: " + network_title(s) +
           " takes blocks of " + std::to_string(s.net.width / 8) + " bytes, the high byte first";
}

// What the data pipeline does to a wide network's blocks: the sampling engine's plan of the
// network under its round keys, a batch of blocks at a time.
void apply_wide(const void *data, std::uint8_t *buf, std::size_t n) {
    spn::transform_wide_blocks(*static_cast<const spn::sliced_plan *>(data), buf, n);
}

// A network wider than 16 bits has no codebook: its blocks stream through the core's data
// pipeline (one thread reading and enciphering, one writing, in file order) into the output,
// which is still written whole or not at all.
int run_wide(const transform_options &o, const command_setup &s, spn::direction dir, int in,
             const struct stat &st) {
    const unsigned bytes = s.net.width / 8;
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) % bytes != 0) {
        report(o.in, partial_block(static_cast<std::uint64_t>(st.st_size), s));
        close(in);
        return 1;
    }
    // Static for its size (over 100 KiB): one run at a time.
    static spn::sliced_plan plan;
    const char *why = "";
    if (!spn::network_plan(s.net, dir, s.keys, plan, &why)) {
        report(network_label(s), why);
        close(in);
        return 1;
    }
    replacement r;
    if (!start_replacement(o.out, s.force, r)) {
        close(in);
        return 1;
    }
    const spn::pipeline_result p =
        spn::run_pipeline(in, r.fd, spn::pipeline_transform{apply_wide, &plan, bytes},
                          spn::pipeline_mode_from_environment());
    close(in); // read only: nothing can be lost on close
    switch (p.failed) {
    case spn::pipeline_failure::none:
        return finish_replacement(r) ? 0 : 1;
    case spn::pipeline_failure::read:
        report(o.in, std::strerror(p.error));
        break;
    case spn::pipeline_failure::write:
        report(o.out, std::strerror(p.error));
        break;
    case spn::pipeline_failure::partial_unit:
        report(o.in, partial_block(p.bytes, s));
        break;
    }
    abandon_replacement(r);
    return 1;
}

std::string bytes_text(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string blocks_text(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " block" : " blocks");
}

std::string block_shape(const command_setup &s) {
    return network_title(s) + " takes blocks of " + bytes_text(s.net.width / 8) +
           ", the high byte first";
}

// Why a file of size bytes is refused: ECB and CBC take a whole number of blocks (but when
// enciphering with padding), deciphering with padding at least one, and an IV read from the
// file a block before them. Empty when the mode takes the length: checked before a regular
// file is read, and at the end of a pipe.
std::string length_refusal(const transform_options &o, const command_setup &s, spn::direction dir,
                           std::uint64_t size, bool iv_in_file) {
    const unsigned bytes = s.net.width / 8;
    if (iv_in_file && size < bytes) {
        return bytes_text(size) + ", too short for the IV it starts with: " + block_shape(s);
    }
    const std::uint64_t data = size - (iv_in_file ? bytes : 0);
    const std::string after = iv_in_file ? " after the IV" : "";
    if (o.mode == spn::cipher_mode::ctr || (o.pad && dir == spn::direction::encipher)) {
        return "";
    }
    if (data % bytes != 0) {
        return bytes_text(data) + after + ", not a whole number of blocks: " + block_shape(s) +
               (o.pad ? "" : " (--pad pads the last one when enciphering)");
    }
    if (o.pad && data == 0) {
        return "no blocks" + after + ": a padded file holds at least one block, its padding";
    }
    return "";
}

// The IV of a mode that has one: --iv's, or drawn from the system's random source when
// enciphering, or the input's first block when deciphering. False after one message, *status
// then the command's exit status.
bool mode_iv(const transform_options &o, const command_setup &s, spn::direction dir, int in,
             spn::block *iv, int *status) {
    const unsigned bytes = s.net.width / 8;
    *status = 1;
    if (o.iv_given) {
        *status = 2;
        return given_iv(o, s, iv);
    }
    if (dir == spn::direction::encipher) {
        return drawn_iv(s, iv);
    }
    std::uint8_t first[8];
    const ssize_t got = read_up_to(in, first, bytes);
    if (got < 0 || static_cast<unsigned>(got) < bytes) {
        report(o.in, got < 0 ? std::strerror(errno)
                             : length_refusal(o, s, dir, static_cast<std::uint64_t>(got), true));
        return false;
    }
    *iv = spn::load_block(first, bytes);
    return true;
}

// The rest of the input through the mode into r, in reads of whole blocks: the last read
// padded when enciphering with --pad; when deciphering with --pad each read's last block held
// back until the next read shows whether it is the file's last, whose padding is checked and
// removed. False after one message, r abandoned.
bool stream_mode(const transform_options &o, const command_setup &s, spn::direction dir,
                 const spn::mode_cipher &c, spn::mode_state &state, bool iv_in_file, int in,
                 replacement &r) {
    const unsigned bytes = s.net.width / 8;
    // Room for a block of padding after a read. Static for its size: one run at a time.
    static std::uint8_t buf[read_block_size + 8];
    const auto fail = [&r](const std::string &what, const std::string &reason) {
        report(what, reason);
        abandon_replacement(r);
        return false;
    };
    const bool unpad = o.pad && dir == spn::direction::decipher;
    std::uint8_t held[8];
    bool holding = false;
    const std::size_t chunk = read_block_size - read_block_size % bytes;
    std::uint64_t total = iv_in_file ? bytes : 0;
    for (bool last = false; !last;) {
        const ssize_t got = read_up_to(in, buf, chunk);
        if (got < 0) {
            return fail(o.in, std::strerror(errno));
        }
        std::size_t n = static_cast<std::size_t>(got);
        total += n;
        last = n < chunk;
        if (last) {
            // A pipe's length is known only now.
            const std::string refused = length_refusal(o, s, dir, total, iv_in_file);
            if (!refused.empty()) {
                return fail(o.in, refused);
            }
            if (o.pad && dir == spn::direction::encipher) {
                const unsigned p = spn::padding_after(n, bytes);
                spn::write_padding(buf + n, p);
                n += p;
            }
        }
        spn::run_mode(c, state, buf, n);
        if (unpad && n > 0) {
            if (holding && !write_replacement(r, held, bytes)) {
                return false;
            }
            n -= bytes;
            std::memcpy(held, buf + n, bytes);
            holding = true;
        }
        if (n > 0 && !write_replacement(r, buf, n)) {
            return false;
        }
    }
    if (!unpad) {
        return true;
    }
    const unsigned p = spn::padding_of(held, bytes);
    if (p == 0) {
        return fail(o.in, "the last block deciphered, " +
                              block_hex(s.net.width, spn::load_block(held, bytes)) +
                              ", does not end in padding (1 to " + std::to_string(bytes) +
                              " bytes, each their count): a wrong key, a wrong IV on a file of "
                              "one block, a file cut short or one not padded");
    }
    return p == bytes || write_replacement(r, held, bytes - p);
}

// CTR on a block of w bits has 2^w counters: past them the keystream repeats, which is said.
void warn_repeating_keystream(const transform_options &o, const command_setup &s,
                              std::uint64_t blocks) {
    const std::string period = std::to_string(std::uint64_t{1} << s.net.width);
    report(o.in, "warning: " + blocks_text(blocks) + " in counter mode, more than the " + period +
                     " counters of " + std::to_string(s.net.width) +
                     "-bit blocks: the keystream repeats, and blocks " + period +
                     " apart are XORed with the same keystream block (the XOR of their "
                     "ciphertexts is the XOR of their plaintexts)");
}

// The modes, and ECB with padding: the file through the mode into the output, written whole or
// not at all. Enciphering without --iv draws the IV and writes it first; deciphering without
// --iv reads it from there.
int run_mode_transform(const transform_options &o, const command_setup &s, spn::direction dir,
                       int in, const struct stat &st) {
    const unsigned bytes = s.net.width / 8;
    // Static for its size (a sampling plan and the layers' byte tables): one run at a time.
    static spn::mode_cipher c;
    const char *why = "";
    if (!spn::make_mode_cipher(s.net, s.keys, o.mode, dir, c, &why)) {
        report(network_label(s), why);
        close(in);
        return 1;
    }
    const bool has_iv = spn::mode_has_iv(o.mode);
    const bool iv_in_file = has_iv && !o.iv_given && dir == spn::direction::decipher;
    const bool iv_written = has_iv && !o.iv_given && dir == spn::direction::encipher;
    spn::block iv = 0;
    int status = 1;
    if (has_iv && !mode_iv(o, s, dir, in, &iv, &status)) {
        close(in);
        return status;
    }
    if (S_ISREG(st.st_mode)) {
        const std::string refused =
            length_refusal(o, s, dir, static_cast<std::uint64_t>(st.st_size), iv_in_file);
        if (!refused.empty()) {
            report(o.in, refused);
            close(in);
            return 1;
        }
    }
    replacement r;
    if (!start_replacement(o.out, s.force, r)) {
        close(in);
        return 1;
    }
    std::uint8_t first[8];
    spn::store_block(first, bytes, iv);
    spn::mode_state state = spn::start_mode(iv);
    const bool streamed = (!iv_written || write_replacement(r, first, bytes)) &&
                          stream_mode(o, s, dir, c, state, iv_in_file, in, r);
    close(in); // read only: nothing can be lost on close
    if (!streamed || !finish_replacement(r)) {
        return 1;
    }
    if (o.mode == spn::cipher_mode::ctr && spn::ctr_repeats(s.net.width, state.blocks)) {
        warn_repeating_keystream(o, s, state.blocks);
    }
    return 0;
}

// The codebook is built once for the network's key (65,536 entries for a 16-bit network),
// then every block of the file is one lookup. The output is written whole or not at all.
int run_transform(const transform_options &o, const command_setup &s, spn::direction dir) {
    if (!whole_byte_blocks(s, "encipher and decipher")) {
        return 1;
    }
    const int in = open(o.in.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        report(o.in, std::strerror(errno));
        return 1;
    }
    struct stat st {};
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        report(o.in, std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno));
        close(in);
        return 1;
    }
    if (o.mode != spn::cipher_mode::ecb || o.pad) {
        return run_mode_transform(o, s, dir, in, st);
    }
    if (!spn::exact_width(s.net)) {
        return run_wide(o, s, dir, in, st);
    }
    const bool wide = s.net.width == 16;
    if (wide && S_ISREG(st.st_mode) && st.st_size % 2 != 0) {
        report(o.in, odd_length(static_cast<std::uint64_t>(st.st_size), s));
        close(in);
        return 1;
    }
    std::vector<spn::small_block> book(std::size_t{1} << s.net.width);
    spn::network_codebook(s.net, dir, s.keys, book.data());
    replacement r;
    if (!start_replacement(o.out, s.force, r)) {
        close(in);
        return 1;
    }
    // Static for its size: one run at a time.
    static std::uint8_t buf[read_block_size];
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = read_up_to(in, buf, read_block_size);
        if (got < 0) {
            report(o.in, std::strerror(errno));
            abandon_replacement(r);
            close(in);
            return 1;
        }
        const auto n = static_cast<std::size_t>(got);
        total += n;
        if (wide && n % 2 != 0) {
            // Only the last read of a pipe can end between two bytes of a block.
            report(o.in, odd_length(total, s));
            abandon_replacement(r);
            close(in);
            return 1;
        }
        spn::transform_blocks(s.net.width, book.data(), buf, n);
        if (n > 0 && !write_replacement(r, buf, n)) {
            close(in);
            return 1;
        }
        if (n < read_block_size) {
            break;
        }
    }
    close(in); // read only: nothing can be lost on close
    return finish_replacement(r) ? 0 : 1;
}

command_run define(CLI::App &cmd, command_setup &setup, spn::direction dir) {
    auto o = std::make_shared<transform_options>();
    cmd.add_option("IN", o->in, "the file to read")
        ->required()
        ->type_name("")
        ->check(non_empty("file"));
    cmd.add_flag("--force", setup.force, "replace OUT if it exists");
    cmd.add_option("OUT", o->out, "the file to write, whole or not at all")
        ->required()
        ->type_name("")
        ->check(non_empty("file"));
    add_mode_options(cmd, setup, *o,
                     dir == spn::direction::encipher
                         ? "pad the last block (PKCS #7) for ECB and CBC"
                         : "remove the last block's padding (PKCS #7), refusing a wrong one");
    setup.inputs = [o] { return std::vector<std::string>{o->in}; };
    setup.output = [o] { return o->out; };
    return [o, dir](const command_setup &s) { return run_transform(*o, s, dir); };
}

command_run define_encipher(CLI::App &cmd, command_setup &setup) {
    return define(cmd, setup, spn::direction::encipher);
}

command_run define_decipher(CLI::App &cmd, command_setup &setup) {
    return define(cmd, setup, spn::direction::decipher);
}

} // namespace

const command encipher_command{
    .name = "encipher",
    .summary = "encipher a file of blocks with any network: each on its own, or chained (--mode)",
    .reads_config = true,
    .network = true,
    .define = define_encipher};

const command decipher_command{
    .name = "decipher",
    .summary = "decipher a file of blocks with any network: each on its own, or chained (--mode)",
    .reads_config = true,
    .network = true,
    .define = define_decipher};

} // namespace lab
