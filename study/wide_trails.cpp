// The depth-first search of trails from one end on wide networks.
#include "study/wide_trails.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "study/analysis.hpp"
#include "study/trail_search.hpp"

namespace spn {

block carry_back(const network &n, unsigned from, unsigned to, block v) {
    for (unsigned i = to; i-- > from;) {
        if (n.steps[i].kind == step_kind::perm) {
            v = permute(n, v, true);
        }
    }
    return v;
}

namespace {

// Two weights closer than this are the same (they are sums of a few logarithms).
constexpr double slack = 1e-9;

struct move {
    unsigned other; // the output from an input (forward), the input to an output (backward)
    double weight;
};

struct wide_search {
    const network *n;
    statistic kind;
    bool backward;
    unsigned layers;
    unsigned step_of[max_layers];
    unsigned end;
    int entry[16][16]; // DDT count or LAT entry, [input][output]
    move moves[16][16];
    unsigned move_count[16];
    double lightest;
    std::vector<double> bound; // bound[r]: the least weight of r rounds
    // The P-layers between layer r's S-boxes and the next layer (or the end), nibble by nibble:
    // forward from r's output, backward from the next layer's input to r's output.
    std::vector<std::array<std::array<block, 16>, max_nibbles>> between;
    const wide_query *query;
    // The search's state: the values of each layer, the weight so far, the best found.
    block in[max_layers];
    block out[max_layers];
    double weight;
    double cap;
    bool found;
    double best_weight;
    block best_in[max_layers];
    block best_out[max_layers];
    std::uint64_t nodes;
};

double entry_weight_bits(statistic kind, int e) {
    return kind == statistic::differential ? -std::log2(e / 16.0) : -std::log2(std::abs(e) / 8.0);
}

bool takes_output(const wide_search &s, block v) {
    const wide_query &q = *s.query;
    if (q.output != nullptr) {
        return v == *q.output;
    }
    if (active_nibble_count(v) > q.max_active) {
        return false;
    }
    if (q.touch != 0 && (nibble_mask(v) & nibble_mask(q.touch)) == 0) {
        return false;
    }
    return q.accept == nullptr || q.accept(*s.n, v);
}

block spread(const wide_search &s, unsigned r, block v) {
    block x = 0;
    for (unsigned j = 0; j < s.n->width / 4; ++j) {
        x = static_cast<block>(x | s.between[r][j][nibble_of(v, j)]);
    }
    return x;
}

// The limit a partial trail must stay under: the cap, or below the best found.
double limit(const wide_search &s) {
    return s.found ? s.best_weight - slack : s.cap + slack;
}

void finish(wide_search &s, block output) {
    if (!takes_output(s, output)) {
        return;
    }
    if (s.found && s.weight >= s.best_weight - slack) {
        return;
    }
    s.found = true;
    s.best_weight = s.weight;
    std::copy(s.in, s.in + s.layers, s.best_in);
    std::copy(s.out, s.out + s.layers, s.best_out);
}

void layer(wide_search &s, unsigned r, block value);

// Chooses the other side of each active nibble of layer r from nibble j on: forward the
// outputs of the S-boxes whose inputs are given, backward their inputs.
void nibbles(wide_search &s, unsigned r, block given, unsigned j, block chosen) {
    if (s.nodes > wide_search_nodes) {
        return;
    }
    ++s.nodes;
    const unsigned count = s.n->width / 4;
    while (j < count && nibble_of(given, j) == 0) {
        ++j;
    }
    if (j == count) {
        if (s.backward) {
            s.in[r] = chosen;
            if (r == 0) {
                finish(s, s.query->output != nullptr ? *s.query->output : 0);
                return;
            }
            layer(s, r - 1, spread(s, r - 1, chosen));
            return;
        }
        s.out[r] = chosen;
        const block next = spread(s, r, chosen);
        if (r + 1 == s.layers) {
            finish(s, next);
            return;
        }
        layer(s, r + 1, next);
        return;
    }
    unsigned rest = 0;
    for (unsigned k = j + 1; k < count; ++k) {
        rest += nibble_of(given, k) != 0 ? 1 : 0;
    }
    const unsigned rounds_left = s.backward ? r : s.layers - 1 - r;
    const double future = rest * s.lightest + s.bound[rounds_left];
    const unsigned a = nibble_of(given, j);
    for (unsigned i = 0; i < s.move_count[a]; ++i) {
        const move &m = s.moves[a][i];
        if (s.weight + m.weight + future > limit(s)) {
            break; // lightest first: the others weigh more
        }
        const double saved = s.weight;
        s.weight += m.weight;
        nibbles(s, r, given, j + 1, static_cast<block>(chosen | nibble_at(m.other, j)));
        s.weight = saved;
    }
}

// Layer r given its input (forward) or its output (backward).
void layer(wide_search &s, unsigned r, block value) {
    if (s.backward) {
        s.out[r] = value;
    } else {
        s.in[r] = value;
    }
    nibbles(s, r, value, 0, 0);
}

void make_moves(wide_search &s) {
    std::uint8_t ddt[16][16];
    std::int8_t lat[16][16];
    difference_table(s.n->sbox, ddt);
    linear_table(s.n->sbox, lat);
    s.lightest = 64;
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            s.entry[a][b] = s.kind == statistic::differential ? ddt[a][b] : lat[a][b];
        }
    }
    for (unsigned a = 1; a < 16; ++a) {
        s.move_count[a] = 0;
        for (unsigned b = 1; b < 16; ++b) {
            const int e = s.backward ? s.entry[b][a] : s.entry[a][b];
            if (e != 0) {
                const double w = entry_weight_bits(s.kind, e);
                s.moves[a][s.move_count[a]++] = {b, w};
                s.lightest = std::min(s.lightest, w);
            }
        }
        std::stable_sort(s.moves[a], s.moves[a] + s.move_count[a],
                         [](const move &x, const move &y) { return x.weight < y.weight; });
    }
}

