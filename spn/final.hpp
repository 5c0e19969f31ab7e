// The permutation-final cipher of the raw family as pure functions of a key and tables passed
// by address: key layer, S, P, key layer, S, P.
#pragma once

#include <cstdint>

namespace spn {

// y = P(S(P(S(x xor K0)) xor K1)), with K0 = key >> 8 and K1 = key & 0xFF. decrypt_final
// derives its inverse tables on every call and inverts encrypt_final when both tables are
// permutations.
std::uint8_t encrypt_final(std::uint8_t x, std::uint16_t key, const std::uint8_t perm[8],
                           const std::uint8_t subst[16]);
std::uint8_t decrypt_final(std::uint8_t y, std::uint16_t key, const std::uint8_t perm[8],
                           const std::uint8_t subst[16]);

} // namespace spn
