// spnlab: the companion of the spn tools. It makes configurations, shows what the ciphers do
// to a byte, analyses their tables and breaks them. Each command lives in a file of its own;
// the table here gives each the options it shares with others and does their common set-up,
// so that a command's file only computes and prints.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "lab.hpp"
#include "picture.hpp"

namespace {

// The command being read when parsing stopped (spnlab itself before any), and its name: the
// subcommand of a command that has some ("class make").
const CLI::App *current_command(const CLI::App &spnlab, std::string *name) {
    const CLI::App *cmd = &spnlab;
    *name = "spnlab";
    while (!cmd->get_subcommands().empty()) {
        cmd = cmd->get_subcommands().back();
        *name += " " + cmd->get_name();
    }
    return cmd;
}

// The usage line of a command whose arguments CLI11 cannot show as they are read (see
// command::usage).
struct fixed_usage : CLI::Formatter {
    std::string arguments;
    explicit fixed_usage(std::string a) : arguments(std::move(a)) {}
    std::string make_usage(const CLI::App *, std::string name) const override {
        return get_label("Usage") + ": " + name + " [" + get_label("OPTIONS") + "] " + arguments +
               "\n";
    }
};

std::string usage_line(const CLI::App *cmd, const std::string &name) {
    const auto *fixed = dynamic_cast<const fixed_usage *>(cmd->get_formatter().get());
    return fixed != nullptr ? fixed->make_usage(cmd, name) : CLI::Formatter().make_usage(cmd, name);
}

// A usage error: one message and the usage line of the command being read, on standard
// error, status 2.
int usage_error(const CLI::App &spnlab, const std::string &message) {
    std::string name;
    const CLI::App *cmd = current_command(spnlab, &name);
    std::cerr << "spnlab: " << message << "\n" << usage_line(cmd, name) << std::flush;
    return 2;
}

// What CLI11 found wrong, in spnlab's words. CLI11's own texts name the option and what it
// expected in words of its own ("-c: 1 required DIR missing"); the messages of spnlab's
// validators are its words already.
std::string own_words(const CLI::ParseError &e, const std::string &commands) {
    const std::string what = e.what();
    const std::size_t colon = what.find(": ");
    const std::string name = colon == std::string::npos ? what : what.substr(0, colon);
    const auto has = [&what](const char *text) { return what.find(text) != std::string::npos; };
    if (dynamic_cast<const CLI::RequiredError *>(&e) != nullptr) {
        if (has("subcommand")) {
            return "give a command: " + commands;
        }
        const std::size_t is = what.find(" is required");
        return "no " + what.substr(0, is) + " given";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&e) != nullptr) {
        if (has(" was given a disallowed flag override")) {
            // CLI11 names a flag without its dashes here.
            const std::string flag = what.substr(0, what.find(' '));
            return (flag[0] == '-' ? flag : "--" + flag) + ": takes no value";
        }
        if (has("At Most")) {
            return name + ": given more than once";
        }
        if (const std::size_t missing = what.rfind(" missing");
            has("required") && missing != std::string::npos) {
            // "-c: 1 required DIR missing": the value's name is the word before "missing".
            const std::size_t word = what.rfind(' ', missing - 1) + 1;
            return name + ": no " + what.substr(word, missing - word) + " given";
        }
        return name + ": not the number of values it takes";
    }
    if (dynamic_cast<const CLI::ExcludesError *>(&e) != nullptr) {
        const std::size_t excludes_at = what.find(" excludes ");
        return what.substr(0, excludes_at) + ": not with " + what.substr(excludes_at + 10);
    }
    if (dynamic_cast<const CLI::RequiresError *>(&e) != nullptr) {
        const std::size_t requires_at = what.find(" requires ");
        return what.substr(0, requires_at) + ": only with " + what.substr(requires_at + 10);
    }
    if (dynamic_cast<const CLI::ConversionError *>(&e) != nullptr && has("Could not convert: ")) {
        // "Could not convert: --json = x": a flag given a value.
        const std::string rest = what.substr(what.find(": ") + 2);
        const std::size_t eq = rest.find(" = ");
        return rest.substr(0, eq) + ": takes no value";
    }
    return what;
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
    &lab::keygen_command,       &lab::convert_command,  &lab::trace_command,
    &lab::codebook_command,     &lab::sbox_command,     &lab::pbox_command,
    &lab::attack_command,       &lab::keys_command,     &lab::network_command,
    &lab::encipher_command,     &lab::decipher_command, &lab::pair_command,
    &lab::differential_command, &lab::linear_command,   &lab::chosen_command,
    &lab::avalanche_command,
#ifndef SPN_NO_CLASS
    &lab::class_command,
#endif
    &lab::mode_picture_command,
};

