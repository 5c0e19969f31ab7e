// Exact weights and their fixed-point bounds, the S-box's moves sorted by weight, each
// permutation's groups and two-round tables, and the trail written out from its values.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "spn/cpus.hpp"
#include "study/analysis.hpp"
#include "study/trail_search_internal.hpp"

namespace spn {

using namespace search_detail;

// ---- Exact weights ----

exact_weight operator+(const exact_weight &a, const exact_weight &b) {
    return {a.twos + b.twos, a.threes + b.threes, a.fives + b.fives, a.sevens + b.sevens};
}

bool operator==(const exact_weight &a, const exact_weight &b) {
    return a.twos == b.twos && a.threes == b.threes && a.fives == b.fives && a.sevens == b.sevens;
}

namespace {

// A nonnegative integer in 32-bit words, the least significant first.
using big = std::vector<std::uint32_t>;

void multiply(big &v, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t &word : v) {
        const std::uint64_t p = std::uint64_t{word} * factor + carry;
        word = static_cast<std::uint32_t>(p);
        carry = p >> 32;
    }
    if (carry != 0) {
        v.push_back(static_cast<std::uint32_t>(carry));
    }
}

big product_of(const big &a, const big &b) {
    big out(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            const std::uint64_t p = std::uint64_t{a[i]} * b[j] + out[i + j] + carry;
            out[i + j] = static_cast<std::uint32_t>(p);
            carry = p >> 32;
        }
        out[i + b.size()] = static_cast<std::uint32_t>(carry);
    }
    return out;
}

// base^exponent by squaring.
big power(std::uint32_t base, std::int64_t exponent) {
    big result{1};
    big square{base};
    for (; exponent > 0; exponent >>= 1) {
        if ((exponent & 1) != 0) {
            result = product_of(result, square);
        }
        if (exponent > 1) {
            square = product_of(square, square);
        }
    }
    return result;
}

// 2^twos 3^threes 5^fives 7^sevens.
big product(std::int64_t twos, std::int64_t threes, std::int64_t fives, std::int64_t sevens) {
    big v = product_of(product_of(power(3, threes), power(5, fives)), power(7, sevens));
    big shifted(static_cast<std::size_t>(twos / 32), 0);
    shifted.insert(shifted.end(), v.begin(), v.end());
    multiply(shifted, std::uint32_t{1} << (twos % 32));
    return shifted;
}

