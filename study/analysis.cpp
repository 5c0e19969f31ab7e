// S-box and P-box analysis, each table straight from its definition: with 16 inputs, every
// count is a loop over all of them.
#include <bit>

#include "study/analysis.hpp"

#include "spn/layers.hpp"

namespace spn {

namespace {

unsigned parity(unsigned v) {
    return static_cast<unsigned>(std::popcount(v)) & 1U;
}

unsigned nibble(std::uint8_t entry) {
    return entry & 0x0FU;
}

} // namespace

void difference_table(const std::uint8_t subst[16], std::uint8_t ddt[16][16]) {
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            ddt[a][b] = 0;
        }
        for (unsigned x = 0; x < 16; ++x) {
            ++ddt[a][nibble(subst[x]) ^ nibble(subst[x ^ a])];
        }
    }
}

void linear_table(const std::uint8_t subst[16], std::int8_t lat[16][16]) {
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            int agree = 0;
            for (unsigned x = 0; x < 16; ++x) {
                agree += parity(a & x) == parity(b & nibble(subst[x])) ? 1 : 0;
            }
            lat[a][b] = static_cast<std::int8_t>(agree - 8);
        }
    }
}

unsigned differential_uniformity(const std::uint8_t ddt[16][16]) {
    unsigned most = 0;
    for (unsigned a = 1; a < 16; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            most = ddt[a][b] > most ? ddt[a][b] : most;
        }
    }
    return most;
}

unsigned linearity(const std::int8_t lat[16][16]) {
    unsigned most = 0;
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned b = 1; b < 16; ++b) {
            const unsigned v = static_cast<unsigned>(lat[a][b] < 0 ? -lat[a][b] : lat[a][b]);
            most = v > most ? v : most;
        }
    }
    return most;
}

unsigned nonlinearity(const std::int8_t lat[16][16]) {
    return 8 - linearity(lat);
}

bool boomerang_table(const std::uint8_t subst[16], std::uint8_t bct[16][16]) {
    std::uint16_t preimages[16];
    sbox_preimages(subst, preimages);
    std::uint8_t inverse[16];
    for (unsigned v = 0; v < 16; ++v) {
        if (std::popcount(preimages[v]) != 1) {
            return false;
        }
        inverse[v] = static_cast<std::uint8_t>(std::countr_zero(preimages[v]));
    }
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            unsigned count = 0;
            for (unsigned x = 0; x < 16; ++x) {
                const unsigned back =
                    inverse[nibble(subst[x]) ^ b] ^ inverse[nibble(subst[x ^ a]) ^ b];
                count += back == a ? 1 : 0;
            }
            bct[a][b] = static_cast<std::uint8_t>(count);
        }
    }
    return true;
}

unsigned boomerang_uniformity(const std::uint8_t bct[16][16]) {
    unsigned most = 0;
    for (unsigned a = 1; a < 16; ++a) {
        for (unsigned b = 1; b < 16; ++b) {
            most = bct[a][b] > most ? bct[a][b] : most;
        }
    }
    return most;
}

unsigned differential_branch_number(const std::uint8_t subst[16]) {
    unsigned least = 8;
    for (unsigned x = 0; x < 16; ++x) {
        for (unsigned y = 0; y < 16; ++y) {
            if (x != y) {
                const auto w = static_cast<unsigned>(
                    std::popcount(x ^ y) + std::popcount(nibble(subst[x]) ^ nibble(subst[y])));
                least = w < least ? w : least;
            }
        }
    }
    return least;
}

unsigned linear_branch_number(const std::int8_t lat[16][16]) {
    // lat[0][0] is 8 for every S-box, and some entry of every other row is not 0 (their
    // squares add up to 64), so there is always a least weight below 8.
    unsigned least = 8;
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            if ((a != 0 || b != 0) && lat[a][b] != 0) {
                const auto w = static_cast<unsigned>(std::popcount(a) + std::popcount(b));
                least = w < least ? w : least;
            }
        }
    }
    return least;
}

void autocorrelation_table(const std::uint8_t subst[16], std::int8_t ac[16][16]) {
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            int sum = 0;
            for (unsigned x = 0; x < 16; ++x) {
                sum += parity(b & (nibble(subst[x]) ^ nibble(subst[x ^ a]))) == 0 ? 1 : -1;
            }
            ac[a][b] = static_cast<std::int8_t>(sum);
        }
    }
}

