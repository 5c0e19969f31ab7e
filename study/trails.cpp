// The search for the best characteristics and trails, and their exact values over all inputs.
#include "study/trails.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "study/analysis.hpp"
#include "study/exact_counts.hpp"
#include "study/keygen.hpp"
#include "study/trail_bounds.hpp"

namespace spn {

unsigned s_layer_steps(const network &n, unsigned step_of[max_layers]) {
    unsigned count = 0;
    for (unsigned i = 0; i < n.step_count && count < max_layers; ++i) {
        if (n.steps[i].kind == step_kind::subst) {
            step_of[count++] = i;
        }
    }
    return count;
}

block carry(const network &n, unsigned from, unsigned to, block v) {
    for (unsigned i = from; i < to; ++i) {
        if (n.steps[i].kind == step_kind::perm) {
            v = permute(n, v, false);
        }
    }
    return v;
}

unsigned distinguisher_end(const network &n) {
    unsigned step_of[max_layers];
    const unsigned count = s_layer_steps(n, step_of);
    return count == 0 ? n.step_count : step_of[count - 1];
}

namespace {

// One S-box choice: the output for an input, its table entry, and its factor: count / 16 for a
// difference, LAT / 8 for a mask, so that a probability is the product of the factors and a
// bias half of it.
struct option {
    std::uint8_t out;
    std::int8_t entry;
    double factor;
};

struct options_of {
    option list[16][16]; // for input a, the outputs with a nonzero entry, best first
    unsigned count[16];
    double best; // the largest |factor| of a nonzero input
};

void make_options(const network &n, statistic kind, options_of &o) {
    std::uint8_t ddt[16][16];
    std::int8_t lat[16][16];
    difference_table(n.sbox, ddt);
    linear_table(n.sbox, lat);
    o.best = 0;
    for (unsigned a = 1; a < 16; ++a) {
        o.count[a] = 0;
        for (unsigned b = 0; b < 16; ++b) {
            const int e = kind == statistic::differential ? ddt[a][b] : lat[a][b];
            if (e != 0) {
                const double f = kind == statistic::differential ? e / 16.0 : e / 8.0;
                o.list[a][o.count[a]++] = {static_cast<std::uint8_t>(b),
                                           static_cast<std::int8_t>(e), f};
                o.best = std::max(o.best, std::fabs(f));
            }
        }
        std::stable_sort(o.list[a], o.list[a] + o.count[a], [](const option &x, const option &y) {
            return std::fabs(x.factor) > std::fabs(y.factor);
        });
    }
}

// The order of the lists: better first, then by the values, so that the output is the same on
// every run.
bool better(const trail &x, const trail &y) {
    const double wx = magnitude(x);
    const double wy = magnitude(y);
    if (wx != wy) {
        return wx > wy;
    }
    if (x.input != y.input) {
        return x.input < y.input;
    }
    if (x.output != y.output) {
        return x.output < y.output;
    }
    for (unsigned r = 0; r < x.layers; ++r) {
        if (x.at_layer[r] != y.at_layer[r]) {
            return x.at_layer[r] < y.at_layer[r];
        }
    }
    for (unsigned i = 0; i < x.sbox_count && i < y.sbox_count; ++i) {
        if (x.sboxes[i].out != y.sboxes[i].out) {
            return x.sboxes[i].out < y.sboxes[i].out;
        }
    }
    return x.sbox_count < y.sbox_count;
}

struct search {
    const network *n;
    statistic kind;
    unsigned end;
    unsigned layers;
    unsigned step_of[max_layers];
    options_of options;
    layer_bounds bounds; // the best the S-layers to come can give from each value
    // Without the bounds (bounded false), the search is cut by the best factor alone and
    // gives up (gave_up) once it has visited more than budget nodes.
    bool bounded;
    std::uint64_t nodes;
    std::uint64_t budget;
    bool gave_up;
    unsigned top;
    block touch;
    const block *output;
    bool (*accept)(const network &n, block output);
    std::vector<trail> best; // at most top, a heap with the worst first (sorted at the end)
    trail current;           // the partial trail of the depth-first search
    double factor;           // the product of the current trail's factors
};

// The smallest |product of factors| a trail must have to enter the list.
double threshold(const search &s) {
    if (s.best.size() < s.top) {
        return 0;
    }
    const double w = magnitude(s.best.front());
    return s.kind == statistic::differential ? w : 2 * w;
}

void record(search &s) {
    if (s.touch != 0 && (nibble_mask(s.current.output) & s.touch) == 0) {
        return;
    }
    if (s.output != nullptr && s.current.output != *s.output) {
        return;
    }
    if (s.accept != nullptr && !s.accept(*s.n, s.current.output)) {
        return;
    }
    trail t = s.current;
    // The product of the factors is the probability, or the correlation.
    t.probability = s.kind == statistic::differential ? s.factor : 0;
    t.bias = s.kind == statistic::differential ? 0 : s.factor / 2;
    t.weight = -std::log2(std::fabs(s.factor));
    // The entries' factors of two go to the denominator, so that long trails' numerators (what is
    // left of each entry once its twos are out: 3, 5 or 7 at most) stay small.
    std::int64_t numerator = 1;
    unsigned twos = 0;
    for (unsigned i = 0; i < t.sbox_count; ++i) {
        int e = t.sboxes[i].entry;
        for (; e % 2 == 0; e /= 2) {
            ++twos;
        }
        numerator *= e;
    }
    if (s.kind == statistic::differential) {
        t.numerator = numerator;
        t.denominator_log2 = 4 * t.sbox_count - twos;
    } else if (t.sbox_count == 0) {
        t.numerator = 1;
        t.denominator_log2 = 1;
    } else {
        t.numerator = numerator;
        t.denominator_log2 = 4 * t.sbox_count - twos - (t.sbox_count - 1);
    }
    if (s.best.size() == s.top && !better(t, s.best.front())) {
        return;
    }
    s.best.push_back(t);
    std::push_heap(s.best.begin(), s.best.end(), better);
    if (s.best.size() > s.top) {
        std::pop_heap(s.best.begin(), s.best.end(), better);
        s.best.pop_back();
    }
}

void layer(search &s, unsigned r, block in);

// Chooses an output for each active nibble of layer r's input from nibble j on; out holds the
// choices so far.
void nibbles(search &s, unsigned r, block in, unsigned j, block out) {
    if (!s.bounded && ++s.nodes > s.budget) {
        s.gave_up = true;
    }
    if (s.gave_up) {
        return;
    }
    const unsigned count = s.n->width / 4;
    while (j < count && nibble_of(in, j) == 0) {
        ++j;
    }
    if (j == count) {
        const unsigned next = r + 1 < s.layers ? s.step_of[r + 1] : s.end;
        const block carried = carry(*s.n, s.step_of[r] + 1, next, out);
        if (r + 1 == s.layers) {
            s.current.output = carried;
            record(s);
            return;
        }
        layer(s, r + 1, carried);
        return;
    }
    // The rest of this layer's active nibbles, and at least one S-box in each layer after it.
    unsigned rest = 0;
    for (unsigned k = j + 1; k < count; ++k) {
        rest += nibble_of(in, k) != 0 ? 1 : 0;
    }
    const double limit = threshold(s);
    const double future = std::pow(s.options.best, rest + (s.layers - 1 - r));
    const unsigned a = nibble_of(in, j);
    for (unsigned i = 0; i < s.options.count[a]; ++i) {
        const option &o = s.options.list[a][i];
        const double f = s.factor * o.factor;
        if (std::fabs(f) * future < limit) {
            break; // the list is best first: no later option does better
        }
        // what this layer's other S-boxes and the layers after can give, from this output on
        // (a little more, for the rounding of products taken in another order)
        const block chosen = static_cast<block>(out | o.out << (4 * j));
        if (s.bounded &&
            std::fabs(f) * rest_of_layer(s.bounds, r, j, in, chosen) * (1 + 1e-12) < limit) {
            continue;
        }
        const double saved = s.factor;
        s.factor = f;
        s.current.sboxes[s.current.sbox_count++] = {r + 1, j, a, o.out, o.entry};
        nibbles(s, r, in, j + 1, static_cast<block>(out | nibble_at(o.out, j)));
        --s.current.sbox_count;
        s.factor = saved;
    }
}

void layer(search &s, unsigned r, block in) {
    s.current.at_layer[r] = in;
    nibbles(s, r, in, 0, 0);
}

// The nodes a search without the bounds may visit before it makes them: about the work of
// making them, a few passes over every value of each S-layer.
std::uint64_t bounds_budget(const network &n, unsigned layers) {
    return std::uint64_t{layers} * (std::uint64_t{1} << n.width) / 16;
}

} // namespace

double magnitude(const trail &t) {
    return t.kind == statistic::differential ? t.probability : std::fabs(t.bias);
}

namespace {

// The trails from each of the inputs, into s.best.
void search_inputs(search &s, const std::vector<block> &inputs,
                   const std::vector<double> &best_of) {
    const network &n = *s.n;
    for (const block a : inputs) {
        if (!best_of.empty() && best_of[a] * (1 + 1e-12) < threshold(s)) {
            continue; // nothing from it can enter the list
        }
        s.current = trail{};
        s.current.kind = s.kind;
        s.current.input = a;
        s.current.end = s.end;
        s.current.layers = s.layers;
        s.factor = 1;
        if (a == 0) {
            continue;
        }
        if (s.layers == 0) {
            s.current.output = carry(n, 0, s.end, a);
            record(s);
            continue;
        }
        layer(s, 0, carry(n, 0, s.step_of[0], a));
    }
}

} // namespace

std::vector<trail> best_trails(const network &n, statistic kind, unsigned end,
                               const trail_query &query) {
    search s{};
    s.touch = nibble_mask(query.touch);
    s.output = query.output;
    s.accept = query.accept;
    const block *input = query.input;
    const unsigned top = query.top;
    if (top == 0) {
        return {};
    }
    s.n = &n;
    s.kind = kind;
    s.end = end;
    unsigned all[max_layers];
    const unsigned count = s_layer_steps(n, all);
    for (unsigned r = 0; r < count && all[r] < end; ++r) {
        s.step_of[s.layers++] = all[r];
    }
    s.top = top;
    make_options(n, kind, s.options);
    if (input != nullptr) {
        // From one input the search is often done in far less time than the bounds take to
        // make (a dynamic program over every value of every S-layer): it first goes without
        // them, for about the work of making them, and only when that is not enough makes them
        // and starts again. Either way it lists the same trails, since the bounds only cut
        // what could not enter the list.
        s.budget = bounds_budget(n, s.layers);
        search_inputs(s, {*input}, {});
        if (!s.gave_up) {
            std::sort_heap(s.best.begin(), s.best.end(), better);
            return s.best;
        }
        s.best.clear();
        s.gave_up = false;
        s.bounded = true;
        make_layer_bounds(n, kind, end, s.step_of, s.layers, s.bounds);
        search_inputs(s, {*input}, {});
        std::sort_heap(s.best.begin(), s.best.end(), better);
        return s.best;
    }
    s.bounded = true;
    make_layer_bounds(n, kind, end, s.step_of, s.layers, s.bounds);
    std::vector<block> inputs;
    std::vector<double> best_of; // every input's best, when they are all searched
    for (unsigned a = 1; a <= block_mask(n); ++a) {
        inputs.push_back(static_cast<block>(a));
    }
    // Inputs with the best completions first: they give good trails early, and the bound
    // they set prunes the rest.
    if (s.layers > 0) {
        // each input's best, the steps before the first S-layer a nibble at a time
        block before[max_block_bits / 4][16];
        for (unsigned j = 0; j < n.width / 4; ++j) {
            for (unsigned v = 0; v < 16; ++v) {
                before[j][v] = carry(n, 0, s.step_of[0], block{v} << (4 * j));
            }
        }
        best_of.resize(static_cast<std::size_t>(block_mask(n)) + 1);
        for (const block a : inputs) {
            block x = 0;
            for (unsigned j = 0; j < n.width / 4; ++j) {
                x = static_cast<block>(x | before[j][nibble_of(a, j)]);
            }
            best_of[a] = s.bounds.best[0][x];
        }
        // the best few first, in order (ties by input); the rest after them in any order,
        // most of them cut at once
        const std::size_t few = std::min<std::size_t>(inputs.size(), 1024);
        const auto before_in_order = [&](block x, block y) {
            return best_of[x] != best_of[y] ? best_of[x] > best_of[y] : x < y;
        };
        std::nth_element(inputs.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(few),
                         inputs.end(), before_in_order);
        std::sort(inputs.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(few),
                  before_in_order);
    }
    search_inputs(s, inputs, best_of);
    std::sort_heap(s.best.begin(), s.best.end(), better);
    return s.best;
}

namespace {

// The trail's value at the output of S-layer layer (1 for the first): its S-boxes' outputs.
block layer_output(const trail &t, unsigned layer) {
    block out = 0;
    for (unsigned b = 0; b < t.sbox_count; ++b) {
        if (t.sboxes[b].layer == layer) {
            out = static_cast<block>(out | nibble_at(t.sboxes[b].out, t.sboxes[b].position));
        }
    }
    return out;
}

} // namespace

void trail_path(const network &n, const trail &t, block values[max_network_steps]) {
    block v = t.input;
    unsigned layer = 0;
    for (unsigned i = 0; i < t.end; ++i) {
        const step s = n.steps[i];
        if (s.kind == step_kind::perm) {
            v = permute(n, v, false);
        } else if (s.kind == step_kind::subst) {
            ++layer;
            v = layer_output(t, layer);
        }
        values[i] = v;
    }
}

pair_path trace_pair(const network &n, block x, block difference, const block keys[]) {
    pair_path p{};
    block second[max_network_steps];
    p.count = trace_network(n, direction::encipher, x, keys, p.ops, p.first);
    trace_network(n, direction::encipher, static_cast<block>(x ^ difference), keys, p.ops, second);
    std::uint8_t ddt[16][16];
    difference_table(n.sbox, ddt);
    for (unsigned i = 0; i < p.count; ++i) {
        p.second[i] = second[i];
        p.difference[i] = static_cast<block>(p.first[i] ^ second[i]);
        if (p.ops[i].kind != step_kind::subst) {
            continue;
        }
        const block before = i == 0 ? difference : p.difference[i - 1];
        for (unsigned j = n.width / 4; j-- > 0;) {
            const unsigned in = nibble_of(before, j);
            const unsigned out = nibble_of(p.difference[i], j);
            if (in != 0) {
                p.active[i][p.active_count[i]++] = {j, in, out, ddt[in][out]};
            }
        }
    }
    return p;
}

namespace {

// An S-layer and a P-layer on every block at once: one lookup a block each.
struct block_tables {
    std::vector<block> sub;
    std::vector<block> perm;
};

block_tables make_block_tables(const network &n) {
    const std::size_t size = std::size_t{1} << n.width;
    block_tables t{std::vector<block>(size), std::vector<block>(size)};
    for (std::size_t x = 0; x < size; ++x) {
        t.sub[x] = substitute(n, static_cast<block>(x), false);
        t.perm[x] = permute(n, static_cast<block>(x), false);
    }
    return t;
}

// The codebook of the steps [0, end), a step at a time over every block.
void codebook_with(const network &n, const block_tables &t, unsigned end, const block keys[],
                   block value_at[]) {
    const std::size_t size = std::size_t{1} << n.width;
    for (std::size_t x = 0; x < size; ++x) {
        value_at[x] = static_cast<block>(x);
    }
    for (unsigned i = 0; i < end; ++i) {
        const step s = n.steps[i];
        if (s.kind == step_kind::key || s.kind == step_kind::constant) {
            const block k = s.kind == step_kind::key ? keys[s.key] : n.constants[s.key];
            for (std::size_t x = 0; x < size; ++x) {
                value_at[x] = static_cast<block>(value_at[x] ^ k);
            }
        } else {
            const std::vector<block> &table = s.kind == step_kind::subst ? t.sub : t.perm;
            for (std::size_t x = 0; x < size; ++x) {
                value_at[x] = table[value_at[x]];
            }
        }
    }
}

} // namespace

void segment_codebook(const network &n, unsigned end, const block keys[], block value_at[]) {
    codebook_with(n, make_block_tables(n), end, keys, value_at);
}

double exact_probability(const network &n, const block value_at[], block a, block d) {
    const unsigned size = 1U << n.width;
    std::uint64_t count = 0;
    for (unsigned x = 0; x < size; ++x) {
        count += (value_at[x] ^ value_at[x ^ a]) == d ? 1 : 0;
    }
    return static_cast<double>(count) / size;
}

double exact_bias(const network &n, const block value_at[], block a, block b) {
    const unsigned size = 1U << n.width;
    std::uint64_t count = 0;
    for (unsigned x = 0; x < size; ++x) {
        count += parity(static_cast<block>((x & a) ^ (value_at[x] & b))) == 0 ? 1 : 0;
    }
    return static_cast<double>(count) / size - 0.5;
}

std::vector<double> exact_values(const network &n, unsigned end, const block keys[],
                                 const std::vector<trail> &trails) {
    std::vector<block> value_at(std::size_t{1} << n.width);
    segment_codebook(n, end, keys, value_at.data());
    std::vector<double> exact;
    for (const trail &t : trails) {
        exact.push_back(t.kind == statistic::differential
                            ? exact_probability(n, value_at.data(), t.input, t.output)
                            : exact_bias(n, value_at.data(), t.input, t.output));
    }
    return exact;
}

unsigned keys_that_matter(const network &n, unsigned end) {
    unsigned last_s = end;
    for (unsigned i = 0; i < end; ++i) {
        if (n.steps[i].kind == step_kind::subst) {
            last_s = i;
        }
    }
    unsigned mask = 0;
    for (unsigned i = 0; last_s < end && i < last_s; ++i) {
        if (n.steps[i].kind == step_kind::key) {
            mask |= 1U << n.steps[i].key;
        }
    }
    return mask;
}

namespace {

// The running sums of one trail's values over the keys taken: what its mean and its sample's
// spread come from, and whether every value so far is the first.
struct value_sums {
    double sum = 0;
    double squares = 0;
    double first = 0;
    bool all_equal = true;
};

void add_value(value_sums &s, std::uint64_t taken, double v) {
    if (taken == 0) {
        s.first = v;
    } else if (v != s.first) {
        s.all_equal = false;
    }
    s.sum += v;
    s.squares += v * v;
}

// A sample's mean as a measured one: its normal 95 % interval within [0, top], the range of
// the values, and the one value itself when every value is that one.
sampled_mean sampled_value(const value_sums &s, std::uint64_t samples, std::uint64_t seed,
                           double top) {
    sampled_mean m = mean_of(s.sum, s.squares, samples, seed);
    if (s.all_equal) {
        m.estimate = m.low = m.high = s.first;
        return m;
    }
    m.low = std::max(0.0, m.low);
    m.high = std::min(top, m.high);
    return m;
}

} // namespace

key_mean mean_over_keys(const network &n, unsigned end, const std::vector<trail> &trails,
                        unsigned sample, std::uint64_t seed) {
    key_mean m{std::vector<double>(trails.size(), 0.0), 0, false, seed, {}};
    const unsigned matter = keys_that_matter(n, end);
    const unsigned bits = static_cast<unsigned>(std::popcount(matter)) * n.width;
    // Every key that matters when that is at most 2^every_key_bits evaluations in all.
    m.sampled = bits + n.width > every_key_bits;
    const std::uint64_t count = m.sampled ? sample : std::uint64_t{1} << bits;
    std::vector<block> value_at(std::size_t{1} << n.width);
    const block_tables tables = make_block_tables(n);
    // the same counts many at once, when the trails are of one kind (as a search's are)
    const bool one_kind = std::all_of(trails.begin(), trails.end(), [&](const trail &t) {
        return t.kind == trails.front().kind;
    });
    const segment_program program = make_segment_program(n, end);
    const pair_counter counter = make_pair_counter(
        n, trails.empty() ? statistic::differential : trails.front().kind, trails);
    std::vector<double> values(trails.size());
    std::vector<value_sums> sums(trails.size());
    std::uint64_t state = seed;
    for (std::uint64_t k = 0; k < count; ++k) {
        block keys[max_round_keys] = {};
        std::uint64_t rest = k;
        for (unsigned i = 0; i < n.key_count; ++i) {
            if (((matter >> i) & 1U) == 0) {
                continue;
            }
            if (!m.sampled) {
                keys[i] = static_cast<block>(rest & block_mask(n));
                rest >>= n.width;
            } else {
                keys[i] = static_cast<block>(splitmix64(state) & block_mask(n));
            }
        }
        if (one_kind) {
            run_segment_program(program, keys, value_at.data());
            count_pairs(counter, value_at.data(), values);
        } else {
            codebook_with(n, tables, end, keys, value_at.data());
            for (std::size_t t = 0; t < trails.size(); ++t) {
                const trail &tr = trails[t];
                values[t] = tr.kind == statistic::differential
                                ? exact_probability(n, value_at.data(), tr.input, tr.output)
                                : std::fabs(exact_bias(n, value_at.data(), tr.input, tr.output));
            }
        }
        for (std::size_t t = 0; t < trails.size(); ++t) {
            add_value(sums[t], k, values[t]);
        }
    }
    for (std::size_t t = 0; t < trails.size(); ++t) {
        m.values[t] = sums[t].sum / static_cast<double>(count);
        if (m.sampled) {
            const double top = trails[t].kind == statistic::differential ? 1.0 : 0.5;
            m.estimates.push_back(sampled_value(sums[t], count, seed, top));
            m.values[t] = m.estimates.back().estimate;
        }
    }
    m.keys_counted = count;
    return m;
}

void key_parity_masks(const network &n, const trail &t, block masks[max_round_keys]) {
    for (unsigned k = 0; k < max_round_keys; ++k) {
        masks[k] = 0;
    }
    block v = t.input;
    unsigned layer = 0;
    for (unsigned i = 0; i < n.step_count; ++i) {
        const step s = n.steps[i];
        if (s.kind == step_kind::key) {
            masks[s.key] ^= v;
        } else if (s.kind == step_kind::perm) {
            v = permute(n, v, false);
        } else if (s.kind == step_kind::subst) {
            if (layer == t.layers) {
                return; // the end of the segment the trail crosses
            }
            ++layer;
            v = layer_output(t, layer);
        }
    }
}

unsigned key_parity(const network &n, const trail &t, const block keys[]) {
    block masks[max_round_keys];
    key_parity_masks(n, t, masks);
    unsigned value = 0;
    for (unsigned k = 0; k < n.key_count; ++k) {
        value ^= parity(static_cast<block>(keys[k] & masks[k]));
    }
    // A round constant is a key every encipherment knows: its bits under the mask there.
    block v = t.input;
    unsigned layer = 0;
    for (unsigned i = 0; i < n.step_count; ++i) {
        const step s = n.steps[i];
        if (s.kind == step_kind::constant) {
            value ^= parity(n.constants[s.key] & v);
        } else if (s.kind == step_kind::perm) {
            v = permute(n, v, false);
        } else if (s.kind == step_kind::subst) {
            if (layer == t.layers) {
                break;
            }
            ++layer;
            v = layer_output(t, layer);
        }
    }
    return value;
}

} // namespace spn
