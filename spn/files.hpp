// The checks and steps that keep a run of a file tool from destroying a file the user named:
// the standard descriptors held open, the input refused when it is a directory, the output
// opened without truncation and compared with the input and the configuration files before
// anything in it is removed, a descriptor the shell set up written where it stands, and the
// completion line kept out of data sent to a standard stream.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace spn {

// The identity of an open file, as far as writing into it could destroy it: a regular file by
// its device and inode, a block device (a disk) by its device number. Other kinds (pipes,
// terminals, character devices) are never the same file as another for these checks.
struct file_id {
    dev_t dev;
    ino_t ino;
    dev_t rdev;
    bool regular;
    bool block;
};

// Fills id from the open descriptor fd; false with errno set when fstat fails.
bool identify(int fd, file_id *id);

// True when a and b are one and the same regular file, or one disk (block device).
bool same_file(const file_id &a, const file_id &b);

// Writes all n bytes of buf, finishing short writes, retrying interrupted ones, and waiting
// on a descriptor in non-blocking mode until it takes more; false with errno set on failure,
// a write that takes nothing counting as one (EIO), since a device that accepts no byte
// would otherwise be retried for ever.
bool write_all(int fd, const void *buf, std::size_t n);

// The number of CPUs this process may run on, at least 1.
unsigned available_cpus();

// Opens on /dev/null, for reading only, any of descriptors 0, 1 and 2 that is closed, so that
// no file opened later takes one of those numbers and gets the messages or lines meant for a
// standard stream; a line written to a closed stream still fails, as it would have. Called
// first by every program; false when /dev/null cannot be opened.
bool open_standard_descriptors();

enum class input_check {
    ok,
    read_error, // a directory, which no read could take bytes from, or fstat failed; errno says
};

// Checks the open input and fills its identity.
input_check check_input(int in_fd, file_id *in);

enum class output_check {
    ok,
    same_as_input,  // the output is the input itself
    same_as_config, // the output is configuration file number *which
    error,          // fstat, dup2 or ftruncate failed, or a closed stream (EBADF); errno says why
};

// Where the completion line goes: on standard output, unless the data went there; then on
// standard error, unless that is where the data went too (`2>&1`), and then nowhere.
enum class completion_line { on_stdout, on_stderr, none };

// Checks an output opened for writing without truncation (O_WRONLY | O_CREAT) against the
// input and the n configuration files, then makes it ready. A descriptor the program was
// given open for writing that is the same file (standard output through /dev/stdout or a
// redirection, standard error, /dev/fd/3 after `3>>log`, a pipe) is written where the shell
// set it up: out_fd is made a copy of it, which keeps a `>>` redirection appending. Any other
// regular file is emptied. A standard stream that was closed when the program started
// (/dev/stdout after `>&-`) is refused with EBADF, as is /dev/null itself then, since the two
// cannot be told apart. Nothing is removed unless the result is ok. *line says where the
// completion line must go.
output_check prepare_output(int out_fd, const file_id &in, const file_id *config, unsigned n,
                            unsigned *which, completion_line *line);

// Writes the completion line, formatted like printf, where line says. Returns the exit
// status of the run: 0 once the line is out (or when it has no place), or 1 after
// perror(error_message) when it cannot be written (a full disk, a closed stream).
int complete(completion_line line, const char *error_message, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

} // namespace spn
