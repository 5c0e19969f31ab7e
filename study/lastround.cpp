// Last-round attacks, Matsui's first algorithm, the full attacks and their experiments.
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

// The active nibbles of v, their positions.
unsigned positions_of(block v, unsigned positions[4]) {
    unsigned k = 0;
    for (unsigned j = 0; j < 4; ++j) {
        if (((v >> (4 * j)) & 0xF) != 0) {
            positions[k++] = j;
        }
    }
    return k;
}

// The subkey of a joint guess: nibble guesses g[0..k-1] for the active positions, each on the
// key bits the P-layers between carry that nibble to.
block subkey_of(const network &n, const last_round &r, const unsigned *positions, unsigned k,
                unsigned index) {
    block s = 0;
    for (unsigned i = 0; i < k; ++i) {
        const unsigned g = (index >> (4 * i)) & 0xF;
        s = static_cast<block>(s | between(n, r, static_cast<block>(g << (4 * positions[i]))));
    }
    return s;
}

// The candidates, best first: by count (differential) or |bias| (linear), then by subkey.
void rank(attack_result &a) {
    std::sort(a.candidates.begin(), a.candidates.end(),
              [&a](const subkey_score &x, const subkey_score &y) {
                  const double kx = a.kind == statistic::differential ? x.count : std::fabs(x.bias);
                  const double ky = a.kind == statistic::differential ? y.count : std::fabs(y.bias);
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
        block g = 0;
        unsigned from = 0;
        for (unsigned b = 0; b < 16; ++b) {
            if (((mask >> b) & 1U) != 0) {
                g = static_cast<block>(g | ((v >> from++) & 1U) << b);
            }
        }
        all.push_back(g);
    }
    std::sort(all.begin(), all.end());
    return all;
}

bool ties_guesses(const network &n, statistic kind, block v) {
    linear_structure found[max_linear_structures];
    const unsigned count =
        kind == statistic::linear ? linear_structures(n.inverse_sbox, found) : 0;
    std::uint8_t ddt[16][16];
    difference_table(n.sbox, ddt);
    for (unsigned j = 0; j < n.width / 4; ++j) {
        const unsigned d = (v >> (4 * j)) & 0xF;
        if (d == 0) {
            continue;
        }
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
    unsigned positions[4];
    const unsigned k = positions_of(t.output, positions);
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
            const unsigned a1 = (z1 >> (4 * j)) & 0xF;
            const unsigned a2 = (z2 >> (4 * j)) & 0xF;
            const unsigned d = (t.output >> (4 * j)) & 0xF;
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
                all = ((ok[i] >> ((index >> (4 * i)) & 0xF)) & 1U) != 0;
            }
            counts[index] += all ? 1 : 0;
        }
    }
    for (unsigned index = 0; index < guesses; ++index) {
        a.candidates.push_back({subkey_of(n, r, positions, k, index), counts[index],
                                pairs == 0 ? 0.0 : static_cast<double>(counts[index]) / pairs});
    }
    rank(a);
    return a;
}

attack_result linear_attack(const network &n, const last_round &r, const trail &t,
                            const block *plain, const block *y, std::size_t pairs) {
    attack_result a = start_attack(n, r, t, statistic::linear, pairs);
    a.kept = pairs;
    unsigned positions[4];
    const unsigned k = positions_of(t.output, positions);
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
            index |= ((z >> (4 * positions[i])) & 0xFU) << (4 * i);
        }
        w[index] += parity_of(plain[p] & t.input) == 0 ? 1 : -1;
    }
    std::vector<std::int64_t> next(guesses);
    for (unsigned i = 0; i < k; ++i) {
        const unsigned b = (t.output >> (4 * positions[i])) & 0xF;
        int sign[16][16]; // [z][g]
        for (unsigned z = 0; z < 16; ++z) {
            for (unsigned g = 0; g < 16; ++g) {
                sign[z][g] = parity_of(b & n.inverse_sbox[z ^ g]) == 0 ? 1 : -1;
            }
        }
        const unsigned shift = 4 * i;
        for (unsigned index = 0; index < guesses; ++index) {
            const unsigned g = (index >> shift) & 0xF;
            const unsigned rest = index & ~(0xFU << shift);
            std::int64_t sum = 0;
            for (unsigned z = 0; z < 16; ++z) {
                sum += sign[z][g] * w[rest | z << shift];
            }
            next[index] = sum;
        }
        w.swap(next);
    }
    std::vector<std::uint32_t> counts(guesses);
    for (unsigned index = 0; index < guesses; ++index) {
        counts[index] = static_cast<std::uint32_t>((static_cast<std::int64_t>(pairs) + w[index]) / 2);
    }
    for (unsigned index = 0; index < guesses; ++index) {
        a.candidates.push_back(
            {subkey_of(n, r, positions, k, index), counts[index],
             pairs == 0 ? 0.0 : static_cast<double>(counts[index]) / pairs - 0.5});
    }
    rank(a);
    return a;
}

