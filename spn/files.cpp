#include "spn/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spn {

namespace {

file_id id_of(const struct stat &st) {
    return {st.st_dev,           st.st_ino,           st.st_rdev,
            S_ISREG(st.st_mode), S_ISBLK(st.st_mode), S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)};
}

// The same open file by identity, whatever its kind: what standard output and an output
// that is the same file have in common.
bool same_object(const file_id &a, const file_id &b) {
    return a.dev == b.dev && a.ino == b.ino;
}

// The standard descriptors that were closed when the program started, each now holding
// /dev/null, as bits 0 to 2.
unsigned closed_at_start = 0;

// The descriptor number at the start of text, or -1: decimal digits and nothing after them.
int number_of(const char *text) {
    if (*text < '0' || *text > '9') {
        return -1;
    }
    long n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        n = n * 10 + (*text - '0');
        if (n > 0x7FFFFFFF) {
            return -1;
        }
    }
    return *text == '\0' ? static_cast<int>(n) : -1;
}

// The path with repeated slashes and "." steps taken out: "/dev//fd/./3" is "/dev/fd/3".
// False when it does not fit in out.
bool tidy(const char *path, char *out, std::size_t size) {
    std::size_t n = 0;
    for (const char *p = path; *p != '\0';) {
        if (*p == '/') {
            while (*p == '/') {
                ++p;
            }
            if (n == 0 || out[n - 1] != '/') {
                if (n + 1 >= size) {
                    return false;
                }
                out[n++] = '/';
            }
            continue;
        }
        if (p[0] == '.' && (p[1] == '/' || p[1] == '\0') && n > 0 && out[n - 1] == '/') {
            ++p;
            continue;
        }
        if (n + 1 >= size) {
            return false;
        }
        out[n++] = *p++;
    }
    // A path that ended in a slash names a directory, never a descriptor.
    out[n] = '\0';
    return true;
}

// The descriptor a path's own letters spell, or -1.
int spelled(const char *path) {
    char t[64];
    if (!tidy(path, t, sizeof t)) {
        return -1;
    }
    constexpr const char *standard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd < 3; ++fd) {
        if (std::strcmp(t, standard[fd]) == 0) {
            return fd;
        }
    }
    for (const char *prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t n = std::strlen(prefix);
        if (std::strncmp(t, prefix, n) == 0) {
            return number_of(t + n);
        }
    }
    return -1;
}

// Whether descriptor fd can be used where it stands: open in the direction needed (reading
// or writing), and not a standard descriptor that was closed at start. False with errno set to
// EBADF otherwise.
bool usable(int fd, bool for_writing) {
    const int flags = fcntl(fd, F_GETFL);
    const bool closed = flags < 0 || (fd <= 2 && ((closed_at_start >> fd) & 1U) != 0);
    const int mode = flags & O_ACCMODE;
    if (closed || (for_writing ? mode == O_RDONLY : mode == O_WRONLY)) {
        errno = EBADF;
        return false;
    }
    return true;
}

} // namespace

int spelled_descriptor(const char *path) {
    const int fd = spelled(path);
    if (fd >= 0) {
        return fd;
    }
    // A symbolic link whose target is so spelled, through a few links at most.
    char target[256];
    const char *at = path;
    for (int links = 0; links < 8; ++links) {
        const ssize_t n = readlink(at, target, sizeof target - 1);
        if (n < 0) {
            return -1;
        }
        target[n] = '\0';
        const int named = spelled(target);
        if (named >= 0) {
            return named;
        }
        if (target[0] != '/') {
            return -1; // relative targets are files, read as the file system reads them
        }
        at = target;
    }
    return -1;
}

bool identify(int fd, file_id *id) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return false;
    }
    *id = id_of(st);
    return true;
}