int compare_big(const big &a, const big &b) {
    std::size_t na = a.size();
    std::size_t nb = b.size();
    while (na > 0 && a[na - 1] == 0) {
        --na;
    }
    while (nb > 0 && b[nb - 1] == 0) {
        --nb;
    }
    if (na != nb) {
        return na < nb ? -1 : 1;
    }
    for (std::size_t i = na; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

std::int64_t positive(std::int64_t v) {
    return v > 0 ? v : 0;
}

} // namespace

int compare_weights(const exact_weight &a, const exact_weight &b) {
    const std::int64_t dt = std::int64_t{a.twos} - b.twos;
    const std::int64_t d3 = std::int64_t{a.threes} - b.threes;
    const std::int64_t d5 = std::int64_t{a.fives} - b.fives;
    const std::int64_t d7 = std::int64_t{a.sevens} - b.sevens;
    if (dt == 0 && d3 == 0 && d5 == 0 && d7 == 0) {
        return 0;
    }
    // The difference of the weights, far from 0 whenever the exponents are of any size a trail
    // has; where it is not, the sign of 2^dt - 3^d3 5^d5 7^d7, each side made whole.
    const long double difference = static_cast<long double>(dt) - d3 * std::log2(3.0L) -
                                   d5 * std::log2(5.0L) - d7 * std::log2(7.0L);
    if (std::fabs(difference) > 1e-6L) {
        return difference < 0 ? -1 : 1;
    }
    const big left = product(positive(dt), positive(-d3), positive(-d5), positive(-d7));
    const big right = product(positive(-dt), positive(d3), positive(d5), positive(d7));
    return compare_big(left, right);
}

double weight_bits(const exact_weight &w) {
    return static_cast<double>(static_cast<long double>(w.twos) - w.threes * std::log2(3.0L) -
                               w.fives * std::log2(5.0L) - w.sevens * std::log2(7.0L));
}

exact_weight entry_weight(statistic kind, int entry) {
    // count / 16 or |entry| / 8, as an odd part times a power of two
    int value = entry < 0 ? -entry : entry;
    int twos = kind == statistic::differential ? 4 : 3;
    while (value % 2 == 0 && value > 0) {
        value /= 2;
        --twos;
    }
    exact_weight w;
    w.twos = twos;
    w.threes = value == 3 ? 1 : 0;
    w.fives = value == 5 ? 1 : 0;
    w.sevens = value == 7 ? 1 : 0;
    return w;
}

exact_weight whole_bits(unsigned n) {
    exact_weight w;
    w.twos = static_cast<std::int32_t>(n);
    return w;
}

namespace search_detail {

namespace {

// lo < log2(p) 2^30 < hi for p = 3, 5, 7.
struct log_bounds {
    fixed lo[3];
    fixed hi[3];
};

const log_bounds &logs() {
    static const log_bounds b = [] {
        log_bounds l{};
        const unsigned primes[3] = {3, 5, 7};
        for (unsigned i = 0; i < 3; ++i) {
            const long double v = std::log2(static_cast<long double>(primes[i])) *
                                  static_cast<long double>(fixed_one);
            const auto q = static_cast<fixed>(std::floor(v));
            l.lo[i] = q - 1;
            l.hi[i] = q + 2;
        }
        return l;
    }();
    return b;
}

} // namespace

packed pack(const exact_weight &w) {
    return static_cast<packed>(static_cast<std::uint16_t>(w.twos)) |
           static_cast<packed>(static_cast<std::uint16_t>(w.threes)) << 16 |
           static_cast<packed>(static_cast<std::uint16_t>(w.fives)) << 32 |
           static_cast<packed>(static_cast<std::uint16_t>(w.sevens)) << 48;
}

exact_weight unpack(packed p) {
    exact_weight w;
    w.twos = static_cast<std::int32_t>(p & 0xFFFF);
    w.threes = static_cast<std::int32_t>((p >> 16) & 0xFFFF);
    w.fives = static_cast<std::int32_t>((p >> 32) & 0xFFFF);
    w.sevens = static_cast<std::int32_t>((p >> 48) & 0xFFFF);
    return w;
}

fixed lower_fixed(packed p) {
    const log_bounds &l = logs();
    return static_cast<fixed>(p & 0xFFFF) * fixed_one -
           static_cast<fixed>((p >> 16) & 0xFFFF) * l.hi[0] -
           static_cast<fixed>((p >> 32) & 0xFFFF) * l.hi[1] -
           static_cast<fixed>((p >> 48) & 0xFFFF) * l.hi[2];
}

fixed upper_fixed(packed p) {
    const log_bounds &l = logs();
    return static_cast<fixed>(p & 0xFFFF) * fixed_one -
           static_cast<fixed>((p >> 16) & 0xFFFF) * l.lo[0] -
           static_cast<fixed>((p >> 32) & 0xFFFF) * l.lo[1] -
           static_cast<fixed>((p >> 48) & 0xFFFF) * l.lo[2];
}

int compare_packed(packed a, packed b) {
    if (a == b) {
        return 0;
    }
    if (upper_fixed(a) < lower_fixed(b)) {
        return -1;
    }
    if (lower_fixed(a) > upper_fixed(b)) {
        return 1;
    }
    return compare_weights(unpack(a), unpack(b));
}

// ---- The S-box ----

void make_sbox_moves(const std::uint8_t sbox[16], statistic kind, sbox_moves &s) {
    s = sbox_moves{};
    s.kind = kind;
    std::uint8_t ddt[16][16];
    std::int8_t lat[16][16];
    difference_table(sbox, ddt);
    linear_table(sbox, lat);
    s.whole = true;
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            s.entry[a][b] = kind == statistic::differential ? ddt[a][b] : lat[a][b];
        }
    }
    const auto lighter = [](const move &x, const move &y) {
        return x.lower != y.lower ? x.lower < y.lower : x.out < y.out;
    };
    for (unsigned a = 1; a < 16; ++a) {
        for (unsigned b = 1; b < 16; ++b) {
            const int e = s.entry[a][b];
            if (e == 0) {
                continue;
            }
            const packed w = pack(entry_weight(kind, e));
            const move forward{static_cast<std::uint8_t>(b), static_cast<std::int8_t>(e),
                               lower_fixed(w), w};
            const move backward{static_cast<std::uint8_t>(a), static_cast<std::int8_t>(e),
                                lower_fixed(w), w};
            s.from[a][s.from_count[a]++] = forward;
            s.to[b][s.to_count[b]++] = backward;
            s.whole = s.whole && lower_fixed(w) == upper_fixed(w);
        }
    }
    s.lightest = fixed_one * 64;
    for (unsigned v = 1; v < 16; ++v) {
        std::sort(s.from[v], s.from[v] + s.from_count[v], lighter);
        std::sort(s.to[v], s.to[v] + s.to_count[v], lighter);
        s.min_from[v] = s.from[v][0].lower;
        s.min_from_exact[v] = s.from[v][0].exact;
        s.min_to[v] = s.to[v][0].lower;
        s.min_to_exact[v] = s.to[v][0].exact;
        s.best_in[v] = s.to[v][0].out;
        if (s.from[v][0].lower < s.lightest) {
            s.lightest = s.from[v][0].lower;
            s.lightest_exact = s.from[v][0].exact;
            s.lightest_in = static_cast<std::uint8_t>(v);
            s.lightest_out = s.from[v][0].out;
        }
    }
    for (unsigned v = 1; v < 16; ++v) {
        fixed least = s.min_from[v];
        for (unsigned u = 1; u < 16; ++u) {
            if ((u & v) == v) {
                least = std::min(least, s.min_from[u]);
            }
        }
        s.superset_from[v] = least;
    }
    fixed superset_to[16] = {};
    for (unsigned v = 1; v < 16; ++v) {
        fixed least = s.min_to[v];
        for (unsigned u = 1; u < 16; ++u) {
            if ((u & v) == v) {
                least = std::min(least, s.min_to[u]);
            }
        }
        superset_to[v] = least;
    }
    for (unsigned b = 0; b < 256; ++b) {
        s.superset_pair[b] = s.superset_from[b & 0xF] + s.superset_from[b >> 4];
        s.superset_to_pair[b] = superset_to[b & 0xF] + superset_to[b >> 4];
    }
}

