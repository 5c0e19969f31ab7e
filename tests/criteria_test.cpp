// The S-box criteria against plain loops from their definitions (sbox_definitions.hpp), on the
// identity, an affine S-box, Heys' and PRESENT's S-boxes, the sample one, and seeded random
// permutations and tables; the facts every S-box of a kind must show; and the census of all
// permutations that sbox ranks an S-box by.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sbox_definitions.hpp"
#include "study/analysis.hpp"
#include "support.hpp"

namespace {

using test::table;
namespace direct = test::direct;
using test::is_permutation;

// S(x) = A x xor c, A given by the images of bits 0 to 3.
table affine(const unsigned columns[4], unsigned c) {
    table s(16);
    for (unsigned x = 0; x < 16; ++x) {
        unsigned y = c;
        for (unsigned j = 0; j < 4; ++j) {
            y ^= ((x >> j) & 1U) != 0 ? columns[j] : 0;
        }
        s[x] = y;
    }
    return s;
}

const unsigned affine_columns[4] = {0x6, 0xB, 0x1, 0xE}; // an invertible matrix

struct named {
    std::string name;
    table s;
};

std::vector<named> known_sboxes() {
    table identity(16);
    for (unsigned x = 0; x < 16; ++x) {
        identity[x] = x;
    }
    return {
        {"identity", identity},
        {"affine", affine(affine_columns, 0x9)},
        {"heys", {0xE, 0x4, 0xD, 0x1, 0x2, 0xF, 0xB, 0x8, 0x3, 0xA, 0x6, 0xC, 0x5, 0x9, 0x0, 0x7}},
        {"present",
         {0xC, 0x5, 0x6, 0xB, 0x9, 0x0, 0xA, 0xD, 0x3, 0xE, 0xF, 0x8, 0x4, 0x7, 0x1, 0x2}},
        {"sample", {0, 11, 2, 9, 14, 4, 7, 6, 12, 15, 1, 10, 13, 8, 5, 3}},
    };
}

// The known S-boxes, 100 seeded random permutations and 100 seeded random tables of 16
// entries of 0..15 (which are almost never permutations).
std::vector<named> all_sboxes() {
    std::vector<named> all = known_sboxes();
    test::rng r(2718);
    for (int i = 0; i < 100; ++i) {
        std::uint8_t s[16];
        test::random_subst(r, s);
        all.push_back({"permutation " + std::to_string(i), table(s, s + 16)});
    }
    for (int i = 0; i < 100; ++i) {
        table s(16);
        for (unsigned &v : s) {
            v = static_cast<unsigned>(r() % 16);
        }
        all.push_back({"table " + std::to_string(i), s});
    }
    return all;
}

std::vector<std::uint8_t> bytes(const table &s) {
    return {s.begin(), s.end()};
}

std::vector<std::vector<unsigned>> structures_of(const std::uint8_t s[16]) {
    spn::linear_structure found[spn::max_linear_structures];
    const unsigned n = spn::linear_structures(s, found);
    std::vector<std::vector<unsigned>> list;
    for (unsigned i = 0; i < n; ++i) {
        list.push_back({found[i].a, found[i].b, found[i].c});
    }
    return list;
}

TEST(SboxCriteria, EachAgreesWithItsDefinition) {
    for (const named &n : all_sboxes()) {
        const std::vector<std::uint8_t> s = bytes(n.s);
        std::uint8_t ddt[16][16];
        std::int8_t lat[16][16];
        spn::difference_table(s.data(), ddt);
        spn::linear_table(s.data(), lat);
        EXPECT_EQ(spn::nonlinearity(lat), direct::nonlinearity(n.s)) << n.name;
        EXPECT_EQ(spn::differential_branch_number(s.data()), direct::differential_branch(n.s))
            << n.name;
        EXPECT_EQ(spn::linear_branch_number(lat), direct::linear_branch(n.s)) << n.name;
        EXPECT_EQ(spn::is_balanced(s.data()), direct::balanced(n.s)) << n.name;
        EXPECT_EQ(structures_of(s.data()), direct::linear_structures(n.s)) << n.name;
        std::int8_t ac[16][16];
        spn::autocorrelation_table(s.data(), ac);
        for (unsigned a = 0; a < 16; ++a) {
            for (unsigned b = 0; b < 16; ++b) {
                ASSERT_EQ(ac[a][b], direct::autocorrelation(n.s, a, b)) << n.name << " " << a << b;
            }
        }
        std::uint8_t bct[16][16];
        std::memset(bct, 0xAA, sizeof bct);
        const bool permutation = is_permutation(n.s);
        ASSERT_EQ(spn::boomerang_table(s.data(), bct), permutation) << n.name;
        for (unsigned a = 0; a < 16; ++a) {
            for (unsigned b = 0; b < 16; ++b) {
                ASSERT_EQ(bct[a][b], permutation ? direct::bct(n.s, a, b) : 0xAA)
                    << n.name << " " << a << " " << b;
            }
        }
        if (permutation) {
            EXPECT_EQ(spn::boomerang_uniformity(bct), direct::boomerang_uniformity(n.s)) << n.name;
        }
        EXPECT_EQ(spn::is_optimal(s.data()),
                  permutation && direct::uniformity(n.s) == 4 && direct::linearity(n.s) == 4)
            << n.name;
        std::uint16_t preimages[16];
        spn::sbox_preimages(s.data(), preimages);
        for (unsigned v = 0; v < 16; ++v) {
            for (unsigned x = 0; x < 16; ++x) {
                EXPECT_EQ((preimages[v] >> x) & 1U, n.s[x] == v ? 1U : 0U) << n.name;
            }
        }
    }
}

TEST(SboxCriteria, AffineSboxesFixEveryDifferenceAndEveryBoomerang) {
    for (const named &n : known_sboxes()) {
        if (n.name != "identity" && n.name != "affine") {
            continue;
        }
        ASSERT_TRUE(is_permutation(n.s)) << n.name;
        const std::vector<std::uint8_t> s = bytes(n.s);
        std::uint8_t ddt[16][16];
        std::uint8_t bct[16][16];
        std::int8_t lat[16][16];
        std::int8_t ac[16][16];
        spn::difference_table(s.data(), ddt);
        spn::linear_table(s.data(), lat);
        ASSERT_TRUE(spn::boomerang_table(s.data(), bct));
        spn::autocorrelation_table(s.data(), ac);
        for (unsigned a = 0; a < 16; ++a) {
            // A difference a always becomes A a: one entry of 16 a row.
            const unsigned out = n.s[a] ^ n.s[0];
            for (unsigned b = 0; b < 16; ++b) {
                EXPECT_EQ(ddt[a][b], b == out ? 16 : 0) << n.name;
                EXPECT_EQ(bct[a][b], 16) << n.name; // every boomerang comes back
                EXPECT_EQ(std::abs(ac[a][b]), 16) << n.name;
            }
        }
        // A linear structure for every a and b, so for every a.
        EXPECT_EQ(structures_of(s.data()).size(), spn::max_linear_structures) << n.name;
        EXPECT_EQ(spn::nonlinearity(lat), 0U) << n.name;
        unsigned degrees[4];
        EXPECT_EQ(spn::sbox_degrees(s.data(), degrees), 1U) << n.name;
        EXPECT_FALSE(spn::is_optimal(s.data())) << n.name;
        EXPECT_TRUE(spn::is_balanced(s.data())) << n.name;
    }
}

TEST(SboxCriteria, PresentIsOptimalAndHeysIsNot) {
    for (const named &n : known_sboxes()) {
        const std::vector<std::uint8_t> s = bytes(n.s);
        std::uint8_t ddt[16][16];
        std::int8_t lat[16][16];
        spn::difference_table(s.data(), ddt);
        spn::linear_table(s.data(), lat);
        if (n.name == "present") {
            EXPECT_EQ(spn::differential_uniformity(ddt), 4U);
            EXPECT_EQ(spn::linearity(lat), 4U);
            EXPECT_EQ(spn::nonlinearity(lat), 4U);
            EXPECT_TRUE(spn::is_optimal(s.data()));
            // Designed so that one flipped input bit flips at least two output bits.
            EXPECT_EQ(spn::differential_branch_number(s.data()), 3U);
        }
        if (n.name == "heys") {
            // The tutorial's examples: input difference B gives output difference 2 for 8 of
            // the 16 inputs, and mask B against mask 4 agrees on 12 (LAT + 4).
            EXPECT_EQ(ddt[0xB][0x2], 8);
            EXPECT_EQ(lat[0xB][0x4], 4);
            EXPECT_FALSE(spn::is_optimal(s.data()));
        }
    }
}

TEST(SboxCriteria, BoomerangTablesOfPermutations) {
    test::rng r(31);
    for (int i = 0; i < 300; ++i) {
        std::uint8_t s[16];
        test::random_subst(r, s);
        std::uint8_t ddt[16][16];
        std::uint8_t bct[16][16];
        spn::difference_table(s, ddt);
        ASSERT_TRUE(spn::boomerang_table(s, bct));
        for (unsigned a = 0; a < 16; ++a) {
            EXPECT_EQ(bct[a][0], 16);
            EXPECT_EQ(bct[0][a], 16);
            for (unsigned b = 0; b < 16; ++b) {
                EXPECT_GE(bct[a][b], ddt[a][b]) << a << " " << b;
            }
        }
        EXPECT_GE(spn::boomerang_uniformity(bct), spn::differential_uniformity(ddt));
        EXPECT_GE(spn::boomerang_uniformity(bct), 6U) << "no 4-bit permutation does better";
        // A table is a permutation exactly when all its components are balanced.
        EXPECT_TRUE(spn::is_balanced(s));
        s[0] = s[1];
        EXPECT_FALSE(spn::is_balanced(s));
        EXPECT_FALSE(spn::boomerang_table(s, bct));
    }
}

// The census that sbox ranks an S-box by: all 16! permutations, each criterion unchanged by an
// affine map of the outputs (which the count rests on), and the shares of a seeded sample of
// permutations, measured here, within the sample's error of the census's.
TEST(SboxCensus, CountsEveryPermutationOnce) {
    std::uint64_t total = 0;
    for (unsigned u = 0; u < 17; ++u) {
        for (unsigned l = 0; l < 9; ++l) {
            const std::uint64_t n = spn::permutation_census[u][l];
            total += n;
            // Entries of a permutation's DDT are even, and so are those of its LAT; neither
            // measure is below 4.
            if (u % 2 != 0 || l % 2 != 0 || u < 4 || l < 4) {
                EXPECT_EQ(n, 0U) << u << " " << l;
            }
            // Every class of 322,560 affine images is counted whole.
            EXPECT_EQ(n % 322560, 0U) << u << " " << l;
        }
    }
    std::uint64_t factorial = 1;
    for (std::uint64_t k = 2; k <= 16; ++k) {
        factorial *= k;
    }
    EXPECT_EQ(total, factorial);
    EXPECT_EQ(spn::permutation_count, factorial);
    const spn::standing all = spn::permutation_standing(16, 8);
    EXPECT_EQ(all.uniformity_at_most, factorial);
    EXPECT_EQ(all.linearity_at_most, factorial);
    EXPECT_EQ(all.both_at_most, factorial);
    // Below the best, nothing.
    const spn::standing none = spn::permutation_standing(2, 3);
    EXPECT_EQ(none.uniformity_at_most + none.linearity_at_most + none.both_at_most, 0U);
}

TEST(SboxCensus, StandingIsTheCountOfPermutationsAtLeastAsGood) {
    for (unsigned u = 0; u <= 16; ++u) {
        for (unsigned l = 0; l <= 8; ++l) {
            std::uint64_t uniformity = 0;
            std::uint64_t lin = 0;
            std::uint64_t both = 0;
            for (unsigned i = 0; i < 17; ++i) {
                for (unsigned j = 0; j < 9; ++j) {
                    uniformity += i <= u ? spn::permutation_census[i][j] : 0;
                    lin += j <= l ? spn::permutation_census[i][j] : 0;
                    both += i <= u && j <= l ? spn::permutation_census[i][j] : 0;
                }
            }
            const spn::standing s = spn::permutation_standing(u, l);
            EXPECT_EQ(s.uniformity_at_most, uniformity) << u << " " << l;
            EXPECT_EQ(s.linearity_at_most, lin) << u << " " << l;
            EXPECT_EQ(s.both_at_most, both) << u << " " << l;
        }
    }
}

TEST(SboxCensus, AffineMapsOfTheOutputsKeepBothMeasures) {
    test::rng r(97);
    for (int i = 0; i < 200; ++i) {
        std::uint8_t s[16];
        test::random_subst(r, s);
        // A random invertible matrix: columns drawn until they are independent.
        unsigned columns[4];
        table image;
        do {
            for (unsigned &c : columns) {
                c = static_cast<unsigned>(r() % 16);
            }
            image = affine(columns, static_cast<unsigned>(r() % 16));
        } while (!is_permutation(image));
        table mapped(16);
        const table original(s, s + 16);
        for (unsigned x = 0; x < 16; ++x) {
            mapped[x] = image[s[x]];
        }
        EXPECT_EQ(direct::uniformity(mapped), direct::uniformity(original));
        EXPECT_EQ(direct::linearity(mapped), direct::linearity(original));
    }
}

TEST(SboxCensus, ASeededSampleOfPermutationsHasTheCensusShares) {
    constexpr int sample = 20000;
    test::rng r(4242);
    std::uint64_t seen[17][9] = {};
    for (int i = 0; i < sample; ++i) {
        std::uint8_t s[16];
        test::random_subst(r, s);
        const table t(s, s + 16);
        ++seen[direct::uniformity(t)][direct::linearity(t)];
    }
    for (unsigned u = 4; u <= 16; u += 2) {
        for (unsigned l = 4; l <= 8; l += 2) {
            std::uint64_t count = 0;
            for (unsigned i = 0; i <= u; ++i) {
                for (unsigned j = 0; j <= l; ++j) {
                    count += seen[i][j];
                }
            }
            const double p = static_cast<double>(spn::permutation_standing(u, l).both_at_most) /
                             static_cast<double>(spn::permutation_count);
            const double error = std::sqrt(p * (1 - p) / sample);
            EXPECT_NEAR(static_cast<double>(count) / sample, p, 5 * error + 1e-9)
                << "uniformity at most " << u << ", linearity at most " << l;
        }
    }
}

} // namespace
