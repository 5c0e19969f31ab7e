// The sampling engine: every path against the steps applied one block at a time on random
// ciphers of every width, PRESENT-80 against its published test vectors, the S-box circuits
// on every input, the sampled counts against counts made here from the documented stream,
// the intervals against exact probabilities of 16-bit networks and against Wilson's formula,
// and the counts the same for any thread count and path.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "reference/gift.hpp"
#include "reference/present.hpp"
#include "study/keygen.hpp"
#include "study/sampling.hpp"

namespace {

using spn::sliced_step_kind;

// A cipher with the round keys and constants its steps name.
struct keyed {
    spn::sliced_cipher c;
    std::vector<std::uint64_t> keys;
    std::vector<std::uint64_t> constants;
};

std::uint64_t low_bits(unsigned width) {
    return width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
}

// The steps on one block, the obvious way.
std::uint64_t model_subst(const std::uint8_t box[16], unsigned width, std::uint64_t x) {
    std::uint64_t y = 0;
    for (unsigned j = 0; j < width / 4; ++j) {
        y |= std::uint64_t{static_cast<std::uint8_t>(box[(x >> (4 * j)) & 15] & 15)} << (4 * j);
    }
    return y;
}

std::uint64_t model_perm(const std::uint8_t *pbox, unsigned width, bool inverse, std::uint64_t x) {
    std::uint64_t y = 0;
    for (unsigned i = 0; i < width; ++i) {
        if (inverse) {
            y |= ((x >> pbox[i]) & 1) << i;
        } else {
            y |= ((x >> i) & 1) << pbox[i];
        }
    }
    return y;
}

std::uint64_t model_step(const keyed &k, sliced_step_kind kind, unsigned index, std::uint64_t x) {
    const spn::sliced_cipher &c = k.c;
    std::uint8_t inverse[16] = {};
    for (unsigned v = 0; v < 16; ++v) {
        inverse[c.sbox[v] & 15] = static_cast<std::uint8_t>(v);
    }
    switch (kind) {
    case sliced_step_kind::key:
        return (x ^ k.keys[index]) & low_bits(c.width);
    case sliced_step_kind::constant:
        return (x ^ k.constants[index]) & low_bits(c.width);
    case sliced_step_kind::subst:
        return model_subst(c.sbox, c.width, x);
    case sliced_step_kind::inv_subst:
        return model_subst(inverse, c.width, x);
    case sliced_step_kind::perm:
        return model_perm(c.pbox, c.width, false, x);
    case sliced_step_kind::inv_perm:
        return model_perm(c.pbox, c.width, true, x);
    }
    return x;
}

sliced_step_kind undoing(sliced_step_kind kind) {
    switch (kind) {
    case sliced_step_kind::subst:
        return sliced_step_kind::inv_subst;
    case sliced_step_kind::inv_subst:
        return sliced_step_kind::subst;
    case sliced_step_kind::perm:
        return sliced_step_kind::inv_perm;
    case sliced_step_kind::inv_perm:
        return sliced_step_kind::perm;
    default:
        return kind;
    }
}

// Steps [0, end) on x; deciphering, the steps that undo them, last first.
std::uint64_t model_run(const keyed &k, spn::direction dir, unsigned end, std::uint64_t x) {
    x &= low_bits(k.c.width);
    if (dir == spn::direction::encipher) {
        for (unsigned n = 0; n < end; ++n) {
            x = model_step(k, k.c.steps[n].kind, k.c.steps[n].index, x);
        }
    } else {
        for (unsigned n = end; n-- > 0;) {
            x = model_step(k, undoing(k.c.steps[n].kind), k.c.steps[n].index, x);
        }
    }
    return x;
}

template <typename T> void shuffle(std::mt19937_64 &r, T *table, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        table[i] = static_cast<T>(i);
    }
    for (unsigned i = n - 1; i > 0; --i) {
        std::swap(table[i], table[r() % (i + 1)]);
    }
}

