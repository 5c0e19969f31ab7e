// Differential characteristics and linear trails through a network's S-layers: one search,
// two statistics. A difference goes through a key mixing unchanged and through a P-layer as
// the bits do; an S-box takes input difference a to output difference b for DDT[a][b] of its
// 16 inputs. A mask goes through a key mixing unchanged (the key's bits under it add to the
// relation's constant) and through a P-layer as the bits do; an S-box takes input mask a to
// output mask b with the bias LAT[a][b] / 16 (LAT as study/analysis.hpp defines it).
//
// A characteristic's probability is the product of count / 16 over its active S-boxes; a
// trail's bias is 2^(n - 1) times the product of LAT / 16 over its n active S-boxes (the
// piling-up lemma), with its sign, and its correlation twice its bias. The weight of either is
// as the literature gives it: -log2 of the probability, or of the correlation's magnitude.
// S-layers are numbered from 1, and an S-box by its nibble: position 0 is the least significant
// (Heys' S-box S12, round 1 second from the left of 16 bits, is layer 1, position 2).
#pragma once

#include <cstdint>
#include <vector>

#include "study/network.hpp"
#include "study/sampled.hpp"

namespace spn {

enum class statistic { differential, linear };

constexpr unsigned max_layers = max_network_steps;
// Trails are searched on networks of at most max_exact_bits bits.
constexpr unsigned max_trail_sboxes = max_layers * max_exact_bits / 4;

// Where a network's S-layers stand among its steps: steps[step_of[r]] is S-layer r + 1.
unsigned s_layer_steps(const network &n, unsigned step_of[max_layers]);

// A value (difference or mask) carried through the keyless-for-it steps [from, to) of a network,
// which must hold no S-layer: P-layers move its bits, key mixings leave it alone.
block carry(const network &n, unsigned from, unsigned to, block v);

struct trail_sbox {
    unsigned layer;    // 1 for the first S-layer
    unsigned position; // the nibble, 0 the least significant
    unsigned in;       // input difference (mask)
    unsigned out;      // output difference (mask)
    int entry;         // the DDT count (1..16), or the LAT entry (-8..8, not 0)
};

struct trail {
    statistic kind;
    block input;                // at the plaintext
    block output;               // at the end of the segment searched: the input of the last S-layer
    unsigned end;               // the segment searched: the steps [0, end)
    unsigned layers;            // S-layers crossed
    block at_layer[max_layers]; // the value at the input of each S-layer crossed
    unsigned sbox_count;
    trail_sbox sboxes[max_trail_sboxes];
    // The probability as an exact fraction, numerator / 2^denominator_log2, or the bias
    // likewise with its sign.
    std::int64_t numerator;
    unsigned denominator_log2;
    double probability; // a characteristic's; 0 for a linear trail
    double bias;        // a linear trail's, with its sign; 0 for a characteristic
    double weight;      // -log2 of the probability, or of 2 |bias|: 0 for a trail that always holds
};

// The probability of a characteristic, the magnitude of a linear trail's bias: the larger, the
// better the trail.
double magnitude(const trail &t);

// Which trails a search lists: from one input or every nonzero one, to one output or any, and
// when touch is not 0 only those whose output has a bit in a nibble of touch; the top best.
struct trail_query {
    const block *input = nullptr;
    const block *output = nullptr;
    block touch = 0;
    unsigned top = 20;
    // When set, only the trails it accepts (their output, the value at the segment's end).
    bool (*accept)(const network &n, block output) = nullptr;
};

// The best trails of the steps [0, end) of the network, crossing every S-layer among them, best
// first (by magnitude, the least weight first; ties by input, output, then the layers' values),
// among those the query takes. The search is exhaustive with pruning (branch and bound): a
// partial trail is dropped once even the best S-boxes for the rest could not bring it up to the
// worst of the best found so far.
std::vector<trail> best_trails(const network &n, statistic kind, unsigned end,
                               const trail_query &query);

// The parity of v's bits: 1 when an odd number of them are 1. Folded by hand, as popcount is
// a library call on machines built for without a popcount instruction.
constexpr unsigned parity(block v) {
    v ^= v >> 32;
    auto p = static_cast<unsigned>(v);
    p ^= p >> 16;
    p ^= p >> 8;
    p ^= p >> 4;
    return (0x6996U >> (p & 0xFU)) & 1U;
}

// An S-box that a difference enters (an active one): its nibble, its input and output
// differences and the DDT count of the pair.
struct active_sbox {
    unsigned position; // the nibble, 0 the least significant
    unsigned in;
    unsigned out;
    unsigned count;
};

// A pair of blocks x and x ^ difference through every step of the network, enciphering: the
// steps, both values after each, and their difference; and at each S-layer its active S-boxes,
// the most significant first.
struct pair_path {
    unsigned count;
    step ops[max_network_steps];
    block first[max_network_steps];
    block second[max_network_steps];
    block difference[max_network_steps];
    unsigned active_count[max_network_steps]; // 0 for the steps that are not S-layers
    active_sbox active[max_network_steps][max_block_bits / 4];
};

pair_path trace_pair(const network &n, block x, block difference, const block keys[]);

// The trail's value (difference or mask) after each of the steps [0, t.end): a key mixing
// leaves it as it is, a P-layer moves its bits, an S-layer gives the outputs the trail chose.
void trail_path(const network &n, const trail &t, block values[max_network_steps]);

// The segment the last-round attacks take as their distinguisher: the steps before the last
// S-layer (so the trails cross every S-layer but the last).
unsigned distinguisher_end(const network &n);

// value_at[x]: the value at the end of the steps [0, end) for every block x under the keys.
void segment_codebook(const network &n, unsigned end, const block keys[], block value_at[]);

// The exact probability of a differential over all inputs, #{x : v[x] ^ v[x ^ a] = d} / 2^width,
// and the exact bias of a linear approximation, #{x : a.x = b.v[x]} / 2^width - 1/2, from a
// segment's codebook v.
double exact_probability(const network &n, const block value_at[], block a, block d);
double exact_bias(const network &n, const block value_at[], block a, block b);

// The exact value of each trail through the steps [0, end) under the round keys: its
// probability over all inputs, or its bias.
std::vector<double> exact_values(const network &n, unsigned end, const block keys[],
                                 const std::vector<trail> &trails);

// The round keys whose bits change a segment's exact probabilities or biases' magnitudes: those
// mixed in before the segment's last S-layer (a key mixed after it changes no difference at
// the end, and only the sign of a bias). A mask of round key indices.
unsigned keys_that_matter(const network &n, unsigned end);

// A mean of exact values over keys: over every value of the keys that matter when that is at
// most 2^every_key_bits evaluations of the segment (at most 16 key bits on 8-bit blocks; the
// other keys 0), an exact mean; else over a sample of keys drawn from SplitMix64 started at
// seed, each key that matters drawn in turn, set after set. A sample's means are measured
// ones: each also as a sampled_mean with the normal 95 % interval mean +- 1.96 s / sqrt(n)
// (s the standard deviation of the n values), cut to the values' range (0 to 1 for a
// probability, 0 to 1/2 for a |bias|), and no wider than the one value when all n are equal.
struct key_mean {
    std::vector<double> values;          // one per trail: the mean probability, or the mean |bias|
    std::uint64_t keys_counted;          // how many keys it is the mean over
    bool sampled;                        // a sample of keys, not every key that matters
    std::uint64_t seed;                  // the sample's seed
    std::vector<sampled_mean> estimates; // of a sample: one per trail; empty for an exact mean
};

// The sample a mean over keys takes when the keys are too many for all, unless told otherwise:
// 100 keys drawn from seed 1 (spnlab differential and linear, and the Python module).
constexpr unsigned default_mean_sample = 100;
constexpr std::uint64_t default_mean_seed = 1;

key_mean mean_over_keys(const network &n, unsigned end, const std::vector<trail> &trails,
                        unsigned sample, std::uint64_t seed);

// The round key bits whose parity the constant of a linear trail's relation is: masks[k] holds
// the bits of round key k (the XOR of the masks a trail has at each mixing of it).
void key_parity_masks(const network &n, const trail &t, block masks[max_round_keys]);

// The parity of those key bits under the round keys given, and of the round constants' bits
// under the trail's masks: the constant of the trail's relation.
unsigned key_parity(const network &n, const trail &t, const block keys[]);

} // namespace spn
