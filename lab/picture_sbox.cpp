// The S-box picture: its difference distribution, linear approximation and boomerang
// connectivity tables side by side as 16 x 16 heat maps, each value written in its cell.
#include <cstdlib>
#include <initializer_list>

#include "picture.hpp"

namespace lab {

namespace {

constexpr int width = 1728;
constexpr int height = 780;
constexpr double cell = 30;
constexpr double map_top = 206;
constexpr double ddt_left = 86;
constexpr double lat_left = ddt_left + 16 * cell + 88;
constexpr double bct_left = lat_left + 16 * cell + 88;

// A table's title, and its definition a line each under it.
void draw_heading(cairo_t *cr, double left, const char *title,
                  std::initializer_list<const char *> definition) {
    draw_text(cr, left, map_top - 98, title, {.size = text_normal, .bold = true});
    double y = map_top - 76;
    for (const char *line : definition) {
        draw_text(cr, left, y, line, {.size = text_small, .colour = faint});
        y += 18;
    }
}

// One table: its title and axes, each cell coloured by value(row, col) and labelled with it.
template <typename Value, typename Colour>
void draw_map(cairo_t *cr, double left, const char *title,
              std::initializer_list<const char *> definition, const char *rows, const char *cols,
              Value value, Colour colour) {
    draw_heading(cr, left, title, definition);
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

// A map's caption under it: the measure in bold, then what it is, a line each.
void draw_caption(cairo_t *cr, double left, const std::string &measure,
                  std::initializer_list<const char *> lines) {
    const double caption = map_top + 16 * cell + 40;
    draw_text(cr, left, caption, measure, {.size = text_normal, .bold = true});
    double y = caption + 22;
    for (const char *line : lines) {
        draw_text(cr, left, y, line, {.size = text_small, .colour = faint});
        y += 18;
    }
}

void draw_sbox(cairo_t *cr, const sbox_picture &p) {
    draw_text(cr, 24, 38,
              "S-box: difference distribution, linear approximation and boomerang connectivity "
              "tables",
              {.size = text_title, .bold = true});
    draw_text(cr, 24, 64,
              "differences and masks are nibbles in hexadecimal, bit 3 first: 8 = 1000 is bit "
              "3 alone, 1 = 0001 is bit 0",
              {.size = text_small, .colour = faint});
    draw_map(
        cr, ddt_left, "Difference distribution table (DDT)",
        {"row a, column b: how many x give S(x) xor S(x xor a) = b"}, "input difference a",
        "output difference b",
        [&](unsigned r, unsigned c) { return static_cast<int>(p.ddt[r][c]); },
        [](int v) { return heat(v / 16.0); });
    draw_map(
        cr, lat_left, "Linear approximation table (LAT)",
        {"row a, column b: how many x give a.x = b.S(x), less 8"}, "input mask a", "output mask b",
        [&](unsigned r, unsigned c) { return static_cast<int>(p.lat[r][c]); },
        [](int v) { return diverging(v / 8.0); });
    draw_caption(cr, ddt_left,
                 "differential uniformity " + std::to_string(p.differential_uniformity),
                 {"the largest count of the DDT outside row 0"});
    draw_caption(cr, lat_left, "linearity " + std::to_string(p.linearity),
                 {"the largest |LAT| outside column 0",
                  "a.x is the parity of the bits of x that a selects"});
    if (!p.permutation) {
        // The BCT is made of S^-1: its place says why it is not there.
        draw_heading(cr, bct_left, "Boomerang connectivity table (BCT)",
                     {"left out: S is not a permutation"});
        stroke_rect(cr, bct_left, map_top, 16 * cell, 16 * cell, rule, 1);
        draw_text(cr, bct_left + 8 * cell, map_top + 8 * cell - 12,
                  "no BCT: some value comes out of S twice,",
                  {.size = text_normal, .colour = faint, .align = 0.5, .middle = true});
        draw_text(cr, bct_left + 8 * cell, map_top + 8 * cell + 12,
                  "so S^-1, which the BCT is made of, does not exist",
                  {.size = text_normal, .colour = faint, .align = 0.5, .middle = true});
        return;
    }
    draw_map(
        cr, bct_left, "Boomerang connectivity table (BCT)",
        {"row a, column b: how many x give", "S^-1(S(x) xor b) xor S^-1(S(x xor a) xor b) = a"},
        "input difference a", "output difference b",
        [&](unsigned r, unsigned c) { return static_cast<int>(p.bct[r][c]); },
        [](int v) { return heat(v / 16.0); });
    draw_caption(cr, bct_left, "boomerang uniformity " + std::to_string(p.boomerang_uniformity),
                 {"the largest count of the BCT outside row 0 and column 0"});
}

} // namespace

bool write_sbox_picture(const std::string &path, const sbox_picture &p) {
    return write_picture(path, width, height, [&](cairo_t *cr) { draw_sbox(cr, p); });
}

} // namespace lab
