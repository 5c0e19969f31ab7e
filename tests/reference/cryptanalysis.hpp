#pragma once

// Independent reference for differential and linear cryptanalysis of small networks, written
// from the definitions and deliberately simple (slow is fine): the S-box's tables counted
// input by input, every characteristic and linear trail of a segment enumerated without any
// pruning, exact values counted over every input, and the last-round counters evaluated pair
// by pair. It reads a spn::network only through its data members (width, sbox, pbox, steps,
// key_count) and steps blocks through the steps itself; none of the library's functions are
// called here.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "study/network.hpp"
#include "study/trails.hpp"

namespace reference {

// The parity of v's bits, one bit at a time.
inline unsigned parity_of(unsigned v) {
    unsigned p = 0;
    while (v != 0) {
        p ^= v & 1U;
        v >>= 1;
    }
    return p;
}

// ddt[a][b] = #{x : S(x) ^ S(x ^ a) = b}; lat[a][b] = #{x : a.x = b.S(x)} - 8.
struct sbox_tables {
    int ddt[16][16];
    int lat[16][16];
};

inline sbox_tables tables_of(const std::uint8_t sbox[16]) {
    sbox_tables t{};
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned x = 0; x < 16; ++x) {
            ++t.ddt[a][(sbox[x] ^ sbox[x ^ a]) & 0xFU];
        }
    }
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            int agree = 0;
            for (unsigned x = 0; x < 16; ++x) {
                if (parity_of(a & x) == parity_of(b & sbox[x] & 0xFU)) {
                    ++agree;
                }
            }
            t.lat[a][b] = agree - 8;
        }
    }
    return t;
}

// ---- The network, step by step ----

inline unsigned nibbles_of(const spn::network &n) {
    return n.width / 4;
}

inline unsigned all_ones(const spn::network &n) {
    return (1U << n.width) - 1U;
}

// Every nibble through the S-box, or through its inverse (the table turned around first).
inline unsigned substitute(const spn::network &n, unsigned x, bool inverse) {
    unsigned table[16] = {};
    for (unsigned i = 0; i < 16; ++i) {
        if (inverse) {
            table[n.sbox[i] & 0xFU] = i;
        } else {
            table[i] = n.sbox[i] & 0xFU;
        }
    }
    unsigned out = 0;
    for (unsigned j = 0; j < nibbles_of(n); ++j) {
        out |= table[(x >> (4 * j)) & 0xFU] << (4 * j);
    }
    return out;
}

// Bit i to bit pbox[i], or back.
inline unsigned permute(const spn::network &n, unsigned x, bool inverse) {
    unsigned out = 0;
    for (unsigned i = 0; i < n.width; ++i) {
        if (!inverse && ((x >> i) & 1U) != 0) {
            out |= 1U << n.pbox[i];
        }
        if (inverse && ((x >> n.pbox[i]) & 1U) != 0) {
            out |= 1U << i;
        }
    }
    return out;
}

inline unsigned apply(const spn::network &n, spn::step s, unsigned x, const spn::block keys[]) {
    switch (s.kind) {
    case spn::step_kind::key:
        return x ^ keys[s.key];
    case spn::step_kind::subst:
        return substitute(n, x, false);
    case spn::step_kind::inv_subst:
        return substitute(n, x, true);
    case spn::step_kind::perm:
        return permute(n, x, false);
    case spn::step_kind::inv_perm:
        return permute(n, x, true);
    case spn::step_kind::constant:
        return x ^ static_cast<unsigned>(n.constants[s.key]);
    }
    std::abort();
}

// x through the steps [from, to), enciphering.
inline unsigned run(const spn::network &n, unsigned from, unsigned to, unsigned x,
                    const spn::block keys[]) {
    for (unsigned i = from; i < to; ++i) {
        x = apply(n, n.steps[i], x, keys);
    }
    return x;
}

// The whole network, enciphering.
inline unsigned encipher(const spn::network &n, unsigned x, const spn::block keys[]) {
    return run(n, 0, n.step_count, x, keys);
}

