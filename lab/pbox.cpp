// spnlab pbox: the P-box as a permutation of bit positions, and how it spreads the bits of
// each nibble over the next layer of S-boxes.
#include <cstdio>
#include <memory>

#include "lab.hpp"
#include "picture.hpp"

namespace lab {

namespace {

struct pbox_options {
    config_options config;
    bool json = false;
    std::string picture; // the bit lines drawn, when not empty
};

constexpr permutation_words pbox_words{
    "each bit 0..7 receives one bit, so P can be undone",
    "bit j comes from bit inverse[j]",
    "the bits that stay where they are",
    "every bit moves",
    "bit i, perm[i], perm[perm[i]], ... until i again",
};

int run_pbox(const pbox_options &o) {
    if (!picture_name_ok(o.picture)) {
        return 1;
    }
    spn::config c{};
    if (!load_config(o.config, c)) {
        return 1;
    }
    if (!o.picture.empty() && !write_pbox_picture(o.picture, c.perm)) {
        return 1;
    }
    std::uint8_t sources[2][2];
    spn::nibble_sources(c.perm, sources);
    const bool mixes = spn::mixes_nibbles(c.perm);
    if (o.json) {
        nlohmann::ordered_json json;
        add_permutation_json(c.perm, 8, json);
        json["nibble_sources"] = {{sources[0][0], sources[0][1]}, {sources[1][0], sources[1][1]}};
        json["mixes_nibbles"] = mixes;
        std::printf("%s\n", json.dump().c_str());
        return finish_output();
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
    return finish_output();
}

} // namespace

command add_pbox(CLI::App &spnlab) {
    auto o = std::make_shared<pbox_options>();
    CLI::App *cmd = spnlab.add_subcommand(
        "pbox", "analyse the P-box: cycles, and how it mixes the two nibbles of a byte");
    add_config_options(*cmd, o->config, {.key = false, .subst = false, .perm = true});
    cmd->add_flag("--json", o->json, "print one JSON object instead of the text");
    add_picture_option(*cmd, o->picture, "the bit lines, the two nibbles in two colours");
    return {cmd, [o] { return run_pbox(*o); }};
}

} // namespace lab