// A random cipher: permutations for tables, steps of every kind in any order, and keys and
// constants with bits above the width that must not count.
keyed random_cipher(std::mt19937_64 &r, unsigned width, unsigned steps) {
    keyed k{};
    k.c.width = width;
    shuffle(r, k.c.sbox, 16);
    shuffle(r, k.c.pbox, width);
    k.keys.resize(6);
    k.constants.resize(3);
    for (auto &v : k.keys) {
        v = r();
    }
    for (auto &v : k.constants) {
        v = r();
    }
    k.c.step_count = steps;
    for (unsigned n = 0; n < steps; ++n) {
        const auto kind = static_cast<sliced_step_kind>(r() % 6);
        const unsigned index = kind == sliced_step_kind::constant ? r() % 3 : r() % 6;
        k.c.steps[n] = {kind, static_cast<std::uint8_t>(index)};
    }
    return k;
}

// Rounds of (key r, S, P) and a last key, on a random 16-bit network.
keyed random_rounds(std::mt19937_64 &r, unsigned width, unsigned rounds) {
    keyed k = random_cipher(r, width, 0);
    unsigned n = 0;
    for (unsigned i = 0; i < rounds; ++i) {
        k.c.steps[n++] = {sliced_step_kind::key, static_cast<std::uint8_t>(i)};
        k.c.steps[n++] = {sliced_step_kind::subst, 0};
        k.c.steps[n++] = {sliced_step_kind::perm, 0};
    }
    k.c.steps[n++] = {sliced_step_kind::key, static_cast<std::uint8_t>(rounds)};
    k.c.step_count = n;
    return k;
}

spn::sliced_plan plan_of(const keyed &k, spn::direction dir, unsigned end) {
    spn::sliced_plan p;
    const char *why = nullptr;
    EXPECT_TRUE(spn::plan_sliced(k.c, dir, end, k.keys, k.constants, p, &why)) << why;
    return p;
}

constexpr spn::sliced_path paths[] = {spn::sliced_path::portable, spn::sliced_path::sse2,
                                      spn::sliced_path::avx2, spn::sliced_path::avx512};

// Each test below runs once per path, and is skipped where the processor lacks the path.
struct SlicedPath : ::testing::TestWithParam<spn::sliced_path> {
    void SetUp() override {
        if (!spn::has_sliced_path(GetParam())) {
            GTEST_SKIP() << "path not on this processor";
        }
    }
};

