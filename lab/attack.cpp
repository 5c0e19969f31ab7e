// spnlab attack: the key found from the S-box and P-box and a ciphertext, with its plaintext
// (--known) or alone, when the plaintext is text.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "lab.hpp"
#include "picture.hpp"
#include "results/searches.hpp"
#include "study/attack.hpp"
#include "study/histogram.hpp"
#include "study/trace.hpp"

namespace lab {

namespace {

struct attack_options {
    const CLI::Option *known = nullptr; // given: a known-plaintext search of plain
    std::string plain;
    std::string cipher;
};

// The known-plaintext search lists this many keys in its text, --json all of them.
constexpr std::uint32_t keys_shown = 64;
// The ciphertext-only search: candidates shown, and threads for the histogram.
constexpr unsigned candidates = 5; // "the best five"
constexpr unsigned histogram_threads = 4;

// The files are read a block at a time into static buffers: a few hundred KiB each, too much
// for the stack, and one search runs at a time in the process.

// An input file, open for reading; -1 after reporting why it cannot be.
int open_input(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report(path, std::strerror(errno));
    }
    return fd;
}

// The bytes left in a file; false after reporting a failed read.
bool count_rest(int fd, const std::string &path, std::uint64_t *count) {
    static std::uint8_t block[read_block_size];
    for (;;) {
        const ssize_t r = read_up_to(fd, block, read_block_size);
        if (r < 0) {
            report(path, std::strerror(errno));
            return false;
        }
        *count += static_cast<std::uint64_t>(r);
        if (r == 0) {
            return true;
        }
    }
}

// Reads the plaintext and the ciphertext side by side into pairs, up to the first pair that
// contradicts an earlier one (noted in *clash); false after one message when either file cannot
// be read or their lengths differ.
bool read_pairs(const attack_options &o, int plain_fd, int cipher_fd, spn::known_pairs &pairs,
                std::uint64_t *length, spn::contradiction *clash) {
    static std::uint8_t plain[read_block_size];
    static std::uint8_t cipher[read_block_size];
    spn::start_pairs(pairs);
    *length = 0;
    for (;;) {
        const ssize_t p = read_up_to(plain_fd, plain, read_block_size);
        if (p < 0) {
            report(o.plain, std::strerror(errno));
            return false;
        }
        const ssize_t c = read_up_to(cipher_fd, cipher, read_block_size);
        if (c < 0) {
            report(o.cipher, std::strerror(errno));
            return false;
        }
        const auto common = static_cast<std::size_t>(p < c ? p : c);
        if (!spn::add_pairs(pairs, plain, cipher, common)) {
            const std::size_t at = pairs.offset - *length;
            *clash = {true, pairs.offset, plain[at], cipher[at],
                      static_cast<std::uint8_t>(pairs.cipher_of[plain[at]])};
            *length = pairs.offset;
            return true;
        }
        *length += common;
        if (p != c) {
            std::uint64_t plain_length = *length + static_cast<std::uint64_t>(p) - common;
            std::uint64_t cipher_length = *length + static_cast<std::uint64_t>(c) - common;
            if (!count_rest(plain_fd, o.plain, &plain_length) ||
                !count_rest(cipher_fd, o.cipher, &cipher_length)) {
                return false;
            }
            char reason[160];
            std::snprintf(reason, sizeof reason,
                          "%llu bytes, but %s has %llu: a ciphertext is as long as its plaintext",
                          static_cast<unsigned long long>(cipher_length), o.plain.c_str(),
                          static_cast<unsigned long long>(plain_length));
            report(o.cipher, reason);
            return false;
        }
        if (common < read_block_size) {
            return true;
        }
    }
}

void print_known(const attack_options &o, const command_setup &s, std::uint64_t length,
                 const spn::known_pairs &pairs, const spn::known_result &r,
                 const spn::contradiction &clash) {
    std::printf("known-plaintext search on %s, S-box and P-box known\n", network_title(s).c_str());
    std::printf("%s and %s: %llu byte pairs%s, %u of them distinct\n", o.plain.c_str(),
                o.cipher.c_str(), static_cast<unsigned long long>(length),
                clash.found ? " before a contradiction" : "", pairs.count);
    const unsigned searched = clash.found && r.steps > 0 ? r.steps - 1 : r.steps;
    for (unsigned i = 0; i < searched; ++i) {
        std::printf("  after %3u distinct pair%s %5u key%s left\n", i + 1,
                    i == 0 ? ": " : "s:", r.left_after[i], r.left_after[i] == 1 ? "" : "s");
    }
    if (clash.found) {
        std::printf("offset %llu: plaintext byte 0x%02X becomes 0x%02X here and 0x%02X before,\n"
                    "which no key does: no key fits, these files are not a plaintext and its\n"
                    "ciphertext under one key\n",
                    static_cast<unsigned long long>(clash.offset), clash.plain_byte,
                    clash.cipher_byte, clash.earlier_cipher_byte);
        return;
    }
    if (r.found == 0) {
        std::printf("tried 65536 keys; none fits all %u distinct pairs: these files are not a\n"
                    "plaintext and its ciphertext under this S-box and P-box\n",
                    pairs.count);
        return;
    }
    std::printf("tried 65536 keys; %u fit%s all %u distinct pairs:\n", r.found,
                r.found == 1 ? "s" : "", pairs.count);
    const std::uint32_t shown = r.found < keys_shown ? r.found : keys_shown;
    for (std::uint32_t i = 0; i < shown; ++i) {
        std::printf("%s%s", i % 8 == 0 ? "  " : " ", key_text(r.fitting_keys[i]).c_str());
        if (i % 8 == 7 || i + 1 == shown) {
            std::printf("\n");
        }
    }
    if (shown < r.found) {
        std::printf("  ... and %u more (--json lists them all)\n", r.found - shown);
    }
}

int run_known(const attack_options &o, const command_setup &s) {
    const int plain_fd = open_input(o.plain);
    if (plain_fd < 0) {
        return 1;
    }
    const int cipher_fd = open_input(o.cipher);
    if (cipher_fd < 0) {
        close(plain_fd);
        return 1;
    }
    // Static for their size (the result holds up to 65,536 keys).
    static spn::known_pairs pairs;
    std::uint64_t length = 0;
    spn::contradiction clash{};
    const bool ok = read_pairs(o, plain_fd, cipher_fd, pairs, &length, &clash);
    close(plain_fd); // read only: nothing can be lost on close
    close(cipher_fd);
    if (!ok) {
        return 1;
    }
    // Two empty files hold no pair: every key would fit them, which says nothing of the key.
    if (length == 0) {
        report(o.plain, "empty: no byte pairs to search keys by");
        return 1;
    }
    static spn::known_result r;
    spn::known_plaintext_search(s.net, pairs, r);
    // A contradiction is the search's answer found early: the pair it is in leaves no key.
    // It is a result, as "no key fits" is: the search ran to its end and says so.
    if (clash.found) {
        if (r.steps < std::size(r.left_after)) {
            r.left_after[r.steps++] = 0;
        }
        r.found = 0;
    }
    if (!s.picture.empty() && !write_keyspace_picture(s.picture, r.left_after, r.steps)) {
        return 1;
    }
    if (s.json) {
        std::printf("%s\n", results::known_json(r, clash, cipher_name_json(s)).dump().c_str());
    } else {
        print_known(o, s, length, pairs, r, clash);
    }
    return 0;
}

// What the search found, for the text, the JSON and the picture.
struct text_result {
    std::uint64_t length;
    std::uint64_t window; // the bytes scored again: the first text_window, or all
    spn::text_findings found;
    std::string first_line;
    std::vector<std::string> warnings;
};

// The mean log2 probability of a byte in the window, in bits, by both scores.
double score_bits(const spn::ranked_key &k, std::uint64_t window) {
    return spn::bits_per_byte(k.byte_score + k.pair_score, window);
}

void print_text_result(const attack_options &o, const command_setup &s, const text_result &r) {
    std::printf("ciphertext-only search on %s, S-box and P-box known\n"
                "%s: %llu bytes\n",
                network_title(s).c_str(), o.cipher.c_str(),
                static_cast<unsigned long long>(r.length));
    std::printf("each key is scored by its deciphered bytes in English and French text, capitals\n"
                "read as small letters; the best %u are scored again by their bytes and byte\n"
                "pairs%s and ranked by the sum of the two: the mean log2 probability of a byte\n"
                "alone and after the one before, in bits (higher is more text-like)\n",
                spn::rescored_keys, r.window < r.length ? " in the first MiB" : "");
    std::printf("tried 65536 keys; the best five:\n"
                "          score   bytes   pairs\n");
    for (unsigned i = 0; i < candidates; ++i) {
        const spn::ranked_key &k = r.found.ranked[i];
        std::printf("  %s  %7.3f %7.3f %7.3f\n", key_text(k.key).c_str(), score_bits(k, r.window),
                    spn::bits_per_byte(k.byte_score, r.window),
                    spn::bits_per_byte(k.pair_score, r.window - 1));
    }
    if (r.found.agreeing > 1) {
        std::printf("%s and %u other key%s decipher every byte value of this file alike: "
                    "equivalent here\n",
                    key_text(r.found.ranked[0].key).c_str(), r.found.agreeing - 1,
                    r.found.agreeing == 2 ? "" : "s");
    }
    if (r.found.tied > 0) {
        std::printf("%u other key%s score%s as %s does but decipher%s this file otherwise, as a\n"
                    "rule with letters in the other case, which the models read alike\n",
                    r.found.tied, r.found.tied == 1 ? "" : "s", r.found.tied == 1 ? "s" : "",
                    key_text(r.found.ranked[0].key).c_str(), r.found.tied == 1 ? "s" : "");
    }
    std::printf("first line under %s: %s\n", key_text(r.found.ranked[0].key).c_str(),
                r.first_line.c_str());
    for (const std::string &w : r.warnings) {
        std::printf("warning: %s\n", w.c_str());
    }
}

int run_ciphertext_only(const attack_options &o, const command_setup &s) {
    const int fd = open_input(o.cipher);
    if (fd < 0) {
        return 1;
    }
    // The window: scored again by its bytes and pairs, and its start shown deciphered. Static
    // for their size, as the tables below.
    static std::uint8_t head[spn::text_window];
    static std::uint64_t pairs[spn::pair_count];
    static spn::pair_list pair_list;
    std::uint64_t hist[256] = {};
    std::uint64_t window_hist[256] = {};
    const ssize_t head_length = read_up_to(fd, head, sizeof head);
    bool ok = head_length >= 0;
    if (ok) {
        const auto n = static_cast<std::size_t>(head_length);
        spn::add_histogram(head, n, window_hist);
        std::copy(window_hist, window_hist + 256, hist);
        std::fill(pairs, pairs + spn::pair_count, 0);
        spn::add_pair_histogram(head, n, pairs);
        ok = spn::add_file_histogram(fd, hist, histogram_threads);
    }
    const int read_errno = errno;
    close(fd); // read only: nothing can be lost on close
    if (!ok) {
        report(o.cipher, std::strerror(read_errno));
        return 1;
    }
    static text_result r;
    r.length = 0;
    for (std::uint64_t h : hist) {
        r.length += h;
    }
    if (r.length == 0) {
        report(o.cipher, "empty: no bytes to score keys by");
        return 1;
    }
    r.window = static_cast<std::uint64_t>(head_length);
    spn::list_pairs(pairs, pair_list);
    static std::int64_t scores[spn::key_count]; // 512 KiB: static for its size
    static std::uint16_t agreeing[spn::key_count];
    spn::ciphertext_only_search(s.net, hist, window_hist, pair_list, scores, agreeing, r.found);
    r.first_line = results::first_line(s.net, r.found.ranked[0].key, head,
                                       static_cast<std::size_t>(head_length));
    r.warnings = results::search_warnings(s.net, r.found, r.length, r.window);
    if (!s.picture.empty()) {
        std::uint64_t plain[256] = {};
        spn::block keys[2];
        spn::tool_network_keys(r.found.ranked[0].key, keys);
        spn::small_block book[256];
        spn::network_codebook(s.net, spn::direction::decipher, keys, book);
        for (unsigned y = 0; y < 256; ++y) {
            plain[book[y]] += hist[y];
        }
        if (!write_text_picture(s.picture, r.found.ranked[0].key, hist, plain)) {
            return 1;
        }
    }
    if (s.json) {
        std::printf("%s\n",
                    results::ciphertext_only_json(r.found, agreeing, r.length, r.window,
                                                  r.first_line, r.warnings, cipher_name_json(s))
                        .dump()
                        .c_str());
    } else {
        print_text_result(o, s, r);
    }
    return 0;
}

command_run define_attack(CLI::App &cmd, command_setup &setup) {
    auto o = std::make_shared<attack_options>();
    o->known =
        cmd.add_option("--known", o->plain, "the plaintext of CIPHER: a known-plaintext search")
            ->type_name("PLAIN")
            ->check(non_empty("file"));
    const std::shared_ptr<round_attack_options> rounds = add_round_attack_options(cmd, setup);
    // The files: CIPHER alone for the key searches, PLAIN and CIPHER for the attacks on pairs,
    // none for the full differential attack, which asks an oracle. CLI11 fills the first name
    // first, so one file given is moved from PLAIN to CIPHER.
    auto first = std::make_shared<std::string>();
    CLI::Option *plain =
        cmd.add_option("PLAIN", *first,
                       "with --differential and --linear: the plaintexts (chosen pairs, or known "
                       "plaintexts)")
            ->type_name("");
    CLI::Option *cipher = cmd.add_option("CIPHER", o->cipher, "the ciphertext")->type_name("");
    setup.check = [o, rounds, first, plain, cipher, &setup] {
        std::size_t files = plain->count() + cipher->count();
        if (files == 1) {
            o->cipher = *first;
            first->clear();
        }
        for (const std::string *name : {first.get(), &o->cipher}) {
            if (files > 0 && name->empty() && (name == &o->cipher || files == 2)) {
                throw CLI::ValidationError(name == first.get() ? "PLAIN" : "CIPHER",
                                           "give a file name");
            }
        }
        if (round_attack_asked(*rounds)) {
            if (o->known->count() > 0) {
                throw CLI::ValidationError("--known", "not with --differential or --linear, "
                                                      "whose plaintexts are PLAIN");
            }
            check_round_attack_options(*rounds, files, *first, o->cipher, !setup.picture.empty());
            if (files == 2) {
                o->cipher.clear(); // CIPHER is the attack's
            }
            return;
        }
        if (files == 0) {
            throw CLI::RequiredError("CIPHER");
        }
        if (files == 2) {
            throw CLI::ValidationError(*first + " " + o->cipher,
                                       "two files go with --differential and --linear; the key "
                                       "searches read one CIPHER (and --known PLAIN)");
        }
    };
    setup.inputs = [o, rounds] {
        std::vector<std::string> inputs = round_attack_inputs(*rounds);
        for (const std::string *f : {&o->cipher, &o->plain}) {
            if (!f->empty()) {
                inputs.push_back(*f);
            }
        }
        return inputs;
    };
    return [o, rounds](const command_setup &s) {
        if (round_attack_asked(*rounds)) {
            return run_round_attack(*rounds, s);
        }
        if (!spn::exact_width(s.net)) {
            report(network_label(s), std::to_string(s.net.width) +
                                         "-bit blocks: the key searches go through every block "
                                         "and key of networks of at most 16 bits");
            return 1;
        }
        if (spn::has_constant_steps(s.net)) {
            report(network_label(s), results::no_attack_with_constants());
            return 1;
        }
        if (!searchable_here(s)) {
            return 1;
        }
        return o->known->count() > 0 ? run_known(*o, s) : run_ciphertext_only(*o, s);
    };
}

} // namespace

const command attack_command{
    .name = "attack",
    .summary = "find the key of a ciphertext: from its plaintext (--known), alone if the "
               "plaintext is text, or by differential and linear cryptanalysis",
    .reads_config = true,
    .files = {.key = false, .subst = true, .perm = true},
    .network = true,
    .json = true,
    .picture = "the keys left after each distinct pair (with --known), the byte frequencies "
               "of the ciphertext, of its best decipherment and of the text model (CIPHER "
               "alone), or the counters of the last-round attack (--differential, --linear)",
    .define = define_attack,
    .usage = "[PLAIN] CIPHER"};

} // namespace lab
