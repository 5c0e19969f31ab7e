// spnlab encipher and decipher: a file of blocks through any network, each block on its own,
// as the tools do for their ciphers. This is the oracle of the chosen-plaintext attacks.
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
#include "study/network_engine.hpp"

namespace lab {

namespace {

struct transform_options {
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
    if (s.net.width % 8 != 0) {
        report(network_label(s), std::to_string(s.net.width) +
                                     "-bit blocks are not a whole number of bytes: encipher and "
                                     "decipher take networks of 8, 16, 24 .. 64 bits");
        close(in);
        return 1;
    }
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

// The codebook is built once for the network's key (65,536 entries for a 16-bit network),
// then every block of the file is one lookup. The output is written whole or not at all.
int run_transform(const transform_options &o, const command_setup &s, spn::direction dir) {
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
    .summary = "encipher a file of blocks with any network, each block on its own",
    .reads_config = true,
    .network = true,
    .define = define_encipher};

const command decipher_command{
    .name = "decipher",
    .summary = "decipher a file of blocks with any network, each block on its own",
    .reads_config = true,
    .network = true,
    .define = define_decipher};

} // namespace lab
