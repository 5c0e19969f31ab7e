// How well the key searches do over many random configurations, as Markdown tables:
//
//   known plaintext    how many distinct pairs leave one key, with the pairs in random order
//                      (plaintext bytes drawn at random) and in the order of a text;
//   ciphertext only    how often the best-scored key has the true key's codebook, for excerpts
//                      of given sizes of the test texts;
//   equivalent keys    how many configurations have keys that share a codebook.
//
// Usage: attack_stats TEXT... [--configs N] [--trials N]
//
// The texts (tests/texts/*.txt) are the plaintexts of the ciphertext-only trials and of the
// pairs in text order; none is in the text model's corpus. Configuration i of a run is
// spn::seeded_config(i), so the figures come out the same on every machine. --configs
// (default 1000) counts the known-plaintext and equivalent-key configurations, --trials
// (default 200) the ciphertext-only ones for each size.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "spn/spn.hpp"
#include "study/attack.hpp"
#include "study/histogram.hpp"
#include "study/keygen.hpp"
#include "study/text_model.hpp"
#include "study/trace.hpp"

namespace {

// The network of a tools' cipher on the tables.
spn::network tool_net(spn::cipher_kind kind, const std::uint8_t perm[8],
                      const std::uint8_t subst[16]) {
    spn::network n;
    spn::tool_network(kind, perm, subst, n);
    return n;
}

constexpr spn::cipher_kind kinds[] = {spn::cipher_kind::whitened, spn::cipher_kind::final_perm};
const char *const kind_names[] = {"whitened (textseal)", "permutation-final (rawseal)"};
constexpr std::size_t sizes[] = {4, 8, 16, 32, 64, 128, 256, 1024, 4096};

std::uint8_t encipher(spn::cipher_kind kind, std::uint8_t x, const spn::config &c) {
    return spn::cipher_byte(kind, spn::direction::encipher, x, c.key, c.perm, c.subst);
}

// Distinct pairs until one key is left, 0 if it never is.
unsigned pairs_to_one(spn::cipher_kind kind, const spn::config &c,
                      const std::vector<std::uint8_t> &plain, spn::known_result &r) {
    std::vector<std::uint8_t> cipher;
    for (std::uint8_t x : plain) {
        cipher.push_back(encipher(kind, x, c));
    }
    spn::known_pairs pairs;
    spn::start_pairs(pairs);
    spn::add_pairs(pairs, plain.data(), cipher.data(), plain.size());
    spn::known_plaintext_search(tool_net(kind, c.perm, c.subst), pairs, r);
    return r.steps > 0 && r.left_after[r.steps - 1] == 1 ? r.steps : 0;
}

void known_plaintext(unsigned configs, const std::string &text) {
    auto r = std::make_unique<spn::known_result>();
    std::printf("Known plaintext, %u random configurations: the distinct pairs after which one "
                "key is left\n\n",
                configs);
    std::printf("| cipher | pairs from | 1 | 2 | 3 | 4 | 5 | 6-10 | more | never |\n"
                "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (unsigned k = 0; k < 2; ++k) {
        for (int order = 0; order < 2; ++order) {
            unsigned counts[8] = {};
            for (unsigned i = 0; i < configs; ++i) {
                spn::config c{};
                spn::seeded_config(i, c);
                std::vector<std::uint8_t> plain;
                if (order == 0) {
                    // The 256 byte values in the order of a shuffle drawn from the seed.
                    std::uint64_t state = i ^ 0x5DEECE66DULL;
                    for (unsigned v = 0; v < 256; ++v) {
                        plain.push_back(static_cast<std::uint8_t>(v));
                    }
                    for (unsigned v = 255; v > 0; --v) {
                        const std::uint64_t j = spn::splitmix64(state) % (v + 1);
                        std::swap(plain[v], plain[j]);
                    }
                } else {
                    // The text from an offset drawn from the seed.
                    std::uint64_t state = i;
                    const std::size_t at = spn::splitmix64(state) % text.size();
                    for (std::size_t n = 0; n < text.size(); ++n) {
                        plain.push_back(static_cast<std::uint8_t>(text[(at + n) % text.size()]));
                    }
                }
                const unsigned n = pairs_to_one(kinds[k], c, plain, *r);
                const unsigned bucket = n == 0 ? 7 : n <= 5 ? n - 1 : n <= 10 ? 5 : 6;
                ++counts[bucket];
            }
            std::printf("| %s | %s |", kind_names[k], order == 0 ? "random bytes" : "text");
            for (unsigned b = 0; b < 8; ++b) {
                std::printf(" %.1f %% |", 100.0 * counts[b] / configs);
            }
            std::printf("\n");
        }
    }
    std::printf("\n");
}

void ciphertext_only(unsigned trials, const std::string &text) {
    static std::int64_t scores[spn::key_count];
    std::printf("Ciphertext only, %u random configurations a size: the best key has the true "
                "key's codebook\n\n| cipher |",
                trials);
    for (std::size_t size : sizes) {
        std::printf(" %zu B |", size);
    }
    std::printf("\n|---|");
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        std::printf("---:|");
    }
    std::printf("\n");
    for (unsigned k = 0; k < 2; ++k) {
        std::printf("| %s |", kind_names[k]);
        for (std::size_t size : sizes) {
            unsigned found = 0;
            for (unsigned i = 0; i < trials; ++i) {
                spn::config c{};
                spn::seeded_config(1000000 + i, c);
                std::uint8_t book[256];
                spn::encrypt_codebook(kinds[k], c.key, c.perm, c.subst, book);
                std::uint64_t state = i;
                const std::size_t at = spn::splitmix64(state) % text.size();
                std::uint64_t hist[256] = {};
                for (std::size_t n = 0; n < size; ++n) {
                    ++hist[book[static_cast<unsigned char>(text[(at + n) % text.size()])]];
                }
                spn::score_keys(tool_net(kinds[k], c.perm, c.subst), hist, spn::text_model, scores);
                spn::key_score best[1];
                spn::best_keys(scores, 1, best);
                std::uint8_t guess[256];
                spn::encrypt_codebook(kinds[k], best[0].key, c.perm, c.subst, guess);
                found += std::memcmp(book, guess, 256) == 0 ? 1 : 0;
            }
            std::printf(" %.1f %% |", 100.0 * found / trials);
        }
        std::printf("\n");
    }
    std::printf("\n");
}

