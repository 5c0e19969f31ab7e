// spnlab picture-cipher: a PNG's colour bytes enciphered in a mode, the picture's size, kind
// and alpha kept, so that the result opens as a picture and shows what the mode leaves of it.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "lab.hpp"
#include "picture.hpp"

namespace lab {

namespace {

struct picture_cipher_options : mode_options {
    std::string in;
    std::string out;
};

std::string count_text(std::uint64_t n, const char *one, const char *many) {
    return grouped(n) + " " + (n == 1 ? one : many);
}

// A pixel that is not opaque holds its colours premultiplied by its alpha, each at most the
// alpha: the enciphered bytes are taken as colours and premultiplied so.
void premultiply(png_pixels &p) {
    const unsigned a = alpha_byte();
    for (int y = 0; y < p.height; ++y) {
        std::uint8_t *row = p.data.data() + static_cast<std::size_t>(p.stride) * y;
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t *px = row + 4 * x;
            if (px[a] == 255) {
                continue;
            }
            for (unsigned i = 0; i < 4; ++i) {
                if (i != a) {
                    px[i] = static_cast<std::uint8_t>((px[i] * px[a] + 127) / 255);
                }
            }
        }
    }
}

int run_picture_cipher(const picture_cipher_options &o, const command_setup &s) {
    spn::block iv = 0;
    const bool has_iv = spn::mode_has_iv(o.mode);
    if (has_iv && o.iv_given && !given_iv(o, s, &iv)) {
        return 2;
    }
    png_pixels p;
    if (!read_png_pixels(o.in, p)) {
        return 1;
    }
    // Static for its size (a sampling plan and the layers' byte tables).
    static spn::mode_cipher c;
    const char *why = "";
    if (!spn::make_mode_cipher(s.net, s.keys, o.mode, spn::direction::encipher, c, &why)) {
        report(network_label(s), why);
        return 1;
    }
    if (has_iv && !o.iv_given && !drawn_iv(s, &iv)) {
        return 1;
    }
    std::vector<std::uint8_t> scratch;
    const std::size_t done = spn::encipher_pixels(
        c, iv, p.data.data(), static_cast<unsigned>(p.width), static_cast<unsigned>(p.height),
        static_cast<std::size_t>(p.stride), alpha_byte(), scratch);
    if (p.alpha) {
        premultiply(p);
    }
    if (!write_png_pixels(o.out, p, s.force)) {
        return 1;
    }
    const std::size_t colours =
        std::size_t{3} * static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
    const unsigned bytes = s.net.width / 8;
    std::string mode = spn::cipher_mode_name(o.mode);
    for (char &ch : mode) {
        ch = static_cast<char>(ch - 'a' + 'A');
    }
    std::cout << o.in << ": " << p.width << " x " << p.height << " pixels, "
              << (p.alpha ? "colour and alpha" : "colour") << ", "
              << count_text(colours, "byte", "bytes") << " of colour\n"
              << mode << ": " << count_text(done, "byte", "bytes") << " enciphered, "
              << count_text((done + bytes - 1) / bytes, "block", "blocks") << " of "
              << count_text(bytes, "byte", "bytes");
    if (done < colours) {
        std::cout << ", the last " << count_text(colours - done, "byte", "bytes")
                  << " (less than a block) left as they are";
    }
    if (p.alpha) {
        std::cout << ", the alpha kept";
    }
    std::cout << "\n";
    if (has_iv) {
        std::cout << "IV " << block_hex(s.net.width, iv)
                  << (o.iv_given ? ", as given" : ", drawn from the system's random source")
                  << "\n";
    }
    std::cout << "wrote " << o.out << "\n";
    return finish_output();
}

command_run define_picture_cipher(CLI::App &cmd, command_setup &setup) {
    auto o = std::make_shared<picture_cipher_options>();
    cmd.add_option("IN", o->in, "the PNG picture to read")
        ->required()
        ->type_name("")
        ->check(non_empty("file"));
    cmd.add_option("OUT", o->out, "the PNG picture to write, whole or not at all")
        ->required()
        ->type_name("")
        ->check(non_empty("file"));
    cmd.add_flag("--force", setup.force, "replace OUT if it exists");
    add_mode_options(cmd, setup, *o, nullptr);
    setup.inputs = [o] { return std::vector<std::string>{o->in}; };
    setup.output = [o] { return o->out; };
    return [o](const command_setup &s) { return run_picture_cipher(*o, s); };
}

} // namespace

const command mode_picture_command{
    .name = "picture-cipher",
    .summary = "encipher a PNG picture's colours in a mode, to see what the mode leaves of it",
    .reads_config = true,
    .network = true,
    .define = define_picture_cipher};

} // namespace lab
