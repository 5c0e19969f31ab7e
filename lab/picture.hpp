// spnlab's pictures: drawn with cairo into memory, as PNG or SVG by the file name's extension,
// and written to the file only once complete. The pictures themselves take plain data, so any
// command can draw one from what it has computed. A build without cairo (SPN_NO_PICTURES)
// declares the same pictures, each of which then refuses with one message.
#pragma once

#ifndef SPN_NO_PICTURES
#include <cairo.h>
#endif
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "study/network.hpp"
#include "study/trails.hpp"

namespace lab {

// The pictures (one file each). Every function returns false after one message
// "spnlab: PATH: reason", having written nothing: a name that ends neither in .png nor in .svg
// (in any case) is refused before anything is drawn.

// What the rows of a trace picture are: the blocks, or the differences of a pair of them, or
// the masks of a linear trail.
enum class trace_values { blocks, differences, masks };

// One block through a network, as trace computes it; or a difference or a mask.
struct trace_picture {
    trace_values shows = trace_values::blocks;
    std::string headline;  // the first line; empty for "Enciphering X to Y"
    std::string title;     // the line naming the cipher or network and its key
    std::string last_note; // beside the cipher: what the tool writes, or "the cipher"
    spn::network net;
    spn::block keys[spn::max_round_keys];
    spn::block input; // the block the steps start from
    unsigned count;   // the steps (0 for a trail of an empty segment), and the value after each
    spn::step ops[spn::max_network_steps];
    spn::block values[spn::max_network_steps];
    bool decipher; // the steps decipher: the picture is read upward from the cipher at the bottom
    // For differences and masks: the DDT count or LAT entry of each active S-box, by S-layer
    // (0 for the first) and nibble; 0 for an S-box the trail leaves inactive.
    int entries[spn::max_network_steps][spn::max_nibbles];
};

// The network top to bottom, one row per value with its bits as boxes (a filled box is a 1)
// and its value in hexadecimal; between the rows the round key's bits for a key step, each
// nibble through the S-box, and one line from each bit to the bit the P-box moves it to. For
// differences and masks the key steps show that the value passes them, and the active S-boxes
// are coloured, with their table entries.
// 760 x 770 pixels for the tools' ciphers (8 bits, six steps); wider for 16-bit blocks, and
// taller with more steps.
bool write_trace_picture(const std::string &path, const trace_picture &t);

// The picture of a trail as differential and linear draw it: its value after every step of the
// segment it runs through, from its input to the last S-layer's input, its active S-boxes with
// their entries, and its weight in the headline. The title and the last note are the caller's.
void trail_picture(const spn::network &n, const spn::trail &t, trace_picture &p);

// The codebook of a cipher (book[x] is the cipher of byte x) as a 16 x 16 grid, row = high
// nibble, column = low nibble, each cell coloured by its value and labelled with it.
// cipher is the line naming the cipher and its key. 760 x 736 pixels.
bool write_codebook_picture(const std::string &path, const std::string &cipher,
                            const std::uint8_t book[256]);

// An S-box's tables as sbox computes them: the difference distribution table (ddt[a][b], 0 to
// 16: the x with S(x) xor S(x xor a) = b), the linear approximation table (lat[a][b], -8 to 8:
// the x with a.x = b.S(x), less 8) and, for a permutation, the boomerang connectivity table
// (bct[a][b], 0 to 16: the x with S^-1(S(x) xor b) xor S^-1(S(x xor a) xor b) = a), with the
// measure of each.
struct sbox_picture {
    std::uint8_t ddt[16][16];
    std::int8_t lat[16][16];
    std::uint8_t bct[16][16]; // only for a permutation
    bool permutation;         // false: the BCT, made of S^-1, is left out, and the picture says so
    unsigned differential_uniformity;
    unsigned linearity;
    unsigned boomerang_uniformity;
};

// The three tables side by side as heat maps, DDT, LAT and BCT, the values in their cells, with
// their measures in the captions. 1728 x 780 pixels.
bool write_sbox_picture(const std::string &path, const sbox_picture &p);

// A P-box's bit lines from input to output (8 or 16 of them), coloured by the input nibble
// they come from. 660 x 450 pixels for 8 bits, 1060 x 450 for 16.
bool write_pbox_picture(const std::string &path, const std::uint8_t *pbox, unsigned width);

// The keys still possible (left_after[i] after i + 1 distinct known pairs, 65,536 before any)
// against the number of pairs, on a log scale from 65,536 down to 1. A count of 0 is drawn
// below 1; one above 65,536 at 65,536. 800 x 540 pixels.
bool write_keyspace_picture(const std::string &path, const std::uint32_t *left_after,
                            unsigned steps);

// How far one flipped input bit spreads, as avalanche computes it.
struct avalanche_picture {
    std::string title; // the line naming the cipher or network and the keys counted
    unsigned width;    // bits of a block: 8 or 16
    double flip[spn::max_block_bits][spn::max_block_bits]; // flip[i][j]: share from 0 to 1
    unsigned count; // the steps, each with its name and the mean bits changed after it
    std::string step_names[spn::max_network_steps];
    double mean_changed[spn::max_network_steps];
    double sac_deviation;
    double bic;
    // A measured picture (a network too wide to count): the line that says so, which replaces
    // the exact SAC deviation and BIC beneath.
    std::string measured;
};

// On the left the flip shares as a width x width heat map, row i the flipped input bit and
// column j the output bit, bit 0 first, white at 1/2 and blue (never) or red (always) away
// from it, the shares in percent in the cells of an 8-bit block; on the right the mean bits
// changed after each step as a curve from the one bit flipped at the input, beside the width / 2
// an ideal cipher reaches; the SAC deviation and the BIC beneath. 1160 x 680 pixels.
bool write_avalanche_picture(const std::string &path, const avalanche_picture &a);

// The byte histograms of a ciphertext (cipher[y]: the bytes y) and of its decipherment under
// key (plain[x]), and the text model's frequencies, as three bar charts of the 256 byte values
// one above the other, each to its own largest share, with its most frequent bytes named.
// 900 x 830 pixels.
bool write_text_picture(const std::string &path, std::uint16_t key, const std::uint64_t cipher[256],
                        const std::uint64_t plain[256]);

// The formats of the picture files, and pixels: a picture drawn in memory and kept there (for
// a program that only draws, such as a fuzz target), whose bytes are none.
enum class picture_format { png, svg, pixels };

// The trace picture's bytes in memory, as write_trace_picture would write them: false after one
// message naming name.
bool trace_picture_bytes(const std::string &name, const trace_picture &t, picture_format format,
                         std::string *bytes);

// The canvas and its helpers (picture.cpp), for the drawing functions.

// The format that path's extension names (.png or .svg, in any case); false for any other
// name. Commands refuse such a name as a usage error, before anything is read.
bool picture_format_of(const std::string &path, picture_format *format);

#ifndef SPN_NO_PICTURES
// Draws a width x height picture on a white background with draw, in the format of path's
// extension, and writes it to path whole (replace_file): false after one message.
bool write_picture(const std::string &path, int width, int height,
                   const std::function<void(cairo_t *)> &draw);

// The same picture's bytes in memory, in a format: false after one message naming name.
bool draw_picture(const std::string &name, picture_format format, int width, int height,
                  const std::function<void(cairo_t *)> &draw, std::string *bytes);
#endif

struct rgb {
    double r, g, b;
};

// The colours the pictures share.
constexpr rgb ink{0.10, 0.12, 0.16};         // text, outlines, and set bits
constexpr rgb faint{0.45, 0.47, 0.52};       // secondary text
constexpr rgb rule{0.78, 0.80, 0.83};        // grid lines, clear bits' lines
constexpr rgb paper{1.0, 1.0, 1.0};          // the background
constexpr rgb high_nibble{0.86, 0.42, 0.10}; // bits 7 to 4
constexpr rgb low_nibble{0.16, 0.44, 0.74};  // bits 3 to 0
// The four nibbles of a 16-bit block, nibble 3 (bits 15 to 12) first.
constexpr rgb wide_nibbles[4] = {low_nibble, {0.20, 0.60, 0.30}, {0.55, 0.30, 0.70}, high_nibble};

// Text heights, in pixels of the font's em: a digit of the smallest is more than 10 pixels
// high.
constexpr double text_small = 14;
constexpr double text_normal = 16;
constexpr double text_title = 20;

struct text_style {
    double size = text_normal;
    rgb colour = ink;
    bool mono = false; // monospace rather than sans-serif
    bool bold = false;
    double align = 0;    // the fraction of the text's width left of x: 0, 0.5 (centred) or 1
    bool middle = false; // y is the middle of a digit's height, not the baseline
};

#ifndef SPN_NO_PICTURES
void set_colour(cairo_t *cr, rgb c);
void fill_rect(cairo_t *cr, double x, double y, double w, double h, rgb c);
void stroke_rect(cairo_t *cr, double x, double y, double w, double h, rgb c, double width);
void draw_line(cairo_t *cr, double x0, double y0, double x1, double y1, rgb c, double width);
void draw_text(cairo_t *cr, double x, double y, const std::string &text,
               const text_style &style = {});
// The width of text in a style.
double text_width(cairo_t *cr, const std::string &text, const text_style &style = {});
#endif

// Colour scales for t from 0 to 1: pale to dark through yellow and red (counts), and a scale
// through many hues (values that only differ); for t from -1 to 1, blue through white to red.
rgb heat(double t);
rgb spectrum(double t);
rgb diverging(double t);
// Ink or paper, whichever reads better on background.
rgb text_on(rgb background);

// A byte or a nibble in hexadecimal: 0x41, 4; and a count with thousands separated: 65,536.
std::string hex_byte(unsigned v);
std::string hex_digit(unsigned v);
std::string grouped(std::uint64_t n);
// A share from 0 to 1 as avalanche prints it, in whole percent: "-" for exactly 0 (never),
// "100" for exactly 1 (always), and 1 to 99 for anything between, so that a rare flip never
// reads as none.
std::string share_percent(double share);

// A PNG's pixels as cairo's image surface holds them (picture_pixels.cpp): rows of stride
// bytes, each pixel 4 bytes, a 32-bit word in the machine's byte order with alpha in its high
// byte, then red, green and blue; with alpha (a PNG with an alpha channel) the colours are
// premultiplied by it, without it the alpha byte is unused. cairo reads every PNG of 8 bits
// a colour so: grey as colour, a palette as its colours.
struct png_pixels {
    int width = 0;
    int height = 0;
    int stride = 0;
    bool alpha = false;
    std::vector<std::uint8_t> data;
};

// The byte of a pixel in memory that holds its alpha: 3 on a little-endian machine, 0 on a
// big-endian one.
unsigned alpha_byte();

// Reads a PNG: false after one message "spnlab: PATH: reason" for a file that cannot be read,
// is not a PNG, or has more than 8 bits a colour.
bool read_png_pixels(const std::string &path, png_pixels &p);
// Writes the pixels as a PNG of the same kind (with alpha or not), whole or not at all
// (replace_file): false after one message.
bool write_png_pixels(const std::string &path, png_pixels &p, bool force);

// The counters of a last-round attack: values[i] for the i-th guess in increasing order (a
// count, or a |bias|), as bars, the winner's in red, and levels across as dashed lines (what
// the right guess and a wrong one are expected to reach). 1000 x 560 pixels.
struct counters_picture {
    std::string title;
    std::string subtitle;
    std::string legend;
    std::string x_label;
    std::string y_label;
    std::vector<double> values;
    std::vector<std::string> guess_names; // one per guess
    std::size_t winner;                   // its index among the guesses (none: their count)
    std::string verdict;                  // without a winner, what the picture says instead
    struct level {
        std::string label;
        double value;
        rgb colour;
    };
    std::vector<level> levels;
};

bool write_counters_picture(const std::string &path, const counters_picture &c);

} // namespace lab