std::string path_name(const ::testing::TestParamInfo<spn::sliced_path> &info) {
    constexpr const char *names[] = {"best", "portable", "sse2", "avx2", "avx512"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Sampling, SlicedPath, ::testing::ValuesIn(paths), path_name);

// S-boxes whose layers the engine compiles (it runs other S-boxes' circuits from the plan):
// PRESENT's and GIFT's, which come with their inverses.
constexpr std::uint8_t present_box[16] = {0xC, 5,   6,   0xB, 9, 0, 0xA, 0xD,
                                          3,   0xE, 0xF, 8,   4, 7, 1,   2};
constexpr std::uint8_t gift_box[16] = {1, 0xA, 4, 0xC, 6, 0xF, 3, 9, 2, 0xD, 0xB, 7, 5, 0, 8, 0xE};

// Every width, every cut of random step lists, both ways, on buffers of every tail length
// the path can leave (a batch being 64 to 512 blocks); the bits above the width are random
// on the way in and must come out 0. The S-boxes are random ones, PRESENT's and GIFT's.
TEST_P(SlicedPath, EqualsTheStepsOneBlockAtATime) {
    std::mt19937_64 r(11);
    const std::size_t lanes = spn::sliced_lanes(GetParam());
    const std::size_t lengths[] = {0, 1, 63, 64, 65, lanes - 1, lanes, lanes + 1, 2 * lanes + 77};
    unsigned cut = 0;
    for (unsigned width = 8; width <= 64; width += 4) {
        for (int round = 0; round < 4; ++round) {
            keyed k = random_cipher(r, width, 16);
            if (round >= 2) {
                std::copy_n(round == 2 ? present_box : gift_box, 16, k.c.sbox);
            }
            for (unsigned end = 0; end <= k.c.step_count; ++end, ++cut) {
                const std::size_t n = lengths[cut % std::size(lengths)];
                std::vector<std::uint64_t> in(n);
                for (auto &x : in) {
                    x = r();
                }
                const spn::sliced_plan enc = plan_of(k, spn::direction::encipher, end);
                const spn::sliced_plan dec = plan_of(k, spn::direction::decipher, end);
                std::vector<std::uint64_t> out = in;
                spn::run_sliced(enc, out.data(), n, GetParam());
                for (std::size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(out[i], model_run(k, spn::direction::encipher, end, in[i]))
                        << "width " << width << " end " << end << " block " << i << " of " << n;
                }
                std::vector<std::uint64_t> back = out;
                spn::run_sliced(dec, back.data(), n, GetParam());
                for (std::size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(back[i], in[i] & low_bits(width)) << "width " << width;
                }
                // Deciphering blocks that were not enciphered: the inverse steps themselves.
                std::vector<std::uint64_t> inverse = in;
                spn::run_sliced(dec, inverse.data(), n, GetParam());
                for (std::size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(inverse[i], model_run(k, spn::direction::decipher, end, in[i]))
                        << "width " << width << " end " << end;
                }
            }
        }
    }
}

// The published test vectors of PRESENT-80, among random blocks that the model enciphers.
TEST_P(SlicedPath, EnciphersPresent80AsPublished) {
    struct vector {
        std::uint16_t key_high;
        std::uint64_t key_low;
        std::uint64_t plain;
        std::uint64_t cipher;
    };
    constexpr vector vectors[] = {
        {0x0000, 0x0000000000000000, 0x0000000000000000, 0x5579C1387B228445},
        {0xFFFF, 0xFFFFFFFFFFFFFFFF, 0x0000000000000000, 0xE72C46C0F5945049},
        {0x0000, 0x0000000000000000, 0xFFFFFFFFFFFFFFFF, 0xA112FFC72F68417B},
        {0xFFFF, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x3333DCD3213210D2},
    };
    spn::sliced_cipher present;
    spn::present_cipher(present);
    std::mt19937_64 r(3);
    for (const vector &v : vectors) {
        std::uint64_t keys[32];
        spn::present80_round_keys(v.key_high, v.key_low, keys);
        spn::sliced_plan p;
        ASSERT_TRUE(spn::plan_sliced(present, spn::direction::encipher, present.step_count, keys,
                                     {}, p, nullptr));
        std::vector<std::uint64_t> in(1000);
        for (auto &x : in) {
            x = r();
        }
        in[0] = in[517] = in[999] = v.plain;
        std::vector<std::uint64_t> out = in;
        spn::run_sliced(p, out.data(), out.size(), GetParam());
        EXPECT_EQ(out[0], v.cipher);
        EXPECT_EQ(out[517], v.cipher);
        EXPECT_EQ(out[999], v.cipher);
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(out[i], reference::present80_encrypt(in[i], {v.key_high, v.key_low}));
        }
        // And back, on the plan that deciphers.
        spn::sliced_plan back;
        ASSERT_TRUE(spn::plan_sliced(present, spn::direction::decipher, present.step_count, keys,
                                     {}, back, nullptr));
        spn::run_sliced(back, out.data(), out.size(), GetParam());
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(out[i], in[i]);
        }
    }
}

// GIFT-64, whose rounds mix in a constant as well as a round key (SubCells, PermBits, then
// the key and the constant), against the model written from its paper, both ways.
TEST_P(SlicedPath, EnciphersGift64AsItsModel) {
    spn::sliced_cipher gift{};
    gift.width = 64;
    std::copy_n(reference::gift_sbox_table, 16, gift.sbox);
    std::copy_n(reference::gift64_perm_table, 64, gift.pbox);
    for (unsigned r = 0; r < 28; ++r) {
        const auto i = static_cast<std::uint8_t>(r);
        gift.steps[gift.step_count++] = {sliced_step_kind::subst, 0};
        gift.steps[gift.step_count++] = {sliced_step_kind::perm, 0};
        gift.steps[gift.step_count++] = {sliced_step_kind::key, i};
        gift.steps[gift.step_count++] = {sliced_step_kind::constant, i};
    }
    const auto constants = reference::gift64_round_constant_masks();
    std::mt19937_64 r(12);
    for (int round = 0; round < 3; ++round) {
        const reference::gift_key key{r(), r()};
        const auto keys = reference::gift64_round_key_masks(key);
        spn::sliced_plan enc, dec;
        ASSERT_TRUE(spn::plan_sliced(gift, spn::direction::encipher, gift.step_count, keys,
                                     constants, enc, nullptr));
        ASSERT_TRUE(spn::plan_sliced(gift, spn::direction::decipher, gift.step_count, keys,
                                     constants, dec, nullptr));
        std::vector<std::uint64_t> in(777);
        for (auto &x : in) {
            x = r();
        }
        std::vector<std::uint64_t> out = in;
        spn::run_sliced(enc, out.data(), out.size(), GetParam());
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(out[i], reference::gift64_encrypt(in[i], key)) << "block " << i;
        }
        spn::run_sliced(dec, out.data(), out.size(), GetParam());
        EXPECT_EQ(out, in);
    }
}

