#include "spn/files.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spn {

bool identify(int fd, file_id *id) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return false;
    }
    *id = {st.st_dev, st.st_ino, S_ISREG(st.st_mode)};
    return true;
}

bool same_regular_file(const file_id &a, const file_id &b) {
    return a.regular && b.regular && a.dev == b.dev && a.ino == b.ino;
}

bool write_all(int fd, const void *buf, std::size_t n) {
    const auto *p = static_cast<const unsigned char *>(buf);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

unsigned available_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return static_cast<unsigned>(CPU_COUNT(&set));
}

bool open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // open takes the lowest free number, which is fd.
        const int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd != fd) {
            return false;
        }
    }
    return true;
}

input_check check_input(int in_fd, file_id *in) {
    struct stat st {};
    if (fstat(in_fd, &st) != 0) {
        return input_check::read_error;
    }
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return input_check::read_error;
    }
    *in = {st.st_dev, st.st_ino, S_ISREG(st.st_mode)};
    return input_check::ok;
}

output_check prepare_output(int out_fd, const file_id &in, const file_id *config, unsigned n,
                            unsigned *which, bool *on_stdout) {
    struct stat st {};
    if (fstat(out_fd, &st) != 0) {
        return output_check::error;
    }
    const file_id out{st.st_dev, st.st_ino, S_ISREG(st.st_mode)};
    if (same_regular_file(out, in)) {
        return output_check::same_as_input;
    }
    for (unsigned i = 0; i < n; ++i) {
        if (same_regular_file(out, config[i])) {
            *which = i;
            return output_check::same_as_config;
        }
    }
    // Standard output, or standard error: the shell opened it, emptied for `>`, at the end
    // for `>>`, or a pipe, and the data goes where it stands.
    *on_stdout = false;
    for (int fd = 1; fd <= 2; ++fd) {
        file_id standard{};
        if (identify(fd, &standard) && standard.dev == out.dev && standard.ino == out.ino) {
            *on_stdout = fd == 1;
            return dup2(fd, out_fd) < 0 ? output_check::error : output_check::ok;
        }
    }
    // A file that is empty already is left alone: truncating it would also make ext4 write
    // the whole new file back when it is closed, as it does for a file rewritten in place.
    if (out.regular && st.st_size > 0 && ftruncate(out_fd, 0) != 0) {
        return output_check::error;
    }
    return output_check::ok;
}

int complete(bool data_on_stdout, const char *error_message, const char *format, ...) {
    std::FILE *stream = data_on_stdout ? stderr : stdout;
    std::va_list args;
    va_start(args, format);
    const int written = std::vfprintf(stream, format, args);
    va_end(args);
    if (written < 0 || std::fflush(stream) != 0) {
        std::perror(error_message);
        return 1;
    }
    return 0;
}

} // namespace spn