unsigned linear_structures(const std::uint8_t subst[16],
                           linear_structure found[max_linear_structures]) {
    unsigned count = 0;
    for (unsigned a = 1; a < 16; ++a) {
        for (unsigned b = 1; b < 16; ++b) {
            const unsigned c = parity(b & (nibble(subst[0]) ^ nibble(subst[a])));
            bool constant = true;
            for (unsigned x = 1; x < 16 && constant; ++x) {
                constant = parity(b & (nibble(subst[x]) ^ nibble(subst[x ^ a]))) == c;
            }
            if (constant) {
                found[count++] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                  static_cast<std::uint8_t>(c)};
            }
        }
    }
    return count;
}

bool is_balanced(const std::uint8_t subst[16]) {
    for (unsigned b = 1; b < 16; ++b) {
        unsigned ones = 0;
        for (unsigned x = 0; x < 16; ++x) {
            ones += parity(b & nibble(subst[x]));
        }
        if (ones != 8) {
            return false;
        }
    }
    return true;
}

void sbox_preimages(const std::uint8_t subst[16], std::uint16_t preimages[16]) {
    for (unsigned v = 0; v < 16; ++v) {
        preimages[v] = 0;
    }
    for (unsigned x = 0; x < 16; ++x) {
        preimages[nibble(subst[x])] |= static_cast<std::uint16_t>(1U << x);
    }
}

standing permutation_standing(unsigned uniformity, unsigned linearity) {
    standing s{0, 0, 0};
    for (unsigned u = 0; u < 17; ++u) {
        for (unsigned l = 0; l < 9; ++l) {
            const std::uint64_t n = permutation_census[u][l];
            s.uniformity_at_most += u <= uniformity ? n : 0;
            s.linearity_at_most += l <= linearity ? n : 0;
            s.both_at_most += u <= uniformity && l <= linearity ? n : 0;
        }
    }
    return s;
}

bool is_optimal(const std::uint8_t subst[16]) {
    std::uint16_t preimages[16];
    sbox_preimages(subst, preimages);
    for (const std::uint16_t p : preimages) {
        if (std::popcount(p) != 1) {
            return false;
        }
    }
    std::uint8_t ddt[16][16];
    std::int8_t lat[16][16];
    difference_table(subst, ddt);
    linear_table(subst, lat);
    return differential_uniformity(ddt) == 4 && linearity(lat) == 4;
}

void algebraic_normal_form(const std::uint8_t subst[16], std::uint16_t anf[4]) {
    for (unsigned j = 0; j < 4; ++j) {
        // The Moebius transform: the coefficient of monomial u is the XOR of f(x) over every
        // x whose bits are among those of u, computed one input bit at a time.
        unsigned f[16];
        for (unsigned x = 0; x < 16; ++x) {
            f[x] = (nibble(subst[x]) >> j) & 1U;
        }
        for (unsigned bit = 1; bit < 16; bit <<= 1) {
            for (unsigned u = 0; u < 16; ++u) {
                if ((u & bit) != 0) {
                    f[u] ^= f[u ^ bit];
                }
            }
        }
        unsigned mask = 0;
        for (unsigned u = 0; u < 16; ++u) {
            mask |= f[u] << u;
        }
        anf[j] = static_cast<std::uint16_t>(mask);
    }
}

unsigned algebraic_degree(std::uint16_t anf) {
    unsigned degree = 0;
    for (unsigned u = 0; u < 16; ++u) {
        if (((anf >> u) & 1U) != 0) {
            const auto d = static_cast<unsigned>(std::popcount(u));
            degree = d > degree ? d : degree;
        }
    }
    return degree;
}

unsigned sbox_degrees(const std::uint8_t subst[16], unsigned degrees[4]) {
    std::uint16_t anf[4];
    algebraic_normal_form(subst, anf);
    unsigned largest = 0;
    for (unsigned j = 0; j < 4; ++j) {
        degrees[j] = algebraic_degree(anf[j]);
        largest = degrees[j] > largest ? degrees[j] : largest;
    }
    return largest;
}

bool permutation_cycles(const std::uint8_t *table, unsigned n, cycles &c) {
    c.count = 0;
    c.first[0] = 0;
    if (n > max_table_size || !is_permutation(table, n)) {
        return false;
    }
    bool seen[max_table_size] = {};
    unsigned used = 0;
    // Starting from each element not yet seen, in increasing order, gives every cycle from its
    // smallest element and the cycles in the order of those elements.
    for (unsigned start = 0; start < n; ++start) {
        if (seen[start]) {
            continue;
        }
        for (unsigned i = start; !seen[i]; i = table[i]) {
            seen[i] = true;
            c.elements[used++] = static_cast<std::uint8_t>(i);
        }
        c.first[++c.count] = static_cast<std::uint8_t>(used);
    }
    return true;
}

