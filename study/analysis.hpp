// The tables cryptographers read an S-box and a P-box by: how differences, boomerangs and
// linear relations go through the S-box, its algebraic degree, the criteria built on those
// tables and where they rank the S-box among all permutations, and the cycle structure and
// diffusion of both tables.
//
// Bit 0 is the least significant bit of a nibble (of a byte, for the P-box), and a mask
// selects bits the same way: mask 0x1 is bit 0, mask 0x8 bit 3.
#pragma once

#include <cstdint>

#include "study/network.hpp"

namespace spn {

// Difference distribution table: ddt[a][b] = #{x in 0..15 : S(x) ^ S(x ^ a) = b}.
// Only the low four bits of each S-box entry count, here and in every S-box function below.
void difference_table(const std::uint8_t subst[16], std::uint8_t ddt[16][16]);

// Linear approximation table: lat[a][b] = #{x : parity(a & x) == parity(b & S(x))} - 8.
void linear_table(const std::uint8_t subst[16], std::int8_t lat[16][16]);

// The largest ddt[a][b] with a != 0; the largest |lat[a][b]| with b != 0.
unsigned differential_uniformity(const std::uint8_t ddt[16][16]);
unsigned linearity(const std::int8_t lat[16][16]);

// Algebraic normal form of the four output bits: bit u of anf[j] is set when the monomial
// made of the input bits set in u (x0 x2 for u = 0x5, the constant 1 for u = 0) appears in
// the XOR sum that gives output bit j.
void algebraic_normal_form(const std::uint8_t subst[16], std::uint16_t anf[4]);

// The algebraic degree of one output bit from its normal form: the most input bits in a
// monomial that appears, 0 for a constant.
unsigned algebraic_degree(std::uint16_t anf);

// The degree of each output bit, and the largest of them as the result.
unsigned sbox_degrees(const std::uint8_t subst[16], unsigned degrees[4]);

// Nonlinearity: 8 - linearity(lat), the fewest x on which a component b.S(x) (b != 0) differs
// from some affine function of x, a constant included.
unsigned nonlinearity(const std::int8_t lat[16][16]);

// Boomerang connectivity table: bct[a][b] = #{x : S^-1(S(x) ^ b) ^ S^-1(S(x ^ a) ^ b) = a}.
// It needs S^-1: false, with bct left as it was, when the S-box is not a permutation.
bool boomerang_table(const std::uint8_t subst[16], std::uint8_t bct[16][16]);

// The largest bct[a][b] with a != 0 and b != 0.
unsigned boomerang_uniformity(const std::uint8_t bct[16][16]);

// Differential branch number: the least wt(x ^ y) + wt(S(x) ^ S(y)) over all x != y, wt being
// the number of bits set.
unsigned differential_branch_number(const std::uint8_t subst[16]);

// Linear branch number: the least wt(a) + wt(b) over the (a, b) other than (0, 0) with
// lat[a][b] != 0.
unsigned linear_branch_number(const std::int8_t lat[16][16]);

// Autocorrelation table: ac[a][b] = the sum over x of (-1)^parity(b & (S(x) ^ S(x ^ a))), from
// -16 to 16.
void autocorrelation_table(const std::uint8_t subst[16], std::int8_t ac[16][16]);

// A linear structure: a != 0 and b != 0 with parity(b & (S(x) ^ S(x ^ a))) = c for every x.
struct linear_structure {
    std::uint8_t a;
    std::uint8_t b;
    std::uint8_t c;
};
constexpr unsigned max_linear_structures = 15 * 15;

// The linear structures of the S-box, by a and then b increasing; returns how many there are.
unsigned linear_structures(const std::uint8_t subst[16],
                           linear_structure found[max_linear_structures]);

// True when every component b.S(x) with b != 0 is 0 for eight x and 1 for the other eight.
bool is_balanced(const std::uint8_t subst[16]);

// The x that the S-box sends to each value: bit x of preimages[v] is set when S(x) = v. The
// S-box is a permutation when each holds one bit.
void sbox_preimages(const std::uint8_t subst[16], std::uint16_t preimages[16]);

// Where an S-box stands among all 16! = 20,922,789,888,000 permutations of 0..15:
// permutation_census[u][l] is how many have differential uniformity u and linearity l, counted
// exactly by bench/sbox_census.cpp, which writes bench/generated/sbox_census.cpp.
constexpr std::uint64_t permutation_count = 20922789888000;
extern const std::uint64_t permutation_census[17][9];

// How many permutations have a uniformity of at most u, a linearity of at most l, and both.
struct standing {
    std::uint64_t uniformity_at_most;
    std::uint64_t linearity_at_most;
    std::uint64_t both_at_most;
};
standing permutation_standing(unsigned uniformity, unsigned linearity);

// Uniformity 4 and linearity 4, the best a 4-bit permutation can have: true for a permutation
// with both.
bool is_optimal(const std::uint8_t subst[16]);

// Tables as permutations of 0 .. n-1, for n up to 64: the S-box (n = 16) and the P-boxes
// (n = 8 to 64, bit i going to bit perm[i]).
constexpr unsigned max_table_size = 64;

// The cycles of a permutation, following i -> table[i] -> table[table[i]] ...: each cycle
// starts from its smallest element, the cycles come in the order of those elements, and a
// fixed point is a cycle of one. Cycle c is elements[first[c]] .. elements[first[c + 1] - 1].
struct cycles {
    std::uint8_t elements[max_table_size];
    std::uint8_t first[max_table_size + 1];
    unsigned count;
};

// The cycles of a permutation; false, with c.count = 0, when the table is not one.
bool permutation_cycles(const std::uint8_t *table, unsigned n, cycles &c);

// The i with table[i] == i, in increasing order; returns how many there are.
unsigned fixed_points(const std::uint8_t *table, unsigned n, std::uint8_t points[max_table_size]);

// True when table[table[i]] == i for every i: the table is its own inverse.
bool is_involution(const std::uint8_t *table, unsigned n);

// The inverse of a permutation: inverse[table[i]] = i. Entries of n or more are skipped, and a
// value that no entry takes (in a table that is not a permutation) gets 0.
void inverse_table(const std::uint8_t *table, unsigned n, std::uint8_t inverse[max_table_size]);

// Everything spnlab sbox shows of an S-box, computed once for its text, its JSON and its
// picture. For a table that is not a permutation, bct, boomerang_uniformity, involution and
// standing are not computed (they need S^-1, or rank permutations only), and optimal is false.
struct sbox_profile {
    bool permutation;
    std::uint16_t preimages[16]; // sbox_preimages
    bool involution;
    std::uint8_t ddt[16][16];
    std::int8_t lat[16][16];
    std::uint8_t bct[16][16];
    std::int8_t autocorrelation[16][16];
    unsigned differential_uniformity;
    unsigned linearity;
    unsigned nonlinearity;
    unsigned boomerang_uniformity;
    linear_structure structures[max_linear_structures];
    unsigned structure_count;
    std::uint16_t anf[4];
    unsigned degrees[4];
    unsigned degree;
    bool balanced;
    unsigned differential_branch;
    unsigned linear_branch;
    standing among_permutations;
    bool optimal;
};

void profile_sbox(const std::uint8_t subst[16], sbox_profile &p);

// Diffusion of a P-box between the two nibbles of a byte: sources[o][i] is how many bits of
// output nibble o (0 the low nibble, bits 0..3; 1 the high nibble) come from input nibble i.
// Entries of 8 or more send their bit nowhere and are not counted.
void nibble_sources(const std::uint8_t perm[8], std::uint8_t sources[2][2]);

// The same over the nibbles of a block of width bits (width / 4 nibbles, up to 16): sources[o][i]
// is how many bits of output nibble o come from input nibble i.
void block_nibble_sources(const std::uint8_t *pbox, unsigned width,
                          std::uint8_t sources[max_nibbles][max_nibbles]);

// A P-box's diffusion over the nibbles of a block of width bits: where each output nibble's
// bits come from (block_nibble_sources), the nibbles each S-box reaches after two rounds
// (nibble_reach), and whether every S-box then reaches every one.
struct nibble_diffusion {
    std::uint8_t sources[max_nibbles][max_nibbles];
    unsigned reach[max_nibbles];
    bool full;
};

void pbox_diffusion(const std::uint8_t *pbox, unsigned width, nibble_diffusion &d);

// The fewest rounds after which every S-box's outputs reach every S-box (nibble_reach all
// ones), or 0 when no number of rounds up to the nibbles' count does.
unsigned rounds_to_full_diffusion(const std::uint8_t *pbox, unsigned width);

// The nibbles that one S-box's outputs reach through rounds of a P-box with S-boxes between: a
// nibble is reached when some bit of it comes from a reached nibble, every output bit of a
// reached S-box taken to change. Bit k of the result is nibble k, after the given rounds (1:
// the S-boxes of the next layer that take a bit of this one).
unsigned nibble_reach(const std::uint8_t *pbox, unsigned width, unsigned nibble, unsigned rounds);

// True when some output nibble takes bits from both input nibbles. A P-box that keeps the
// nibbles apart splits the cipher into two 4-bit ciphers, each of which depends on part of
// the key only and can be attacked on its own.
bool mixes_nibbles(const std::uint8_t perm[8]);

} // namespace spn