// The samples as the engine's header documents them, drawn here: chunk c's stream is
// SplitMix64 started at the (c + 1)-th word of SplitMix64 started at the seed, and sample s of
// a chunk takes bit s % 64 of the stream's words w (s / 64) + i as its bits i.
std::vector<std::uint64_t> documented_samples(std::uint64_t seed, unsigned width, std::uint64_t n) {
    constexpr std::uint64_t chunk = 8192;
    std::vector<std::uint64_t> xs(n);
    for (std::uint64_t c = 0; c * chunk < n; ++c) {
        std::uint64_t outer = seed;
        std::uint64_t state = 0;
        for (std::uint64_t i = 0; i <= c; ++i) {
            state = spn::splitmix64(outer);
        }
        std::vector<std::uint64_t> words(chunk / 64 * width);
        for (auto &w : words) {
            w = spn::splitmix64(state);
        }
        for (std::uint64_t s = 0; s < chunk && c * chunk + s < n; ++s) {
            std::uint64_t x = 0;
            for (unsigned i = 0; i < width; ++i) {
                x |= ((words[width * (s / 64) + i] >> (s % 64)) & 1) << i;
            }
            xs[c * chunk + s] = x;
        }
    }
    return xs;
}

unsigned parity(std::uint64_t x) {
    unsigned p = 0;
    for (; x != 0; x &= x - 1) {
        p ^= 1;
    }
    return p;
}

// PRESENT-80's steps under its key schedule, as a keyed cipher.
keyed present80(std::uint16_t high, std::uint64_t low) {
    keyed k{};
    spn::present_cipher(k.c);
    const reference::present_round_keys keys = reference::present80_round_keys({high, low});
    k.keys.assign(keys.begin(), keys.end());
    return k;
}

// The counts are those of the samples drawn by the documented recipe, counted here one pair
// at a time: four chunks, the last one ending inside a group of 64, on random networks of
// several widths and on three rounds of PRESENT (whose layers the engine compiles), there from
// the input difference of the characteristic docs/performance.md measures to its difference
// after three rounds (2^-12 at least).
TEST_P(SlicedPath, CountsTheDocumentedSamples) {
    std::mt19937_64 r(21);
    constexpr std::uint64_t n = 3 * 8192 + 1000;
    struct count_case {
        keyed k;
        unsigned end;
        std::uint64_t a, d; // d = 0: one that the sixth pair reaches
    };
    std::vector<count_case> cases;
    for (const unsigned width : {16u, 36u, 64u}) {
        keyed k = random_rounds(r, width, 3);
        const unsigned end = k.c.step_count;
        const std::uint64_t a = (r() & low_bits(width)) | 1;
        cases.push_back({std::move(k), end, a, 0});
    }
    cases.push_back({present80(0x0123, 0x456789ABCDEF0123), 9, 0x1001, 0x0900000000000900});
    for (const count_case &c : cases) {
        const keyed &k = c.k;
        const unsigned width = k.c.width;
        const spn::sliced_plan p = plan_of(k, spn::direction::encipher, c.end);
        const std::uint64_t seed = r();
        const std::vector<std::uint64_t> xs = documented_samples(seed, width, n);
        const std::uint64_t all = low_bits(width);
        const std::uint64_t a = c.a;
        const std::uint64_t d = c.d != 0
                                    ? c.d
                                    : model_run(k, spn::direction::encipher, c.end, xs[5]) ^
                                          model_run(k, spn::direction::encipher, c.end, xs[5] ^ a);
        const std::uint64_t half = 0x5555555555555555 & all;
        const std::uint64_t b = r() & all;
        std::uint64_t full = 0, masked = 0, zeros = 0;
        for (const std::uint64_t x : xs) {
            const std::uint64_t y = model_run(k, spn::direction::encipher, c.end, x);
            const std::uint64_t z = model_run(k, spn::direction::encipher, c.end, x ^ a);
            full += (y ^ z) == d;
            masked += ((y ^ z ^ d) & half) == 0;
            zeros += parity((x & a) ^ (y & b)) == 0;
        }
        ASSERT_GT(full, 0u) << "width " << width;
        const spn::sampling s{n, seed, 3, GetParam()};
        const spn::sampled_proportion got = spn::sample_differential(p, a, d, all, s);
        EXPECT_EQ(got.count, full) << "width " << width;
        EXPECT_EQ(got.samples, n);
        EXPECT_EQ(got.seed, seed);
        EXPECT_EQ(spn::sample_differential(p, a, d, half, s).count, masked) << "width " << width;
        EXPECT_EQ(spn::sample_linear(p, a, b, s).zeros.count, zeros) << "width " << width;
    }
}

