// The codebook picture: the 256 ciphers as a 16 x 16 grid coloured by value, so that a
// permutation that scatters the bytes looks like noise and one close to the identity shows
// its structure.
#include <cmath>

#include "picture.hpp"

namespace lab {

namespace {

constexpr int width = 760;
constexpr int height = 736;
constexpr double cell = 36;
constexpr double grid_left = 70;
constexpr double grid_top = 132;
constexpr double bar_left = grid_left + 16 * cell + 36;
constexpr double bar_width = 22;

void draw_codebook(cairo_t *cr, const std::string &cipher, const std::uint8_t book[256]) {
    draw_text(cr, 24, 38, "Codebook: the cipher of every byte", {.size = text_title, .bold = true});
    draw_text(cr, 24, 64, cipher, {.size = text_normal});
    draw_text(cr, 24, 88,
              "byte 0xRC is the cell in row R_, column _C; the cell shows its cipher, and the "
              "colour follows it",
              {.size = text_small, .colour = faint});
    for (unsigned i = 0; i < 16; ++i) {
        std::string column = "_";
        column += hex_digit(i);
        draw_text(cr, grid_left + i * cell + cell / 2, grid_top - 10, column,
                  {.size = text_small, .mono = true, .align = 0.5});
        draw_text(cr, grid_left - 10, grid_top + i * cell + cell / 2, hex_digit(i) + "_",
                  {.size = text_small, .mono = true, .align = 1, .middle = true});
    }
    for (unsigned x = 0; x < 256; ++x) {
        const double cx = grid_left + (x & 0xFU) * cell;
        const double cy = grid_top + (x >> 4) * cell;
        const rgb colour = spectrum(book[x] / 255.0);
        fill_rect(cr, cx, cy, cell, cell, colour);
        draw_text(cr, cx + cell / 2, cy + cell / 2, hex_digit(book[x] >> 4) + hex_digit(book[x]),
                  {.size = text_small,
                   .colour = text_on(colour),
                   .mono = true,
                   .align = 0.5,
                   .middle = true});
    }
    stroke_rect(cr, grid_left, grid_top, 16 * cell, 16 * cell, ink, 1);

    // The scale: the cipher's value, 0x00 at the top to 0xFF at the bottom, in bands on whole
    // pixels so that no seam shows between them.
    const double bar_height = 16 * cell;
    for (unsigned v = 0; v < 256; ++v) {
        const double y0 = std::round(grid_top + v * bar_height / 256);
        const double y1 = std::round(grid_top + (v + 1) * bar_height / 256);
        fill_rect(cr, bar_left, y0, bar_width, y1 - y0, spectrum(v / 255.0));
    }
    stroke_rect(cr, bar_left, grid_top, bar_width, bar_height, ink, 1);
    for (unsigned v = 0; v <= 256; v += 64) {
        const double y = grid_top + v * bar_height / 256;
        draw_line(cr, bar_left + bar_width, y, bar_left + bar_width + 5, y, ink, 1);
        draw_text(cr, bar_left + bar_width + 8, y, hex_byte(v == 256 ? 255 : v),
                  {.size = text_small, .mono = true, .middle = true});
    }
}

} // namespace

bool write_codebook_picture(const std::string &path, const std::string &cipher,
                            const std::uint8_t book[256]) {
    return write_picture(path, width, height,
                         [&](cairo_t *cr) { draw_codebook(cr, cipher, book); });
}

} // namespace lab
