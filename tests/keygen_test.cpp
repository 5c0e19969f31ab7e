// New configurations: the seeded generator as documented, unbiased bounded numbers, and
// uniform tables.
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "spn/spn.hpp"
#include "study/keygen.hpp"
#include "study/schedules.hpp"

namespace {

TEST(Keygen, SplitMix64KnownAnswers) {
    // The generator's published first outputs for seed 1234567.
    std::uint64_t state = 1234567;
    const std::uint64_t expected[] = {6457827717110365317ULL, 3203168211198807973ULL,
                                      9817491932198370423ULL, 4593380528125082431ULL,
                                      16408922859458223821ULL};
    for (std::uint64_t e : expected) {
        EXPECT_EQ(spn::splitmix64(state), e);
    }
}

TEST(Keygen, DrawBelowDiscardsOnlyTheWordsAboveTheLastWholeMultiple) {
    struct draw_case {
        std::uint64_t word;
        std::uint64_t n;
        bool accepted;
        std::uint32_t value;
    };
    // 2^64 mod 3 = 1, 2^64 mod 6 = 4, and 2^64 is a multiple of 65536 and of 2^32.
    const draw_case cases[] = {
        {UINT64_MAX, 3, false, 0},
        {UINT64_MAX - 1, 3, true, 2},
        {UINT64_MAX - 3, 6, false, 0},
        {UINT64_MAX - 4, 6, true, 5},
        {UINT64_MAX, 65536, true, 65535},
        {0x123456789ABCDEF0, 65536, true, 0xDEF0},
        {UINT64_MAX, 1, true, 0},
        {UINT64_MAX, 1ULL << 32, true, 0xFFFFFFFF},
        {17, 16, true, 1},
    };
    for (const draw_case &c : cases) {
        std::uint32_t value = 12345;
        EXPECT_EQ(spn::draw_below(c.word, c.n, &value), c.accepted) << c.word << " " << c.n;
        if (c.accepted) {
            EXPECT_EQ(value, c.value) << c.word << " " << c.n;
        }
    }
}

// The seeded configuration as a teacher would redo it from the documented recipe: words of
// SplitMix64 from the seed, the key as the first word mod 65536, then Fisher-Yates on the
// S-box and then on the P-box. (No word of these seeds is ever discarded: that happens to
// one word in about 2^60.)
void by_hand(std::uint64_t seed, spn::config &c) {
    std::uint64_t state = seed;
    c.key = static_cast<std::uint16_t>(spn::splitmix64(state) % 65536);
    for (unsigned i = 0; i < 16; ++i) {
        c.subst[i] = static_cast<std::uint8_t>(i);
    }
    for (unsigned i = 15; i > 0; --i) {
        std::swap(c.subst[i], c.subst[spn::splitmix64(state) % (i + 1)]);
    }
    for (unsigned i = 0; i < 8; ++i) {
        c.perm[i] = static_cast<std::uint8_t>(i);
    }
    for (unsigned i = 7; i > 0; --i) {
        std::swap(c.perm[i], c.perm[spn::splitmix64(state) % (i + 1)]);
    }
}

bool same(const spn::config &a, const spn::config &b) {
    return a.key == b.key && std::memcmp(a.subst, b.subst, 16) == 0 &&
           std::memcmp(a.perm, b.perm, 8) == 0;
}

TEST(Keygen, SeededConfigurationFollowsTheDocumentedRecipe) {
    for (std::uint64_t seed : {0ULL, 1ULL, 7ULL, 2024ULL, 0xFFFFFFFFFFFFFFFFULL}) {
        spn::config c{};
        spn::config expected{};
        spn::seeded_config(seed, c);
        by_hand(seed, expected);
        EXPECT_TRUE(same(c, expected)) << seed;
    }
    // The configuration of the manual page's and README's example, seed 2024.
    spn::config c{};
    spn::seeded_config(2024, c);
    const spn::config example = {
        0xECD5, {9, 12, 0, 11, 15, 13, 14, 8, 1, 10, 4, 7, 3, 5, 6, 2}, {2, 3, 1, 6, 4, 7, 0, 5}};
    EXPECT_TRUE(same(c, example));
}

// A seeded master key as a teacher would redo it: the words of SplitMix64 from the seed, each
// giving eight bytes from its least significant up, the first byte the key's most significant;
// PRESENT-80's 10 bytes the first word's eight and the second's two low ones, GIFT-64's and
// PRESENT-128's 16 two whole words.
TEST(Keygen, SeededMasterKeysAreTheWordsBytesLowFirst) {
    struct case_ {
        spn::key_schedule schedule;
        unsigned bytes;
    };
    const case_ cases[] = {{spn::key_schedule::present80, 10},
                           {spn::key_schedule::present128, 16},
                           {spn::key_schedule::gift64, 16}};
    for (const case_ &c : cases) {
        for (const std::uint64_t seed : {0ULL, 5ULL, 2024ULL}) {
            std::uint64_t state = seed;
            const std::uint64_t first = spn::splitmix64(state);
            const std::uint64_t second = spn::splitmix64(state);
            std::vector<std::uint8_t> expected;
            for (unsigned i = 0; i < c.bytes; ++i) {
                expected.push_back(
                    static_cast<std::uint8_t>((i < 8 ? first : second) >> (8 * (i % 8))));
            }
            std::uint8_t key[spn::max_master_key_bytes] = {};
            ASSERT_TRUE(spn::draw_master_key(c.schedule, key, &seed));
            EXPECT_EQ(std::vector<std::uint8_t>(key, key + c.bytes), expected)
                << spn::schedule_name(c.schedule) << ", seed " << seed;
        }
    }
}

TEST(Keygen, SeededTablesAreUniformPermutations) {
    // Over many seeds, each value lands at each position about equally often: a shuffle that
    // never leaves an entry in place, or favours some values, is far outside these bounds.
    constexpr unsigned seeds = 64000;
    unsigned subst_count[16][16] = {};
    unsigned perm_count[8][8] = {};
    unsigned key_nibble[4][16] = {};
    for (std::uint64_t seed = 0; seed < seeds; ++seed) {
        spn::config c{};
        spn::seeded_config(seed, c);
        ASSERT_TRUE(spn::check_subst(c.subst));
        ASSERT_TRUE(spn::check_perm(c.perm));
        for (unsigned i = 0; i < 16; ++i) {
            ++subst_count[i][c.subst[i]];
        }
        for (unsigned i = 0; i < 8; ++i) {
            ++perm_count[i][c.perm[i]];
        }
        for (unsigned n = 0; n < 4; ++n) {
            ++key_nibble[n][(c.key >> (4 * n)) & 15];
        }
    }
    // Each count is binomial; five standard deviations either side.
    const auto expect_near = [](unsigned count, double p, const char *what) {
        const double mean = seeds * p;
        const double sd = std::sqrt(seeds * p * (1 - p));
        EXPECT_NEAR(count, mean, 5 * sd) << what;
    };
    for (unsigned i = 0; i < 16; ++i) {
        for (unsigned v = 0; v < 16; ++v) {
            expect_near(subst_count[i][v], 1.0 / 16, "S-box");
        }
    }
    for (unsigned i = 0; i < 8; ++i) {
        for (unsigned v = 0; v < 8; ++v) {
            expect_near(perm_count[i][v], 1.0 / 8, "P-box");
        }
    }
    for (unsigned n = 0; n < 4; ++n) {
        for (unsigned v = 0; v < 16; ++v) {
            expect_near(key_nibble[n][v], 1.0 / 16, "key");
        }
    }
}

TEST(Keygen, RandomConfigurationsArePermutationsAndDiffer) {
    spn::config a{};
    spn::config b{};
    ASSERT_TRUE(spn::random_config(a));
    ASSERT_TRUE(spn::random_config(b));
    EXPECT_TRUE(spn::check_subst(a.subst));
    EXPECT_TRUE(spn::check_perm(a.perm));
    // Two equal draws out of 65536 * 16! * 8! configurations would mean a broken source.
    EXPECT_FALSE(same(a, b));
}

} // namespace