// The six-round characteristic of PRESENT whose differential docs/performance.md measures
// (bench/present_differential.cpp): each round's active S-boxes, read from the differences
// with the P-layer undone, through transitions of 4 pairs in 16 of a DDT counted here, two a
// round, so 2^-2 twelve times: 2^-24.
TEST(Sampling, PresentCharacteristicOfTheMeasuredDifferentialHasWeight24) {
    constexpr std::uint64_t trail[7] = {0x0000000000001001, 0x0009000000000009, 0x0000100100000000,
                                        0x0900000000000900, 0x0000400400000000, 0x0000090000000900,
                                        0x0000040400000000};
    unsigned ddt[16][16] = {};
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned x = 0; x < 16; ++x) {
            ++ddt[a][reference::present_sbox(x) ^ reference::present_sbox(x ^ a)];
        }
    }
    double probability = 1;
    unsigned active = 0;
    for (int r = 0; r < 6; ++r) {
        const std::uint64_t out = reference::present_inverse_p_layer(trail[r + 1]);
        unsigned in_round = 0;
        for (int j = 0; j < 16; ++j) {
            const unsigned a = (trail[r] >> (4 * j)) & 15, b = (out >> (4 * j)) & 15;
            ASSERT_EQ(a == 0, b == 0) << "round " << r + 1 << " nibble " << j;
            if (a != 0) {
                EXPECT_EQ(ddt[a][b], 4u) << "round " << r + 1 << " nibble " << j;
                probability *= ddt[a][b] / 16.0;
                ++in_round;
            }
        }
        EXPECT_EQ(in_round, 2u) << "round " << r + 1;
        active += in_round;
    }
    EXPECT_EQ(active, 12u);
    EXPECT_EQ(probability, std::ldexp(1.0, -24));
}

// One seed, the same counts on 1, 2 and 7 threads, on every thread count the machine picks
// and on every path: chunks are drawn by their index, whoever runs them.
TEST(Sampling, SameCountsOnAnyThreadCountAndPath) {
    std::mt19937_64 r(5);
    const keyed k = random_rounds(r, 64, 5);
    const spn::sliced_plan p = plan_of(k, spn::direction::encipher, k.c.step_count);
    constexpr std::uint64_t n = 40 * 8192 + 77;
    const std::uint64_t a = 0x0000700000000007, b = 0x0000000000F00000;
    std::uint64_t expected_diff = 0, expected_lin = 0;
    bool first = true;
    for (const spn::sliced_path path : paths) {
        if (!spn::has_sliced_path(path)) {
            continue;
        }
        for (const unsigned threads : {1u, 2u, 7u, 0u}) {
            const spn::sampling s{n, 99, threads, path};
            const std::uint64_t diff = spn::sample_differential(p, a, 0, 0xFFFF, s).count;
            const std::uint64_t lin = spn::sample_linear(p, a, b, s).zeros.count;
            if (first) {
                expected_diff = diff;
                expected_lin = lin;
                first = false;
            }
            EXPECT_EQ(diff, expected_diff)
                << "path " << static_cast<int>(path) << ", " << threads << " threads";
            EXPECT_EQ(lin, expected_lin)
                << "path " << static_cast<int>(path) << ", " << threads << " threads";
        }
    }
    // A count that tells chunks apart: most samples differ somewhere in 16 output bits.
    EXPECT_GT(expected_diff, 0u);
    EXPECT_LT(expected_diff, n / 100);
}

