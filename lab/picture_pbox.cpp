// The P-box picture: eight lines from the input bits to the output bits, coloured by the
// nibble they come from, so that a P-box that keeps the nibbles apart is seen at a glance.
#include "picture.hpp"

namespace lab {

namespace {

constexpr int width = 660;
constexpr int height = 450;
constexpr double box = 48;
constexpr double box_gap = 18;
constexpr double nibble_gap = 24;
constexpr double bits_left = 100;
constexpr double input_top = 110;
constexpr double output_top = 310;

// Bit 7 is leftmost, as in the trace.
double bit_x(unsigned bit) {
    const unsigned c = 7 - bit;
    return bits_left + c * (box + box_gap) + (c >= 4 ? nibble_gap : 0);
}

rgb nibble_colour(unsigned bit) {
    return bit >= 4 ? high_nibble : low_nibble;
}

void draw_box(cairo_t *cr, unsigned bit, double top, rgb fill, const std::string &below) {
    const double x = bit_x(bit);
    fill_rect(cr, x, top, box, box, fill);
    draw_text(cr, x + box / 2, top + box / 2, std::string("b") + std::to_string(bit),
              {.size = text_normal, .colour = paper, .bold = true, .align = 0.5, .middle = true});
    if (!below.empty()) {
        draw_text(cr, x + box / 2, top + box + 20, below,
                  {.size = text_small, .colour = faint, .align = 0.5});
    }
}

void draw_pbox(cairo_t *cr, const std::uint8_t perm[8]) {
    std::string list;
    for (unsigned i = 0; i < 8; ++i) {
        if (i > 0) {
            list += ' ';
        }
        list += std::to_string(perm[i]);
    }
    draw_text(cr, 24, 38, "P-box " + list + ": bit i goes to bit perm[i]",
              {.size = text_title, .bold = true});
    draw_text(cr, 24, 64, "each line keeps the colour of the nibble its bit comes from",
              {.size = text_small, .colour = faint});
    draw_text(cr, 24, input_top + box / 2, "input", {.size = text_normal, .middle = true});
    draw_text(cr, 24, output_top + box / 2, "output", {.size = text_normal, .middle = true});
    for (unsigned bit = 0; bit < 8; ++bit) {
        const double x0 = bit_x(bit) + box / 2;
        const double x1 = bit_x(perm[bit] & 7U) + box / 2;
        draw_line(cr, x0, input_top + box, x1, output_top, nibble_colour(bit), 3);
    }
    for (unsigned bit = 0; bit < 8; ++bit) {
        draw_box(cr, bit, input_top, nibble_colour(bit), "");
        draw_box(cr, perm[bit] & 7U, output_top, nibble_colour(bit),
                 "from b" + std::to_string(bit));
    }
    // The legend.
    const double y = height - 30;
    fill_rect(cr, 24, y - 9, 18, 18, high_nibble);
    draw_text(cr, 50, y, "high nibble, b7 to b4", {.size = text_small, .middle = true});
    fill_rect(cr, 250, y - 9, 18, 18, low_nibble);
    draw_text(cr, 276, y, "low nibble, b3 to b0", {.size = text_small, .middle = true});
}

} // namespace

bool write_pbox_picture(const std::string &path, const std::uint8_t perm[8]) {
    return write_picture(path, width, height, [&](cairo_t *cr) { draw_pbox(cr, perm); });
}

} // namespace lab