// Layer r's S-layer output carried to layer r + 1's input (or the end), and back.
block forward_between(const wide_search &s, unsigned r, block v) {
    const unsigned next = r + 1 < s.layers ? s.step_of[r + 1] : s.end;
    return carry(*s.n, s.step_of[r] + 1, next, v);
}

void make_between(wide_search &s) {
    s.between.resize(s.layers);
    for (unsigned r = 0; r < s.layers; ++r) {
        for (unsigned j = 0; j < s.n->width / 4; ++j) {
            for (unsigned v = 0; v < 16; ++v) {
                const block x = nibble_at(v, j);
                s.between[r][j][v] = s.backward
                                         ? carry_back(*s.n, s.step_of[r] + 1, s.step_of[r + 1], x)
                                         : forward_between(s, r, x);
            }
        }
    }
}

// The round model of the layers: each layer's S-box, then the P-layers to the next one.
round_model model_of(const wide_search &s) {
    round_model m;
    m.width = s.n->width;
    std::copy(s.n->sbox, s.n->sbox + 16, m.sbox);
    m.rounds = s.layers;
    for (unsigned r = 0; r < s.layers; ++r) {
        for (unsigned i = 0; i < s.n->width; ++i) {
            const block bit = forward_between(s, r, block{1} << i);
            m.perm[r][i] = static_cast<std::uint8_t>(std::countr_zero(bit));
        }
    }
    return m;
}

bool uniform(const round_model &m) {
    for (unsigned r = 1; r + 1 < m.rounds; ++r) {
        if (!std::equal(m.perm[r], m.perm[r] + m.width, m.perm[0])) {
            return false;
        }
    }
    return true;
}

// The best weights of 1 to rounds rounds of a uniform model, from the R-round search: kept for
// the models asked for before (a full attack asks for the same ones stage after stage), the
// table of the most rounds asked for each.
struct weights_entry {
    statistic kind;
    unsigned width;
    std::uint8_t sbox[16];
    std::uint8_t perm[max_search_bits];
    std::vector<double> best;
    std::vector<block> input; // the best trail's value before its first S-layer, for r rounds
};

