// The probability of a six-round differential of PRESENT, measured: N random pairs (x, x ^ a)
// through six rounds (round key, S-layer, P-layer, six times) under PRESENT-80's round keys,
// counted where the outputs differ by d, on every core.
//
//   a = 0x0000000000001001  ->  d = 0x0000040400000000
//
// a and d are the ends of a six-round characteristic of weight 24 (probability 2^-24): two
// active S-boxes a round, each through a transition of 4 pairs in 16. It is the one the search
// that --search runs prints: the lowest weight among characteristics with at most three active
// S-boxes a round (PRESENT's designers prove at least ten active S-boxes in any five rounds,
// so weight 20 at least there). The differential adds every other characteristic from a to
// d, so it is more likely than the one characteristic.
//
// Usage: present_differential [--pairs N] [--seed S] [--threads T] [--search]
//
// --pairs defaults to 2^33, --seed to 1 (the key is drawn from it with SplitMix64), --threads
// to every CPU. --search prints the search's best characteristic for 1 to 6 rounds instead.
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "spn/cpus.hpp"
#include "study/keygen.hpp"
#include "study/sampling.hpp"

namespace {

constexpr std::uint64_t input_difference = 0x0000000000001001;
constexpr std::uint64_t output_difference = 0x0000040400000000;

constexpr std::uint8_t sbox[16] = {0xC, 5, 6, 0xB, 9, 0, 0xA, 0xD, 3, 0xE, 0xF, 8, 4, 7, 1, 2};

// DDT[a][b]: of the 16 inputs x, how many have S(x) ^ S(x ^ a) = b.
struct ddt_table {
    unsigned n[16][16];
};

ddt_table make_ddt() {
    ddt_table t{};
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned x = 0; x < 16; ++x) {
            ++t.n[a][sbox[x] ^ sbox[x ^ a]];
        }
    }
    return t;
}

std::uint64_t p_layer(std::uint64_t x) {
    std::uint64_t y = 0;
    for (unsigned i = 0; i < 64; ++i) {
        y |= ((x >> i) & 1) << (i == 63 ? 63 : 16 * i % 63);
    }
    return y;
}

unsigned active(std::uint64_t x) {
    unsigned n = 0;
    for (unsigned j = 0; j < 16; ++j) {
        n += ((x >> (4 * j)) & 15) != 0;
    }
    return n;
}

// A transition's weight: -log2(DDT[a][b] / 16), 2 for 4 pairs, 3 for 2.
unsigned weight_of(unsigned count) {
    return count == 4 ? 2 : count == 2 ? 3 : count == 16 ? 0 : 99;
}

// Every output of one round (S-layer then P-layer) from x, with its weight.
void round_outputs(const ddt_table &t, std::uint64_t x,
                   std::vector<std::pair<std::uint64_t, unsigned>> &out) {
    out.assign(1, {0, 0});
    for (unsigned j = 0; j < 16; ++j) {
        const unsigned a = (x >> (4 * j)) & 15;
        if (a == 0) {
            continue;
        }
        std::vector<std::pair<std::uint64_t, unsigned>> next;
        for (const auto &[y, w] : out) {
            for (unsigned b = 1; b < 16; ++b) {
                if (t.n[a][b] != 0) {
                    next.push_back({y | std::uint64_t{b} << (4 * j), w + weight_of(t.n[a][b])});
                }
            }
        }
        out.swap(next);
    }
    for (auto &[y, w] : out) {
        y = p_layer(y);
    }
}

// The best characteristic of 1 to 6 rounds from any input of one or two active S-boxes,
// round by round: for every difference reached, the lightest way to it, keeping only ways of
// weight 24 or less and differences of at most three active S-boxes; of the lightest, the
// first in the order of their differences.
void search() {
    const ddt_table t = make_ddt();
    struct way {
        unsigned weight;
        std::vector<std::uint64_t> trail;
    };
    std::unordered_map<std::uint64_t, way> reached;
    for (unsigned j1 = 0; j1 < 16; ++j1) {
        for (unsigned a1 = 1; a1 < 16; ++a1) {
            const std::uint64_t one = std::uint64_t{a1} << (4 * j1);
            reached[one] = {0, {one}};
            for (unsigned j2 = j1 + 1; j2 < 16; ++j2) {
                for (unsigned a2 = 1; a2 < 16; ++a2) {
                    const std::uint64_t two = one | std::uint64_t{a2} << (4 * j2);
                    reached[two] = {0, {two}};
                }
            }
        }
    }
    std::vector<std::pair<std::uint64_t, unsigned>> outs;
    for (unsigned r = 1; r <= 6; ++r) {
        std::unordered_map<std::uint64_t, way> next;
        for (const auto &[x, w] : reached) {
            round_outputs(t, x, outs);
            for (const auto &[y, wy] : outs) {
                const unsigned total = w.weight + wy;
                if (total > 24 || active(y) > 3) {
                    continue;
                }
                auto it = next.find(y);
                if (it == next.end() || it->second.weight > total) {
                    way v{total, w.trail};
                    v.trail.push_back(y);
                    next[y] = v;
                }
            }
        }
        reached.swap(next);
        const way *best = nullptr;
        for (const auto &[y, w] : reached) {
            if (best == nullptr || w.weight < best->weight ||
                (w.weight == best->weight && w.trail < best->trail)) {
                best = &w;
            }
        }
        if (best == nullptr) {
            std::printf("%u rounds: none of weight 24 or less\n", r);
            return;
        }
        std::printf("%u rounds: weight %u:", r, best->weight);
        for (const std::uint64_t d : best->trail) {
            std::printf(" %016" PRIx64, d);
        }
        std::printf("\n");
    }
}

