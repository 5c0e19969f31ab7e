// The pictures of a spnlab built without cairo (SPN_PICTURES=OFF, as the 64-bit ARM preset
// builds it): every picture refuses with one message and writes nothing, and the command then
// fails as it does for a picture it cannot write; so do the worksheets of class make.
#include <string>

#include "lab.hpp"
#include "picture.hpp"
#include "worksheet.hpp"

namespace lab {

namespace {

bool not_drawn(const std::string &path) {
    report(path, "cannot draw the picture: this spnlab was built without pictures");
    return false;
}

} // namespace

bool write_trace_picture(const std::string &path, const trace_picture &) {
    return not_drawn(path);
}

bool write_codebook_picture(const std::string &path, const std::string &, const std::uint8_t[256]) {
    return not_drawn(path);
}

bool write_sbox_picture(const std::string &path, const sbox_picture &) {
    return not_drawn(path);
}

bool write_pbox_picture(const std::string &path, const std::uint8_t *, unsigned) {
    return not_drawn(path);
}

bool write_keyspace_picture(const std::string &path, const std::uint32_t *, unsigned) {
    return not_drawn(path);
}

bool write_avalanche_picture(const std::string &path, const avalanche_picture &) {
    return not_drawn(path);
}

bool write_text_picture(const std::string &path, std::uint16_t, const std::uint64_t[256],
                        const std::uint64_t[256]) {
    return not_drawn(path);
}

bool write_counters_picture(const std::string &path, const counters_picture &) {
    return not_drawn(path);
}

bool worksheets_pdf(const std::vector<const worksheet *> &, std::string &, std::string *why) {
    *why = "cannot draw the worksheets: this spnlab was built without pictures";
    return false;
}

void release_worksheet_fonts() {}

unsigned alpha_byte() {
    return 3;
}

bool read_png_pixels(const std::string &path, png_pixels &) {
    report(path, "cannot read the picture: this spnlab was built without pictures");
    return false;
}

bool write_png_pixels(const std::string &path, png_pixels &, bool) {
    return not_drawn(path);
}

} // namespace lab
