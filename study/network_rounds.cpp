// A network's rounds for the trail search: the P-layers between S-layers composed.
#include "study/network_rounds.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "study/keygen.hpp"

#include "study/trails.hpp"

namespace spn {

namespace {

// The identity permutation of width bits.
void identity_bits(unsigned width, std::uint8_t perm[]) {
    for (unsigned i = 0; i < width; ++i) {
        perm[i] = static_cast<std::uint8_t>(i);
    }
}

// perm followed by one P-layer of the network (its P-box, or the P-box undone): bit i, which
// perm sends to perm[i], goes on to layer[perm[i]].
void then_layer(const network &n, const std::uint8_t layer[], std::uint8_t perm[]) {
    for (unsigned i = 0; i < n.width; ++i) {
        perm[i] = layer[perm[i]];
    }
}

} // namespace

bool network_round_model(const network &n, unsigned rounds, round_model &m) {
    if (rounds == 0 || rounds > max_search_rounds || n.width < 8 || n.width > max_search_bits ||
        n.width % 4 != 0 || rounds > s_layer_count(n)) {
        return false;
    }
    m = round_model{};
    m.width = n.width;
    std::copy(n.sbox, n.sbox + 16, m.sbox);
    m.rounds = rounds;
    unsigned seen = 0; // S-layers passed
    for (unsigned i = 0; i < n.step_count && seen <= rounds; ++i) {
        const step_kind k = n.steps[i].kind;
        if (k == step_kind::inv_subst) {
            return false; // the search takes one S-box every round
        }
        if (k == step_kind::subst) {
            if (seen == rounds) {
                break;
            }
            identity_bits(n.width, m.perm[seen]);
            ++seen;
        } else if (seen > 0 && k == step_kind::perm) {
            then_layer(n, n.pbox, m.perm[seen - 1]);
        } else if (seen > 0 && k == step_kind::inv_perm) {
            then_layer(n, n.inverse_pbox, m.perm[seen - 1]);
        }
    }
    return true;
}

unsigned round_end(const network &n, unsigned rounds) {
    unsigned seen = 0;
    for (unsigned i = 0; i < n.step_count; ++i) {
        if (n.steps[i].kind == step_kind::subst && seen++ == rounds) {
            return i;
        }
    }
    return n.step_count;
}

block before_first_layer(const network &n, block v) {
    unsigned first = 0;
    while (first < n.step_count && n.steps[first].kind != step_kind::subst) {
        ++first;
    }
    for (unsigned i = first; i-- > 0;) {
        if (n.steps[i].kind == step_kind::perm) {
            v = permute(n, v, true);
        } else if (n.steps[i].kind == step_kind::inv_perm) {
            v = permute(n, v, false);
        }
    }
    return v;
}

unsigned round_trail_path(const network &n, const search_trail &t,
                          block values[max_network_steps]) {
    const unsigned count = round_end(n, t.rounds);
    block v = before_first_layer(n, t.round[0].in);
    unsigned layer = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (n.steps[i].kind == step_kind::perm) {
            v = permute(n, v, false);
        } else if (n.steps[i].kind == step_kind::inv_perm) {
            v = permute(n, v, true);
        } else if (n.steps[i].kind == step_kind::subst) {
            v = t.round[layer++].out;
        }
        values[i] = v;
    }
    return count;
}

namespace {

// The value under one set of round keys: the probability, or the squared correlation.
double value_under(const network &n, statistic kind, unsigned end, block a, block b,
                   const block keys[], std::vector<block> &value_at) {
    segment_codebook(n, end, keys, value_at.data());
    if (kind == statistic::differential) {
        return exact_probability(n, value_at.data(), a, b);
    }
    const double c = 2 * exact_bias(n, value_at.data(), a, b);
    return c * c;
}

} // namespace

round_exact exact_over_rounds(const network &n, statistic kind, unsigned rounds, block input,
                              block output, const block *keys, unsigned sample,
                              std::uint64_t seed) {
    const unsigned end = round_end(n, rounds);
    const block a = before_first_layer(n, input);
    std::vector<block> value_at(std::size_t{1} << n.width);
    round_exact e;
    if (keys != nullptr) {
        e.keys_given = true;
        e.value = value_under(n, kind, end, a, output, keys, value_at);
        e.low = e.high = e.value;
        return e;
    }
    const unsigned matter = keys_that_matter(n, end);
    const unsigned bits = static_cast<unsigned>(std::popcount(matter)) * n.width;
    e.sampled = bits + n.width > every_key_bits;
    e.seed = seed;
    e.keys_counted = e.sampled ? sample : std::uint64_t{1} << bits;
    std::uint64_t state = seed;
    double sum = 0;
    double squares = 0;
    for (std::uint64_t k = 0; k < e.keys_counted; ++k) {
        block round_keys[max_round_keys] = {};
        std::uint64_t rest = k;
        for (unsigned i = 0; i < n.key_count; ++i) {
            if (((matter >> i) & 1U) == 0) {
                continue;
            }
            if (e.sampled) {
                round_keys[i] = splitmix64(state) & block_mask(n);
            } else {
                round_keys[i] = rest & block_mask(n);
                rest >>= n.width;
            }
        }
        const double v = value_under(n, kind, end, a, output, round_keys, value_at);
        sum += v;
        squares += v * v;
    }
    const auto count = static_cast<double>(e.keys_counted);
    e.value = sum / count;
    e.low = e.high = e.value;
    if (e.sampled && e.keys_counted > 1) {
        const double variance = std::max(0.0, (squares - sum * sum / count) / (count - 1));
        const double half = 1.96 * std::sqrt(variance / count);
        e.low = std::max(0.0, e.value - half);
        e.high = std::min(1.0, e.value + half);
    }
    return e;
}

round_search_run run_round_search(const network &n, const round_model &m, statistic kind,
                                  unsigned rounds, bool cluster, double window, const block *keys,
                                  const search_options &o) {
    round_search_run r;
    r.rows = best_trail_table(m, kind, rounds, o);
    r.best = r.rows.back();
    for (std::size_t i = 0; i + 1 < r.rows.size(); ++i) {
        r.best.nodes += r.rows[i].nodes;
        r.best.seconds += r.rows[i].seconds;
    }
    if (!cluster || !r.best.found) {
        return r;
    }
    const block input = r.best.trail.round[0].in;
    const block output = r.best.trail.output;
    r.clustered = true;
    r.cluster = trail_cluster(m, kind, r.rows, input, output, window, o);
    r.with_exact = exact_width(n);
    if (r.with_exact) {
        r.exact = exact_over_rounds(n, kind, rounds, input, output, keys, default_mean_sample,
                                    default_mean_seed);
    }
    return r;
}

} // namespace spn
