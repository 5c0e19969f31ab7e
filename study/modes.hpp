// Modes of operation: a network's blocks chained into a cipher of messages longer than a block.
//
//   ecb  each block on its own: C_i = E(P_i). Equal plaintext blocks give equal ciphertext.
//   cbc  each plaintext block XORed with the ciphertext block before it, then enciphered:
//        C_i = E(P_i ^ C_(i-1)), C_(-1) = IV; deciphering P_i = D(C_i) ^ C_(i-1).
//   ctr  the counter IV + i (modulo 2^width) enciphered and XORed with block i: C_i = P_i ^
//        E(IV + i), the same both ways; a last part-block takes the first bytes of its
//        keystream block, so the length is kept.
//
// A message is a string of bytes, a block every width / 8 of them, the high byte first, as
// spnlab encipher reads and writes files. ECB and CBC take whole blocks: PKCS #7 padding adds
// 1 to b bytes of value n (b the block's bytes), so that it can always be removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "study/network.hpp"
#include "study/sampling.hpp"

namespace spn {

enum class cipher_mode { ecb, cbc, ctr };

// "ecb", "cbc" or "ctr": false for any other name.
bool parse_cipher_mode(std::string_view name, cipher_mode &m);
const char *cipher_mode_name(cipher_mode m);

// Whether the mode chains its blocks from an initial value (CBC's IV, CTR's first counter).
bool mode_has_iv(cipher_mode m);

// The way the network runs under the mode going dir: CTR enciphers its counters both ways.
direction mode_block_direction(cipher_mode m, direction dir);

// The network under its round keys as a mode runs it: its codebook for a network of at most
// max_exact_bits bits, its plan on the sampling engine for a wider one, a batch of blocks at a
// time; and for CBC's enciphering, where each block waits for the one before, the layers as
// tables of a byte, one block at a time. Large (the plan): keep one, not one a call.
struct mode_cipher {
    cipher_mode mode;
    direction dir; // the mode's direction
    unsigned width;
    std::vector<small_block> book; // exact widths: the network the way the mode runs it
    sliced_plan plan;              // wider networks likewise
    // One block at a time (CBC enciphering a wide block): the steps, each an XOR with value,
    // the byte table of an S-layer, the byte tables of a P-layer, or those of an S-layer and
    // the P-layer after it at once (a round's two layers in 8 lookups).
    struct byte_step {
        std::uint8_t kind; // 0 XOR, 1 S, 2 S^-1, 3 P, 4 P^-1, 5 S then P
        block value;
    };
    unsigned step_count;
    byte_step steps[max_network_steps];
    std::uint8_t sbytes[2][256]; // S and S^-1 on the two nibbles of a byte
    block pbytes[2][8][256];     // P and P^-1 on byte j of a block, the other bits 0
    block spbytes[8][256];       // S, then P, on byte j of a block
};

// Sets c up for the network (whose width must be a multiple of 8) under keys, for the mode
// going dir. False, with *why, for a width that is not a whole number of bytes or a network
// the sampling engine refuses.
bool make_mode_cipher(const network &n, const block keys[], cipher_mode m, direction dir,
                      mode_cipher &c, const char **why);

// Where a mode is between two calls: CBC's last ciphertext block, CTR's next counter (each
// the IV at the start), and the blocks done.
struct mode_state {
    block chain;
    std::uint64_t blocks;
};

mode_state start_mode(block iv);

// n bytes of a message through the mode, in place, going on from s: n a multiple of the
// block's bytes, but for CTR's last call, whose last part-block takes the first bytes of its
// keystream block. Allocates nothing.
void run_mode(const mode_cipher &c, mode_state &s, std::uint8_t *buf, std::size_t n);

// A block as its bytes, the high byte first, and back.
block load_block(const std::uint8_t *p, unsigned bytes);
void store_block(std::uint8_t *p, unsigned bytes, block v);

// PKCS #7: the padding after n bytes of a message of blocks of `bytes` bytes (1 to bytes of
// them, each that count), written at end; and the padding a message's last block ends with:
// its length, or 0 when the block does not end with one (its last byte 0 or over bytes, or
// a byte before it of another value).
unsigned padding_after(std::size_t n, unsigned bytes);
void write_padding(std::uint8_t *end, unsigned count);
unsigned padding_of(const std::uint8_t *last_block, unsigned bytes);

// Whether CTR's keystream repeats in a message of that many blocks: on a block of w bits
// counter i and i + 2^w are the same, so a message of more than 2^w blocks XORs two of them
// with the same keystream block. Never for 64-bit blocks (2^64 blocks).
bool ctr_repeats(unsigned width, std::uint64_t blocks);

// A picture's pixels through a mode, as spnlab picture-cipher and the page encipher them:
// pixels of four bytes, rows of row_bytes bytes of which the first 4 * width hold pixels (the
// rest, a row's padding, left as it is); the byte at alpha (0 to 3) of each pixel is left as it
// is too, so that the result is as visible as the picture. The other three bytes of each pixel,
// in memory order, pixel by pixel and row by row, are the message. ECB and CBC encipher its
// whole blocks and leave the last bytes, fewer than a block, as they are; CTR enciphers them
// all. scratch holds the message while it is enciphered. Returns the bytes enciphered.
std::size_t encipher_pixels(const mode_cipher &c, block iv, std::uint8_t *pixels, unsigned width,
                            unsigned height, std::size_t row_bytes, unsigned alpha,
                            std::vector<std::uint8_t> &scratch);

} // namespace spn
