// Last-round attacks, Matsui's first algorithm, and their experiments.
#include "study/lastround.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "study/analysis.hpp"
#include "study/keygen.hpp"

namespace spn {

bool find_last_round(const network &n, unsigned end, last_round &r) {
    unsigned s = end;
    for (unsigned i = 0; i < end; ++i) {
        if (n.steps[i].kind == step_kind::subst) {
            s = i;
        }
    }
    if (s == end) {
        return false;
    }
    unsigned key_step = end;
    for (unsigned i = s + 1; i < end; ++i) {
        if (n.steps[i].kind == step_kind::key) {
            if (key_step != end) {
                return false; // two key mixings after the last S-layer
            }
            key_step = i;
        }
    }
    if (key_step == end) {
        return false;
    }
    r = {s, key_step, n.steps[key_step].key, end};
    return true;
}

bool attack_shape(const network &n, unsigned *end, last_round &r) {
    // The steps after the last key mixing are keyless: the attack undoes them on the
    // ciphertext and works on what is left.
    unsigned last_key = n.step_count;
    for (unsigned i = 0; i < n.step_count; ++i) {
        if (n.steps[i].kind == step_kind::key) {
            last_key = i;
        }
    }
    if (last_key == n.step_count) {
        return false;
    }
    *end = last_key + 1;
    return find_last_round(n, *end, r);
}

bool plan_last_round(const network &n, statistic kind, attack_plan &plan) {
    plan = attack_plan{};
    plan.kind = kind;
    plan.algorithm = attack_algorithm::last_round;
    if (!attack_shape(n, &plan.end, plan.round)) {
        return false;
    }
    plan.trail_end = plan.round.s_step;
    return true;
}

bool plan_attack(const network &n, statistic kind, attack_plan &plan) {
    bool key_after = false;
    bool after_s = false;
    for (unsigned i = 0; i < n.step_count; ++i) {
        if (n.steps[i].kind == step_kind::subst) {
            after_s = true;
            key_after = false;
        } else if (n.steps[i].kind == step_kind::key && after_s) {
            key_after = true;
        }
    }
    if (kind == statistic::differential || key_after) {
        return plan_last_round(n, kind, plan);
    }
    plan = attack_plan{};
    plan.kind = kind;
    plan.algorithm = attack_algorithm::parity;
    plan.trail_end = n.step_count;
    return true;
}

namespace {

template <statistic kind> bool untied(const network &n, block v) {
    return !ties_guesses(n, kind, v);
}

} // namespace

trail_filter untied_trails(statistic kind) {
    return kind == statistic::linear ? untied<statistic::linear> : untied<statistic::differential>;
}

bool choose_trail(const network &n, const attack_plan &plan, const block *input,
                  const block *output, trail &t) {
    trail_query q;
    q.top = 1;
    q.input = input;
    q.output = output;
    std::vector<trail> found;
    if (output == nullptr && plan.algorithm == attack_algorithm::last_round) {
        q.accept = untied_trails(plan.kind);
        found = best_trails(n, plan.kind, plan.trail_end, q);
        q.accept = nullptr;
    }
    if (found.empty()) {
        found = best_trails(n, plan.kind, plan.trail_end, q);
    }
    if (found.empty() || magnitude(found.front()) == 0) {
        return false;
    }
    t = found.front();
    return true;
}

block undo_steps(const network &n, unsigned from, unsigned to, block y, const block keys[]) {
    for (unsigned i = to; i-- > from;) {
        y = apply_network_step(n, inverse_of(n.steps[i]), y, keys);
    }
    return y;
}

namespace {

// The P-layers between the last S-layer and the key, carrying a value from the S-layer's
// output to the key mixing, and back.
block between(const network &n, const last_round &r, block v) {
    return carry(n, r.s_step + 1, r.key_step, v);
}

block between_back(const network &n, const last_round &r, block v) {
    for (unsigned i = r.key_step; i-- > r.s_step + 1;) {
        if (n.steps[i].kind == step_kind::perm) {
            v = permute(n, v, true);
        }
    }
    return v;
}

// The block just before the key mixing, from the block at the end of the steps attacked
// (keyless P-layers after the key undone), with the key mixing's bits then still in it.
block before_key(const network &n, const last_round &r, block y) {
    for (unsigned i = r.end; i-- > r.key_step + 1;) {
        if (n.steps[i].kind == step_kind::perm) {
            y = permute(n, y, true);
        }
    }
    return y;
}

// The subkey of a joint guess: nibble guesses g[0..k-1] for the active positions, each on the
// key bits the P-layers between carry that nibble to.
block subkey_of(const network &n, const last_round &r, const unsigned *positions, unsigned k,
                unsigned index) {
    block s = 0;
    for (unsigned i = 0; i < k; ++i) {
        const auto g = static_cast<block>(nibble_at(nibble_of(index, i), positions[i]));
        s = static_cast<block>(s | between(n, r, g));
    }
    return s;
}

// The candidates, best first: by count (differential) or |bias| (linear), then by subkey.
void rank(attack_result &a) {
    std::sort(a.candidates.begin(), a.candidates.end(),
              [&a](const subkey_score &x, const subkey_score &y) {
                  const std::uint64_t kx = guess_score(a, x);
                  const std::uint64_t ky = guess_score(a, y);
                  if (kx != ky) {
                      return kx > ky;
                  }
                  return x.subkey < y.subkey;
              });
}

// An attack's result before any pair is counted: its trail, round key and target.
attack_result start_attack(const network &n, const last_round &r, const trail &t, statistic kind,
                           std::size_t pairs) {
    attack_result a{};
    a.kind = kind;
    a.t = t;
    a.key = r.key;
    a.pairs = pairs;
    a.target = target_bits(n, r, t.output);
    return a;
}

unsigned parity_of(unsigned v) {
    return parity(static_cast<block>(v));
}

} // namespace

block target_bits(const network &n, const last_round &r, block v) {
    return between(n, r, nibble_mask(v));
}

block partial_decrypt(const network &n, const last_round &r, block y, block guess) {
    const block z = static_cast<block>(before_key(n, r, y) ^ guess);
    return substitute(n, between_back(n, r, z), true);
}

std::vector<block> guesses_of(block mask) {
    std::vector<block> all;
    const unsigned bits = static_cast<unsigned>(std::popcount(static_cast<unsigned>(mask)));
    for (unsigned v = 0; v < (1U << bits); ++v) {
        all.push_back(deposit_bits(v, mask));
    }
    std::sort(all.begin(), all.end());
    return all;
}

expectation expected_scores(const attack_result &a) {
    const unsigned k = active_nibble_count(a.t.output);
    if (a.kind == statistic::differential) {
        return {static_cast<double>(a.pairs) * a.t.probability,
                static_cast<double>(a.pairs) * std::ldexp(1.0, -4 * static_cast<int>(k))};
    }
    return {std::fabs(a.t.bias), 0.5 / std::sqrt(static_cast<double>(a.pairs))};
}

std::uint64_t guess_score(const attack_result &a, const subkey_score &c) {
    if (a.kind == statistic::differential) {
        return c.count;
    }
    const auto twice = 2 * static_cast<std::int64_t>(c.count);
    const auto pairs = static_cast<std::int64_t>(a.pairs);
    return static_cast<std::uint64_t>(twice > pairs ? twice - pairs : pairs - twice);
}

std::size_t guesses_at_top(const attack_result &a) {
    std::size_t tied = 0;
    while (tied < a.candidates.size() &&
           guess_score(a, a.candidates[tied]) == guess_score(a, a.candidates.front())) {
        ++tied;
    }
    return tied;
}

bool has_winner(const attack_result &a) {
    return guesses_at_top(a) == 1;
}

std::uint64_t pairs_needed(const trail &t, attack_algorithm algorithm) {
    const double c =
        algorithm == attack_algorithm::parity ? parity_pairs_factor : last_round_pairs_factor;
    const double m = t.kind == statistic::differential ? t.probability : t.bias * t.bias;
    return static_cast<std::uint64_t>(std::ceil(c / m));
}

unsigned parity_of_winner(const attack_result &a) {
    return (a.candidates.front().bias > 0) == (a.t.bias > 0) ? 0 : 1;
}

bool ties_guesses(const network &n, statistic kind, block v) {
    linear_structure found[max_linear_structures];
    const unsigned count = kind == statistic::linear ? linear_structures(n.inverse_sbox, found) : 0;
    std::uint8_t ddt[16][16];
    difference_table(n.sbox, ddt);
    unsigned positions[max_nibbles];
    const unsigned active = active_nibbles(v, positions);
    for (unsigned p = 0; p < active; ++p) {
        const unsigned d = nibble_of(v, positions[p]);
        for (unsigned i = 0; i < count; ++i) {
            if (found[i].b == d) {
                return true;
            }
        }
        for (unsigned e = 0; kind == statistic::differential && e < 16; ++e) {
            if (ddt[d][e] == 16) {
                return true;
            }
        }
    }
    return false;
}

attack_result differential_attack(const network &n, const last_round &r, const trail &t,
                                  const block *y, std::size_t pairs) {
    attack_result a = start_attack(n, r, t, statistic::differential, pairs);
    unsigned positions[max_nibbles];
    const unsigned k = active_nibbles(t.output, positions);
    const unsigned guesses = 1U << (4 * k);
    std::vector<std::uint32_t> counts(guesses, 0);
    for (std::size_t p = 0; p < pairs; ++p) {
        const block z1 = between_back(n, r, before_key(n, r, y[2 * p]));
        const block z2 = between_back(n, r, before_key(n, r, y[2 * p + 1]));
        // Outside the active S-boxes the key cancels: a difference there means the pair did
        // not follow the characteristic.
        if (((z1 ^ z2) & ~nibble_mask(t.output) & block_mask(n)) != 0) {
            continue;
        }
        ++a.kept;
        // For each active S-box, the nibble guesses under which this pair's difference is the
        // characteristic's there.
        unsigned ok[4];
        for (unsigned i = 0; i < k; ++i) {
            const unsigned j = positions[i];
            const unsigned a1 = nibble_of(z1, j);
            const unsigned a2 = nibble_of(z2, j);
            const unsigned d = nibble_of(t.output, j);
            ok[i] = 0;
            for (unsigned g = 0; g < 16; ++g) {
                if ((n.inverse_sbox[a1 ^ g] ^ n.inverse_sbox[a2 ^ g]) == d) {
                    ok[i] |= 1U << g;
                }
            }
        }
        for (unsigned index = 0; index < guesses; ++index) {
            bool all = true;
            for (unsigned i = 0; i < k && all; ++i) {
                all = ((ok[i] >> nibble_of(index, i)) & 1U) != 0;
            }
            counts[index] += all ? 1 : 0;
        }
    }
    for (unsigned index = 0; index < guesses; ++index) {
        a.candidates.push_back({subkey_of(n, r, positions, k, index), counts[index],
                                pairs == 0 ? 0.0 : static_cast<double>(counts[index]) / pairs,
                                0.0});
    }
    rank(a);
    return a;
}

attack_result linear_attack(const network &n, const last_round &r, const trail &t,
                            const block *plain, const block *y, std::size_t pairs) {
    attack_result a = start_attack(n, r, t, statistic::linear, pairs);
    a.kept = pairs;
    unsigned positions[max_nibbles];
    const unsigned k = active_nibbles(t.output, positions);
    const unsigned guesses = 1U << (4 * k);
    // A guess counts a pair when a.x ^ b.u = 0, u the pair's partial decryption under it; b.u
    // is the XOR over the active S-boxes of b_i . S^-1(z_i ^ g_i), z_i the nibble under S-box i.
    // The signed sum W(g) = sum over pairs of (-1)^(a.x ^ b.u) gives the count (pairs + W) / 2.
    // W is computed by value: first the signed number of pairs of each value of the active
    // nibbles (z_0, ..., z_k-1), then, one S-box at a time, the value z_i traded for the guess
    // g_i by the sum over z_i of (-1)^(b_i . S^-1(z_i ^ g_i)): k * 16^(k+1) steps in all.
    std::vector<std::int64_t> w(guesses, 0);
    for (std::size_t p = 0; p < pairs; ++p) {
        const block z = between_back(n, r, before_key(n, r, y[p]));
        unsigned index = 0;
        for (unsigned i = 0; i < k; ++i) {
            index |= nibble_at(nibble_of(z, positions[i]), i);
        }
        w[index] += parity_of(plain[p] & t.input) == 0 ? 1 : -1;
    }
    std::vector<std::int64_t> next(guesses);
    for (unsigned i = 0; i < k; ++i) {
        const unsigned b = nibble_of(t.output, positions[i]);
        int sign[16][16]; // [z][g]
        for (unsigned z = 0; z < 16; ++z) {
            for (unsigned g = 0; g < 16; ++g) {
                sign[z][g] = parity_of(b & n.inverse_sbox[z ^ g]) == 0 ? 1 : -1;
            }
        }
        for (unsigned index = 0; index < guesses; ++index) {
            const unsigned g = nibble_of(index, i);
            const unsigned rest = index & ~nibble_at(0xF, i);
            std::int64_t sum = 0;
            for (unsigned z = 0; z < 16; ++z) {
                sum += sign[z][g] * w[rest | nibble_at(z, i)];
            }
            next[index] = sum;
        }
        w.swap(next);
    }
    std::vector<std::uint32_t> counts(guesses);
    for (unsigned index = 0; index < guesses; ++index) {
        counts[index] =
            static_cast<std::uint32_t>((static_cast<std::int64_t>(pairs) + w[index]) / 2);
    }
    for (unsigned index = 0; index < guesses; ++index) {
        const double share = pairs == 0 ? 0.0 : static_cast<double>(counts[index]) / pairs;
        a.candidates.push_back({subkey_of(n, r, positions, k, index), counts[index], share,
                                pairs == 0 ? 0.0 : share - 0.5});
    }
    rank(a);
    return a;
}

attack_result attack_pairs(const network &n, const attack_plan &plan, const trail &t,
                           const block *plain, const block *cipher, std::size_t blocks) {
    // The blocks at the end of the steps attacked: the ciphertexts themselves when no step
    // follows those steps (as in Heys' cipher), else what undoing those steps leaves.
    std::vector<block> undone;
    const block *y = cipher;
    if (plan.end < n.step_count) {
        const block no_keys[max_round_keys] = {};
        undone.resize(blocks);
        for (std::size_t i = 0; i < blocks; ++i) {
            undone[i] = undo_steps(n, plan.end, n.step_count, cipher[i], no_keys);
        }
        y = undone.data();
    }
    return plan.kind == statistic::differential
               ? differential_attack(n, plan.round, t, y, blocks / 2)
               : linear_attack(n, plan.round, t, plain, y, blocks);
}

parity_result linear_parity(const network &n, const trail &t, const block *plain, const block *y,
                            std::size_t pairs) {
    (void)n;
    parity_result p{pairs, 0, false, 0, 0, 0};
    for (std::size_t i = 0; i < pairs; ++i) {
        p.count += (parity_of(plain[i] & t.input) ^ parity_of(y[i] & t.output)) == 0 ? 1 : 0;
    }
    p.majority = 2 * p.count != pairs;
    const bool agree = 2 * p.count > pairs;
    p.parity = agree == (t.bias > 0) ? 0 : 1;
    p.margin = std::fabs(static_cast<double>(p.count) - static_cast<double>(pairs) / 2);
    p.expected = static_cast<double>(pairs) * std::fabs(t.bias);
    return p;
}

block draw_block(const network &n, std::uint64_t &state) {
    return static_cast<block>(splitmix64(state) & block_mask(n));
}

std::vector<block> chosen_plaintexts(const network &n, block difference, std::size_t pairs,
                                     std::uint64_t seed) {
    std::uint64_t state = seed;
    std::vector<block> blocks;
    blocks.reserve(2 * pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        const block x = draw_block(n, state);
        blocks.push_back(x);
        blocks.push_back(static_cast<block>(x ^ difference));
    }
    return blocks;
}

std::vector<block> known_plaintexts(const network &n, std::size_t count, std::uint64_t seed) {
    std::uint64_t state = seed;
    std::vector<block> blocks(count);
    for (block &x : blocks) {
        x = draw_block(n, state);
    }
    return blocks;
}

unsigned attack_trials(const network &n, statistic kind, const trail &t, std::uint64_t pairs,
                       unsigned trials, std::uint64_t &state) {
    unsigned end = 0;
    last_round r{};
    if (!attack_shape(n, &end, r)) {
        return 0;
    }
    unsigned successes = 0;
    std::vector<block> plain;
    std::vector<block> y;
    std::vector<block> value_at(std::size_t{1} << n.width);
    for (unsigned trial = 0; trial < trials; ++trial) {
        block keys[max_round_keys] = {};
        for (unsigned k = 0; k < n.key_count; ++k) {
            keys[k] = draw_block(n, state);
        }
        segment_codebook(n, end, keys, value_at.data());
        plain.clear();
        y.clear();
        const std::uint64_t blocks = kind == statistic::differential ? 2 * pairs : pairs;
        for (std::uint64_t i = 0; i < blocks; ++i) {
            const block x = kind == statistic::differential && i % 2 == 1
                                ? static_cast<block>(plain.back() ^ t.input)
                                : draw_block(n, state);
            plain.push_back(x);
            y.push_back(value_at[x]);
        }
        const attack_result a = kind == statistic::differential
                                    ? differential_attack(n, r, t, y.data(), pairs)
                                    : linear_attack(n, r, t, plain.data(), y.data(), pairs);
        const block right = static_cast<block>(keys[r.key] & a.target);
        successes += a.candidates[0].subkey == right && has_winner(a) ? 1 : 0;
    }
    return successes;
}

experiment attack_experiment(const network &n, statistic kind, const trail &t, std::uint64_t pairs,
                             unsigned trials, std::uint64_t seed) {
    std::uint64_t state = seed;
    return {pairs, trials, attack_trials(n, kind, t, pairs, trials, state)};
}

} // namespace spn
