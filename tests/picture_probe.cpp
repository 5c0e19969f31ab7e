// Draws spnlab's S-box, P-box, key-space and avalanche pictures from data given on the command
// line, so that the tests can check them against the commands' own:
//
//   picture_probe pbox FILE P0 ... P7     the P-box picture of that P-box
//   picture_probe sbox FILE S0 ... S15    the S-box picture of that S-box (any 16 entries of
//                                         0..15), its tables computed here
//   picture_probe keys FILE N ...         the key-space picture of those counts
//   picture_probe avalanche FILE TITLE JSON
//                                         the avalanche picture of the shares, steps, SAC
//                                         deviation and BIC of avalanche --json's JSON, under
//                                         the title TITLE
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
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lab/picture.hpp"

namespace {

constexpr const char *usage =
    "usage: picture_probe pbox|sbox|keys|text FILE NUMBER..., or avalanche FILE TITLE JSON\n";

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

// The tables straight from their definitions; the BCT only when the entries are a
// permutation, as sbox draws it.
int sbox(const std::string &path, const std::vector<unsigned long> &s) {
    lab::sbox_picture p{};
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned x = 0; x < 16; ++x) {
            ++p.ddt[a][(s[x] ^ s[x ^ a]) & 0xF];
        }
        for (unsigned b = 0; b < 16; ++b) {
            int agree = 0;
            for (unsigned x = 0; x < 16; ++x) {
                agree += parity(a & x) == parity(b & s[x]) ? 1 : 0;
            }
            p.lat[a][b] = static_cast<std::int8_t>(agree - 8);
            if (a != 0 || b != 0) {
                p.linearity = std::max(p.linearity, static_cast<unsigned>(std::abs(agree - 8)));
            }
            if (a != 0) {
                p.differential_uniformity =
                    std::max(p.differential_uniformity, static_cast<unsigned>(p.ddt[a][b]));
            }
        }
    }
    unsigned inverse[16] = {};
    unsigned seen = 0;
    for (unsigned x = 0; x < 16; ++x) {
        inverse[s[x] & 0xF] = x;
        seen |= 1U << (s[x] & 0xF);
    }
    p.permutation = seen == 0xFFFF;
    for (unsigned a = 0; a < 16 && p.permutation; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            for (unsigned x = 0; x < 16; ++x) {
                const unsigned y0 = inverse[s[x] ^ b];
                const unsigned y1 = inverse[s[x ^ a] ^ b];
                p.bct[a][b] = static_cast<std::uint8_t>(p.bct[a][b] + ((y0 ^ y1) == a ? 1 : 0));
            }
            if (a != 0 && b != 0) {
                p.boomerang_uniformity =
                    std::max(p.boomerang_uniformity, static_cast<unsigned>(p.bct[a][b]));
            }
        }
    }
    return lab::write_sbox_picture(path, p) ? 0 : 1;
}

// The picture of what avalanche --json printed: the numbers as the command has them, so that
// the same picture comes out.
int avalanche(const std::string &path, const std::string &title, const std::string &text) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.contains("flip") || !j.contains("steps")) {
        std::fprintf(stderr, "picture_probe: not the JSON of avalanche\n");
        return 2;
    }
    auto a = std::make_unique<lab::avalanche_picture>();
    a->title = title;
    a->width = static_cast<unsigned>(j["flip"].size());
    for (unsigned i = 0; i < a->width; ++i) {
        for (unsigned k = 0; k < a->width; ++k) {
            a->flip[i][k] = j["flip"][i][k].get<double>();
        }
    }
    a->count = static_cast<unsigned>(j["steps"].size());
    for (unsigned t = 0; t < a->count; ++t) {
        a->step_names[t] = j["steps"][t]["step"].get<std::string>();
        a->mean_changed[t] = j["steps"][t]["mean_changed_bits"].get<double>();
    }
    a->sac_deviation = j["sac_deviation"].get<double>();
    a->bic = j["bic"].get<double>();
    return lab::write_avalanche_picture(path, *a) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::string(argv[1]) == "avalanche") {
        return avalanche(argv[2], argv[3], argv[4]);
    }
    std::vector<unsigned long> v;
    if (argc < 3 || !numbers(argc, argv, &v)) {
        std::fprintf(stderr, "%s", usage);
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
    std::fprintf(stderr, "%s", usage);
    return 2;
}
