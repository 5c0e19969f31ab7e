// spnlab pbox: the P-box as a permutation of bit positions, and how it spreads the bits of
// each nibble over the next layer of S-boxes.
#include <cstdio>
#include <memory>

#include "lab.hpp"
#include "picture.hpp"
#include "spn/layers.hpp"
#include "study/analysis.hpp"

namespace lab {

namespace {

constexpr permutation_words pbox_words{
    "each bit 0..7 receives one bit, so P can be undone",
    "bit j comes from bit inverse[j]",
    "the bits that stay where they are",
    "every bit moves",
    "bit i, perm[i], perm[perm[i]], ... until i again",
};

constexpr permutation_words wide_pbox_words{
    "each bit 0..15 receives one bit, so P can be undone",
    "bit j comes from bit inverse[j]",
    "the bits that stay where they are",
    "every bit moves",
    "bit i, pbox[i], pbox[pbox[i]], ... until i again",
};

// The diffusion of a P-box of 16 bits or more over its nibbles.
int run_wide_pbox(const command_setup &s) {
    const spn::network &n = s.net;
    const unsigned nibbles = n.width / 4;
    spn::nibble_diffusion d{};
    spn::pbox_diffusion(n.pbox, n.width, d);
    const auto &sources = d.sources;
    const auto &reach = d.reach;
    const bool full = d.full;
    if (s.json) {
        std::printf("%s\n",
                    results::wide_pbox_json(n.pbox, n.width, sources, reach, full).dump().c_str());
        return 0;
    }
    const permutation_words words{n.width == 16 ? wide_pbox_words.undone
                                                : "each bit receives one bit, so P can be undone",
                                  wide_pbox_words.inverse, wide_pbox_words.fixed,
                                  wide_pbox_words.no_fixed, wide_pbox_words.cycles};
    std::printf("P-box: %s (bit i goes to bit pbox[i])\n"
                "bit 0 is the least significant bit of a block; nibble j is bits 4j..4j+3, the "
                "input\nof S-box j of a layer\n\n",
                numbers(n.pbox, n.width).c_str());
    print_permutation(n.pbox, n.width, words);
    std::uint8_t inverse[spn::max_block_bits];
    for (unsigned b = 0; b < n.width; ++b) {
        inverse[n.pbox[b]] = static_cast<std::uint8_t>(b);
    }
    std::printf("\ndiffusion: where the bits of each output nibble come from, by input nibble\n");
    for (unsigned o = 0; o < nibbles; ++o) {
        if (nibbles == 4) {
            std::printf(
                "  nibble %u, bits %2u..%2u  from bits %-11s %u %u %u %u of nibbles 0 1 2 3\n", o,
                4 * o, 4 * o + 3, numbers(inverse + 4 * o, 4).c_str(), sources[o][0], sources[o][1],
                sources[o][2], sources[o][3]);
            continue;
        }
        // Past four nibbles a row of counts is too long to read: the nibbles it takes bits
        // from, as many times as it takes bits from each.
        std::string from;
        for (unsigned i = 0; i < nibbles; ++i) {
            for (unsigned k = 0; k < sources[o][i]; ++k) {
                from += ' ';
                from += std::to_string(i);
            }
        }
        std::printf("  nibble %2u, bits %2u..%2u  from bits %-11s of nibbles%s\n", o, 4 * o,
                    4 * o + 3, numbers(inverse + 4 * o, 4).c_str(), from.c_str());
    }
    std::printf("\nreach: the S-boxes of the layers that follow which an S-box's outputs can "
                "change\n");
    for (unsigned j = 0; j < nibbles; ++j) {
        std::string list;
        for (unsigned k : spn::bit_positions(spn::nibble_reach(n.pbox, n.width, j, 1))) {
            list += ' ';
            list += std::to_string(k);
        }
        std::string two;
        for (unsigned k : spn::bit_positions(reach[j])) {
            two += ' ';
            two += std::to_string(k);
        }
        std::printf("  S-box %u reaches S-boxes%s of the next layer, and%s after two rounds\n", j,
                    list.c_str(), two.c_str());
    }
    if (nibbles == 4) {
        print_fact("two rounds", full ? "reach all" : "do not reach all",
                   full ? "every S-box of a round reaches all four S-boxes two rounds on, so "
                          "after two rounds each bit can depend on every bit"
                        : "some S-box of a round reaches only part of the S-boxes two rounds on: "
                          "the bits it does not reach do not depend on it yet");
        return 0;
    }
    const unsigned rounds = spn::rounds_to_full_diffusion(n.pbox, n.width);
    print_fact("full diffusion",
               rounds == 0 ? "never" : "after " + std::to_string(rounds) + " rounds",
               rounds == 0 ? "some S-box never reaches every S-box, however many rounds follow"
                           : "the fewest rounds after which every S-box of a round reaches "
                             "every S-box, so that each bit can depend on every bit");
    return 0;
}

int run_pbox(const command_setup &s) {
    if (s.net.width > 8) {
        if (!s.picture.empty() && !write_pbox_picture(s.picture, s.net.pbox, s.net.width)) {
            return 1;
        }
        return run_wide_pbox(s);
    }
    const std::uint8_t *perm = s.net.pbox;
    if (!s.picture.empty() && !write_pbox_picture(s.picture, perm, 8)) {
        return 1;
    }
    std::uint8_t sources[2][2];
    spn::nibble_sources(perm, sources);
    const bool mixes = spn::mixes_nibbles(perm);
    if (s.json) {
        std::printf("%s\n", results::pbox_json(perm, sources, mixes).dump().c_str());
        return 0;
    }

    std::printf("P-box: %s (bit i goes to bit perm[i])\n"
                "bit 0 is the least significant bit of a byte; bits 0..3 are its low nibble,\n"
                "bits 4..7 its high nibble\n\n",
                numbers(perm, 8).c_str());
    print_permutation(perm, 8, pbox_words);

    std::uint8_t inverse[8];
    spn::invers_perm(perm, inverse);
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

const command pbox_command{
    .name = "pbox",
    .summary = "analyse the P-box: cycles, and how it spreads the bits of each nibble",
    .reads_config = true,
    .files = {.key = false, .subst = false, .perm = true},
    .network = true,
    .json = true,
    .picture = "the bit lines, each nibble in its colour",
    .define = define_pbox};

} // namespace lab
