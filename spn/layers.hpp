// The layer primitives both ciphers are built from, and the checks that a table can be
// undone.
//
// A block is one byte. An S-box (16 bytes) replaces both nibbles of a byte; a P-box (8 bytes)
// sends input bit i to output bit perm[i]. Tables are passed by address and only read.
#pragma once

#include <cstdint>

namespace spn {

// S-layer: subst[x >> 4] in the high nibble, OR subst[x & 0x0F], truncated to 8 bits. The low
// substitute is OR-ed in unmasked, so an entry above 15 there also sets high bits.
std::uint8_t do_subst(std::uint8_t x, const std::uint8_t subst[16]);

// P-layer: bit i of x goes to bit perm[i] of the result; an entry of 8 or more loses its bit.
std::uint8_t do_perm(std::uint8_t x, const std::uint8_t perm[8]);

// Inverse tables: invsubst[subst[i]] = i. Entries of the source that are out of range are
// skipped, and destination entries that no source entry names are 0, so the destination is
// always fully defined and never written out of bounds.
void invers_subst(const std::uint8_t subst[16], std::uint8_t invsubst[16]);
void invers_perm(const std::uint8_t perm[8], std::uint8_t invperm[8]);

// True when the n entries are 0 .. n-1, each once, for n up to 64.
bool is_permutation(const std::uint8_t *table, unsigned n);

// True when the table holds 0 .. 15 (0 .. 7) each once: only then can a cipher built on it be
// deciphered.
bool check_subst(const std::uint8_t subst[16]);
bool check_perm(const std::uint8_t perm[8]);

// True when each of the 16 entries is 0 .. 15, values repeated or missing alike: a table that
// can be read as an S-box and analysed, though not deciphered with unless check_subst holds.
bool check_subst_entries(const std::uint8_t subst[16]);

} // namespace spn