const weights_entry &best_weights(const round_model &m, statistic kind, unsigned rounds) {
    static thread_local std::vector<weights_entry> cache;
    for (weights_entry &e : cache) {
        if (e.kind == kind && e.width == m.width && std::equal(m.sbox, m.sbox + 16, e.sbox) &&
            std::equal(m.perm[0], m.perm[0] + m.width, e.perm) && e.best.size() >= rounds) {
            return e;
        }
    }
    // On the calling thread: the same table whatever the number of threads, and no thread to
    // start where there is none (the page's WebAssembly).
    search_options o;
    o.threads = 1;
    const std::vector<search_result> table = best_trail_table(m, kind, rounds, o);
    weights_entry e{kind, m.width, {}, {}, {}, {}};
    std::copy(m.sbox, m.sbox + 16, e.sbox);
    std::copy(m.perm[0], m.perm[0] + m.width, e.perm);
    for (const search_result &r : table) {
        e.best.push_back(weight_bits(r.lower_bound));
        e.input.push_back(r.found ? r.trail.round[0].in : 0);
    }
    cache.push_back(std::move(e));
    return cache.back();
}

// The bounds, and the input of the best trail of every layer.
void make_bounds(wide_search &s, block *best_input) {
    s.bound.assign(s.layers + 1, 0);
    for (unsigned r = 1; r <= s.layers; ++r) {
        s.bound[r] = r * s.lightest;
    }
    if (s.layers == 0) {
        return;
    }
    const round_model m = model_of(s);
    const bool same = uniform(m);
    if (!same && best_input == nullptr) {
        return;
    }
    if (same) {
        const weights_entry &e = best_weights(m, s.kind, s.layers);
        for (unsigned r = 1; r <= s.layers; ++r) {
            s.bound[r] = std::max(s.bound[r], e.best[r - 1] - slack);
        }
        if (best_input != nullptr) {
            *best_input = carry_back(*s.n, 0, s.step_of[0], e.input[s.layers - 1]);
        }
        return;
    }
    search_options o;
    o.threads = 1;
    const search_result best = best_trail(m, s.kind, s.layers, o);
    *best_input = best.found ? carry_back(*s.n, 0, s.step_of[0], best.trail.round[0].in) : 0;
}

// The trail from the best values found, as study/trails.hpp writes trails.
void fill(const wide_search &s, trail &t) {
    t = trail{};
    t.kind = s.kind;
    t.end = s.end;
    t.layers = s.layers;
    double factor = 1;
    std::int64_t numerator = 1;
    unsigned twos = 0;
    for (unsigned r = 0; r < s.layers; ++r) {
        t.at_layer[r] = s.best_in[r];
        for (unsigned j = 0; j < s.n->width / 4; ++j) {
            const unsigned a = nibble_of(s.best_in[r], j);
            if (a == 0) {
                continue;
            }
            const unsigned b = nibble_of(s.best_out[r], j);
            int e = s.entry[a][b];
            t.sboxes[t.sbox_count++] = {r + 1, j, a, b, e};
            factor *= s.kind == statistic::differential ? e / 16.0 : e / 8.0;
            for (; e % 2 == 0; e /= 2) {
                ++twos;
            }
            numerator *= e;
        }
    }
    if (s.layers == 0) {
        t.output = s.query->output != nullptr ? *s.query->output : 0;
        t.input = carry_back(*s.n, 0, s.end, t.output);
    } else {
        t.input = carry_back(*s.n, 0, s.step_of[0], s.best_in[0]);
        t.output = forward_between(s, s.layers - 1, s.best_out[s.layers - 1]);
    }
    t.probability = s.kind == statistic::differential ? factor : 0;
    t.bias = s.kind == statistic::differential ? 0 : factor / 2;
    t.weight = -std::log2(std::fabs(factor));
    t.numerator = numerator;
    if (s.kind == statistic::differential) {
        t.denominator_log2 = 4 * t.sbox_count - twos;
    } else if (t.sbox_count == 0) {
        t.numerator = 1;
        t.denominator_log2 = 1;
    } else {
        t.denominator_log2 = 4 * t.sbox_count - twos - (t.sbox_count - 1);
    }
}