// The commands' names, as a usage error lists them.
std::string command_names() {
    std::string names;
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        names += i == 0 ? "" : i + 1 == std::size(commands) ? " or " : ", ";
        names += commands[i]->name;
    }
    return names;
}

// The words that refuse text as a block of the width.
std::string refusal(const lab::block_argument &a, const std::string &text, unsigned width) {
    switch (a.refusal) {
    case lab::block_refusal::any:
        return results::not_a_block(text, width, a.what);
    case lab::block_refusal::nonzero:
        return results::not_a_nonzero(text, width, a.what);
    case lab::block_refusal::nonzero_of_width:
        break;
    }
    return text + " is not a nonzero " + std::to_string(width) + "-bit " + a.what;
}

// Parses the blocks a command takes, as blocks of the width its network may have (that of the
// tools' ciphers, or the widest a network file may give): throws CLI11's ValidationError for
// a value that is not one.
void parse_blocks(lab::command_setup &s) {
    const unsigned width = lab::block_width_of(s);
    for (lab::block_argument *a : s.blocks) {
        a->values.clear();
        if (a->option->count() == 0 || (a->value_optional && a->text.empty())) {
            continue;
        }
        for (const std::string &text : a->many ? a->texts : std::vector<std::string>{a->text}) {
            spn::block v = 0;
            if (!lab::parse_block(text, results::largest_block(width), &v) ||
                (a->refusal != lab::block_refusal::any && v == 0)) {
                throw CLI::ValidationError(a->name, refusal(*a, text, width));
            }
            a->values.push_back(v);
        }
    }
}

// Whether every block given fits the blocks of the network read: false after reporting the
// first that is wider.
bool blocks_fit(const lab::command_setup &s) {
    for (const lab::block_argument *a : s.blocks) {
        for (std::size_t i = 0; i < a->values.size(); ++i) {
            if (a->values[i] > spn::block_mask(s.net)) {
                const std::string &text = a->many ? a->texts[i] : a->text;
                lab::report(a->named ? a->name + " " + text : text,
                            "wider than the " + std::to_string(s.net.width) + "-bit blocks of " +
                                lab::network_title(s));
                return false;
            }
        }
    }
    return true;
}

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
// A name that ends in neither .png nor .svg is a usage error too: both are found before
// anything is read.
void add_picture_option(CLI::App &cmd, std::string &path, const lab::command &c) {
    CLI::Option *picture =
        cmd.add_option("--picture", path,
                       std::string("also draw ") + c.picture +
                           ", as PNG or SVG by FILE's extension (.png, .svg)")
            ->type_name("FILE")
            ->check(CLI::Validator(
                [](const std::string &name) {
                    lab::picture_format format{};
                    if (name.empty()) {
                        return std::string("give the picture's file name");
                    }
                    return lab::picture_format_of(name, &format)
                               ? std::string()
                               : name + " is not a picture name: give one ending in .png or .svg";
                },
                ""));
    if (c.picture_needs != nullptr) {
        picture->needs(c.picture_needs);
    }
}

