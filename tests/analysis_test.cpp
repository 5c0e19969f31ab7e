// The S-box and P-box analyses against answers worked out by hand or from the definitions.
#include <bit>
#include <gtest/gtest.h>
#include <vector>

#include "spn/spn.hpp"
#include "study/analysis.hpp"
#include "support.hpp"

namespace {

const std::uint8_t identity_subst[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// PRESENT's S-box (Bogdanov et al., CHES 2007), published as differentially 4-uniform with
// no linear approximation of bias above 1/4: both 4, the best a 4-bit permutation can have.
const std::uint8_t present_subst[16] = {0xC, 0x5, 0x6, 0xB, 0x9, 0x0, 0xA, 0xD,
                                        0x3, 0xE, 0xF, 0x8, 0x4, 0x7, 0x1, 0x2};

unsigned parity(unsigned v) {
    return static_cast<unsigned>(std::popcount(v)) & 1U;
}

std::vector<std::vector<unsigned>> cycle_lists(const std::uint8_t *table, unsigned n) {
    spn::cycles c{};
    EXPECT_TRUE(spn::permutation_cycles(table, n, c));
    std::vector<std::vector<unsigned>> lists;
    for (unsigned i = 0; i < c.count; ++i) {
        lists.emplace_back(c.elements + c.first[i], c.elements + c.first[i + 1]);
    }
    return lists;
}

TEST(SboxTables, IdentityAndAddedConstantsCarryEveryDifferenceAndMaskUnchanged) {
    // S(x) = x ^ c: a difference a always becomes a; mask a on both sides agrees on every x
    // when parity(a & c) = 0, and on none otherwise.
    for (unsigned c : {0U, 0x5U, 0xFU}) {
        std::uint8_t s[16];
        for (unsigned x = 0; x < 16; ++x) {
            s[x] = static_cast<std::uint8_t>(identity_subst[x] ^ c);
        }
        std::uint8_t ddt[16][16];
        std::int8_t lat[16][16];
        spn::difference_table(s, ddt);
        spn::linear_table(s, lat);
        for (unsigned a = 0; a < 16; ++a) {
            for (unsigned b = 0; b < 16; ++b) {
                EXPECT_EQ(ddt[a][b], a == b ? 16 : 0) << c << " " << a << " " << b;
                const int expected = a != b ? 0 : parity(a & c) == 0 ? 8 : -8;
                EXPECT_EQ(lat[a][b], expected) << c << " " << a << " " << b;
            }
        }
        EXPECT_EQ(spn::differential_uniformity(ddt), 16U);
        EXPECT_EQ(spn::linearity(lat), 8U);
        unsigned degrees[4];
        EXPECT_EQ(spn::sbox_degrees(s, degrees), 1U) << c;
        EXPECT_EQ(std::vector<unsigned>(degrees, degrees + 4), (std::vector<unsigned>{1, 1, 1, 1}));
    }
}

TEST(SboxTables, PresentSboxIsFourUniformWithLinearityFour) {
    std::uint8_t ddt[16][16];
    std::int8_t lat[16][16];
    spn::difference_table(present_subst, ddt);
    spn::linear_table(present_subst, lat);
    EXPECT_EQ(spn::differential_uniformity(ddt), 4U);
    EXPECT_EQ(spn::linearity(lat), 4U);
    // Its cycles, followed by hand: 0 C 4 9 E 1 5, 2 6 A F, 3 B 8, 7 D; no fixed point.
    const std::vector<std::vector<unsigned>> cycles = {
        {0, 12, 4, 9, 14, 1, 5}, {2, 6, 10, 15}, {3, 11, 8}, {7, 13}};
    EXPECT_EQ(cycle_lists(present_subst, 16), cycles);
    std::uint8_t points[16];
    EXPECT_EQ(spn::fixed_points(present_subst, 16, points), 0U);
    EXPECT_FALSE(spn::is_involution(present_subst, 16));
}

TEST(SboxTables, RowsColumnsAndSquaresOfRandomPermutations) {
    test::rng r(17);
    for (int round = 0; round < 200; ++round) {
        std::uint8_t s[16];
        test::random_subst(r, s);
        std::uint8_t ddt[16][16];
        std::int8_t lat[16][16];
        spn::difference_table(s, ddt);
        spn::linear_table(s, lat);
        for (unsigned a = 0; a < 16; ++a) {
            unsigned row = 0;
            unsigned column = 0;
            int squares = 0;
            for (unsigned b = 0; b < 16; ++b) {
                row += ddt[a][b];
                column += ddt[b][a];
                // x and x ^ a have one difference: every entry counts pairs, so it is even.
                EXPECT_EQ(ddt[a][b] % 2, 0);
                squares += lat[a][b] * lat[a][b];
            }
            EXPECT_EQ(row, 16U);
            EXPECT_EQ(column, 16U); // a permutation: every output difference appears 16 times
            EXPECT_EQ(squares, 64) << "Parseval: the Walsh coefficients 2 lat[a][b]";
            EXPECT_EQ(ddt[0][a], a == 0 ? 16 : 0);
            // Mask 0 on either side agrees on all x against itself, on half of them otherwise.
            EXPECT_EQ(lat[0][a], a == 0 ? 8 : 0);
            EXPECT_EQ(lat[a][0], a == 0 ? 8 : 0);
        }
        // No 4-bit permutation does better than 4 on either measure.
        EXPECT_GE(spn::differential_uniformity(ddt), 4U);
        EXPECT_GE(spn::linearity(lat), 4U);
    }
}

TEST(SboxDegree, NormalFormEvaluatesBackToTheSboxAndPermutationsStayBelowFour) {
    test::rng r(23);
    for (int round = 0; round < 200; ++round) {
        std::uint8_t s[16];
        test::random_subst(r, s);
        std::uint16_t anf[4];
        spn::algebraic_normal_form(s, anf);
        for (unsigned x = 0; x < 16; ++x) {
            unsigned y = 0;
            for (unsigned j = 0; j < 4; ++j) {
                unsigned bit = 0;
                for (unsigned u = 0; u < 16; ++u) {
                    if ((u & ~x) == 0) { // the monomial of u is 1 at x
                        bit ^= (anf[j] >> u) & 1U;
                    }
                }
                y |= bit << j;
            }
            ASSERT_EQ(y, s[x]) << "x " << x;
        }
        // Every output bit of a permutation is balanced, which rules out degree 4.
        unsigned degrees[4];
        EXPECT_LE(spn::sbox_degrees(s, degrees), 3U);
    }
}

TEST(SboxDegree, KnownNormalForms) {
    // Bit 0 flips when bits 1, 2 and 3 are set: S swaps 14 and 15, y0 = x0 + x1 x2 x3.
    std::uint8_t s[16];
    for (unsigned x = 0; x < 16; ++x) {
        s[x] = static_cast<std::uint8_t>(x == 14 ? 15 : x == 15 ? 14 : x);
    }
    std::uint16_t anf[4];
    spn::algebraic_normal_form(s, anf);
    EXPECT_EQ(anf[0], (1U << 0x1) | (1U << 0xE));
    EXPECT_EQ(anf[1], 1U << 0x2);
    EXPECT_EQ(anf[2], 1U << 0x4);
    EXPECT_EQ(anf[3], 1U << 0x8);
    unsigned degrees[4];
    EXPECT_EQ(spn::sbox_degrees(s, degrees), 3U);
    EXPECT_EQ(std::vector<unsigned>(degrees, degrees + 4), (std::vector<unsigned>{3, 1, 1, 1}));
    EXPECT_TRUE(spn::is_involution(s, 16));
    std::uint8_t points[16];
    ASSERT_EQ(spn::fixed_points(s, 16, points), 14U);
    EXPECT_EQ(points[13], 13);
    EXPECT_EQ(cycle_lists(s, 16).back(), (std::vector<unsigned>{14, 15}));

    const std::pair<std::uint16_t, unsigned> degree_cases[] = {
        {0x0000, 0}, {0x0001, 0}, {0x0003, 1}, {0x0116, 1}, {0x0018, 2}, {0x0808, 3}, {0x8000, 4}};
    for (const auto &[form, degree] : degree_cases) {
        EXPECT_EQ(spn::algebraic_degree(form), degree) << form;
    }
}

struct pbox_case {
    std::uint8_t perm[8];
    std::vector<std::vector<unsigned>> cycles;
    std::vector<unsigned> fixed;
    bool involution;
    std::uint8_t sources[2][2]; // [output nibble][input nibble]
    bool mixes;
};

TEST(Pbox, CyclesFixedPointsAndDiffusionOfKnownPermutations) {
    const pbox_case cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7},
         {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}},
         {0, 1, 2, 3, 4, 5, 6, 7},
         true,
         {{4, 0}, {0, 4}},
         false},
        {{7, 6, 5, 4, 3, 2, 1, 0},
         {{0, 7}, {1, 6}, {2, 5}, {3, 4}},
         {},
         true,
         {{0, 4}, {4, 0}},
         false},
        {{1, 2, 3, 4, 5, 6, 7, 0}, {{0, 1, 2, 3, 4, 5, 6, 7}}, {}, false, {{3, 1}, {1, 3}}, true},
        {{1, 0, 3, 2, 5, 4, 7, 6},
         {{0, 1}, {2, 3}, {4, 5}, {6, 7}},
         {},
         true,
         {{4, 0}, {0, 4}},
         false},
        // The sample P-box, and the one of seed 2024.
        {{2, 7, 1, 5, 6, 4, 0, 3}, {{0, 2, 1, 7, 3, 5, 4, 6}}, {}, false, {{2, 2}, {2, 2}}, true},
        {{2, 3, 1, 6, 4, 7, 0, 5},
         {{0, 2, 1, 3, 6}, {4}, {5, 7}},
         {4},
         false,
         {{3, 1}, {1, 3}},
         true},
        // One bit each way is enough to mix.
        {{4, 1, 2, 3, 0, 5, 6, 7},
         {{0, 4}, {1}, {2}, {3}, {5}, {6}, {7}},
         {1, 2, 3, 5, 6, 7},
         true,
         {{3, 1}, {1, 3}},
         true},
    };
    for (const pbox_case &c : cases) {
        const std::string name = ::testing::PrintToString(std::vector<int>(c.perm, c.perm + 8));
        EXPECT_EQ(cycle_lists(c.perm, 8), c.cycles) << name;
        std::uint8_t points[16];
        const unsigned n = spn::fixed_points(c.perm, 8, points);
        EXPECT_EQ(std::vector<unsigned>(points, points + n), c.fixed) << name;
        EXPECT_EQ(spn::is_involution(c.perm, 8), c.involution) << name;
        std::uint8_t sources[2][2];
        spn::nibble_sources(c.perm, sources);
        for (unsigned o = 0; o < 2; ++o) {
            for (unsigned i = 0; i < 2; ++i) {
                EXPECT_EQ(sources[o][i], c.sources[o][i]) << name << " " << o << i;
            }
        }
        EXPECT_EQ(spn::mixes_nibbles(c.perm), c.mixes) << name;
    }
}

