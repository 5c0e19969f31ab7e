// spnlab keys: the keys that cannot be told apart, grouped by the codebook they give.
#include <cstdio>
#include <memory>

#include "lab.hpp"
#include "study/attack.hpp"

namespace lab {

namespace {

// Members of the largest group shown in the text.
constexpr unsigned members_shown = 8;

int run_keys(const command_setup &s) {
    if (!searchable_here(s)) {
        return 1;
    }
    static std::uint16_t first_equal[spn::key_count]; // 128 KiB: static for its size
    spn::equivalent_keys(s.net, first_equal);
    const spn::key_groups g = spn::count_groups(first_equal);
    if (s.json) {
        std::printf("%s\n",
                    results::key_groups_json(g, first_equal, cipher_name_json(s)).dump().c_str());
        return 0;
    }
    std::printf("equivalent keys of %s\n"
                "S-box: %s\nP-box: %s\n\n",
                network_title(s).c_str(), numbers(s.net.sbox, 16).c_str(),
                numbers(s.net.pbox, 8).c_str());
    if (g.codebooks == spn::key_count) {
        std::printf("65536 keys, 65536 distinct codebooks: no two keys encipher alike\n"
                    "largest group: 1 key\n");
        return 0;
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
    return 0;
}

command_run define_keys(CLI::App &, command_setup &) {
    return run_keys;
}

} // namespace

const command keys_command{
    .name = "keys",
    .summary = "group the 65,536 keys by the codebook they give: keys that cannot be told apart",
    .reads_config = true,
    .files = {.key = false, .subst = true, .perm = true},
    .network = true,
    .json = true,
    .exact_only = results::wide_key_groups,
    .define = define_keys};

} // namespace lab