// The search from one end with the weight allowed raised a bit at a time; starts holds the
// values it starts from (the input at the first layer, or outputs at the end).
bool search_from(wide_search &s, const std::vector<block> &starts, trail &t) {
    s.found = false;
    s.nodes = 0;
    const double most = 4.0 * s.layers * (s.n->width / 4) * 4;
    for (s.cap = s.bound[s.layers]; s.cap <= most && !s.found && s.nodes <= wide_search_nodes;
         s.cap += 1) {
        for (const block v : starts) {
            s.weight = 0;
            if (s.backward) {
                // the output v asked for while the trails to it are searched
                wide_query q = *s.query;
                q.output = &v;
                const wide_query *saved = s.query;
                s.query = &q;
                layer(s, s.layers - 1, carry_back(*s.n, s.step_of[s.layers - 1] + 1, s.end, v));
                s.query = saved;
            } else {
                layer(s, 0, v);
            }
        }
    }
    if (!s.found) {
        return false;
    }
    fill(s, t);
    return true;
}

} // namespace

bool wide_best_trail(const network &n, statistic kind, unsigned end, const wide_query &query,
                     trail &t) {
    wide_search s{};
    s.n = &n;
    s.kind = kind;
    s.end = end;
    s.query = &query;
    unsigned all[max_layers];
    const unsigned count = s_layer_steps(n, all);
    for (unsigned r = 0; r < count && all[r] < end; ++r) {
        s.step_of[s.layers++] = all[r];
    }
    s.step_of[s.layers] = end;
    if (s.layers == 0) {
        // No S-layer: the trail is its end, carried from the input unchanged, probability 1.
        block v = 0;
        if (query.input != nullptr) {
            v = carry(n, 0, end, *query.input);
        } else if (query.output != nullptr) {
            v = *query.output;
        } else {
            wide_search probe = s;
            for (unsigned j = 0; j < n.width / 4 && v == 0; ++j) {
                for (unsigned x = 1; x < 16 && v == 0; ++x) {
                    const block c = nibble_at(x, j);
                    v = takes_output(probe, c) ? c : 0;
                }
            }
        }
        if (v == 0 || !takes_output(s, v)) {
            return false;
        }
        wide_query q = query;
        q.output = &v;
        s.query = &q;
        make_moves(s);
        fill(s, t);
        return true;
    }
    const bool backward = query.input == nullptr && (query.output != nullptr || query.touch != 0);
    s.backward = backward;
    make_moves(s);
    make_between(s);
    block best_input = 0;
    make_bounds(s, query.input == nullptr && !backward ? &best_input : nullptr);
    std::vector<block> starts;
    if (backward) {
        if (query.output != nullptr) {
            starts.push_back(*query.output);
        } else {
            // The ends of one active S-box, and those of one active S-box in the layer before
            // (its output spread by the P-layers): the best characteristics of PRESENT and
            // GIFT end that way, a layer of one S-box fanning out to four.
            const unsigned count = n.width / 4;
            for (unsigned j = 0; j < count; ++j) {
                for (unsigned x = 1; x < 16; ++x) {
                    starts.push_back(nibble_at(x, j));
                    const block one = forward_between(s, s.layers - 1, nibble_at(x, j));
                    starts.push_back(one);
                    // two S-boxes in the layer before, when they reach few S-boxes
                    for (unsigned i = j + 1; i < count; ++i) {
                        for (unsigned y = 1; y < 16; ++y) {
                            const block two = static_cast<block>(
                                one | forward_between(s, s.layers - 1, nibble_at(y, i)));
                            if (active_nibble_count(two) <= query.max_active) {
                                starts.push_back(two);
                            }
                        }
                    }
                }
            }
            std::erase_if(starts, [&s](block v) { return !takes_output(s, v); });
            std::stable_sort(starts.begin(), starts.end(), [](block x, block y) {
                return active_nibble_count(x) < active_nibble_count(y);
            });
            starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        }
    } else {
        const block input = query.input != nullptr ? *query.input : best_input;
        if (input == 0) {
            return false;
        }
        starts.push_back(carry(n, 0, s.step_of[0], input));
    }
    return search_from(s, starts, t);
}

} // namespace spn
