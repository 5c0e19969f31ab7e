// How the five file tools report: a failure in one message and status 1, and the completion
// line where the run's checks say it goes. The messages themselves are each family's own.
#pragma once

#include "spn/files.hpp"

// perror(message) with errno err, then exit status 1.
[[noreturn]] void fail_with(const char *message, int err);

// The line on standard error (or standard output), then exit status 1.
[[noreturn]] void refuse(const char *line);
[[noreturn]] void refuse_on_stdout(const char *line);

// The message of a failed run, in the family's words, then exit status 1.
[[noreturn]] void report_failure(const spn::run_outcome &outcome,
                                 const spn::file_messages &messages);

// Writes the completion line, formatted like printf, where line says. Returns the exit status
// of the run: 0 once the line is out (or when it has no place), or 1 after
// perror(error_message) when it cannot be written (a full disk, a closed stream).
int complete(spn::completion_line line, const char *error_message, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
