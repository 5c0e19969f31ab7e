// Diffusion measured: how many bits of the cipher change when one bit of the input is flipped,
// bit by bit and step by step, under one set of round keys, every key, or a seeded sample of
// keys.
//
// For an input bit i and an output bit j, the flip share is the fraction of the inputs x for
// which the ciphers of x and of x xor 2^i differ in bit j. The strict avalanche criterion asks
// every share to be 1/2; the bit independence criterion asks that, for each flipped bit i, the
// flips of two output bits j and k be uncorrelated over the inputs. Bit 0 is the least
// significant, as everywhere in the study library.
#pragma once

#include <cstdint>

#include "study/network.hpp"
#include "study/sampled.hpp"

namespace spn {

// The counts that every avalanche figure is computed from, over the inputs x of every key set
// counted. A key set is one value for each of the network's round keys.
struct avalanche_counts {
    unsigned width;      // bits of a block
    unsigned step_count; // the network's steps, enciphering
    std::uint64_t keys_counted;
    std::uint64_t inputs; // the inputs counted for each flipped bit: 2^width per key set
    // flips[i][j]: the inputs x for which flipping bit i of x flips bit j of the cipher.
    std::uint64_t flips[max_exact_bits][max_exact_bits];
    // both[i][j][k]: those for which it flips bits j and k both (both[i][j][j] = flips[i][j]).
    std::uint64_t both[max_exact_bits][max_exact_bits][max_exact_bits];
    // changed[t]: the bits in which the values of x and x xor 2^i differ after step t, summed
    // over every flipped bit i and input x.
    std::uint64_t changed[max_network_steps];
};

// What the counts are gathered in: the network's S-layer and P-layer as tables of whole
// blocks, the codebook being made, and for each flipped bit i how many pairs of inputs
// {x, x xor 2^i} have ciphers that differ by d. Over 8 MiB: allocate it once, not on the stack.
struct avalanche_work {
    unsigned width;
    unsigned step_count;
    step steps[max_network_steps];
    std::uint64_t keys_counted;
    std::uint64_t changed[max_network_steps];
    small_block s_layer[1U << max_exact_bits];
    small_block p_layer[1U << max_exact_bits];
    small_block values[1U << max_exact_bits];
    std::uint64_t pairs[max_exact_bits][1U << max_exact_bits];
};

// Whether every key set of the network can be counted: 2^(key bits) x 2^width evaluations are
// at most 2^every_key_bits. Otherwise a sample is drawn.
bool every_key_countable(const network &n);

// Starts counting for the network: no key set counted yet.
void start_avalanche(const network &n, avalanche_work &w);

// Counts the inputs of one key set: its codebook is made step by step, each step once over
// all 2^width inputs.
void add_key_set(const network &n, const block keys[], avalanche_work &w);

// Counts every key set, round key 0 varying slowest (for the tools' ciphers, the 16-bit keys
// 0x0000 to 0xFFFF, K0 in the high byte). Only for a network where every_key_countable holds.
void add_every_key(const network &n, avalanche_work &w);

// The key sets of a sample: set m (from 0) is made of the words m * key_count + 1 to
// (m + 1) * key_count of SplitMix64 started at seed, each round key in the network's order the
// low width bits of its word, as draw_network_keys draws them (set 0 is what keygen --network
// --seed writes).
void sample_key_set(const network &n, std::uint64_t seed, unsigned m, block keys[max_round_keys]);

// The sample counted over every key of a network with too many key sets to count them all,
// unless told otherwise: 64 sets drawn from seed 0 (spnlab avalanche --all-keys, and the
// Python module).
constexpr unsigned default_sampled_key_sets = 64;
constexpr std::uint64_t default_sample_seed = 0;

// Counts the first count key sets of the sample of seed.
void add_sampled_keys(const network &n, unsigned count, std::uint64_t seed, avalanche_work &w);

// The counts of what has been counted.
void finish_avalanche(const avalanche_work &w, avalanche_counts &c);

// The figures. The flip share of (i, j): flips[i][j] / inputs. The mean number of bits
// changed after step t, over i, x and the key sets: changed[t] / (width * inputs).
double flip_share(const avalanche_counts &c, unsigned i, unsigned j);
double mean_changed_bits(const avalanche_counts &c, unsigned t);

// The strict avalanche criterion's deviation: the largest |share - 1/2| over every (i, j);
// 0 for a cipher that meets it, 1/2 when some output bit never, or always, flips.
double sac_deviation(const avalanche_counts &c);

// The bit independence criterion: the largest |Pearson correlation| over the inputs (and key
// sets) between the 0/1 flips of two output bits j != k, for any flipped bit i; a pair in which
// one bit's flip never varies counts as 0. 0 for a cipher that meets it.
double bit_independence(const avalanche_counts &c);

// The correlation of bits j and k for flipped bit i, as bit_independence takes it.
double flip_correlation(const avalanche_counts &c, unsigned i, unsigned j, unsigned k);

// Diffusion measured on a sample, for networks wider than max_exact_bits, whose inputs cannot
// all be counted: under one set of round keys, for each flipped bit i, samples inputs x drawn
// as the low width bits of the words of SplitMix64 started at seed (all of bit 0's first, then
// bit 1's, ...), x and x xor 2^i enciphered step by step.
struct sampled_avalanche {
    unsigned width;
    unsigned step_count;
    std::uint64_t samples; // inputs for each flipped bit
    std::uint64_t seed;
    // flips[i][j]: the inputs x of bit i's sample for which flipping bit i flips bit j of the
    // cipher.
    std::uint64_t flips[max_block_bits][max_block_bits];
    // After step t, the bits in which x and x xor 2^i differ, summed over i and x, and the sum
    // of their squares.
    std::uint64_t changed[max_network_steps];
    std::uint64_t changed_squares[max_network_steps];
};

void sample_avalanche(const network &n, const block keys[], std::uint64_t samples,
                      std::uint64_t seed, sampled_avalanche &a);

// The figures, as measured ones: the flip share of (i, j) over bit i's sample, and the mean
// number of bits changed after step t over every flipped bit and its sample.
sampled_proportion sampled_flip_share(const sampled_avalanche &a, unsigned i, unsigned j);
sampled_mean sampled_changed_bits(const sampled_avalanche &a, unsigned t);

// The shares' largest distance from 1/2, as the strict avalanche criterion reads them: an
// estimate, the largest |estimate - 1/2|, and the largest distance of any share's interval
// from 1/2 at its farthest end (the interval of the deviation is at most that).
struct sampled_deviation {
    double estimate;
    double high; // the largest |end - 1/2| of any share's interval
    std::uint64_t samples;
    std::uint64_t seed;
};
sampled_deviation sampled_sac_deviation(const sampled_avalanche &a);

} // namespace spn
