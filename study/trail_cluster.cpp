// The cluster of trails between two values: every characteristic (linear trail) from the input
// to the output within a window above the lightest, counted by weight.
//
// Counted from both ends, as a dynamic program: the partial trails forward from the input over
// rounds [0, k) and backward from the output over rounds [k, R), each side gathered into records
// of the value it reaches, its exact weight and how many partial trails have both, then joined
// on the value x_k between them: the trails through x_k are the pairs of a forward and a backward
// record whose weights add up to at most the limit. A side drops a partial trail whose weight
// plus a lower bound on the other rounds (the best weights of that many rounds, and the least
// weight of the next S-layers from the bits already set) exceeds the limit.
//
// The limit is the lightest trail's weight plus the window. The lightest is not known before the
// count: the first count takes the best weight of R rounds for it, which it is when the ends are
// the best trail's; when the count finds the lightest heavier, it counts again with the limit
// that weight gives.
//
// Threads share out the records of a round; counts are integers, so the result does not depend
// on how they were shared.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "study/trail_search_internal.hpp"

namespace spn {

using namespace search_detail;

namespace {

struct record {
    std::uint64_t state;
    packed weight;
    fixed lower; // the weight's fixed-point lower bound, for ordering
    std::uint64_t count;
};

record make_record(std::uint64_t state, packed weight, std::uint64_t count) {
    return {state, weight, lower_fixed(weight), count};
}

// By value, then lightest first.
bool by_state(const record &a, const record &b) {
    if (a.state != b.state) {
        return a.state < b.state;
    }
    return a.lower != b.lower ? a.lower < b.lower : a.weight < b.weight;
}

// Records of the same value and weight made one, their counts added.
void merge(std::vector<record> &v) {
    std::sort(v.begin(), v.end(), by_state);
    std::size_t out = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (out > 0 && v[out - 1].state == v[i].state && v[out - 1].weight == v[i].weight) {
            v[out - 1].count += v[i].count;
        } else {
            v[out++] = v[i];
        }
    }
    v.resize(out);
}

struct count_plan {
    const engine *e;
    unsigned rounds;
    fixed bound[max_search_rounds + 1]; // bound[j]: j consecutive rounds (0 where unknown)
    bool bounds_anywhere;               // the bounds hold for any rounds, not only the first
    fixed limit_upper;                  // the limit in fixed point, rounded up
    packed lightest;                    // the limit's base and its window
    double window;
    const budget *limit;
    std::atomic<std::uint64_t> *nodes;
    std::atomic<bool> *stop;
};

// Whether a total weight is within the limit, exactly: w - lightest <= window.
bool within(const count_plan &c, packed w) {
    const exact_weight a = unpack(w);
    const exact_weight b = unpack(c.lightest);
    if (a.threes == b.threes && a.fives == b.fives && a.sevens == b.sevens) {
        return static_cast<double>(a.twos - b.twos) <= c.window;
    }
    // never equal: the difference has a log of 3, 5 or 7 in it
    return weight_bits(a) - weight_bits(b) <= c.window;
}

// The bound on the rounds [from, to) of the count.
fixed rounds_bound(const count_plan &c, unsigned from, unsigned to) {
    if (to <= from) {
        return 0;
    }
    if (!c.bounds_anywhere && from != 0) {
        return 0;
    }
    return c.bound[to - from];
}

struct expander {
    const count_plan *c;
    std::vector<record> *out;
    std::uint64_t nodes = 0;
    std::uint64_t flushed = 0;
    bool stopped = false;
};

void count_node(expander &x) {
    if (++x.nodes - x.flushed < 4096) {
        return;
    }
    const std::uint64_t total = x.c->nodes->fetch_add(x.nodes - x.flushed) + x.nodes - x.flushed;
    x.flushed = x.nodes;
    if (over_budget(*x.c->limit, total)) {
        x.c->stop->store(true);
    }
    x.stopped = x.c->stop->load(std::memory_order_relaxed);
}

// ---- Forward: round r from the records of one value ----

// The bound on the rounds after round r from the bits so far of the next value x.
fixed forward_rest(const count_plan &c, unsigned r, std::uint64_t x) {
    const unsigned next = r + 1;
    const unsigned after = c.rounds - next;
    if (after == 0) {
        return 0;
    }
    const engine &e = *c.e;
    const fixed layer = last_layer_bound(e.sbox, x);
    fixed best =
        std::max(rounds_bound(c, next, c.rounds), layer + rounds_bound(c, next + 1, c.rounds));
    const perm_tables &p = *e.perms[e.perm_of[next]];
    if (p.grouped && after >= 2) {
        best = std::max(best, two_round_bound(p, x) + rounds_bound(c, next + 2, c.rounds));
    }
    return best;
}

struct forward_frame : active_sboxes {
    unsigned r;
    const record *first; // the value's records, lightest first
    const record *last;
};

void forward_choose(expander &x, const forward_frame &f, unsigned i, std::uint64_t next,
                    fixed weight, packed exact) {
    const count_plan &c = *x.c;
    const engine &e = *c.e;
    const perm_tables &p = *e.perms[e.perm_of[f.r]];
    const sbox_moves &sb = e.sbox;
    const fixed base = f.first->lower;
    const fixed plain = base + f.rest[i + 1] + forward_rest(c, f.r, next);
    for (unsigned m = 0; m < sb.from_count[f.value[i]] && !x.stopped; ++m) {
        const move &mv = sb.from[f.value[i]][m];
        const fixed wm = weight + mv.lower;
        if (wm + plain > c.limit_upper) {
            return; // lightest first
        }
        count_node(x);
        const std::uint64_t xm = next | p.spread[f.position[i]][mv.out];
        if (base + wm + f.rest[i + 1] + forward_rest(c, f.r, xm) > c.limit_upper) {
            continue;
        }
        if (i + 1 < f.count) {
            forward_choose(x, f, i + 1, xm, wm, exact + mv.exact);
            continue;
        }
        const fixed rest = forward_rest(c, f.r, xm);
        for (const record *rec = f.first; rec != f.last; ++rec) {
            const packed w = rec->weight + exact + mv.exact;
            if (lower_fixed(w) + rest > c.limit_upper) {
                break; // the records are lightest first
            }
            x.out->push_back(make_record(xm, w, rec->count));
        }
    }
}

void forward_state(expander &x, unsigned r, const record *first, const record *last) {
    forward_frame f;
    f.r = r;
    f.first = first;
    f.last = last;
    split_active(first->state, x.c->e->nibbles, x.c->e->sbox, f);
    forward_choose(x, f, 0, 0, 0, 0);
}

// ---- Backward: round r's inputs from its outputs ----

// The bound on the rounds before round r from the bits so far of the previous round's output y
// (round r's input through the permutation backwards).
fixed backward_rest(const count_plan &c, unsigned r, std::uint64_t y) {
    if (r == 0) {
        return 0;
    }
    const engine &e = *c.e;
    const fixed layer = first_layer_bound(e.sbox, y);
    fixed best = std::max(rounds_bound(c, 0, r), layer + rounds_bound(c, 0, r - 1));
    if (r >= 2) {
        const perm_tables &p = *e.perms[e.perm_of[r - 2]];
        if (p.grouped) {
            best = std::max(best, start_bound(p, y) + rounds_bound(c, 0, r - 2));
        }
    }
    return best;
}

struct backward_frame {
    unsigned r;
    unsigned count;
    unsigned position[max_search_nibbles];
    unsigned value[max_search_nibbles]; // the outputs
    fixed rest[max_search_nibbles + 1];
    const record *first;
    const record *last;
    std::uint64_t fixed_input; // round 0's input, which the backward side must meet
};

// in holds round r's inputs so far, and back the previous round's outputs they make.
void backward_choose(expander &x, const backward_frame &f, unsigned i, std::uint64_t in,
                     std::uint64_t back, fixed weight, packed exact) {
    const count_plan &c = *x.c;
    const engine &e = *c.e;
    const sbox_moves &sb = e.sbox;
    const perm_tables *before = f.r > 0 ? e.perms[e.perm_of[f.r - 1]].get() : nullptr;
    const fixed base = f.first->lower;
    const fixed plain = base + f.rest[i + 1] + backward_rest(c, f.r, back);
    const unsigned b = f.value[i];
    const unsigned pos = f.position[i];
    for (unsigned m = 0; m < sb.to_count[b] && !x.stopped; ++m) {
        const move &mv = sb.to[b][m];
        if (f.r == 0 && mv.out != ((f.fixed_input >> (4 * pos)) & 0xF)) {
            continue;
        }
        const fixed wm = weight + mv.lower;
        if (wm + plain > c.limit_upper) {
            return;
        }
        count_node(x);
        const std::uint64_t im = in | std::uint64_t{mv.out} << (4 * pos);
        const std::uint64_t bm = before != nullptr ? back | before->reverse[pos][mv.out] : 0;
        const fixed rest = backward_rest(c, f.r, bm);
        if (base + wm + f.rest[i + 1] + rest > c.limit_upper) {
            continue;
        }
        if (i + 1 < f.count) {
            backward_choose(x, f, i + 1, im, bm, wm, exact + mv.exact);
            continue;
        }
        for (const record *rec = f.first; rec != f.last; ++rec) {
            const packed w = rec->weight + exact + mv.exact;
            if (lower_fixed(w) + rest > c.limit_upper) {
                break;
            }
            x.out->push_back(make_record(im, w, rec->count));
        }
    }
}

// The records of the value after round r (its output through the permutation) back to round
// r's input.
void backward_state(expander &x, unsigned r, const record *first, const record *last,
                    std::uint64_t input) {
    const engine &e = *x.c->e;
    backward_frame f;
    f.r = r;
    f.count = 0;
    f.first = first;
    f.last = last;
    f.fixed_input = input;
    const std::uint64_t y = unpermute_state(*e.perms[e.perm_of[r]], e.nibbles, first->state);
    for (unsigned j = 0; j < e.nibbles; ++j) {
        const unsigned b = (y >> (4 * j)) & 0xF;
        if (b != 0) {
            f.position[f.count] = j;
            f.value[f.count] = b;
            ++f.count;
        }
    }
    if (r == 0) {
        // the input must be active exactly where the output is
        for (unsigned j = 0; j < e.nibbles; ++j) {
            if ((((y >> (4 * j)) & 0xF) == 0) != (((input >> (4 * j)) & 0xF) == 0)) {
                return;
            }
        }
    }
    f.rest[f.count] = 0;
    for (unsigned i = f.count; i-- > 0;) {
        f.rest[i] = f.rest[i + 1] + e.sbox.min_to[f.value[i]];
    }
    backward_choose(x, f, 0, 0, 0, 0, 0);
}

// ---- A round for every record, on every thread ----

template <typename Step>
std::vector<record> expand(const count_plan &c, const std::vector<record> &from, unsigned threads,
                           Step step) {
    // the records of one value are consecutive: share out the values
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (i == 0 || from[i].state != from[i - 1].state) {
            starts.push_back(i);
        }
    }
    starts.push_back(from.size());
    const std::size_t values = starts.size() - 1;
    const unsigned used = values < 64 ? 1 : threads;
    std::vector<std::vector<record>> outs(used);
    std::atomic<std::size_t> next{0};
    const auto run = [&](unsigned t) {
        expander x;
        x.c = &c;
        x.out = &outs[t];
        x.stopped = c.stop->load();
        // merged again each time it has doubled, so that merging costs no more than sorting once
        std::size_t merged = std::size_t{1} << 20;
        for (;;) {
            const std::size_t chunk = next.fetch_add(16);
            if (chunk >= values || x.stopped) {
                break;
            }
            for (std::size_t v = chunk; v < std::min(values, chunk + 16) && !x.stopped; ++v) {
                step(x, from.data() + starts[v], from.data() + starts[v + 1]);
            }
            if (x.out->size() > 2 * merged) {
                merge(*x.out);
                merged = std::max(merged, x.out->size());
            }
        }
        c.nodes->fetch_add(x.nodes - x.flushed);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < used; ++t) {
        pool.emplace_back(run, t);
    }
    run(0);
    for (std::thread &t : pool) {
        t.join();
    }
    std::vector<record> all;
    for (std::vector<record> &o : outs) {
        all.insert(all.end(), o.begin(), o.end());
    }
    merge(all);
    return all;
}

