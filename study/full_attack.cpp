// The full attacks: peeling a network round by round, with the last-round attacks of
// study/lastround.hpp for each round key.
#include "study/full_attack.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "study/keygen.hpp"
#include "study/wide_trails.hpp"

namespace spn {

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
    bool schedule_tried; // the master key's search has run (PRESENT-80)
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

// The trail for the next stage: among the best trails of the distinguisher whose output
// activates one of the S-boxes in uncovered (a nibble mask at the last S-layer's input), the
// one with the least work, 16^k guesses (k S-boxes active at its output) times the pairs it
// needs, about 1/p for a characteristic and 1/bias^2 for a linear trail. False when none has
// any weight.
// On a wide network, the best trail whose end activates an S-box among those uncovered and at
// most four in all (wide_best_trail, backward from the ends of one S-box in the last layer or
// the one before it): the fewest pairs, within 2^16 guesses.
bool next_trail(const network &n, statistic kind, unsigned end, block uncovered, trail &out) {
    if (!exact_width(n)) {
        wide_query q;
        q.touch = uncovered;
        q.max_active = 4;
        q.accept = untied_wide_trails(kind);
        return wide_best_trail(n, kind, end, q, out) && magnitude(out) != 0;
    }
    trail_query q{.touch = uncovered, .top = 64};
    q.accept = untied_trails(kind);
    const std::vector<trail> trails = best_trails(n, kind, end, q);
    double least = 0;
    bool found = false;
    for (const trail &t : trails) {
        if (magnitude(t) == 0) {
            continue;
        }
        const unsigned k = active_nibble_count(t.output);
        const double w = magnitude(t);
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
        bits += static_cast<unsigned>(std::popcount(mask));
    }
    if (bits > every_key_bits) {
        char why[80];
        std::snprintf(why, sizeof why, "%u key bits that no trail reaches: too many to search",
                      bits);
        p.result.missing = why;
        p.result.shortfall = full_shortfall::too_many_bits;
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
            const block found = pt.key == partial_key ? partial_found : 0;
            p.keys[pt.key] = static_cast<block>(found | deposit_bits(rest, pt.mask));
            rest >>= std::popcount(pt.mask);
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
    p.result.shortfall = full_shortfall::no_key_fits;
    return false;
}

// Whether the master key's search applies: PRESENT-80 cut to its first rounds, its last round
// key found and no other.
bool schedule_applies(const peeling &p) {
    const network &n = *p.n;
    if (p.schedule_tried || n.schedule != key_schedule::present80 || n.key_count != n.rounds + 1 ||
        !p.known[n.key_count - 1]) {
        return false;
    }
    for (unsigned k = 0; k + 1 < n.key_count; ++k) {
        if (p.known[k]) {
            return false;
        }
    }
    return true;
}

// The 16 bits of PRESENT-80's key register that its last round key leaves, searched: each
// value's master key gives every round key, checked against the pairs. True when one fits;
// else the round keys are taken as independent and the attack goes on.
bool schedule_search(peeling &p, const std::vector<block> &plain,
                     const std::vector<block> &cipher) {
    const network &n = *p.n;
    p.schedule_tried = true;
    const unsigned last = n.key_count - 1;
    stage s{};
    s.kind = stage_kind::master_key;
    s.key = last;
    s.target = 0;
    s.pairs = plain.size();
    peeling q = p;
    for (std::uint32_t low = 0; low < (1U << 16); ++low) {
        std::uint8_t master[max_master_key_bytes] = {};
        present80_master_key(last + 1, p.keys[last], static_cast<std::uint16_t>(low), master);
        schedule_keys(n, master, q.keys);
        ++s.trials;
        if (check(q, plain, cipher)) {
            std::copy(q.keys, q.keys + max_round_keys, p.keys);
            std::fill(p.known, p.known + n.key_count, true);
            s.found = low;
            p.result.master_found = true;
            std::copy(master, master + max_master_key_bytes, p.result.master);
            break;
        }
    }
    add_trials(p, s.trials);
    p.result.stages.push_back(s);
    return p.result.master_found;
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

// Every guess tied with the winner is followed (on the fresh bits, those no stage before
// guessed), then the next ones by rank up to guesses_followed values in all. False, with the
// values left as they were, when the stage singles out nothing: no pair counts for any guess,
// or more values tie at the top than max_branches.
bool extend(std::vector<choice> &values, const attack_result &a, block fresh) {
    const std::uint64_t top = guess_score(a, a.candidates.front());
    if (top == 0) {
        return false;
    }
    std::vector<choice> next;
    unsigned rank = 0;
    std::vector<block> seen;
    for (const subkey_score &candidate : a.candidates) {
        const bool tie = guess_score(a, candidate) == top;
        if (!tie && rank >= guesses_followed) {
            break;
        }
        const block bits = static_cast<block>(candidate.subkey & fresh);
        if (std::find(seen.begin(), seen.end(), bits) != seen.end()) {
            continue;
        }
        seen.push_back(bits);
        if (tie && seen.size() > max_branches) {
            return false;
        }
        const unsigned r = tie ? 0 : rank;
        for (const choice &v : values) {
            next.push_back({static_cast<block>(v.value | bits), v.ranks + r});
        }
        ++rank;
    }
    std::stable_sort(next.begin(), next.end(),
                     [](const choice &x, const choice &y) { return x.ranks < y.ranks; });
    if (next.size() > max_branches) {
        next.resize(max_branches);
    }
    values = next;
    return true;
}

// Makes sure the pool holds a few pairs, for the stages and checks that need some.
void fill_pool(const attack_context &c) {
    if (c.pool_plain->size() < 8) {
        (*c.more_pool)();
    }
}

// What the counter stages of one round key found: the S-boxes of the last S-layer whose key
// bits they cover (nibbles of its input), the values of the round key they allow (the winners'
// bits, and those of the guesses close to them), and where their stages begin in the result;
// or, when a stage singled out nothing, why (and the stages stop there).
struct round_found {
    block covered;
    std::vector<choice> values;
    std::size_t first_stage;
    std::string nothing;
};

// Why a counter stage singled out nothing, for the attack's missing: "the counters of K5 &
// 0x0F0F: no pair kept by the filter".
std::string nothing_found(const network &n, const stage &s) {
    const attack_result &a = s.attack;
    char what[160];
    const int digits = static_cast<int>(n.width / 4);
    const int head =
        std::snprintf(what, sizeof what, "the counters of %s & 0x%0*llX: ", n.key_names[s.key],
                      digits, static_cast<unsigned long long>(s.target));
    const std::size_t tied = guesses_at_top(a);
    const std::size_t room = sizeof what - static_cast<std::size_t>(head);
    if (a.kind == statistic::differential && a.kept == 0) {
        std::snprintf(what + head, room, "no pair kept by the filter");
    } else if (guess_score(a, a.candidates.front()) == 0) {
        std::snprintf(what + head, room, "no pair counts for any guess");
    } else {
        std::snprintf(what + head, room, "%zu guesses tied at the top, more than are followed",
                      tied);
    }
    return what;
}

// The counter stages of the round key of r: one last-round attack after another, each with the
// trail of least work that activates an S-box not covered yet, until all are covered or no
// trail reaches the rest. Each stage covers one S-box at least: there are at most as many
// stages as S-boxes in a layer.
round_found counter_stages(const attack_context &c, peeling &p, const last_round &r) {
    const network &n = *c.n;
    const block all_sboxes = block_mask(n);
    round_found f{0, {{0, 0}}, p.result.stages.size(), {}};
    trail t{};
    for (unsigned stages = 0;
         stages < n.width / 4 && f.covered != all_sboxes &&
         next_trail(n, c.kind, r.s_step, static_cast<block>(all_sboxes & ~f.covered), t);
         ++stages) {
        std::vector<block> plain;
        std::vector<block> y;
        const std::size_t pairs = (*c.data)(t, p.end, p.keys, plain, y);
        stage s{};
        s.kind = stage_kind::counters;
        s.key = r.key;
        s.attack = c.kind == statistic::differential
                       ? differential_attack(n, r, t, y.data(), pairs)
                       : linear_attack(n, r, t, plain.data(), y.data(), pairs);
        s.target = s.attack.target;
        s.found = s.attack.candidates[0].subkey;
        s.pairs = pairs;
        s.trials = s.attack.guesses;
        // The bits under S-boxes covered before stay as they were found.
        const block fresh = static_cast<block>(s.target & ~target_bits(n, r, f.covered));
        add_trials(p, s.trials);
        p.result.stages.push_back(s);
        if (!extend(f.values, s.attack, fresh)) {
            f.nothing = nothing_found(n, s);
            break;
        }
        f.covered = static_cast<block>(f.covered | nibble_mask(t.output));
    }
    return f;
}

bool solve(attack_context &c, peeling &p);

// Follows the values of round key k that its stages allow, each in turn through the rest of
// the network, the winners' first, within the branches left; p is left with the first value
// that succeeds, or with the winners' when none does.
bool follow_values(attack_context &c, peeling &p, unsigned k, const round_found &f) {
    peeling first{};
    for (std::size_t i = 0; i < f.values.size(); ++i) {
        if (i > 0) {
            if (c.branches_left == 0) {
                break;
            }
            --c.branches_left;
        }
        peeling q = p;
        q.keys[k] = f.values[i].value;
        q.known[k] = true;
        for (std::size_t j = f.first_stage; j < q.result.stages.size(); ++j) {
            stage &st = q.result.stages[j];
            st.found = static_cast<block>(f.values[i].value & st.target);
        }
        // The rounds after this one may branch too, with half the budget left at most: the
        // rest stays for the other values of this round key.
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

// Peels the network from the state p to its end, a round key at a time: from one pair when
// every key before it is known, by an exhaustive search where no last round is left, else by
// counter stages, the bits no trail reaches searched exhaustively, and each value the stages
// allow followed in turn. True once every round key is found and they encipher the pool's
// pairs as the network does. Each round finds a round key at least: at most key_count rounds.
bool solve(attack_context &c, peeling &p) {
    const network &n = *c.n;
    for (unsigned round = 0; round < n.key_count; ++round) {
        peel(p);
        if (all_known(p) || p.end == 0) {
            break;
        }
        if (schedule_applies(p)) {
            fill_pool(c);
            if (schedule_search(p, *c.pool_plain, *c.pool_cipher)) {
                break;
            }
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
            // The search needs pairs to check its keys on (the differential attack has asked
            // for none yet when no round is attacked first).
            fill_pool(c);
            if (!exhaustive(p, max_round_keys, 0, 0, *c.pool_plain, *c.pool_cipher)) {
                break;
            }
            continue;
        }
        const round_found f = counter_stages(c, p, r);
        if (!f.nothing.empty()) {
            p.result.missing = f.nothing;
            p.result.shortfall = full_shortfall::stage_found_nothing;
            break;
        }
        if (f.covered == block_mask(n)) {
            return follow_values(c, p, k, f);
        }
        fill_pool(c);
        if (!exhaustive(p, k, target_bits(n, r, f.covered), f.values.front().value, *c.pool_plain,
                        *c.pool_cipher)) {
            break;
        }
    }
    fill_pool(c);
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
        p.result.shortfall = full_shortfall::keys_fail_check;
    }
    std::copy(p.keys, p.keys + max_round_keys, p.result.keys);
    p.result.trials = tried;
    if (p.result.master_found) {
        p.result.key_bits = 8 * master_key_bytes(n.schedule);
    }
    return p.result;
}

} // namespace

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
            static_cast<std::size_t>(std::min(65536.0, std::ceil(c / t.probability)));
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
            result.shortfall == full_shortfall::too_many_bits) {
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

} // namespace spn
