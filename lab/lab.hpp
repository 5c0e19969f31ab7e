// spnlab's command layer: the commands, the configuration options they share, and the few
// helpers for their messages and output.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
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
command add_sbox(CLI::App &spnlab);
command add_pbox(CLI::App &spnlab);
command add_attack(CLI::App &spnlab);
command add_keys(CLI::App &spnlab);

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

// Tables and permutations in text and JSON (tables.cpp).

// n numbers separated by blanks: "9 12 0 11".
std::string numbers(const std::uint8_t *table, unsigned n);

// What sbox and pbox say of a table as a permutation of 0 .. n-1, in their own words.
struct permutation_words {
    const char *undone;   // after "yes: ", why it can be undone
    const char *inverse;  // after the inverse table
    const char *fixed;    // after the fixed points
    const char *no_fixed; // when there are none
    const char *cycles;   // after the cycles
};

// One property of a table: its name, its value and why it matters, on one line when that
// fits in 80 columns, else the reason on a line of its own.
void print_fact(const char *name, const std::string &value, const char *why);

// The lines "permutation", "inverse", "fixed points" and "cycles", and the same as JSON
// (permutation, inverse, fixed_points, cycles: each cycle from its smallest element, in the
// order of those elements, fixed points as cycles of one).
void print_permutation(const std::uint8_t *table, unsigned n, const permutation_words &words);
void add_permutation_json(const std::uint8_t *table, unsigned n, nlohmann::ordered_json &json);

// A key as 0xHHHH.
std::string key_text(std::uint32_t key);

// Reading a configuration (config.cpp).

// Which of the three configuration files a command reads: the analyses of one table read
// that table alone, and the key searches never read the key they are to find.
struct config_files {
    bool key = true;
    bool subst = true;
    bool perm = true;
};

// The options shared by every command that reads a configuration: -c DIR for the files
// under their usual names, -k, -s, -p for one file each (those the command reads), and --raw
// for the raw form and the permutation-final cipher.
struct config_options {
    std::string dir = ".";
    std::string key;
    std::string subst;
    std::string perm;
    bool raw = false;
    config_files files;
};

void add_config_options(CLI::App &cmd, config_options &options, config_files files = {});

// Reads and checks the files the options name, with the library's readers, leaving the
// fields of c that the command does not read as they were: false after one message
// "spnlab: FILE: reason" when a file cannot be read or is refused.
bool load_config(const config_options &options, spn::config &c);

// The path of the S-box or P-box file that load_config reads.
std::string subst_path(const config_options &options);
std::string perm_path(const config_options &options);

// The cipher of the family the options choose, its name in JSON, what it is and which tools
// use it, and that with the key.
spn::cipher_kind cipher_of(const config_options &options);
const char *cipher_name(spn::cipher_kind kind);
const char *cipher_title(spn::cipher_kind kind);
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
