// The data files of rawseal, rawunseal and fixedseal: opened as bare file descriptors,
// streamed through the permutation-final cipher by the library's safe run.
#include "raw.hpp"
#include "tools/report.hpp"

spn::completion_line stream_file(const char *in_path, const char *out_path, bool decipher,
                                 const spn::file_messages &messages, const spn::file_id *config,
                                 unsigned n) {
    spn::bulk_plan plan;
    if (decipher) {
        prepare_decrypt();
        plan_decrypt_byte(plan);
    } else {
        plan_encrypt_byte(plan);
    }
    const spn::run_outcome r =
        spn::transform_file(in_path, out_path, plan, config, n, spn::file_api::descriptors,
                            spn::pipeline_mode_from_environment());
    if (r.failure != spn::run_failure::none) {
        report_failure(r, messages);
    }
    return r.line;
}
