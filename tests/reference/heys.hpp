#pragma once

// Independent reference model of the 16-bit teaching cipher from H. Heys'
// tutorial on linear and differential cryptanalysis, written straight from
// the tutorial's description. Tests compare the project's cipher against it.
//
// Bit numbering follows the tutorial: bits are numbered 1..16 starting from
// the most significant bit, and sub-block 1 is the most significant nibble.

#include <cstdint>

namespace reference {

// The tutorial's S-box, indexed by the 4-bit input.
inline constexpr std::uint16_t heys_sbox_table[16] = {
    0xE, 0x4, 0xD, 0x1, 0x2, 0xF, 0xB, 0x8, 0x3, 0xA, 0x6, 0xC, 0x5, 0x9, 0x0, 0x7,
};

// Substitute one 4-bit value through the S-box (only the low nibble is used).
inline std::uint16_t heys_sbox(std::uint16_t nibble) {
    return heys_sbox_table[nibble & 0xF];
}

// Undo heys_sbox: search for the input that maps to this output. The S-box is
// a bijection, so exactly one input matches.
inline std::uint16_t heys_inverse_sbox(std::uint16_t nibble) {
    for (std::uint16_t in = 0; in < 16; ++in) {
        if (heys_sbox_table[in] == (nibble & 0xF)) {
            return in;
        }
    }
    return 0; // not reached: every nibble is some S-box output
}

// The tutorial's permutation: input bit i goes to output bit p(i), bits
// numbered 1..16 from the most significant. Index 0 is unused so the table
// reads exactly like the tutorial.
inline constexpr int heys_perm_table[17] = {
    0, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16,
};

// Move every input bit i to output position p(i). Bit i (1 = most
// significant) is read as (x >> (16 - i)) & 1 and written the same way.
inline std::uint16_t heys_permute(std::uint16_t x) {
    std::uint16_t out = 0;
    for (int i = 1; i <= 16; ++i) {
        const unsigned bit = (x >> (16 - i)) & 1u;
        out = static_cast<std::uint16_t>(out | (bit << (16 - heys_perm_table[i])));
    }
    return out;
}

// Undo heys_permute: take the bit at output position p(i) back to position i.
// (The permutation is its own inverse, but this is written out directly so
// that tests can check that property rather than assume it.)
inline std::uint16_t heys_inverse_permute(std::uint16_t x) {
    std::uint16_t out = 0;
    for (int i = 1; i <= 16; ++i) {
        const unsigned bit = (x >> (16 - heys_perm_table[i])) & 1u;
        out = static_cast<std::uint16_t>(out | (bit << (16 - i)));
    }
    return out;
}

// Apply the S-box to each of the four sub-blocks, sub-block 1 (the most
// significant nibble) through sub-block 4.
inline std::uint16_t heys_substitute(std::uint16_t x) {
    std::uint16_t out = 0;
    for (int j = 1; j <= 4; ++j) {
        const int shift = 16 - 4 * j; // sub-block j occupies bits 4j-3 .. 4j
        out = static_cast<std::uint16_t>(out | (heys_sbox((x >> shift) & 0xF) << shift));
    }
    return out;
}

// Undo heys_substitute, sub-block by sub-block.
inline std::uint16_t heys_inverse_substitute(std::uint16_t x) {
    std::uint16_t out = 0;
    for (int j = 1; j <= 4; ++j) {
        const int shift = 16 - 4 * j;
        out = static_cast<std::uint16_t>(out | (heys_inverse_sbox((x >> shift) & 0xF) << shift));
    }
    return out;
}

// U_r: the input to the substitution of round r (1..4), i.e. the block right
// after it has been XORed with K_r. Runs the full rounds before r, each being
// key mixing, substitution, permutation. Returns 0 for r outside 1..4.
inline std::uint16_t heys_round_input(std::uint16_t plaintext, const std::uint16_t keys[5], int r) {
    if (r < 1 || r > 4) {
        return 0;
    }
    std::uint16_t w = plaintext; // W_0 is the plaintext itself
    for (int round = 1; round < r; ++round) {
        w = heys_permute(heys_substitute(static_cast<std::uint16_t>(w ^ keys[round - 1])));
    }
    return static_cast<std::uint16_t>(w ^ keys[r - 1]);
}

// Encrypt one block: rounds 1-3 are key mixing, substitution, permutation;
// round 4 is key mixing with K4, substitution, then a final mixing with K5
// (no permutation in the last round). keys[0] is K1.
inline std::uint16_t heys_encrypt(std::uint16_t plaintext, const std::uint16_t keys[5]) {
    const std::uint16_t u4 = heys_round_input(plaintext, keys, 4);
    return static_cast<std::uint16_t>(heys_substitute(u4) ^ keys[4]);
}

// Decrypt one block by running the encryption steps backwards: strip K5,
// undo the last substitution and K4, then for rounds 3, 2, 1 undo the
// permutation, the substitution and the key mixing.
inline std::uint16_t heys_decrypt(std::uint16_t ciphertext, const std::uint16_t keys[5]) {
    std::uint16_t x = heys_inverse_substitute(static_cast<std::uint16_t>(ciphertext ^ keys[4]));
    x = static_cast<std::uint16_t>(x ^ keys[3]); // x is now W_3
    for (int round = 3; round >= 1; --round) {
        x = heys_inverse_substitute(heys_inverse_permute(x));
        x = static_cast<std::uint16_t>(x ^ keys[round - 1]);
    }
    return x;
}

} // namespace reference