// A difference or a mask through the steps [from, to), which hold no S-layer: the P-layers
// move its bits, the key mixings leave it alone.
inline unsigned carry(const spn::network &n, unsigned from, unsigned to, unsigned v) {
    for (unsigned i = from; i < to; ++i) {
        if (n.steps[i].kind == spn::step_kind::perm) {
            v = permute(n, v, false);
        } else if (n.steps[i].kind != spn::step_kind::key) {
            std::abort();
        }
    }
    return v;
}

// 0xF in every nibble of v that holds a bit.
inline unsigned active_nibbles(const spn::network &n, unsigned v) {
    unsigned m = 0;
    for (unsigned j = 0; j < nibbles_of(n); ++j) {
        if (((v >> (4 * j)) & 0xFU) != 0) {
            m |= 0xFU << (4 * j);
        }
    }
    return m;
}

// ---- Every characteristic or trail of a segment ----

// A trail found by enumeration: its input, the value entering each S-layer it crosses, its
// output at the segment's end, and the product of its S-boxes' entries.
struct found_trail {
    unsigned input;
    std::vector<unsigned> at_layer;
    unsigned output;
    std::int64_t product; // of the DDT counts, or of the LAT entries with their signs
    unsigned active;      // active S-boxes
    double value;         // probability, or bias with its sign
};

// Probability = product / 16^active; bias = 2^(active - 1) * product / 16^active.
inline double value_of(spn::statistic kind, std::int64_t product, unsigned active) {
    const int a = static_cast<int>(active);
    if (kind == spn::statistic::differential) {
        return std::ldexp(static_cast<double>(product), -4 * a);
    }
    return std::ldexp(static_cast<double>(product), (a - 1) - 4 * a);
}

// The weight, as the literature defines it: -log2 of a probability, or of the correlation
// 2 |bias| of a linear trail.
inline double weight_of(spn::statistic kind, double value) {
    return -std::log2(kind == spn::statistic::differential ? value : 2 * std::fabs(value));
}

// A value as numerator / 2^log2, reduced so that the numerator is odd (or the value 0).
struct fraction {
    std::int64_t numerator;
    unsigned log2;
    friend bool operator==(const fraction &, const fraction &) = default;
};

inline fraction reduced(std::int64_t numerator, int log2) {
    while (log2 > 0 && numerator % 2 == 0 && numerator != 0) {
        numerator /= 2;
        --log2;
    }
    while (log2 < 0) { // not reached for values of at most 1
        numerator *= 2;
        ++log2;
    }
    return {numerator, static_cast<unsigned>(log2)};
}

inline fraction fraction_of(spn::statistic kind, std::int64_t product, unsigned active) {
    const int a = static_cast<int>(active);
    return kind == spn::statistic::differential ? reduced(product, 4 * a)
                                                : reduced(product, 4 * a - (a - 1));
}

struct enumeration {
    double best = -1;                  // the best probability, or the best |bias|
    std::vector<found_trail> best_set; // every trail that reaches it, in the order found
    std::uint64_t trails = 0;          // trails enumerated (and accepted)
};

namespace detail {

struct walker {
    const spn::network &n;
    spn::statistic kind;
    unsigned end;
    const std::function<bool(unsigned)> &accept;
    sbox_tables t;
    enumeration result;
    found_trail current;

    int entry(unsigned a, unsigned b) const {
        return kind == spn::statistic::differential ? t.ddt[a][b] : t.lat[a][b];
    }

    void finish(unsigned v) {
        if (accept && !accept(v)) {
            return;
        }
        ++result.trails;
        current.output = v;
        current.value = value_of(kind, current.product, current.active);
        const double magnitude = std::fabs(current.value);
        if (magnitude > result.best) {
            result.best = magnitude;
            result.best_set.clear();
        }
        if (magnitude == result.best) {
            result.best_set.push_back(current);
        }
    }

    // Every output of the S-layer at step i for the input v: nibble j onwards still to choose,
    // out holding the nibbles chosen.
    void choose(unsigned i, unsigned v, unsigned j, unsigned out) {
        if (j == nibbles_of(n)) {
            walk(i + 1, out);
            return;
        }
        const unsigned a = (v >> (4 * j)) & 0xFU;
        if (a == 0) {
            choose(i, v, j + 1, out);
            return;
        }
        for (unsigned b = 0; b < 16; ++b) {
            const int e = entry(a, b);
            if (e == 0) {
                continue;
            }
            const std::int64_t product = current.product;
            current.product *= e;
            ++current.active;
            choose(i, v, j + 1, out | b << (4 * j));
            current.product = product;
            --current.active;
        }
    }