// ---- A permutation ----

namespace {

// The groups of a permutation: the nibbles linked by the bits they send, input nibble j to the
// output nibbles its four bits reach and back.
unsigned find_groups(const std::uint8_t perm[], unsigned nibbles, unsigned group_of[]) {
    unsigned parent[2 * max_search_nibbles];
    for (unsigned i = 0; i < 2 * nibbles; ++i) {
        parent[i] = i;
    }
    const auto root = [&](unsigned i) {
        while (parent[i] != i) {
            i = parent[i];
        }
        return i;
    };
    for (unsigned bit = 0; bit < 4 * nibbles; ++bit) {
        const unsigned a = root(bit / 4);
        const unsigned b = root(nibbles + perm[bit] / 4);
        parent[std::max(a, b)] = std::min(a, b);
    }
    unsigned count = 0;
    unsigned number[2 * max_search_nibbles];
    for (unsigned j = 0; j < nibbles; ++j) {
        const unsigned r = root(j);
        if (r == j) {
            number[j] = count++;
        }
        group_of[j] = number[r];
    }
    return count;
}

// The shape of a group: where each of its input bits lands, the output nibbles numbered in
// increasing order within the group. Groups of one shape have the same table.
std::vector<unsigned> group_shape(const std::uint8_t perm[], const perm_group &g) {
    std::vector<unsigned> outputs;
    for (unsigned i = 0; i < g.count; ++i) {
        for (unsigned t = 0; t < 4; ++t) {
            outputs.push_back(perm[4 * g.nibble[i] + t] / 4);
        }
    }
    std::vector<unsigned> sorted = outputs;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<unsigned> shape;
    for (unsigned i = 0; i < g.count; ++i) {
        for (unsigned t = 0; t < 4; ++t) {
            const unsigned bit = perm[4 * g.nibble[i] + t];
            const auto rank =
                std::lower_bound(sorted.begin(), sorted.end(), bit / 4) - sorted.begin();
            shape.push_back(static_cast<unsigned>(rank) * 4 + bit % 4);
        }
    }
    return shape;
}

// The least weight of a group's S-boxes and, through the permutation, of the S-boxes its bits
// reach, the latter's far side free: forward from the group's inputs (moves from, the next
// layer's lightest move from its input), or backward from the second layer's outputs (moves to,
// the first layer's lightest move to its output). Made one nibble at a time: from the far
// layer's weight of every value, the entries with nibble i on the near side become those with
// nibble i on the far side, each the least over its moves.
void make_group_weights(const std::vector<unsigned> &shape, unsigned count,
                        const move moves[16][16], const unsigned move_count[16],
                        const fixed far[16], const packed far_exact[16], std::vector<fixed> &lower,
                        std::vector<packed> &exact) {
    const std::size_t size = std::size_t{1} << (4 * count);
    lower.assign(size, 0);
    exact.assign(size, 0);
    for (std::size_t y = 0; y < size; ++y) {
        std::uint64_t out = 0;
        for (unsigned bit = 0; bit < 4 * count; ++bit) {
            if (((y >> bit) & 1U) != 0) {
                out |= std::uint64_t{1} << shape[bit];
            }
        }
        fixed w = 0;
        packed e = 0;
        for (unsigned j = 0; j < count; ++j) {
            const unsigned v = (out >> (4 * j)) & 0xF;
            w += far[v];
            e += far_exact[v];
        }
        lower[y] = w;
        exact[y] = e;
    }
    std::vector<fixed> next_lower(size);
    std::vector<packed> next_exact(size);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned shift = 4 * i;
        for (std::size_t x = 0; x < size; ++x) {
            const unsigned a = (x >> shift) & 0xF;
            if (a == 0) {
                next_lower[x] = lower[x];
                next_exact[x] = exact[x];
                continue;
            }
            const std::size_t base = x & ~(std::size_t{0xF} << shift);
            fixed best = 0;
            packed best_exact = 0;
            for (unsigned m = 0; m < move_count[a]; ++m) {
                const move &mv = moves[a][m];
                const std::size_t y = base | std::size_t{mv.out} << shift;
                const fixed w = mv.lower + lower[y];
                if (m == 0 || w < best) {
                    best = w;
                    best_exact = mv.exact + exact[y];
                }
            }
            next_lower[x] = best;
            next_exact[x] = best_exact;
        }
        lower.swap(next_lower);
        exact.swap(next_exact);
    }
}