// On 16-bit networks the exact probabilities are counted over all 65,536 inputs: the 95 %
// intervals of 40 samples hold them 38 times in 40 on average, and must at least 34 times with
// these seeds (fewer would be a one in a thousand event for correct intervals).
TEST(Sampling, IntervalsHoldTheExactValuesOf16BitNetworks) {
    std::mt19937_64 r(8);
    const keyed k = random_rounds(r, 16, 3);
    const spn::sliced_plan p = plan_of(k, spn::direction::encipher, k.c.step_count);
    std::vector<std::uint64_t> y(65536);
    for (std::uint64_t x = 0; x < 65536; ++x) {
        y[x] = model_run(k, spn::direction::encipher, k.c.step_count, x);
    }
    unsigned diff_held = 0, lin_held = 0;
    constexpr int cases = 40;
    for (int i = 0; i < cases; ++i) {
        const std::uint64_t a = r() % 65535 + 1;
        const std::uint64_t x0 = r() % 65536;
        const std::uint64_t d = y[x0] ^ y[x0 ^ a];
        const std::uint64_t b = r() % 65535 + 1;
        unsigned reach = 0, zeros = 0;
        for (std::uint64_t x = 0; x < 65536; ++x) {
            reach += (y[x] ^ y[x ^ a]) == d;
            zeros += parity((x & a) ^ (y[x] & b)) == 0;
        }
        const double exact_p = reach / 65536.0;
        const double exact_bias = zeros / 65536.0 - 0.5;
        const spn::sampling s{20000, static_cast<std::uint64_t>(i) + 1, 2};
        const spn::sampled_proportion dp = spn::sample_differential(p, a, d, 0xFFFF, s);
        const spn::sampled_bias lb = spn::sample_linear(p, a, b, s);
        diff_held += dp.low <= exact_p && exact_p <= dp.high;
        lin_held += lb.low <= exact_bias && exact_bias <= lb.high;
        if (i == 0) {
            EXPECT_LE(dp.low, exact_p);
            EXPECT_GE(dp.high, exact_p);
            EXPECT_LE(lb.low, exact_bias);
            EXPECT_GE(lb.high, exact_bias);
        }
    }
    EXPECT_GE(diff_held, 34u);
    EXPECT_GE(lin_held, 34u);
}

// Wilson's interval is where (p^ - p)^2 = z^2 p (1 - p) / n, p^ = k / n: the roots of
// (1 + z^2/n) p^2 - (2 p^ + z^2/n) p + p^2 = 0, solved here; for k = 0 the top is z^2/(n + z^2).
TEST(Sampling, WilsonIntervalIsTheScoreEquationsRoots) {
    const struct {
        std::uint64_t k, n;
    } cases[] = {{0, 1},
                 {1, 1},
                 {0, 10},
                 {1, 10},
                 {5, 10},
                 {10, 10},
                 {384, 5393031168},
                 {500000, 1000000},
                 {3, 1000000000000},
                 {999, 1000},
                 {12, 65536}};
    const double z = 1.96;
    for (const auto &c : cases) {
        const double n = static_cast<double>(c.n);
        const double ph = static_cast<double>(c.k) / n;
        const double qa = 1 + z * z / n;
        const double qb = -(2 * ph + z * z / n);
        const double qc = ph * ph;
        const double root = std::sqrt(qb * qb - 4 * qa * qc);
        const double low = (-qb - root) / (2 * qa);
        const double high = (-qb + root) / (2 * qa);
        const spn::sampled_proportion p = spn::proportion_of(c.k, c.n, 7);
        const double tolerance = 1e-9 * (high - low);
        EXPECT_NEAR(p.low, low < 0 ? 0 : low, tolerance) << c.k << " of " << c.n;
        EXPECT_NEAR(p.high, high > 1 ? 1 : high, tolerance) << c.k << " of " << c.n;
        EXPECT_DOUBLE_EQ(p.estimate, ph);
        if (c.k == 0) {
            EXPECT_DOUBLE_EQ(p.low, 0);
            EXPECT_NEAR(p.high, z * z / (n + z * z), tolerance);
        }
        const spn::sampled_bias b = spn::bias_of(p);
        EXPECT_DOUBLE_EQ(b.estimate, ph - 0.5);
        EXPECT_DOUBLE_EQ(b.low, p.low - 0.5);
        EXPECT_DOUBLE_EQ(b.high, p.high - 0.5);
    }
    const spn::sampled_proportion none = spn::proportion_of(0, 0, 1);
    EXPECT_EQ(none.low, 0);
    EXPECT_EQ(none.high, 1);
}

