// The text tools' data files: opened as standard I/O streams, streamed through the whitened
// cipher by the library's safe run, and reported in French.
#include "textfile.hpp"

#include "spn/bulk.hpp"
#include "tools/report.hpp"

namespace {

constexpr const char *config_refusal =
    "Erreur : fichier de configuration et fichier de sortie identiques";
constexpr spn::file_messages messages{"Erreur ouverture fichier",
                                      "Erreur ouverture fichier",
                                      "Erreur lecture fichier",
                                      "Erreur écriture fichier",
                                      "Erreur : fichier d'entrée et fichier de sortie identiques",
                                      {config_refusal, config_refusal, config_refusal}};

spn::completion_line transform_file(const char *in_path, const char *out_path, spn::direction dir,
                                    std::uint16_t key, const std::uint8_t perm[8],
                                    const std::uint8_t subst[16], const spn::file_id config[3]) {
    spn::bulk_plan plan;
    spn::plan_cipher(plan, spn::cipher_kind::whitened, dir, key, perm, subst);
    const spn::run_outcome r =
        spn::transform_file(in_path, out_path, plan, config, 3, spn::file_api::streams,
                            spn::pipeline_mode_from_environment());
    if (r.failure != spn::run_failure::none) {
        report_failure(r, messages);
    }
    return r.line;
}

} // namespace

spn::completion_line encrypt_file(const char *in_path, const char *out_path, std::uint16_t key,
                                  const std::uint8_t perm[8], const std::uint8_t subst[16],
                                  const spn::file_id config[3]) {
    return transform_file(in_path, out_path, spn::direction::encipher, key, perm, subst, config);
}

spn::completion_line decrypt_file(const char *in_path, const char *out_path, std::uint16_t key,
                                  const std::uint8_t perm[8], const std::uint8_t subst[16],
                                  const spn::file_id config[3]) {
    return transform_file(in_path, out_path, spn::direction::decipher, key, perm, subst, config);
}
