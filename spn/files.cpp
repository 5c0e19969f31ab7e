#include "spn/files.hpp"

#include <cerrno>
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

bool open_input(open_files &f, const char *path) {
    if (f.api == file_api::streams) {
        f.in_stream = std::fopen(path, "rb");
        f.in = f.in_stream != nullptr ? fileno(f.in_stream) : -1;
    } else {
        f.in = open(path, O_RDONLY);
    }
    return f.in >= 0;
}

// Write-only: holding a read end of a pipe would keep the tool from ever learning that the
// reader has gone. No truncation until prepare_output has passed.
bool open_output(open_files &f, const char *path) {
    if (f.api == file_api::streams) {
        // The mode fopen gives a new file, without the truncation of "wb".
        f.out = open(path, O_WRONLY | O_CREAT | O_NOCTTY, 0666);
        f.out_stream = f.out >= 0 ? fdopen(f.out, "wb") : nullptr;
        return f.out_stream != nullptr;
    }
    f.out = open(path, O_WRONLY | O_CREAT | O_NOCTTY, 0644);
    return f.out >= 0;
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
    if (!open_input(f, in_path)) {
        return failed(run_failure::open_input);
    }
    file_id in{};
    if (check_input(f.in, &in) != input_check::ok) {
        return failed(run_failure::read_input);
    }
    if (!open_output(f, out_path)) {
        return failed(run_failure::open_output);
    }
    run_outcome outcome{run_failure::none, 0, 0, completion_line::on_stdout};
    switch (prepare_output(f.out, in, config, n, &outcome.which, &outcome.line)) {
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
