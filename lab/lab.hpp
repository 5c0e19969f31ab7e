// spnlab's command layer: the commands, the configuration options they share, and the few
// helpers for their messages and output.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "spn/spn.hpp"

namespace lab {

// A command registered on spnlab's App: its subcommand, and what runs it once the whole
// command line is parsed. run returns the exit status.
struct command {
    CLI::App *app;
    std::function<int()> run;
};

command add_keygen(CLI::App &spnlab);
command add_convert(CLI::App &spnlab);
command add_trace(CLI::App &spnlab);
command add_codebook(CLI::App &spnlab);

// Messages and output (common.cpp).

// Writes "spnlab: WHAT: REASON" on standard error.
void report(const std::string &what, const std::string &reason);

// Flushes standard output: 0 once all is written, else 1 after reporting why.
int finish_output();

// A decimal number of at most max, digits only and no leading zero: "010" would be read as
// octal by C++ and shells alike, so it is refused rather than guessed at.
bool parse_decimal(const std::string &text, std::uint64_t max, std::uint64_t *value);

// Adds --picture FILE to a command, what being what it draws. An empty name is a usage error,
// so that an empty path always means that no picture was asked for (picture.cpp).
CLI::Option *add_picture_option(CLI::App &cmd, std::string &path, const std::string &what);

// Reading a configuration (config.cpp).

// The options shared by every command that reads a configuration: -c DIR for the files
// under their usual names, -k, -s, -p for one file each, and --raw for the raw form and the
// permutation-final cipher.
struct config_options {
    std::string dir = ".";
    std::string key;
    std::string subst;
    std::string perm;
    bool raw = false;
};

void add_config_options(CLI::App &cmd, config_options &options);

// Reads and checks the three files the options name, with the library's readers: false after
// one message "spnlab: FILE: reason" when a file cannot be read or is refused.
bool load_config(const config_options &options, spn::config &c);

// The cipher of the family the options choose, its name in JSON, and a line that says what
// it is and which tools use it.
spn::cipher_kind cipher_of(const config_options &options);
const char *cipher_name(spn::cipher_kind kind);
std::string describe(spn::cipher_kind kind, std::uint16_t key);

// Writing a configuration (write.cpp).

// Which forms to write: the text files (key.txt, subst.txt, perm.txt), the raw ones
// (key.bin, subst.bin, perm.bin), or both.
struct config_forms {
    bool text;
    bool raw;
};

// Writes c into dir (created if missing) in the given forms, each file with mode 0600.
// Nothing is written unless every file can be: all names are checked first (none may exist
// without force), then every file is written under a temporary name, and only then are they
// moved into place. False after one message "spnlab: PATH: reason".
bool write_config(const std::string &dir, const spn::config &c, config_forms forms, bool force);

// Writes bytes to path, replacing what was there, whole or not at all: into a new temporary
// file in path's directory, renamed over path once complete (a symbolic link is replaced, not
// followed). A run that fails leaves path as it was and removes its temporary file. The file
// has mode 0666 less the umask. False after one message "spnlab: PATH: reason".
bool replace_file(const std::string &path, const std::string &bytes);

} // namespace lab
