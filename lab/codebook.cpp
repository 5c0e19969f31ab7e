// spnlab codebook: the whole cipher as one substitution of bytes.
#include <cstdio>
#include <memory>

#include "lab.hpp"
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
    if (s.net.width != 8) {
        report(network_label(s), std::to_string(s.net.width) +
                                     "-bit blocks: a codebook of 65,536 entries is too many to "
                                     "print; trace shows single blocks, and encipher a file of "
                                     "them");
        return 1;
    }
    spn::small_block wide_enc[256];
    spn::small_block wide_dec[256];
    spn::network_codebook(s.net, spn::direction::encipher, s.keys, wide_enc);
    spn::network_codebook(s.net, spn::direction::decipher, s.keys, wide_dec);
    std::uint8_t enc[256];
    std::uint8_t dec[256];
    for (unsigned x = 0; x < 256; ++x) {
        enc[x] = static_cast<std::uint8_t>(wide_enc[x]);
        dec[x] = static_cast<std::uint8_t>(wide_dec[x]);
    }
    const bool tool = on_tool_cipher(s);
    const std::string &title = s.title;
    if (!s.picture.empty() && !write_codebook_picture(s.picture, title, enc)) {
        return 1;
    }
    if (s.json) {
        std::printf("%s\n", results::codebook_json(cipher_json(s), enc, dec).dump().c_str());
        return 0;
    }
    std::printf("%s\n\n", title.c_str());
    print_book("encipher: byte 0xRC becomes the entry in row R_, column _C", enc);
    std::printf("\n");
    print_book("decipher: byte 0xRC becomes the entry in row R_, column _C", dec);
    std::printf("\nEvery file that %s enciphers with this %s is the first table\n"
                "applied to each of its bytes.\n",
                tool ? kind_of_network(s.net) == spn::cipher_kind::whitened ? "textseal" : "rawseal"
                     : "spnlab encipher",
                tool ? "configuration" : "network");
    return 0;
}

command_run define_codebook(CLI::App &, command_setup &) {
    return run_codebook;
}

} // namespace

const command codebook_command{
    .name = "codebook",
    .summary = "print the cipher of every byte as a 16 x 16 table, and its inverse",
    .reads_config = true,
    .network = true,
    .json = true,
    .picture = "the enciphering table",
    .exact_only = results::wide_codebook,
    .define = define_codebook};

} // namespace lab