void define(CLI::App &spnlab, registered &r) {
    const lab::command &c = *r.entry;
    r.app = spnlab.add_subcommand(c.name, c.summary);
    if (c.usage != nullptr) {
        r.app->formatter(std::make_shared<fixed_usage>(c.usage));
    }
    if (c.reads_config) {
        lab::add_config_options(*r.app, r.setup.config, c.files);
    }
    if (c.network) {
        lab::add_network_options(*r.app, r.setup.network_files, c.files.key);
    }
    if (c.json) {
        r.app->add_flag("--json", r.setup.json, "print one JSON object instead of the text");
    }
    r.run = c.define(*r.app, r.setup);
    if (c.picture != nullptr) {
        add_picture_option(*r.app, r.setup.picture, c);
    }
    lab::command_setup &setup = r.setup;
    const bool network = c.network;
    r.app->callback([&setup, network] {
        if (network) {
            lab::check_network_options(setup);
        }
        parse_blocks(setup);
        if (setup.check) {
            setup.check();
        }
    });
}

// The set-up every command shares, its run, and the check that what it printed was written.
// A picture may replace only a regular file, and none that the command reads.
int run(const CLI::App &spnlab, registered &r) {
    const lab::command &c = *r.entry;
    if (c.network && !lab::on_tool_cipher(r.setup)) {
        // A network of its own has its own tables and round keys.
        for (const char *option : {"-c", "-k", "-s", "-p", "--raw"}) {
            const CLI::Option *o = r.app->get_option_no_throw(option);
            if (o != nullptr && o->count() > 0) {
                return usage_error(spnlab, std::string(option) +
                                               ": goes with the tools' ciphers, not with the "
                                               "network " +
                                               r.setup.network_files.network +
                                               ", whose tables are its own");
            }
        }
    }
    // A key that is optional is read when named; a command's own options may do without the
    // key it otherwise reads (avalanche --all-keys counts every key).
    bool keys = c.files.key && r.setup.config.files.key;
    if (c.key_optional) {
        keys = false;
        for (const char *option : {"-k", "--keys", "--key"}) {
            const CLI::Option *o = r.app->get_option_no_throw(option);
            keys = keys || (o != nullptr && o->count() > 0);
        }
    }
    r.setup.keys_given = keys;
    std::vector<std::string> inputs;
    if (c.network) {
        inputs = lab::network_paths(r.setup, keys);
    } else if (c.reads_config) {
        inputs = lab::config_paths(r.setup.config);
    }
    if (r.setup.inputs) {
        for (std::string &path : r.setup.inputs()) {
            inputs.push_back(std::move(path));
        }
    }
    if (!r.setup.picture.empty() && !lab::may_replace(r.setup.picture, inputs, "a picture", true)) {
        return 1;
    }
    if (r.setup.output &&
        !lab::may_replace(r.setup.output(), inputs, "the output", r.setup.force)) {
        return 1;
    }
    if (c.network ? !lab::load_network(r.setup, keys)
                  : c.reads_config && !lab::load_config(r.setup.config, r.setup.c)) {
        return 1;
    }
    if (c.network) {
        r.setup.title = lab::command_title(r.setup);
        if (c.exact_only != nullptr && !spn::exact_width(r.setup.net)) {
            lab::report(lab::network_label(r.setup),
                        std::to_string(r.setup.net.width) + "-bit blocks: " + c.exact_only);
            return 1;
        }
    }
    if (!blocks_fit(r.setup)) {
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
    // A flag is given or not: --json=yes would only hide a typing mistake.
    spnlab.option_defaults()->disable_flag_override();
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
        // --help and --version: on standard output, status 0 once written.
        if (e.get_exit_code() == 0) {
            spnlab.exit(e);
            return lab::finish_output();
        }
        return usage_error(spnlab,
                           unexpected(spnlab, &message) ? message : own_words(e, command_names()));
    }
    if (unexpected(spnlab, &message)) {
        return usage_error(spnlab, message);
    }
    for (const std::unique_ptr<registered> &r : table) {
        if (r->app->parsed()) {
            return run(spnlab, *r);
        }
    }
    return 2; // require_subcommand leaves no other case
}
