// spnlab picture-cipher: a PNG's colour bytes through a mode, against the model of the modes
// (reference/modes.hpp) over Heys' cipher (reference/heys.hpp); the picture's size, kind and
// alpha kept; ECB's equal rows stay equal, CBC's do not; bad input refused with nothing
// written.
#include <algorithm>
#include <bit>
#include <cairo.h>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "reference/heys.hpp"
#include "reference/modes.hpp"
#include "support.hpp"

namespace {

test::run_result lab(std::vector<std::string> args) {
    args.insert(args.begin(), SPNLAB_PATH);
    return test::run(args);
}

// A picture as cairo holds it: rows of stride bytes, 4 bytes a pixel.
struct image {
    int width = 0;
    int height = 0;
    int stride = 0;
    cairo_format_t format = CAIRO_FORMAT_INVALID;
    std::vector<std::uint8_t> data;
};

image read_image(const std::string &path) {
    image im;
    cairo_surface_t *s = cairo_image_surface_create_from_png(path.c_str());
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << path;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s);
        im.width = cairo_image_surface_get_width(s);
        im.height = cairo_image_surface_get_height(s);
        im.stride = cairo_image_surface_get_stride(s);
        im.format = cairo_image_surface_get_format(s);
        const unsigned char *d = cairo_image_surface_get_data(s);
        im.data.assign(d, d + static_cast<std::size_t>(im.stride) * im.height);
    }
    cairo_surface_destroy(s);
    return im;
}

// A 16 x 6 picture: rows 0 to 3 alike (a different colour every 4 pixels), rows 4 and 5 of
// random bytes; with alpha, pixel 0 of row 5 transparent and pixel 1 half so.
void write_image(const std::string &path, cairo_format_t format) {
    cairo_surface_t *s = cairo_image_surface_create(format, 16, 6);
    cairo_surface_flush(s);
    unsigned char *d = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const std::string noise = test::random_bytes(2 * 16 * 4, 9);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 16; ++x) {
            std::uint32_t px = 0xFF000000U | static_cast<std::uint32_t>(0x2040C0 + 0x10 * (x / 4));
            if (y >= 4) {
                std::memcpy(&px, noise.data() + 4 * (16 * (y - 4) + x), 4);
                px |= 0xFF000000U;
            }
            if (format == CAIRO_FORMAT_ARGB32 && y == 5 && x < 2) {
                px = x == 0 ? 0 : 0x80402010U; // premultiplied: each colour at most the alpha
            }
            std::memcpy(d + stride * y + 4 * x, &px, 4);
        }
    }
    cairo_surface_mark_dirty(s);
    ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
}

unsigned alpha_at() {
    return std::endian::native == std::endian::little ? 3 : 0;
}

// The colour bytes, pixel by pixel and row by row, the alpha byte left out.
reference::bytes colours_of(const image &im) {
    reference::bytes out;
    for (int y = 0; y < im.height; ++y) {
        for (int x = 0; x < im.width; ++x) {
            for (unsigned i = 0; i < 4; ++i) {
                if (i != alpha_at()) {
                    out.push_back(im.data[im.stride * y + 4 * x + i]);
                }
            }
        }
    }
    return out;
}

struct PictureCipherTest : ::testing::Test {
    test::temp_dir dir;
    const std::uint16_t heys_keys[5] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
    void SetUp() override {
        test::write_file(dir / "heys.keys", "0x1111\n0x2222\n0x3333\n0x4444\n0x5555\n");
        write_image(dir / "rgb.png", CAIRO_FORMAT_RGB24);
        write_image(dir / "argb.png", CAIRO_FORMAT_ARGB32);
    }
    std::vector<std::string> heys() const {
        return {"--network", "heys", "--keys", dir / "heys.keys"};
    }
};

// The colour bytes of an opaque picture are the model's ECB, CBC and CTR of them under Heys'
// cipher; the size and the kind are kept; what is printed says what was done.
TEST_F(PictureCipherTest, ColourBytesAreTheModesOfTheCipher) {
    const reference::block_function e = [this](std::uint64_t x) {
        std::uint16_t k[5];
        std::copy(heys_keys, heys_keys + 5, k);
        return std::uint64_t{reference::heys_encrypt(static_cast<std::uint16_t>(x), k)};
    };
    const image in = read_image(dir / "rgb.png");
    ASSERT_EQ(in.format, CAIRO_FORMAT_RGB24);
    const reference::bytes colours = colours_of(in);
    const std::pair<const char *, reference::bytes> modes[] = {
        {"ecb", reference::ecb(e, 2, colours)},
        {"cbc", reference::cbc_encrypt(e, 2, 0x0F0F, colours)},
        {"ctr", reference::ctr(e, 2, 0x0F0F, colours)},
    };
    for (const auto &[mode, expected] : modes) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {"picture-cipher", "--force", "--mode", mode};
        if (std::string(mode) != "ecb") {
            args.insert(args.end(), {"--iv", "0F0F"});
        }
        const std::vector<std::string> h = heys();
        args.insert(args.end(), h.begin(), h.end());
        args.insert(args.end(), {dir / "rgb.png", dir / "out.png"});
        const test::run_result r = lab(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string name = mode;
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        EXPECT_EQ(r.out, (dir / "rgb.png") + ": 16 x 6 pixels, colour, 288 bytes of colour\n" +
                             name + ": 288 bytes enciphered, 144 blocks of 2 bytes\n" +
                             (std::string(mode) == "ecb" ? "" : "IV 0x0F0F, as given\n") +
                             "wrote " + (dir / "out.png") + "\n");
        const image out = read_image(dir / "out.png");
        EXPECT_EQ(out.format, CAIRO_FORMAT_RGB24);
        EXPECT_EQ(out.width, 16);
        EXPECT_EQ(out.height, 6);
        EXPECT_TRUE(colours_of(out) == expected);
    }
}

