// The trace picture: one byte crossing the network, a row of eight bit boxes for each value
// and between the rows what the step does to the bits.

#include "picture.hpp"

namespace lab {

namespace {

constexpr int width = 760;
constexpr int height = 770;
constexpr unsigned rows = spn::trace_length + 1;

// A row of bits: bit 7 leftmost, the two nibbles a little apart.
constexpr double box = 34;
constexpr double box_gap = 6;
constexpr double nibble_gap = 12;
constexpr double bits_left = 150;
constexpr double first_row = 132;
constexpr double band = 62; // between two rows
constexpr double value_x = bits_left + 8 * box + 7 * box_gap + nibble_gap + 28;

// Column c holds bit 7 - c.
double column_x(unsigned c) {
    return bits_left + c * (box + box_gap) + (c >= 4 ? nibble_gap : 0);
}

double bit_centre(unsigned bit) {
    return column_x(7 - bit) + box / 2;
}

double row_y(unsigned r) {
    return first_row + r * (box + band);
}

bool bit_set(unsigned v, unsigned bit) {
    return ((v >> bit) & 1U) != 0;
}

void draw_bits(cairo_t *cr, unsigned r, std::uint8_t v) {
    const double y = row_y(r);
    for (unsigned bit = 0; bit < 8; ++bit) {
        const double x = column_x(7 - bit);
        const bool set = bit_set(v, bit);
        if (set) {
            fill_rect(cr, x, y, box, box, ink);
        }
        stroke_rect(cr, x + 0.5, y + 0.5, box - 1, box - 1, ink, 1);
        draw_text(
            cr, x + box / 2, y + box / 2, set ? "1" : "0",
            {.size = text_small, .colour = set ? paper : faint, .align = 0.5, .middle = true});
    }
    draw_text(cr, value_x, y + box / 2, hex_byte(v),
              {.size = 18, .mono = true, .bold = true, .middle = true});
}

// A key step: the key byte's bits between the rows, each on the line of the bit it flips.
void draw_xor(cairo_t *cr, double top, double bottom, spn::step s, std::uint16_t key) {
    std::uint8_t round_keys[spn::tool_round_keys];
    spn::split_key(key, round_keys);
    const unsigned kb = round_keys[s.key];
    const double mid = (top + bottom) / 2;
    const double small = 18;
    const rgb key_colour{0.55, 0.30, 0.70};
    for (unsigned bit = 0; bit < 8; ++bit) {
        const double x = bit_centre(bit);
        draw_line(cr, x, top, x, bottom, rule, 1.5);
        const bool set = bit_set(kb, bit);
        fill_rect(cr, x - small / 2, mid - small / 2, small, small, set ? key_colour : paper);
        stroke_rect(cr, x - small / 2 + 0.5, mid - small / 2 + 0.5, small - 1, small - 1,
                    key_colour, 1);
    }
    // The sign of xor, a circled plus, left of the key bits.
    const double cx = column_x(0) - 20;
    set_colour(cr, key_colour);
    cairo_set_line_width(cr, 1.5);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, mid, 8, 0, 2 * 3.14159265358979);
    cairo_move_to(cr, cx - 8, mid);
    cairo_line_to(cr, cx + 8, mid);
    cairo_move_to(cr, cx, mid - 8);
    cairo_line_to(cr, cx, mid + 8);
    cairo_stroke(cr);
    draw_text(cr, value_x, mid, std::string(s.key == 0 ? "K0 = " : "K1 = ") + hex_byte(kb),
              {.size = text_normal, .colour = key_colour, .middle = true});
}

// An S-box step: each nibble through its own S-box, from the value before to the value
// after (downward enciphering, upward deciphering).
void draw_subst(cairo_t *cr, double top, double bottom, const char *name, std::uint8_t before,
                std::uint8_t after) {
    const double mid = (top + bottom) / 2;
    const double h = 30;
    for (unsigned bit = 0; bit < 8; ++bit) {
        const double x = bit_centre(bit);
        draw_line(cr, x, top, x, mid - h / 2, rule, 1.5);
        draw_line(cr, x, mid + h / 2, x, bottom, rule, 1.5);
    }
    for (unsigned nibble = 0; nibble < 2; ++nibble) {
        const double x = column_x(nibble * 4);
        const double w = 4 * box + 3 * box_gap;
        const unsigned shift = nibble == 0 ? 4 : 0;
        const rgb fill = nibble == 0 ? rgb{0.99, 0.93, 0.86} : rgb{0.88, 0.93, 0.98};
        fill_rect(cr, x, mid - h / 2, w, h, fill);
        stroke_rect(cr, x + 0.5, mid - h / 2 + 0.5, w - 1, h - 1,
                    nibble == 0 ? high_nibble : low_nibble, 1.5);
        draw_text(cr, x + w / 2, mid,
                  std::string(name) + ":  " + hex_digit(before >> shift) + " \u2192 " +
                      hex_digit(after >> shift),
                  {.size = text_normal, .align = 0.5, .middle = true});
    }
}

// A P-box step: a line from each bit of the row above to the bit of the row below the P-box
// moves it to (read upward, the inverse P-box's lines are the same), dark for a bit that is
// 1.
void draw_perm(cairo_t *cr, double top, double bottom, const std::uint8_t perm[8],
               std::uint8_t upper) {
    for (int pass = 0; pass < 2; ++pass) { // the clear bits first, under the set ones
        for (unsigned bit = 0; bit < 8; ++bit) {
            const bool set = bit_set(upper, bit);
            if (set != (pass == 1)) {
                continue;
            }
            draw_line(cr, bit_centre(bit), top, bit_centre(perm[bit]), bottom, set ? ink : rule,
                      set ? 2.5 : 1.5);
        }
    }
}

std::string perm_line(const std::uint8_t perm[8]) {
    std::string s = "P-box";
    for (unsigned i = 0; i < 8; ++i) {
        s += ' ';
        s += std::to_string(perm[i]);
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

std::string byte_name(std::uint8_t v) {
    std::string s = hex_byte(v);
    if (v >= 0x20 && v < 0x7F) {
        s += std::string(" '") + static_cast<char>(v) + "'";
    }
    return s;
}

void draw_trace(cairo_t *cr, const trace_picture &t) {
    // The values top to bottom and the step that gives each from its neighbour: enciphering
    // runs down from the input, deciphering up from the cipher at the bottom.
    std::uint8_t values[rows];
    const char *names[rows];
    spn::step ops[rows] = {}; // the step that gives each row's value; none for the input
    for (unsigned r = 0; r < rows; ++r) {
        const unsigned i = t.decipher ? rows - 1 - r : r; // 0 is the input
        values[r] = i == 0 ? t.input : t.steps[i - 1].value;
        names[r] = i == 0 ? "input" : spn::tool_step_name(t.steps[i - 1].op);
        if (i > 0) {
            ops[r] = t.steps[i - 1].op;
        }
    }
    const std::uint8_t result = t.steps[spn::trace_length - 1].value;
    const std::string title =
        t.decipher ? "Deciphering " + byte_name(t.input) + " back to " + byte_name(result)
                   : "Enciphering " + byte_name(t.input) + " to " + byte_name(result);
    draw_text(cr, 24, 38, title, {.size = text_title, .bold = true});
    draw_text(cr, 24, 64, t.cipher, {.size = text_normal});
    draw_text(cr, 24, 88,
              t.decipher ? "read upward from the bottom; a filled box is a bit that is 1"
                         : "read downward from the top; a filled box is a bit that is 1",
              {.size = text_small, .colour = faint});
    for (unsigned bit = 0; bit < 8; ++bit) {
        draw_text(cr, bit_centre(bit), first_row - 10, std::string("b") + std::to_string(bit),
                  {.size = text_small, .colour = faint, .align = 0.5});
    }

    for (unsigned r = 0; r + 1 < rows; ++r) {
        const double top = row_y(r) + box;
        const double bottom = row_y(r + 1);
        // The step between rows r and r + 1 is the one that gives the row further along.
        const unsigned step_row = t.decipher ? r : r + 1;
        const char *name = names[step_row];
        switch (ops[step_row].kind) {
        case spn::step_kind::key:
            draw_xor(cr, top, bottom, ops[step_row], t.key);
            break;
        case spn::step_kind::subst:
        case spn::step_kind::inv_subst:
            draw_subst(cr, top, bottom, name, t.decipher ? values[r + 1] : values[r],
                       t.decipher ? values[r] : values[r + 1]);
            break;
        case spn::step_kind::perm:
        case spn::step_kind::inv_perm:
            draw_perm(cr, top, bottom, t.perm, values[r]);
            draw_text(cr, value_x, (top + bottom) / 2 - 10, perm_line(t.perm),
                      {.size = text_small, .colour = faint, .middle = true});
            draw_text(cr, value_x, (top + bottom) / 2 + 10,
                      t.decipher ? "bit perm[i] \u2192 bit i" : "bit i \u2192 bit perm[i]",
                      {.size = text_small, .colour = faint, .middle = true});
            break;
        }
    }
    for (unsigned r = 0; r < rows; ++r) {
        draw_text(cr, bits_left - 46, row_y(r) + box / 2, names[r],
                  {.size = text_normal, .bold = true, .align = 1, .middle = true});
        draw_bits(cr, r, values[r]);
    }
    const unsigned last = t.decipher ? 0 : rows - 1;
    draw_text(cr, value_x + 58, row_y(last) + box / 2,
              t.decipher ? "the byte again" : "what " + t.tool + " writes",
              {.size = text_small, .colour = faint, .middle = true});
    const double from = t.decipher ? row_y(rows - 1) + box : row_y(0);
    const double to = t.decipher ? row_y(0) : row_y(rows - 1) + box;
    draw_arrow(cr, 28, from, to);
}

} // namespace

bool write_trace_picture(const std::string &path, const trace_picture &t) {
    return write_picture(path, width, height, [&t](cairo_t *cr) { draw_trace(cr, t); });
}

} // namespace lab
