// spnlab: the companion of the spn tools. It makes configurations, shows what the ciphers do
// to a byte, analyses their tables and breaks them. Each command lives in a file of its own
// and is registered here.
#include <iostream>

#include "lab.hpp"

namespace {

// The command being read when parsing stopped (spnlab itself before any), and its name.
const CLI::App *current_command(const CLI::App &spnlab, std::string *name) {
    const CLI::App *cmd = &spnlab;
    *name = "spnlab";
    for (const CLI::App *sub : spnlab.get_subcommands()) {
        cmd = sub;
        *name += " " + sub->get_name();
    }
    return cmd;
}

// A usage error: one message and the usage line of the command being read, on standard
// error, status 2.
int usage_error(const CLI::App &spnlab, const std::string &message) {
    std::string name;
    const CLI::App *cmd = current_command(spnlab, &name);
    std::cerr << "spnlab: " << message << "\n"
              << CLI::Formatter().make_usage(cmd, name) << std::flush;
    return 2;
}

// Arguments that no option or command took. They are kept aside rather than refused at once
// so that an unknown option is reported as such, before any missing argument it displaced.
bool unexpected(const CLI::App &spnlab, std::string *message) {
    // With extras allowed, CLI11 keeps the "--" that ends the options among them.
    std::vector<std::string> extras = spnlab.remaining(true);
    std::erase(extras, "--");
    if (extras.empty()) {
        return false;
    }
    const std::string &arg = extras.front();
    if (arg.size() > 1 && arg[0] == '-') {
        *message = arg + ": unknown option";
    } else if (spnlab.get_subcommands().empty()) {
        *message = arg + ": unknown command";
    } else {
        *message = arg + ": unexpected argument";
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App spnlab("spnlab: make configurations for the spn tools, look inside their ciphers "
                    "and break them.",
                    "spnlab");
    spnlab.set_version_flag("--version", "spnlab " SPN_VERSION);
    spnlab.require_subcommand(1);
    spnlab.allow_extras(); // inherited by the commands; see unexpected()
    const lab::command commands[] = {
        lab::add_keygen(spnlab),   lab::add_convert(spnlab), lab::add_trace(spnlab),
        lab::add_codebook(spnlab), lab::add_sbox(spnlab),    lab::add_pbox(spnlab),
        lab::add_attack(spnlab),   lab::add_keys(spnlab),
    };
    std::string message;
    try {
        spnlab.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help and --version: on standard output, status 0.
        if (e.get_exit_code() == 0) {
            return spnlab.exit(e);
        }
        return usage_error(spnlab, unexpected(spnlab, &message) ? message : e.what());
    }
    if (unexpected(spnlab, &message)) {
        return usage_error(spnlab, message);
    }
    for (const lab::command &c : commands) {
        if (c.app->parsed()) {
            return c.run();
        }
    }
    return 2; // require_subcommand leaves no other case
}