// The characteristic a -> d itself: the differences after each of the six rounds, and its
// weight from the DDT.
constexpr std::uint64_t characteristic[7] = {
    0x0000000000001001, 0x0009000000000009, 0x0000100100000000, 0x0900000000000900,
    0x0000400400000000, 0x0000090000000900, 0x0000040400000000};

unsigned characteristic_weight() {
    const ddt_table t = make_ddt();
    unsigned w = 0;
    for (unsigned r = 0; r < 6; ++r) {
        // The S-layer's output is the next difference with the P-layer undone.
        std::uint64_t s = 0;
        for (unsigned i = 0; i < 64; ++i) {
            s |= ((characteristic[r + 1] >> (i == 63 ? 63 : 16 * i % 63)) & 1) << i;
        }
        for (unsigned j = 0; j < 16; ++j) {
            w += weight_of(t.n[(characteristic[r] >> (4 * j)) & 15][(s >> (4 * j)) & 15]);
        }
    }
    return w;
}

bool number_arg(const char *text, std::uint64_t *value) {
    char *end = nullptr;
    *value = std::strtoull(text, &end, 0);
    return end != text && *end == '\0';
}

} // namespace

int main(int argc, char **argv) {
    std::uint64_t pairs = std::uint64_t{1} << 33, seed = 1, threads = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--search") == 0) {
            search();
            return 0;
        }
        std::uint64_t *target = std::strcmp(argv[i], "--pairs") == 0     ? &pairs
                                : std::strcmp(argv[i], "--seed") == 0    ? &seed
                                : std::strcmp(argv[i], "--threads") == 0 ? &threads
                                                                         : nullptr;
        if (target == nullptr || i + 1 == argc || !number_arg(argv[++i], target)) {
            std::fprintf(stderr, "usage: present_differential [--pairs N] [--seed S] [--threads T] "
                                 "[--search]\n");
            return 2;
        }
    }
    std::uint64_t state = seed;
    const auto key_high = static_cast<std::uint16_t>(spn::splitmix64(state));
    const std::uint64_t key_low = spn::splitmix64(state);
    std::uint64_t keys[32];
    spn::present80_round_keys(key_high, key_low, keys);
    spn::sliced_cipher c;
    spn::present_cipher(c);
    spn::sliced_plan plan;
    const char *why = nullptr;
    if (!spn::plan_sliced(c, spn::direction::encipher, 18, keys, {}, plan, &why)) {
        std::fprintf(stderr, "present_differential: %s\n", why);
        return 1;
    }
    const unsigned cpus = threads == 0 ? spn::available_cpus() : static_cast<unsigned>(threads);
    const spn::sampling s{pairs, seed, static_cast<unsigned>(threads)};
    const auto start = std::chrono::steady_clock::now();
    const spn::sampled_proportion p =
        spn::sample_differential(plan, input_difference, output_difference, ~std::uint64_t{0}, s);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("PRESENT-80, key %04x%016" PRIx64 " (from seed %" PRIu64 "), 6 rounds\n", key_high,
                key_low, seed);
    std::printf("differential %016" PRIx64 " -> %016" PRIx64 ", characteristic of weight %u\n",
                input_difference, output_difference, characteristic_weight());
    std::printf("probability %s\n", spn::sample_text(p).c_str());
    if (p.count > 0) {
        std::printf("interval %+.1f %% to %+.1f %% of the estimate; 2^%.2f (2^%.2f to 2^%.2f)\n",
                    100 * (p.low / p.estimate - 1), 100 * (p.high / p.estimate - 1),
                    std::log2(p.estimate), std::log2(p.low), std::log2(p.high));
    }
    std::printf("%" PRIu64 " pairs in %.2f s on %u threads (%s path): %.3g pairs/s\n", pairs,
                took.count(), cpus, spn::sliced_path_name(spn::best_sliced_path()),
                static_cast<double>(pairs) / took.count());
    return 0;
}