TEST(Pbox, NotAPermutationHasNoCycles) {
    const std::uint8_t twice[8] = {0, 1, 2, 3, 4, 5, 6, 6};
    const std::uint8_t outside[8] = {0, 1, 2, 3, 4, 5, 6, 8};
    for (const std::uint8_t *perm : {twice, outside}) {
        spn::cycles c{};
        c.count = 5;
        EXPECT_FALSE(spn::permutation_cycles(perm, 8, c));
        EXPECT_EQ(c.count, 0U);
        EXPECT_FALSE(spn::is_involution(perm, 8));
    }
}

TEST(Pbox, OneThatKeepsTheNibblesApartSplitsTheCipher) {
    // What pbox says of such a P-box: each output nibble of the cipher depends on one input
    // nibble only (here the same one, the P-box moving bits within their nibble).
    const std::uint8_t perm[8] = {1, 3, 0, 2, 6, 4, 7, 5};
    ASSERT_FALSE(spn::mixes_nibbles(perm));
    test::rng r(5);
    for (int round = 0; round < 20; ++round) {
        std::uint8_t s[16];
        test::random_subst(r, s);
        const auto key = static_cast<std::uint16_t>(r());
        for (unsigned x = 0; x < 256; ++x) {
            const auto a = static_cast<std::uint8_t>(x);
            const auto b = static_cast<std::uint8_t>(x ^ 0x0F); // same high nibble
            const auto c = static_cast<std::uint8_t>(x ^ 0xF0); // same low nibble
            ASSERT_EQ(spn::encrypt(a, key, perm, s) >> 4, spn::encrypt(b, key, perm, s) >> 4);
            ASSERT_EQ(spn::encrypt(a, key, perm, s) & 15, spn::encrypt(c, key, perm, s) & 15);
        }
    }
}

} // namespace