// ECB leaves equal rows equal on every width; CBC under a given IV makes every row differ on 16
// and 64 bits (on 8 bits its chaining value has 256 values, and over rows alike it can come
// round to one it had: rows can repeat), and two runs without --iv draw two IVs (checked on 64
// bits, where two draws meet with probability 2^-64). With alpha, the alpha is kept and every
// colour byte is at most its alpha (a translucent pixel's colours premultiplied).
TEST_F(PictureCipherTest, EcbShowsThePictureAndCbcHidesIt) {
    struct net {
        std::vector<std::string> args;
        unsigned width;
    };
    const std::vector<net> nets = {
        {{"-c", EXAMPLES_DIR}, 8},
        {heys(), 16},
        {{"--network", "present80", "--key", "00112233445566778899"}, 64}};
    for (const net &n : nets) {
        for (const char *picture : {"rgb.png", "argb.png"}) {
            SCOPED_TRACE(n.args[1] + " " + picture);
            const image in = read_image(dir / picture);
            std::string first_drawn;
            const std::vector<std::vector<std::string>> runs = {
                {"--mode", "ecb"},
                {"--mode", "cbc", "--iv", std::string(n.width / 4, '7')},
                {"--mode", "cbc"},
                {"--mode", "cbc"}};
            for (std::size_t run = 0; run < runs.size(); ++run) {
                if (run >= 2 && n.width != 64) {
                    break;
                }
                std::vector<std::string> args = {"picture-cipher", "--force"};
                args.insert(args.end(), runs[run].begin(), runs[run].end());
                args.insert(args.end(), n.args.begin(), n.args.end());
                args.insert(args.end(), {dir / picture, dir / "out.png"});
                const test::run_result r = lab(args);
                ASSERT_EQ(r.status, 0) << r.err;
                const image out = read_image(dir / "out.png");
                ASSERT_EQ(out.format, in.format);
                ASSERT_EQ(out.data.size(), in.data.size());
                const auto row = [&out](int y) {
                    return std::string(out.data.begin() + out.stride * y,
                                       out.data.begin() + out.stride * y + 4 * out.width);
                };
                std::set<std::string> rows;
                for (int y = 0; y < 4; ++y) {
                    rows.insert(row(y));
                }
                if (run == 0) {
                    EXPECT_EQ(rows.size(), 1U) << "ECB";
                } else if (n.width > 8) {
                    EXPECT_EQ(rows.size(), 4U) << "CBC, run " << run;
                }
                EXPECT_NE(row(0), std::string(in.data.begin(), in.data.begin() + 64));
                if (run >= 2) {
                    const std::string all(out.data.begin(), out.data.end());
                    EXPECT_NE(all, first_drawn);
                    first_drawn = all;
                }
                if (in.format != CAIRO_FORMAT_ARGB32) {
                    continue;
                }
                for (int y = 0; y < 6; ++y) {
                    for (int x = 0; x < 16; ++x) {
                        const std::uint8_t *p = out.data.data() + out.stride * y + 4 * x;
                        const std::uint8_t a = p[alpha_at()];
                        EXPECT_EQ(a, in.data[in.stride * y + 4 * x + alpha_at()]);
                        for (unsigned i = 0; i < 4; ++i) {
                            EXPECT_LE(p[i], a);
                        }
                    }
                }
            }
        }
    }
}

// Bad input: one message (a usage error with the usage line), the status, nothing written.
TEST_F(PictureCipherTest, BadInputIsRefused) {
    test::write_file(dir / "text.png", "not a picture at all\n");
    test::write_file(dir / "cut.png", test::read_file(dir / "rgb.png").substr(0, 60));
    struct bad {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const bad cases[] = {
        {{dir / "text.png"},
         1,
         "spnlab: " + (dir / "text.png") + ": not a PNG picture (it does not start as one)\n"},
        {{dir / "cut.png"},
         1,
         "spnlab: " + (dir / "cut.png") + ": not a PNG picture cairo can read"},
        {{dir / "none.png"}, 1, "spnlab: " + (dir / "none.png") + ": No such file or directory\n"},
        {{"--mode", "ofb", dir / "rgb.png"},
         2,
         "spnlab: --mode: ofb is not a mode: give ecb, cbc or ctr\nUsage: "},
        {{"--mode", "cbc", "--iv", "123", dir / "rgb.png"},
         2,
         "spnlab: --iv 123: 3 hexadecimal digits: the network heys takes blocks of 16 bits, 4 "
         "digits\n"},
        {{"--mode", "ctr", "--iv", "12g4", dir / "rgb.png"},
         2,
         "spnlab: --iv: 12g4 is not a block in hexadecimal"},
        {{"--pad", dir / "rgb.png"}, 2, "spnlab: --pad: unknown option\nUsage: "},
    };
    for (const bad &b : cases) {
        SCOPED_TRACE(b.message);
        std::vector<std::string> args = {"picture-cipher"};
        const std::vector<std::string> h = heys();
        args.insert(args.end(), h.begin(), h.end());
        args.insert(args.end(), b.args.begin(), b.args.end());
        args.push_back(dir / "out.png");
        const test::run_result r = lab(args);
        EXPECT_EQ(r.status, b.status);
        EXPECT_EQ(r.err.rfind(b.message, 0), 0U) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(test::exists(dir / "out.png"));
    }
}

} // namespace
