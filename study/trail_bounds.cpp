// The best completion of every value at every S-layer of a small network's segment, by a dynamic
// program from the last S-layer back: the value after a layer is the best of the next layer at
// the carried output; a layer's best is the product over its nibbles, taken one nibble at a time
// (the entries with nibble j an output become those with nibble j an input, each the largest
// over the outputs its input can give).
#include "study/trail_bounds.hpp"

#include <algorithm>
#include <cmath>

#include "study/analysis.hpp"

namespace spn {

void make_layer_bounds(const network &n, statistic kind, unsigned end, const unsigned step_of[],
                       unsigned layers, layer_bounds &b) {
    const unsigned nibbles = n.width / 4;
    const std::size_t size = std::size_t{1} << n.width;
    b.nibbles = nibbles;
    b.layers = layers;
    double factor[16][16];
    std::uint8_t ddt[16][16];
    std::int8_t lat[16][16];
    difference_table(n.sbox, ddt);
    linear_table(n.sbox, lat);
    // for each input, its outputs with a nonzero factor
    unsigned outputs[16][16];
    unsigned output_count[16] = {};
    for (unsigned a = 0; a < 16; ++a) {
        b.largest[a] = 0;
        for (unsigned y = 0; y < 16; ++y) {
            factor[a][y] =
                kind == statistic::differential ? ddt[a][y] / 16.0 : std::abs(lat[a][y]) / 8.0;
            b.largest[a] = std::max(b.largest[a], factor[a][y]);
            if (factor[a][y] != 0) {
                outputs[a][output_count[a]++] = y;
            }
        }
    }
    b.carried.assign(layers, std::vector<std::vector<block>>(nibbles, std::vector<block>(16)));
    for (unsigned r = 0; r < layers; ++r) {
        const unsigned next = r + 1 < layers ? step_of[r + 1] : end;
        for (unsigned j = 0; j < nibbles; ++j) {
            for (unsigned v = 0; v < 16; ++v) {
                b.carried[r][j][v] =
                    carry(n, step_of[r] + 1, next, static_cast<block>(v << (4 * j)));
            }
        }
    }
    b.best.assign(layers + 1, std::vector<double>());
    b.best[layers].assign(size, 1.0);
    b.prefix.assign(layers, std::vector<std::vector<double>>(nibbles > 0 ? nibbles - 1 : 0));
    for (unsigned r = layers; r-- > 0;) {
        if (r + 1 == layers) {
            // the last layer's outputs are free: each nibble's largest factor, and nothing to
            // bound within the layer beyond that
            std::vector<double> last(size);
            for (std::size_t v = 0; v < size; ++v) {
                double f = 1;
                for (unsigned j = 0; j < nibbles; ++j) {
                    f *= b.largest[(v >> (4 * j)) & 0xF];
                }
                last[v] = f;
            }
            for (unsigned j = 0; j + 1 < nibbles; ++j) {
                b.prefix[r][j].assign(std::size_t{1} << (4 * (j + 1) + nibbles - 1 - j), 1.0);
            }
            b.best[r] = std::move(last);
            continue;
        }
        // the next layer's best at the carried output of every output of this one
        std::vector<double> h(size);
        for (std::size_t y = 0; y < size; ++y) {
            h[y] = b.best[r + 1][carry_output(b, r, static_cast<block>(y))];
        }
        // the bounds within the layer: the outputs after nibble j taken out one at a time
        std::vector<double> after = h; // indexed by the outputs of nibbles 0..j + 1 and the rest
        for (unsigned j = nibbles - 1; j-- > 0;) {
            const unsigned low_bits = 4 * (j + 1);
            const unsigned actives = nibbles - 1 - j;
            std::vector<double> &q = b.prefix[r][j];
            q.assign(std::size_t{1} << (low_bits + actives), 0.0);
            for (std::size_t low = 0; low < (std::size_t{1} << low_bits); ++low) {
                for (unsigned act = 0; act < (1U << actives); ++act) {
                    const std::size_t rest = std::size_t{act >> 1} << (low_bits + 4);
                    double m = 0;
                    if ((act & 1U) == 0) {
                        m = after[low | rest];
                    } else {
                        for (std::size_t y = 1; y < 16; ++y) {
                            m = std::max(m, after[low | y << low_bits | rest]);
                        }
                    }
                    q[low | std::size_t{act} << low_bits] = m;
                }
            }
            after = q;
        }
        // the layer's best: every nibble from output to input
        for (unsigned j = 0; j < nibbles; ++j) {
            std::vector<double> g(size);
            for (std::size_t v = 0; v < size; ++v) {
                const unsigned a = (v >> (4 * j)) & 0xF;
                const std::size_t base = v & ~(std::size_t{0xF} << (4 * j));
                if (a == 0) {
                    g[v] = h[v];
                    continue;
                }
                double m = 0;
                for (unsigned k = 0; k < output_count[a]; ++k) {
                    const unsigned y = outputs[a][k];
                    m = std::max(m, factor[a][y] * h[base | std::size_t{y} << (4 * j)]);
                }
                g[v] = m;
            }
            h.swap(g);
        }
        b.best[r] = std::move(h);
    }
}

} // namespace spn
