// Avalanche counts: each key set's codebook made one step at a time over every input, the
// bits that differ counted after the steps that can change them, and the differences of the
// ciphers tallied, so that the shares and correlations are read once from the tally at the end.
#include "study/avalanche.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "study/keygen.hpp"

namespace spn {

namespace {

// The bits set in a block, counted in parallel within the word: no table, no branch, and a
// loop of these over an array becomes vector instructions on any x86-64.
unsigned bits_set(unsigned v) {
    v = v - ((v >> 1) & 0x5555U);
    v = (v & 0x3333U) + ((v >> 2) & 0x3333U);
    v = (v + (v >> 4)) & 0x0F0FU;
    return (v + (v >> 8)) & 0x1FU;
}

// The bits in which the values of x and x xor 2^i differ, summed over every i and x: each pair
// {x, x xor 2^i} is met once, with bit i of x clear, and counts for both its inputs. The pairs
// of a run of 2^(i+1) inputs are its two halves side by side.
std::uint64_t changed_bits(const avalanche_work &w) {
    const unsigned size = 1U << w.width;
    std::uint64_t sum = 0;
    for (unsigned i = 0; i < w.width; ++i) {
        const unsigned bit = 1U << i;
        unsigned part = 0; // at most 2^15 pairs of 16 bits: no overflow
        for (unsigned high = 0; high < size; high += 2 * bit) {
            const small_block *low_half = w.values + high;
            const small_block *high_half = low_half + bit;
            for (unsigned x = 0; x < bit; ++x) {
                part += bits_set(static_cast<unsigned>(low_half[x] ^ high_half[x]));
            }
        }
        sum += 2 * std::uint64_t{part};
    }
    return sum;
}

} // namespace

bool every_key_countable(const network &n) {
    return key_bits(n) + n.width <= every_key_bits;
}

void start_avalanche(const network &n, avalanche_work &w) {
    w.width = n.width;
    w.step_count = network_steps(n, direction::encipher, w.steps);
    w.keys_counted = 0;
    std::fill(std::begin(w.changed), std::end(w.changed), 0);
    const unsigned size = 1U << n.width;
    for (unsigned x = 0; x < size; ++x) {
        w.s_layer[x] = static_cast<small_block>(substitute(n, x, false));
        w.p_layer[x] = static_cast<small_block>(permute(n, x, false));
    }
    for (unsigned i = 0; i < n.width; ++i) {
        std::fill(w.pairs[i], w.pairs[i] + size, 0);
    }
}

void add_key_set(const network &n, const block keys[], avalanche_work &w) {
    const unsigned size = 1U << w.width;
    for (unsigned x = 0; x < size; ++x) {
        w.values[x] = static_cast<small_block>(x);
    }
    // Before any step, x and x xor 2^i differ in one bit. A key step xors both with one value
    // and a P-layer moves their bits alike: neither changes how many bits differ, so only the
    // other steps count them again.
    std::uint64_t changed = std::uint64_t{w.width} * size;
    for (unsigned t = 0; t < w.step_count; ++t) {
        const step s = w.steps[t];
        if (s.kind == step_kind::key) {
            const auto k = static_cast<small_block>(keys[s.key]);
            for (unsigned x = 0; x < size; ++x) {
                w.values[x] = static_cast<small_block>(w.values[x] ^ k);
            }
        } else if (s.kind == step_kind::perm) {
            for (unsigned x = 0; x < size; ++x) {
                w.values[x] = w.p_layer[w.values[x]];
            }
        } else {
            if (s.kind == step_kind::subst) {
                for (unsigned x = 0; x < size; ++x) {
                    w.values[x] = w.s_layer[w.values[x]];
                }
            } else {
                for (unsigned x = 0; x < size; ++x) {
                    w.values[x] =
                        static_cast<small_block>(apply_network_step(n, s, w.values[x], keys));
                }
            }
            changed = changed_bits(w);
        }
        w.changed[t] += changed;
    }
    for (unsigned i = 0; i < w.width; ++i) {
        const unsigned bit = 1U << i;
        std::uint64_t *tally = w.pairs[i];
        for (unsigned high = 0; high < size; high += 2 * bit) {
            for (unsigned x = high; x < high + bit; ++x) {
                ++tally[w.values[x] ^ w.values[x | bit]];
            }
        }
    }
    ++w.keys_counted;
}

void add_every_key(const network &n, avalanche_work &w) {
    const unsigned sets = 1U << key_bits(n);
    const block mask = block_mask(n);
    block keys[max_round_keys] = {};
    for (unsigned m = 0; m < sets; ++m) {
        for (unsigned r = 0; r < n.key_count; ++r) {
            keys[r] = static_cast<block>((m >> (n.width * (n.key_count - 1 - r))) & mask);
        }
        add_key_set(n, keys, w);
    }
}

void sample_key_set(const network &n, std::uint64_t seed, unsigned m, block keys[max_round_keys]) {
    // SplitMix64's state only grows by its constant: after m * key_count words it is
    // seed + m * key_count * 0x9E3779B97F4A7C15.
    std::uint64_t state = seed + std::uint64_t{m} * n.key_count * 0x9E3779B97F4A7C15;
    for (unsigned r = 0; r < n.key_count; ++r) {
        // 2^width divides 2^64, so draw_below never discards a word here.
        std::uint32_t v = 0;
        draw_below(splitmix64(state), std::uint64_t{1} << n.width, &v);
        keys[r] = static_cast<block>(v);
    }
}

void add_sampled_keys(const network &n, unsigned count, std::uint64_t seed, avalanche_work &w) {
    block keys[max_round_keys] = {};
    for (unsigned m = 0; m < count; ++m) {
        sample_key_set(n, seed, m, keys);
        add_key_set(n, keys, w);
    }
}

void finish_avalanche(const avalanche_work &w, avalanche_counts &c) {
    c.width = w.width;
    c.step_count = w.step_count;
    c.keys_counted = w.keys_counted;
    c.inputs = w.keys_counted << w.width;
    std::memcpy(c.changed, w.changed, sizeof c.changed);
    std::memset(c.flips, 0, sizeof c.flips);
    std::memset(c.both, 0, sizeof c.both);
    const unsigned size = 1U << w.width;
    for (unsigned i = 0; i < w.width; ++i) {
        for (unsigned d = 0; d < size; ++d) {
            // Each pair stands for its two inputs.
            const std::uint64_t inputs = 2 * w.pairs[i][d];
            if (inputs == 0) {
                continue;
            }
            // Over the bits set in d, lowest first.
            for (unsigned js = d; js != 0; js &= js - 1) {
                const auto j = static_cast<unsigned>(std::countr_zero(js));
                c.flips[i][j] += inputs;
                for (unsigned ks = d; ks != 0; ks &= ks - 1) {
                    c.both[i][j][std::countr_zero(ks)] += inputs;
                }
            }
        }
    }
}

double flip_share(const avalanche_counts &c, unsigned i, unsigned j) {
    return c.inputs == 0 ? 0 : static_cast<double>(c.flips[i][j]) / static_cast<double>(c.inputs);
}

double mean_changed_bits(const avalanche_counts &c, unsigned t) {
    const double all = static_cast<double>(c.inputs) * c.width;
    return all == 0 ? 0 : static_cast<double>(c.changed[t]) / all;
}

double sac_deviation(const avalanche_counts &c) {
    double deviation = 0;
    for (unsigned i = 0; i < c.width; ++i) {
        for (unsigned j = 0; j < c.width; ++j) {
            deviation = std::max(deviation, std::abs(flip_share(c, i, j) - 0.5));
        }
    }
    return deviation;
}

double flip_correlation(const avalanche_counts &c, unsigned i, unsigned j, unsigned k) {
    // With n inputs, fj and fk flips of each bit and b of both: the covariance times n^2 is
    // b n - fj fk, and each variance times n^2 is f (n - f). The products are exact for the
    // counts here (n below 2^31).
    const std::uint64_t n = c.inputs;
    const std::uint64_t fj = c.flips[i][j];
    const std::uint64_t fk = c.flips[i][k];
    const std::uint64_t var_j = fj * (n - fj);
    const std::uint64_t var_k = fk * (n - fk);
    if (var_j == 0 || var_k == 0) {
        return 0;
    }
    const auto cov =
        static_cast<std::int64_t>(c.both[i][j][k] * n) - static_cast<std::int64_t>(fj * fk);
    return static_cast<double>(cov) /
           std::sqrt(static_cast<double>(var_j) * static_cast<double>(var_k));
}

double bit_independence(const avalanche_counts &c) {
    double largest = 0;
    for (unsigned i = 0; i < c.width; ++i) {
        for (unsigned j = 0; j < c.width; ++j) {
            for (unsigned k = j + 1; k < c.width; ++k) {
                largest = std::max(largest, std::abs(flip_correlation(c, i, j, k)));
            }
        }
    }
    return largest;
}

void sample_avalanche(const network &n, const block keys[], std::uint64_t samples,
                      std::uint64_t seed, sampled_avalanche &a) {
    a = sampled_avalanche{};
    a.width = n.width;
    a.samples = samples;
    a.seed = seed;
    step ops[max_network_steps];
    a.step_count = network_steps(n, direction::encipher, ops);
    const block mask = block_mask(n);
    std::uint64_t state = seed;
    for (unsigned i = 0; i < n.width; ++i) {
        const block bit = block{1} << i;
        for (std::uint64_t s = 0; s < samples; ++s) {
            block x = splitmix64(state) & mask;
            block y = x ^ bit;
            for (unsigned t = 0; t < a.step_count; ++t) {
                x = apply_network_step(n, ops[t], x, keys);
                y = apply_network_step(n, ops[t], y, keys);
                const auto changed = static_cast<std::uint64_t>(std::popcount(x ^ y));
                a.changed[t] += changed;
                a.changed_squares[t] += changed * changed;
            }
            for (block d = x ^ y; d != 0; d &= d - 1) {
                ++a.flips[i][std::countr_zero(d)];
            }
        }
    }
}

sampled_proportion sampled_flip_share(const sampled_avalanche &a, unsigned i, unsigned j) {
    return proportion_of(a.flips[i][j], a.samples, a.seed);
}

sampled_mean sampled_changed_bits(const sampled_avalanche &a, unsigned t) {
    return mean_of(static_cast<double>(a.changed[t]), static_cast<double>(a.changed_squares[t]),
                   a.samples * a.width, a.seed);
}

sampled_deviation sampled_sac_deviation(const sampled_avalanche &a) {
    sampled_deviation d{0, 0, a.samples, a.seed};
    for (unsigned i = 0; i < a.width; ++i) {
        for (unsigned j = 0; j < a.width; ++j) {
            const sampled_proportion p = sampled_flip_share(a, i, j);
            d.estimate = std::max(d.estimate, std::abs(p.estimate - 0.5));
            d.high = std::max({d.high, std::abs(p.low - 0.5), std::abs(p.high - 0.5)});
        }
    }
    return d;
}

} // namespace spn
