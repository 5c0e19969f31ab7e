// Numbers as spnlab reads and writes them: decimal numbers and blocks as the command line gives
// them, blocks in hexadecimal and in bits, exact probabilities as fractions, and the terms of
// an S-box's algebraic normal form. Plain code on the standard library alone, which the
// browser page shares with spnlab.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "study/network.hpp"

namespace lab {

// A decimal number of at most max, digits only and no leading zero: "010" would be read as
// octal by C++ and shells alike, so it is refused rather than guessed at.
bool parse_decimal(const std::string &text, std::uint64_t max, std::uint64_t *value);

// A block as the command line gives it: decimal (65), hexadecimal after 0x or 0X (0x41), or
// a single character (A) for its code; at most max. A string of digits is always a number,
// so 7 is the block 7 and the character 7 is 0x37.
bool parse_block(const std::string &text, std::uint64_t max, spn::block *block);

// A block's bits, most significant first, a nibble at a time: "0000 1011".
std::string bits_of(unsigned width, spn::block v);

// A block in hexadecimal with a digit a nibble: 0x0B00, 0x41.
std::string block_hex(unsigned width, spn::block v);

// A probability or bias numerator / 2^denominator_log2 as a reduced fraction: "27/1024",
// "-1/32", "1".
std::string fraction_text(std::int64_t numerator, unsigned denominator_log2);

// The monomials of one output bit's normal form (study/analysis.hpp), of lower degree first:
// "1", "x0", "x1x2".
std::vector<std::string> anf_terms(std::uint16_t anf);

} // namespace lab
