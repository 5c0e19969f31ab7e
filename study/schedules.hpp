// The key schedules of the real ciphers among the presets: PRESENT with its 80-bit and 128-bit
// keys (A. Bogdanov et al., "PRESENT: An Ultra-Lightweight Block Cipher", CHES 2007, section 3
// and appendix II) and GIFT-64 with its 128-bit key (S. Banik et al., "GIFT: A Small Present",
// CHES 2017, section 2.1), with GIFT's round constants.
//
// A master key is given as bytes, the most significant first, as its hexadecimal digits are
// written: PRESENT-80's k79 .. k72 is byte 0. Round keys and constants are 64-bit values in
// the block's bit order, bit 63 the leftmost.
#pragma once

#include <cstdint>

namespace spn {

enum class key_schedule : std::uint8_t { none, present80, present128, gift64 };

constexpr unsigned max_master_key_bytes = 16;

// The cipher a schedule belongs to, as its designers name it: "PRESENT-80", "PRESENT-128",
// "GIFT-64" ("" for none).
const char *schedule_name(key_schedule s);

// The master key's length in bytes (10, 16, 16; 0 for none), and how many round keys the
// schedule gives for the full cipher (32, 32, 28).
unsigned master_key_bytes(key_schedule s);
unsigned schedule_key_count(key_schedule s);

// The first count round keys under the master key (count at most schedule_key_count). PRESENT:
// K1 is the leftmost 64 bits of the key register; before each next key the register is rotated
// 61 bits to the left, its leftmost nibble (two for the 128-bit key) put through the S-box, and
// the round counter XORed into bits 19..15 (66..62). GIFT-64: the key state k7 || .. || k0 of
// 16-bit words gives U = k1 and V = k0, whose bit i goes to the round key's bits 4i + 1 and 4i;
// the state then becomes k1 >>> 2 || k0 >>> 12 || k7 || k6 || k5 || k4 || k3 || k2.
void schedule_round_keys(key_schedule s, const std::uint8_t *master, unsigned count,
                         std::uint64_t round_keys[]);

// PRESENT-80's schedule run backwards: the master key (10 bytes, the most significant first)
// whose key register, when round key K_index (from 1) is taken from it, holds top in its
// leftmost 64 bits (K_index itself) and low in its last 16. Every value of low gives a different
// master key, and each of them gives K_index = top.
void present80_master_key(unsigned index, std::uint64_t top, std::uint16_t low,
                          std::uint8_t master[10]);

// GIFT's round constant of round r (from 1) as a mask on the block: the 6-bit LFSR value
// c5 .. c0 (c5 c4 c3 c2 c1 c0 <- c4 c3 c2 c1 c0 (c5 ^ c4 ^ 1), from 0, updated before each
// round) on bits 23, 19, 15, 11, 7 and 3, and bit 63 always set.
std::uint64_t gift64_round_constant(unsigned round);

// The ciphers' tables: S-box entry x the substitute of nibble x; P-box entry i where bit i goes.
extern const std::uint8_t present_sbox[16];
extern const std::uint8_t gift_sbox[16];
void present_pbox(std::uint8_t pbox[64]); // bit i to 16 i mod 63, bit 63 stays
extern const std::uint8_t gift64_pbox[64];

} // namespace spn