// For every value, the least over the values that hold its bits, rounded down to the superset
// tables' units.
std::vector<std::uint16_t> superset_least(const std::vector<fixed> &lower, unsigned count) {
    const std::size_t size = lower.size();
    std::vector<fixed> least = lower;
    for (unsigned bit = 0; bit < 4 * count; ++bit) {
        const std::size_t b = std::size_t{1} << bit;
        for (std::size_t v = 0; v < size; ++v) {
            if ((v & b) == 0) {
                least[v] = std::min(least[v], least[v | b]);
            }
        }
    }
    std::vector<std::uint16_t> out(size);
    for (std::size_t v = 0; v < size; ++v) {
        out[v] = static_cast<std::uint16_t>(least[v] >> superset_shift);
    }
    return out;
}

void make_group_table(const std::vector<unsigned> &shape, unsigned count, const sbox_moves &s,
                      group_table &t) {
    make_group_weights(shape, count, s.from, s.from_count, s.min_from, s.min_from_exact, t.lower,
                       t.exact);
    t.superset = superset_least(t.lower, count);
}

void make_start_table(const std::vector<unsigned> &shape, unsigned count, const sbox_moves &s,
                      start_table &t) {
    make_group_weights(shape, count, s.to, s.to_count, s.min_to, s.min_to_exact, t.lower, t.exact);
    t.superset = superset_least(t.lower, count);
    t.order.resize(t.lower.size());
    for (std::size_t i = 0; i < t.order.size(); ++i) {
        t.order[i] = static_cast<std::uint32_t>(i);
    }
    std::stable_sort(t.order.begin(), t.order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return t.lower[a] < t.lower[b]; });
}

} // namespace

