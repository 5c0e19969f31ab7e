// The checks and steps that keep a run of a file tool from destroying a file the user named:
// the standard descriptors held open, the input refused when it is a directory, the output
// opened without truncation and compared with the input and the configuration files before
// anything in it is removed, and the completion line kept out of data sent to standard
// output.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace spn {

// The identity of an open file: its device and inode, and whether it is a regular file, the
// only kind that writing could destroy.
struct file_id {
    dev_t dev;
    ino_t ino;
    bool regular;
};

// Fills id from the open descriptor fd; false with errno set when fstat fails.
bool identify(int fd, file_id *id);

// True when a and b are one and the same regular file.
bool same_regular_file(const file_id &a, const file_id &b);

// Writes all n bytes of buf, finishing short writes and retrying interrupted ones; false with
// errno set on failure, a write that takes nothing counting as one (EIO), since a device
// that accepts no byte would otherwise be retried for ever.
bool write_all(int fd, const void *buf, std::size_t n);

// The number of CPUs this process may run on, at least 1.
unsigned available_cpus();

// Opens on /dev/null any of descriptors 0, 1 and 2 that is closed, so that no file opened
// later takes one of those numbers and gets the messages or lines meant for a standard
// stream. Called first by every program; false when /dev/null cannot be opened.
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
    error,          // fstat, dup2 or ftruncate failed; errno says why
};

// Checks an output opened for writing without truncation (O_WRONLY | O_CREAT) against the
// input and the n configuration files, then makes it ready: a regular file is emptied, but
// standard output or standard error itself (the same file as descriptor 1 or 2: /dev/stdout,
// a redirection, a pipe) is written where the shell set it up, so out_fd is made a copy of
// that descriptor, which keeps a `>>` redirection appending. Nothing is removed unless the
// result is ok. *on_stdout says whether the output is standard output.
output_check prepare_output(int out_fd, const file_id &in, const file_id *config, unsigned n,
                            unsigned *which, bool *on_stdout);

// Writes the completion line, formatted like printf, on standard output, or on standard error
// when the data went to standard output, so that the data stays alone there. Returns the
// exit status of the run: 0 once the line is out, or 1 after perror(error_message) when it
// cannot be written (a full disk, say).
int complete(bool data_on_stdout, const char *error_message, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

} // namespace spn
