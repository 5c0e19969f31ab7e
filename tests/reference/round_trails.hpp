#pragma once

// Independent reference for the R-round trail search on blocks of up to 16 bits, written from the
// definitions: a round is the S-box on every nibble then a bit permutation. Every value is an
// array index here (2^16 at most), and the best trail and the sum over all trails are dynamic
// programs over every value, one nibble at a time; products are kept as long doubles, which hold
// every product of up to 20 factors count/16 or |LAT|/8 exactly (their odd parts are at most 7).
// None of the library's search code is called.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "reference/cryptanalysis.hpp"

namespace reference {

struct rounds {
    unsigned width; // 8, 12 or 16
    std::uint8_t sbox[16];
    std::vector<std::vector<unsigned>> perm; // perm[r][i]: where bit i goes after round r
};

inline unsigned nibbles_in(const rounds &m) {
    return m.width / 4;
}

inline unsigned size_of(const rounds &m) {
    return 1U << m.width;
}

inline unsigned apply_perm(const std::vector<unsigned> &perm, unsigned v) {
    unsigned out = 0;
    for (unsigned i = 0; i < perm.size(); ++i) {
        if (((v >> i) & 1U) != 0) {
            out |= 1U << perm[i];
        }
    }
    return out;
}

// The factor of one S-box: count / 16, or |LAT| / 8 (0 when the transition is impossible).
inline long double factor(const sbox_tables &t, bool linear, unsigned a, unsigned b) {
    return linear ? std::fabs(static_cast<long double>(t.lat[a][b])) / 8.0L
                  : static_cast<long double>(t.ddt[a][b]) / 16.0L;
}

// A factor for each S-box transition a -> b, as a table.
struct factor_of {
    long double f[16][16];
    template <typename F> explicit factor_of(F function) {
        for (unsigned a = 0; a < 16; ++a) {
            for (unsigned b = 0; b < 16; ++b) {
                f[a][b] = function(a, b);
            }
        }
    }
    long double operator()(unsigned a, unsigned b) const {
        return f[a][b];
    }
};

// g over the S-layer's inputs from h over its outputs, nibble by nibble: each step replaces one
// nibble's output by its input, combining over the outputs with the factor (max for the best
// trail, sum for all of them).
inline std::vector<long double> through_layer(const rounds &m, const factor_of &f_of,
                                              std::vector<long double> h, bool best) {
    const unsigned n = size_of(m);
    for (unsigned j = 0; j < nibbles_in(m); ++j) {
        std::vector<long double> g(n, 0.0L);
        for (unsigned v = 0; v < n; ++v) {
            const unsigned a = (v >> (4 * j)) & 0xFU;
            const unsigned rest = v & ~(0xFU << (4 * j));
            long double acc = 0;
            for (unsigned b = 0; b < 16; ++b) {
                const long double f = f_of(a, b);
                if (f == 0) {
                    continue;
                }
                const long double x = f * h[rest | b << (4 * j)];
                acc = best ? std::max(acc, x) : acc + x;
            }
            g[v] = acc;
        }
        h.swap(g);
    }
    return h;
}

// h over the S-layer's outputs from g over its inputs, nibble by nibble: each step replaces one
// nibble's input by its output, keeping the best product over the inputs.
inline std::vector<long double> forward_layer(const rounds &m, const factor_of &f_of,
                                              std::vector<long double> g) {
    const unsigned n = size_of(m);
    for (unsigned j = 0; j < nibbles_in(m); ++j) {
        std::vector<long double> h(n, 0.0L);
        for (unsigned v = 0; v < n; ++v) {
            const unsigned b = (v >> (4 * j)) & 0xFU;
            const unsigned rest = v & ~(0xFU << (4 * j));
            long double best = 0;
            for (unsigned a = 0; a < 16; ++a) {
                if (f_of.f[a][b] != 0) {
                    best = std::max(best, f_of.f[a][b] * g[rest | a << (4 * j)]);
                }
            }
            h[v] = best;
        }
        g.swap(h);
    }
    return g;
}

// The best products of 1 to r_count rounds (entry r - 1 for r rounds) over every nonzero input:
// the probability of the best characteristic, or the correlation magnitude of the best linear
// trail. Forward: the best product to each output of round r, the input of the first free.
inline std::vector<long double> best_products(const rounds &m, bool linear, unsigned r_count) {
    const sbox_tables t = tables_of(m.sbox);
    const factor_of f([&](unsigned a, unsigned b) { return factor(t, linear, a, b); });
    const unsigned n = size_of(m);
    std::vector<long double> g(n, 1.0L); // every input of the first round
    g[0] = 0;
    std::vector<long double> best;
    for (unsigned r = 0; r < r_count; ++r) {
        const std::vector<long double> out = forward_layer(m, f, g);
        best.push_back(*std::max_element(out.begin() + 1, out.end()));
        // out over round r's outputs; round r + 1's input is its image under the permutation
        for (unsigned y = 0; y < n; ++y) {
            g[apply_perm(m.perm[r], y)] = out[y];
        }
    }
    return best;
}

// The sum over every R-round trail from input a to output b (after the last permutation) of
// its probability (or squared correlation, linear), and how many trails there are.
struct trail_sum {
    long double sum;
    long double trails;
};

inline trail_sum sum_of_trails(const rounds &m, bool linear, unsigned r_count, unsigned a,
                               unsigned b) {
    const sbox_tables t = tables_of(m.sbox);
    const factor_of value([&](unsigned i, unsigned j) {
        const long double f = factor(t, linear, i, j);
        return linear ? f * f : f;
    });
    const factor_of one(
        [&](unsigned i, unsigned j) { return factor(t, linear, i, j) != 0 ? 1.0L : 0.0L; });
    const unsigned n = size_of(m);
    const auto run = [&](const factor_of &f) {
        // h over the last S-layer's output: 1 where the last permutation sends it to b
        std::vector<long double> h(n, 0.0L);
        for (unsigned y = 0; y < n; ++y) {
            h[y] = apply_perm(m.perm[r_count - 1], y) == b ? 1.0L : 0.0L;
        }
        for (unsigned r = r_count; r-- > 0;) {
            std::vector<long double> at_input = through_layer(m, f, h, false);
            if (r == 0) {
                return at_input[a];
            }
            std::vector<long double> next(n, 0.0L);
            for (unsigned y = 0; y < n; ++y) {
                next[y] = at_input[apply_perm(m.perm[r - 1], y)];
            }
            h = next;
        }
        return 0.0L;
    };
    return {run(value), run(one)};
}

// Every R-round trail from a to b, one at a time, as the products of its factors: for counting
// the trails within a window exactly (small networks only).
inline void each_trail(const rounds &m, bool linear, unsigned r_count, unsigned a, unsigned b,
                       const std::function<void(long double)> &visit) {
    const sbox_tables t = tables_of(m.sbox);
    std::function<void(unsigned, unsigned, long double)> step = [&](unsigned r, unsigned x,
                                                                    long double p) {
        // every output of round r's S-layer from x
        std::function<void(unsigned, unsigned, long double)> nibble = [&](unsigned j, unsigned y,
                                                                          long double q) {
            if (j == nibbles_in(m)) {
                const unsigned next = apply_perm(m.perm[r], y);
                if (r + 1 == r_count) {
                    if (next == b) {
                        visit(q);
                    }
                    return;
                }
                step(r + 1, next, q);
                return;
            }
            const unsigned in = (x >> (4 * j)) & 0xFU;
            for (unsigned out = 0; out < 16; ++out) {
                const long double f = factor(t, linear, in, out);
                if (f != 0) {
                    nibble(j + 1, y | out << (4 * j), q * f);
                }
            }
        };
        nibble(0, 0, p);
    };
    step(0, a, 1.0L);
}

// The network the rounds make, with a round key mixed in before every round and after the last:
// keys[r] before round r, keys[R] at the end.
inline unsigned encipher_rounds(const rounds &m, unsigned r_count,
                                const std::vector<unsigned> &keys, unsigned x) {
    for (unsigned r = 0; r < r_count; ++r) {
        x ^= keys[r];
        unsigned y = 0;
        for (unsigned j = 0; j < nibbles_in(m); ++j) {
            y |= (m.sbox[(x >> (4 * j)) & 0xFU] & 0xFU) << (4 * j);
        }
        x = apply_perm(m.perm[r], y);
    }
    return x ^ keys[r_count];
}

} // namespace reference
