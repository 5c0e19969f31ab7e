// spnlab keys: the keys that cannot be told apart, grouped by the codebook they give.
#include <cstdio>
#include <memory>

#include "lab.hpp"

namespace lab {

namespace {

struct keys_options {
    config_options config;
    bool json = false;
};

// Members of the largest group shown in the text.
constexpr unsigned members_shown = 8;

int run_keys(const keys_options &o) {
    spn::config c{};
    if (!load_config(o.config, c)) {
        return 1;
    }
    const spn::cipher_kind kind = cipher_of(o.config);
    static std::uint16_t first_equal[spn::key_count];
    spn::equivalent_keys(kind, c.perm, c.subst, first_equal);
    const spn::key_groups g = spn::count_groups(first_equal);
    if (o.json) {
        const nlohmann::ordered_json json = {{"keys", spn::key_count},
                                             {"codebooks", g.codebooks},
                                             {"largest_group", g.largest_group}};
        std::printf("%s\n", json.dump().c_str());
        return finish_output();
    }
    std::printf("equivalent keys of the %s\n"
                "S-box: %s\nP-box: %s\n\n",
                cipher_title(kind), numbers(c.subst, 16).c_str(), numbers(c.perm, 8).c_str());
    if (g.codebooks == spn::key_count) {
        std::printf("65536 keys, 65536 distinct codebooks: no two keys encipher alike\n"
                    "largest group: 1 key\n");
        return finish_output();
    }
    std::printf("65536 keys, %u distinct codebooks: the keys of a group encipher every byte\n"
                "alike, so no plaintext or ciphertext can tell them apart\n"
                "largest group: %u keys:",
                g.codebooks, g.largest_group);
    unsigned shown = 0;
    for (std::uint32_t key = 0; key < spn::key_count && shown < members_shown; ++key) {
        if (first_equal[key] == g.largest_first) {
            std::printf(" %s", key_text(key).c_str());
            ++shown;
        }
    }
    std::printf("%s\n", g.largest_group > shown ? " ..." : "");
    return finish_output();
}

} // namespace

command add_keys(CLI::App &spnlab) {
    auto o = std::make_shared<keys_options>();
    CLI::App *cmd = spnlab.add_subcommand(
        "keys", "group the 65,536 keys by the codebook they give: keys that cannot be told apart");
    add_config_options(*cmd, o->config, {.key = false, .subst = true, .perm = true});
    cmd->add_flag("--json", o->json, "print one JSON object instead of the text");
    return {cmd, [o] { return run_keys(*o); }};
}

} // namespace lab
