// spnlab pbox: the P-box as a permutation of bit positions, and how it spreads the bits of
// each nibble over the next layer of S-boxes.
#include <cstdio>
#include <memory>

#include "lab.hpp"
#include "spn/layers.hpp"
#include "study/analysis.hpp"
#include "picture.hpp"

namespace lab {

namespace {

constexpr permutation_words pbox_words{
    "each bit 0..7 receives one bit, so P can be undone",
    "bit j comes from bit inverse[j]",
    "the bits that stay where they are",
    "every bit moves",
    "bit i, perm[i], perm[perm[i]], ... until i again",
};

int run_pbox(const command_setup &s) {
    const spn::config &c = s.c;
    if (!s.picture.empty() && !write_pbox_picture(s.picture, c.perm)) {
        return 1;
    }
    std::uint8_t sources[2][2];
    spn::nibble_sources(c.perm, sources);
    const bool mixes = spn::mixes_nibbles(c.perm);
    if (s.json) {
        nlohmann::ordered_json json;
        add_permutation_json(c.perm, 8, json);
        json["nibble_sources"] = {{sources[0][0], sources[0][1]}, {sources[1][0], sources[1][1]}};
        json["mixes_nibbles"] = mixes;
        std::printf("%s\n", json.dump().c_str());
        return 0;
    }

    std::printf("P-box: %s (bit i goes to bit perm[i])\n"
                "bit 0 is the least significant bit of a byte; bits 0..3 are its low nibble,\n"
                "bits 4..7 its high nibble\n\n",
                numbers(c.perm, 8).c_str());
    print_permutation(c.perm, 8, pbox_words);

    std::uint8_t inverse[8];
    spn::invers_perm(c.perm, inverse);
    std::printf("\ndiffusion: where the bits of each output nibble come from\n");
    for (unsigned out = 0; out < 2; ++out) {
        std::printf("  %s nibble, bits %u..%u  from bits %s: %u of the low nibble, %u of the "
                    "high\n",
                    out == 0 ? "low " : "high", 4 * out, 4 * out + 3,
                    numbers(inverse + 4 * out, 4).c_str(), sources[out][0], sources[out][1]);
    }
    print_fact("mixes nibbles", mixes ? "yes" : "no",
               mixes ? "each S-box of the second layer takes bits from both of the first"
                     : "each output nibble comes from one input nibble, so the cipher falls "
                       "apart into two 4-bit ciphers, each on part of the key, to be attacked "
                       "one at a time");
    return 0;
}

command_run define_pbox(CLI::App &, command_setup &) {
    return run_pbox;
}

} // namespace

const command pbox_command{"pbox",
                           "analyse the P-box: cycles, and how it mixes the two nibbles of a byte",
                           true,
                           {.key = false, .subst = false, .perm = true},
                           true,
                           "the bit lines, the two nibbles in two colours",
                           nullptr,
                           define_pbox};

} // namespace lab
