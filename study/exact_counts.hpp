// Exact values of many differentials and linear approximations of a small network's segment at
// once, under one set of round keys after another: what mean_over_keys averages. The counts are
// the ones exact_probability and exact_bias make, found faster:
//
//   - the codebook of the segment with each run of S- and P-layers between two key mixings
//     composed into one table of every block, and each block taken through all the steps at once;
//   - for characteristics, one count of the output differences for each distinct input
//     difference a, over the blocks x below x ^ a (the pair x, x ^ a counts for both);
//   - for linear trails, the parities as bit planes: the input mask's parity of every block is a
//     plane made once, the output mask's the XOR of the codebook's bit planes it selects, and the
//     count of agreements one population count of their XOR.
#pragma once

#include <cstdint>
#include <vector>

#include "study/trails.hpp"

namespace spn {

// The steps [0, end) of a network as key mixings and tables.
struct segment_program {
    unsigned width = 0;
    struct op {
        int key;   // the round key mixed in first, or -1
        int table; // then the table (of tables) looked up, or -1
    };
    std::vector<op> ops;
    std::vector<std::vector<block>> tables;
};

segment_program make_segment_program(const network &n, unsigned end);

// value_at[x] for every block x under the keys: segment_codebook's result.
void run_segment_program(const segment_program &p, const block keys[], block value_at[]);

// The trails' (input, output) pairs, prepared for counting under one key after another.
struct pair_counter {
    statistic kind = statistic::differential;
    unsigned width = 0;
    std::vector<block> inputs;                            // distinct
    std::vector<std::vector<std::uint32_t>> by_input;     // for each input, its pairs
    std::vector<block> outputs;                           // each pair's output
    std::vector<std::uint32_t> pair_of;                   // each trail's pair
    std::vector<std::vector<std::uint64_t>> input_planes; // linear: each input's parity plane
};

pair_counter make_pair_counter(const network &n, statistic kind, const std::vector<trail> &trails);

// For every trail under the codebook value_at: the exact probability, or the magnitude of the
// exact bias, as exact_probability and exact_bias give them.
void count_pairs(const pair_counter &c, const block value_at[], std::vector<double> &values);

} // namespace spn
