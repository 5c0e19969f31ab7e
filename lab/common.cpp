// spnlab's messages and standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lab.hpp"

namespace lab {

void report(const std::string &what, const std::string &reason) {
    std::fprintf(stderr, "spnlab: %s: %s\n", what.c_str(), reason.c_str());
}

int finish_output() {
    // A full disk or a closed pipe shows only here, once the buffer is written.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        report("standard output", std::strerror(errno));
        return 1;
    }
    return 0;
}

ssize_t read_up_to(int fd, std::uint8_t *buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, buf + got, n - got);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (r == 0) {
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

bool read_blocks(const std::string &path, unsigned width, std::size_t max,
                 std::vector<spn::block> &blocks) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report(path, std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        report(path, std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno));
        close(fd);
        return false;
    }
    const std::size_t size = width / 8; // bytes a block
    blocks.clear();
    // a whole number of blocks of every size from 1 to 8 bytes: 840 is a multiple of each
    std::uint8_t buf[840 * 8];
    std::uint64_t bytes = 0;
    for (;;) {
        const ssize_t got = read_up_to(fd, buf, sizeof buf);
        if (got < 0) {
            const int e = errno;
            close(fd); // read only: nothing can be lost on close
            report(path, std::strerror(e));
            return false;
        }
        bytes += static_cast<std::uint64_t>(got);
        if (bytes > max * size) {
            close(fd);
            report(path, "more than " + std::to_string(max) +
                             " blocks, more than any attack here "
                             "takes");
            return false;
        }
        // A whole number of blocks in every read but the last; the most significant byte first.
        for (ssize_t i = 0; i + static_cast<ssize_t>(size) <= got;
             i += static_cast<ssize_t>(size)) {
            spn::block b = 0;
            for (std::size_t k = 0; k < size; ++k) {
                b = static_cast<spn::block>(b << 8 | buf[static_cast<std::size_t>(i) + k]);
            }
            blocks.push_back(b);
        }
        if (static_cast<std::size_t>(got) < sizeof buf) {
            break;
        }
    }
    close(fd);
    if (bytes % size != 0) {
        report(path, size == 2
                         ? std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
                               ", an odd length: blocks of 16 bits are two bytes each, the "
                               "high byte first"
                         : std::to_string(bytes) + " bytes, not a whole number of blocks: " +
                               std::to_string(width) + "-bit blocks are " + std::to_string(size) +
                               " bytes each, the most significant first");
        return false;
    }
    return true;
}

std::string key_bits_text(const spn::network &n, const spn::trail &t, const char *none) {
    spn::block masks[spn::max_round_keys];
    spn::key_parity_masks(n, t, masks);
    std::string s;
    for (unsigned k = 0; k < n.key_count; ++k) {
        if (masks[k] != 0) {
            s += (s.empty() ? "" : " ^ ") + std::string(n.key_names[k]) + " & " +
                 block_hex(n.width, masks[k]);
        }
    }
    return s.empty() ? none : s;
}

} // namespace lab
