// The whitened cipher: key layer, S, P, key layer, S, key layer.
#include "spn/cipher.hpp"

#include "spn/layers.hpp"

namespace spn {

std::uint8_t encrypt(std::uint8_t x, std::uint16_t key, const std::uint8_t perm[8],
                     const std::uint8_t subst[16]) {
    const auto k0 = static_cast<std::uint8_t>(key >> 8);
    const auto k1 = static_cast<std::uint8_t>(key & 0xFF);
    x ^= k0;
    x = do_subst(x, subst);
    x = do_perm(x, perm);
    x ^= k1;
    x = do_subst(x, subst);
    return x ^ k0;
}

std::uint8_t decrypt(std::uint8_t y, std::uint16_t key, const std::uint8_t perm[8],
                     const std::uint8_t subst[16]) {
    const auto k0 = static_cast<std::uint8_t>(key >> 8);
    const auto k1 = static_cast<std::uint8_t>(key & 0xFF);
    std::uint8_t invsubst[16];
    std::uint8_t invperm[8];
    invers_subst(subst, invsubst);
    y ^= k0;
    y = do_subst(y, invsubst);
    y ^= k1;
    invers_perm(perm, invperm);
    y = do_perm(y, invperm);
    y = do_subst(y, invsubst);
    return y ^ k0;
}

} // namespace spn