struct joined {
    bool found = false;
    packed lightest = 0;
    std::vector<std::pair<packed, std::uint64_t>> by_weight;
};

// The trails of the count: forward records and backward records of the same value, paired.
joined join(const count_plan &c, const std::vector<record> &forward,
            const std::vector<record> &backward) {
    joined j;
    std::vector<std::pair<packed, std::uint64_t>> totals;
    std::size_t f = 0;
    std::size_t b = 0;
    while (f < forward.size() && b < backward.size()) {
        if (forward[f].state != backward[b].state) {
            forward[f].state < backward[b].state ? ++f : ++b;
            continue;
        }
        const std::uint64_t state = forward[f].state;
        const std::size_t f_end = static_cast<std::size_t>(
            std::find_if(forward.begin() + static_cast<std::ptrdiff_t>(f), forward.end(),
                         [&](const record &r) { return r.state != state; }) -
            forward.begin());
        const std::size_t b_end = static_cast<std::size_t>(
            std::find_if(backward.begin() + static_cast<std::ptrdiff_t>(b), backward.end(),
                         [&](const record &r) { return r.state != state; }) -
            backward.begin());
        for (std::size_t i = f; i < f_end; ++i) {
            for (std::size_t k = b; k < b_end; ++k) {
                const packed w = forward[i].weight + backward[k].weight;
                if (forward[i].lower + backward[k].lower > c.limit_upper) {
                    break;
                }
                totals.push_back({w, forward[i].count * backward[k].count});
            }
        }
        f = f_end;
        b = b_end;
    }
    std::sort(totals.begin(), totals.end(),
              [](const auto &x, const auto &y) { return compare_packed(x.first, y.first) < 0; });
    for (const auto &[w, n] : totals) {
        if (!j.by_weight.empty() && j.by_weight.back().first == w) {
            j.by_weight.back().second += n;
        } else {
            j.by_weight.push_back({w, n});
        }
    }
    if (!j.by_weight.empty()) {
        j.found = true;
        j.lightest = j.by_weight.front().first;
    }
    return j;
}

} // namespace