parity_result linear_parity(const network &n, const trail &t, const block *plain, const block *y,
                            std::size_t pairs) {
    (void)n;
    parity_result p{pairs, 0, 0, 0, 0};
    for (std::size_t i = 0; i < pairs; ++i) {
        p.count += (parity_of(plain[i] & t.input) ^ parity_of(y[i] & t.output)) == 0 ? 1 : 0;
    }
    const bool agree = 2 * p.count > pairs;
    p.parity = agree == (t.weight > 0) ? 0 : 1;
    p.margin = std::fabs(static_cast<double>(p.count) - static_cast<double>(pairs) / 2);
    p.expected = static_cast<double>(pairs) * std::fabs(t.weight);
    return p;
}

// The full attacks.

namespace {

// What a full attack knows and holds while it peels the network.
struct peeling {
    const network *n;
    bool known[max_round_keys];
    block keys[max_round_keys];
    unsigned end; // the steps still to attack: [0, end)
    full_result result;
    // Key values tried in all, in this state's history and in the branches given up before
    // it (see solve): shared by every copy of the state.
    std::uint64_t *tried;
};

void add_trials(peeling &p, std::uint64_t trials) {
    *p.tried += trials;
    p.result.trials = *p.tried;
}

// Peels what needs no attack off the end: keyless steps, and key mixings of known keys.
void peel(peeling &p) {
    while (p.end > 0) {
        const step s = p.n->steps[p.end - 1];
        if (s.kind == step_kind::key && !p.known[s.key]) {
            return;
        }
        --p.end;
    }
}

bool keys_known_before(const peeling &p, unsigned step_index) {
    for (unsigned i = 0; i < step_index; ++i) {
        const step s = p.n->steps[i];
        if (s.kind == step_kind::key && !p.known[s.key]) {
            return false;
        }
    }
    return true;
}

// The block at the end of the steps [0, p.end) of a ciphertext, the steps after it undone with
// the keys found.
block peeled(const peeling &p, block c) {
    return undo_steps(*p.n, p.end, p.n->step_count, c, p.keys);
}

block run_steps_to(const network &n, unsigned end, block x, const block keys[]) {
    for (unsigned i = 0; i < end; ++i) {
        x = apply_network_step(n, n.steps[i], x, keys);
    }
    return x;
}

// A trail_query's accept for the trails that leave no guesses tied.
template <statistic kind> bool untied(const network &n, block v) {
    return !ties_guesses(n, kind, v);
}

// The trail for the next stage: among the best trails of the distinguisher whose output
// activates one of the S-boxes in uncovered (a nibble mask at the last S-layer's input), the
// one with the least work, 16^k guesses (k S-boxes active at its output) times the pairs it
// needs, about 1/p for a characteristic and 1/bias^2 for a linear trail. False when none has
// any weight.
bool next_trail(const network &n, statistic kind, unsigned end, block uncovered, trail &out) {
    trail_query q{.touch = uncovered, .top = 64};
    q.accept = kind == statistic::linear ? untied<statistic::linear> : untied<statistic::differential>;
    const std::vector<trail> trails = best_trails(n, kind, end, q);
    double least = 0;
    bool found = false;
    for (const trail &t : trails) {
        if (t.weight == 0) {
            continue;
        }
        const unsigned k = static_cast<unsigned>(std::popcount(static_cast<unsigned>(nibble_mask(t.output)))) / 4;
        const double w = std::fabs(t.weight);
        const double work = std::ldexp(1.0, 4 * static_cast<int>(k)) /
                            (kind == statistic::differential ? w : w * w);
        if (!found || work < least) {
            least = work;
            out = t;
            found = true;
        }
    }
    return found;
}

// Finds the round key of the last key mixing [0, p.end) from pairs: the XOR of the block
// before it, run from the plaintext with the keys found, and the block after it.
void key_from_pair(peeling &p, block x, block c) {
    const unsigned key_step = p.end - 1;
    const unsigned k = p.n->steps[key_step].key;
    const block before = run_steps_to(*p.n, key_step, x, p.keys);
    p.keys[k] = static_cast<block>(before ^ peeled(p, c));
    p.known[k] = true;
    stage s{};
    s.kind = stage_kind::from_pair;
    s.key = k;
    s.target = block_mask(*p.n);
    s.found = p.keys[k];
    s.pairs = 1;
    s.trials = 1;
    add_trials(p, 1);
    p.result.stages.push_back(s);
}

// Whether the keys found encipher every pair as the network does.
bool check(const peeling &p, const std::vector<block> &plain, const std::vector<block> &cipher) {
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (run_network(*p.n, direction::encipher, plain[i], p.keys) != cipher[i]) {
            return false;
        }
    }
    return true;
}