void equivalent(unsigned configs) {
    static std::uint16_t first[spn::key_count];
    std::printf("Equivalent keys, %u random configurations\n\n"
                "| cipher | with keys sharing a codebook | fewest codebooks | largest group |\n"
                "|---|---:|---:|---:|\n",
                configs);
    for (unsigned k = 0; k < 2; ++k) {
        unsigned shared = 0;
        std::uint32_t fewest = spn::key_count;
        std::uint32_t largest = 1;
        for (unsigned i = 0; i < configs; ++i) {
            spn::config c{};
            spn::seeded_config(i, c);
            spn::equivalent_keys(tool_net(kinds[k], c.perm, c.subst), first);
            const spn::key_groups g = spn::count_groups(first);
            shared += g.codebooks < spn::key_count ? 1 : 0;
            fewest = g.codebooks < fewest ? g.codebooks : fewest;
            largest = g.largest_group > largest ? g.largest_group : largest;
        }
        std::printf("| %s | %u | %u | %u |\n", kind_names[k], shared, fewest, largest);
    }
    std::printf("\n");
}

bool number(const char *arg, unsigned *value) {
    char *end = nullptr;
    const unsigned long v = std::strtoul(arg, &end, 10);
    if (end == arg || *end != '\0' || v == 0 || v > 1000000) {
        return false;
    }
    *value = static_cast<unsigned>(v);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    unsigned configs = 1000;
    unsigned trials = 200;
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if ((std::strcmp(argv[i], "--configs") == 0 || std::strcmp(argv[i], "--trials") == 0) &&
            i + 1 < argc) {
            if (!number(argv[i + 1], argv[i][2] == 'c' ? &configs : &trials)) {
                std::fprintf(stderr, "attack_stats: %s: not a count\n", argv[i + 1]);
                return 2;
            }
            ++i;
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(in), {}};
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "attack_stats: %s: cannot be read\n", argv[i]);
            return 1;
        }
        text += content;
    }
    if (text.empty()) {
        std::fprintf(stderr, "usage: attack_stats TEXT... [--configs N] [--trials N]\n");
        return 2;
    }
    known_plaintext(configs, text);
    ciphertext_only(trials, text);
    equivalent(configs);
    return 0;
}
