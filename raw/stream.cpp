// The data loop of rawseal, rawunseal and fixedseal, on bare file descriptors.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "raw.hpp"

namespace {

[[noreturn]] void fail(const char *message) {
    std::perror(message);
    std::exit(1);
}

[[noreturn]] void refuse(const char *line) {
    std::fprintf(stderr, "%s\n", line);
    std::exit(1);
}

} // namespace

spn::completion_line stream_file(const char *in_path, const char *out_path, bool decipher,
                                 const stream_messages &messages, const spn::file_id *config,
                                 unsigned n) {
    const int in = open(in_path, O_RDONLY);
    if (in < 0) {
        fail(messages.open_in);
    }
    spn::file_id in_id{};
    if (spn::check_input(in, &in_id) != spn::input_check::ok) {
        fail(messages.read);
    }
    // Write-only: holding a read end of a pipe would keep the tool from ever learning that
    // the reader has gone. No truncation until the checks below have passed.
    const int out = open(out_path, O_WRONLY | O_CREAT | O_NOCTTY, 0644);
    if (out < 0) {
        fail(messages.open_out);
    }
    unsigned which = 0;
    spn::completion_line line = spn::completion_line::on_stdout;
    switch (spn::prepare_output(out, in_id, config, n, &which, &line)) {
    case spn::output_check::ok:
        break;
    case spn::output_check::same_as_input:
        refuse(messages.same_file);
    case spn::output_check::same_as_config:
        refuse(messages.same_as_config[which]);
    case spn::output_check::error:
        fail(messages.open_out);
    }
    spn::bulk_plan plan;
    if (decipher) {
        prepare_decrypt();
        plan_decrypt_byte(plan);
    } else {
        plan_encrypt_byte(plan);
    }
    const spn::pipeline_result r =
        spn::run_pipeline(in, out, plan, spn::pipeline_mode_from_environment());
    if (r.failed != spn::pipeline_failure::none) {
        errno = r.error;
        fail(r.failed == spn::pipeline_failure::read ? messages.read : messages.write);
    }
    close(in); // read only: nothing can be lost on close
    if (close(out) != 0) {
        fail(messages.write);
    }
    return line;
}
