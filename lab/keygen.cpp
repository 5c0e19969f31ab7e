// spnlab keygen: a new random configuration, in both forms.
#include <cerrno>
#include <cstring>
#include <memory>

#include "lab.hpp"

namespace lab {

namespace {

struct keygen_options {
    std::string seed_text;
    bool seeded = false;
    std::uint64_t seed = 0;
    bool force = false;
    std::string dir;
};

int run_keygen(const keygen_options &o) {
    spn::config c{};
    if (o.seeded) {
        spn::seeded_config(o.seed, c);
    } else if (!spn::random_config(c)) {
        report("getrandom", std::strerror(errno));
        return 1;
    }
    return write_config(o.dir, c, {.text = true, .raw = true}, o.force) ? 0 : 1;
}

command_run define_keygen(CLI::App &cmd, command_setup &) {
    auto o = std::make_shared<keygen_options>();
    cmd.add_option("--seed", o->seed_text, "the configuration that seed N gives on every machine")
        ->type_name("N")
        ->check(CLI::Validator(
            [o](const std::string &text) {
                o->seeded = parse_decimal(text, UINT64_MAX, &o->seed);
                return o->seeded ? std::string()
                                 : text + " is not a seed: give a decimal number from 0 to "
                                          "18446744073709551615, without leading zeros";
            },
            ""));
    cmd.add_flag("--force", o->force, "replace files that already exist");
    cmd.add_option("DIR", o->dir, "the directory, created if missing")
        ->required()
        ->type_name("")
        ->check(non_empty("directory"));
    return [o](const command_setup &) { return run_keygen(*o); };
}

} // namespace

const command keygen_command{"keygen",
                             "write a new random configuration into DIR, in text and raw form",
                             false,
                             {},
                             false,
                             nullptr,
                             nullptr,
                             define_keygen};

} // namespace lab