unsigned fixed_points(const std::uint8_t *table, unsigned n, std::uint8_t points[max_table_size]) {
    unsigned count = 0;
    for (unsigned i = 0; i < n && i < max_table_size; ++i) {
        if (table[i] == i) {
            points[count++] = static_cast<std::uint8_t>(i);
        }
    }
    return count;
}

bool is_involution(const std::uint8_t *table, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        if (table[i] >= n || table[table[i]] != i) {
            return false;
        }
    }
    return true;
}

void inverse_table(const std::uint8_t *table, unsigned n, std::uint8_t inverse[max_table_size]) {
    for (unsigned i = 0; i < n && i < max_table_size; ++i) {
        inverse[i] = 0;
    }
    for (unsigned i = 0; i < n && i < max_table_size; ++i) {
        if (table[i] < n) {
            inverse[table[i]] = static_cast<std::uint8_t>(i);
        }
    }
}

void profile_sbox(const std::uint8_t subst[16], sbox_profile &p) {
    p = sbox_profile{};
    sbox_preimages(subst, p.preimages);
    difference_table(subst, p.ddt);
    linear_table(subst, p.lat);
    p.differential_uniformity = differential_uniformity(p.ddt);
    p.linearity = linearity(p.lat);
    p.permutation = boomerang_table(subst, p.bct);
    p.boomerang_uniformity = p.permutation ? boomerang_uniformity(p.bct) : 0;
    p.involution = p.permutation && is_involution(subst, 16);
    p.nonlinearity = nonlinearity(p.lat);
    autocorrelation_table(subst, p.autocorrelation);
    p.structure_count = linear_structures(subst, p.structures);
    algebraic_normal_form(subst, p.anf);
    p.degree = sbox_degrees(subst, p.degrees);
    p.balanced = is_balanced(subst);
    p.differential_branch = differential_branch_number(subst);
    p.linear_branch = linear_branch_number(p.lat);
    p.among_permutations = permutation_standing(p.differential_uniformity, p.linearity);
    p.optimal = is_optimal(subst);
}

void nibble_sources(const std::uint8_t perm[8], std::uint8_t sources[2][2]) {
    sources[0][0] = sources[0][1] = sources[1][0] = sources[1][1] = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if (perm[i] < 8) {
            ++sources[perm[i] / 4][i / 4];
        }
    }
}

void block_nibble_sources(const std::uint8_t *pbox, unsigned width,
                          std::uint8_t sources[max_nibbles][max_nibbles]) {
    for (unsigned o = 0; o < max_nibbles; ++o) {
        for (unsigned i = 0; i < max_nibbles; ++i) {
            sources[o][i] = 0;
        }
    }
    for (unsigned b = 0; b < width; ++b) {
        if (pbox[b] < width) {
            ++sources[pbox[b] / 4][b / 4];
        }
    }
}

unsigned nibble_reach(const std::uint8_t *pbox, unsigned width, unsigned nibble, unsigned rounds) {
    unsigned reached = 1U << nibble;
    for (unsigned r = 0; r < rounds; ++r) {
        unsigned next = 0;
        for (unsigned b = 0; b < width; ++b) {
            if (((reached >> (b / 4)) & 1U) != 0 && pbox[b] < width) {
                next |= 1U << (pbox[b] / 4);
            }
        }
        reached = next;
    }
    return reached;
}

void pbox_diffusion(const std::uint8_t *pbox, unsigned width, nibble_diffusion &d) {
    const unsigned nibbles = width / 4;
    const unsigned all = (1U << nibbles) - 1;
    block_nibble_sources(pbox, width, d.sources);
    d.full = true;
    for (unsigned j = 0; j < nibbles; ++j) {
        d.reach[j] = nibble_reach(pbox, width, j, 2);
        d.full = d.full && d.reach[j] == all;
    }
}

unsigned rounds_to_full_diffusion(const std::uint8_t *pbox, unsigned width) {
    const unsigned nibbles = width / 4;
    const unsigned all = nibbles >= 32 ? ~0U : (1U << nibbles) - 1;
    for (unsigned rounds = 1; rounds <= nibbles; ++rounds) {
        bool full = true;
        for (unsigned j = 0; j < nibbles && full; ++j) {
            full = nibble_reach(pbox, width, j, rounds) == all;
        }
        if (full) {
            return rounds;
        }
    }
    return 0;
}

bool mixes_nibbles(const std::uint8_t perm[8]) {
    std::uint8_t sources[2][2];
    nibble_sources(perm, sources);
    for (const auto &out : sources) {
        if (out[0] != 0 && out[1] != 0) {
            return true;
        }
    }
    return false;
}

} // namespace spn
