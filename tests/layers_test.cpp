// Layer primitives: known answers, inverses, and tables that are not permutations.
#include <cstring>
#include <gtest/gtest.h>

#include "spn/spn.hpp"
#include "support.hpp"

namespace {

const std::uint8_t identity_subst[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const std::uint8_t reversed_subst[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
const std::uint8_t identity_perm[8] = {0, 1, 2, 3, 4, 5, 6, 7};
const std::uint8_t reversed_perm[8] = {7, 6, 5, 4, 3, 2, 1, 0};

TEST(Layers, KnownAnswers) {
    EXPECT_EQ(spn::do_subst(0x1E, reversed_subst), 0xE1);
    EXPECT_EQ(spn::do_perm(0x01, reversed_perm), 0x80);
    EXPECT_EQ(spn::do_perm(0x0F, reversed_perm), 0xF0);
    EXPECT_EQ(spn::do_perm(0x12, reversed_perm), 0x48);
    // Entry 0 of the S-box fills both nibbles of do_subst(0).
    EXPECT_EQ(spn::do_subst(0x00, reversed_subst), 0xFF);
}

TEST(Layers, IdentityTablesChangeNothing) {
    for (unsigned x = 0; x < 256; ++x) {
        const auto b = static_cast<std::uint8_t>(x);
        ASSERT_EQ(spn::do_subst(b, identity_subst), b);
        ASSERT_EQ(spn::do_perm(b, identity_perm), b);
    }
    std::uint8_t inv_s[16];
    std::uint8_t inv_p[8];
    spn::invers_subst(identity_subst, inv_s);
    spn::invers_perm(identity_perm, inv_p);
    EXPECT_EQ(std::memcmp(inv_s, identity_subst, 16), 0);
    EXPECT_EQ(std::memcmp(inv_p, identity_perm, 8), 0);
}

TEST(Layers, LayerThenInverseGivesEveryByteBack) {
    test::rng r(1);
    for (int round = 0; round < 200; ++round) {
        std::uint8_t s[16], p[8], inv_s[16], inv_p[8], twice_s[16], twice_p[8];
        test::random_subst(r, s);
        test::random_perm(r, p);
        spn::invers_subst(s, inv_s);
        spn::invers_perm(p, inv_p);
        for (unsigned x = 0; x < 256; ++x) {
            const auto b = static_cast<std::uint8_t>(x);
            ASSERT_EQ(spn::do_subst(spn::do_subst(b, s), inv_s), b);
            ASSERT_EQ(spn::do_perm(spn::do_perm(b, p), inv_p), b);
        }
        EXPECT_EQ(spn::do_perm(0x00, p), 0x00);
        EXPECT_EQ(spn::do_perm(0xFF, p), 0xFF);
        spn::invers_subst(inv_s, twice_s);
        spn::invers_perm(inv_p, twice_p);
        ASSERT_EQ(std::memcmp(twice_s, s, 16), 0);
        ASSERT_EQ(std::memcmp(twice_p, p, 8), 0);
    }
}

// Out-of-range entries are skipped and unnamed destination entries are 0; the guard bytes
// around the destination show any write out of bounds.
TEST(Layers, InversionOfMalformedTablesStaysInBounds) {
    struct subst_case {
        std::uint8_t source[16];
        std::uint8_t expected[16];
    };
    const subst_case subst_cases[] = {
        {{16, 255, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         {0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
         {0, 0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}, {}},
    };
    for (const subst_case &c : subst_cases) {
        std::uint8_t guarded[16 + 512];
        std::memset(guarded, 0xAA, sizeof guarded);
        spn::invers_subst(c.source, guarded + 256);
        EXPECT_EQ(std::memcmp(guarded + 256, c.expected, 16), 0);
        for (unsigned i = 0; i < sizeof guarded; ++i) {
            if (i < 256 || i >= 272) {
                ASSERT_EQ(guarded[i], 0xAA) << "written out of bounds at " << int(i) - 256;
            }
        }
    }
    struct perm_case {
        std::uint8_t source[8];
        std::uint8_t expected[8];
    };
    const perm_case perm_cases[] = {
        {{8, 1, 2, 3, 4, 5, 6, 40}, {0, 1, 2, 3, 4, 5, 6, 0}},
        {{3, 3, 3, 3, 3, 3, 3, 3}, {0, 0, 0, 7, 0, 0, 0, 0}},
        {{255, 254, 253, 252, 251, 250, 249, 248}, {}},
    };
    for (const perm_case &c : perm_cases) {
        std::uint8_t guarded[8 + 512];
        std::memset(guarded, 0xAA, sizeof guarded);
        spn::invers_perm(c.source, guarded + 256);
        EXPECT_EQ(std::memcmp(guarded + 256, c.expected, 8), 0);
        for (unsigned i = 0; i < sizeof guarded; ++i) {
            if (i < 256 || i >= 264) {
                ASSERT_EQ(guarded[i], 0xAA) << "written out of bounds at " << int(i) - 256;
            }
        }
    }
}

TEST(Layers, OutOfRangeEntriesOfForwardLayers) {
    // A P-box entry of 8 or more loses its bit, 32 and beyond included.
    const std::uint8_t lossy_perm[8] = {0, 8, 31, 32, 200, 255, 6, 7};
    EXPECT_EQ(spn::do_perm(0xFF, lossy_perm), 0xC1);
    EXPECT_EQ(spn::do_perm(0x3E, lossy_perm), 0x00);
    // A low substitute above 15 is OR-ed in unmasked; a high one loses what passes bit 7.
    std::uint8_t wide_subst[16] = {0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xAB};
    EXPECT_EQ(spn::do_subst(0x10, wide_subst), 0x10 | 0x10);
    EXPECT_EQ(spn::do_subst(0x2F, wide_subst), 0x20 | 0xAB);
    EXPECT_EQ(spn::do_subst(0xF1, wide_subst), 0xB0 | 0x01);
}

TEST(Layers, PermutationChecks) {
    struct subst_case {
        std::uint8_t table[16];
        bool ok;
    };
    const subst_case subst_cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, true},
        {{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, true},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 14}, false},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16}, false},
        {{}, false},
    };
    for (const subst_case &c : subst_cases) {
        EXPECT_EQ(spn::check_subst(c.table), c.ok);
    }
    struct perm_case {
        std::uint8_t table[8];
        bool ok;
    };
    const perm_case perm_cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7}, true},   {{2, 7, 1, 5, 6, 4, 0, 3}, true},
        {{0, 1, 2, 3, 4, 5, 6, 6}, false},  {{0, 1, 2, 3, 4, 5, 6, 8}, false},
        {{0, 1, 2, 3, 4, 5, 6, 15}, false},
    };
    for (const perm_case &c : perm_cases) {
        EXPECT_EQ(spn::check_perm(c.table), c.ok);
    }
}

} // namespace
