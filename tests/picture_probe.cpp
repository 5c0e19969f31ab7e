// Draws spnlab's S-box, P-box and key-space pictures from data given on the command line, so
// that the tests can check them before any command draws them:
//
//   picture_probe pbox FILE P0 ... P7     the P-box picture of that P-box
//   picture_probe sbox FILE S0 ... S15    the S-box picture of that S-box, its tables computed
//                                         here
//   picture_probe keys FILE N ...         the key-space picture of those counts
//   picture_probe text FILE KEY C0 ... C255 P0 ... P255
//                                         the frequency picture of the ciphertext-only
//                                         search: best key KEY, the ciphertext's byte counts
//                                         C and its decipherment's P
//
// Status 0 when the picture is written, 1 when it is refused (with spnlab's message), 2 on a
// command line it cannot use.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lab/picture.hpp"

namespace {

bool numbers(int argc, char **argv, std::vector<unsigned long> *out) {
    for (int i = 3; i < argc; ++i) {
        char *end = nullptr;
        out->push_back(std::strtoul(argv[i], &end, 10));
        if (*argv[i] == '\0' || *end != '\0') {
            return false;
        }
    }
    return true;
}

unsigned parity(unsigned v) {
    return static_cast<unsigned>(__builtin_popcount(v) & 1);
}

int sbox(const std::string &path, const std::vector<unsigned long> &s) {
    std::uint8_t ddt[16][16] = {};
    std::int8_t lat[16][16] = {};
    unsigned uniformity = 0;
    unsigned linearity = 0;
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned x = 0; x < 16; ++x) {
            ++ddt[a][(s[x] ^ s[x ^ a]) & 0xF];
        }
        for (unsigned b = 0; b < 16; ++b) {
            int agree = 0;
            for (unsigned x = 0; x < 16; ++x) {
                agree += parity(a & x) == parity(b & s[x]) ? 1 : 0;
            }
            lat[a][b] = static_cast<std::int8_t>(agree - 8);
            if (a != 0 || b != 0) {
                linearity = std::max(linearity, static_cast<unsigned>(std::abs(agree - 8)));
            }
            if (a != 0) {
                uniformity = std::max(uniformity, static_cast<unsigned>(ddt[a][b]));
            }
        }
    }
    return lab::write_sbox_picture(path, ddt, lat, uniformity, linearity) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<unsigned long> v;
    if (argc < 3 || !numbers(argc, argv, &v)) {
        std::fprintf(stderr, "usage: picture_probe pbox|sbox|keys|text FILE NUMBER...\n");
        return 2;
    }
    const std::string what = argv[1];
    const std::string path = argv[2];
    if (what == "pbox" && (v.size() == 8 || v.size() == 16)) {
        std::uint8_t perm[16];
        for (unsigned i = 0; i < v.size(); ++i) {
            perm[i] = static_cast<std::uint8_t>(v[i]);
        }
        return lab::write_pbox_picture(path, perm, static_cast<unsigned>(v.size())) ? 0 : 1;
    }
    if (what == "sbox" && v.size() == 16) {
        return sbox(path, v);
    }
    if (what == "keys") {
        std::vector<std::uint32_t> left(v.begin(), v.end());
        return lab::write_keyspace_picture(path, left.data(), static_cast<unsigned>(left.size()))
                   ? 0
                   : 1;
    }
    if (what == "text" && v.size() == 1 + 2 * 256 && v[0] < 65536) {
        std::uint64_t cipher[256];
        std::uint64_t plain[256];
        for (unsigned b = 0; b < 256; ++b) {
            cipher[b] = v[1 + b];
            plain[b] = v[1 + 256 + b];
        }
        return lab::write_text_picture(path, static_cast<std::uint16_t>(v[0]), cipher, plain) ? 0
                                                                                              : 1;
    }
    std::fprintf(stderr, "usage: picture_probe pbox|sbox|keys|text FILE NUMBER...\n");
    return 2;
}
