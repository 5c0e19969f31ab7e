// The R-round trail search (study/trail_search.hpp): exact weights against their definition,
// the best trails of random networks of 8, 12 and 16 bits against a dynamic program over every
// value (reference/round_trails.hpp), the published tables of PRESENT and GIFT-64, limits,
// threads, refused requests, and the cluster against the sum over every trail and against
// codebooks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "reference/round_trails.hpp"
#include "study/trail_search.hpp"
#include "support.hpp"

namespace {

using spn::statistic;
constexpr statistic kinds[] = {statistic::differential, statistic::linear};

const char *name_of(statistic k) {
    return k == statistic::differential ? "differential" : "linear";
}

// 3^threes 5^fives 7^sevens / 2^twos: the probability (correlation) a weight stands for.
long double product_of(const spn::exact_weight &w) {
    return std::pow(3.0L, w.threes) * std::pow(5.0L, w.fives) * std::pow(7.0L, w.sevens) /
           std::pow(2.0L, w.twos);
}

long double bits_of(const spn::exact_weight &w) {
    return static_cast<long double>(w.twos) - w.threes * std::log2(3.0L) -
           w.fives * std::log2(5.0L) - w.sevens * std::log2(7.0L);
}

spn::exact_weight weight(int twos, int threes = 0, int fives = 0, int sevens = 0) {
    spn::exact_weight w;
    w.twos = twos;
    w.threes = threes;
    w.fives = fives;
    w.sevens = sevens;
    return w;
}

// ---- Networks ----

std::vector<unsigned> random_bits(test::rng &r, unsigned width) {
    std::vector<unsigned> p(width);
    std::iota(p.begin(), p.end(), 0U);
    std::shuffle(p.begin(), p.end(), r);
    return p;
}

// Heys' P-box's shape on 16 bits: bit 4j + t to bit 4t + j.
std::vector<unsigned> transpose_bits() {
    std::vector<unsigned> p(16);
    for (unsigned i = 0; i < 16; ++i) {
        p[i] = 4 * (i % 4) + i / 4;
    }
    return p;
}

// GIFT's bit permutation on one group of four nibbles: bit 4m + t goes to nibble (3m + t) mod 4,
// bit t. Moving every nibble one place commutes with it (the next round's nibbles three places).
std::vector<unsigned> gift_like_bits() {
    std::vector<unsigned> p(16);
    for (unsigned i = 0; i < 16; ++i) {
        p[i] = 4 * ((3 * (i / 4) + i % 4) % 4) + i % 4;
    }
    return p;
}

struct named_rounds {
    std::string name;
    reference::rounds m;
    unsigned max_rounds;
};

reference::rounds make_rounds(test::rng &r, unsigned width, unsigned count, bool same,
                              const std::vector<unsigned> &fixed_perm = {}) {
    reference::rounds m;
    m.width = width;
    test::random_subst(r, m.sbox);
    const std::vector<unsigned> one = fixed_perm.empty() ? random_bits(r, width) : fixed_perm;
    for (unsigned k = 0; k < count; ++k) {
        m.perm.push_back(same || !fixed_perm.empty() ? one : random_bits(r, width));
    }
    return m;
}

// Random S-boxes on random permutations, the same every round or a new one each round, and on
// the transposition and GIFT's shape.
std::vector<named_rounds> small_rounds() {
    test::rng r(41);
    std::vector<named_rounds> v;
    v.push_back({"8 bits, one permutation", make_rounds(r, 8, 8, true), 8});
    v.push_back({"8 bits, a permutation a round", make_rounds(r, 8, 8, false), 8});
    v.push_back({"12 bits, one permutation", make_rounds(r, 12, 6, true), 6});
    v.push_back({"16 bits, one permutation", make_rounds(r, 16, 5, true), 5});
    v.push_back({"16 bits, a permutation a round", make_rounds(r, 16, 4, false), 4});
    v.push_back({"16 bits, transposition", make_rounds(r, 16, 5, true, transpose_bits()), 5});
    v.push_back({"16 bits, GIFT's shape", make_rounds(r, 16, 5, true, gift_like_bits()), 5});
    return v;
}

spn::round_model model_of(const reference::rounds &m) {
    spn::round_model out;
    out.width = m.width;
    std::copy(m.sbox, m.sbox + 16, out.sbox);
    out.rounds = static_cast<unsigned>(m.perm.size());
    for (unsigned r = 0; r < out.rounds; ++r) {
        for (unsigned i = 0; i < m.width; ++i) {
            out.perm[r][i] = static_cast<std::uint8_t>(m.perm[r][i]);
        }
    }
    return out;
}

// ---- A trail's own numbers ----

// The trail's values chain through the permutations from a nonzero input, it lists exactly the
// active S-boxes with their table entries, and its weights are those entries'.
void expect_consistent(const spn::search_trail &t, statistic kind, unsigned width,
                       const std::uint8_t sbox[16],
                       const std::vector<std::vector<unsigned>> &perms) {
    const reference::sbox_tables tables = reference::tables_of(sbox);
    const bool linear = kind == statistic::linear;
    ASSERT_GT(t.rounds, 0U);
    EXPECT_EQ(t.kind, kind);
    EXPECT_NE(t.round[0].in, 0U);
    long double total = 1;
    int sign = 1;
    for (unsigned r = 0; r < t.rounds; ++r) {
        SCOPED_TRACE("round " + std::to_string(r));
        const spn::search_round &sr = t.round[r];
        if (r > 0) {
            std::uint64_t moved = 0;
            for (unsigned i = 0; i < width; ++i) {
                if (((t.round[r - 1].out >> i) & 1U) != 0) {
                    moved |= std::uint64_t{1} << perms[r - 1][i];
                }
            }
            EXPECT_EQ(sr.in, moved);
        }
        unsigned listed = 0;
        long double product = 1;
        for (unsigned j = 0; j < width / 4; ++j) {
            const unsigned a = (sr.in >> (4 * j)) & 0xF;
            const unsigned b = (sr.out >> (4 * j)) & 0xF;
            if (a == 0) {
                EXPECT_EQ(b, 0U) << "nibble " << j;
                continue;
            }
            ASSERT_LT(listed, sr.box_count);
            const spn::search_box &box = sr.boxes[listed++];
            EXPECT_EQ(box.position, j);
            EXPECT_EQ(box.in, a);
            EXPECT_EQ(box.out, b);
            const int entry = linear ? tables.lat[a][b] : tables.ddt[a][b];
            EXPECT_NE(entry, 0) << "nibble " << j;
            EXPECT_EQ(box.entry, entry);
            product *= reference::factor(tables, linear, a, b);
            sign = entry < 0 ? -sign : sign;
        }
        EXPECT_EQ(listed, sr.box_count);
        EXPECT_EQ(product_of(sr.weight), product);
        total *= product;
    }
    EXPECT_EQ(product_of(t.weight), total);
    EXPECT_EQ(t.sign, linear ? sign : 1);
    std::uint64_t out = 0;
    for (unsigned i = 0; i < width; ++i) {
        if (((t.round[t.rounds - 1].out >> i) & 1U) != 0) {
            out |= std::uint64_t{1} << perms[t.rounds - 1][i];
        }
    }
    EXPECT_EQ(t.output, out);
}

// ---- Exact weights ----

TEST(ExactWeight, EntriesAreTheirProbabilitiesAndCorrelations) {
    for (int count = 2; count <= 16; count += 2) {
        EXPECT_EQ(product_of(spn::entry_weight(statistic::differential, count)), count / 16.0L)
            << count;
    }
    for (int entry = -8; entry <= 8; entry += 2) {
        if (entry != 0) {
            EXPECT_EQ(product_of(spn::entry_weight(statistic::linear, entry)),
                      std::abs(entry) / 8.0L)
                << entry;
        }
    }
    EXPECT_EQ(spn::whole_bits(7), weight(7));
    EXPECT_EQ(weight(3, 1) + weight(2, 0, 1, 1), weight(5, 1, 1, 1));
    EXPECT_NEAR(spn::weight_bits(spn::entry_weight(statistic::differential, 6)), 3 - std::log2(3.0),
                1e-12);
}

// Comparisons against the weights' values in long double, which are far enough apart in every
// case here for it to decide, near ties included: the first pair is closer than the library's
// own floating-point step decides (it multiplies the powers out instead).
TEST(ExactWeight, ComparisonsAreTheValuesOrder) {
    struct pair_case {
        spn::exact_weight a;
        spn::exact_weight b;
    };
    const pair_case cases[] = {
        // 1000 - 116 log2 5 - 115 log2 7 and 430 - 14 log2 3 differ by 3.3e-8
        {weight(1000, 0, 116, 115), weight(430, 14)},
        // 665 log2 3 is 1054 and 6.3e-5
        {weight(1054), weight(2108, 665)},
        // 13 log2 3 + log2 5 + 10 log2 7 is 51 less 1.0e-5
        {weight(51), weight(102, 13, 1, 10)},
        {weight(3), weight(4, 1)},
        {weight(8, 2), weight(8, 2)},
        {weight(2), weight(2)},
        {weight(0), weight(1)},
        {weight(6, 0, 0, 1), weight(5, 1)},
    };
    for (const pair_case &c : cases) {
        const long double d = bits_of(c.a) - bits_of(c.b);
        const int expected = c.a == c.b ? 0 : d < 0 ? -1 : 1;
        EXPECT_EQ(spn::compare_weights(c.a, c.b), expected)
            << c.a.twos << "," << c.a.threes << "," << c.a.fives << "," << c.a.sevens;
        EXPECT_EQ(spn::compare_weights(c.b, c.a), -expected);
    }
}

// ---- The best trails of small networks ----

// Every number of rounds of each network, both statistics: the table's rows are optimal, their
// weights are the dynamic program's best products, and the trails are what they say.
TEST(TrailSearch, SmallNetworksGiveTheBestOfEveryValue) {
    for (const named_rounds &n : small_rounds()) {
        const spn::round_model m = model_of(n.m);
        for (const statistic kind : kinds) {
            SCOPED_TRACE(n.name + ", " + name_of(kind));
            const std::vector<spn::search_result> rows =
                spn::best_trail_table(m, kind, n.max_rounds, {});
            const std::vector<long double> best =
                reference::best_products(n.m, kind == statistic::linear, n.max_rounds);
            ASSERT_EQ(rows.size(), n.max_rounds);
            for (unsigned r = 1; r <= n.max_rounds; ++r) {
                SCOPED_TRACE(std::to_string(r) + " rounds");
                const spn::search_result &row = rows[r - 1];
                EXPECT_EQ(row.rounds, r);
                ASSERT_TRUE(row.found);
                EXPECT_TRUE(row.optimal);
                EXPECT_EQ(row.trail.rounds, r);
                EXPECT_EQ(row.lower_bound, row.trail.weight);
                EXPECT_FALSE(row.lower_strict);
                EXPECT_EQ(product_of(row.trail.weight), best[r - 1]);
                expect_consistent(row.trail, kind, n.m.width, n.m.sbox, n.m.perm);
            }
            // a single search of the most rounds agrees with the table's last row
            const spn::search_result one = spn::best_trail(m, kind, n.max_rounds, {});
            EXPECT_TRUE(one.optimal);
            EXPECT_EQ(one.trail.weight, rows.back().trail.weight);
        }
    }
}

// ---- The published tables ----

// PRESENT's S-box and bit permutation (bit i to 16 i mod 63, bit 63 staying), and GIFT-64's.
const std::uint8_t present_sbox[16] = {12, 5, 6, 11, 9, 0, 10, 13, 3, 14, 15, 8, 4, 7, 1, 2};
const std::uint8_t gift_sbox[16] = {1, 10, 4, 12, 6, 15, 3, 9, 2, 13, 11, 7, 5, 0, 8, 14};

std::vector<unsigned> present_bits() {
    std::vector<unsigned> p(64);
    for (unsigned i = 0; i < 64; ++i) {
        p[i] = i == 63 ? 63 : 16 * i % 63;
    }
    return p;
}

std::vector<unsigned> gift64_bits() {
    std::vector<unsigned> p(64);
    for (unsigned i = 0; i < 64; ++i) {
        p[i] = 4 * (i / 16) + 16 * ((3 * ((i % 16) / 4) + i % 4) % 4) + i % 4;
    }
    return p;
}

spn::round_model model_64(const std::uint8_t sbox[16], const std::vector<unsigned> &bits,
                          unsigned rounds) {
    std::uint8_t perm[64];
    for (unsigned i = 0; i < 64; ++i) {
        perm[i] = static_cast<std::uint8_t>(bits[i]);
    }
    return spn::uniform_rounds(64, sbox, rounds, perm);
}

// The best weights S. Kim, D. Hong, J. Sung and S. Hong publish for PRESENT and GIFT-64
// ("Accelerating the best trail search on AES-like ciphers", IACR ToSC 2022 issue 2, with the
// best trail of every number of rounds in the data they released beside it): the weight of the
// best characteristic (-log2 p) and of the best linear trail (-log2 |c|), from one round on.
// One round is each S-box's best entry: PRESENT 4/16 and a LAT entry of 4, GIFT 6/16 and 4.
const double present_differential[] = {2,   4,   8,   12,  20,  24,  28,  32,  36, 41, 46,
                                       52,  56,  62,  66,  70,  74,  78,  82,  86, 90, 96,
                                       100, 106, 110, 116, 120, 124, 128, 132, 136};
const double present_linear[] = {1,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24,
                                 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50};
const double gift_differential[] = {1.415, 3.415, 7,   11.415, 17,  22.415, 28.415, 38, 42, 48,
                                    52,    58,    62,  68,     72,  78,     82,     88, 92, 98,
                                    102,   108,   112, 118,    122, 128,    132,    138};
const double gift_linear[] = {1,  2,  3,  5,  7,  10, 13, 16, 20, 25, 29, 31, 34, 37,
                              40, 43, 46, 49, 52, 55, 58, 61, 64, 67, 70, 73, 76, 79};

void expect_published(const char *name, const std::uint8_t sbox[16],
                      const std::vector<unsigned> &bits, statistic kind, const double *published,
                      unsigned rows_tested) {
    const spn::round_model m = model_64(sbox, bits, rows_tested);
    const std::vector<spn::search_result> rows = spn::best_trail_table(m, kind, rows_tested, {});
    const std::vector<std::vector<unsigned>> perms(rows_tested, bits);
    for (unsigned r = 1; r <= rows_tested; ++r) {
        SCOPED_TRACE(std::string(name) + " " + name_of(kind) + ", " + std::to_string(r) +
                     " rounds");
        const spn::search_result &row = rows[r - 1];
        ASSERT_TRUE(row.found);
        EXPECT_TRUE(row.optimal);
        // the published weights have three decimals (1.415 for 3 - log2 3)
        EXPECT_NEAR(spn::weight_bits(row.trail.weight), published[r - 1], 5e-4);
        expect_consistent(row.trail, kind, 64, sbox, perms);
    }
}

TEST(TrailSearch, PresentAsPublished) {
    expect_published("PRESENT", present_sbox, present_bits(), statistic::differential,
                     present_differential, 31);
    expect_published("PRESENT", present_sbox, present_bits(), statistic::linear, present_linear,
                     26);
}

TEST(TrailSearch, Gift64DifferentialAsPublished) {
    expect_published("GIFT-64", gift_sbox, gift64_bits(), statistic::differential,
                     gift_differential, 28);
}

// The first ten rows here, the later ones taking seconds each; the benchmark
// (bench/trail_search_bench.cpp) checks all 28.
TEST(TrailSearch, Gift64LinearAsPublished) {
    expect_published("GIFT-64", gift_sbox, gift64_bits(), statistic::linear, gift_linear, 10);
}

// ---- Limits and refused requests ----

// A search stopped by a limit says so, and what it proves is still true: no trail below the
// bound, the trail given (if any) no lighter than the best.
TEST(TrailSearch, LimitsStopWithATrueBound) {
    const spn::round_model m = model_64(gift_sbox, gift64_bits(), 12);
    spn::search_options nodes;
    nodes.limit.nodes = 2000;
    spn::search_options seconds;
    seconds.limit.seconds = 1e-4;
    for (const spn::search_options *o : {&nodes, &seconds}) {
        const std::vector<spn::search_result> rows =
            spn::best_trail_table(m, statistic::differential, 12, *o);
        ASSERT_EQ(rows.size(), 12U);
        bool stopped = false;
        for (unsigned r = 1; r <= 12; ++r) {
            SCOPED_TRACE(std::to_string(r) + " rounds");
            const spn::search_result &row = rows[r - 1];
            EXPECT_LE(spn::weight_bits(row.lower_bound), gift_differential[r - 1] + 5e-4);
            if (row.found) {
                EXPECT_GE(spn::weight_bits(row.trail.weight), gift_differential[r - 1] - 5e-4);
            }
            if (row.optimal) {
                EXPECT_FALSE(stopped) << "a row proved after the limit";
                EXPECT_NEAR(spn::weight_bits(row.trail.weight), gift_differential[r - 1], 5e-4);
            } else {
                stopped = true;
            }
        }
        EXPECT_TRUE(stopped) << "the limit never stopped the table";
    }
}

// The rows a limit leaves unsearched still bound their weight by the shorter rows', composed:
// PRESENT's table stopped after a few rows proves, for every longer row r, at least the sum of
// the rows' bounds over any split of r into shorter round counts (any r rounds of a network
// with one permutation weigh at least the best r-round weight), and nothing above the published.
TEST(TrailSearch, UnsearchedRowsComposeTheirBounds) {
    const spn::round_model m = model_64(present_sbox, present_bits(), 31);
    spn::search_options o;
    o.limit.nodes = 2000;
    const std::vector<spn::search_result> rows =
        spn::best_trail_table(m, statistic::differential, 31, o);
    ASSERT_EQ(rows.size(), 31U);
    std::vector<double> composed(32, 0.0); // composed[r]: the best split of r by the table
    for (unsigned r = 1; r <= 31; ++r) {
        SCOPED_TRACE(std::to_string(r) + " rounds");
        const spn::search_result &row = rows[r - 1];
        const double bound = spn::weight_bits(row.lower_bound);
        EXPECT_LE(bound, present_differential[r - 1] + 5e-4);
        for (unsigned a = 1; a < r; ++a) {
            composed[r] = std::max(composed[r], composed[a] + composed[r - a]);
        }
        if (!row.found) {
            EXPECT_GE(bound, composed[r] - 5e-4);
        }
        composed[r] = std::max(composed[r], bound);
    }
    EXPECT_FALSE(rows.back().found) << "the limit never stopped the table";
    EXPECT_GT(spn::weight_bits(rows.back().lower_bound), 60);
}

TEST(TrailSearch, RequestsAreChecked) {
    const spn::round_model good = model_64(gift_sbox, gift64_bits(), 4);
    using problem = spn::search_problem;
    EXPECT_EQ(spn::check_search(good, 4, {}), problem::none);
    EXPECT_EQ(spn::check_cluster(good, 4, 1, 2, 10, {}), problem::none);

    struct model_case {
        std::string what;
        spn::round_model m;
        unsigned rounds;
        problem expected;
    };
    std::vector<model_case> models;
    for (const unsigned width : {0U, 4U, 6U, 68U}) {
        spn::round_model m = good;
        m.width = width;
        models.push_back({"width " + std::to_string(width), m, 4, problem::width});
    }
    spn::round_model sbox = good;
    sbox.sbox[3] = sbox.sbox[4];
    models.push_back({"S-box with a repeat", sbox, 4, problem::sbox});
    spn::round_model perm = good;
    perm.perm[2][5] = perm.perm[2][6];
    models.push_back({"permutation with a repeat", perm, 4, problem::permutation});
    spn::round_model wide = good;
    wide.perm[0][0] = 64;
    models.push_back({"permutation past the block", wide, 4, problem::permutation});
    models.push_back({"no rounds", good, 0, problem::rounds});
    models.push_back({"more rounds than the model", good, 5, problem::rounds});
    spn::round_model none = good;
    none.rounds = 0;
    models.push_back({"a model of no rounds", none, 1, problem::rounds});
    for (const model_case &c : models) {
        EXPECT_EQ(spn::check_search(c.m, c.rounds, {}), c.expected) << c.what;
        EXPECT_EQ(spn::check_cluster(c.m, c.rounds, 1, 2, 10, {}), c.expected) << c.what;
    }

    const double bad_seconds[] = {0, -1, std::nan(""), INFINITY};
    for (const double s : bad_seconds) {
        spn::search_options o;
        o.limit.seconds = s;
        EXPECT_EQ(spn::check_search(good, 4, o), problem::limit) << s;
    }
    spn::search_options no_nodes;
    no_nodes.limit.nodes = 0;
    EXPECT_EQ(spn::check_search(good, 4, no_nodes), problem::limit);

    for (const double w : {-1.0, -1e-9, std::nan(""), static_cast<double>(INFINITY)}) {
        EXPECT_EQ(spn::check_cluster(good, 4, 1, 2, w, {}), problem::window) << w;
    }
    spn::round_model narrow = model_of(small_rounds()[0].m);
    EXPECT_EQ(spn::check_cluster(narrow, 2, 0, 1, 10, {}), problem::round_values);
    EXPECT_EQ(spn::check_cluster(narrow, 2, 1, 0, 10, {}), problem::round_values);
    EXPECT_EQ(spn::check_cluster(narrow, 2, 0x100, 1, 10, {}), problem::round_values);
    EXPECT_EQ(spn::check_cluster(narrow, 2, 1, 0x1FF, 10, {}), problem::round_values);
    for (const problem p :
         {problem::none, problem::width, problem::sbox, problem::permutation, problem::rounds,
          problem::limit, problem::window, problem::round_values}) {
        EXPECT_GT(std::string(spn::search_problem_text(p)).size(), 3U);
    }
}

// ---- The cluster ----

// With a window that takes in every trail, the cluster is the sum over all of them, as the
// dynamic program over every value gives it, with the same count of trails; its lightest is
// the best trail's.
TEST(TrailCluster, WholeClusterIsTheSumOverEveryTrail) {
    for (const named_rounds &n : small_rounds()) {
        const spn::round_model m = model_of(n.m);
        for (const statistic kind : kinds) {
            const unsigned rounds = std::min(n.max_rounds, n.m.width == 16 ? 3U : 4U);
            SCOPED_TRACE(n.name + ", " + name_of(kind) + ", " + std::to_string(rounds) + " rounds");
            const auto table = spn::best_trail_table(m, kind, rounds, {});
            const spn::search_trail &best = table.back().trail;
            const std::uint64_t a = best.round[0].in;
            const std::uint64_t b = best.output;
            const spn::cluster_result c = spn::trail_cluster(m, kind, table, a, b, 200, {});
            const reference::trail_sum all =
                reference::sum_of_trails(n.m, kind == statistic::linear, rounds,
                                         static_cast<unsigned>(a), static_cast<unsigned>(b));
            EXPECT_TRUE(c.found);
            EXPECT_TRUE(c.complete);
            EXPECT_EQ(c.lightest, best.weight);
            EXPECT_EQ(static_cast<long double>(c.trails), all.trails);
            EXPECT_NEAR(c.sum, static_cast<double>(all.sum), 1e-12 * static_cast<double>(all.sum));
            std::uint64_t listed = 0;
            for (const spn::cluster_weight &w : c.by_weight) {
                listed += w.trails;
            }
            EXPECT_EQ(listed, c.trails);
            ASSERT_FALSE(c.by_weight.empty());
            EXPECT_EQ(c.by_weight.front().weight, best.weight);
        }
    }
}

// Within a small window the count by weight is that of every trail listed one by one; ends that
// are not the best trail's (their lightest heavier than the best of all) count from their own
// lightest.
TEST(TrailCluster, WindowCountsAreThoseOfEveryTrail) {
    test::rng r(7);
    for (unsigned trial = 0; trial < 3; ++trial) {
        const reference::rounds n = make_rounds(r, 8, 3, trial != 1);
        const spn::round_model m = model_of(n);
        for (const statistic kind : kinds) {
            SCOPED_TRACE(std::string(name_of(kind)) + ", trial " + std::to_string(trial));
            const auto table = spn::best_trail_table(m, kind, 3, {});
            for (const unsigned a :
                 {static_cast<unsigned>(table.back().trail.round[0].in), 0x31U}) {
                for (const unsigned b : {static_cast<unsigned>(table.back().trail.output), 0xC4U}) {
                    std::map<long double, std::uint64_t> every;
                    reference::each_trail(n, kind == statistic::linear, 3, a, b,
                                          [&](long double p) { ++every[p]; });
                    const spn::cluster_result c = spn::trail_cluster(m, kind, table, a, b, 2.5, {});
                    if (every.empty()) {
                        EXPECT_FALSE(c.found);
                        continue;
                    }
                    ASSERT_TRUE(c.found);
                    const long double lightest = every.rbegin()->first; // the largest product
                    EXPECT_EQ(product_of(c.lightest), lightest);
                    std::map<long double, std::uint64_t> within;
                    for (const auto &[p, count] : every) {
                        if (std::log2(lightest / p) <= 2.5L + 1e-12L) {
                            within[p] = count;
                        }
                    }
                    std::map<long double, std::uint64_t> counted;
                    for (const spn::cluster_weight &w : c.by_weight) {
                        counted[product_of(w.weight)] += w.trails;
                    }
                    EXPECT_EQ(counted, within) << "a " << a << " b " << b;
                }
            }
        }
    }
}

// GIFT-64's best 12-round characteristic (weight 58) and the trails within 10 of it between its
// ends add up to 2^-56.574: the best 12-round differential H. Chen, R. Zong and X. Dong give,
// 2^-56.5737 ("Improved differential attacks on GIFT-64", ICICS 2019).
TEST(TrailCluster, Gift64TwelveRoundsAsPublished) {
    const spn::round_model m = model_64(gift_sbox, gift64_bits(), 12);
    const auto table = spn::best_trail_table(m, statistic::differential, 12, {});
    const spn::search_trail &best = table.back().trail;
    const spn::cluster_result c = spn::trail_cluster(m, statistic::differential, table,
                                                     best.round[0].in, best.output, 10, {});
    EXPECT_TRUE(c.complete);
    EXPECT_EQ(c.lightest, best.weight);
    EXPECT_NEAR(std::log2(c.sum), -56.5737, 5e-4);
}

// A count a limit stops is a part of the whole: no more trails, no larger sum, no lighter trail.
TEST(TrailCluster, LimitsStopWithAPart) {
    const spn::round_model m = model_64(present_sbox, present_bits(), 8);
    const auto table = spn::best_trail_table(m, statistic::linear, 8, {});
    const spn::search_trail &best = table.back().trail;
    const spn::cluster_result whole =
        spn::trail_cluster(m, statistic::linear, table, best.round[0].in, best.output, 6, {});
    ASSERT_TRUE(whole.complete);
    for (const std::uint64_t nodes : {whole.nodes / 1000, whole.nodes / 10, whole.nodes / 2}) {
        spn::search_options o;
        o.limit.nodes = nodes;
        const spn::cluster_result part =
            spn::trail_cluster(m, statistic::linear, table, best.round[0].in, best.output, 6, o);
        SCOPED_TRACE(std::to_string(nodes) + " nodes");
        EXPECT_FALSE(part.complete);
        EXPECT_LE(part.trails, whole.trails);
        EXPECT_LE(part.sum, whole.sum);
        if (part.found) {
            EXPECT_GE(spn::compare_weights(part.lightest, whole.lightest), 0);
        }
    }
}

// The whole cluster of a 16-bit network is the mean over independent round keys of the exact
// probability (squared correlation) that the codebook gives: checked on a sample of keys, whose
// mean must hold the cluster within five standard errors.
TEST(TrailCluster, WholeClusterIsTheCodebooksMeanOverKeys) {
    test::rng r(12);
    const reference::rounds n = make_rounds(r, 16, 3, true);
    const spn::round_model m = model_of(n);
    constexpr unsigned samples = 48;
    for (const statistic kind : kinds) {
        SCOPED_TRACE(name_of(kind));
        const auto table = spn::best_trail_table(m, kind, 3, {});
        const std::uint64_t a = table.back().trail.round[0].in;
        const std::uint64_t b = table.back().trail.output;
        const spn::cluster_result c = spn::trail_cluster(m, kind, table, a, b, 200, {});
        ASSERT_TRUE(c.complete);
        double sum = 0;
        double squares = 0;
        std::vector<unsigned> book(65536);
        for (unsigned s = 0; s < samples; ++s) {
            std::vector<unsigned> keys(4);
            for (unsigned &k : keys) {
                k = r() & 0xFFFF;
            }
            for (unsigned x = 0; x < 65536; ++x) {
                book[x] = reference::encipher_rounds(n, 3, keys, x);
            }
            double value = 0;
            if (kind == statistic::differential) {
                unsigned pairs = 0;
                for (unsigned x = 0; x < 65536; ++x) {
                    pairs += (book[x] ^ book[x ^ a]) == b ? 1 : 0;
                }
                value = pairs / 65536.0;
            } else {
                int agree = 0;
                for (unsigned x = 0; x < 65536; ++x) {
                    agree +=
                        reference::parity_of(x & a) == reference::parity_of(book[x] & b) ? 1 : -1;
                }
                value = (agree / 65536.0) * (agree / 65536.0);
            }
            sum += value;
            squares += value * value;
        }
        const double mean = sum / samples;
        const double error = std::sqrt((squares / samples - mean * mean) / (samples - 1));
        std::printf(
            "%s: cluster %.6g, codebooks' mean over %u keys %.6g +- %.2g (standard error)\n",
            name_of(kind), c.sum, samples, mean, error);
        EXPECT_LE(std::fabs(c.sum - mean), 5 * error + 1e-9);
    }
}

} // namespace
