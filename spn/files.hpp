// The checks and steps that keep a run of a file tool from destroying a file the user named:
// the standard descriptors held open, a path spelled as a descriptor used where the shell set
// it up, the input refused when it is a directory, the output opened without truncation and
// compared with the input and the configuration files before anything in it is removed, and
// the completion line kept out of data sent to a standard stream. transform_file runs them all,
// in that order, around the data pipeline. Nothing here prints or ends the process: every
// result says what happened, and the programs say it in their own words.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include "spn/bulk.hpp"
#include "spn/pipeline.hpp"

namespace spn {

// The identity of an open file, as far as writing into it could destroy it or feed the tool
// its own output: a regular file, a FIFO, a pipe or a socket by its device and inode, a block
// device (a disk) by its device number. Character devices (terminals, /dev/null) are never
// the same file as another for these checks: a terminal may be both input and output.
struct file_id {
    dev_t dev;
    ino_t ino;
    dev_t rdev;
    bool regular;
    bool block;
    bool pipe; // a FIFO, a pipe or a socket
};

// Fills id from the open descriptor fd; false with errno set when fstat fails.
bool identify(int fd, file_id *id);

// True when a and b are one and the same regular file, FIFO, pipe or socket, or one disk.
bool same_file(const file_id &a, const file_id &b);

// The descriptor number a path spells, or -1: /dev/stdin, /dev/stdout and /dev/stderr (0, 1,
// 2), /dev/fd/N and /proc/self/fd/N for any N, written with any number of slashes and "."
// steps between the names; or a symbolic link whose target is so spelled. Any other path is a
// file, whatever descriptors are open on it.
int spelled_descriptor(const char *path);

// Writes all n bytes of buf, finishing short writes, retrying interrupted ones, and waiting
// on a descriptor in non-blocking mode until it takes more; false with errno set on failure,
// a write that takes nothing counting as one (EIO), since a device that accepts no byte
// would otherwise be retried for ever.
bool write_all(int fd, const void *buf, std::size_t n);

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
    error,          // fstat or ftruncate failed; errno says why
};

// Where the completion line goes: on standard output, unless the data went there; then on
// standard error, unless that is where the data went too (`2>&1`), and then nowhere.
enum class completion_line { on_stdout, on_stderr, none };

// Checks an output open for writing against the input and the n configuration files, then
// makes it ready: an output opened from a file path (without truncation) is emptied when it is
// a regular file; a descriptor the program was given (given) is written where it stands, so
// that `>` gives the data alone and `>>` appends it. Nothing is removed unless the result is
// ok. *line says where the completion line must go: away from standard output when the
// output is the same file as standard output.
output_check prepare_output(int out_fd, bool given, const file_id &in, const file_id *config,
                            unsigned n, unsigned *which, completion_line *line);

// A whole run of a file tool, in the order that keeps the user's files safe: open the input
// and check it; open the output without truncation; compare it with the input and the n
// configuration files and make it ready (prepare_output); stream the input through plan into
// it (run_pipeline, in the given mode); close both. A path that spells a descriptor
// (spelled_descriptor) is that descriptor, used where it stands when it is open in the
// direction needed, and refused with EBADF when it is closed (or was closed when the program
// started) or open only the other way. Input and output that are one FIFO by their paths are
// refused before the input is opened, since that open would wait for a writer that only this
// run could be. With descriptors the files are opened with open(2), a new output with mode
// 0644; with streams, with fopen and fdopen, a new output with mode 0666, as fopen makes one
// (both less the umask). Nothing in the output is removed unless every check passed.
enum class file_api { descriptors, streams };

enum class run_failure {
    none,
    open_input,     // the input cannot be opened
    read_input,     // it cannot be read: a directory, fstat failed, or a read failed part-way
    open_output,    // the output cannot be opened or made ready (prepare_output's error)
    same_as_input,  // the output is the input
    same_as_config, // the output is configuration file number which
    write_output,   // a write, or closing the output, failed
};

struct run_outcome {
    run_failure failure;
    int error;            // errno of the failure, for those that have one
    unsigned which;       // for same_as_config
    completion_line line; // where the completion line goes, once nothing failed
};

run_outcome transform_file(const char *in_path, const char *out_path, const bulk_plan &plan,
                           const file_id *config, unsigned n, file_api api, pipeline_mode mode);

// The words of one family of tools for the failures of a run.
struct file_messages {
    const char *open_in; // through perror, as are the three below
    const char *open_out;
    const char *read;
    const char *write;
    const char *same_file;         // a line of its own
    const char *same_as_config[3]; // lines for an output that is configuration file 0, 1 or 2
};

// The message for a failed run, and whether the system's reason for outcome.error follows it
// (as perror writes it) or it is a line of its own.
struct failure_message {
    const char *text;
    bool system_error;
};

failure_message message_for(const run_outcome &outcome, const file_messages &messages);

} // namespace spn
