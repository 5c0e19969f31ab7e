// Substitution-permutation networks: a block of 8 to 64 bits (a multiple of 4), one 4-bit S-box
// applied to every nibble, a P-box of one entry per bit, and a table of steps (mix in round key
// i, an S-layer, a P-layer, mix in round constant i), read the way the tools' two ciphers are
// (spn/steps.hpp). The presets are the tools' two ciphers, on the tables of a configuration,
// the 16-bit, four-round cipher of H. Heys' tutorial on linear and differential cryptanalysis,
// and the 64-bit ciphers PRESENT (80- and 128-bit keys) and GIFT-64 with their key schedules.
//
// Bits are numbered from 0, the least significant; nibble j is bits 4j to 4j + 3, nibble 0 the
// least significant. The P-box sends input bit i to output bit pbox[i], as the tools' P-box
// does.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spn/steps.hpp"
#include "study/schedules.hpp"

namespace spn {

constexpr unsigned max_block_bits = 64;
constexpr unsigned max_network_steps = 128;
constexpr unsigned max_round_keys = 32;
constexpr unsigned max_round_constants = 32;
constexpr unsigned max_key_name = 8; // with its terminating zero

// A block of up to 64 bits.
using block = std::uint64_t;

// The widest network for which anything is computed over every block: codebooks, tallies over
// all inputs, exact probabilities and biases, the tables of whole layers. Such a table holds
// 2^width entries, each a small_block.
constexpr unsigned max_exact_bits = 16;
using small_block = std::uint16_t;

// Whether every block of the network can be gone through: its width is at most max_exact_bits.
struct network;
bool exact_width(const network &n);

// The most work a figure over every key, or a search over every value of some key bits, takes:
// 2^every_key_bits evaluations, the 65,536 keys of the tools' 8-bit ciphers on their 256 inputs.
// Beyond it the means over keys take a sample, and the full attacks' exhaustive search gives up.
constexpr unsigned every_key_bits = 24;

// The nibbles of a block: nibble j of v, the value x put at nibble j, the nibbles of v that
// hold a bit as 0xF in each, and those nibbles' positions, least significant first, in
// positions (the count returned) or only counted.
constexpr unsigned max_nibbles = max_block_bits / 4;
constexpr unsigned nibble_of(std::uint64_t v, unsigned j) {
    return static_cast<unsigned>(v >> (4 * j)) & 0xFU;
}
constexpr std::uint64_t nibble_at(unsigned x, unsigned j) {
    return static_cast<std::uint64_t>(x & 0xFU) << (4 * j);
}
block nibble_mask(block v);
unsigned active_nibbles(block v, unsigned positions[max_nibbles]);
unsigned active_nibble_count(block v);

// The bits of value, the lowest first, placed at the bits set in mask, the lowest first (the
// other bits 0); and the positions of the bits set in mask, the lowest first.
block deposit_bits(std::uint64_t value, block mask);
std::vector<unsigned> bit_positions(std::uint64_t mask);

struct network {
    char name[32];  // the preset's name ("whitened", "final", "heys", "present80", ..), or empty
    unsigned width; // bits of a block: a multiple of 4 from 8 to 64
    std::uint8_t sbox[16];
    std::uint8_t pbox[max_block_bits]; // width entries
    std::uint8_t inverse_sbox[16];     // filled by finish_network, as the two below
    std::uint8_t inverse_pbox[max_block_bits];
    unsigned step_count;
    step steps[max_network_steps]; // key steps, S, P and constants: written enciphering
    unsigned key_count;            // round keys 0 .. key_count - 1, which the steps name
    char key_names[max_round_keys][max_key_name];
    unsigned constant_count; // round constants 0 .. constant_count - 1, likewise
    char constant_names[max_round_constants][max_key_name];
    block constants[max_round_constants];
    // A preset of a real cipher: the schedule that derives its round keys from a master key,
    // its full number of rounds and the rounds it was cut to (0 and 0 for any other network).
    key_schedule schedule;
    unsigned full_rounds;
    unsigned rounds;
};

// Fills the inverse tables from the S-box and the P-box, which must be permutations.
void finish_network(network &n);

// The tools' two ciphers on a configuration's tables, from their step tables: round key 0 is
// K0, 1 is K1. The tables must be permutations.
void tool_network(cipher_kind kind, const std::uint8_t perm[8], const std::uint8_t subst[16],
                  network &n);

// Heys' cipher: rounds 1 to 3 mix in K1, K2, K3 then substitute and permute; round 4 mixes in K4
// and substitutes, and K5 is mixed in last. S-box E 4 D 1 2 F B 8 3 A 6 C 5 9 0 7; P-box
// 0 4 8 12 1 5 9 13 2 6 10 14 3 7 11 15 (its bit 1 to bit 16, counted from the most
// significant, is this P-box's bit 15 down to 0).
void heys_network(network &n);

// The real ciphers cut to their first rounds (1 to the full count: 31, 31 and 28):
//   present80, present128  rounds 1 .. R each mix in K_r, then S, then P; K_(R+1) is mixed in
//                          last (the full cipher's K32), so R rounds take R + 1 round keys.
//   gift64                 rounds 1 .. R each S, P, then K_r and the round constant C_r (the
//                          designers' AddRoundKey); R rounds take R round keys.
// The round keys are named K1 .., the constants C1 ..; the network holds its schedule.
// False for any other name or a round count out of range.
bool cipher_network(std::string_view name, unsigned rounds, network &n);

// Whether the network is one of the real ciphers (it has a key schedule).
bool has_schedule(const network &n);

// The round keys the network's schedule gives under a master key of master_key_bytes bytes,
// the most significant first.
void schedule_keys(const network &n, const std::uint8_t *master, block keys[max_round_keys]);

// A master key as its hexadecimal digits (an optional 0x first), exactly two a byte of the
// schedule's key: false, with the reason, for any other text.
bool parse_master_key(std::string_view text, key_schedule s, std::uint8_t key[max_master_key_bytes],
                      std::string *why);

// The presets by name: "whitened", "final" (on the tables given), "heys", and the real ciphers
// "present80", "present128" and "gift64" at their full round counts. False for any other name.
bool preset_network(std::string_view name, const std::uint8_t perm[8], const std::uint8_t subst[16],
                    network &n);

// Whether the network is one of the tools' two ciphers (a preset whitened or final).
bool is_tool_network(const network &n);

// The round keys of a tools' cipher under a 16-bit key: K0, then K1.
void tool_network_keys(std::uint16_t key, block keys[2]);

// All ones in the block's bits.
block block_mask(const network &n);

// The layers on a whole block: the S-box (or its inverse) on every nibble, the P-box (or its
// inverse) on every bit.
block substitute(const network &n, block x, bool inverse);
block permute(const network &n, block x, bool inverse);

// One step on a block, under the round keys.
block apply_network_step(const network &n, step s, block x, const block keys[]);

// The steps one way: enciphering as the network is written, deciphering the same steps
// backwards, each replaced by the one that undoes it. Returns how many there are.
unsigned network_steps(const network &n, direction dir, step out[max_network_steps]);

// A block through the whole network one way; the value after each step (values has room for
// max_network_steps); and the codebook, book[x] for every x below 2^width.
block run_network(const network &n, direction dir, block x, const block keys[]);
unsigned trace_network(const network &n, direction dir, block x, const block keys[],
                       step ops[max_network_steps], block values[max_network_steps]);
void network_codebook(const network &n, direction dir, const block keys[], small_block book[]);

// A file of blocks through a codebook, in place: each byte for an 8-bit network, each pair of
// bytes for a 16-bit one (the high byte first, so n must be even).
void transform_blocks(unsigned width, const small_block book[], std::uint8_t *buf, std::size_t n);

// A step's name: "xor " and the round key's name, "S", "P", "S^-1" or "P^-1".
std::string network_step_name(const network &n, step s);

// A block in hexadecimal, a digit a nibble of the width: 0x41, 0x0B00, 0x5579C1387B228445.
std::string hex_of_width(unsigned width, block v);

// Bytes as a message can show them on a terminal: valid UTF-8 as it is, every control byte
// (but a tab) and every byte that is not part of a UTF-8 character as \xHH.
std::string printable_text(std::string_view bytes);

// n numbers separated by blanks, as network files write a table: "9 12 0 11".
std::string numbers_text(const std::uint8_t *table, unsigned n);

// Whether a step mixes in a round constant.
bool has_constant_steps(const network &n);

// The number of S-layers among the steps, and how many bits the round keys hold in all.
unsigned s_layer_count(const network &n);
unsigned key_bits(const network &n);

// The round keys that no step mixes in, as a mask of their indices (bit k for key k). A network
// file may name such a key; its keys file gives it a line all the same.
std::uint64_t unused_keys(const network &n);

// Why a network file or a keys file is refused, and on which line (counted from 1).
struct parse_error {
    unsigned line;
    std::string message;
};

// A network file: lines of a keyword and its values, in any order, each keyword once;
// blank lines and lines that start with # are skipped.
//   width 16                                    8 or 16 bits a block
//   sbox 14 4 13 1 2 15 11 8 3 10 6 12 5 9 0 7  16 decimal numbers, a permutation of 0..15
//   pbox 0 4 8 12 1 5 9 13 2 6 10 14 3 7 11 15  width numbers, a permutation of 0..width-1
//   keys K1 K2 K3 K4 K5                         the round keys' names, a keys file's lines
//   steps K1 S P K2 S P K3 S P K4 S K5          a key's name mixes it in; S and P the layers
// Key names are up to 7 letters, digits or underscores, starting with a letter, neither S nor
// P; at most 16 keys and 64 steps. False, with the line and the reason, for anything else.
bool parse_network(std::string_view text, network &n, parse_error &error);

// The network in that format, the keywords in the order above, after comment lines that name
// it and draw its steps.
std::string network_text(const network &n);
// The lines of a network file after its tables: the round keys' names, the constants and the
// steps.
std::string network_keys_and_steps(const network &n);

// A keys file: one round key a line, in the network's order, a hexadecimal number of at most
// the block's width with an optional 0x (as key.txt); blank lines and lines that start with #
// are skipped. False, with the line and the reason, for a key that is not one, is wider than
// the block, or is one too many, and for a file that lacks some of the network's keys.
bool parse_round_keys(std::string_view text, const network &n, block keys[max_round_keys],
                      parse_error &error);

// The round keys in that format, a comment line naming the network first.
std::string round_keys_text(const network &n, const block keys[]);

} // namespace spn
