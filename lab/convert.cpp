// spnlab convert: a configuration in the other form.
#include <memory>

#include "lab.hpp"

namespace lab {

namespace {

struct convert_options {
    config_options config;
    bool force = false;
    std::string dir;
};

int run_convert(const convert_options &o) {
    spn::config c{};
    if (!load_config(o.config, c)) {
        return 1;
    }
    const bool to_text = o.config.raw;
    return write_config(o.dir, c, {.text = to_text, .raw = !to_text}, o.force) ? 0 : 1;
}

} // namespace

command add_convert(CLI::App &spnlab) {
    auto o = std::make_shared<convert_options>();
    CLI::App *cmd = spnlab.add_subcommand(
        "convert", "write the configuration in the other form into DIR (raw to text with --raw)");
    add_config_options(*cmd, o->config);
    cmd->add_flag("--force", o->force, "replace files that already exist");
    cmd->add_option("DIR", o->dir, "the directory, created if missing")->required()->type_name("");
    return {cmd, [o] { return run_convert(*o); }};
}

} // namespace lab
