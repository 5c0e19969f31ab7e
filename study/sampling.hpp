// Networks of up to 64 bits enciphered many blocks at a time, and their differentials and
// linear approximations measured on random samples, on every core, from a seed.
//
// On 64-bit blocks nothing can be counted over all inputs, so a probability or a bias is a
// measured one: N random inputs (or pairs) enciphered and counted, reported with N, the seed
// and a 95 % interval, never as an exact number.
//
// The blocks are bitsliced: a batch of blocks is held as one machine word per bit position
// (a slice), and a word of 64, 128, 256 or 512 bits holds that many blocks. A P-layer then only
// renames slices and costs nothing, a key bit complements a slice or leaves it, and an S-layer
// is a boolean circuit made once from the S-box's 16 entries and run on every nibble's four
// slices. A plan records a cipher that way: its S-layers, each with the slices it reads (the
// P-layers before it) and the ones it complements as it reads them (the keys and constants
// before it), then the slices that make the output.
//
// Bits are numbered from 0, the least significant; nibble j is bits 4j to 4j + 3, bit 4j the
// S-box input's least significant. A block is a std::uint64_t holding the network's width in
// its low bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "spn/steps.hpp"

namespace spn {

constexpr unsigned max_sliced_width = 64;
constexpr unsigned max_sliced_steps = 256;
constexpr unsigned max_sliced_layers = 128; // S-layers among a plan's steps

enum class sliced_step_kind : std::uint8_t { key, constant, subst, perm, inv_subst, inv_perm };

// One step: XOR round key index, XOR constant index, or a layer (which ignores index).
struct sliced_step {
    sliced_step_kind kind;
    std::uint8_t index;
};

// A network as the engine takes it. The S-box is any table of 4-bit values (a permutation
// where an inverse S-layer is used); the P-box must be a permutation of 0 .. width - 1, and
// sends bit i to bit pbox[i]. The steps are written enciphering.
struct sliced_cipher {
    unsigned width; // a multiple of 4, from 8 to 64
    std::uint8_t sbox[16];
    std::uint8_t pbox[max_sliced_width];
    unsigned step_count;
    sliced_step steps[max_sliced_steps];
};

// PRESENT (Bogdanov et al., CHES 2007): 64 bits, S-box C 5 6 B 9 0 A D 3 E F 8 4 7 1 2, bit i
// to bit 16 i mod 63 (bit 63 stays), 31 rounds of (round key i, S, P), then round key 31.
void present_cipher(sliced_cipher &c);

// PRESENT-80's 32 round keys from its 80-bit key (high: key bits 79..64, low: bits 63..0):
// round key i is key bits 79..16; between round keys the key turns left by 61 bits, its top
// nibble goes through the S-box, and the round number (1 to 31) is XORed into bits 19..15.
void present80_round_keys(std::uint16_t high, std::uint64_t low, std::uint64_t round_keys[32]);

// An S-box as a circuit: S(x) = C(x ^ in_xor) ^ out_xor, where C is the gates run in order on
// slots, slots 0 .. 3 holding C's input bits 0 .. 3 at the start and slot out_slot[b] its
// output bit b at the end. in_xor is chosen to make C small and costs nothing: it is folded
// into the complements of the layer's input, as out_xor into those of the next layer.
enum class gate_op : std::uint8_t { xor_op, and_op };

struct circuit_gate {
    gate_op op;
    std::uint8_t a, b, out; // slots: out = a op b; out may be a or b
};

// Products of up to four inputs take at most 11 gates and the four sums at most 14 each, and
// a gate's output takes at most one new slot.
constexpr unsigned max_circuit_gates = 72;
constexpr unsigned max_circuit_slots = 4 + max_circuit_gates;

struct sbox_circuit {
    unsigned gate_count;
    unsigned slot_count; // slots the gates use, the input slots among them
    circuit_gate gates[max_circuit_gates];
    std::uint8_t out_slot[4];
    std::uint8_t in_xor;
    std::uint8_t out_xor;
};

// A circuit for any 16 entries of 4 bits (an entry's bits above the fourth are ignored): from
// the algebraic normal form of the output bits, products shared and the XOR sums' common
// pairs factored out, for the in_xor that gives the fewest gates.
void make_sbox_circuit(const std::uint8_t sbox[16], sbox_circuit &c);

// The circuit on one 4-bit input.
std::uint8_t run_sbox_circuit(const sbox_circuit &c, std::uint8_t x);

// A plan's values live in slot buffers: value v of nibble j is word 16 v + j of its buffer. The
// input's bit i is in slot i % 4 of nibble i / 4; a layer reads the buffer before it and leaves
// its outputs in its own, where its circuit leaves them, and the next layer reads those.
constexpr unsigned slot_words = max_sliced_width / 4;

struct sliced_layer {
    std::uint16_t read[max_sliced_width]; // the word of the buffer before read as input bit i
    std::uint64_t flip;                   // input bits complemented as they are read
    std::uint8_t circuit;                 // 0: the S-box's, 1: the inverse S-box's
};

struct sliced_plan {
    unsigned width;
    unsigned layer_count;
    unsigned slot_count; // slots of the circuits the layers use (4 without layers)
    sliced_layer layers[max_sliced_layers];
    std::uint16_t out_read[max_sliced_width]; // output bit i is word out_read[i] of the last
    std::uint64_t out_flip;                   // buffer, complemented where out_flip has a 1
    sbox_circuit circuits[2];
};

// The plan of steps [0, end) of a cipher, enciphering, or deciphering what those steps
// encipher (the same steps backwards, each inverted), under the round keys and constants the
// key and constant steps name (of each value only the low width bits count). False, with
// *why set to the reason when why is not null, for a width that is not a multiple of 4 from 8
// to 64, a P-box that is not a permutation, end past the steps, a step naming a key or
// constant beyond the arrays, an inverse S-layer on an S-box that is not a permutation, or
// more than max_sliced_layers S-layers.
bool plan_sliced(const sliced_cipher &c, direction dir, unsigned end,
                 std::span<const std::uint64_t> keys, std::span<const std::uint64_t> constants,
                 sliced_plan &plan, const char **why);

// The word each path holds a slice in: 64, 128 (SSE2), 256 (AVX2) or 512 bits (AVX-512), so as
// many blocks a batch. best is the widest this processor has.
enum class sliced_path { best, portable, sse2, avx2, avx512 };

bool has_sliced_path(sliced_path path);
sliced_path best_sliced_path();                 // never best itself
unsigned sliced_lanes(sliced_path path);        // blocks a batch
const char *sliced_path_name(sliced_path path); // "best", "portable", "sse2", "avx2", "avx512"

// n blocks through the plan, in place, on the path (on best when it is not on this processor);
// a block's bits above the width are ignored and come out 0. Allocates nothing.
void run_sliced(const sliced_plan &plan, std::uint64_t *blocks, std::size_t n,
                sliced_path path = sliced_path::best);

// The same on threads (0: one for every CPU this process may run on), each taking shares of
// 16,384 blocks in turn.
void run_sliced_threads(const sliced_plan &plan, std::uint64_t *blocks, std::size_t n,
                        unsigned threads, sliced_path path = sliced_path::best);

// How a sample is drawn. The samples are split into chunks of sample_chunk by index; chunk c
// draws from SplitMix64 (study/keygen.hpp) started at chunk_state(seed, c), whatever thread
// runs it, so that a seed gives the same counts on any machine, path and thread count. In a
// chunk, sample s (its index in the chunk) is bit s % 64 of words w * (s / 64) .. w * (s / 64)
// + w - 1 of the chunk's stream, w being the width: word w * (s / 64) + i gives its bit i.
constexpr std::uint64_t sample_chunk = 8192;

struct sampling {
    std::uint64_t samples; // N
    std::uint64_t seed;
    unsigned threads = 0; // 0: one for every CPU this process may run on
    sliced_path path = sliced_path::best;
};

// Chunk c's starting state: the (c + 1)-th word of SplitMix64 started at seed.
std::uint64_t chunk_state(std::uint64_t seed, std::uint64_t c);

// A proportion measured on a sample: count of samples, drawn from seed, with Wilson's score
// interval at 95 % (z = 1.96). It is never an exact value, and sample_text shows it with its
// interval and sample size.
struct sampled_proportion {
    std::uint64_t count;
    std::uint64_t samples;
    std::uint64_t seed;
    double estimate; // count / samples (0 with no sample)
    double low;      // the interval, [0, 1] with no sample
    double high;
};

// A bias measured on a sample: the proportion of inputs x with a.x ^ b.y = 0, less 1/2, its
// interval that proportion's, less 1/2.
struct sampled_bias {
    sampled_proportion zeros;
    double estimate;
    double low;
    double high;
};

// Wilson's score interval for count successes in n trials at z: (p + z^2/2n +- z sqrt(p(1 - p)/n
// + z^2/4n^2)) / (1 + z^2/n), p = count / n; [0, 1] for n = 0.
void wilson_interval(std::uint64_t count, std::uint64_t n, double z, double &low, double &high);

sampled_proportion proportion_of(std::uint64_t count, std::uint64_t samples, std::uint64_t seed);
sampled_bias bias_of(const sampled_proportion &zeros);

// "about 7.12e-08 (95 % interval 6.44e-08 to 7.87e-08; 384 of 5393031168, seed 1)"; a bias
// likewise, with its sign and the count of parity 0.
std::string sample_text(const sampled_proportion &p);
std::string sample_text(const sampled_bias &b);

// N random pairs (x, x ^ a) through the plan: how many give outputs that differ by d on the
// bits of mask (all of the width's bits for the differential itself).
sampled_proportion sample_differential(const sliced_plan &plan, std::uint64_t a, std::uint64_t d,
                                       std::uint64_t mask, const sampling &s);

// N random x through the plan: how many have a.x ^ b.y = 0 (the parities of x & a and y & b,
// y the output), as a bias.
sampled_bias sample_linear(const sliced_plan &plan, std::uint64_t a, std::uint64_t b,
                           const sampling &s);

} // namespace spn
