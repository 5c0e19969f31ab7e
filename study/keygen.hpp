// New configurations: a key uniform over 0 .. 65535 and two tables that are uniform random
// permutations, drawn from the system's random source or, for exercises that must come out
// the same everywhere, from a seed.
#pragma once

#include <cstdint>

#include "study/network.hpp"

namespace spn {

// A key and its two tables, as the ciphers take them.
struct config {
    std::uint16_t key; // K0 in the high byte, K1 in the low byte
    std::uint8_t subst[16];
    std::uint8_t perm[8];
};

// SplitMix64, the generator of seeded configurations: adds 0x9E3779B97F4A7C15 to state and
// returns z after z = state, z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9,
// z = (z ^ (z >> 27)) * 0x94D049BB133111EB, z = z ^ (z >> 31), all modulo 2^64.
std::uint64_t splitmix64(std::uint64_t &state);

// A number below n (1 .. 2^32) taken from a uniform 64-bit word, without modulo bias: false
// when the word is one of the top 2^64 mod n values, which must be discarded and the next word
// drawn; otherwise value = word mod n.
bool draw_below(std::uint64_t word, std::uint64_t n, std::uint32_t *value);

// A uniform 64-bit word from the system's random source (getentropy(3)): false, with errno
// set, when it fails.
bool random_word(std::uint64_t *word);

// A configuration that is a fixed function of seed, the same on every machine: from the
// words of SplitMix64 started at state = seed, through draw_below, first the key (a number
// below 65536), then the S-box and then the P-box, each by Fisher-Yates from the identity
// table: for i from the last index down to 1, swap entries i and j for j drawn below i + 1.
void seeded_config(std::uint64_t seed, config &c);

// The same drawing from words of the system's random source (random_word). False, with errno set,
// when the system's random source fails; c is then undefined.
bool random_config(config &c);

// A master key for a real cipher's schedule, from SplitMix64 started at *seed, or from
// random_word when seed is null: its bytes, the most significant first, are the bytes of the
// words drawn, each word's least significant byte first (PRESENT-80's 10 bytes take two words,
// the second's two low bytes). False, with errno set, when the system's random source fails.
bool draw_master_key(key_schedule s, std::uint8_t key[max_master_key_bytes],
                     const std::uint64_t *seed);

// Round keys for a network, from SplitMix64 started at *seed, or from random_word when seed
// is null: each round key in the network's order a number below 2^width; then, with tables, a
// new S-box and a new P-box for it, drawn as a configuration's tables are (Fisher-Yates from
// the identity, the S-box first, the P-box of width entries next). False, with errno set,
// when the system's random source fails.
bool draw_network_keys(network &n, block keys[max_round_keys], bool tables,
                       const std::uint64_t *seed);

} // namespace spn
