#include "spn/files.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spn {

namespace {

file_id id_of(const struct stat &st) {
    return {st.st_dev, st.st_ino, st.st_rdev, S_ISREG(st.st_mode), S_ISBLK(st.st_mode)};
}

// The same open file by identity, whatever its kind: what a descriptor the shell opened and a
// path that names it again have in common.
bool same_object(const file_id &a, const file_id &b) {
    return a.dev == b.dev && a.ino == b.ino;
}

// The highest descriptor number searched for one the program was given.
constexpr int last_given_fd = 63;

// The standard descriptors that were closed when the program started, each now holding
// /dev/null, as bits 0 to 2.
unsigned closed_at_start = 0;

// A descriptor other than out_fd, open for writing, that is the same file as out: one the
// program was given (the shell's redirections), or -1.
int given_descriptor(int out_fd, const file_id &out) {
    for (int fd = 1; fd <= last_given_fd; ++fd) {
        if (fd == out_fd) {
            continue;
        }
        const int flags = fcntl(fd, F_GETFL);
        file_id id{};
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && identify(fd, &id) &&
            same_object(id, out)) {
            return fd;
        }
    }
    return -1;
}

} // namespace

bool identify(int fd, file_id *id) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return false;
    }
    *id = id_of(st);
    return true;
}

bool same_file(const file_id &a, const file_id &b) {
    if (a.regular && b.regular) {
        return same_object(a, b);
    }
    // One disk through two device files is still one disk.
    return a.block && b.block && a.rdev == b.rdev;
}

bool write_all(int fd, const void *buf, std::size_t n) {
    const auto *p = static_cast<const unsigned char *>(buf);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A descriptor shared with a program that made it non-blocking: wait for room.
                pollfd room{fd, POLLOUT, 0};
                if (poll(&room, 1, -1) < 0 && errno != EINTR) {
                    return false;
                }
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
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    // More CPUs than the set can hold: the ones on line.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 1 ? static_cast<unsigned>(online) : 1;
}

bool open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // open takes the lowest free number, which is fd. Read only: a line written there
        // fails as it would on the closed descriptor, and data given /dev/stdout for output
        // is not thrown away unseen.
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd != fd) {
            return false;
        }
        closed_at_start |= 1U << fd;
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
    *in = id_of(st);
    return input_check::ok;
}

output_check prepare_output(int out_fd, const file_id &in, const file_id *config, unsigned n,
                            unsigned *which, completion_line *line) {
    struct stat st {};
    if (fstat(out_fd, &st) != 0) {
        return output_check::error;
    }
    const file_id out = id_of(st);
    if (same_file(out, in)) {
        return output_check::same_as_input;
    }
    for (unsigned i = 0; i < n; ++i) {
        if (same_file(out, config[i])) {
            *which = i;
            return output_check::same_as_config;
        }
    }
    // /dev/stdout with standard output closed (likewise standard error) is the /dev/null
    // put in its place: writing there would throw the data away unseen.
    for (int fd = 1; fd <= 2; ++fd) {
        file_id placeholder{};
        if (((closed_at_start >> fd) & 1U) != 0 && identify(fd, &placeholder) &&
            same_object(placeholder, out)) {
            errno = EBADF;
            return output_check::error;
        }
    }
    *line = completion_line::on_stdout;
    const int given = given_descriptor(out_fd, out);
    if (given >= 0) {
        if (given == 1) {
            // The data goes to standard output: the line goes to standard error, unless that
            // is the same file.
            file_id err{};
            *line = identify(2, &err) && same_object(err, out) ? completion_line::none
                                                               : completion_line::on_stderr;
        } else if (given == 2) {
            file_id std_out{};
            if (identify(1, &std_out) && same_object(std_out, out)) {
                *line = completion_line::none;
            }
        }
        // The shell opened it: emptied for `>`, at the end for `>>`, or a pipe.
        return dup2(given, out_fd) < 0 ? output_check::error : output_check::ok;
    }
    // A file that is empty already is left alone: truncating it would also make ext4 write
    // the whole new file back when it is closed, as it does for a file rewritten in place.
    if (out.regular && st.st_size > 0 && ftruncate(out_fd, 0) != 0) {
        return output_check::error;
    }
    return output_check::ok;
}

int complete(completion_line line, const char *error_message, const char *format, ...) {
    if (line == completion_line::none) {
        return 0;
    }
    std::FILE *stream = line == completion_line::on_stderr ? stderr : stdout;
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
