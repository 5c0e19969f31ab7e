// A PNG's pixels read into memory and written back, through cairo's image surface, for
// picture-cipher: the file is read whole first, so that a missing file and one that is not a
// PNG are told apart, and the result is written whole or not at all.
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "lab.hpp"
#include "picture.hpp"

namespace lab {

namespace {

struct png_reader {
    const std::string *bytes;
    std::size_t at;
};

// cairo's PNG reader takes its bytes through this C callback: nothing may be thrown through it.
cairo_status_t read_bytes(void *closure, unsigned char *data, unsigned int length) {
    auto *r = static_cast<png_reader *>(closure);
    if (r->bytes->size() - r->at < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(data, r->bytes->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t append_png(void *closure, const unsigned char *data, unsigned int length) {
    try {
        static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (const std::bad_alloc &) {
        return CAIRO_STATUS_NO_MEMORY;
    }
}

bool read_whole(const std::string &path, std::string &bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report(path, std::strerror(errno));
        return false;
    }
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t got = read_up_to(fd, buf, sizeof buf);
        if (got < 0) {
            report(path, std::strerror(errno == 0 ? EIO : errno));
            close(fd);
            return false;
        }
        bytes.append(reinterpret_cast<const char *>(buf), static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < sizeof buf) {
            break;
        }
    }
    close(fd); // read only: nothing can be lost on close
    return true;
}

} // namespace

unsigned alpha_byte() {
    return std::endian::native == std::endian::little ? 3 : 0;
}

bool read_png_pixels(const std::string &path, png_pixels &p) {
    std::string bytes;
    if (!read_whole(path, bytes)) {
        return false;
    }
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (bytes.compare(0, 8, signature, 8) != 0) {
        report(path, "not a PNG picture (it does not start as one)");
        return false;
    }
    png_reader r{&bytes, 0};
    cairo_surface_t *surface = cairo_image_surface_create_from_png_stream(read_bytes, &r);
    const cairo_status_t status = cairo_surface_status(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        report(path,
               std::string("not a PNG picture cairo can read: ") + cairo_status_to_string(status));
        return false;
    }
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        cairo_surface_destroy(surface);
        report(path, "a PNG of more than 8 bits a colour: give one of 8 bits a colour");
        return false;
    }
    cairo_surface_flush(surface);
    p.width = cairo_image_surface_get_width(surface);
    p.height = cairo_image_surface_get_height(surface);
    p.stride = cairo_image_surface_get_stride(surface);
    p.alpha = format == CAIRO_FORMAT_ARGB32;
    const unsigned char *data = cairo_image_surface_get_data(surface);
    p.data.assign(data,
                  data + static_cast<std::size_t>(p.stride) * static_cast<std::size_t>(p.height));
    cairo_surface_destroy(surface);
    return true;
}

bool write_png_pixels(const std::string &path, png_pixels &p, bool force) {
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        p.data.data(), p.alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, p.width, p.height,
        p.stride);
    std::string bytes;
    cairo_status_t status = cairo_surface_status(surface);
    if (status == CAIRO_STATUS_SUCCESS) {
        status = cairo_surface_write_to_png_stream(surface, append_png, &bytes);
    }
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        report(path, std::string("cannot write the picture: ") + cairo_status_to_string(status));
        return false;
    }
    return replace_file(path, bytes, force);
}

} // namespace lab
