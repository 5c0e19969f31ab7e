// spnlab keygen: a new random configuration, in both forms.
#include <cerrno>
#include <cstring>
#include <memory>

#include "lab.hpp"

namespace lab {

namespace {

struct keygen_options {
    std::string seed;
    bool force = false;
    std::string dir;
};

int run_keygen(const keygen_options &o) {
    spn::config c{};
    std::uint64_t seed = 0;
    if (!o.seed.empty()) {
        parse_decimal(o.seed, UINT64_MAX, &seed); // checked when parsed
        spn::seeded_config(seed, c);
    } else if (!spn::random_config(c)) {
        report("getrandom", std::strerror(errno));
        return 1;
    }
    return write_config(o.dir, c, {.text = true, .raw = true}, o.force) ? 0 : 1;
}

} // namespace

command add_keygen(CLI::App &spnlab) {
    auto o = std::make_shared<keygen_options>();
    CLI::App *cmd = spnlab.add_subcommand(
        "keygen", "write a new random configuration into DIR, in text and raw form");
    cmd->add_option("--seed", o->seed, "the configuration that seed N gives on every machine")
        ->type_name("N")
        ->check(CLI::Validator(
            [](const std::string &text) {
                std::uint64_t v = 0;
                return parse_decimal(text, UINT64_MAX, &v)
                           ? std::string()
                           : text + " is not a seed: give a decimal number from 0 to "
                                    "18446744073709551615, without leading zeros";
            },
            ""));
    cmd->add_flag("--force", o->force, "replace files that already exist");
    cmd->add_option("DIR", o->dir, "the directory, created if missing")->required()->type_name("");
    return {cmd, [o] { return run_keygen(*o); }};
}

} // namespace lab
