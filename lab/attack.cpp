// spnlab attack: the key found from the S-box and P-box and a ciphertext, with its plaintext
// (--known) or alone, when the plaintext is text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "lab.hpp"
#include "study/attack.hpp"
#include "study/histogram.hpp"
#include "study/text_model.hpp"
#include "study/trace.hpp"
#include "picture.hpp"

namespace lab {

namespace {

struct attack_options {
    const CLI::Option *known = nullptr; // given: a known-plaintext search of plain
    std::string plain;
    std::string cipher;
};

// The known-plaintext search lists this many keys in its text, --json all of them.
constexpr std::uint32_t keys_shown = 64;
// The ciphertext-only search: candidates shown, threads for the histogram, and the bytes at
// the start of the file kept to show the first line of the best decipherment.
constexpr unsigned candidates = 5; // "the best five"
constexpr unsigned histogram_threads = 4;
constexpr std::size_t head_size = 4096;
constexpr std::size_t line_shown = 100;

// The files are read a block at a time into static buffers: a few hundred KiB each, too much
// for the stack, and one search runs at a time in the process.
constexpr std::size_t block_size = std::size_t{256} * 1024;

// An input file, open for reading; -1 after reporting why it cannot be.
int open_input(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report(path, std::strerror(errno));
    }
    return fd;
}

// Up to n bytes, fewer only at the end of the file; -1 with errno set when a read fails.
ssize_t read_up_to(int fd, std::uint8_t *buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, buf + got, n - got);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (r == 0) {
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// The bytes left in a file; false after reporting a failed read.
bool count_rest(int fd, const std::string &path, std::uint64_t *count) {
    static std::uint8_t block[block_size];
    for (;;) {
        const ssize_t r = read_up_to(fd, block, block_size);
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

// A plaintext byte enciphered two ways, which no key does: where, and the three bytes.
struct contradiction {
    bool found;
    std::uint64_t offset;
    std::uint8_t plain;
    std::uint8_t cipher;
    std::uint8_t before; // the cipher of plain at its first offset
};

// Reads the plaintext and the ciphertext side by side into pairs, up to the first pair that
// contradicts an earlier one (noted in *clash); false after one message when either file cannot
// be read or their lengths differ.
bool read_pairs(const attack_options &o, int plain_fd, int cipher_fd, spn::known_pairs &pairs,
                std::uint64_t *length, contradiction *clash) {
    static std::uint8_t plain[block_size];
    static std::uint8_t cipher[block_size];
    spn::start_pairs(pairs);
    *length = 0;
    for (;;) {
        const ssize_t p = read_up_to(plain_fd, plain, block_size);
        if (p < 0) {
            report(o.plain, std::strerror(errno));
            return false;
        }
        const ssize_t c = read_up_to(cipher_fd, cipher, block_size);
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
        if (common < block_size) {
            return true;
        }
    }
}

void print_known(const attack_options &o, const command_setup &s, std::uint64_t length,
                 const spn::known_pairs &pairs, const spn::known_result &r,
                 const contradiction &clash) {
    std::printf("known-plaintext search on %s, S-box and P-box known\n",
                network_title(s).c_str());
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
                    static_cast<unsigned long long>(clash.offset), clash.plain, clash.cipher,
                    clash.before);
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
        std::printf("%s%s", i % 8 == 0 ? "  " : " ", key_text(r.keys[i]).c_str());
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
    contradiction clash{};
    const bool ok = read_pairs(o, plain_fd, cipher_fd, pairs, &length, &clash);
    close(plain_fd); // read only: nothing can be lost on close
    close(cipher_fd);
    if (!ok) {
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
        nlohmann::ordered_json json = {
            {"tried", spn::key_count},
            {"keys", std::vector<unsigned>(r.keys, r.keys + r.found)},
            {"left_after", std::vector<unsigned>(r.left_after, r.left_after + r.steps)}};
        if (clash.found) {
            json["contradiction"] = {{"offset", clash.offset},
                                     {"plain", clash.plain},
                                     {"cipher", clash.cipher},
                                     {"before", clash.before}};
        }
        std::printf("%s\n", json.dump().c_str());
    } else {
        print_known(o, s, length, pairs, r, clash);
    }
    return 0;
}

// One line of a decipherment as a terminal can show it: valid UTF-8 as it is, every control
// byte and every byte that is not part of a UTF-8 character as \xHH.
std::string printable(const std::uint8_t *s, std::size_t n) {
    std::string out;
    char hex[8];
    for (std::size_t i = 0; i < n;) {
        const unsigned b = s[i];
        std::size_t len = b < 0x80                 ? 1
                          : b >= 0xC2 && b <= 0xDF ? 2
                          : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4
                                                   : 0;
        for (std::size_t j = 1; j < len; ++j) {
            if (i + j >= n || (s[i + j] & 0xC0) != 0x80) {
                len = 0;
            }
        }
        if (len == 0 || (len == 1 && (b < 0x20 || b == 0x7F) && b != '\t')) {
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
            ++i;
        } else {
            out.append(reinterpret_cast<const char *>(s + i), len);
            i += len;
        }
    }
    return out;
}

int run_ciphertext_only(const attack_options &o, const command_setup &s) {
    const int fd = open_input(o.cipher);
    if (fd < 0) {
        return 1;
    }
    static std::uint8_t head[head_size]; // kept to show the first line of the best decipherment
    std::uint64_t hist[256] = {};
    const ssize_t head_length = read_up_to(fd, head, head_size);
    bool ok = head_length >= 0;
    if (ok) {
        spn::add_histogram(head, static_cast<std::size_t>(head_length), hist);
        ok = spn::add_file_histogram(fd, hist, histogram_threads);
    }
    const int read_errno = errno;
    close(fd); // read only: nothing can be lost on close
    if (!ok) {
        report(o.cipher, std::strerror(read_errno));
        return 1;
    }
    std::uint64_t length = 0;
    for (std::uint64_t h : hist) {
        length += h;
    }

    static std::int64_t scores[spn::key_count]; // 512 KiB: static for its size
    spn::score_keys(s.net, hist, spn::text_model, scores);
    spn::key_score best[candidates];
    spn::best_keys(scores, candidates, best);
    // The mean log2 probability of a deciphered byte, in bits.
    const auto bits = [length](std::int64_t score) {
        return length == 0 ? 0.0
                           : static_cast<double>(score) /
                                 (spn::text_model_unit * static_cast<double>(length));
    };
    if (s.json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const spn::key_score &k : best) {
            list.push_back({{"key", k.key}, {"score", bits(k.score)}});
        }
        const nlohmann::ordered_json json = {{"tried", spn::key_count}, {"candidates", list}};
        std::printf("%s\n", json.dump().c_str());
        return 0;
    }

    std::printf("ciphertext-only search on %s, S-box and P-box known\n"
                "%s: %llu bytes\n"
                "each key is scored by the mean log2 probability of its deciphered bytes in\n"
                "English and French text, in bits per byte (higher is more text-like)\n"
                "tried 65536 keys; the best five:\n",
                network_title(s).c_str(), o.cipher.c_str(), static_cast<unsigned long long>(length));
    for (const spn::key_score &k : best) {
        std::printf("  %s  %8.3f\n", key_text(k.key).c_str(), bits(k.score));
    }
    // The first line of the best decipherment, cut short at a character boundary.
    spn::block keys[2];
    spn::tool_network_keys(best[0].key, keys);
    spn::block book[256];
    spn::network_codebook(s.net, spn::direction::decipher, keys, book);
    const auto end = static_cast<std::size_t>(head_length);
    std::size_t n = 0;
    while (n < end && book[head[n]] != '\n') {
        head[n] = static_cast<std::uint8_t>(book[head[n]]);
        ++n;
    }
    const bool cut = n > line_shown;
    if (cut) {
        n = line_shown;
        while (n > 0 && (head[n] & 0xC0) == 0x80) {
            --n;
        }
    }
    std::printf("first line under %s: %s%s\n", key_text(best[0].key).c_str(),
                printable(head, n).c_str(), cut ? "..." : "");
    return 0;
}

command_run define_attack(CLI::App &cmd, command_setup &setup) {
    auto o = std::make_shared<attack_options>();
    auto rounds = std::make_shared<round_attack_options>();
    o->known =
        cmd.add_option("--known", o->plain, "the plaintext of CIPHER: a known-plaintext search")
            ->type_name("PLAIN")
            ->check(non_empty("file"));
    add_round_attack_options(cmd, *rounds);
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
    cmd.callback([o, rounds, first, plain, cipher, &setup] {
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
                throw CLI::ExcludesError("--known", "--differential and --linear");
            }
            check_round_attack_options(*rounds, block_width_of(setup), files);
            if (files == 2) {
                rounds->plain = *first;
                rounds->cipher = o->cipher;
                o->cipher.clear();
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
        if (!setup.picture.empty() && o->known->count() == 0) {
            throw CLI::RequiresError("--picture", "--known");
        }
    });
    setup.inputs = [o, rounds] {
        std::vector<std::string> inputs;
        for (const std::string *f : {&o->cipher, &o->plain, &rounds->plain, &rounds->cipher,
                                     &rounds->oracle}) {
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
    .picture = "the keys left after each distinct pair (with --known), or the counters of the "
               "last-round attack (--differential, --linear)",
    .define = define_attack,
    .usage = "[PLAIN] CIPHER"};

} // namespace lab