// The exhaustive search for the bits still unknown: every round key not found yet, whole, and
// the bits of the one being attacked that no trail reached. At most 2^24 keys.
bool exhaustive(peeling &p, unsigned partial_key, block partial_known, block partial_found,
                const std::vector<block> &plain, const std::vector<block> &cipher) {
    const network &n = *p.n;
    struct part {
        unsigned key;
        block mask;
    };
    std::vector<part> parts;
    unsigned bits = 0;
    for (unsigned k = 0; k < n.key_count; ++k) {
        if (p.known[k]) {
            continue;
        }
        const block mask =
            k == partial_key ? static_cast<block>(block_mask(n) & ~partial_known) : block_mask(n);
        parts.push_back({k, mask});
        bits += static_cast<unsigned>(std::popcount(static_cast<unsigned>(mask)));
    }
    if (bits > 24) {
        char why[80];
        std::snprintf(why, sizeof why, "%u key bits that no trail reaches: too many to search",
                      bits);
        p.result.missing = why;
        return false;
    }
    stage s{};
    s.kind = stage_kind::exhaustive;
    s.key = parts.empty() ? partial_key : parts[0].key;
    s.target = parts.empty() ? 0 : parts[0].mask;
    s.pairs = plain.size();
    if (partial_key < max_round_keys) {
        p.keys[partial_key] = partial_found;
    }
    for (std::uint64_t v = 0; v < (std::uint64_t{1} << bits); ++v) {
        std::uint64_t rest = v;
        for (const part &pt : parts) {
            block value = pt.key == partial_key ? partial_found : 0;
            for (unsigned b = 0; b < 16; ++b) {
                if (((pt.mask >> b) & 1U) != 0) {
                    value = static_cast<block>(value | (rest & 1U) << b);
                    rest >>= 1;
                }
            }
            p.keys[pt.key] = value;
        }
        ++s.trials;
        if (check(p, plain, cipher)) {
            for (const part &pt : parts) {
                p.known[pt.key] = true;
            }
            s.found = parts.empty() ? 0 : static_cast<block>(p.keys[parts[0].key] & parts[0].mask);
            add_trials(p, s.trials);
            p.result.stages.push_back(s);
            return true;
        }
    }
    add_trials(p, s.trials);
    p.result.stages.push_back(s);
    p.result.missing = "no key fits every pair";
    return false;
}

// Draws a block below 2^width.
block draw_block(const network &n, std::uint64_t &state) {
    return static_cast<block>(splitmix64(state) & block_mask(n));
}

// The peeling loop of both full attacks. stage_data gives the pairs of a counter stage: it
// fills plain and y (the blocks at the end of [0, end), the steps after it undone with the keys
// found) for a trail and returns how many pairs it asked for (chosen pairs) or took (known
// pairs).
using stage_data = std::function<std::size_t(const trail &t, unsigned end, const block keys[],
                                             std::vector<block> &plain, std::vector<block> &y)>;

// What the peeling loop of a full attack works with, besides its state.
struct attack_context {
    const network *n;
    statistic kind;
    const stage_data *data;
    std::vector<block> *pool_plain;
    std::vector<block> *pool_cipher;
    const std::function<void()> *more_pool;
    unsigned branches_left; // values beyond the winners' that may still be followed
};

// At most this many values beyond the winners' are followed in a whole attack: each may
// repeat every round after it.
constexpr unsigned max_branches_in_all = 32;

bool all_known(const peeling &p) {
    for (unsigned k = 0; k < p.n->key_count; ++k) {
        if (!p.known[k]) {
            return false;
        }
    }
    return true;
}

// A value of the round key being attacked, from one guess of each of its stages so far, and
// the sum of those guesses' ranks.
struct choice {
    block value;
    unsigned ranks;
};

// The values a round key is followed through, best first, at most this many: the stages'
// winners, and where they fail the check, the guesses ranked next (guesses that tie with a
// winner first: no number of pairs tells them apart).
constexpr std::size_t max_branches = 16;
constexpr unsigned guesses_followed = 4;