    void walk(unsigned i, unsigned v) {
        if (i == end) {
            finish(v);
            return;
        }
        switch (n.steps[i].kind) {
        case spn::step_kind::key:
            walk(i + 1, v);
            return;
        case spn::step_kind::perm:
            walk(i + 1, permute(n, v, false));
            return;
        case spn::step_kind::subst:
            current.at_layer.push_back(v);
            choose(i, v, 0, 0);
            current.at_layer.pop_back();
            return;
        default:
            std::abort();
        }
    }
};

} // namespace detail

// Every characteristic (or linear trail) of the steps [0, end) from each of the inputs, trying
// every output of every active S-box with a nonzero entry; accept, when set, takes the
// outputs that count.
inline enumeration all_trails(const spn::network &n, spn::statistic kind, unsigned end,
                              const std::vector<unsigned> &inputs,
                              const std::function<bool(unsigned)> &accept = {}) {
    detail::walker w{n, kind, end, accept, tables_of(n.sbox), {}, {}};
    for (const unsigned a : inputs) {
        w.current = {a, {}, 0, 1, 0, 0};
        w.walk(0, a);
    }
    return w.result;
}

// Every nonzero block of the network.
inline std::vector<unsigned> every_input(const spn::network &n) {
    std::vector<unsigned> v;
    for (unsigned a = 1; a <= all_ones(n); ++a) {
        v.push_back(a);
    }
    return v;
}

// ---- Exact values over every input ----

// #{x : f(x) ^ f(x ^ a) = d}, f the steps [0, end) under the keys.
inline std::uint64_t differential_count(const spn::network &n, unsigned end,
                                        const spn::block keys[], unsigned a, unsigned d) {
    std::uint64_t count = 0;
    for (unsigned x = 0; x <= all_ones(n); ++x) {
        if ((run(n, 0, end, x, keys) ^ run(n, 0, end, x ^ a, keys)) == d) {
            ++count;
        }
    }
    return count;
}

// #{x : a.x = b.f(x)}.
inline std::uint64_t linear_count(const spn::network &n, unsigned end, const spn::block keys[],
                                  unsigned a, unsigned b) {
    std::uint64_t count = 0;
    for (unsigned x = 0; x <= all_ones(n); ++x) {
        if (parity_of(a & x) == parity_of(b & run(n, 0, end, x, keys))) {
            ++count;
        }
    }
    return count;
}

// ---- The last round: an S-layer, P-layers, then one key mixing, ending the steps attacked ----

struct last_round {
    unsigned s_step;   // the last S-layer
    unsigned key_step; // the last step attacked, a key mixing
    unsigned key;
};

// False unless the steps [0, end) end with an S-layer, any P-layers and a key mixing.
inline bool last_round_of(const spn::network &n, unsigned end, last_round &r) {
    if (end < 2 || n.steps[end - 1].kind != spn::step_kind::key) {
        return false;
    }
    r.key_step = end - 1;
    r.key = n.steps[r.key_step].key;
    unsigned i = r.key_step;
    while (i > 0 && n.steps[i - 1].kind == spn::step_kind::perm) {
        --i;
    }
    if (i == 0 || n.steps[i - 1].kind != spn::step_kind::subst) {
        return false;
    }
    r.s_step = i - 1;
    return true;
}

// The key bits over the S-boxes active in d (the value entering the last S-layer): those
// nibbles' bits carried through the P-layers to the key mixing.
inline unsigned target_of(const spn::network &n, const last_round &r, unsigned d) {
    return carry(n, r.s_step + 1, r.key_step, active_nibbles(n, d));
}

// A ciphertext back to the last S-layer's input under a guess of the last key.
inline unsigned back_to_last_layer(const spn::network &n, const last_round &r, unsigned y,
                                   unsigned guess) {
    unsigned v = y ^ guess;
    for (unsigned i = r.key_step; i-- > r.s_step + 1;) {
        v = permute(n, v, true);
    }
    return substitute(n, v, true);
}

