// Upper bounds for the search of the best trails of a network of 8 or 16 bits (best_trails):
// for every S-layer and every value at its input, the largest product of factors (count / 16,
// or |LAT| / 8) that the S-layers from there to the end of the segment can give, found by a
// dynamic program over every value, one nibble at a time; and within an S-layer, a bound from
// the outputs chosen so far.
#pragma once

#include <cstdint>
#include <vector>

#include "study/trails.hpp"

namespace spn {

struct layer_bounds {
    unsigned nibbles = 0;
    unsigned layers = 0;
    // best[r][v]: the largest product of the S-layers r, r + 1, ... from input v of S-layer r
    // (counted from 0 within the segment), every output free; best[layers] is 1 everywhere.
    std::vector<std::vector<double>> best;
    // within S-layer r, once the outputs of its nibbles 0..j are chosen: the largest value of
    // best[r + 1] at the next layer's input over the outputs of the nibbles after j, these being
    // nonzero where the input is, indexed by the outputs so far and which nibbles after j are
    // active (prefix[r][j][outputs | active << 4 (j + 1)]); none for the last nibble, which
    // completes the layer
    std::vector<std::vector<std::vector<double>>> prefix;
    double largest[16]; // the largest factor from each input, 1 for input 0
    // each S-layer's output carried to the next one's input: the P-layers between, nibble by
    // nibble (carried[r][j][v] for value v in nibble j)
    std::vector<std::vector<std::vector<block>>> carried;
};

// The bounds of the S-layers at steps step_of[0..layers) of the segment [0, end) of the
// network.
void make_layer_bounds(const network &n, statistic kind, unsigned end, const unsigned step_of[],
                       unsigned layers, layer_bounds &b);

// Layer r's output, carried to the next S-layer's input (or to the segment's end).
inline block carry_output(const layer_bounds &b, unsigned r, block out) {
    block v = 0;
    for (unsigned j = 0; j < b.nibbles; ++j) {
        v = static_cast<block>(v | b.carried[r][j][(out >> (4 * j)) & 0xF]);
    }
    return v;
}

// The largest product the rest of S-layer r and the S-layers after it can give, once the
// outputs of its nibbles 0..j (out) are chosen, from its input in.
inline double rest_of_layer(const layer_bounds &b, unsigned r, unsigned j, block in, block out) {
    if (j + 1 == b.nibbles) {
        return b.best[r + 1][carry_output(b, r, out)];
    }
    double f = 1;
    unsigned active = 0;
    for (unsigned k = j + 1; k < b.nibbles; ++k) {
        const unsigned a = (in >> (4 * k)) & 0xF;
        f *= b.largest[a];
        active |= (a != 0 ? 1U : 0U) << (k - j - 1);
    }
    const unsigned low = out & ((1U << (4 * (j + 1))) - 1U);
    return f * b.prefix[r][j][low | active << (4 * (j + 1))];
}

} // namespace spn