bool same_file(const file_id &a, const file_id &b) {
    if ((a.regular && b.regular) || (a.pipe && b.pipe)) {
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

output_check prepare_output(int out_fd, bool given, const file_id &in, const file_id *config,
                            unsigned n, unsigned *which, completion_line *line) {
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
    // Data for standard output's file: the line goes to standard error, unless that is the
    // same file too (`2>&1`). A standard stream that was closed at start is only a
    // placeholder, which no output is.
    const auto is_standard = [&out](int fd) {
        file_id id{};
        return ((closed_at_start >> fd) & 1U) == 0 && identify(fd, &id) && same_object(id, out);
    };
    *line = !is_standard(1)  ? completion_line::on_stdout
            : is_standard(2) ? completion_line::none
                             : completion_line::on_stderr;
    // A file that is empty already is left alone: truncating it would also make ext4 write
    // the whole new file back when it is closed, as it does for a file rewritten in place.
    if (!given && out.regular && st.st_size > 0 && ftruncate(out_fd, 0) != 0) {
        return output_check::error;
    }
    return output_check::ok;
}

namespace {

// The two ways of opening and closing a family's files. The data always goes through the
// descriptors, in the pipeline.
struct open_files {
    file_api api;
    std::FILE *in_stream;
    std::FILE *out_stream;
    int in;
    int out;
};

// A copy of a descriptor the program was given, so that closing it leaves the shell's own.
int copy_of(int given) {
    return fcntl(given, F_DUPFD_CLOEXEC, 3);
}

bool open_input(open_files &f, const char *path, int given) {
    if (given >= 0) {
        if (!usable(given, false)) {
            return false;
        }
        f.in = copy_of(given);
        if (f.in >= 0 && f.api == file_api::streams) {
            f.in_stream = fdopen(f.in, "rb");
            if (f.in_stream == nullptr) {
                close(f.in);
                f.in = -1;
            }
        }
    } else if (f.api == file_api::streams) {
        f.in_stream = std::fopen(path, "rb");
        f.in = f.in_stream != nullptr ? fileno(f.in_stream) : -1;
    } else {
        f.in = open(path, O_RDONLY);
    }
    return f.in >= 0;
}

// Write-only: holding a read end of a pipe would keep the tool from ever learning that the
// reader has gone. No truncation until prepare_output has passed.
bool open_output(open_files &f, const char *path, int given) {
    if (given >= 0) {
        if (!usable(given, true)) {
            return false;
        }
        f.out = copy_of(given);
    } else {
        // With streams, the mode fopen gives a new file, without the truncation of "wb".
        f.out = open(path, O_WRONLY | O_CREAT | O_NOCTTY, f.api == file_api::streams ? 0666 : 0644);
    }
    if (f.out >= 0 && f.api == file_api::streams) {
        f.out_stream = fdopen(f.out, "wb");
        if (f.out_stream == nullptr) {
            close(f.out);
            f.out = -1;
        }
    }
    return f.out >= 0;
}

// Whether the two paths are one FIFO (following links), which the input's open would wait on
// for a writer that only this run could be.
bool one_fifo(const char *in_path, const char *out_path) {
    struct stat in {};
    struct stat out {};
    return stat(in_path, &in) == 0 && S_ISFIFO(in.st_mode) && stat(out_path, &out) == 0 &&
           in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

// The input is read only: nothing can be lost when it is closed.
void close_input(open_files &f) {
    if (f.api == file_api::streams) {
        std::fclose(f.in_stream);
    } else {
        close(f.in);
    }
}

bool close_output(open_files &f) {
    return f.api == file_api::streams ? std::fclose(f.out_stream) == 0 : close(f.out) == 0;
}

run_outcome failed(run_failure failure, int error = errno) {
    return {failure, error, 0, completion_line::none};
}

} // namespace

run_outcome transform_file(const char *in_path, const char *out_path, const bulk_plan &plan,
                           const file_id *config, unsigned n, file_api api, pipeline_mode mode) {
    open_files f{api, nullptr, nullptr, -1, -1};
    const int in_given = spelled_descriptor(in_path);
    const int out_given = spelled_descriptor(out_path);
    if (in_given < 0 && out_given < 0 && one_fifo(in_path, out_path)) {
        return failed(run_failure::same_as_input, 0);
    }
    if (!open_input(f, in_path, in_given)) {
        return failed(run_failure::open_input);
    }
    file_id in{};
    if (check_input(f.in, &in) != input_check::ok) {
        return failed(run_failure::read_input);
    }
    if (!open_output(f, out_path, out_given)) {
        return failed(run_failure::open_output);
    }
    run_outcome outcome{run_failure::none, 0, 0, completion_line::on_stdout};
    switch (prepare_output(f.out, out_given >= 0, in, config, n, &outcome.which, &outcome.line)) {
    case output_check::ok:
        break;
    case output_check::same_as_input:
        return failed(run_failure::same_as_input, 0);
    case output_check::same_as_config:
        return {run_failure::same_as_config, 0, outcome.which, completion_line::none};
    case output_check::error:
        return failed(run_failure::open_output);
    }
    const pipeline_result r = run_pipeline(f.in, f.out, plan, mode);
    if (r.failed != pipeline_failure::none) {
        return failed(r.failed == pipeline_failure::read ? run_failure::read_input
                                                         : run_failure::write_output,
                      r.error);
    }
    close_input(f);
    if (!close_output(f)) {
        return failed(run_failure::write_output);
    }
    return outcome;
}

failure_message message_for(const run_outcome &outcome, const file_messages &messages) {
    switch (outcome.failure) {
    case run_failure::open_input:
        return {messages.open_in, true};
    case run_failure::read_input:
        return {messages.read, true};
    case run_failure::open_output:
        return {messages.open_out, true};
    case run_failure::same_as_input:
        return {messages.same_file, false};
    case run_failure::same_as_config:
        return {messages.same_as_config[outcome.which < 3 ? outcome.which : 0], false};
    case run_failure::write_output:
        return {messages.write, true};
    case run_failure::none:
        break;
    }
    return {"", false};
}

} // namespace spn
