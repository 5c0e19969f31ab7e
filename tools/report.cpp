#include "tools/report.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void fail_with(const char *message, int err) {
    errno = err;
    std::perror(message);
    std::exit(1);
}

void refuse(const char *line) {
    std::fprintf(stderr, "%s\n", line);
    std::exit(1);
}

void refuse_on_stdout(const char *line) {
    std::printf("%s\n", line);
    std::exit(1);
}

void report_failure(const spn::run_outcome &outcome, const spn::file_messages &messages) {
    const spn::failure_message m = spn::message_for(outcome, messages);
    if (m.system_error) {
        fail_with(m.text, outcome.error);
    }
    refuse(m.text);
}

int complete(spn::completion_line line, const char *error_message, const char *format, ...) {
    if (line == spn::completion_line::none) {
        return 0;
    }
    std::FILE *stream = line == spn::completion_line::on_stderr ? stderr : stdout;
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
