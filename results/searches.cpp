// What the key searches say of their answers (searches.hpp).
#include "results/searches.hpp"

#include <cstdio>
#include <cstring>

namespace results {

namespace {

// The bytes of a decipherment's first line shown.
constexpr std::size_t line_shown = 100;

// The measured ciphertext-only search (bench/attack_stats, docs/lesson.md), on excerpts of
// each size of three kinds of text (ordinary prose, all capitals, source code) under seeds 0
// to 199: for each cipher the share of configurations in which the best key had the true
// key's codebook, for the kind of text it did worst on; and the lowest score, in bits per
// byte, that the true key got for any excerpt of any kind.
struct measured_search {
    std::uint64_t size;
    double whitened;
    const char *whitened_kind;
    double final_perm;
    const char *final_kind;
    double lowest_text;
};
constexpr measured_search measured[] = {
    {16, 89.5, "source code", 73.5, "source code", -13.56},
    {32, 99.0, "all capitals", 91.0, "source code", -12.79},
    {64, 100, "", 96.5, "source code", -11.61},
    {128, 100, "", 98.5, "source code", -11.24},
    {256, 100, "", 99.0, "all capitals", -10.82},
    {512, 100, "", 99.0, "all capitals", -10.36},
    {1024, 100, "", 99.5, "ordinary text", -10.13},
    {2048, 100, "", 99.5, "ordinary text", -10.05},
    {4096, 100, "", 99.5, "all capitals", -9.89},
};
// Below this share the warning says how often the search was right.
constexpr double trusted_rate = 90;
// The margin below the lowest score of real text under which no key makes a file look like
// text. In the same trials the best keys of random bytes scored at least 4 bits a byte below
// that lowest from 32 bytes on, and those of a text enciphered by the other cipher at least
// 0.8 bit below it from 1 KiB on (less below, or above, for shorter files): half a bit
// parts them from real text.
constexpr double text_margin = 0.5;

// The measured row for a file of n bytes: that of the largest size not above n (the first for
// fewer bytes), whose figures are those of at most as many bytes: success and scores only
// grow with the size.
const measured_search &measured_for(std::uint64_t n) {
    const measured_search *m = &measured[0];
    for (const measured_search &row : measured) {
        if (row.size <= n) {
            m = &row;
        }
    }
    return *m;
}

bool whitened(const spn::network &n) {
    return std::strcmp(n.name, "whitened") == 0;
}

} // namespace

std::string not_searchable(const spn::network &n, const std::string &attacks) {
    // The searches try 2^16 keys: a network of no more key bits is refused for its shape.
    if (spn::key_bits(n) > 16) {
        return std::to_string(spn::key_bits(n)) + " key bits (" + std::to_string(n.key_count) +
               " round key" + (n.key_count == 1 ? "" : "s") + " of " + std::to_string(n.width) +
               " bits): too many to try every key; the differential and linear attacks apply (" +
               attacks + ")";
    }
    return "not of the tools' shape (round key a, layers, round key b, layers, perhaps round key "
           "a again), which the searches over every key take";
}

std::string first_line(const spn::network &n, std::uint16_t key, const std::uint8_t *head,
                       std::size_t length) {
    spn::block keys[2];
    spn::tool_network_keys(key, keys);
    spn::small_block book[256];
    spn::network_codebook(n, spn::direction::decipher, keys, book);
    char line[line_shown + 4];
    std::size_t count = 0;
    while (count < length && count < sizeof line && book[head[count]] != '\n') {
        line[count] = static_cast<char>(book[head[count]]);
        ++count;
    }
    const bool cut = count > line_shown;
    if (cut) {
        count = line_shown;
        while (count > 0 && (static_cast<unsigned char>(line[count]) & 0xC0) == 0x80) {
            --count;
        }
    }
    return spn::printable_text({line, count}) + (cut ? "..." : "");
}

std::vector<std::string> search_warnings(const spn::network &n, const spn::text_findings &f,
                                         std::uint64_t length, std::uint64_t window) {
    std::vector<std::string> warnings;
    const measured_search &m = measured_for(length);
    const bool tool = spn::is_tool_network(n);
    if (tool) {
        const double rate = whitened(n) ? m.whitened : m.final_perm;
        if (rate < trusted_rate) {
            char line[240];
            std::snprintf(line, sizeof line,
                          "only %llu byte%s: on %llu-byte excerpts of %s, the best key had the "
                          "true key's codebook in %.1f %% of 200 random configurations",
                          static_cast<unsigned long long>(length), length == 1 ? "" : "s",
                          static_cast<unsigned long long>(m.size),
                          whitened(n) ? m.whitened_kind : m.final_kind, rate);
            warnings.emplace_back(line);
        }
    }
    const spn::ranked_key &best_key = f.ranked[0];
    const double best = spn::bits_per_byte(best_key.byte_score + best_key.pair_score, window);
    const double threshold = measured_for(window).lowest_text - text_margin;
    if (best < threshold) {
        char line[320];
        std::snprintf(line, sizeof line,
                      "no key makes this file look like text: the best scores %.3f bits a byte, "
                      "and real text of this size scores above %.2f",
                      best, threshold);
        std::string text = line;
        if (tool) {
            text += whitened(n) ? "; it may not be text, or the permutation-final cipher (--raw) "
                                  "may be the one"
                                : "; it may not be text, or the whitened cipher (without --raw) "
                                  "may be the one";
        }
        warnings.push_back(text);
    }
    return warnings;
}

} // namespace results
