// The best trail over R rounds: Matsui's branch and bound, with the bounds of the shorter numbers
// of rounds, refined.
//
// The search walks the trails round by round and S-box by S-box, and drops a partial trail as
// soon as its weight plus a lower bound on the rounds still to come exceeds a cut. It starts
// from a seed, a trail one round longer than the best of R - 1 rounds (a round appended or put
// before, the two rounds at that end re-chosen from the tables below), and from the best split
// of R into shorter numbers of rounds as a lower bound. It looks for trails under a threshold T
// from that lower bound up: each T that yields none proves every trail heavier, and once the
// proof reaches the seed's weight, or a last search finds nothing lighter than the seed, the
// seed is the best. The refinements, in the order they cut:
//
//   - The first two rounds are walked by the second round's outputs, one group of nibbles at a
//     time, when the first permutation splits into groups of at most four nibbles (PRESENT,
//     GIFT, every network of 16 bits): for each group, the least weight of the two rounds to its
//     outputs (the first round's inputs free) is a table, sorted. Otherwise the first round is
//     walked by its outputs, each active S-box taking the lightest input to the output chosen.
//   - Likewise the last two rounds are not walked: their least weight from the value before them
//     is a sum of table lookups, one a group.
//   - The bound on the rounds after round r: the best weight of that many rounds; the least
//     next S-layer's weight from the next value's bits so far plus the best weight of the rounds
//     after it; and the least two-round weight from those bits (the least over the values that
//     hold them, a table) plus the best weight of the rounds after those two.
//   - Each S-box's moves are sorted by weight, so a loop stops at the first move too heavy; the
//     S-boxes of a round still to be chosen count their lightest moves; the moves kept are taken
//     in the order of their bounds, the most promising first.
//   - A memory of the round values walked (per thread), with a lower bound on the rounds left
//     from each, learned when the walk below it ended: it cuts a value met again, in this search
//     and in the later ones (thresholds, and longer numbers of rounds of the same model).
//   - A permutation that commutes with moving the nibbles around (GIFT's does, for a group of 16
//     such moves) gives trails of equal weight in each position: the first walked round's first
//     active S-box is then taken among one representative a class.
//   - Threshold raises go to the least weight cut over the old threshold when weights are whole
//     bits (it is a proved bound), else up one bit.
//
// The walk's weights are fixed-point lower bounds of the exact weights, so a cut is safe; a
// trail reached is compared exactly. Threads take the walk's first two levels in turn; ties
// between trails of equal weight go to the one earlier in the walk's order, so that the result
// is the same whatever the number of threads.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "study/trail_search_internal.hpp"

