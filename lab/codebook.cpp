// spnlab codebook: the whole cipher as one substitution of bytes.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "lab.hpp"
#include "picture.hpp"

namespace lab {

namespace {

struct codebook_options {
    config_options config;
    bool json = false;
    std::string picture; // a picture of the enciphering codebook, when not empty
};

// Sixteen rows of sixteen: the entry of byte 0xRC is in row R_, column _C.
void print_book(const char *title, const std::uint8_t (&book)[256]) {
    std::printf("%s\n     ", title);
    for (unsigned col = 0; col < 16; ++col) {
        std::printf(" _%X", col);
    }
    std::printf("\n");
    for (unsigned row = 0; row < 16; ++row) {
        std::printf("  %X_ ", row);
        for (unsigned col = 0; col < 16; ++col) {
            std::printf(" %02X", book[row * 16 + col]);
        }
        std::printf("\n");
    }
}

int run_codebook(const codebook_options &o) {
    if (!picture_name_ok(o.picture)) {
        return 1;
    }
    spn::config c{};
    if (!load_config(o.config, c)) {
        return 1;
    }
    const spn::cipher_kind kind = cipher_of(o.config);
    std::uint8_t enc[256];
    std::uint8_t dec[256];
    spn::encrypt_codebook(kind, c.key, c.perm, c.subst, enc);
    spn::decrypt_codebook(kind, c.key, c.perm, c.subst, dec);
    if (!o.picture.empty() && !write_codebook_picture(o.picture, describe(kind, c.key), enc)) {
        return 1;
    }
    if (o.json) {
        const nlohmann::ordered_json json = {
            {"cipher", cipher_name(kind)}, {"key", c.key}, {"encipher", enc}, {"decipher", dec}};
        std::printf("%s\n", json.dump().c_str());
        return finish_output();
    }
    std::printf("%s\n\n", describe(kind, c.key).c_str());
    print_book("encipher: byte 0xRC becomes the entry in row R_, column _C", enc);
    std::printf("\n");
    print_book("decipher: byte 0xRC becomes the entry in row R_, column _C", dec);
    std::printf("\nEvery file that %s enciphers with this configuration is the first table\n"
                "applied to each of its bytes.\n",
                o.config.raw ? "rawseal" : "textseal");
    return finish_output();
}

} // namespace

command add_codebook(CLI::App &spnlab) {
    auto o = std::make_shared<codebook_options>();
    CLI::App *cmd = spnlab.add_subcommand(
        "codebook", "print the cipher of every byte as a 16 x 16 table, and its inverse");
    add_config_options(*cmd, o->config);
    cmd->add_flag("--json", o->json, "print one JSON object instead of the tables");
    add_picture_option(*cmd, o->picture, "the enciphering table");
    return {cmd, [o] { return run_codebook(*o); }};
}

} // namespace lab
