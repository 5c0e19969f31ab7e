// What the best-trail search and the cluster count share: weights in fixed point beside their
// exact form, the S-box's transitions sorted by weight, and each permutation's tables.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "study/trail_search.hpp"

namespace spn::search_detail {

// ---- Weights ----

// A weight in units of 2^-30 bits. The searches add and compare these in their loops: every
// S-box weight is held as a lower and an upper approximation of its exact value, so that sums
// bound the exact sum from both sides and a comparison that the approximations cannot decide
// goes to the exact form.
using fixed = std::int64_t;
constexpr int fixed_bits = 30;
constexpr fixed fixed_one = fixed{1} << fixed_bits;

// An exact weight packed into one word, 16 bits to each exponent: twos, threes, fives, sevens
// from the lowest. Trail weights have no negative exponent and none above 65535, so packed
// weights add as integers.
using packed = std::uint64_t;

packed pack(const exact_weight &w);
exact_weight unpack(packed p);
fixed lower_fixed(packed p); // at most the exact weight
fixed upper_fixed(packed p); // at least the exact weight

// -1, 0, 1 as a weighs less than, as much as, more than b.
int compare_packed(packed a, packed b);

// ---- The S-box ----

struct move {
    std::uint8_t out; // the other side's value: the output forward, the input backward
    std::int8_t entry;
    fixed lower;
    packed exact;
};

struct sbox_moves {
    statistic kind;
    int entry[16][16]; // DDT count, or LAT entry
    move from[16][16]; // from input a: the outputs with a nonzero entry, lightest first
    unsigned from_count[16];
    move to[16][16]; // to output b: the inputs with a nonzero entry, lightest first
    unsigned to_count[16];
    fixed min_from[16]; // the lightest move from input a (0 for a = 0)
    packed min_from_exact[16];
    fixed min_to[16]; // the lightest move to output b (0 for b = 0)
    packed min_to_exact[16];
    std::uint8_t best_in[16];    // its input, the smallest of the lightest
    fixed superset_from[16];     // the least min_from over the nonzero supersets of v (0 for v = 0)
    fixed superset_pair[256];    // the same summed over the two nibbles of a byte
    fixed superset_to_pair[256]; // likewise for min_to
    fixed lightest;              // the lightest move of all
    packed lightest_exact;
    std::uint8_t lightest_in;
    std::uint8_t lightest_out;
    bool whole; // every move weighs a whole number of bits
};

// A value's active S-boxes, its nonzero nibbles lowest first, and rest[i], the lightest moves of
// the S-boxes from i on: what a round's walk over them bounds itself by.
struct active_sboxes {
    unsigned count;
    unsigned position[max_search_nibbles];
    unsigned value[max_search_nibbles];
    fixed rest[max_search_nibbles + 1];
};

inline void split_active(std::uint64_t v, unsigned nibbles, const sbox_moves &s, active_sboxes &a) {
    a.count = 0;
    for (unsigned j = 0; j < nibbles; ++j) {
        const unsigned n = (v >> (4 * j)) & 0xF;
        if (n != 0) {
            a.position[a.count] = j;
            a.value[a.count] = n;
            ++a.count;
        }
    }
    a.rest[a.count] = 0;
    for (unsigned i = a.count; i-- > 0;) {
        a.rest[i] = a.rest[i + 1] + s.min_from[a.value[i]];
    }
}

void make_sbox_moves(const std::uint8_t sbox[16], statistic kind, sbox_moves &s);

// ---- A permutation ----

// Two rounds' best weight from a group's input: a permutation often splits the nibbles into
// groups of at most four, whose output bits fill nibbles that no other group's bits reach (the
// PRESENT and GIFT permutations make four groups of four, any 16-bit network one). Then the
// weight of an S-layer, the permutation and the next S-layer, the second layer's outputs free,
// is the sum over the groups of a table of 16^n entries each.
struct group_table {
    std::vector<fixed> lower;  // the two rounds' least weight from each group input
    std::vector<packed> exact; // its exact form
    // the least lower over the supersets (a partial input's bound), rounded down to units of
    // 2^-10 bits: small enough to stay in the cache
    std::vector<std::uint16_t> superset;
};

struct perm_group {
    unsigned count;         // input nibbles
    std::uint8_t nibble[4]; // their positions, increasing
    unsigned shift;         // when aligned: the index is (x >> shift) & mask
    std::uint64_t mask;
    bool aligned;   // the nibbles are consecutive
    unsigned table; // which of the permutation's tables
};

// The same seen from the other side: the first two rounds' least weight to the second S-layer's
// output, over a group's output nibbles, the first S-layer's inputs free; with its entries
// lightest first, for walking the outputs in order.
struct start_table {
    std::vector<fixed> lower;
    std::vector<packed> exact;
    std::vector<std::uint32_t> order;    // the indexes, lightest first, ties by index
    std::vector<std::uint16_t> superset; // as group_table's, for a partial output
};

struct perm_tables {
    std::uint8_t perm[max_search_bits];
    std::uint64_t spread[max_search_nibbles][16];  // P(v << 4j)
    std::uint64_t reverse[max_search_nibbles][16]; // P^-1(v << 4j)
    bool grouped; // every group holds at most four nibbles: the tables exist
    unsigned group_count;
    perm_group groups[max_search_nibbles];     // by input nibbles
    perm_group out_groups[max_search_nibbles]; // the same groups by output nibbles
    std::vector<group_table> tables;           // groups of the same shape share one
    std::vector<start_table> start_tables;     // likewise, by output nibbles
    // When the groups are the block's aligned 16-bit quarters and share one table (PRESENT,
    // GIFT, any network of 16 bits): for every quarter's value, the two-round bound in the high
    // half and the next S-layer's bound in the low half, both in the superset tables' units.
    std::vector<std::uint32_t> quarters;
};

// The permutation's tables for the S-box's moves; the groups' tables only when grouped.
void make_perm_tables(const std::uint8_t perm[], unsigned width, const sbox_moves &s,
                      perm_tables &p);

// The group's nibbles of x, nibble i of the index from the group's i-th nibble; and back.
inline std::uint64_t group_index(const perm_group &g, std::uint64_t x) {
    if (g.aligned) {
        return (x >> g.shift) & g.mask;
    }
    std::uint64_t index = 0;
    for (unsigned i = 0; i < g.count; ++i) {
        index |= ((x >> (4 * g.nibble[i])) & 0xF) << (4 * i);
    }
    return index;
}

inline std::uint64_t group_value(const perm_group &g, std::uint64_t index) {
    if (g.aligned) {
        return index << g.shift;
    }
    std::uint64_t x = 0;
    for (unsigned i = 0; i < g.count; ++i) {
        x |= ((index >> (4 * i)) & 0xF) << (4 * g.nibble[i]);
    }
    return x;
}

inline std::uint64_t permute_state(const perm_tables &p, unsigned nibbles, std::uint64_t y) {
    std::uint64_t x = 0;
    for (unsigned j = 0; j < nibbles; ++j) {
        x |= p.spread[j][(y >> (4 * j)) & 0xF];
    }
    return x;
}

inline std::uint64_t unpermute_state(const perm_tables &p, unsigned nibbles, std::uint64_t x) {
    std::uint64_t y = 0;
    for (unsigned j = 0; j < nibbles; ++j) {
        y |= p.reverse[j][(x >> (4 * j)) & 0xF];
    }
    return y;
}

constexpr int superset_shift = fixed_bits - 10;

// The bound on a last S-layer from the bits of x so far.
inline fixed last_layer_bound(const sbox_moves &s, std::uint64_t x) {
    fixed w = 0;
    for (; x != 0; x >>= 8) {
        w += s.superset_pair[x & 0xFF];
    }
    return w;
}

// The bound on a first S-layer from the bits of its output y so far, its inputs free.
inline fixed first_layer_bound(const sbox_moves &s, std::uint64_t y) {
    fixed w = 0;
    for (; y != 0; y >>= 8) {
        w += s.superset_to_pair[y & 0xFF];
    }
    return w;
}

// The least weight of a last S-layer from input x, its outputs free.
inline fixed last_layer(const sbox_moves &s, unsigned nibbles, std::uint64_t x, packed *exact) {
    fixed w = 0;
    packed e = 0;
    for (unsigned j = 0; j < nibbles; ++j) {
        const unsigned a = (x >> (4 * j)) & 0xF;
        w += s.min_from[a];
        e += s.min_from_exact[a];
    }
    if (exact != nullptr) {
        *exact = e;
    }
    return w;
}

// The two-round bound from the bits of x so far: the groups' superset tables.
inline fixed two_round_bound(const perm_tables &p, std::uint64_t x) {
    if (!p.quarters.empty()) {
        std::uint64_t w = 0;
        for (; x != 0; x >>= 16) {
            w += p.quarters[x & 0xFFFF] >> 16;
        }
        return static_cast<fixed>(w) << superset_shift;
    }
    fixed w = 0;
    for (unsigned g = 0; g < p.group_count; ++g) {
        const perm_group &gr = p.groups[g];
        w += fixed{p.tables[gr.table].superset[group_index(gr, x)]} << superset_shift;
    }
    return w;
}

// The same backward: the first two rounds' bound from the bits so far of the second S-layer's
// output y.
inline fixed start_bound(const perm_tables &p, std::uint64_t y) {
    fixed w = 0;
    for (unsigned g = 0; g < p.group_count; ++g) {
        const perm_group &gr = p.out_groups[g];
        w += fixed{p.start_tables[gr.table].superset[group_index(gr, y)]} << superset_shift;
    }
    return w;
}

// The model's S-box and permutations, each distinct permutation's tables made once.
struct engine {
    unsigned width;
    unsigned nibbles;
    sbox_moves sbox;
    std::vector<std::unique_ptr<perm_tables>> perms;
    unsigned perm_of[max_search_rounds]; // round r's permutation among perms
    bool uniform;                        // every round but the last has the same permutation
};

void make_engine(const round_model &m, statistic kind, engine &e);

// The trail's rounds from its values: the S-boxes and entries, the weights, the output.
void fill_trail(const engine &e, unsigned first_round, unsigned rounds, const std::uint64_t in[],
                const std::uint64_t out[], search_trail &t);

// A time and node budget shared by the searches of one call.
struct budget {
    double start; // seconds on the steady clock
    std::optional<double> seconds;
    std::optional<std::uint64_t> nodes;
};

double now_seconds();
bool over_budget(const budget &b, std::uint64_t nodes_so_far);

unsigned thread_count(const search_options &o);

} // namespace spn::search_detail