void make_perm_tables(const std::uint8_t perm[], unsigned width, const sbox_moves &s,
                      perm_tables &p) {
    const unsigned nibbles = width / 4;
    std::copy(perm, perm + width, p.perm);
    std::uint8_t inverse[max_search_bits];
    for (unsigned i = 0; i < width; ++i) {
        inverse[perm[i]] = static_cast<std::uint8_t>(i);
    }
    for (unsigned j = 0; j < nibbles; ++j) {
        for (unsigned v = 0; v < 16; ++v) {
            std::uint64_t forward = 0;
            std::uint64_t backward = 0;
            for (unsigned t = 0; t < 4; ++t) {
                if (((v >> t) & 1U) != 0) {
                    forward |= std::uint64_t{1} << perm[4 * j + t];
                    backward |= std::uint64_t{1} << inverse[4 * j + t];
                }
            }
            p.spread[j][v] = forward;
            p.reverse[j][v] = backward;
        }
    }
    unsigned group_of[max_search_nibbles];
    p.group_count = find_groups(perm, nibbles, group_of);

    p.grouped = true;
    for (unsigned g = 0; g < p.group_count; ++g) {
        p.groups[g] = perm_group{};
        p.out_groups[g] = perm_group{};
    }
    for (unsigned j = 0; j < nibbles; ++j) {
        perm_group &g = p.groups[group_of[j]];
        if (g.count == 4) {
            p.grouped = false;
            continue;
        }
        g.nibble[g.count++] = static_cast<std::uint8_t>(j);
    }
    p.tables.clear();
    p.start_tables.clear();
    if (!p.grouped) {
        return;
    }
    for (unsigned j = 0; j < nibbles; ++j) {
        // output nibble j belongs to the group of the input nibble its bit 0 comes from
        perm_group &g = p.out_groups[group_of[inverse[4 * j] / 4]];
        g.nibble[g.count++] = static_cast<std::uint8_t>(j);
    }
    const auto finish = [](perm_group &g) {
        g.aligned = true;
        for (unsigned i = 1; i < g.count; ++i) {
            g.aligned = g.aligned && g.nibble[i] == g.nibble[0] + i;
        }
        g.shift = 4 * g.nibble[0];
        g.mask = (std::uint64_t{1} << (4 * g.count)) - 1;
    };
    std::vector<std::vector<unsigned>> shapes;
    std::vector<std::vector<unsigned>> start_shapes;
    for (unsigned gi = 0; gi < p.group_count; ++gi) {
        perm_group &g = p.groups[gi];
        finish(g);
        std::vector<unsigned> shape = group_shape(perm, g);
        shape.push_back(g.count);
        const auto found = std::find(shapes.begin(), shapes.end(), shape);
        g.table = static_cast<unsigned>(found - shapes.begin());
        if (found == shapes.end()) {
            shapes.push_back(shape);
            shape.pop_back();
            p.tables.emplace_back();
            make_group_table(shape, g.count, s, p.tables.back());
        }
        perm_group &o = p.out_groups[gi];
        finish(o);
        p.quarters.clear();
        std::vector<unsigned> back = group_shape(inverse, o);
        back.push_back(o.count);
        const auto seen = std::find(start_shapes.begin(), start_shapes.end(), back);
        o.table = static_cast<unsigned>(seen - start_shapes.begin());
        if (seen == start_shapes.end()) {
            start_shapes.push_back(back);
            back.pop_back();
            p.start_tables.emplace_back();
            make_start_table(back, o.count, s, p.start_tables.back());
        }
    }
    bool quarters = p.tables.size() == 1;
    for (unsigned gi = 0; gi < p.group_count; ++gi) {
        quarters = quarters && p.groups[gi].aligned && p.groups[gi].count == 4 &&
                   p.groups[gi].shift == 16 * gi;
    }
    if (quarters) {
        p.quarters.resize(std::size_t{1} << 16);
        for (std::size_t v = 0; v < p.quarters.size(); ++v) {
            fixed layer = 0;
            for (unsigned j = 0; j < 4; ++j) {
                layer += s.superset_from[(v >> (4 * j)) & 0xF];
            }
            p.quarters[v] = std::uint32_t{p.tables[0].superset[v]} << 16 |
                            static_cast<std::uint32_t>(layer >> superset_shift);
        }
    }
}