std::vector<choice> extend(const std::vector<choice> &values, const attack_result &a,
                           block fresh) {
    std::vector<choice> next;
    unsigned rank = 0;
    std::vector<block> seen;
    for (const subkey_score &candidate : a.candidates) {
        const block bits = static_cast<block>(candidate.subkey & fresh);
        if (std::find(seen.begin(), seen.end(), bits) != seen.end()) {
            continue;
        }
        seen.push_back(bits);
        const bool tie = a.kind == statistic::differential
                             ? candidate.count == a.candidates.front().count
                             : std::fabs(candidate.bias) == std::fabs(a.candidates.front().bias);
        const unsigned r = tie ? 0 : rank;
        for (const choice &v : values) {
            next.push_back({static_cast<block>(v.value | bits), v.ranks + r});
        }
        if (++rank == guesses_followed) {
            break;
        }
    }
    std::stable_sort(next.begin(), next.end(),
                     [](const choice &x, const choice &y) { return x.ranks < y.ranks; });
    if (next.size() > max_branches) {
        next.resize(max_branches);
    }
    return next;
}

// Peels the network from the state p to its end: true once every round key is found and they
// encipher the pool's pairs as the network does. Where a round key's winners tie with other
// guesses, each value they allow is followed in turn, the winners' first; p is left with the
// first that succeeds, or with the winners' when none does.
bool solve(attack_context &c, peeling &p) {
    const network &n = *c.n;
    for (;;) {
        peel(p);
        if (all_known(p) || p.end == 0) {
            break;
        }
        const unsigned key_step = p.end - 1;
        const unsigned k = n.steps[key_step].key;
        if (keys_known_before(p, key_step)) {
            if (c.pool_plain->empty()) {
                (*c.more_pool)();
            }
            key_from_pair(p, c.pool_plain->front(), c.pool_cipher->front());
            continue;
        }
        last_round r{};
        if (!find_last_round(n, p.end, r)) {
            if (!exhaustive(p, max_round_keys, 0, 0, *c.pool_plain, *c.pool_cipher)) {
                break;
            }
            continue;
        }
        // The S-boxes of the last S-layer whose key bits are found, as nibbles of its input,
        // and the values of the round key the stages allow: the winners' bits, and those of
        // every guess tied with a winner.
        const block all_sboxes = block_mask(n);
        block covered = 0;
        std::vector<choice> values{{0, 0}};
        const std::size_t first_stage = p.result.stages.size();
        trail t{};
        while (covered != all_sboxes &&
               next_trail(n, c.kind, r.s_step, static_cast<block>(all_sboxes & ~covered), t)) {
            std::vector<block> plain;
            std::vector<block> y;
            const std::size_t pairs = (*c.data)(t, p.end, p.keys, plain, y);
            stage s{};
            s.kind = stage_kind::counters;
            s.key = k;
            s.attack = c.kind == statistic::differential
                           ? differential_attack(n, r, t, y.data(), pairs)
                           : linear_attack(n, r, t, plain.data(), y.data(), pairs);
            s.target = s.attack.target;
            s.found = s.attack.candidates[0].subkey;
            s.pairs = pairs;
            s.trials = s.attack.candidates.size();
            // The bits under S-boxes covered before stay as they were found.
            const block fresh = static_cast<block>(s.target & ~target_bits(n, r, covered));
            values = extend(values, s.attack, fresh);
            covered = static_cast<block>(covered | nibble_mask(t.output));
            add_trials(p, s.trials);
            p.result.stages.push_back(s);
        }
        if (covered != all_sboxes) {
            if (c.pool_plain->size() < 8) {
                (*c.more_pool)();
            }
            if (!exhaustive(p, k, target_bits(n, r, covered), values.front().value,
                            *c.pool_plain, *c.pool_cipher)) {
                break;
            }
            continue;
        }
        peeling first{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) {
                if (c.branches_left == 0) {
                    break;
                }
                --c.branches_left;
            }
            peeling q = p;
            q.keys[k] = values[i].value;
            q.known[k] = true;
            for (std::size_t j = first_stage; j < q.result.stages.size(); ++j) {
                stage &st = q.result.stages[j];
                st.found = static_cast<block>(values[i].value & st.target);
            }
            // The rounds after this one may branch too, with half the budget left at most:
            // the rest stays for the other values of this round key.
            const unsigned kept = c.branches_left - c.branches_left / 2;
            c.branches_left -= kept;
            const bool solved = solve(c, q);
            c.branches_left += kept;
            if (solved) {
                p = q;
                return true;
            }
            if (i == 0) {
                first = q;
            }
        }
        p = first;
        return false;
    }
    if (c.pool_plain->size() < 8) {
        (*c.more_pool)();
    }
    p.result.complete = all_known(p) && check(p, *c.pool_plain, *c.pool_cipher);
    return p.result.complete;
}

