// The S-box criteria straight from their definitions, one plain loop each, for the tests to
// check the study library and spnlab against: nothing here calls the code under test.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <vector>

namespace test {

using table = std::vector<unsigned>; // 16 entries of 0..15

inline unsigned wt(unsigned v) {
    return static_cast<unsigned>(std::popcount(v));
}

inline unsigned dot(unsigned m, unsigned v) {
    return wt(m & v) & 1U;
}

inline bool is_permutation(const table &s) {
    std::vector<bool> seen(16);
    for (unsigned v : s) {
        seen[v] = true;
    }
    return std::find(seen.begin(), seen.end(), false) == seen.end();
}

// The definitions, one loop each.
namespace direct {

inline unsigned ddt(const table &s, unsigned a, unsigned b) {
    unsigned n = 0;
    for (unsigned x = 0; x < 16; ++x) {
        n += (s[x] ^ s[x ^ a]) == b ? 1 : 0;
    }
    return n;
}

inline int correlation(const table &s, unsigned a, unsigned b) { // agreements less disagreements
    int sum = 0;
    for (unsigned x = 0; x < 16; ++x) {
        sum += dot(a, x) == dot(b, s[x]) ? 1 : -1;
    }
    return sum;
}

inline unsigned uniformity(const table &s) {
    unsigned most = 0;
    for (unsigned a = 1; a < 16; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            most = std::max(most, ddt(s, a, b));
        }
    }
    return most;
}

inline unsigned linearity(const table &s) {
    unsigned most = 0;
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned b = 1; b < 16; ++b) {
            most = std::max(most, static_cast<unsigned>(std::abs(correlation(s, a, b)) / 2));
        }
    }
    return most;
}

// The distance of every nonzero component to the nearest affine function a.x xor c.
inline unsigned nonlinearity(const table &s) {
    unsigned least = 16;
    for (unsigned b = 1; b < 16; ++b) {
        for (unsigned a = 0; a < 16; ++a) {
            for (unsigned c = 0; c < 2; ++c) {
                unsigned differ = 0;
                for (unsigned x = 0; x < 16; ++x) {
                    differ += dot(b, s[x]) != (dot(a, x) ^ c) ? 1 : 0;
                }
                least = std::min(least, differ);
            }
        }
    }
    return least;
}

// S^-1 by search, the BCT from it.
inline unsigned bct(const table &s, unsigned a, unsigned b) {
    const auto inverse = [&s](unsigned y) {
        return static_cast<unsigned>(std::find(s.begin(), s.end(), y) - s.begin());
    };
    unsigned n = 0;
    for (unsigned x = 0; x < 16; ++x) {
        n += (inverse(s[x] ^ b) ^ inverse(s[x ^ a] ^ b)) == a ? 1 : 0;
    }
    return n;
}

inline unsigned boomerang_uniformity(const table &s) {
    unsigned most = 0;
    for (unsigned a = 1; a < 16; ++a) {
        for (unsigned b = 1; b < 16; ++b) {
            most = std::max(most, bct(s, a, b));
        }
    }
    return most;
}

inline unsigned differential_branch(const table &s) {
    unsigned least = 99;
    for (unsigned x = 0; x < 16; ++x) {
        for (unsigned y = 0; y < 16; ++y) {
            if (x != y) {
                least = std::min(least, wt(x ^ y) + wt(s[x] ^ s[y]));
            }
        }
    }
    return least;
}

inline unsigned linear_branch(const table &s) {
    unsigned least = 99;
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            if ((a != 0 || b != 0) && correlation(s, a, b) != 0) {
                least = std::min(least, wt(a) + wt(b));
            }
        }
    }
    return least;
}

inline int autocorrelation(const table &s, unsigned a, unsigned b) {
    int sum = 0;
    for (unsigned x = 0; x < 16; ++x) {
        sum += dot(b, s[x] ^ s[x ^ a]) == 0 ? 1 : -1;
    }
    return sum;
}

// (a, b, c) for every a, b other than 0 whose b.(S(x) xor S(x xor a)) is c for all x.
inline std::vector<std::vector<unsigned>> linear_structures(const table &s) {
    std::vector<std::vector<unsigned>> found;
    for (unsigned a = 1; a < 16; ++a) {
        for (unsigned b = 1; b < 16; ++b) {
            for (unsigned c = 0; c < 2; ++c) {
                bool always = true;
                for (unsigned x = 0; x < 16; ++x) {
                    always = always && dot(b, s[x] ^ s[x ^ a]) == c;
                }
                if (always) {
                    found.push_back({a, b, c});
                }
            }
        }
    }
    return found;
}

inline bool balanced(const table &s) {
    for (unsigned b = 1; b < 16; ++b) {
        unsigned ones = 0;
        for (unsigned x = 0; x < 16; ++x) {
            ones += dot(b, s[x]);
        }
        if (ones != 8) {
            return false;
        }
    }
    return true;
}

} // namespace direct

} // namespace test
