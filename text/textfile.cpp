#include "textfile.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

#include "spn/spn.hpp"

namespace {

[[noreturn]] void fail(const char *message) {
    std::perror(message);
    std::exit(1);
}

[[noreturn]] void refuse(const char *line) {
    std::fprintf(stderr, "%s\n", line);
    std::exit(1);
}

// Opens both files and streams the input through the plan into the output, a block at a
// time, each block written whole and in order, so the output always holds exactly the
// transformed bytes up to the last block written. The input is opened and checked first; the output
// is opened without truncation and emptied only once it is known to be neither the input nor a
// configuration file, so a refused run leaves every file as it was. Returns where the
// completion line goes.
spn::completion_line transform_file(const char *in_path, const char *out_path,
                                    const spn::bulk_plan &plan, const spn::file_id config[3]) {
    std::FILE *in = std::fopen(in_path, "rb");
    if (in == nullptr) {
        fail("Erreur ouverture fichier");
    }
    spn::file_id in_id{};
    if (spn::check_input(fileno(in), &in_id) != spn::input_check::ok) {
        fail("Erreur lecture fichier");
    }
    // The mode fopen gives a new file, but without the truncation of "wb".
    const int out_fd = open(out_path, O_WRONLY | O_CREAT | O_NOCTTY, 0666);
    if (out_fd < 0) {
        fail("Erreur ouverture fichier");
    }
    std::FILE *out = fdopen(out_fd, "wb");
    if (out == nullptr) {
        fail("Erreur ouverture fichier");
    }
    unsigned which = 0;
    spn::completion_line line = spn::completion_line::on_stdout;
    switch (spn::prepare_output(out_fd, in_id, config, 3, &which, &line)) {
    case spn::output_check::ok:
        break;
    case spn::output_check::same_as_input:
        refuse("Erreur : fichier d'entrée et fichier de sortie identiques");
    case spn::output_check::same_as_config:
        refuse("Erreur : fichier de configuration et fichier de sortie identiques");
    case spn::output_check::error:
        fail("Erreur ouverture fichier");
    }
    // The streams open and close the files; the blocks go through their descriptors.
    const spn::pipeline_result r =
        spn::run_pipeline(fileno(in), fileno(out), plan, spn::pipeline_mode_from_environment());
    if (r.failed != spn::pipeline_failure::none) {
        errno = r.error;
        fail(r.failed == spn::pipeline_failure::read ? "Erreur lecture fichier"
                                                     : "Erreur écriture fichier");
    }
    std::fclose(in); // read only: nothing can be lost on close
    if (std::fclose(out) != 0) {
        fail("Erreur écriture fichier");
    }
    return line;
}

} // namespace

spn::completion_line encrypt_file(const char *in_path, const char *out_path, std::uint16_t key,
                                  const std::uint8_t perm[8], const std::uint8_t subst[16],
                                  const spn::file_id config[3]) {
    spn::bulk_plan plan;
    spn::plan_encrypt(plan, key, perm, subst);
    return transform_file(in_path, out_path, plan, config);
}

spn::completion_line decrypt_file(const char *in_path, const char *out_path, std::uint16_t key,
                                  const std::uint8_t perm[8], const std::uint8_t subst[16],
                                  const spn::file_id config[3]) {
    spn::bulk_plan plan;
    spn::plan_decrypt(plan, key, perm, subst);
    return transform_file(in_path, out_path, plan, config);
}
