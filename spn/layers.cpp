// Layer primitives shared by both ciphers, and the checks that tables are permutations.
#include "spn/layers.hpp"

namespace spn {

std::uint8_t do_subst(std::uint8_t x, const std::uint8_t subst[16]) {
    return static_cast<std::uint8_t>((subst[x >> 4] << 4) | subst[x & 0x0F]);
}

std::uint8_t do_perm(std::uint8_t x, const std::uint8_t perm[8]) {
    unsigned out = 0;
    for (unsigned i = 0; i < 8; ++i) {
        // An entry of 8 or more sends its bit outside the byte; testing it here also keeps
        // the shift below its width for entries of 32 or more.
        if (((x >> i) & 1U) != 0 && perm[i] < 8) {
            out |= 1U << perm[i];
        }
    }
    return static_cast<std::uint8_t>(out);
}

void invers_subst(const std::uint8_t subst[16], std::uint8_t invsubst[16]) {
    for (unsigned i = 0; i < 16; ++i) {
        invsubst[i] = 0;
    }
    for (unsigned i = 0; i < 16; ++i) {
        if (subst[i] < 16) {
            invsubst[subst[i]] = static_cast<std::uint8_t>(i);
        }
    }
}

void invers_perm(const std::uint8_t perm[8], std::uint8_t invperm[8]) {
    for (unsigned i = 0; i < 8; ++i) {
        invperm[i] = 0;
    }
    for (unsigned i = 0; i < 8; ++i) {
        if (perm[i] < 8) {
            invperm[perm[i]] = static_cast<std::uint8_t>(i);
        }
    }
}

bool is_permutation(const std::uint8_t *table, unsigned n) {
    std::uint64_t seen = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (table[i] >= n || ((seen >> table[i]) & 1U) != 0) {
            return false;
        }
        seen |= std::uint64_t{1} << table[i];
    }
    return true;
}

bool check_subst(const std::uint8_t subst[16]) {
    return is_permutation(subst, 16);
}

bool check_subst_entries(const std::uint8_t subst[16]) {
    for (unsigned i = 0; i < 16; ++i) {
        if (subst[i] > 15) {
            return false;
        }
    }
    return true;
}

bool check_perm(const std::uint8_t perm[8]) {
    return is_permutation(perm, 8);
}

} // namespace spn