// ---- The model ----

void make_engine(const round_model &m, statistic kind, engine &e) {
    e.width = m.width;
    e.nibbles = m.width / 4;
    make_sbox_moves(m.sbox, kind, e.sbox);
    e.perms.clear();
    e.uniform = true;
    for (unsigned r = 0; r < m.rounds; ++r) {
        unsigned found = 0;
        while (found < e.perms.size() &&
               !std::equal(m.perm[r], m.perm[r] + m.width, e.perms[found]->perm)) {
            ++found;
        }
        if (found == e.perms.size()) {
            e.perms.push_back(std::make_unique<perm_tables>());
            make_perm_tables(m.perm[r], m.width, e.sbox, *e.perms.back());
        }
        e.perm_of[r] = found;
        if (r + 1 < m.rounds && found != e.perm_of[0]) {
            e.uniform = false;
        }
    }
}

void fill_trail(const engine &e, unsigned first_round, unsigned rounds, const std::uint64_t in[],
                const std::uint64_t out[], search_trail &t) {
    t = search_trail{};
    t.kind = e.sbox.kind;
    t.rounds = rounds;
    packed total = 0;
    for (unsigned r = 0; r < rounds; ++r) {
        search_round &sr = t.round[r];
        sr.in = in[r];
        sr.out = out[r];
        packed w = 0;
        for (unsigned j = 0; j < e.nibbles; ++j) {
            const unsigned a = (in[r] >> (4 * j)) & 0xF;
            const unsigned b = (out[r] >> (4 * j)) & 0xF;
            if (a == 0) {
                continue;
            }
            const int entry = e.sbox.entry[a][b];
            sr.boxes[sr.box_count++] = {static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(a),
                                        static_cast<std::uint8_t>(b),
                                        static_cast<std::int8_t>(entry)};
            w += pack(entry_weight(e.sbox.kind, entry));
            if (entry < 0) {
                t.sign = -t.sign;
            }
        }
        sr.weight = unpack(w);
        total += w;
    }
    t.weight = unpack(total);
    const perm_tables &last = *e.perms[e.perm_of[first_round + rounds - 1]];
    t.output = permute_state(last, e.nibbles, out[rounds - 1]);
}

// ---- Budgets and threads ----

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool over_budget(const budget &b, std::uint64_t nodes_so_far) {
    if (b.nodes && nodes_so_far >= *b.nodes) {
        return true;
    }
    return b.seconds && now_seconds() - b.start >= *b.seconds;
}

unsigned thread_count(const search_options &o) {
    if (o.threads != 0) {
        return o.threads;
    }
    return available_cpus();
}

} // namespace search_detail

} // namespace spn
