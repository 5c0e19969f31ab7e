// The key-space picture: how many of the 65,536 keys each new known pair leaves possible, on
// a log scale.
#include <algorithm>
#include <cmath>

#include "picture.hpp"

namespace lab {

namespace {

constexpr int width = 800;
constexpr int height = 540;
constexpr double plot_left = 110;
constexpr double plot_right = width - 70; // room for the last point's label
constexpr double plot_top = 110;
constexpr double plot_bottom = height - 80;
constexpr double all_keys = 65536;

// The height of a count: log2 of it, 0 for 1 key and 16 for all; no key at all is drawn at
// -1, below 1.
double level(double keys) {
    if (keys < 1) {
        return -1;
    }
    return std::log2(std::min(keys, all_keys));
}

// A spacing of the pairs' axis that gives it at most about ten labels.
unsigned tick_step(unsigned pairs) {
    for (unsigned step : {1U, 2U, 5U, 10U, 20U, 25U, 50U}) {
        if (pairs / step <= 10) {
            return step;
        }
    }
    return 100;
}

void draw_keyspace(cairo_t *cr, const std::uint32_t *left_after, unsigned steps) {
    const bool any_empty =
        std::any_of(left_after, left_after + steps, [](std::uint32_t n) { return n == 0; });
    const double low = any_empty ? -1 : 0;
    const unsigned pairs = std::max(steps, 1U);
    const auto x_of = [&](double i) { return plot_left + (plot_right - plot_left) * i / pairs; };
    const auto y_of = [&](double lv) {
        return plot_bottom - (plot_bottom - plot_top) * (lv - low) / (16 - low);
    };

    draw_text(cr, 24, 38, "Keys still possible as known pairs come in",
              {.size = text_title, .bold = true});
    draw_text(cr, 24, 64,
              "after each distinct known pair, the keys that encipher every pair so far; log "
              "scale",
              {.size = text_small, .colour = faint});

    // The keys' axis: a line at every power of 2, labelled at every other one.
    for (int e = 0; e <= 16; ++e) {
        const double y = y_of(e);
        draw_line(cr, plot_left, y, plot_right, y, e % 2 == 0 ? rule : rgb{0.92, 0.93, 0.94}, 1);
        if (e % 2 == 0) {
            draw_text(cr, plot_left - 8, y, grouped(1ULL << e),
                      {.size = text_small, .align = 1, .middle = true});
        }
    }
    if (any_empty) {
        draw_text(cr, plot_left - 8, y_of(-1), "0",
                  {.size = text_small, .align = 1, .middle = true});
    }
    // The pairs' axis.
    const unsigned step = tick_step(pairs);
    for (unsigned i = 0; i <= pairs; i += step) {
        const double x = x_of(i);
        draw_line(cr, x, plot_bottom, x, plot_bottom + 5, ink, 1);
        draw_text(cr, x, plot_bottom + 22, std::to_string(i), {.size = text_small, .align = 0.5});
    }
    draw_line(cr, plot_left, plot_bottom, plot_right, plot_bottom, ink, 1);
    draw_line(cr, plot_left, plot_top, plot_left, plot_bottom, ink, 1);
    draw_text(cr, (plot_left + plot_right) / 2, height - 24, "distinct known pairs",
              {.size = text_normal, .align = 0.5});
    cairo_save(cr);
    cairo_translate(cr, 30, (plot_top + plot_bottom) / 2);
    cairo_rotate(cr, -3.14159265358979 / 2);
    draw_text(cr, 0, 0, "keys still possible", {.size = text_normal, .align = 0.5});
    cairo_restore(cr);

    // The counts, joined, from all keys before the first pair; each point labelled while
    // there is room.
    const rgb line_colour = low_nibble;
    set_colour(cr, line_colour);
    cairo_set_line_width(cr, 2.5);
    cairo_move_to(cr, x_of(0), y_of(16));
    for (unsigned i = 0; i < steps; ++i) {
        cairo_line_to(cr, x_of(i + 1), y_of(level(left_after[i])));
    }
    cairo_stroke(cr);
    const bool labelled = steps <= 16;
    for (unsigned i = 0; i <= steps; ++i) {
        const double keys = i == 0 ? all_keys : left_after[i - 1];
        const double x = x_of(i);
        const double y = y_of(i == 0 ? 16 : level(keys));
        set_colour(cr, line_colour);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, steps <= 64 ? 4.5 : 2.5, 0, 2 * 3.14159265358979);
        cairo_fill(cr);
        if (labelled) {
            draw_text(cr, x + 8, y - 10, grouped(static_cast<std::uint64_t>(keys)),
                      {.size = text_small});
        }
    }
}

} // namespace

bool write_keyspace_picture(const std::string &path, const std::uint32_t *left_after,
                            unsigned steps) {
    return write_picture(path, width, height,
                         [&](cairo_t *cr) { draw_keyspace(cr, left_after, steps); });
}

} // namespace lab
