// Last-round attacks, Matsui's first algorithm, and their experiments.
#include "study/lastround.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>

#include "study/analysis.hpp"
#include "study/keygen.hpp"
#include "study/wide_trails.hpp"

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

namespace {

template <statistic kind> bool untied_wide(const network &n, block v) {
    if (ties_guesses(n, kind, v)) {
        return false;
    }
    unsigned positions[max_nibbles];
    const unsigned active = active_nibbles(v, positions);
    for (unsigned p = 0; kind == statistic::differential && p < active; ++p) {
        if (differential_twin(n, nibble_of(v, positions[p])) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

trail_filter untied_wide_trails(statistic kind) {
    return kind == statistic::linear ? untied_wide<statistic::linear>
                                     : untied_wide<statistic::differential>;
}

namespace {

// choose_trail on a network too wide for study/trails.hpp's search (wide_best_trail).
bool choose_wide_trail(const network &n, const attack_plan &plan, const block *input,
                       const block *output, trail &t) {
    wide_query q;
    q.input = input;
    q.output = output;
    bool found = false;
    if (output == nullptr && plan.algorithm == attack_algorithm::last_round) {
        q.max_active = max_target_sboxes;
        q.accept = untied_wide_trails(plan.kind);
        found = wide_best_trail(n, plan.kind, plan.trail_end, q, t);
        q.accept = nullptr;
    }
    if (!found) {
        found = wide_best_trail(n, plan.kind, plan.trail_end, q, t);
    }
    return found && magnitude(t) != 0;
}

} // namespace

bool choose_trail(const network &n, const attack_plan &plan, const block *input,
                  const block *output, trail &t) {
    if (!exact_width(n)) {
        return choose_wide_trail(n, plan, input, output, t);
    }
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

// between_back(before_key(y)) on every block of the attack, by nibble: both undo P-layers
// only, so each nibble of y goes to its own bits, and the table of the 16 values of each nibble
// makes a block a few lookups.
struct last_layer_map {
    unsigned nibbles;
    block of[max_nibbles][16];
};

void make_last_layer_map(const network &n, const last_round &r, last_layer_map &m) {
    m.nibbles = n.width / 4;
    for (unsigned j = 0; j < m.nibbles; ++j) {
        for (unsigned v = 0; v < 16; ++v) {
            m.of[j][v] = between_back(n, r, before_key(n, r, nibble_at(v, j)));
        }
    }
}

block at_last_layer(const last_layer_map &m, block y) {
    block z = 0;
    for (unsigned j = 0; j < m.nibbles; ++j) {
        z = static_cast<block>(z | m.of[j][nibble_of(y, j)]);
    }
    return z;
}

// The candidates from every guess's count and score (the count, or |2 count - N| for the
// linear attack): every guess when they are at most max_ranked, else the max_ranked best (those
// tied at the cut taken in the guesses' order), ranked.
void rank_guesses(const network &n, const last_round &r, const unsigned *positions, unsigned k,
                  const std::vector<std::uint32_t> &counts,
                  const std::vector<std::uint64_t> &scores, attack_result &a) {
    const std::size_t guesses = counts.size();
    a.guesses = guesses;
    // each S-box's nibble guess on the key bits, looked up rather than carried every time
    block on_key[max_target_sboxes][16];
    for (unsigned i = 0; i < k; ++i) {
        for (unsigned g = 0; g < 16; ++g) {
            on_key[i][g] = between(n, r, nibble_at(g, positions[i]));
        }
    }
    std::uint64_t cut = 0;
    std::size_t above = 0; // guesses scoring more than cut, all kept
    if (guesses > max_ranked) {
        std::vector<std::uint64_t> sorted = scores;
        std::nth_element(sorted.begin(), sorted.begin() + (max_ranked - 1), sorted.end(),
                         std::greater<>());
        cut = sorted[max_ranked - 1];
        above = static_cast<std::size_t>(std::count_if(scores.begin(), scores.end(),
                                                       [cut](std::uint64_t v) { return v > cut; }));
    }
    std::size_t at_cut = 0;
    a.candidates.reserve(std::min(guesses, max_ranked));
    for (std::size_t index = 0; index < guesses; ++index) {
        if (guesses > max_ranked) {
            if (scores[index] < cut || (scores[index] == cut && above + at_cut == max_ranked)) {
                continue;
            }
            at_cut += scores[index] == cut ? 1 : 0;
        }
        block subkey = 0;
        for (unsigned i = 0; i < k; ++i) {
            subkey = static_cast<block>(subkey | on_key[i][nibble_of(index, i)]);
        }
        const double share = a.pairs == 0 ? 0.0 : static_cast<double>(counts[index]) / a.pairs;
        a.candidates.push_back({subkey, counts[index], share,
                                a.kind == statistic::linear && a.pairs != 0 ? share - 0.5 : 0.0});
    }
    rank(a);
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
    const block no_keys[max_round_keys] = {};
    a.constant_parity = has_constant_steps(n) ? key_parity(n, t, no_keys) : 0;
    return a;
}

unsigned parity_of(block v) {
    return parity(v);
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
    const auto bits = static_cast<unsigned>(std::popcount(mask));
    for (std::uint64_t v = 0; v < (std::uint64_t{1} << bits); ++v) {
        all.push_back(deposit_bits(v, mask));
    }
    std::sort(all.begin(), all.end());
    return all;
}

expectation expected_scores(const attack_result &a) {
    const unsigned k = active_nibble_count(a.t.output);
    if (a.kind == statistic::differential) {
        return {static_cast<double>(a.pairs) * a.t.probability,
                static_cast<double>(a.suggestions) * std::ldexp(1.0, -4 * static_cast<int>(k))};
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
    return ((a.candidates.front().bias > 0) == (a.t.bias > 0) ? 0U : 1U) ^ a.constant_parity;
}

unsigned differential_twin(const network &n, unsigned d) {
    // X_e, the z with S^-1(z) ^ S^-1(z ^ e) = d, for every e: a pair whose nibbles differ by e
    // counts for g when z1 ^ g is in X_e, and for g ^ c too when X_e ^ c = X_e.
    std::uint16_t solutions[16] = {};
    for (unsigned e = 1; e < 16; ++e) {
        for (unsigned z = 0; z < 16; ++z) {
            if ((n.inverse_sbox[z] ^ n.inverse_sbox[z ^ e]) == d) {
                solutions[e] = static_cast<std::uint16_t>(solutions[e] | 1U << z);
            }
        }
    }
    for (unsigned c = 1; c < 16; ++c) {
        bool all = true;
        for (unsigned e = 1; e < 16 && all; ++e) {
            std::uint16_t moved = 0;
            for (unsigned z = 0; z < 16; ++z) {
                moved = static_cast<std::uint16_t>(moved | ((solutions[e] >> z) & 1U) << (z ^ c));
            }
            all = moved == solutions[e];
        }
        if (all) {
            return c;
        }
    }
    return 0;
}

bool ties_guesses(const network &n, statistic kind, block v) {
    std::uint8_t ddt[16][16];
    difference_table(n.sbox, ddt);
    linear_structure found[max_linear_structures];
    const unsigned count = kind == statistic::linear ? linear_structures(n.inverse_sbox, found) : 0;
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
    const std::size_t guesses = std::size_t{1} << (4 * k);
    std::vector<std::uint32_t> counts(guesses, 0);
    last_layer_map map;
    make_last_layer_map(n, r, map);
    // For each active S-box, the guesses g of its nibble under which a pair's nibbles (z1, z2)
    // decrypt to the characteristic's difference d: S^-1(z1 ^ g) ^ S^-1(z2 ^ g) = d. Written as
    // lists, so that a pair adds one to the product of its S-boxes' lists and no more: a handful of
    // guesses a pair, however many there are.
    for (std::size_t p = 0; p < pairs; ++p) {
        const block z1 = at_last_layer(map, y[2 * p]);
        const block z2 = at_last_layer(map, y[2 * p + 1]);
        // Outside the active S-boxes the key cancels: a difference there means the pair did
        // not follow the characteristic.
        if (((z1 ^ z2) & ~nibble_mask(t.output) & block_mask(n)) != 0) {
            continue;
        }
        ++a.kept;
        std::uint8_t ok[max_target_sboxes][16];
        unsigned ok_count[max_target_sboxes];
        bool none = false;
        for (unsigned i = 0; i < k && !none; ++i) {
            const unsigned j = positions[i];
            const unsigned a1 = nibble_of(z1, j);
            const unsigned a2 = nibble_of(z2, j);
            const unsigned d = nibble_of(t.output, j);
            ok_count[i] = 0;
            for (unsigned g = 0; g < 16; ++g) {
                if ((n.inverse_sbox[a1 ^ g] ^ n.inverse_sbox[a2 ^ g]) == d) {
                    ok[i][ok_count[i]++] = static_cast<std::uint8_t>(g);
                }
            }
            none = ok_count[i] == 0;
        }
        if (none) {
            continue;
        }
        std::uint64_t combinations = 1;
        for (unsigned i = 0; i < k; ++i) {
            combinations *= ok_count[i];
        }
        a.suggestions += combinations;
        // Every combination of the lists, as an odometer over the S-boxes.
        unsigned at[max_target_sboxes] = {};
        for (;;) {
            std::size_t index = 0;
            for (unsigned i = 0; i < k; ++i) {
                index |= static_cast<std::size_t>(nibble_at(ok[i][at[i]], i));
            }
            ++counts[index];
            unsigned i = 0;
            for (; i < k && ++at[i] == ok_count[i]; ++i) {
                at[i] = 0;
            }
            if (i == k) {
                break;
            }
        }
    }
    std::vector<std::uint64_t> scores(counts.begin(), counts.end());
    rank_guesses(n, r, positions, k, counts, scores, a);
    return a;
}

attack_result linear_attack(const network &n, const last_round &r, const trail &t,
                            const block *plain, const block *y, std::size_t pairs) {
    attack_result a = start_attack(n, r, t, statistic::linear, pairs);
    a.kept = pairs;
    unsigned positions[max_nibbles];
    const unsigned k = active_nibbles(t.output, positions);
    const std::size_t guesses = std::size_t{1} << (4 * k);
    // A guess counts a pair when a.x ^ b.u = 0, u the pair's partial decryption under it; b.u
    // is the XOR over the active S-boxes of b_i . S^-1(z_i ^ g_i), z_i the nibble under S-box i.
    // The signed sum W(g) = sum over pairs of (-1)^(a.x ^ b.u) gives the count (pairs + W) / 2.
    // W is computed by value: first the signed number of pairs of each value of the active
    // nibbles (z_0, ..., z_k-1), then, one S-box at a time, the value z_i traded for the guess
    // g_i by the sum over z_i of (-1)^(b_i . S^-1(z_i ^ g_i)): k * 16^(k+1) steps in all.
    std::vector<std::int64_t> w(guesses, 0);
    last_layer_map map;
    make_last_layer_map(n, r, map);
    for (std::size_t p = 0; p < pairs; ++p) {
        const block z = at_last_layer(map, y[p]);
        std::size_t index = 0;
        for (unsigned i = 0; i < k; ++i) {
            index |= static_cast<std::size_t>(nibble_at(nibble_of(z, positions[i]), i));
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
        for (std::size_t index = 0; index < guesses; ++index) {
            const unsigned g = nibble_of(index, i);
            const std::size_t rest = index & ~static_cast<std::size_t>(nibble_at(0xF, i));
            std::int64_t sum = 0;
            for (unsigned z = 0; z < 16; ++z) {
                sum += sign[z][g] * w[rest | nibble_at(z, i)];
            }
            next[index] = sum;
        }
        w.swap(next);
    }
    std::vector<std::uint32_t> counts(guesses);
    std::vector<std::uint64_t> scores(guesses);
    for (std::size_t index = 0; index < guesses; ++index) {
        counts[index] =
            static_cast<std::uint32_t>((static_cast<std::int64_t>(pairs) + w[index]) / 2);
        scores[index] = static_cast<std::uint64_t>(w[index] < 0 ? -w[index] : w[index]);
    }
    rank_guesses(n, r, positions, k, counts, scores, a);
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
    parity_result p{pairs, 0, false, 0, 0, 0};
    for (std::size_t i = 0; i < pairs; ++i) {
        p.count += (parity_of(plain[i] & t.input) ^ parity_of(y[i] & t.output)) == 0 ? 1 : 0;
    }
    p.majority = 2 * p.count != pairs;
    const bool agree = 2 * p.count > pairs;
    const block no_keys[max_round_keys] = {};
    p.parity = (agree == (t.bias > 0) ? 0U : 1U) ^
               (has_constant_steps(n) ? key_parity(n, t, no_keys) : 0U);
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
