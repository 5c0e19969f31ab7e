// The P-box picture: eight lines from the input bits to the output bits, coloured by the
// nibble they come from, so that a P-box that keeps the nibbles apart is seen at a glance.
#include "picture.hpp"

namespace lab {

namespace {

constexpr int height = 450;
constexpr double box = 48;
constexpr double box_gap = 18;
constexpr double nibble_gap = 24;
constexpr double bits_left = 100;
constexpr double input_top = 110;
constexpr double output_top = 310;

// The highest bit is leftmost, as in the trace; 16 bits get narrower boxes, and wider blocks
// small boxes, named only at their nibbles' edges.
double box_of(unsigned bits) {
    return bits == 8 ? box : bits > 16 ? 16 : 40;
}

double gap_of(unsigned bits) {
    return bits == 8 ? box_gap : bits > 16 ? 2 : 8;
}

double nibble_gap_of(unsigned bits) {
    return bits > 16 ? 8 : nibble_gap;
}

double bit_x(unsigned bits, unsigned bit) {
    const unsigned c = bits - 1 - bit;
    return bits_left + c * (box_of(bits) + gap_of(bits)) + (c / 4) * nibble_gap_of(bits);
}

int width_of(unsigned bits) {
    return bits == 8   ? 660
           : bits > 16 ? static_cast<int>(bit_x(bits, 0) + box_of(bits) + 60)
                       : 1060;
}

rgb nibble_colour(unsigned bits, unsigned bit) {
    if (bits == 8) {
        return bit >= 4 ? high_nibble : low_nibble;
    }
    return wide_nibbles[bit / 4 % 4];
}

void draw_box(cairo_t *cr, unsigned bits, unsigned bit, double top, rgb fill,
              const std::string &below) {
    const double b = box_of(bits);
    const double x = bit_x(bits, bit);
    fill_rect(cr, x, top, b, b, fill);
    if (bits > 16) {
        if (bit % 4 == 3 || bit == 0) {
            // Above the input boxes, below the output ones, away from the lines.
            draw_text(cr, x + b / 2, below.empty() ? top - 8 : top + b + 14,
                      std::string("b") + std::to_string(bit),
                      {.size = 10.0, .colour = faint, .align = 0.5});
        }
        return;
    }
    draw_text(cr, x + b / 2, top + b / 2, std::string("b") + std::to_string(bit),
              {.size = bits == 8 ? text_normal : text_small,
               .colour = paper,
               .bold = true,
               .align = 0.5,
               .middle = true});
    if (!below.empty()) {
        draw_text(cr, x + b / 2, top + b + 20, below,
                  {.size = bits == 8 ? text_small : 11.0, .colour = faint, .align = 0.5});
    }
}

void draw_pbox(cairo_t *cr, const std::uint8_t *perm, unsigned bits) {
    std::string list;
    for (unsigned i = 0; i < bits; ++i) {
        if (i > 0) {
            list += ' ';
        }
        list += std::to_string(perm[i]);
    }
    draw_text(cr, 24, 38,
              bits > 16 ? "P-box of " + std::to_string(bits) + " bits: bit i goes to bit pbox[i]"
                        : "P-box " + list + ": bit i goes to bit perm[i]",
              {.size = text_title, .bold = true});
    draw_text(cr, 24, 64, "each line keeps the colour of the nibble its bit comes from",
              {.size = text_small, .colour = faint});
    draw_text(cr, 24, input_top + box / 2, "input", {.size = text_normal, .middle = true});
    draw_text(cr, 24, output_top + box / 2, "output", {.size = text_normal, .middle = true});
    const double b = box_of(bits);
    for (unsigned bit = 0; bit < bits; ++bit) {
        const double x0 = bit_x(bits, bit) + b / 2;
        const double x1 = bit_x(bits, perm[bit] % bits) + b / 2;
        draw_line(cr, x0, input_top + b, x1, output_top, nibble_colour(bits, bit), 3);
    }
    for (unsigned bit = 0; bit < bits; ++bit) {
        draw_box(cr, bits, bit, input_top, nibble_colour(bits, bit), "");
        draw_box(cr, bits, perm[bit] % bits, output_top, nibble_colour(bits, bit),
                 "from b" + std::to_string(bit));
    }
    // The legend.
    const double y = height - 30;
    if (bits == 8) {
        fill_rect(cr, 24, y - 9, 18, 18, high_nibble);
        draw_text(cr, 50, y, "high nibble, b7 to b4", {.size = text_small, .middle = true});
        fill_rect(cr, 250, y - 9, 18, 18, low_nibble);
        draw_text(cr, 276, y, "low nibble, b3 to b0", {.size = text_small, .middle = true});
        return;
    }
    if (bits > 16) {
        draw_text(cr, 24, y,
                  "nibble j of the input in the colour of j mod 4: nibbles 15, 11, 7, 3 like "
                  "nibble 3 below, and so on",
                  {.size = text_small, .middle = true});
        for (unsigned j = 4; j-- > 0;) {
            const double x = 24 + (3 - j) * 220;
            fill_rect(cr, x, y - 39, 18, 18, wide_nibbles[j]);
            draw_text(cr, x + 26, y - 30, "nibble " + std::to_string(j) + " mod 4",
                      {.size = text_small, .middle = true});
        }
        return;
    }
    for (unsigned j = 4; j-- > 0;) {
        const double x = 24 + (3 - j) * 220;
        fill_rect(cr, x, y - 9, 18, 18, wide_nibbles[j]);
        draw_text(cr, x + 26, y,
                  "nibble " + std::to_string(j) + ", b" + std::to_string(4 * j + 3) + " to b" +
                      std::to_string(4 * j),
                  {.size = text_small, .middle = true});
    }
}

} // namespace

bool write_pbox_picture(const std::string &path, const std::uint8_t *pbox, unsigned width) {
    return write_picture(path, width_of(width), height,
                         [&](cairo_t *cr) { draw_pbox(cr, pbox, width); });
}

} // namespace lab
