// spnlab codebook: the whole cipher as one substitution of bytes.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "lab.hpp"
#include "study/trace.hpp"
#include "picture.hpp"

namespace lab {

namespace {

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

int run_codebook(const command_setup &s) {
    const spn::config &c = s.c;
    const spn::cipher_kind kind = cipher_of(s.config);
    std::uint8_t enc[256];
    std::uint8_t dec[256];
    spn::encrypt_codebook(kind, c.key, c.perm, c.subst, enc);
    spn::decrypt_codebook(kind, c.key, c.perm, c.subst, dec);
    if (!s.picture.empty() && !write_codebook_picture(s.picture, describe(kind, c.key), enc)) {
        return 1;
    }
    if (s.json) {
        const nlohmann::ordered_json json = {
            {"cipher", cipher_name(kind)}, {"key", c.key}, {"encipher", enc}, {"decipher", dec}};
        std::printf("%s\n", json.dump().c_str());
        return 0;
    }
    std::printf("%s\n\n", describe(kind, c.key).c_str());
    print_book("encipher: byte 0xRC becomes the entry in row R_, column _C", enc);
    std::printf("\n");
    print_book("decipher: byte 0xRC becomes the entry in row R_, column _C", dec);
    std::printf("\nEvery file that %s enciphers with this configuration is the first table\n"
                "applied to each of its bytes.\n",
                s.config.raw ? "rawseal" : "textseal");
    return 0;
}

command_run define_codebook(CLI::App &, command_setup &) {
    return run_codebook;
}

} // namespace

const command codebook_command{"codebook",
                               "print the cipher of every byte as a 16 x 16 table, and its inverse",
                               true,
                               {},
                               true,
                               "the enciphering table",
                               nullptr,
                               define_codebook};

} // namespace lab
