// The whitened cipher of the text tools, written step by step: key layer, S, P, key layer,
// S, key layer. It is the reference the step tables of steps.hpp are tested against.
#pragma once

#include <cstdint>

namespace spn {

// K0 is key >> 8, K1 key & 0xFF. decrypt derives its inverse tables on every call and inverts
// encrypt when both tables are permutations.
std::uint8_t encrypt(std::uint8_t x, std::uint16_t key, const std::uint8_t perm[8],
                     const std::uint8_t subst[16]);
std::uint8_t decrypt(std::uint8_t y, std::uint16_t key, const std::uint8_t perm[8],
                     const std::uint8_t subst[16]);

} // namespace spn
