// Key searches: every one of the 65,536 keys tried against what an attacker has. The S-box
// and the P-box are known (Kerckhoffs's principle), the key is not. Since each byte is
// enciphered on its own, a key is judged by a handful of byte pairs or by a file's byte
// histogram alone, whatever the size of the file.
//
// The searches take an 8-bit network of two round keys in the tools' shape: round key a,
// layers, round key b, layers, and perhaps round key a again (the tools' two ciphers are
// two such). A 16-bit key is round key 0 in its high byte and round key 1 in its low byte,
// as the tools' K0 and K1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "study/network.hpp"

namespace spn {

constexpr std::uint32_t key_count = 65536;

// Whether the key searches can take the network: 8-bit blocks, two round keys, the shape
// above.
bool searchable(const network &n);

// Known plaintext.

// The distinct pairs (plaintext byte, ciphertext byte) of a plaintext and its ciphertext, in
// the order their plaintext bytes first appear. A pair whose plaintext byte came before says
// nothing new: under one key a byte always gives the same ciphertext byte.
struct known_pairs {
    std::uint8_t plain[256];
    std::uint8_t cipher[256];
    unsigned count;
    std::int16_t cipher_of[256]; // the ciphertext byte of each plaintext byte, -1 before it is seen
    std::uint64_t offset;        // bytes taken so far
};

void start_pairs(known_pairs &pairs);

// Takes the next n bytes of the plaintext and of its ciphertext. False at the first pair
// whose plaintext byte was seen before with another ciphertext byte, which no key can give:
// nothing from it on is taken, and pairs.offset is its offset in the files.
bool add_pairs(known_pairs &pairs, const std::uint8_t *plain, const std::uint8_t *cipher,
               std::size_t n);

struct known_result {
    // left_after[i]: the keys that fit the first i + 1 distinct pairs. There are steps of
    // them: up to the first that leaves one key or none, or one for every pair.
    std::uint32_t left_after[256];
    unsigned steps;
    std::uint32_t found;           // the keys that fit every pair,
    std::uint16_t keys[key_count]; // in increasing order
};

// Tries every key on the pairs. With no pair, every key fits.
void known_plaintext_search(const network &n, const known_pairs &pairs, known_result &result);

// Ciphertext only.

// scores[key] = sum over byte values y of hist[y] * model[D(y)], D deciphering under key:
// the log-probability of the deciphered file under the model, higher for text that looks
// more like the model's. The sums are exact (64-bit integers) for files below 2^48 bytes,
// so keys with one codebook have one score.
void score_keys(const network &n, const std::uint64_t hist[256], const std::int32_t model[256],
                std::int64_t scores[key_count]);

struct key_score {
    std::uint16_t key;
    std::int64_t score;
};

// The n best of the scores (n at most key_count), best first, the smaller key first among
// equal scores.
void best_keys(const std::int64_t scores[key_count], unsigned n, key_score best[]);

// Equivalent keys.

// For every key, the smallest key that gives the same codebook. Keys with one codebook
// encipher every byte alike: no plaintext or ciphertext can tell them apart.
void equivalent_keys(const network &n, std::uint16_t first_equal[key_count]);

struct key_groups {
    std::uint32_t codebooks;     // distinct codebooks, one per group of equivalent keys
    std::uint32_t largest_group; // keys in the largest group,
    std::uint16_t largest_first; // the smallest of them (of the first such group)
};

key_groups count_groups(const std::uint16_t first_equal[key_count]);

} // namespace spn