// Every value of the bits of mask, in increasing order.
inline std::vector<unsigned> values_under(unsigned mask) {
    std::vector<unsigned> v;
    for (unsigned g = 0; g < (1U << 16); ++g) {
        if ((g & ~mask) == 0) {
            v.push_back(g);
        }
    }
    return v;
}

struct counts {
    std::vector<unsigned> guesses;    // values_under(target)
    std::vector<std::uint32_t> count; // one per guess
    std::uint64_t kept = 0;           // differential: pairs through the filter
};

// Chosen pairs (y[2i], y[2i + 1]), ciphertexts of plaintexts that differ by the trail's input.
// A pair is kept when its ciphertexts, brought back through the P-layers (the key changes no
// difference), differ in no S-box that d leaves inactive; a guess counts a kept pair when the
// two values it gives at the last S-layer's input differ by d on the active S-boxes.
inline counts differential_counts(const spn::network &n, const last_round &r, unsigned d,
                                  const std::vector<spn::block> &y) {
    counts c;
    c.guesses = values_under(target_of(n, r, d));
    c.count.assign(c.guesses.size(), 0);
    const unsigned active = active_nibbles(n, d);
    for (std::size_t i = 0; i + 1 < y.size(); i += 2) {
        unsigned diff = y[i] ^ y[i + 1];
        for (unsigned s = r.key_step; s-- > r.s_step + 1;) {
            diff = permute(n, diff, true);
        }
        if ((diff & ~active) != 0) {
            continue;
        }
        ++c.kept;
        for (std::size_t g = 0; g < c.guesses.size(); ++g) {
            const unsigned u1 = back_to_last_layer(n, r, y[i], c.guesses[g]);
            const unsigned u2 = back_to_last_layer(n, r, y[i + 1], c.guesses[g]);
            if (((u1 ^ u2) & active) == d) {
                ++c.count[g];
            }
        }
    }
    return c;
}

// Known pairs (x[i], y[i]): T(g) = #{i : a.x ^ b.u_g = 0}, u_g the last S-layer's input under g.
inline counts linear_counts(const spn::network &n, const last_round &r, unsigned a, unsigned b,
                            const std::vector<spn::block> &x, const std::vector<spn::block> &y) {
    counts c;
    c.guesses = values_under(target_of(n, r, b));
    c.count.assign(c.guesses.size(), 0);
    for (std::size_t g = 0; g < c.guesses.size(); ++g) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            const unsigned u = back_to_last_layer(n, r, y[i], c.guesses[g]);
            if ((parity_of(a & x[i]) ^ parity_of(b & u)) == 0) {
                ++c.count[g];
            }
        }
    }
    return c;
}

// The masks a linear trail puts on each round key over the steps [0, end): at every key
// mixing, the mask there (the input carried forward before the first S-layer, else the next
// S-layer's input, or the output, carried back through the P-layers in between), added into
// that key's mask. A trail given by its input, its S-layers' inputs and its output.
inline std::vector<unsigned> key_masks(const spn::network &n, unsigned end, unsigned input,
                                       const std::vector<unsigned> &at_layer, unsigned output) {
    std::vector<unsigned> masks(n.key_count, 0);
    unsigned layer = 0; // S-layers passed
    for (unsigned i = 0; i < end; ++i) {
        if (n.steps[i].kind == spn::step_kind::subst) {
            ++layer;
        }
        if (n.steps[i].kind != spn::step_kind::key) {
            continue;
        }
        unsigned mask = 0;
        if (layer == 0) {
            mask = carry(n, 0, i, input);
        } else {
            unsigned next = i + 1;
            while (next < end && n.steps[next].kind != spn::step_kind::subst) {
                ++next;
            }
            mask = next < end ? at_layer[layer] : output;
            for (unsigned s = next; s-- > i + 1;) {
                if (n.steps[s].kind == spn::step_kind::perm) {
                    mask = permute(n, mask, true);
                }
            }
        }
        masks[n.steps[i].key] ^= mask;
    }
    return masks;
}

} // namespace reference
