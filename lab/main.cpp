// spnlab: the companion of the spn tools. It makes configurations, shows what the ciphers do
// to a byte, analyses their tables and breaks them. Each command lives in a file of its own;
// the table here gives each the options it shares with others and does their common set-up,
// so that a command's file only computes and prints.
#include <iostream>
#include <memory>

#include "lab.hpp"
#include "picture.hpp"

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

// The commands, in the order of spnlab --help.
const lab::command *const commands[] = {
    &lab::keygen_command, &lab::convert_command, &lab::trace_command,  &lab::codebook_command,
    &lab::sbox_command,   &lab::pbox_command,    &lab::attack_command, &lab::keys_command,
};

// One command on the command line: its entry, its subcommand, what the shared options parse,
// and its own run.
struct registered {
    const lab::command *entry;
    CLI::App *app;
    lab::command_setup setup;
    lab::command_run run;
};

// Adds --picture FILE, what being what the command draws. An empty name is a usage error, so
// that an empty path always means that no picture was asked for.
void add_picture_option(CLI::App &cmd, std::string &path, const lab::command &c) {
    CLI::Option *picture =
        cmd.add_option("--picture", path,
                       std::string("also draw ") + c.picture +
                           ", as PNG or SVG by FILE's extension (.png, .svg)")
            ->type_name("FILE")
            ->check(CLI::Validator(
                [](const std::string &name) {
                    return name.empty() ? std::string("give the picture's file name")
                                        : std::string();
                },
                ""));
    if (c.picture_needs != nullptr) {
        picture->needs(c.picture_needs);
    }
}

void define(CLI::App &spnlab, registered &r) {
    const lab::command &c = *r.entry;
    r.app = spnlab.add_subcommand(c.name, c.summary);
    if (c.reads_config) {
        lab::add_config_options(*r.app, r.setup.config, c.files);
    }
    if (c.json) {
        r.app->add_flag("--json", r.setup.json, "print one JSON object instead of the text");
    }
    r.run = c.define(*r.app);
    if (c.picture != nullptr) {
        add_picture_option(*r.app, r.setup.picture, c);
    }
}

// The set-up every command shares, its run, and the check that what it printed was written.
int run(registered &r) {
    if (!lab::picture_name_ok(r.setup.picture)) {
        return 1;
    }
    if (r.entry->reads_config && !lab::load_config(r.setup.config, r.setup.c)) {
        return 1;
    }
    const int status = r.run(r.setup);
    const int written = lab::finish_output();
    return status != 0 ? status : written;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App spnlab("spnlab: make configurations for the spn tools, look inside their ciphers "
                    "and break them.",
                    "spnlab");
    spnlab.set_version_flag("--version", "spnlab " SPN_VERSION);
    spnlab.require_subcommand(1);
    spnlab.allow_extras(); // inherited by the commands; see unexpected()
    std::vector<std::unique_ptr<registered>> table;
    for (const lab::command *c : commands) {
        table.push_back(std::make_unique<registered>(registered{c, nullptr, {}, {}}));
        define(spnlab, *table.back());
    }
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
    for (const std::unique_ptr<registered> &r : table) {
        if (r->app->parsed()) {
            return run(*r);
        }
    }
    return 2; // require_subcommand leaves no other case
}