// A sample's text carries its interval, its count, its size and its seed.
TEST(Sampling, TextShowsTheIntervalAndTheSample) {
    EXPECT_EQ(spn::sample_text(spn::proportion_of(384, 5393031168, 1)),
              "about 7.12e-08 (95 % interval 6.44e-08 to 7.87e-08; 384 of 5393031168, seed 1)");
    EXPECT_EQ(spn::sample_text(spn::bias_of(spn::proportion_of(5200, 10000, 3))),
              "about +0.02 (95 % interval +0.0102 to +0.02978; parity 0 in 5200 of 10000, seed 3)");
}

// Circuits of random tables, permutations or not, entries with bits above the fourth among
// them, and of tables with constant or repeated output bits, give every entry.
TEST(Sampling, SboxCircuitsGiveEveryEntry) {
    std::mt19937_64 r(2);
    std::vector<std::vector<std::uint8_t>> tables = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15},
        {0, 3, 0, 3, 0, 3, 0, 3, 12, 15, 12, 15, 12, 15, 12, 15},
        {0xC, 5, 6, 0xB, 9, 0, 0xA, 0xD, 3, 0xE, 0xF, 8, 4, 7, 1, 2}};
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::uint8_t> t(16);
        if (i % 2 == 0) {
            shuffle(r, t.data(), 16);
        } else {
            for (auto &e : t) {
                e = static_cast<std::uint8_t>(r());
            }
        }
        tables.push_back(t);
    }
    for (const auto &t : tables) {
        spn::sbox_circuit c;
        spn::make_sbox_circuit(t.data(), c);
        ASSERT_LE(c.gate_count, spn::max_circuit_gates);
        ASSERT_LE(c.slot_count, spn::max_circuit_slots);
        for (unsigned x = 0; x < 16; ++x) {
            ASSERT_EQ(spn::run_sbox_circuit(c, static_cast<std::uint8_t>(x)), t[x] & 15)
                << "entry " << x;
        }
    }
}

// What a plan cannot run is refused with its reason, and nothing else is.
TEST(Sampling, PlansRefuseWhatTheyCannotRun) {
    std::mt19937_64 r(4);
    const keyed good = random_rounds(r, 16, 3);
    const struct {
        const char *reason;
        void (*change)(keyed &);
    } cases[] = {
        {"width", [](keyed &k) { k.c.width = 4; }},
        {"width", [](keyed &k) { k.c.width = 68; }},
        {"width", [](keyed &k) { k.c.width = 18; }},
        {"P-box", [](keyed &k) { k.c.pbox[3] = k.c.pbox[4]; }},
        {"P-box", [](keyed &k) { k.c.pbox[0] = 16; }},
        {"past", [](keyed &k) { k.c.step_count = 2; }},
        {"round key", [](keyed &k) { k.keys.resize(3); }},
        {"constant",
         [](keyed &k) {
             k.c.steps[1] = {sliced_step_kind::constant, 3};
         }},
        {"permutation",
         [](keyed &k) {
             k.c.steps[2] = {sliced_step_kind::inv_subst, 0};
             k.c.sbox[0] = k.c.sbox[1];
         }},
        {"S-layers",
         [](keyed &k) {
             k.c.step_count = 129;
             for (unsigned i = 0; i < 129; ++i) {
                 k.c.steps[i] = {sliced_step_kind::subst, 0};
             }
         }},
    };
    for (const auto &c : cases) {
        keyed k = good;
        c.change(k);
        spn::sliced_plan p;
        const char *why = nullptr;
        const unsigned end = k.c.step_count == 2 ? 3 : k.c.step_count;
        EXPECT_FALSE(
            spn::plan_sliced(k.c, spn::direction::encipher, end, k.keys, k.constants, p, &why))
            << c.reason;
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << why;
    }
    // An S-box that is not a permutation serves forward S-layers; 128 S-layers fit.
    keyed k = good;
    k.c.sbox[0] = k.c.sbox[1];
    k.c.step_count = 128;
    for (unsigned i = 0; i < 128; ++i) {
        k.c.steps[i] = {sliced_step_kind::subst, 0};
    }
    spn::sliced_plan p;
    EXPECT_TRUE(
        spn::plan_sliced(k.c, spn::direction::encipher, 128, k.keys, k.constants, p, nullptr));
}

