// The S-box picture: its difference distribution table and its linear approximation table
// side by side as 16 x 16 heat maps, each value written in its cell.
#include <cstdlib>

#include "picture.hpp"

namespace lab {

namespace {

constexpr int width = 1160;
constexpr int height = 740;
constexpr double cell = 30;
constexpr double map_top = 190;
constexpr double ddt_left = 86;
constexpr double lat_left = ddt_left + 16 * cell + 88;

// One table: its title and axes, each cell coloured by value(row, col) and labelled with it.
template <typename Value, typename Colour>
void draw_map(cairo_t *cr, double left, const char *title, const char *definition, const char *rows,
              const char *cols, Value value, Colour colour) {
    draw_text(cr, left, map_top - 80, title, {.size = text_normal, .bold = true});
    draw_text(cr, left, map_top - 58, definition, {.size = text_small, .colour = faint});
    draw_text(cr, left + 8 * cell, map_top - 30, cols, {.size = text_small, .align = 0.5});
    for (unsigned i = 0; i < 16; ++i) {
        draw_text(cr, left + i * cell + cell / 2, map_top - 8, hex_digit(i),
                  {.size = text_small, .mono = true, .align = 0.5});
        draw_text(cr, left - 8, map_top + i * cell + cell / 2, hex_digit(i),
                  {.size = text_small, .mono = true, .align = 1, .middle = true});
    }
    // The rows' name, written upward along the left side.
    cairo_save(cr);
    cairo_translate(cr, left - 30, map_top + 8 * cell);
    cairo_rotate(cr, -3.14159265358979 / 2);
    draw_text(cr, 0, 0, rows, {.size = text_small, .align = 0.5});
    cairo_restore(cr);
    for (unsigned r = 0; r < 16; ++r) {
        for (unsigned c = 0; c < 16; ++c) {
            const int v = value(r, c);
            const rgb fill = colour(v);
            const double x = left + c * cell;
            const double y = map_top + r * cell;
            fill_rect(cr, x, y, cell, cell, fill);
            draw_text(cr, x + cell / 2, y + cell / 2, std::to_string(v),
                      {.size = text_small,
                       .colour = v == 0 ? rule : text_on(fill),
                       .align = 0.5,
                       .middle = true});
        }
    }
    for (unsigned i = 0; i <= 16; i += 4) {
        draw_line(cr, left + i * cell, map_top, left + i * cell, map_top + 16 * cell, rule, 1);
        draw_line(cr, left, map_top + i * cell, left + 16 * cell, map_top + i * cell, rule, 1);
    }
    stroke_rect(cr, left, map_top, 16 * cell, 16 * cell, ink, 1);
}

void draw_sbox(cairo_t *cr, const std::uint8_t ddt[16][16], const std::int8_t lat[16][16],
               unsigned differential_uniformity, unsigned linearity) {
    draw_text(cr, 24, 38, "S-box: difference distribution and linear approximation tables",
              {.size = text_title, .bold = true});
    draw_text(cr, 24, 64,
              "differences and masks are nibbles in hexadecimal, bit 3 first: 8 = 1000 is bit "
              "3 alone, 1 = 0001 is bit 0",
              {.size = text_small, .colour = faint});
    draw_map(
        cr, ddt_left, "Difference distribution table (DDT)",
        "row dx, column dy: how many x give S(x) xor S(x xor dx) = dy", "input difference dx",
        "output difference dy", [&](unsigned r, unsigned c) { return static_cast<int>(ddt[r][c]); },
        [](int v) { return heat(v / 16.0); });
    draw_map(
        cr, lat_left, "Linear approximation table (LAT)",
        "row a, column b: how many x give a.x = b.S(x), less 8", "input mask a", "output mask b",
        [&](unsigned r, unsigned c) { return static_cast<int>(lat[r][c]); },
        [](int v) { return diverging(v / 8.0); });
    const double caption = map_top + 16 * cell + 40;
    draw_text(cr, ddt_left, caption,
              "differential uniformity " + std::to_string(differential_uniformity),
              {.size = text_normal, .bold = true});
    draw_text(cr, ddt_left, caption + 22, "the largest count of the DDT outside row 0",
              {.size = text_small, .colour = faint});
    draw_text(cr, lat_left, caption, "linearity " + std::to_string(linearity),
              {.size = text_normal, .bold = true});
    draw_text(cr, lat_left, caption + 22, "a.x is the parity of the bits of x that a selects",
              {.size = text_small, .colour = faint});
}

} // namespace

bool write_sbox_picture(const std::string &path, const std::uint8_t ddt[16][16],
                        const std::int8_t lat[16][16], unsigned differential_uniformity,
                        unsigned linearity) {
    return write_picture(path, width, height, [&](cairo_t *cr) {
        draw_sbox(cr, ddt, lat, differential_uniformity, linearity);
    });
}

} // namespace lab
