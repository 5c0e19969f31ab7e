// The number words of spnlab and of the browser page: decimal numbers and blocks as a request
// gives them (the command line, or a field of the page), blocks in hexadecimal and in bits,
// exact probabilities as fractions, the terms of an S-box's algebraic normal form, round keys
// and blocks as spnlab's files hold them, and the words that refuse a value that is not one.
// Plain code on the standard library alone, which both front ends share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "study/network.hpp"

namespace results {

// A decimal number of at most max, digits only and no leading zero: "010" would be read as
// octal by C++ and shells alike, so it is refused rather than guessed at.
bool parse_decimal(const std::string &text, std::uint64_t max, std::uint64_t *value);

// A block as a request gives it: decimal (65), hexadecimal after 0x or 0X (0x41), or a single
// character (A) for its code; at most max. A string of digits is always a number, so 7 is the
// block 7 and the character 7 is 0x37.
bool parse_block(const std::string &text, std::uint64_t max, spn::block *block);

// The largest block of a width: 0xFF for 8 bits, 0xFFFF for 16.
std::uint64_t largest_block(unsigned width);

// Why a value is refused, after the text given: "X is not a byte: give 0 to 255, 0x00 to 0xFF or
// one character" (what is "byte", "block", "difference"...; "byte" and "block" are one word for
// the width), "X is not a nonzero difference: give 1 to 0xFF", and "X is not a seed: give a
// decimal number from 0 to 18446744073709551615" (with ", without leading zeros" when asked).
std::string not_a_block(const std::string &text, unsigned width, const std::string &what);
std::string not_a_nonzero(const std::string &text, unsigned width, const std::string &what);
// The same for a field left empty: "the byte is empty: give 0 to 255, 0x00 to 0xFF or one
// character".
std::string empty_block(unsigned width, const std::string &what);
std::string not_a_seed(const std::string &text, bool leading_zeros);

// Why an attack on pairs cannot run: the network has no last round to attack (no S-layer, two
// key mixings or more after the last one, or none: the attacks' words then add "even once the
// steps after the last key mixing are undone"), or no trail goes
// through it from the input asked for to the output asked for (each null when not asked for):
// "no characteristic from 0x0B00 goes through every S-layer but the last".
std::string no_last_round(const spn::network &n, bool undone);
// Why the attacks refuse a network that mixes in round constants.
std::string no_attack_with_constants();
std::string no_trail(bool differential, unsigned width, const spn::block *input,
                     const spn::block *output);

// Why the work that goes through every block takes networks of at most spn::max_exact_bits
// bits, after "NAME: 64-bit blocks: ": the codebook, the trail searches with their exact values,
// the key searches and attacks, and the grouping of every key by codebook.
inline constexpr const char *wide_codebook =
    "a codebook lists every block, and a 64-bit network has 2^64 of them; trace shows single "
    "blocks, and encipher a file of them";
inline constexpr const char *wide_attacks =
    "the key searches and last-round attacks go through every block and key of networks of at "
    "most 16 bits; on wider networks they are not offered yet";
inline constexpr const char *wide_key_groups =
    "the search over every key takes networks of at most 16 bits";

// A block's bits, most significant first, a nibble at a time: "0000 1011".
std::string bits_of(unsigned width, spn::block v);

// A block in hexadecimal with a digit a nibble: 0x0B00, 0x41.
std::string block_hex(unsigned width, spn::block v);

// A probability or bias numerator / 2^denominator_log2 as a reduced fraction: "27/1024",
// "-1/32", "1"; a denominator of 2^64 or more as a power: "6561/2^76".
std::string fraction_text(std::int64_t numerator, unsigned denominator_log2);

// The monomials of one output bit's normal form (study/analysis.hpp), of lower degree first:
// "1", "x0", "x1x2".
std::vector<std::string> anf_terms(std::uint16_t anf);

// The tools' 16-bit key of a tools' cipher's round keys, K0 in the high byte.
std::uint16_t tool_key(const spn::block keys[2]);

// The round keys as the files hold them: the tools' key as key.txt holds it ("0x1A2B", tool),
// or a network's round keys one a line as in a keys file, without its comment ("0x1234\n...").
std::string round_keys_lines(const spn::network &n, const spn::block keys[], bool tool);

// The bytes of blocks as spnlab's files of blocks hold them: width / 8 bytes a block (a byte
// for 8-bit blocks, two for 16-bit ones, eight for 64-bit ones), the high byte first.
std::string blocks_bytes(const std::vector<spn::block> &blocks, unsigned width);

} // namespace results
