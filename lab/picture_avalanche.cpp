// The avalanche picture: the flip shares as a heat map that is white where a cipher meets the
// strict avalanche criterion, and the bits changed step by step as a curve climbing from the
// one bit flipped towards half the block.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "picture.hpp"

namespace lab {

namespace {

constexpr int width = 1160;
constexpr int height = 680;
constexpr double grid_left = 90;
constexpr double grid_top = 150;
constexpr double grid_size = 384;
constexpr double bar_top = grid_top + grid_size + 30;
constexpr double bar_height = 14;
constexpr double plot_left = 640;
constexpr double plot_right = 1120;
constexpr double plot_top = grid_top;
constexpr double plot_bottom = grid_top + grid_size;
constexpr double pi = 3.14159265358979;

// A share's colour: white at 1/2, blue towards never, red towards always.
rgb share_colour(double share) {
    return diverging(std::clamp(share * 2 - 1, -1.0, 1.0));
}

std::string fixed(double v, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

void draw_matrix(cairo_t *cr, const avalanche_picture &a) {
    const double cell = grid_size / a.width;
    const double label = a.width == 8 ? text_normal : text_small;
    draw_text(cr, grid_left + grid_size / 2, grid_top - 36, "output bit j",
              {.size = text_normal, .align = 0.5});
    cairo_save(cr);
    cairo_translate(cr, grid_left - 46, grid_top + grid_size / 2);
    cairo_rotate(cr, -pi / 2);
    draw_text(cr, 0, 0, "flipped input bit i", {.size = text_normal, .align = 0.5});
    cairo_restore(cr);
    // Past 16 bits every fourth bit is named, at the nibbles' edges.
    for (unsigned b = 0; b < a.width; ++b) {
        if (a.width > 16 && b % 4 != 0) {
            continue;
        }
        draw_text(cr, grid_left + b * cell + cell / 2, grid_top - 10, std::to_string(b),
                  {.size = label, .mono = true, .align = 0.5});
        draw_text(cr, grid_left - 8, grid_top + b * cell + cell / 2, std::to_string(b),
                  {.size = label, .mono = true, .align = 1, .middle = true});
    }
    for (unsigned i = 0; i < a.width; ++i) {
        for (unsigned j = 0; j < a.width; ++j) {
            const double x = grid_left + j * cell;
            const double y = grid_top + i * cell;
            const rgb colour = share_colour(a.flip[i][j]);
            fill_rect(cr, x, y, cell, cell, colour);
            if (a.width == 8) {
                draw_text(cr, x + cell / 2, y + cell / 2, share_percent(a.flip[i][j]),
                          {.size = text_small,
                           .colour = text_on(colour),
                           .mono = true,
                           .align = 0.5,
                           .middle = true});
            }
        }
    }
    // Thin lines between the nibbles, where the S-boxes meet.
    for (unsigned b = 4; b < a.width; b += 4) {
        draw_line(cr, grid_left + b * cell, grid_top, grid_left + b * cell, grid_top + grid_size,
                  faint, 1);
        draw_line(cr, grid_left, grid_top + b * cell, grid_left + grid_size, grid_top + b * cell,
                  faint, 1);
    }
    stroke_rect(cr, grid_left, grid_top, grid_size, grid_size, ink, 1);

    // The scale, in bands on whole pixels, never to always.
    for (unsigned v = 0; v < 100; ++v) {
        const double x0 = std::round(grid_left + v * grid_size / 100);
        const double x1 = std::round(grid_left + (v + 1) * grid_size / 100);
        fill_rect(cr, x0, bar_top, x1 - x0, bar_height, share_colour((v + 0.5) / 100));
    }
    stroke_rect(cr, grid_left, bar_top, grid_size, bar_height, ink, 1);
    const char *marks[] = {"never", "1/2 of the inputs", "always"};
    for (unsigned m = 0; m < 3; ++m) {
        const double x = grid_left + m * grid_size / 2;
        draw_line(cr, x, bar_top + bar_height, x, bar_top + bar_height + 5, ink, 1);
        draw_text(cr, x, bar_top + bar_height + 22, marks[m],
                  {.size = text_small, .align = m * 0.5});
    }
}

void draw_growth(cairo_t *cr, const avalanche_picture &a) {
    const unsigned points = a.count + 1; // the input, then each step
    const auto x_of = [&](unsigned p) {
        return plot_left + (plot_right - plot_left) * p / std::max(points - 1, 1U);
    };
    const auto y_of = [&](double bits) {
        return plot_bottom - (plot_bottom - plot_top) * bits / a.width;
    };
    draw_text(cr, (plot_left + plot_right) / 2, grid_top - 36,
              "bits changed after each step (mean)", {.size = text_normal, .align = 0.5});
    // The bits' axis: a line at every bit (every other one labelled on 16 bits).
    const unsigned label_every = a.width == 8 ? 1 : a.width <= 16 ? 2 : 8;
    for (unsigned b = 0; b <= a.width; ++b) {
        const double y = y_of(b);
        draw_line(cr, plot_left, y, plot_right, y,
                  b % label_every == 0 ? rule : rgb{0.92, 0.93, 0.94}, 1);
        if (b % label_every == 0) {
            draw_text(cr, plot_left - 8, y, std::to_string(b),
                      {.size = text_small, .align = 1, .middle = true});
        }
    }
    draw_line(cr, plot_left, plot_bottom, plot_right, plot_bottom, ink, 1);
    draw_line(cr, plot_left, plot_top, plot_left, plot_bottom, ink, 1);
    // Half the block: where an ideal cipher ends, dashed.
    const double half = y_of(a.width / 2.0);
    set_colour(cr, high_nibble);
    cairo_set_line_width(cr, 2);
    const double dash[] = {8, 6};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, plot_left, half);
    cairo_line_to(cr, plot_right, half);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    draw_text(cr, plot_left + 8, half - 8,
              "an ideal cipher: " + std::to_string(a.width / 2) + " of " + std::to_string(a.width),
              {.size = text_small, .colour = high_nibble});

    // The steps' axis, each name slanted under its point; with many steps, every few.
    const unsigned every = points <= 17 ? 1 : (points + 15) / 16;
    for (unsigned p = 0; p < points; p += every) {
        const double x = x_of(p);
        draw_line(cr, x, plot_bottom, x, plot_bottom + 5, ink, 1);
        cairo_save(cr);
        cairo_translate(cr, x + 4, plot_bottom + 16);
        cairo_rotate(cr, -pi / 4);
        draw_text(cr, 0, 0, p == 0 ? "input" : a.step_names[p - 1],
                  {.size = text_small, .mono = true, .align = 1});
        cairo_restore(cr);
    }

    // The curve from the one bit flipped; each level labelled where it is reached, while
    // there is room.
    set_colour(cr, low_nibble);
    cairo_set_line_width(cr, 2.5);
    cairo_move_to(cr, x_of(0), y_of(1));
    for (unsigned t = 0; t < a.count; ++t) {
        cairo_line_to(cr, x_of(t + 1), y_of(a.mean_changed[t]));
    }
    cairo_stroke(cr);
    for (unsigned p = 0; p < points; ++p) {
        const double bits = p == 0 ? 1 : a.mean_changed[p - 1];
        set_colour(cr, low_nibble);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x_of(p), y_of(bits), points <= 33 ? 4.5 : 2.5, 0, 2 * pi);
        cairo_fill(cr);
        const bool new_level = p == 0 || bits != (p == 1 ? 1 : a.mean_changed[p - 2]);
        if (points <= 17 && new_level) {
            draw_text(cr, x_of(p), y_of(bits) - 10, fixed(bits, 2),
                      {.size = text_small, .align = 0.5});
        }
    }
}

void draw_avalanche(cairo_t *cr, const avalanche_picture &a) {
    draw_text(cr, 24, 38, "Avalanche: what flipping one input bit changes",
              {.size = text_title, .bold = true});
    draw_text(cr, 24, 64, a.title, {.size = text_normal});
    draw_text(cr, 24, 88,
              "left: in how many inputs, in percent, flipping bit i flips bit j of the cipher "
              "(bit 0 the least significant); right: how many bits differ, step by step",
              {.size = text_small, .colour = faint});
    draw_matrix(cr, a);
    draw_growth(cr, a);
    draw_text(cr, 24, height - 26,
              !a.measured.empty()
                  ? a.measured
                  : "SAC deviation " + fixed(a.sac_deviation, 3) +
                        " (the largest |share - 1/2|; ideal 0)      BIC " + fixed(a.bic, 3) +
                        " (the largest |correlation| of two output bits' flips; ideal 0)",
              {.size = text_normal});
}

} // namespace

bool write_avalanche_picture(const std::string &path, const avalanche_picture &a) {
    return write_picture(path, width, height, [&](cairo_t *cr) { draw_avalanche(cr, a); });
}

} // namespace lab
