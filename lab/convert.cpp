// spnlab convert: a configuration in the other form.
#include <CLI/CLI.hpp>
#include <memory>

#include "lab.hpp"

namespace lab {

namespace {

struct convert_options {
    bool force = false;
    std::string dir;
};

int run_convert(const convert_options &o, const command_setup &s) {
    const bool to_text = s.config.raw;
    return write_config(o.dir, s.c, {.text = to_text, .raw = !to_text}, o.force) ? 0 : 1;
}

command_run define_convert(CLI::App &cmd, command_setup &) {
    auto o = std::make_shared<convert_options>();
    cmd.add_flag("--force", o->force, "replace files that already exist");
    cmd.add_option("DIR", o->dir, "the directory, created if missing")
        ->required()
        ->type_name("")
        ->check(non_empty("directory"));
    return [o](const command_setup &s) { return run_convert(*o, s); };
}

} // namespace

const command convert_command{
    .name = "convert",
    .summary = "write the configuration in the other form into DIR (raw to text with --raw)",
    .reads_config = true,
    .define = define_convert};

} // namespace lab
