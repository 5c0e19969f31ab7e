// The best differential characteristic or linear trail over R rounds of a substitution-
// permutation network of 8 to 64 bits, proved best by the search that finds it; the table of the
// best weights for every number of rounds; and the cluster of trails between the best one's ends.
//
// A round is an S-layer, one 4-bit S-box (a permutation) on every nibble, followed by a bit
// permutation. Round keys and constants change no difference and no mask (the round keys are
// taken independent), so they are not part of the model. A difference crosses an S-box from a
// to b with probability DDT[a][b] / 16; a mask from a to b with correlation LAT[a][b] / 8,
// LAT[a][b] = #{x : a.x = b.S(x)} - 8. A trail's probability (correlation) is the product over
// its active S-boxes, and its weight -log2 of that (of the correlation's magnitude, as the
// literature writes it). Masks cross a bit permutation as bits do, as differences do.
//
// An R-round trail is the R values before the S-layers, the first nonzero. Its weight is the
// sum of the R S-layers' weights; the permutation after the last S-layer is counted in the
// round, as papers count rounds, and moves the trail's output.
//
// Bits are numbered from 0, the least significant; nibble j is bits 4j to 4j + 3.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "study/trails.hpp"

namespace spn {

constexpr unsigned max_search_bits = 64;
constexpr unsigned max_search_nibbles = max_search_bits / 4;
constexpr unsigned max_search_rounds = 64;

// ---- Exact weights ----

// A weight of a 4-bit S-box product. Every DDT entry over 16 and every LAT entry over 8 is
// 3^a 5^b 7^c / 2^t with small a, b, c, t, and so is every product of them: the weight
// t - a log2 3 - b log2 5 - c log2 7 is kept as the four exponents, so that sums are exact and
// two weights compare without rounding (1, log2 3, log2 5 and log2 7 are independent over the
// rationals, so two different exponent sets never give the same weight).
struct exact_weight {
    std::int32_t twos = 0;
    std::int32_t threes = 0;
    std::int32_t fives = 0;
    std::int32_t sevens = 0;
};

exact_weight operator+(const exact_weight &a, const exact_weight &b);
bool operator==(const exact_weight &a, const exact_weight &b);

// -1, 0 or 1 as a weighs less than, as much as or more than b. Decided by the numbers' values
// where they are far apart, and by integer arithmetic on 2^t and 3^a 5^b 7^c where they are not.
int compare_weights(const exact_weight &a, const exact_weight &b);

// The weight as a number of bits (for printing and sums; compare with compare_weights).
double weight_bits(const exact_weight &w);

// The weight of one S-box entry: a DDT count (2 to 16, even) over 16, or a LAT entry (-8 to 8,
// even, not 0) by its magnitude over 8.
exact_weight entry_weight(statistic kind, int entry);

// The weight of n bits, n >= 0.
exact_weight whole_bits(unsigned n);

// ---- The rounds ----

// The rounds the search reads: the block width, the S-box, and after the S-layer of round r
// (counted from 0) the bit permutation perm[r]: bit i goes to bit perm[r][i]. Often every round
// has the same permutation; the last round's permutation only moves the trail's output.
struct round_model {
    unsigned width = 0; // bits: a multiple of 4 from 8 to 64
    std::uint8_t sbox[16] = {};
    unsigned rounds = 0; // how many permutations perm holds, from 1 to max_search_rounds
    std::uint8_t perm[max_search_rounds][max_search_bits] = {};
};

// A round_model with the same permutation after every one of its rounds.
round_model uniform_rounds(unsigned width, const std::uint8_t sbox[16], unsigned rounds,
                           const std::uint8_t perm[]);

// A search's limits: when one is set and reached, the search stops and says how far it got.
// Unset, the search runs until it proves its result.
struct search_limit {
    std::optional<double> seconds = {};      // wall time, more than 0
    std::optional<std::uint64_t> nodes = {}; // search nodes visited, more than 0
};

struct search_options {
    unsigned threads = 1; // 0: one for each of the machine's cores
    search_limit limit = {};
};

// What is wrong with a request, if anything: the searches take only requests that pass.
enum class search_problem {
    none,
    width,        // not a multiple of 4 from 8 to 64
    sbox,         // not a permutation of 0..15
    permutation,  // a round's perm is not a permutation of 0..width-1
    rounds,       // R is 0 or more than the model's rounds (or the model has none)
    limit,        // a limit that is not more than 0 (or seconds not finite)
    window,       // a cluster window below 0 (or not finite)
    round_values, // a cluster's input or output is 0 or wider than the block
};

search_problem check_search(const round_model &m, unsigned rounds, const search_options &o);
search_problem check_cluster(const round_model &m, unsigned rounds, std::uint64_t input,
                             std::uint64_t output, double window, const search_options &o);

// A phrase for a problem, to follow "the search request: " in a message.
const char *search_problem_text(search_problem p);

// ---- The best trail ----

struct search_box {
    std::uint8_t position; // the nibble
    std::uint8_t in;       // its input difference (mask)
    std::uint8_t out;      // its output difference (mask)
    std::int8_t entry;     // the DDT count (2..16), or the LAT entry (-8..8, not 0)
};

struct search_round {
    std::uint64_t in;  // the value before the S-layer
    std::uint64_t out; // after it, before the permutation
    unsigned box_count;
    search_box boxes[max_search_nibbles]; // the active S-boxes, by position
    exact_weight weight;
};

struct search_trail {
    statistic kind = statistic::differential;
    unsigned rounds = 0;
    search_round round[max_search_rounds] = {};
    std::uint64_t output = 0; // the last round's out through its permutation
    exact_weight weight;      // the sum of the rounds' weights
    int sign = 1;             // the sign of a linear trail's correlation (1 for a characteristic)
};

// The best trail over the first R rounds of the model, and how it was found.
struct search_result {
    unsigned rounds = 0;
    bool found = false;   // trail holds a trail (there is always one unless a limit stopped it)
    bool optimal = false; // proved: no R-round trail weighs less than trail
    search_trail trail;
    // Every R-round trail weighs at least lower_bound, or more than it when lower_strict: what
    // the search proved, the trail's own weight when optimal.
    exact_weight lower_bound;
    bool lower_strict = false;
    // Search nodes visited and wall time: for a table's row, this number of rounds given the
    // rows before it; for best_trail, everything it took, the shorter numbers of rounds too.
    std::uint64_t nodes = 0;
    double seconds = 0;
};

// The best characteristic (kind differential) or linear trail over rounds 0 .. R-1, proved
// optimal unless a limit stops the search. The request must pass check_search. The same trail
// comes out whatever the number of threads (when no limit stops the search): the first of the
// lightest in the order the search visits them.
//
// The search is Matsui's branch and bound, refined (see trail_search.cpp): it needs the best
// weights of the shorter numbers of rounds, which it finds first, so that its seconds and nodes
// count them too.
search_result best_trail(const round_model &m, statistic kind, unsigned rounds,
                         const search_options &o);

// The best trail for every number of rounds from 1 to max_rounds, row r - 1 for r rounds, each
// with the time it took given the rows before it. A limit applies to the whole table: the rows
// it leaves unsearched hold the bound the shorter rows prove (found false).
std::vector<search_result> best_trail_table(const round_model &m, statistic kind,
                                            unsigned max_rounds, const search_options &o);

// ---- The cluster ----

// Every trail from input (the value before the first S-layer) to output (after the last round's
// permutation) over R rounds that weighs at most the lightest of them plus window: their count
// by weight and the sum of their probabilities (characteristics: an estimate of the
// differential's probability, exact for independent round keys when the window takes in every
// trail) or of their squared correlations (linear trails: an estimate of the linear hull's
// potential, the mean squared correlation over the keys).
// The window a cluster takes when the caller has no other in mind, in bits.
constexpr double default_cluster_window = 10;

struct cluster_weight {
    exact_weight weight;
    std::uint64_t trails;
};

struct cluster_result {
    bool found = false;    // some trail goes from input to output
    bool complete = false; // every trail up to lightest + window was counted (no limit hit)
    exact_weight lightest; // the lightest trail between them
    double window = 0;
    std::uint64_t trails = 0;              // counted
    double sum = 0;                        // of probabilities, or of squared correlations
    std::vector<cluster_weight> by_weight; // lightest first
    std::uint64_t nodes = 0;
    double seconds = 0;
};

// The cluster over R = bounds.size() rounds, bounds being best_trail_table(m, kind, R, ...)'s
// rows: their lower bounds cut the count short of hopeless partial trails. They bound the first
// r rounds; when every round has the same permutation they bound any r rounds, and the count
// uses them on both sides, else on the backward side only. The request must pass check_cluster
// with R. The trails are counted from both ends: forward from the input over
// the first half of the rounds and backward from the output over the rest, each side's partial
// trails gathered by value and weight, and the two joined on the value between. A limit cuts
// the count short: complete is then false and sum a part of the whole.
cluster_result trail_cluster(const round_model &m, statistic kind,
                             const std::vector<search_result> &bounds, std::uint64_t input,
                             std::uint64_t output, double window, const search_options &o);

} // namespace spn
