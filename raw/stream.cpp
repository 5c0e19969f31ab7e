// The data loop of rawseal, rawunseal and fixedseal, on bare file descriptors.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "raw.hpp"

namespace {

constexpr std::size_t block_size = spn::file_block_size;
alignas(64) std::uint8_t block[block_size];

[[noreturn]] void fail(const char *message) {
    std::perror(message);
    std::exit(1);
}

// Writes all n bytes, finishing short writes; false with errno set on failure.
bool write_all(int fd, const std::uint8_t *p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (w == 0) {
            // A device that takes nothing would otherwise be retried for ever.
            errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

void stream_file(const char *in_path, const char *out_path, bool decipher,
                 const stream_messages &messages) {
    const int in = open(in_path, O_RDONLY);
    if (in < 0) {
        fail(messages.open_in);
    }
    switch (spn::check_input(in, out_path)) {
    case spn::input_check::ok:
        break;
    case spn::input_check::read_error:
        fail(messages.read);
    case spn::input_check::same_file:
        std::fprintf(stderr, "%s\n", messages.same_file);
        std::exit(1);
    }
    const int out = open(out_path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        fail(messages.open_out);
    }
    spn::bulk_plan plan;
    if (decipher) {
        prepare_decrypt();
        plan_decrypt_byte(plan);
    } else {
        plan_encrypt_byte(plan);
    }
    // One read request per block: what a pipe delivers is written out at once, and each
    // block is written whole before the next read, so the output always ends at the last
    // byte processed.
    for (;;) {
        const ssize_t n = read(in, block, block_size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(messages.read);
        }
        if (n == 0) {
            break;
        }
        spn::transform(plan, block, static_cast<std::size_t>(n));
        if (!write_all(out, block, static_cast<std::size_t>(n))) {
            fail(messages.write);
        }
    }
    close(in); // read only: nothing can be lost on close
    if (close(out) != 0) {
        fail(messages.write);
    }
}
