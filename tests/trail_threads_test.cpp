// The trail search and the cluster count on several threads: the same trails, bounds and counts
// as on one, on networks where many trails tie (GIFT-64's, PRESENT's, and 16-bit ones).
#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

#include "study/trail_search.hpp"
#include "support.hpp"

namespace {

using spn::statistic;

spn::round_model gift64(unsigned rounds) {
    const std::uint8_t sbox[16] = {1, 10, 4, 12, 6, 15, 3, 9, 2, 13, 11, 7, 5, 0, 8, 14};
    std::uint8_t perm[64];
    for (unsigned i = 0; i < 64; ++i) {
        perm[i] = static_cast<std::uint8_t>(4 * (i / 16) + 16 * ((3 * ((i % 16) / 4) + i % 4) % 4) +
                                            i % 4);
    }
    return spn::uniform_rounds(64, sbox, rounds, perm);
}

spn::round_model present(unsigned rounds) {
    const std::uint8_t sbox[16] = {12, 5, 6, 11, 9, 0, 10, 13, 3, 14, 15, 8, 4, 7, 1, 2};
    std::uint8_t perm[64];
    for (unsigned i = 0; i < 64; ++i) {
        perm[i] = static_cast<std::uint8_t>(i == 63 ? 63 : 16 * i % 63);
    }
    return spn::uniform_rounds(64, sbox, rounds, perm);
}

spn::round_model random16(unsigned seed, unsigned rounds) {
    test::rng r(seed);
    spn::round_model m;
    m.width = 16;
    test::random_subst(r, m.sbox);
    m.rounds = rounds;
    for (unsigned k = 0; k < rounds; ++k) {
        std::vector<unsigned> p(16);
        std::iota(p.begin(), p.end(), 0U);
        std::shuffle(p.begin(), p.end(), r);
        std::copy(p.begin(), p.end(), m.perm[k]);
    }
    return m;
}

struct threaded_case {
    std::string name;
    spn::round_model m;
    statistic kind;
    unsigned rounds;
};

TEST(TrailThreads, SameTrailsAndClustersOnEveryThreadCount) {
    const threaded_case cases[] = {
        {"GIFT-64 differential", gift64(9), statistic::differential, 9},
        {"GIFT-64 linear", gift64(9), statistic::linear, 9},
        {"PRESENT differential", present(10), statistic::differential, 10},
        {"PRESENT linear", present(10), statistic::linear, 10},
        {"16 bits differential", random16(3, 5), statistic::differential, 5},
        {"16 bits linear", random16(4, 5), statistic::linear, 5},
    };
    for (const threaded_case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto one = spn::best_trail_table(c.m, c.kind, c.rounds, {.threads = 1});
        for (const unsigned threads : {2U, 5U}) {
            const auto many = spn::best_trail_table(c.m, c.kind, c.rounds, {.threads = threads});
            ASSERT_EQ(many.size(), one.size());
            for (unsigned r = 0; r < c.rounds; ++r) {
                EXPECT_TRUE(many[r].optimal);
                EXPECT_EQ(many[r].trail.weight, one[r].trail.weight) << r + 1 << " rounds";
                for (unsigned k = 0; k <= r; ++k) {
                    EXPECT_EQ(many[r].trail.round[k].in, one[r].trail.round[k].in) << r + 1;
                    EXPECT_EQ(many[r].trail.round[k].out, one[r].trail.round[k].out) << r + 1;
                }
            }
        }
        const spn::search_trail &best = one.back().trail;
        const double window = c.m.width == 16 ? 8 : 4;
        const spn::cluster_result single = spn::trail_cluster(c.m, c.kind, one, best.round[0].in,
                                                              best.output, window, {.threads = 1});
        const spn::cluster_result shared = spn::trail_cluster(c.m, c.kind, one, best.round[0].in,
                                                              best.output, window, {.threads = 4});
        EXPECT_TRUE(single.complete);
        EXPECT_EQ(shared.trails, single.trails);
        EXPECT_EQ(shared.sum, single.sum);
        ASSERT_EQ(shared.by_weight.size(), single.by_weight.size());
        for (std::size_t i = 0; i < single.by_weight.size(); ++i) {
            EXPECT_EQ(shared.by_weight[i].weight, single.by_weight[i].weight);
            EXPECT_EQ(shared.by_weight[i].trails, single.by_weight[i].trails);
        }
    }
}

} // namespace