full_result full_attack(const network &n, statistic kind, const stage_data &data,
                        std::vector<block> &pool_plain, std::vector<block> &pool_cipher,
                        const std::function<void()> &more_pool) {
    std::uint64_t tried = 0;
    peeling p{};
    p.n = &n;
    p.end = n.step_count;
    p.result.key_bits = key_bits(n);
    p.tried = &tried;
    attack_context c{&n, kind, &data, &pool_plain, &pool_cipher, &more_pool, max_branches_in_all};
    solve(c, p);
    if (all_known(p) && !p.result.complete && p.result.missing.empty()) {
        p.result.missing = "the keys found do not encipher every pair as the network does";
    }
    std::copy(p.keys, p.keys + max_round_keys, p.result.keys);
    p.result.trials = tried;
    return p.result;
}

} // namespace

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

full_result full_differential(const network &n, const oracle &encipher, double c,
                              std::uint64_t seed) {
    std::uint64_t state = seed;
    std::vector<block> pool_plain;
    std::vector<block> pool_cipher;
    std::uint64_t asked = 0;
    const auto ask = [&](block x) {
        ++asked;
        const block y = encipher(x);
        pool_plain.push_back(x);
        pool_cipher.push_back(y);
        return y;
    };
    const auto more_pool = [&] {
        for (int i = 0; i < 8; ++i) {
            ask(draw_block(n, state));
        }
    };
    const stage_data data = [&](const trail &t, unsigned end, const block keys[],
                                std::vector<block> &plain, std::vector<block> &y) {
        const std::size_t pairs =
            static_cast<std::size_t>(std::min(65536.0, std::ceil(c / std::fabs(t.weight))));
        for (std::size_t i = 0; i < pairs; ++i) {
            const block x = draw_block(n, state);
            const block x2 = static_cast<block>(x ^ t.input);
            plain.push_back(x);
            plain.push_back(x2);
            y.push_back(undo_steps(n, end, n.step_count, ask(x), keys));
            y.push_back(undo_steps(n, end, n.step_count, ask(x2), keys));
        }
        return pairs;
    };
    // A stage may crown a wrong guess, which the check against the pool's pairs finds: the
    // attack then starts again with twice the pairs, up to four times.
    full_result result;
    std::uint64_t trials = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        result = full_attack(n, statistic::differential, data, pool_plain, pool_cipher, more_pool);
        trials += result.trials;
        if (result.complete || result.stages.empty() ||
            result.missing.find("too many") != std::string::npos) {
            break;
        }
        c *= 2;
    }
    result.trials = trials;
    result.enciphered = asked;
    return result;
}

full_result full_linear(const network &n, const block *plain, const block *cipher,
                        std::size_t pairs) {
    std::vector<block> pool_plain(plain, plain + pairs);
    std::vector<block> pool_cipher(cipher, cipher + pairs);
    const stage_data data = [&](const trail &, unsigned end, const block keys[],
                                std::vector<block> &p, std::vector<block> &y) {
        p = pool_plain;
        y.clear();
        for (const block c : pool_cipher) {
            y.push_back(undo_steps(n, end, n.step_count, c, keys));
        }
        return pairs;
    };
    return full_attack(n, statistic::linear, data, pool_plain, pool_cipher, [] {});
}

experiment attack_experiment(const network &n, statistic kind, const trail &t,
                             std::uint64_t pairs, unsigned trials, std::uint64_t seed) {
    experiment e{pairs, trials, 0};
    unsigned end = 0;
    last_round r{};
    if (!attack_shape(n, &end, r)) {
        return e;
    }
    std::uint64_t state = seed;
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
        const attack_result a =
            kind == statistic::differential
                ? differential_attack(n, r, t, y.data(), pairs)
                : linear_attack(n, r, t, plain.data(), y.data(), pairs);
        const block right = static_cast<block>(keys[r.key] & a.target);
        const bool unique = a.candidates.size() < 2 ||
                            (kind == statistic::differential
                                 ? a.candidates[0].count > a.candidates[1].count
                                 : std::fabs(a.candidates[0].bias) > std::fabs(a.candidates[1].bias));
        e.successes += a.candidates[0].subkey == right && unique ? 1 : 0;
    }
    return e;
}

} // namespace spn