namespace spn {

using namespace search_detail;

namespace {

// ---- Symmetry ----

// Nibble maps sigma under which every round's permutation carries the nibble structure: then the
// map applied to a trail's every value, conjugated by each permutation in turn, gives a trail of
// the same weight. Candidates are the rotations, the XOR translations and the digit-wise shifts
// of the nibble index; each is checked, and the classes are the orbits of those that pass.
bool carries_nibbles(const unsigned sigma[], unsigned nibbles, const std::uint8_t perm[],
                     unsigned next[]) {
    // next(P(bit)) = P(sigma(bit)), bit 4j + t going to 4 sigma(j) + t.
    unsigned image[max_search_bits];
    for (unsigned bit = 0; bit < 4 * nibbles; ++bit) {
        image[perm[bit]] = perm[4 * sigma[bit / 4] + bit % 4];
    }
    for (unsigned j = 0; j < nibbles; ++j) {
        const unsigned to = image[4 * j] / 4;
        for (unsigned t = 0; t < 4; ++t) {
            if (image[4 * j + t] != 4 * to + t) {
                return false;
            }
        }
        next[j] = to;
    }
    return true;
}

struct symmetry {
    unsigned order[max_search_nibbles]; // positions, each class's representative first
    bool representative[max_search_nibbles];
    unsigned class_of[max_search_nibbles]; // classes numbered in the order's order
    unsigned classes;
};

// The classes of round at_round's positions (0 or 1) over the rounds [first, first + rounds).
symmetry find_symmetry(const engine &e, unsigned first, unsigned rounds, unsigned at_round) {
    const unsigned n = e.nibbles;
    std::vector<std::vector<unsigned>> candidates;
    const auto add = [&](auto f) {
        std::vector<unsigned> s(n);
        for (unsigned j = 0; j < n; ++j) {
            s[j] = f(j);
        }
        candidates.push_back(s);
    };
    for (unsigned c = 1; c < n; ++c) {
        add([&](unsigned j) { return (j + c) % n; });
        if ((n & (n - 1)) == 0) {
            add([&](unsigned j) { return j ^ c; });
        }
    }
    for (unsigned low = 2; low < n; ++low) {
        if (n % low != 0) {
            continue;
        }
        const unsigned high = n / low;
        for (unsigned c = 1; c < low; ++c) {
            add([&](unsigned j) { return (j / low) * low + (j % low + c) % low; });
        }
        for (unsigned c = 1; c < high; ++c) {
            add([&](unsigned j) { return ((j / low + c) % high) * low + j % low; });
        }
    }
    unsigned parent[max_search_nibbles];
    for (unsigned j = 0; j < n; ++j) {
        parent[j] = j;
    }
    const auto root = [&](unsigned j) {
        while (parent[j] != j) {
            j = parent[j];
        }
        return j;
    };
    for (const std::vector<unsigned> &c : candidates) {
        unsigned sigma[max_search_nibbles];
        unsigned at[max_search_nibbles];
        std::copy(c.begin(), c.end(), sigma);
        std::copy(c.begin(), c.end(), at);
        bool holds = true;
        for (unsigned r = 0; r + 1 < rounds && holds; ++r) {
            unsigned next[max_search_nibbles];
            holds = carries_nibbles(sigma, n, e.perms[e.perm_of[first + r]]->perm, next);
            std::copy(next, next + n, sigma);
            if (r + 1 == at_round) {
                std::copy(next, next + n, at);
            }
        }
        if (!holds) {
            continue;
        }
        for (unsigned j = 0; j < n; ++j) {
            const unsigned a = root(j);
            const unsigned b = root(at[j]);
            parent[std::max(a, b)] = std::min(a, b);
        }
    }
    symmetry s{};
    unsigned k = 0;
    for (unsigned j = 0; j < n; ++j) {
        if (root(j) != j) {
            continue;
        }
        for (unsigned i = j; i < n; ++i) {
            if (root(i) == j) {
                s.order[k++] = i;
                s.representative[i] = i == j;
                s.class_of[i] = s.classes;
            }
        }
        ++s.classes;
    }
    return s;
}

// ---- One search: the rounds [first, first + rounds) under a threshold ----

constexpr unsigned task_bits = 22;
constexpr std::uint64_t no_task = (std::uint64_t{1} << task_bits) - 1;
constexpr fixed unreached = std::numeric_limits<fixed>::max() / 4;

// How the walk begins: by the first round's outputs, or by the second round's outputs a group
// at a time, the first two rounds' weight from the permutation's start tables.
enum class start_kind { pattern, two_rounds };

struct segment {
    const engine *e;
    unsigned first;
    unsigned rounds;
    const perm_tables *perm[max_search_rounds]; // after each round of the segment
    fixed bound[max_search_rounds + 1];         // bound[j]: j rounds ending the segment
    start_kind start;
    unsigned walked; // the round whose input the leaf takes; rounds before it are walked
    bool two_rounds; // the leaf is a two-round table lookup (else the last S-layer alone)
    symmetry sym;    // classes of the first round's positions (of the second's, two_rounds)
    unsigned start_group_order[max_search_nibbles]; // two_rounds: the groups in walk order
    std::uint64_t representative_mask; // two_rounds, one class: the representative's nibble
};

// A walker's memory of the round states it has walked, by the rounds left and the value. It
// keeps a lower bound on the weight of the rounds left from that value, learned when the walk
// below it ended: as much as the lightest trail found or cut there. A later visit whose weight
// plus that bound exceeds the cut is cut at once, in this search or a later one, as the bound
// holds whatever the threshold. And a later visit in this search no lighter than an earlier one
// (as light, and from the same or an earlier pattern) has nothing to add: every trail through
// it has a twin through the earlier visit that weighs no more and comes first in the walk's
// order. It forgets by overwriting.
struct seen_entry {
    std::uint64_t state;
    packed prefix;      // the earlier visit's weight so far
    fixed rest;         // the bound on the rounds left
    std::uint32_t task; // the earlier visit's pattern
    std::uint16_t tag;  // rounds left (and the round, when rounds differ), 0 for an empty entry
    std::uint16_t generation; // the search the prefix is from
};

// One table for every thread of a search (what one thread learns cuts the others' walks), its
// entries read and written whole under striped locks when threads share it.
struct seen_table {
    std::vector<seen_entry> entries;
    unsigned bits = 0;
    bool locking = false;
    std::unique_ptr<std::atomic_flag[]> locks;
};

constexpr unsigned lock_stripes = 4096;

struct seen_hold {
    seen_table &t;
    std::size_t slot;
    seen_hold(seen_table &table, std::size_t i) : t(table), slot(i % lock_stripes) {
        if (t.locking) {
            while (t.locks[slot].test_and_set(std::memory_order_acquire)) {
            }
        }
    }
    ~seen_hold() {
        if (t.locking) {
            t.locks[slot].clear(std::memory_order_release);
        }
    }
    seen_hold(const seen_hold &) = delete;
    seen_hold &operator=(const seen_hold &) = delete;
};

// A start of the walk the threads share out, in the walk's order: the first two S-boxes of the
// first round (alone marking a pattern of one S-box, to be taken as it is), or the outputs of the
// second round's first groups.
struct task {
    std::uint8_t index; // the order index (the level) of the last choice
    bool alone;
    fixed weight;
    packed exact;
    std::uint64_t y;
    std::uint64_t x; // its next value, so far
};

struct shared {
    const segment *s;
    packed threshold;
    bool seeded = false; // a trail of weight seed is known: only lighter ones are wanted
    packed seed = 0;
    std::atomic<std::uint64_t> key; // the best's upper weight << task_bits | its task
    std::mutex lock;
    bool found = false;
    packed best = 0;
    unsigned best_task = 0;
    std::uint64_t best_y[max_search_rounds] = {};
    std::atomic<std::uint64_t> next_task{0};
    std::atomic<std::uint64_t> nodes{0};
    std::atomic<bool> stop{false};
    const budget *limit;
    std::uint64_t nodes_before = 0; // of the call, before this search
};

struct walker {
    shared *sh;
    const segment *s;
    const sbox_moves *sb;
    unsigned task;
    std::uint64_t y[max_search_rounds];
    std::uint64_t nodes = 0;
    std::uint64_t flushed = 0;
    seen_table *seen = nullptr;
    std::uint16_t generation = 0;
};

// The weight a node's lower bound must not exceed to be kept: the best's (less one unit when the
// best is from this or an earlier pattern, which wins ties), or the threshold's.
fixed cut_of(const walker &w) {
    const std::uint64_t key = w.sh->key.load(std::memory_order_relaxed);
    const auto weight = static_cast<fixed>(key >> task_bits);
    const unsigned t = static_cast<unsigned>(key & no_task);
    return t <= w.task ? weight - 1 : weight;
}

void flush_nodes(walker &w);

inline void count_node(walker &w) {
    if (++w.nodes - w.flushed >= 4096) {
        flush_nodes(w);
    }
}

void flush_nodes(walker &w) {
    const std::uint64_t total =
        w.sh->nodes.fetch_add(w.nodes - w.flushed, std::memory_order_relaxed) + w.nodes - w.flushed;
    w.flushed = w.nodes;
    if (over_budget(*w.sh->limit, w.sh->nodes_before + total)) {
        w.sh->stop.store(true, std::memory_order_relaxed);
    }
}

bool stopped(const walker &w) {
    return w.sh->stop.load(std::memory_order_relaxed);
}

std::uint16_t seen_tag(const segment &s, unsigned r) {
    const unsigned left = s.rounds - r;
    return static_cast<std::uint16_t>(s.e->uniform ? left : (s.first + r) << 7 | left);
}

std::size_t seen_slot(const walker &w, unsigned r, std::uint64_t x) {
    const std::uint64_t h = (x ^ (std::uint64_t{seen_tag(*w.s, r)} << 50)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(h >> (64 - w.seen->bits));
}

// A whole trail reached: kept when it is no heavier than the threshold and lighter than the best
// (or as heavy, from an earlier pattern). Returns its weight.
fixed reach(walker &w, fixed lower, packed exact) {
    if (lower > cut_of(w)) {
        return lower;
    }
    shared &sh = *w.sh;
    if (compare_packed(exact, sh.threshold) > 0 ||
        (sh.seeded && compare_packed(exact, sh.seed) >= 0)) {
        return lower;
    }
    const std::lock_guard<std::mutex> hold(sh.lock);
    if (sh.found) {
        const int c = compare_packed(exact, sh.best);
        if (c > 0 || (c == 0 && w.task >= sh.best_task)) {
            return lower;
        }
    }
    sh.found = true;
    sh.best = exact;
    sh.best_task = w.task;
    std::copy(w.y, w.y + w.s->walked, sh.best_y);
    sh.key.store(static_cast<std::uint64_t>(upper_fixed(exact)) << task_bits | w.task,
                 std::memory_order_relaxed);
    return lower;
}

// The leaf's weight from the value x before round walked: two rounds from the tables, or the
// last S-layer alone.
fixed leaf_weight(const segment &s, std::uint64_t x, packed *exact) {
    if (!s.two_rounds) {
        return last_layer(s.e->sbox, s.e->nibbles, x, exact);
    }
    const perm_tables &p = *s.perm[s.walked];
    fixed w = 0;
    packed e = 0;
    for (unsigned g = 0; g < p.group_count; ++g) {
        const perm_group &gr = p.groups[g];
        const std::uint64_t i = group_index(gr, x);
        w += p.tables[gr.table].lower[i];
        e += p.tables[gr.table].exact[i];
    }
    *exact = e;
    return w;
}

// A lower bound on the rounds after round r from the next value's bits so far.
fixed rest_bound(const segment &s, unsigned r, std::uint64_t x) {
    const unsigned next = r + 1;
    const unsigned after = s.rounds - next; // rounds from next to the end
    const perm_tables &p = *s.perm[next];
    if (next == s.walked && s.two_rounds) {
        return two_round_bound(p, x);
    }
    if (!p.quarters.empty() && next < s.walked) {
        // both bounds from one lookup a quarter
        std::uint64_t layer = 0;
        std::uint64_t two = 0;
        for (std::uint64_t v = x; v != 0; v >>= 16) {
            const std::uint32_t q = p.quarters[v & 0xFFFF];
            layer += q & 0xFFFF;
            two += q >> 16;
        }
        const fixed layer_bits = static_cast<fixed>(layer) << superset_shift;
        const fixed two_bits = static_cast<fixed>(two) << superset_shift;
        return std::max(
            {s.bound[after], layer_bits + s.bound[after - 1], two_bits + s.bound[after - 2]});
    }
    const fixed layer = last_layer_bound(s.e->sbox, x);
    if (next == s.walked) {
        return layer; // the last S-layer
    }
    fixed best = std::max(s.bound[after], layer + s.bound[after - 1]);
    if (p.grouped && after >= 2) {
        best = std::max(best, two_round_bound(p, x) + s.bound[after - 2]);
    }
    return best;
}

fixed walk_round(walker &w, unsigned r, std::uint64_t x, fixed weight, packed exact);

// The value after round r's outputs goes on: to round r + 1, or to the leaf.
fixed next_round(walker &w, unsigned r, std::uint64_t x, fixed weight, packed exact) {
    const segment &s = *w.s;
    if (r + 1 == s.walked) {
        packed leaf = 0;
        const fixed lw = leaf_weight(s, x, &leaf);
        return reach(w, weight + lw, exact + leaf);
    }
    return walk_round(w, r + 1, x, weight, exact);
}

using round_frame = active_sboxes;

// Round r's outputs from its i-th active S-box on; returns the least weight reached or cut.
// The moves are taken in the order of their bounds (ties by weight): the most promising first,
// so that a trail under the cut, if there is one, is met early.
// rest is the bound on the rounds after r from x, the next value so far.
fixed choose(walker &w, unsigned r, const round_frame &f, unsigned i, std::uint64_t y,
             std::uint64_t x, fixed rest, fixed weight, packed exact) {
    const segment &s = *w.s;
    const sbox_moves &sb = *w.sb;
    const perm_tables &p = *s.perm[r];
    const unsigned a = f.value[i];
    const unsigned pos = f.position[i];
    // the bound holds for every move, as setting more bits never lowers it
    const fixed plain = f.rest[i + 1] + rest;
    fixed least = unreached;
    struct candidate {
        fixed bound;
        fixed rest;
        unsigned m;
    };
    candidate c[16];
    unsigned n = 0;
    fixed cut = cut_of(w);
    for (unsigned m = 0; m < sb.from_count[a]; ++m) {
        const move &mv = sb.from[a][m];
        const fixed wm = weight + mv.lower;
        if (wm + plain > cut) {
            least = std::min(least, wm + plain); // the moves are lightest first
            break;
        }
        count_node(w);
        const fixed after = std::max(rest, rest_bound(s, r, x | p.spread[pos][mv.out]));
        const fixed bound = wm + f.rest[i + 1] + after;
        if (bound > cut) {
            least = std::min(least, bound);
            continue;
        }
        if (i + 1 == f.count && r + 1 < s.walked) {
            // the next round's memory entry, fetched ahead of its walk
            __builtin_prefetch(&w.seen->entries[seen_slot(w, r + 1, x | p.spread[pos][mv.out])]);
        }
        unsigned k = n++;
        while (k > 0 && c[k - 1].bound > bound) {
            c[k] = c[k - 1];
            --k;
        }
        c[k] = {bound, after, m};
    }
    for (unsigned k = 0; k < n; ++k) {
        if (stopped(w)) {
            return least;
        }
        cut = cut_of(w);
        if (c[k].bound > cut) {
            return std::min(least, c[k].bound); // the rest are no lighter
        }
        const move &mv = sb.from[a][c[k].m];
        const fixed wm = weight + mv.lower;
        const std::uint64_t xm = x | p.spread[pos][mv.out];
        const std::uint64_t ym = y | std::uint64_t{mv.out} << (4 * pos);
        if (i + 1 < f.count) {
            least =
                std::min(least, choose(w, r, f, i + 1, ym, xm, c[k].rest, wm, exact + mv.exact));
        } else {
            w.y[r] = ym;
            least = std::min(least, next_round(w, r, xm, wm, exact + mv.exact));
        }
    }
    return least;
}

fixed walk_round(walker &w, unsigned r, std::uint64_t x, fixed weight, packed exact) {
    const std::size_t slot = seen_slot(w, r, x);
    const std::uint16_t tag = seen_tag(*w.s, r);
    seen_entry e;
    {
        const seen_hold hold(*w.seen, slot);
        e = w.seen->entries[slot];
    }
    if (e.tag == tag && e.state == x) {
        if (weight + e.rest > cut_of(w)) {
            return weight + e.rest;
        }
        if (e.generation == w.generation) {
            const int c = compare_packed(e.prefix, exact);
            if (c < 0 || (c == 0 && e.task <= w.task)) {
                return weight + e.rest;
            }
        }
    }
    round_frame f;
    split_active(x, w.s->e->nibbles, *w.sb, f);
    const segment &s = *w.s;
    const fixed after = std::max(s.bound[s.rounds - r - 1], rest_bound(s, r, 0));
    const fixed least = choose(w, r, f, 0, 0, 0, after, weight, exact);
    if (stopped(w)) {
        return least; // not walked to the end: nothing learned
    }
    // the entry may have been overwritten since; it is this state's again
    const fixed rest = least - weight;
    const seen_hold hold(*w.seen, slot);
    seen_entry &now = w.seen->entries[slot];
    const bool same = now.tag == tag && now.state == x;
    now.rest = same ? std::max(now.rest, rest) : rest;
    if (!same || now.generation != w.generation || compare_packed(exact, now.prefix) < 0) {
        now.prefix = exact;
        now.task = w.task;
        now.generation = w.generation;
    }
    now.state = x;
    now.tag = tag;
    return least;
}

// ---- The walk's start: the first round's patterns ----

fixed take_pattern(walker &w, std::uint64_t y0, std::uint64_t x, fixed weight, packed exact) {
    w.y[0] = y0;
    return next_round(w, 0, x, weight, exact);
}

// The first round's patterns that extend y0 by S-boxes at positions after order index k.
fixed extend_pattern(walker &w, unsigned k, std::uint64_t y0, std::uint64_t x, fixed weight,
                     packed exact) {
    const segment &s = *w.s;
    const sbox_moves &sb = *w.sb;
    const perm_tables &p = *s.perm[0];
    const fixed after = s.bound[s.rounds - 1];
    fixed least = unreached;
    for (unsigned oi = k + 1; oi < s.e->nibbles; ++oi) {
        if (weight + sb.lightest + after > cut_of(w)) {
            return std::min(least, weight + sb.lightest + after);
        }
        const unsigned pos = s.sym.order[oi];
        for (unsigned b = 1; b < 16; ++b) {
            const fixed wb = weight + sb.min_to[b];
            if (wb + after > cut_of(w)) {
                least = std::min(least, wb + after);
                continue;
            }
            if (stopped(w)) {
                return least;
            }
            count_node(w);
            const std::uint64_t xb = x | p.spread[pos][b];
            const fixed bound = wb + rest_bound(s, 0, xb);
            if (bound > cut_of(w)) {
                least = std::min(least, bound);
                continue;
            }
            const std::uint64_t yb = y0 | std::uint64_t{b} << (4 * pos);
            const packed eb = exact + sb.min_to_exact[b];
            least = std::min(least, take_pattern(w, yb, xb, wb, eb));
            least = std::min(least, extend_pattern(w, oi, yb, xb, wb, eb));
        }
    }
    return least;
}

// ---- The walk's start: the second round's outputs by groups ----

// Whether the second round's outputs are their class's chosen form: the first class they touch
// has its representative active. (With one class, the first group's walk sees to it.)
bool canonical(const segment &s, std::uint64_t y) {
    if (s.sym.classes <= 1 || s.sym.classes == s.e->nibbles) {
        return true;
    }
    unsigned first_class = max_search_nibbles;
    unsigned rep = 0;
    for (unsigned j = 0; j < s.e->nibbles; ++j) {
        if (((y >> (4 * j)) & 0xF) != 0 && s.sym.class_of[j] < first_class) {
            first_class = s.sym.class_of[j];
        }
    }
    for (unsigned j = 0; j < s.e->nibbles; ++j) {
        if (s.sym.class_of[j] == first_class && s.sym.representative[j]) {
            rep = j;
        }
    }
    return ((y >> (4 * rep)) & 0xF) != 0;
}

// The groups of the second round's outputs from the level-th on; y holds the outputs so far and
// x the third round's input so far.
fixed choose_groups(walker &w, unsigned level, std::uint64_t y, std::uint64_t x, fixed weight,
                    packed exact) {
    const segment &s = *w.s;
    const perm_tables &first = *s.perm[0];
    const perm_tables &second = *s.perm[1];
    const unsigned nibbles = s.e->nibbles;
    if (level == first.group_count) {
        if (y == 0 || !canonical(s, y)) {
            return unreached;
        }
        w.y[1] = y;
        return next_round(w, 1, x, weight, exact);
    }
    const perm_group &g = first.out_groups[s.start_group_order[level]];
    const start_table &t = first.start_tables[g.table];
    // the bound holds for every value, as setting more bits never lowers it
    const fixed after = std::max(s.bound[s.rounds - 2], rest_bound(s, 1, x));
    fixed least = unreached;
    for (const std::uint32_t index : t.order) {
        const fixed wi = weight + t.lower[index];
        if (wi + after > cut_of(w)) {
            return std::min(least, wi + after); // lightest first
        }
        if (stopped(w)) {
            return least;
        }
        const std::uint64_t yi = group_value(g, index);
        if (level == 0 && s.representative_mask != 0 && (yi & s.representative_mask) == 0) {
            continue;
        }
        count_node(w);
        const std::uint64_t xi = x | permute_state(second, nibbles, yi);
        const fixed bound = wi + rest_bound(s, 1, xi);
        if (bound > cut_of(w)) {
            least = std::min(least, bound);
            continue;
        }
        least =
            std::min(least, choose_groups(w, level + 1, y | yi, xi, wi, exact + t.exact[index]));
    }
    return least;
}

fixed run_task(walker &w, const task &t) {
    const segment &s = *w.s;
    if (s.start == start_kind::two_rounds) {
        return choose_groups(w, t.index + 1, t.y, t.x, t.weight, t.exact);
    }
    const fixed least = take_pattern(w, t.y, t.x, t.weight, t.exact);
    if (t.alone) {
        return least;
    }
    return std::min(least, extend_pattern(w, t.index, t.y, t.x, t.weight, t.exact));
}

// How many groups of the second round's outputs a task chooses: two, or all when there are
// fewer. The same for any number of threads, as the tasks' order settles ties.
constexpr unsigned task_levels = 2;

// The tasks of the walk by groups from the level-th on (as choose_groups walks them).
void make_group_tasks(walker &w, unsigned level, std::uint64_t y, std::uint64_t x, fixed weight,
                      packed exact, std::vector<task> &tasks, fixed *least) {
    const segment &s = *w.s;
    const perm_tables &first = *s.perm[0];
    const perm_tables &second = *s.perm[1];
    if (level == std::min(task_levels, first.group_count)) {
        task t{};
        t.index = static_cast<std::uint8_t>(level - 1);
        t.weight = weight;
        t.exact = exact;
        t.y = y;
        t.x = x;
        tasks.push_back(t);
        return;
    }
    const perm_group &g = first.out_groups[s.start_group_order[level]];
    const start_table &t = first.start_tables[g.table];
    const fixed after = std::max(s.bound[s.rounds - 2], rest_bound(s, 1, x));
    for (const std::uint32_t index : t.order) {
        const fixed wi = weight + t.lower[index];
        if (wi + after > cut_of(w)) {
            *least = std::min(*least, wi + after);
            return;
        }
        const std::uint64_t yi = group_value(g, index);
        if (level == 0 && s.representative_mask != 0 && (yi & s.representative_mask) == 0) {
            continue;
        }
        const std::uint64_t xi = x | permute_state(second, s.e->nibbles, yi);
        const fixed bound = wi + rest_bound(s, 1, xi);
        if (bound > cut_of(w)) {
            *least = std::min(*least, bound);
            continue;
        }
        make_group_tasks(w, level + 1, y | yi, xi, wi, exact + t.exact[index], tasks, least);
    }
}

// The walk's first levels that pass the threshold, in the walk's order.
std::vector<task> make_tasks(walker &w, fixed *least) {
    const segment &s = *w.s;
    const sbox_moves &sb = *w.sb;
    const perm_tables &p = *s.perm[0];
    std::vector<task> tasks;
    if (s.start == start_kind::two_rounds) {
        make_group_tasks(w, 0, 0, 0, 0, 0, tasks, least);
        return tasks;
    }
    const fixed after = s.bound[s.rounds - 1];
    for (unsigned o0 = 0; o0 < s.e->nibbles; ++o0) {
        const unsigned p0 = s.sym.order[o0];
        if (!s.sym.representative[p0]) {
            continue;
        }
        for (unsigned b0 = 1; b0 < 16; ++b0) {
            const fixed w0 = sb.min_to[b0];
            const std::uint64_t x0 = p.spread[p0][b0];
            const fixed bound0 = std::max(w0 + after, w0 + rest_bound(s, 0, x0));
            if (bound0 > cut_of(w)) {
                *least = std::min(*least, bound0);
                continue;
            }
            task one{};
            one.index = static_cast<std::uint8_t>(o0);
            one.alone = true;
            one.weight = w0;
            one.exact = sb.min_to_exact[b0];
            one.y = std::uint64_t{b0} << (4 * p0);
            one.x = x0;
            tasks.push_back(one);
            for (unsigned o1 = o0 + 1; o1 < s.e->nibbles; ++o1) {
                const unsigned p1 = s.sym.order[o1];
                for (unsigned b1 = 1; b1 < 16; ++b1) {
                    const fixed w1 = w0 + sb.min_to[b1];
                    const std::uint64_t x1 = x0 | p.spread[p1][b1];
                    const fixed bound1 = std::max(w1 + after, w1 + rest_bound(s, 0, x1));
                    if (bound1 > cut_of(w)) {
                        *least = std::min(*least, bound1);
                        continue;
                    }
                    task two = one;
                    two.index = static_cast<std::uint8_t>(o1);
                    two.alone = false;
                    two.weight = w1;
                    two.exact = one.exact + sb.min_to_exact[b1];
                    two.y = one.y | std::uint64_t{b1} << (4 * p1);
                    two.x = x1;
                    tasks.push_back(two);
                }
            }
        }
    }
    return tasks;
}

void work(shared &sh, const std::vector<task> &tasks, seen_table *seen, std::uint16_t generation,
          fixed *least) {
    walker w{};
    w.sh = &sh;
    w.s = sh.s;
    w.sb = &sh.s->e->sbox;
    w.seen = seen;
    w.generation = generation;
    for (;;) {
        const std::uint64_t i = sh.next_task.fetch_add(1, std::memory_order_relaxed);
        if (i >= tasks.size() || stopped(w)) {
            break;
        }
        w.task = static_cast<unsigned>(i);
        *least = std::min(*least, run_task(w, tasks[i]));
    }
    sh.nodes.fetch_add(w.nodes - w.flushed, std::memory_order_relaxed);
}

struct outcome {
    bool found;
    bool stopped;
    packed weight;
    std::uint64_t y[max_search_rounds];
    fixed least; // every trail weighs at least this (fixed point), when nothing was found
    std::uint64_t nodes;
};

// What the searches of one call share: the walkers' memory, and the count of searches (the
// memory's generations).
struct search_memory {
    seen_table table;
    std::uint16_t generation = 0;
};

// Every trail of the segment no heavier than the threshold, and the lightest of them.
// With a seed, the trails lighter than it: the cut starts below the seed's weight for every
// pattern.
outcome search_under(const segment &s, packed threshold, const packed *seed, unsigned threads,
                     const budget &limit, std::uint64_t nodes_before, search_memory &memory) {
    shared sh;
    sh.s = &s;
    sh.threshold = threshold;
    sh.key.store(static_cast<std::uint64_t>(upper_fixed(threshold)) << task_bits | no_task);
    if (seed != nullptr) {
        sh.seeded = true;
        sh.seed = *seed;
        sh.key.store(static_cast<std::uint64_t>(upper_fixed(*seed)) << task_bits);
    }
    sh.limit = &limit;
    sh.nodes_before = nodes_before;
    if (++memory.generation == 0) {
        memory.generation = 1;
        for (seen_entry &e : memory.table.entries) {
            e.generation = 0;
        }
    }
    walker planner{};
    planner.sh = &sh;
    planner.s = &s;
    planner.sb = &s.e->sbox;
    planner.task = 0; // ties with the threshold are kept
    fixed least = unreached;
    std::vector<task> tasks = make_tasks(planner, &least);
    // the most promising patterns first, so that a trail under the cut, if there is one, is met
    // early and cuts the rest
    const unsigned started = s.start == start_kind::two_rounds ? 1 : 0;
    std::vector<std::pair<fixed, std::size_t>> order(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        order[i] = {tasks[i].weight + rest_bound(s, started, tasks[i].x), i};
    }
    std::sort(order.begin(), order.end());
    std::vector<task> sorted(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        sorted[i] = tasks[order[i].second];
    }
    tasks.swap(sorted);
    const unsigned used = tasks.size() < 4 * static_cast<std::size_t>(threads) ? 1 : threads;
    std::vector<fixed> leasts(used, unreached);
    std::vector<std::thread> pool;
    memory.table.locking = used > 1;
    for (unsigned t = 1; t < used; ++t) {
        pool.emplace_back(work, std::ref(sh), std::cref(tasks), &memory.table, memory.generation,
                          &leasts[t]);
    }
    work(sh, tasks, &memory.table, memory.generation, &leasts[0]);
    for (std::thread &t : pool) {
        t.join();
    }
    outcome o{};
    o.found = sh.found;
    o.stopped = sh.stop.load();
    o.weight = sh.best;
    std::copy(sh.best_y, sh.best_y + max_search_rounds, o.y);
    o.least = std::min(least, *std::min_element(leasts.begin(), leasts.end()));
    o.nodes = sh.nodes.load();
    return o;
}

// ---- The trail written out ----

// The lightest moves of a group (forward from its inputs, or backward from its outputs through
// the permutation), the first of them in index order.
std::uint64_t group_moves(const engine &e, const perm_tables &p, const perm_group &g,
                          std::uint64_t index, bool backward) {
    const sbox_moves &sb = e.sbox;
    const move(&moves)[16][16] = backward ? sb.to : sb.from;
    const unsigned *counts_of = backward ? sb.to_count : sb.from_count;
    const fixed *far = backward ? sb.min_to : sb.min_from;
    std::uint64_t best = 0;
    fixed best_weight = std::numeric_limits<fixed>::max();
    unsigned counts[4];
    unsigned at[4] = {0, 0, 0, 0};
    for (unsigned i = 0; i < g.count; ++i) {
        const unsigned a = (index >> (4 * i)) & 0xF;
        counts[i] = a == 0 ? 1 : counts_of[a];
    }
    for (;;) {
        std::uint64_t y = 0;
        fixed w = 0;
        for (unsigned i = 0; i < g.count; ++i) {
            const unsigned a = (index >> (4 * i)) & 0xF;
            if (a != 0) {
                const move &mv = moves[a][at[i]];
                y |= std::uint64_t{mv.out} << (4 * i);
                w += mv.lower;
            }
        }
        const std::uint64_t placed = group_value(g, y);
        const std::uint64_t far_value =
            backward ? unpermute_state(p, e.nibbles, placed) : permute_state(p, e.nibbles, placed);
        for (std::uint64_t v = far_value; v != 0; v >>= 4) {
            w += far[v & 0xF];
        }
        if (w < best_weight || (w == best_weight && y < best)) {
            best_weight = w;
            best = y;
        }
        unsigned i = 0;
        while (i < g.count && ++at[i] == counts[i]) {
            at[i] = 0;
            ++i;
        }
        if (i == g.count) {
            break;
        }
    }
    return best;
}

// The trail from the walk's outputs: the start's rounds before them, the leaf's after.
void write_trail(const segment &s, const outcome &o, search_trail &t) {
    const engine &e = *s.e;
    const sbox_moves &sb = e.sbox;
    std::uint64_t in[max_search_rounds] = {};
    std::uint64_t out[max_search_rounds] = {};
    for (unsigned r = 0; r < s.walked; ++r) {
        out[r] = o.y[r];
    }
    if (s.start == start_kind::two_rounds) {
        // the second round's inputs, group by group; the first round's outputs before them
        const perm_tables &p = *s.perm[0];
        for (unsigned g = 0; g < p.group_count; ++g) {
            const perm_group &gr = p.out_groups[g];
            const std::uint64_t x = group_moves(e, p, gr, group_index(gr, out[1]), true);
            in[1] |= group_value(gr, x);
        }
        out[0] = unpermute_state(p, e.nibbles, in[1]);
    }
    for (unsigned j = 0; j < e.nibbles; ++j) {
        in[0] |= std::uint64_t{sb.best_in[(out[0] >> (4 * j)) & 0xF]} << (4 * j);
    }
    for (unsigned r = 1; r < s.walked; ++r) {
        in[r] = permute_state(*s.perm[r - 1], e.nibbles, out[r - 1]);
    }
    unsigned r = s.walked;
    in[r] = permute_state(*s.perm[r - 1], e.nibbles, out[r - 1]);
    if (s.two_rounds) {
        const perm_tables &p = *s.perm[r];
        for (unsigned g = 0; g < p.group_count; ++g) {
            const perm_group &gr = p.groups[g];
            const std::uint64_t y = group_moves(e, p, gr, group_index(gr, in[r]), false);
            out[r] |= group_value(gr, y);
        }
        ++r;
        in[r] = permute_state(*s.perm[r - 1], e.nibbles, out[r - 1]);
    }
    for (unsigned j = 0; j < e.nibbles; ++j) {
        const unsigned a = (in[r] >> (4 * j)) & 0xF;
        if (a != 0) {
            out[r] |= std::uint64_t{sb.from[a][0].out} << (4 * j);
        }
    }
    fill_trail(e, s.first, s.rounds, in, out, t);
}

// ---- The rounds one after another ----

struct known_bound {
    packed weight;                             // every trail of these rounds weighs at least this
    bool strict;                               // or more than it
    std::shared_ptr<const search_trail> trail; // the lightest found, if any
};

struct table_state {
    const engine *e;
    unsigned threads;
    budget limit;
    std::uint64_t nodes = 0;
    // bounds of the segments [first, first + rounds): by rounds alone when the model is uniform
    std::vector<std::vector<std::optional<known_bound>>> bounds;
    search_memory memory;
};

std::optional<known_bound> &bound_slot(table_state &st, unsigned first, unsigned rounds) {
    const unsigned f = st.e->uniform ? 0 : first;
    return st.bounds[f][rounds];
}

search_result solve(table_state &st, unsigned first, unsigned rounds);

packed segment_bound(table_state &st, unsigned first, unsigned rounds) {
    std::optional<known_bound> &b = bound_slot(st, first, rounds);
    if (!b) {
        solve(st, first, rounds);
    }
    return bound_slot(st, first, rounds)->weight;
}

// ---- A trail one round longer than a known one ----

// The trail t of rounds [first, first + rounds - 1) with a round appended: its last round's
// input kept, and the last two rounds the lightest from there.
search_trail append_round(const segment &s, const search_trail &t) {
    const engine &e = *s.e;
    const unsigned k = s.rounds;
    std::uint64_t in[max_search_rounds] = {};
    std::uint64_t out[max_search_rounds] = {};
    for (unsigned r = 0; r + 1 < k; ++r) {
        in[r] = t.round[r].in;
        out[r] = t.round[r].out;
    }
    const perm_tables &p = *s.perm[k - 2];
    if (p.grouped) {
        out[k - 2] = 0;
        for (unsigned g = 0; g < p.group_count; ++g) {
            const perm_group &gr = p.groups[g];
            out[k - 2] |= group_value(gr, group_moves(e, p, gr, group_index(gr, in[k - 2]), false));
        }
    }
    in[k - 1] = permute_state(p, e.nibbles, out[k - 2]);
    for (unsigned j = 0; j < e.nibbles; ++j) {
        const unsigned a = (in[k - 1] >> (4 * j)) & 0xF;
        if (a != 0) {
            out[k - 1] |= std::uint64_t{e.sbox.from[a][0].out} << (4 * j);
        }
    }
    search_trail longer;
    fill_trail(e, s.first, k, in, out, longer);
    return longer;
}

// The trail t of rounds [first + 1, first + rounds) with a round put before it: its first
// round's output kept, and the first two rounds the lightest to there.
search_trail prepend_round(const segment &s, const search_trail &t) {
    const engine &e = *s.e;
    const unsigned k = s.rounds;
    std::uint64_t in[max_search_rounds] = {};
    std::uint64_t out[max_search_rounds] = {};
    for (unsigned r = 0; r + 1 < k; ++r) {
        in[r + 1] = t.round[r].in;
        out[r + 1] = t.round[r].out;
    }
    const perm_tables &p = *s.perm[0];
    if (p.grouped) {
        in[1] = 0;
        for (unsigned g = 0; g < p.group_count; ++g) {
            const perm_group &gr = p.out_groups[g];
            in[1] |= group_value(gr, group_moves(e, p, gr, group_index(gr, out[1]), true));
        }
    }
    out[0] = unpermute_state(p, e.nibbles, in[1]);
    for (unsigned j = 0; j < e.nibbles; ++j) {
        in[0] |= std::uint64_t{e.sbox.best_in[(out[0] >> (4 * j)) & 0xF]} << (4 * j);
    }
    search_trail longer;
    fill_trail(e, s.first, k, in, out, longer);
    return longer;
}

// A single round: its lightest move.
search_result solve_one(table_state &st, unsigned first) {
    const engine &e = *st.e;
    const double start = now_seconds();
    const symmetry sym = find_symmetry(e, first, 1, 0);
    std::uint64_t in[1] = {std::uint64_t{e.sbox.lightest_in} << (4 * sym.order[0])};
    std::uint64_t out[1] = {std::uint64_t{e.sbox.lightest_out} << (4 * sym.order[0])};
    search_result r;
    r.rounds = 1;
    r.found = true;
    r.optimal = true;
    fill_trail(e, first, 1, in, out, r.trail);
    r.lower_bound = r.trail.weight;
    r.nodes = 1;
    r.seconds = now_seconds() - start;
    ++st.nodes;
    return r;
}

search_result solve(table_state &st, unsigned first, unsigned rounds) {
    const engine &e = *st.e;
    if (rounds == 1) {
        search_result r = solve_one(st, first);
        bound_slot(st, first, 1) =
            known_bound{pack(r.lower_bound), false, std::make_shared<search_trail>(r.trail)};
        return r;
    }
    segment s{};
    s.e = &e;
    s.first = first;
    s.rounds = rounds;
    for (unsigned r = 0; r < rounds; ++r) {
        s.perm[r] = e.perms[e.perm_of[first + r]].get();
    }
    // the bounds of the segment's last j rounds, found first; and the best split's
    packed split = 0;
    s.bound[0] = 0;
    for (unsigned j = 1; j < rounds; ++j) {
        const packed b = segment_bound(st, first + rounds - j, j);
        s.bound[j] = lower_fixed(b);
    }
    const double start = now_seconds();
    const std::uint64_t nodes_at_start = st.nodes;
    for (unsigned a = 1; a < rounds; ++a) {
        const std::optional<known_bound> &head = bound_slot(st, first, a);
        packed head_weight = 0;
        if (head) {
            head_weight = head->weight;
        } else {
            for (unsigned i = 0; i < a; ++i) {
                head_weight += e.sbox.lightest_exact;
            }
        }
        const packed total = head_weight + segment_bound(st, first + a, rounds - a);
        if (compare_packed(total, split) > 0) {
            split = total;
        }
    }
    s.start = rounds >= 3 && s.perm[0]->grouped ? start_kind::two_rounds : start_kind::pattern;
    const unsigned started = s.start == start_kind::two_rounds ? 2 : 1; // rounds the start covers
    s.two_rounds = rounds >= started + 2 && s.perm[rounds - 2]->grouped;
    s.walked = s.two_rounds ? rounds - 2 : rounds - 1;
    s.sym = find_symmetry(e, first, rounds, started - 1);
    if (s.start == start_kind::two_rounds) {
        // the groups in index order, but with one class the representative's group first
        const perm_tables &p = *s.perm[0];
        unsigned k = 0;
        unsigned rep_group = p.group_count;
        if (s.sym.classes == 1) {
            s.representative_mask = std::uint64_t{0xF} << (4 * s.sym.order[0]);
            for (unsigned g = 0; g < p.group_count; ++g) {
                const perm_group &gr = p.out_groups[g];
                for (unsigned i = 0; i < gr.count; ++i) {
                    rep_group = gr.nibble[i] == s.sym.order[0] ? g : rep_group;
                }
            }
            s.start_group_order[k++] = rep_group;
        }
        for (unsigned g = 0; g < p.group_count; ++g) {
            if (g != rep_group) {
                s.start_group_order[k++] = g;
            }
        }
    }

    // a seed: the best trail one round shorter, a round added at either end
    std::optional<search_trail> seed_trail;
    const auto offer = [&](const search_trail &t) {
        if (!seed_trail || compare_weights(t.weight, seed_trail->weight) < 0) {
            seed_trail = t;
        }
    };
    if (const std::optional<known_bound> &head = bound_slot(st, first, rounds - 1);
        head && head->trail) {
        offer(append_round(s, *head->trail));
    }
    if (const std::optional<known_bound> &tail = bound_slot(st, first + 1, rounds - 1);
        tail && tail->trail) {
        offer(prepend_round(s, *tail->trail));
    }

    search_result result;
    result.rounds = rounds;
    result.lower_bound = unpack(split);
    const auto settle = [&](const search_trail &t) {
        result.found = true;
        result.optimal = true;
        result.trail = t;
        result.lower_bound = t.weight;
        result.lower_strict = false;
    };
    // the proved bound: every trail weighs at least it, or more when strict
    const auto proved = [&](const search_trail &t) {
        const int c = compare_weights(t.weight, result.lower_bound);
        return c < 0 || (c == 0 && !result.lower_strict);
    };
    if (seed_trail && proved(*seed_trail)) {
        settle(*seed_trail);
    } else if (seed_trail) {
        // a trail lighter than the seed, or none and the seed is the best: this one search costs
        // less than the thresholds below the seed would, and it after them
        const packed seed = pack(seed_trail->weight);
        const outcome o = search_under(s, seed, &seed, st.threads, st.limit, st.nodes, st.memory);
        st.nodes += o.nodes;
        result.found = true;
        if (o.found) {
            write_trail(s, o, result.trail);
        } else {
            result.trail = *seed_trail;
        }
        if (!o.stopped) {
            settle(result.trail);
        }
    } else {
        // no seed: thresholds from the lower bound up, each that yields no trail a proof
        packed threshold = split;
        while (!over_budget(st.limit, st.nodes)) {
            const outcome o =
                search_under(s, threshold, nullptr, st.threads, st.limit, st.nodes, st.memory);
            st.nodes += o.nodes;
            if (o.found) {
                result.found = true;
                write_trail(s, o, result.trail);
                if (!o.stopped) {
                    settle(result.trail);
                }
                break;
            }
            if (o.stopped) {
                break;
            }
            // every trail weighs more than the threshold; with whole weights, at least the
            // least weight cut over it
            result.lower_bound = unpack(threshold);
            result.lower_strict = true;
            packed raised = threshold + pack(whole_bits(1));
            if (e.sbox.whole) {
                if (o.least < unreached &&
                    compare_packed(pack(whole_bits(static_cast<unsigned>(o.least / fixed_one))),
                                   raised) > 0) {
                    raised = pack(whole_bits(static_cast<unsigned>(o.least / fixed_one)));
                }
                result.lower_bound = unpack(raised);
                result.lower_strict = false;
            }
            threshold = raised;
        }
    }
    if (!result.found && seed_trail) {
        result.found = true;
        result.trail = *seed_trail;
    }
    result.nodes = st.nodes - nodes_at_start;
    result.seconds = now_seconds() - start;
    known_bound kb{pack(result.lower_bound), result.lower_strict && !result.optimal, nullptr};
    if (result.found) {
        kb.trail = std::make_shared<search_trail>(result.trail);
    }
    bound_slot(st, first, rounds) = kb;
    return result;
}

table_state make_table_state(const engine &e, const search_options &o) {
    table_state st;
    st.e = &e;
    st.threads = thread_count(o);
    st.limit = budget{now_seconds(), o.limit.seconds, o.limit.nodes};
    st.bounds.assign(max_search_rounds + 1,
                     std::vector<std::optional<known_bound>>(max_search_rounds + 1));
    // the walkers' memory: 2^21 entries (64 MiB), fewer when the block has fewer values than
    // that over every number of rounds
    st.memory.table.bits = e.width + 7 < 21 ? std::max(10U, e.width + 7) : 21;
    st.memory.table.entries.assign(std::size_t{1} << st.memory.table.bits, seen_entry{});
    st.memory.table.locks = std::make_unique<std::atomic_flag[]>(lock_stripes);
    for (unsigned i = 0; i < lock_stripes; ++i) {
        st.memory.table.locks[i].clear();
    }
    return st;
}

} // namespace

round_model uniform_rounds(unsigned width, const std::uint8_t sbox[16], unsigned rounds,
                           const std::uint8_t perm[]) {
    round_model m;
    m.width = width;
    std::copy(sbox, sbox + 16, m.sbox);
    m.rounds = rounds;
    for (unsigned r = 0; r < rounds && r < max_search_rounds; ++r) {
        std::copy(perm, perm + width, m.perm[r]);
    }
    return m;
}

std::vector<search_result> best_trail_table(const round_model &m, statistic kind,
                                            unsigned max_rounds, const search_options &o) {
    engine e;
    make_engine(m, kind, e);
    table_state st = make_table_state(e, o);
    std::vector<search_result> rows;
    for (unsigned r = 1; r <= max_rounds; ++r) {
        if (over_budget(st.limit, st.nodes)) {
            // unsearched: the bound the shorter rows give
            search_result row;
            row.rounds = r;
            packed best = 0;
            for (unsigned a = 1; a < r; ++a) {
                const std::optional<known_bound> &x = bound_slot(st, 0, a);
                const std::optional<known_bound> &y = bound_slot(st, a, r - a);
                if (x && y && compare_packed(x->weight + y->weight, best) > 0) {
                    best = x->weight + y->weight;
                }
            }
            row.lower_bound = unpack(best);
            rows.push_back(row);
            // kept as this row's bound, so that the longer rows compose theirs from it: the
            // bound of 31 rounds from those of 4 and 27, and that from 4 and 23, ...
            if (!bound_slot(st, 0, r)) {
                bound_slot(st, 0, r) = known_bound{best, false, nullptr};
            }
            continue;
        }
        rows.push_back(solve(st, 0, r));
    }
    return rows;
}

search_result best_trail(const round_model &m, statistic kind, unsigned rounds,
                         const search_options &o) {
    engine e;
    make_engine(m, kind, e);
    table_state st = make_table_state(e, o);
    const double start = now_seconds();
    search_result r = solve(st, 0, rounds);
    r.nodes = st.nodes;
    r.seconds = now_seconds() - start;
    return r;
}

// ---- Requests ----

namespace {

bool is_permutation(const std::uint8_t *v, unsigned n) {
    bool seen[max_search_bits] = {};
    for (unsigned i = 0; i < n; ++i) {
        if (v[i] >= n || seen[v[i]]) {
            return false;
        }
        seen[v[i]] = true;
    }
    return true;
}

} // namespace

search_problem check_search(const round_model &m, unsigned rounds, const search_options &o) {
    if (m.width < 8 || m.width > max_search_bits || m.width % 4 != 0) {
        return search_problem::width;
    }
    if (!is_permutation(m.sbox, 16)) {
        return search_problem::sbox;
    }
    if (m.rounds == 0 || m.rounds > max_search_rounds || rounds == 0 || rounds > m.rounds) {
        return search_problem::rounds;
    }
    for (unsigned r = 0; r < m.rounds; ++r) {
        if (!is_permutation(m.perm[r], m.width)) {
            return search_problem::permutation;
        }
    }
    if (o.limit.seconds && !(std::isfinite(*o.limit.seconds) && *o.limit.seconds > 0)) {
        return search_problem::limit;
    }
    if (o.limit.nodes && *o.limit.nodes == 0) {
        return search_problem::limit;
    }
    return search_problem::none;
}

search_problem check_cluster(const round_model &m, unsigned rounds, std::uint64_t input,
                             std::uint64_t output, double window, const search_options &o) {
    const search_problem p = check_search(m, rounds, o);
    if (p != search_problem::none) {
        return p;
    }
    if (!(std::isfinite(window) && window >= 0)) {
        return search_problem::window;
    }
    const std::uint64_t mask =
        m.width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << m.width) - 1;
    if (input == 0 || output == 0 || (input & ~mask) != 0 || (output & ~mask) != 0) {
        return search_problem::round_values;
    }
    return search_problem::none;
}

const char *search_problem_text(search_problem p) {
    switch (p) {
    case search_problem::none:
        return "none";
    case search_problem::width:
        return "the block width is not a multiple of 4 from 8 to 64";
    case search_problem::sbox:
        return "the S-box is not a permutation of 0..15";
    case search_problem::permutation:
        return "a round's bit permutation is not a permutation of the block's bits";
    case search_problem::rounds:
        return "the number of rounds is 0 or more than the network has";
    case search_problem::limit:
        return "a limit is not more than 0";
    case search_problem::window:
        return "the window is below 0";
    case search_problem::round_values:
        return "the input or the output is 0 or wider than the block";
    }
    return "unknown";
}

} // namespace spn