cluster_result trail_cluster(const round_model &m, statistic kind,
                             const std::vector<search_result> &bounds, std::uint64_t input,
                             std::uint64_t output, double window, const search_options &o) {
    const double start = now_seconds();
    engine e;
    make_engine(m, kind, e);
    const unsigned rounds = static_cast<unsigned>(bounds.size());
    const budget limit{start, o.limit.seconds, o.limit.nodes};
    std::atomic<std::uint64_t> nodes{0};
    std::atomic<bool> stop{false};
    const unsigned threads = thread_count(o);

    count_plan c{};
    c.e = &e;
    c.rounds = rounds;
    c.bounds_anywhere = e.uniform;
    c.window = window;
    c.limit = &limit;
    c.nodes = &nodes;
    c.stop = &stop;
    for (unsigned j = 1; j <= rounds; ++j) {
        c.bound[j] = lower_fixed(pack(bounds[j - 1].lower_bound));
    }
    // the lightest possible: the best weight of R rounds
    packed base = pack(bounds[rounds - 1].lower_bound);
    const unsigned split = rounds / 2;
    const std::uint64_t window_fixed =
        static_cast<std::uint64_t>(std::ceil(window * static_cast<double>(fixed_one)));

    cluster_result r;
    r.window = window;
    for (;;) {
        c.lightest = base;
        c.limit_upper = upper_fixed(base) + static_cast<fixed>(window_fixed) + 1;
        // every round is expanded even after a limit stops the count (the later ones then come
        // out empty), so that what is joined is always the values between the two halves
        std::vector<record> forward{make_record(input, 0, 1)};
        for (unsigned round = 0; round < split; ++round) {
            forward = expand(c, forward, threads,
                             [round](expander &x, const record *first, const record *last) {
                                 forward_state(x, round, first, last);
                             });
        }
        std::vector<record> backward{make_record(output, 0, 1)};
        for (unsigned round = rounds; round-- > split;) {
            backward = expand(c, backward, threads,
                              [round, input](expander &x, const record *first, const record *last) {
                                  backward_state(x, round, first, last, input);
                              });
        }
        const joined j = join(c, forward, backward);
        r.nodes = nodes.load();
        r.complete = !stop.load();
        if (!j.found) {
            if (!r.complete) {
                break;
            }
            // nothing this light: the lightest is heavier by more than the window
            base =
                base + pack(whole_bits(static_cast<unsigned>(std::max(1.0, std::floor(window)))));
            if (weight_bits(unpack(base)) > 4.0 * e.nibbles * rounds) {
                break; // heavier than any trail can be: there is none
            }
            continue;
        }
        if (compare_packed(j.lightest, base) > 0 && r.complete) {
            // the lightest is heavier than the limit assumed: count again under its own
            base = j.lightest;
            continue;
        }
        r.found = true;
        r.lightest = unpack(j.lightest);
        c.lightest = j.lightest;
        long double sum = 0;
        for (const auto &[w, n] : j.by_weight) {
            if (!within(c, w)) {
                continue;
            }
            r.by_weight.push_back({unpack(w), n});
            r.trails += n;
            const long double bits = static_cast<long double>(weight_bits(unpack(w)));
            sum += static_cast<long double>(n) *
                   std::exp2(kind == statistic::differential ? -bits : -2 * bits);
        }
        r.sum = static_cast<double>(sum);
        break;
    }
    r.seconds = now_seconds() - start;
    return r;
}

} // namespace spn
