// The trace picture: one byte crossing the network, a row of eight bit boxes for each value
// and between the rows what the step does to the bits.

#include <cstdio>
#include <vector>

#include "picture.hpp"

namespace lab {

namespace {

// Where things go: the tools' ciphers keep the layout of 8-bit pictures; 16-bit blocks get
// smaller boxes and a wider page; wider blocks small boxes without their digits, narrower
// bands and smaller words, so that a whole cipher of 64 bits goes on one page.
struct layout {
    unsigned bits;
    bool wide; // more than 16 bits
    double box;
    double box_gap;
    double nibble_gap;
    double band; // between two rows
    double bits_left;
    double value_x;
    double word; // the size of the words in the S-boxes
    int width;
    int height;
};

constexpr double first_row = 132;

layout layout_of(unsigned bits, unsigned rows) {
    layout l{};
    l.bits = bits;
    l.wide = bits > 16;
    l.box = bits == 8 ? 34 : l.wide ? 12 : 26;
    l.box_gap = bits == 8 ? 6 : l.wide ? 2 : 4;
    l.nibble_gap = l.wide ? 6 : 12;
    l.band = l.wide ? 40 : 62;
    l.bits_left = 150;
    l.word = bits == 8 ? text_normal : l.wide ? 10.0 : text_small;
    l.value_x =
        l.bits_left + bits * l.box + (bits - 1) * l.box_gap + (bits / 4 - 1) * l.nibble_gap + 28;
    l.width = bits == 8 ? 760 : l.wide ? static_cast<int>(l.value_x + 360) : 1060;
    l.height = static_cast<int>(first_row + (rows - 1) * (l.box + l.band) + l.box + 28);
    return l;
}

// Column c holds bit bits - 1 - c.
double column_x(const layout &l, unsigned c) {
    return l.bits_left + c * (l.box + l.box_gap) + (c / 4) * l.nibble_gap;
}

double bit_centre(const layout &l, unsigned bit) {
    return column_x(l, l.bits - 1 - bit) + l.box / 2;
}

double row_y(const layout &l, unsigned r) {
    return first_row + r * (l.box + l.band);
}

bool bit_set(spn::block v, unsigned bit) {
    return ((v >> bit) & 1U) != 0;
}

std::string hex_block(const layout &l, spn::block v) {
    if (l.bits == 8) {
        return hex_byte(static_cast<unsigned>(v));
    }
    return spn::hex_of_width(l.bits, v);
}

void draw_bits(cairo_t *cr, const layout &l, unsigned r, spn::block v) {
    const double y = row_y(l, r);
    for (unsigned bit = 0; bit < l.bits; ++bit) {
        const double x = column_x(l, l.bits - 1 - bit);
        const bool set = bit_set(v, bit);
        if (set) {
            fill_rect(cr, x, y, l.box, l.box, ink);
        }
        stroke_rect(cr, x + 0.5, y + 0.5, l.box - 1, l.box - 1, ink, 1);
        if (!l.wide) {
            draw_text(
                cr, x + l.box / 2, y + l.box / 2, set ? "1" : "0",
                {.size = text_small, .colour = set ? paper : faint, .align = 0.5, .middle = true});
        }
    }
    draw_text(cr, l.value_x, y + l.box / 2, hex_block(l, v),
              {.size = l.wide ? 15.0 : 18.0, .mono = true, .bold = true, .middle = true});
}

// A key step: the round key's bits between the rows, each on the line of the bit it flips.
void draw_xor(cairo_t *cr, const layout &l, double top, double bottom, const trace_picture &t,
              spn::step s) {
    const bool constant = s.kind == spn::step_kind::constant;
    const spn::block kb = constant ? t.net.constants[s.key] : t.keys[s.key];
    const std::string name = constant ? t.net.constant_names[s.key] : t.net.key_names[s.key];
    const double mid = (top + bottom) / 2;
    if (t.shows != trace_values::blocks) {
        for (unsigned bit = 0; bit < l.bits; ++bit) {
            const double x = bit_centre(l, bit);
            draw_line(cr, x, top, x, bottom, rule, 1.5);
        }
        draw_text(cr, l.value_x, mid,
                  name + (t.shows == trace_values::differences
                              ? ": the difference passes unchanged"
                              : ": its bits under the mask join the constant"),
                  {.size = text_small, .colour = faint, .middle = true});
        return;
    }
    const double small = l.bits == 8 ? 18 : l.wide ? 8 : 14;
    const rgb key_colour{0.55, 0.30, 0.70};
    for (unsigned bit = 0; bit < l.bits; ++bit) {
        const double x = bit_centre(l, bit);
        draw_line(cr, x, top, x, bottom, rule, 1.5);
        const bool set = bit_set(kb, bit);
        fill_rect(cr, x - small / 2, mid - small / 2, small, small, set ? key_colour : paper);
        stroke_rect(cr, x - small / 2 + 0.5, mid - small / 2 + 0.5, small - 1, small - 1,
                    key_colour, 1);
    }
    // The sign of xor, a circled plus, left of the key bits.
    const double cx = column_x(l, 0) - 20;
    set_colour(cr, key_colour);
    cairo_set_line_width(cr, 1.5);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, mid, 8, 0, 2 * 3.14159265358979);
    cairo_move_to(cr, cx - 8, mid);
    cairo_line_to(cr, cx + 8, mid);
    cairo_move_to(cr, cx, mid - 8);
    cairo_line_to(cr, cx, mid + 8);
    cairo_stroke(cr);
    draw_text(cr, l.value_x, mid, name + " = " + hex_block(l, kb),
              {.size = text_normal, .colour = key_colour, .middle = true});
}

// An S-box step: each nibble through its own S-box, from the value before to the value
// after (downward enciphering, upward deciphering).
void draw_subst(cairo_t *cr, const layout &l, double top, double bottom, const std::string &name,
                spn::block before, spn::block after, const trace_picture &t, const int *entries) {
    const double mid = (top + bottom) / 2;
    const double h = l.wide ? 20 : 30;
    for (unsigned bit = 0; bit < l.bits; ++bit) {
        const double x = bit_centre(l, bit);
        draw_line(cr, x, top, x, mid - h / 2, rule, 1.5);
        draw_line(cr, x, mid + h / 2, x, bottom, rule, 1.5);
    }
    const unsigned nibbles = l.bits / 4;
    for (unsigned c = 0; c < nibbles; ++c) { // c = 0 is the leftmost, most significant nibble
        const double x = column_x(l, c * 4);
        const double w = 4 * l.box + 3 * l.box_gap;
        const unsigned nibble = nibbles - 1 - c;
        const rgb edge =
            nibbles == 2 ? (nibble == 1 ? high_nibble : low_nibble) : wide_nibbles[nibble % 4];
        const rgb fill{1 - (1 - edge.r) * 0.12, 1 - (1 - edge.g) * 0.12, 1 - (1 - edge.b) * 0.12};
        fill_rect(cr, x, mid - h / 2, w, h,
                  nibbles == 2 ? (nibble == 1 ? rgb{0.99, 0.93, 0.86} : rgb{0.88, 0.93, 0.98})
                               : fill);
        if (t.shows != trace_values::blocks) {
            // An active S-box in colour with its entry, an inactive one pale.
            const bool active = spn::nibble_of(before, nibble) != 0;
            const rgb colour = active ? rgb{0.80, 0.20, 0.20} : rule;
            fill_rect(cr, x, mid - h / 2, w, h, active ? rgb{0.99, 0.88, 0.86} : paper);
            stroke_rect(cr, x + 0.5, mid - h / 2 + 0.5, w - 1, h - 1, colour, active ? 2.5 : 1);
            if (active) {
                char entry[16];
                std::snprintf(entry, sizeof entry,
                              t.shows == trace_values::differences ? "%d/16" : "%+d",
                              entries[nibble]);
                draw_text(cr, x + w / 2, mid,
                          l.wide ? std::string(entry)
                                 : hex_digit(spn::nibble_of(before, nibble)) + " \u2192 " +
                                       hex_digit(spn::nibble_of(after, nibble)) + "  " + entry,
                          {.size = l.word, .bold = true, .align = 0.5, .middle = true});
            }
            continue;
        }
        stroke_rect(cr, x + 0.5, mid - h / 2 + 0.5, w - 1, h - 1, edge, 1.5);
        draw_text(cr, x + w / 2, mid,
                  (l.wide ? std::string() : name + ":  ") +
                      hex_digit(spn::nibble_of(before, nibble)) + " \u2192 " +
                      hex_digit(spn::nibble_of(after, nibble)),
                  {.size = l.word, .align = 0.5, .middle = true});
    }
}

// A P-box step: a line from each bit of the row above to the bit of the row below the P-box
// moves it to (read upward, the inverse P-box's lines are the same), dark for a bit that is
// 1.
void draw_perm(cairo_t *cr, const layout &l, double top, double bottom, const std::uint8_t *pbox,
               spn::block upper) {
    for (int pass = 0; pass < 2; ++pass) { // the clear bits first, under the set ones
        for (unsigned bit = 0; bit < l.bits; ++bit) {
            const bool set = bit_set(upper, bit);
            if (set != (pass == 1)) {
                continue;
            }
            draw_line(cr, bit_centre(l, bit), top, bit_centre(l, pbox[bit]), bottom,
                      set ? ink : rule, set ? 2.5 : 1.5);
        }
    }
}

std::string perm_line(const std::uint8_t *pbox, unsigned bits) {
    std::string s = "P-box";
    for (unsigned i = 0; i < bits; ++i) {
        s += ' ';
        s += std::to_string(pbox[i]);
    }
    return s;
}

void draw_arrow(cairo_t *cr, double x, double from, double to) {
    draw_line(cr, x, from, x, to, faint, 2);
    const double dir = to > from ? 1 : -1;
    set_colour(cr, faint);
    cairo_move_to(cr, x, to + dir * 4);
    cairo_line_to(cr, x - 7, to - dir * 12);
    cairo_line_to(cr, x + 7, to - dir * 12);
    cairo_close_path(cr);
    cairo_fill(cr);
}

std::string block_name(const layout &l, spn::block v) {
    std::string s = hex_block(l, v);
    if (l.bits == 8 && v >= 0x20 && v < 0x7F) {
        s += std::string(" '") + static_cast<char>(v) + "'";
    }
    return s;
}

void draw_trace(cairo_t *cr, const layout &l, const trace_picture &t) {
    // The values top to bottom and the step that gives each from its neighbour: enciphering
    // runs down from the input, deciphering up from the cipher at the bottom.
    const unsigned rows = t.count + 1;
    std::vector<spn::block> values(rows);
    std::vector<std::string> names(rows);
    std::vector<spn::step> ops(rows); // the step that gives each row's value; none for the input
    for (unsigned r = 0; r < rows; ++r) {
        const unsigned i = t.decipher ? rows - 1 - r : r; // 0 is the input
        values[r] = i == 0 ? t.input : t.values[i - 1];
        names[r] = i == 0 ? "input" : spn::network_step_name(t.net, t.ops[i - 1]);
        if (i > 0) {
            ops[r] = t.ops[i - 1];
        }
    }
    // No step at all is a trail whose segment is empty: the input is the last S-layer's input.
    const spn::block result = t.count == 0 ? t.input : t.values[t.count - 1];
    const std::string title =
        !t.headline.empty() ? t.headline
        : t.decipher ? "Deciphering " + block_name(l, t.input) + " back to " + block_name(l, result)
                     : "Enciphering " + block_name(l, t.input) + " to " + block_name(l, result);
    draw_text(cr, 24, 38, title, {.size = text_title, .bold = true});
    draw_text(cr, 24, 64, t.title, {.size = text_normal});
    const char *legend =
        t.shows == trace_values::differences
            ? "read downward from the top; a filled box is a bit where the two blocks differ"
        : t.shows == trace_values::masks
            ? "read downward from the top; a filled box is a bit of the mask"
        : t.decipher ? "read upward from the bottom; a filled box is a bit that is 1"
                     : "read downward from the top; a filled box is a bit that is 1";
    draw_text(cr, 24, 88, legend, {.size = text_small, .colour = faint});
    if (t.shows != trace_values::blocks) {
        draw_text(cr, 24, 106,
                  t.shows == trace_values::differences
                      ? "active S-boxes in red, with their DDT count (of 16)"
                      : "active S-boxes in red, with their LAT entry (count of agreements - 8)",
                  {.size = text_small, .colour = faint});
    }
    for (unsigned bit = 0; bit < l.bits; ++bit) {
        if (l.wide && bit % 4 != 3 && bit != 0) {
            continue; // a wide block's bits named at the edges of its nibbles
        }
        draw_text(cr, bit_centre(l, bit), first_row - 10, std::string("b") + std::to_string(bit),
                  {.size = l.bits == 8 ? text_small : 11.0, .colour = faint, .align = 0.5});
    }

    unsigned s_layer = 0; // the S-layers met so far, enciphering
    for (unsigned r = 0; r + 1 < rows; ++r) {
        const double top = row_y(l, r) + l.box;
        const double bottom = row_y(l, r + 1);
        // The step between rows r and r + 1 is the one that gives the row further along.
        const unsigned step_row = t.decipher ? r : r + 1;
        const spn::step s = ops[step_row];
        switch (s.kind) {
        case spn::step_kind::key:
        case spn::step_kind::constant:
            draw_xor(cr, l, top, bottom, t, s);
            break;
        case spn::step_kind::subst:
        case spn::step_kind::inv_subst:
            draw_subst(cr, l, top, bottom, names[step_row], t.decipher ? values[r + 1] : values[r],
                       t.decipher ? values[r] : values[r + 1], t, t.entries[s_layer]);
            ++s_layer;
            break;
        case spn::step_kind::perm:
        case spn::step_kind::inv_perm:
            draw_perm(cr, l, top, bottom, t.net.pbox, values[r]);
            if (!l.wide) { // a wide P-box's table is longer than the page: the lines show it
                draw_text(cr, l.value_x, (top + bottom) / 2 - 10, perm_line(t.net.pbox, l.bits),
                          {.size = text_small, .colour = faint, .middle = true});
            }
            draw_text(cr, l.value_x, (top + bottom) / 2 + (l.wide ? 0 : 10),
                      l.bits == 8
                          ? (t.decipher ? "bit perm[i] \u2192 bit i" : "bit i \u2192 bit perm[i]")
                          : (t.decipher ? "bit pbox[i] \u2192 bit i" : "bit i \u2192 bit pbox[i]"),
                      {.size = text_small, .colour = faint, .middle = true});
            break;
        }
    }
    for (unsigned r = 0; r < rows; ++r) {
        draw_text(cr, l.bits_left - 46, row_y(l, r) + l.box / 2, names[r],
                  {.size = text_normal, .bold = true, .align = 1, .middle = true});
        draw_bits(cr, l, r, values[r]);
    }
    const unsigned last = t.decipher ? 0 : rows - 1;
    draw_text(cr,
              l.value_x + (l.bits == 8 ? 58
                           : l.wide    ? 182
                                       : 78),
              row_y(l, last) + l.box / 2,
              t.decipher ? (l.bits == 8 ? "the byte again" : "the block again") : t.last_note,
              {.size = text_small, .colour = faint, .middle = true});
    const double from = t.decipher ? row_y(l, rows - 1) + l.box : row_y(l, 0);
    const double to = t.decipher ? row_y(l, 0) : row_y(l, rows - 1) + l.box;
    draw_arrow(cr, 28, from, to);
}

} // namespace

bool write_trace_picture(const std::string &path, const trace_picture &t) {
    const layout l = layout_of(t.net.width, t.count + 1);
    return write_picture(path, l.width, l.height, [&](cairo_t *cr) { draw_trace(cr, l, t); });
}

bool trace_picture_bytes(const std::string &name, const trace_picture &t, picture_format format,
                         std::string *bytes) {
    const layout l = layout_of(t.net.width, t.count + 1);
    return draw_picture(
        name, format, l.width, l.height, [&](cairo_t *cr) { draw_trace(cr, l, t); }, bytes);
}

} // namespace lab
