// The counters picture of a last-round attack: one bar for each guess of the target bits, in
// the order of the guesses, with the values the right guess and a wrong one are expected to
// reach drawn across as lines.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "picture.hpp"

namespace lab {

namespace {

constexpr int width = 1000;
constexpr int height = 560;
constexpr double plot_left = 100;
constexpr double plot_right = width - 200; // room for the lines' labels
constexpr double plot_top = 110;
constexpr double plot_bottom = height - 80;

// A round number of about a fifth of top, for the value axis.
double tick_of(double top) {
    const double raw = top / 5;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * p >= raw) {
            return m * p;
        }
    }
    return 10 * p;
}

std::string number(double v) {
    char s[32];
    std::snprintf(s, sizeof s, v != 0 && std::fabs(v) < 0.1 ? "%.4g" : "%.6g", v);
    return s;
}

void draw_counters(cairo_t *cr, const counters_picture &c) {
    draw_text(cr, 24, 38, c.title, {.size = text_title, .bold = true});
    draw_text(cr, 24, 64, c.subtitle, {.size = text_small, .colour = faint});
    draw_text(cr, 24, 84, c.legend, {.size = text_small, .colour = faint});
    double top = 0;
    for (const double v : c.values) {
        top = std::max(top, v);
    }
    for (const counters_picture::level &l : c.levels) {
        top = std::max(top, l.value);
    }
    top = top <= 0 ? 1 : top * 1.08;
    const double tick = tick_of(top);
    const auto y_of = [&](double v) { return plot_bottom - (plot_bottom - plot_top) * v / top; };
    for (double v = 0; v <= top; v += tick) {
        draw_line(cr, plot_left, y_of(v), plot_right, y_of(v), rule, 1);
        draw_text(cr, plot_left - 8, y_of(v), number(v),
                  {.size = text_small, .align = 1, .middle = true});
    }
    // The bars: a column of pixels shows the largest of the guesses it covers.
    const std::size_t n = c.values.size();
    const double span = plot_right - plot_left;
    const double bar = span / static_cast<double>(std::max<std::size_t>(n, 1));
    const std::size_t columns = bar >= 1 ? n : static_cast<std::size_t>(span);
    for (std::size_t col = 0; col < columns; ++col) {
        const std::size_t from = bar >= 1 ? col : col * n / columns;
        const std::size_t to = bar >= 1 ? col + 1 : (col + 1) * n / columns;
        double v = 0;
        bool winner = false;
        for (std::size_t i = from; i < to; ++i) {
            v = std::max(v, c.values[i]);
            winner = winner || i == c.winner;
        }
        const double x = bar >= 1 ? plot_left + col * bar : plot_left + static_cast<double>(col);
        const double w = bar >= 1 ? std::max(1.0, bar - (bar > 4 ? 1 : 0)) : 1;
        fill_rect(cr, x, y_of(v), w, plot_bottom - y_of(v),
                  winner ? rgb{0.80, 0.20, 0.20} : low_nibble);
    }
    // The expected values.
    for (const counters_picture::level &l : c.levels) {
        const double y = y_of(l.value);
        cairo_save(cr);
        const double dash[] = {6, 4};
        cairo_set_dash(cr, dash, 2, 0);
        draw_line(cr, plot_left, y, plot_right, y, l.colour, 2);
        cairo_restore(cr);
        draw_text(cr, plot_right + 8, y, l.label + " " + number(l.value),
                  {.size = text_small, .colour = l.colour, .middle = true});
    }
    // The guesses' axis: the first and last guess and a few between.
    draw_line(cr, plot_left, plot_bottom, plot_right, plot_bottom, ink, 1);
    draw_line(cr, plot_left, plot_top, plot_left, plot_bottom, ink, 1);
    // as many as fit: eight names of a 16-bit block, four of a 64-bit one
    const std::size_t name = c.guess_names.empty() ? 0 : c.guess_names.front().size();
    const std::size_t fit = name <= 8 ? 8 : std::max<std::size_t>(2, 4 * 18 / name);
    const std::size_t labels = std::min<std::size_t>(n, fit);
    for (std::size_t k = 0; k < labels; ++k) {
        const std::size_t i = labels == 1 ? 0 : k * (n - 1) / (labels - 1);
        const double x = plot_left + (static_cast<double>(i) + 0.5) * span / static_cast<double>(n);
        draw_line(cr, x, plot_bottom, x, plot_bottom + 5, ink, 1);
        draw_text(cr, x, plot_bottom + 22, c.guess_names[i],
                  {.size = text_small, .mono = true, .align = 0.5});
    }
    draw_text(cr, (plot_left + plot_right) / 2, height - 24, c.x_label,
              {.size = text_normal, .align = 0.5});
    cairo_save(cr);
    cairo_translate(cr, 28, (plot_top + plot_bottom) / 2);
    cairo_rotate(cr, -3.14159265358979 / 2);
    draw_text(cr, 0, 0, c.y_label, {.size = text_normal, .align = 0.5});
    cairo_restore(cr);
    if (c.winner < n) {
        const text_style winning{
            .size = text_small, .colour = {0.80, 0.20, 0.20}, .bold = true, .middle = true};
        if (c.guess_names[c.winner].size() <= 8) {
            draw_text(cr, plot_right + 8, plot_top, "the winner " + c.guess_names[c.winner],
                      winning);
        } else {
            // a 64-bit guess's name under the words, to stay in the picture
            draw_text(cr, plot_right + 8, plot_top - 16, "the winner", winning);
            draw_text(cr, plot_right + 8, plot_top, c.guess_names[c.winner], winning);
        }
    } else if (!c.verdict.empty()) {
        draw_text(cr, plot_right + 8, plot_top, c.verdict,
                  {.size = text_small, .bold = true, .middle = true});
    }
}

} // namespace

bool write_counters_picture(const std::string &path, const counters_picture &c) {
    return write_picture(path, width, height, [&](cairo_t *cr) { draw_counters(cr, c); });
}

} // namespace lab