// PRESENT-80's round keys are its key schedule's, for random keys.
TEST(Sampling, Present80RoundKeysFollowTheKeySchedule) {
    std::mt19937_64 r(6);
    for (int i = 0; i < 100; ++i) {
        const reference::present_key80 key{static_cast<std::uint16_t>(r()), r()};
        const reference::present_round_keys expected = reference::present80_round_keys(key);
        std::uint64_t got[32];
        spn::present80_round_keys(key.high, key.low, got);
        for (int j = 0; j < 32; ++j) {
            ASSERT_EQ(got[j], expected[j]) << "round key " << j;
        }
    }
}

// Shared between threads, a buffer comes out as one thread makes it, shares and tail alike.
TEST(Sampling, ThreadsEncipherAsOneThreadDoes) {
    spn::sliced_cipher present;
    spn::present_cipher(present);
    std::uint64_t keys[32];
    spn::present80_round_keys(0x1234, 0x56789ABCDEF01234, keys);
    spn::sliced_plan p;
    ASSERT_TRUE(spn::plan_sliced(present, spn::direction::encipher, present.step_count, keys, {}, p,
                                 nullptr));
    std::mt19937_64 r(9);
    std::vector<std::uint64_t> in(3 * 65536 + 1003);
    for (auto &x : in) {
        x = r();
    }
    std::vector<std::uint64_t> one = in;
    spn::run_sliced(p, one.data(), one.size());
    for (const unsigned threads : {3u, 0u}) {
        std::vector<std::uint64_t> many = in;
        spn::run_sliced_threads(p, many.data(), many.size(), threads);
        EXPECT_EQ(many, one) << threads << " threads";
    }
}

// The flags the kernel reports for the first processor, from /proc/cpuinfo.
std::string cpu_flags() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("flags", 0) == 0) {
            return line.substr(line.find(':') + 1) + " ";
        }
    }
    return "";
}

// The widest path is the one the processor's own flags call for, as the kernel reports them.
TEST(Sampling, BestPathIsTheWidestThisProcessorHas) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "only the portable path outside x86-64";
#endif
    const std::string flags = cpu_flags();
    if (flags.empty()) {
        GTEST_SKIP() << "no flags in /proc/cpuinfo";
    }
    const auto has = [&](const char *f) {
        return flags.find(std::string(" ") + f + " ") != std::string::npos;
    };
    const bool avx512 = has("avx512f") && has("avx512dq") && has("popcnt");
    const bool avx2 = has("avx2") && has("popcnt");
    EXPECT_EQ(spn::has_sliced_path(spn::sliced_path::avx512), avx512);
    EXPECT_EQ(spn::has_sliced_path(spn::sliced_path::avx2), avx2);
    EXPECT_TRUE(spn::has_sliced_path(spn::sliced_path::sse2));
    const spn::sliced_path expected = avx512 ? spn::sliced_path::avx512
                                      : avx2 ? spn::sliced_path::avx2
                                             : spn::sliced_path::sse2;
    EXPECT_EQ(spn::best_sliced_path(), expected) << flags;
}

} // namespace
