// The frequency picture of the ciphertext-only search: the byte histogram of the ciphertext,
// of its best decipherment and of the text model, one above the other on the same axis of
// the 256 byte values. A substitution of single bytes keeps the heights and moves the bars:
// the key that moves them back where the model has them reads the file.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "picture.hpp"
#include "study/text_model.hpp"

namespace lab {

namespace {

constexpr int width = 900;
constexpr int height = 830;
constexpr double plot_left = 96;
constexpr double bar = 3; // pixels a byte value
constexpr double plot_right = plot_left + 256 * bar;
constexpr double panel_top = 140;
constexpr double panel_height = 150;
constexpr double panel_gap = 90;
constexpr unsigned most_shown = 6; // the most frequent bytes named in each panel

// A byte as a label: the character of a printable ASCII byte, else its value.
std::string byte_label(unsigned b) {
    if (b == ' ') {
        return "space";
    }
    if (b == '\n') {
        return "\\n";
    }
    if (b > ' ' && b < 0x7F) {
        return std::string(1, static_cast<char>(b));
    }
    return hex_byte(b);
}

// One histogram: shares[b] the share of byte value b, drawn to the largest share.
void draw_panel(cairo_t *cr, double top, const std::string &title, const double shares[256],
                rgb colour) {
    const double bottom = top + panel_height;
    draw_text(cr, plot_left, top - 30, title, {.size = text_normal, .bold = true});
    const double largest = std::max(*std::max_element(shares, shares + 256), 1e-12);
    draw_line(cr, plot_left, top, plot_right, top, rule, 1);
    char label[32];
    std::snprintf(label, sizeof label, "%.1f %%", 100 * largest);
    draw_text(cr, plot_left - 8, top, label, {.size = text_small, .align = 1, .middle = true});
    draw_text(cr, plot_left - 8, bottom, "0", {.size = text_small, .align = 1, .middle = true});
    for (unsigned b = 0; b < 256; ++b) {
        const double h = panel_height * shares[b] / largest;
        if (h > 0) {
            fill_rect(cr, plot_left + b * bar, bottom - h, bar, h, colour);
        }
    }
    draw_line(cr, plot_left, bottom, plot_right, bottom, ink, 1);
    draw_line(cr, plot_left, top, plot_left, bottom, ink, 1);
    for (unsigned b = 0; b <= 256; b += 32) {
        const double x = plot_left + b * bar;
        draw_line(cr, x, bottom, x, bottom + 5, ink, 1);
        draw_text(cr, x, bottom + 19, hex_byte(b == 256 ? 255 : b),
                  {.size = text_small, .mono = true, .align = 0.5});
    }
    // The most frequent bytes, by name, the largest first (the smaller value first among
    // equal shares).
    unsigned order[256];
    for (unsigned b = 0; b < 256; ++b) {
        order[b] = b;
    }
    std::stable_sort(order, order + 256,
                     [&](unsigned a, unsigned b) { return shares[a] > shares[b]; });
    std::string most = "most frequent:";
    for (unsigned i = 0; i < most_shown && shares[order[i]] > 0; ++i) {
        std::snprintf(label, sizeof label, "%s %s %.1f %%", i == 0 ? "" : ",",
                      byte_label(order[i]).c_str(), 100 * shares[order[i]]);
        most += label;
    }
    draw_text(cr, plot_left, top - 10, most, {.size = text_small, .colour = faint, .mono = true});
}

void shares_of(const std::uint64_t counts[256], double shares[256]) {
    double total = 0;
    for (unsigned b = 0; b < 256; ++b) {
        total += static_cast<double>(counts[b]);
    }
    for (unsigned b = 0; b < 256; ++b) {
        shares[b] = total == 0 ? 0 : static_cast<double>(counts[b]) / total;
    }
}

void draw_frequencies(cairo_t *cr, std::uint16_t key, const std::uint64_t cipher[256],
                      const std::uint64_t plain[256]) {
    char key_text[8];
    std::snprintf(key_text, sizeof key_text, "0x%04X", key);
    draw_text(cr, 24, 38, "Byte frequencies: why the histogram gives the key away",
              {.size = text_title, .bold = true});
    draw_text(cr, 24, 64,
              "each byte of a text is enciphered alone: the ciphertext keeps the heights of the "
              "bars, only moved;",
              {.size = text_small, .colour = faint});
    draw_text(cr, 24, 84,
              std::string("the best key, ") + key_text +
                  ", moves them back to where the text model has its own",
              {.size = text_small, .colour = faint});
    double shares[256];
    shares_of(cipher, shares);
    double top = panel_top;
    draw_panel(cr, top, "the ciphertext", shares, high_nibble);
    shares_of(plain, shares);
    top += panel_height + panel_gap;
    draw_panel(cr, top, std::string("deciphered under ") + key_text, shares, low_nibble);
    for (unsigned b = 0; b < 256; ++b) {
        shares[b] = std::exp2(static_cast<double>(spn::text_model[b]) / spn::text_model_unit);
    }
    top += panel_height + panel_gap;
    draw_panel(cr, top, "the text model (English and French)", shares, {0.20, 0.60, 0.30});
    draw_text(cr, (plot_left + plot_right) / 2, height - 22, "byte value",
              {.size = text_normal, .align = 0.5});
}

} // namespace

bool write_text_picture(const std::string &path, std::uint16_t key, const std::uint64_t cipher[256],
                        const std::uint64_t plain[256]) {
    return write_picture(path, width, height,
                         [&](cairo_t *cr) { draw_frequencies(cr, key, cipher, plain); });
}

} // namespace lab
