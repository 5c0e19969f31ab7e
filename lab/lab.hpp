// spnlab's command layer: the commands, the configuration options they share, and the few
// helpers for their messages and output.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "results/json.hpp"
#include "results/values.hpp"
#include "spn/steps.hpp"
#include "study/keygen.hpp"
#include "study/modes.hpp"
#include "study/network.hpp"
#include "study/trails.hpp"

// The command-line library is named here and included only by the files that add options:
// its header costs every file that includes it several seconds of compiling and 120 KB of
// object code (its validators are objects of each file).
namespace CLI {
class App;
class Option;
class Validator;
} // namespace CLI

namespace lab {

// The number words spnlab shares with the page.
using results::anf_terms;
using results::bits_of;
using results::block_hex;
using results::fraction_text;
using results::parse_block;
using results::parse_decimal;

// Reading a configuration: which of the three files a command reads. The analyses of one
// table read that table alone, and the key searches never read the key they are to find.
struct config_files {
    bool key = true;
    bool subst = true;
    bool perm = true;
    // The S-box may be any 16 entries of 0..15, repeated or not: sbox analyses a table that
    // no cipher could be built on. Every other command, as the tools, takes permutations only.
    bool any_subst = false;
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

// --network NAME|FILE and --keys FILE, for the commands that work on any network.
struct network_options {
    std::string network; // a preset's name or a network file; empty for the tools' cipher
    std::string keys;    // a keys file
    // --key HEX, a real cipher's master key (empty when not given), and --rounds R, the rounds
    // it is cut to (0 for all of them).
    std::string master_key;
    std::string rounds_text; // as given; rounds once checked
    unsigned rounds = 0;
    // --rounds R also takes any other network, counting its first R S-layers (the trail
    // searches): checked against the network's S-layers once it is read.
    bool rounds_of_any = false;
};

// How a value that is not a block is refused: "0x100 is not a byte: give 0 to 255, 0x00 to 0xFF
// or one character" (any block; "byte" is a block for a 16-bit network), "0 is not a nonzero
// difference: give 1 to 0xFF", or "0 is not a nonzero 8-bit mask" (the trail searches' words).
enum class block_refusal { any, nonzero, nonzero_of_width };

// A block that a command takes as an argument or as an option's value, which the command table
// parses: once the command line is read, as a block of the width the network named may have
// (a usage error for one that is not, or for 0 where it must be nonzero); once the network is
// read, refusing one wider than its blocks. Added by add_block_argument.
struct block_argument {
    std::string name = {}; // the argument or option, as messages name it: "BYTE", "--target"
    const char *what = ""; // "byte", "difference", "mask"
    block_refusal refusal = block_refusal::any;
    bool named = false;          // a block too wide is reported with the name: "BYTE 0x100: ..."
    bool many = false;           // the argument takes any number of blocks
    bool value_optional = false; // the option may be given without a value (none is parsed)
    CLI::Option *option = nullptr;
    std::string text = {};               // the value given (one value),
    std::vector<std::string> texts = {}; // or the values given (many),
    std::vector<spn::block> values = {}; // parsed: empty when none was given
};

// What the command table has set up for a command when it runs it: the configuration read
// (the files the command reads, under its options), the network it works on with its round
// keys (when the command reads a key), and the shared options' values.
struct command_setup {
    config_options config;
    network_options network_files;
    spn::config c{};
    spn::network net{};                     // for the commands that take --network
    spn::block keys[spn::max_round_keys]{}; // its round keys, when the command reads a key
    bool keys_given = false; // the round keys were read (a command whose key is optional)
    // The master key --key gave, read: its bytes, the most significant first.
    std::uint8_t master[spn::max_master_key_bytes]{};
    bool json = false;
    std::string picture; // --picture FILE, empty when no picture was asked for
    // The files the command reads besides its configuration, once parsed (set by define):
    // none of them may be replaced by the picture or the output.
    std::function<std::vector<std::string>()> inputs;
    // The file the command writes whole, if any (set by define), and whether an existing one
    // may be replaced (its --force): without, a file of that name is refused, as keygen and
    // convert refuse theirs.
    std::function<std::string()> output;
    // The blocks the command takes (add_block_argument), which the table parses, and the
    // checks of the command's own options once the command line is read (set by define; they
    // run after the blocks are parsed, and throw CLI11's errors for usage errors).
    std::vector<block_argument *> blocks;
    std::function<void()> check;
    // The line naming the cipher (with its key) or the network, for the commands that take a
    // network: "whitened cipher of textseal, key 0x1A2B: K0 = 0x1A, K1 = 0x2B".
    std::string title;
    bool force = false;
};

// Adds a block argument (a positional when the name has no dash) or option to cmd, with
// CLI11's usual settings for it left to the caller, and hands it to the command table.
CLI::Option *add_block_argument(CLI::App &cmd, command_setup &setup, block_argument &a,
                                const std::string &description);

// What a command's file gives the table: the function that computes and prints, once the
// table has done the shared set-up, and returns the exit status.
using command_run = std::function<int(const command_setup &)>;

// One entry of spnlab's command table (main.cpp). The table adds the shared options a command
// takes (the configuration options of the files it reads, --json, --picture) and define adds
// the command's own options and arguments to cmd, keeping what they parse for the run it
// returns. Once the command line is read, the table parses the blocks the command takes, then
// runs its checks (command_setup::check). Before the run, it checks that the picture may
// replace what its name names, reads the configuration, names what the command works on
// (command_setup::title) and refuses a block wider than the network's; after it, it makes
// sure standard output was written.
// A command that takes a network works on the tools' cipher of the configuration (the
// whitened one, or the permutation-final one with --raw) unless --network names another:
// the presets whitened and final (on the configuration's tables), heys, or a network file.
// Its round keys come from the configuration's key for the tools' ciphers, from --keys
// otherwise.
struct command {
    const char *name;
    const char *summary;
    bool reads_config = false;
    config_files files = {};       // with reads_config, which files (the key: round keys)
    bool key_optional = false;     // the key is read only when -k or --keys names it
    bool network = false;          // takes --network and --keys
    bool json = false;             // takes --json
    const char *picture = nullptr; // what --picture draws, or null for a command that draws nothing
    const char *picture_needs = nullptr; // an option --picture goes with, or null
    // Why the command takes networks of at most spn::max_exact_bits bits (it goes through every
    // block), after "64-bit blocks: "; null for a command that takes any network.
    const char *exact_only = nullptr;
    command_run (*define)(CLI::App &cmd, command_setup &setup) = nullptr;
    // The arguments as the usage line shows them, for a command whose positionals CLI11
    // cannot show as they are read (an optional one before a required one); null for CLI11's.
    const char *usage = nullptr;
};

extern const command keygen_command;
extern const command convert_command;
extern const command trace_command;
extern const command codebook_command;
extern const command sbox_command;
extern const command pbox_command;
extern const command attack_command;
extern const command keys_command;
extern const command network_command;
extern const command encipher_command;
extern const command decipher_command;
extern const command mode_picture_command;
extern const command pair_command;
extern const command differential_command;
extern const command linear_command;
extern const command chosen_command;
extern const command avalanche_command;
extern const command class_command;

// Messages and output (common.cpp).

// Writes "spnlab: WHAT: REASON" on standard error.
void report(const std::string &what, const std::string &reason);

// Flushes standard output: 0 once all is written, else 1 after reporting why.
int finish_output();

// Up to n bytes, fewer only at the end of the file; -1 with errno set when a read fails.
ssize_t read_up_to(int fd, std::uint8_t *buf, std::size_t n);

// The size of the blocks in which the commands that stream a file read it.
constexpr std::size_t read_block_size = std::size_t{256} * 1024;

// Whether the network's blocks are a whole number of bytes, as files of blocks need: false
// after one message "spnlab: NETWORK: W-bit blocks are not a whole number of bytes: WHAT take
// networks of 8, 16, 24 .. 64 bits" (what: the commands refusing, e.g. "encipher and decipher").
bool whole_byte_blocks(const command_setup &s, const char *what);

// A file of blocks as spnlab encipher reads and writes them (a byte each for 8-bit blocks, two
// bytes for 16-bit ones, the high byte first), at most max blocks: false after one message
// "spnlab: PATH: reason".
bool read_blocks(const std::string &path, unsigned width, std::size_t max,
                 std::vector<spn::block> &blocks);

// Tables and permutations in text and JSON (tables.cpp).

// n numbers separated by blanks: "9 12 0 11".
std::string numbers(const std::uint8_t *table, unsigned n);

// Words as a list: "a, b and c", "a and b", or "a" alone.
std::string listed(const std::vector<std::string> &items);

// What sbox and pbox say of a table as a permutation of 0 .. n-1, in their own words.
struct permutation_words {
    const char *undone;   // after "yes: ", why it can be undone
    const char *inverse;  // after the inverse table
    const char *fixed;    // after the fixed points
    const char *no_fixed; // when there are none
    const char *cycles;   // after the cycles
};

// One property of a table: its name, its value and why it matters, on one line when that
// fits in 80 columns, else wrapped under the value (a name of 14 characters or more is
// followed by two blanks rather than padded to the column).
void print_fact(const char *name, const std::string &value, const char *why);

// The lines "permutation", "inverse", "fixed points" and "cycles" (each cycle from its smallest
// element, in the order of those elements, fixed points as cycles of one).
void print_permutation(const std::uint8_t *table, unsigned n, const permutation_words &words);

// A key as 0xHHHH.
std::string key_text(std::uint32_t key);

// Reading a configuration (config.cpp).

void add_config_options(CLI::App &cmd, config_options &options, config_files files = {});

// Reads and checks the files the options name, with the library's readers, leaving the
// fields of c that the command does not read as they were: false after one message
// "spnlab: FILE: reason" when a file cannot be read or is refused.
bool load_config(const config_options &options, spn::config &c);

// The paths of the files load_config reads, in the order it reads them.
std::vector<std::string> config_paths(const config_options &options);

// Networks (config.cpp).

void add_network_options(CLI::App &cmd, network_options &options, bool keys);

// Whether a --network name is a preset other than the tools' ciphers: heys, present80,
// present128 or gift64, none of them read from a file.
bool is_named_network(const std::string &name);
// Checks --key and --rounds once the command line is read: they go with the real ciphers
// only, --key not with --keys, a key of the schedule's length in hexadecimal, rounds within
// the cipher's. Throws CLI11's errors for usage errors.
void check_network_options(command_setup &s);
// Reads and parses a network file: false after one message "spnlab: FILE: line N: reason".
bool read_network_file(const std::string &path, spn::network &n);

// A network's steps and round keys by its preset name or file, for the presets whitened and
// final on identity tables (a structure to draw keys and tables for).
bool network_shape(const std::string &name, spn::network &n);

// The width of the blocks a command's arguments may name before the network is read: 8 for
// the tools' ciphers, a preset's own, and a network file's, at least 16 (a file that cannot be
// read is reported once the network is read).
unsigned block_width_of(const command_setup &s);

// Whether the command works on one of the tools' ciphers, whose tables and key are the
// configuration's.
bool on_tool_cipher(const command_setup &s);

// The files the network and its keys are read from: the configuration's (those the command
// reads) for the tools' ciphers, the network file and the keys file otherwise.
std::vector<std::string> network_paths(const command_setup &s, bool keys);

// Reads the network the options name into s.net, and with keys its round keys into s.keys:
// false after one message "spnlab: FILE: reason" ("spnlab: FILE: line N: reason" for a
// network or keys file).
bool load_network(command_setup &s, bool keys);

// Reads a keys file of the network n (round keys, one a line) into keys: false after one
// message "spnlab: FILE: line N: reason".
bool read_keys_file(const std::string &path, const spn::network &n, spn::block keys[]);
// The oracle's round keys for attack --full: a keys file, or for the real ciphers their master
// key (a line of hexadecimal digits, as keygen writes key.txt), whose schedule gives them.
bool read_oracle_keys(const std::string &path, const spn::network &n, spn::block keys[]);

// The 16-bit key of a tools' cipher's round keys, K0 in the high byte.
std::uint16_t tool_key_of(const command_setup &s);

// The first members of a command's JSON (results::cipher_header): "cipher" and "key" for the
// tools' cipher when no --network was given, as before networks; "network" and "keys" (the
// round keys) otherwise.
results::json cipher_json(const command_setup &s);

// The name of the cipher a key search works on, as its JSON gives it (results::cipher_name):
// "cipher", "whitened" or "final" as trace --json names them, for the tools' ciphers;
// "network", its name, for any other. The searches never read the key, so it is not given.
results::json cipher_name_json(const command_setup &s);

// The tools' cipher that a tools' network is.
spn::cipher_kind kind_of_network(const spn::network &n);

// "network heys: 16-bit blocks, 4 S-boxes of 4 bits a layer, 5 round keys of 16 bits".
std::string describe_network(const command_setup &s);
// The master key --key gave, as its hexadecimal digits in capitals: "00000000000000000000".
std::string master_key_text(const command_setup &s);

// The line naming what a command works on: the tools' cipher with its key (describe), or the
// network (describe_network); the table keeps it as command_setup::title.
std::string command_title(const command_setup &s);

// The key bits whose parity decides a linear trail's sign, as "K1 & 0x0F00 ^ K2 & 0x0040";
// none when there are none.
std::string key_bits_text(const spn::network &n, const spn::trail &t, const char *none);

// Whether the key searches over all 65,536 keys (attack, keys) can take the network: true, or
// false after one message saying why not and which attacks apply.
bool searchable_here(const command_setup &s);

// The network's name as spnlab prints it: a preset's name, or the file it was read from.
std::string network_label(const command_setup &s);

// "the whitened cipher of textseal", "the network heys", "the network in FILE".
std::string network_title(const command_setup &s);

// A name given on the command line for a file (what: "file", "directory") must not be empty:
// an empty path would only be refused later, in words that name nothing.
CLI::Validator non_empty(const std::string &what);

// The path of the S-box or P-box file that load_config reads.
std::string subst_path(const config_options &options);
std::string perm_path(const config_options &options);

// The cipher of the family the options choose, its name in JSON, what it is and which tools
// use it, and that with the key.
spn::cipher_kind cipher_of(const config_options &options);
const char *cipher_name(spn::cipher_kind kind);
const char *cipher_title(spn::cipher_kind kind);
std::string describe(spn::cipher_kind kind, std::uint16_t key);

// attack --differential and attack --linear (lastround.cpp): the last-round attacks, one
// round key's bits from chosen pairs or known pairs, and with --full every round key. Their
// options are lastround.cpp's own; attack (attack.cpp) adds them to its command.
struct round_attack_options;

std::shared_ptr<round_attack_options> add_round_attack_options(CLI::App &cmd, command_setup &setup);
// Whether the options ask for a last-round attack.
bool round_attack_asked(const round_attack_options &o);
// Checks them once the command line is read, with the command's files (files of them: PLAIN
// and CIPHER when 2) and whether a picture is asked for: throws CLI11's errors for usage
// errors.
void check_round_attack_options(round_attack_options &o, std::size_t files,
                                const std::string &plain, const std::string &cipher, bool picture);
// The files the attack reads, those given: its plaintexts, its ciphertexts, its oracle's keys.
std::vector<std::string> round_attack_inputs(const round_attack_options &o);
int run_round_attack(const round_attack_options &o, const command_setup &s);

// Modes of operation (encipher.cpp), for encipher, decipher and picture-cipher.

// --mode ecb|cbc|ctr and --iv HEX, and --pad where pad (its help) is not null; their checks
// once the command line is read (command_setup::check): a mode's name, --iv only with a mode
// that has one and in hexadecimal, --pad not with ctr.
struct mode_options {
    std::string mode_text = "ecb";
    spn::cipher_mode mode = spn::cipher_mode::ecb;
    std::string iv_text;
    bool iv_given = false;
    bool pad = false;
};

void add_mode_options(CLI::App &cmd, command_setup &setup, mode_options &o, const char *pad);
// The IV --iv gives, a digit for each 4 bits of the network's blocks: false after one message
// (a usage error: the command returns 2).
bool given_iv(const mode_options &o, const command_setup &s, spn::block *iv);
// An IV of the network's width from the system's random source: false after one message.
bool drawn_iv(const command_setup &s, spn::block *iv);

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

// The same for any files: each (name, content) written into dir as name, mode 0600, all or
// none, taking turns with other runs writing into dir.
bool write_files(const std::string &dir,
                 const std::vector<std::pair<std::string, std::string>> &files, bool force);

// Whether a file written whole (replace_file) may replace what path names: nothing, a regular
// file or a symbolic link to one, and none of the inputs of the command (by identity, through
// any name or link); and without force nothing at all, not even a link to nothing. False
// after one message "spnlab: PATH: reason", what ("a picture", "the output") naming the file
// in it.
bool may_replace(const std::string &path, const std::vector<std::string> &inputs, const char *what,
                 bool force);

// A file being written whole under a temporary name beside path (mode 0666 less the umask),
// put in place once complete: with force renamed over path (a symbolic link is replaced, not
// followed), without linked to path, which refuses a file that appeared meanwhile. A run that
// fails leaves path as it was and removes its temporary file, and so does a signal that ends
// the process (write.cpp). Each function returns false after one message "spnlab: PATH:
// reason", the temporary file then gone.
struct replacement {
    std::string path;
    std::string temp;
    int fd = -1;
    bool force = true;
};

bool start_replacement(const std::string &path, bool force, replacement &r);
bool write_replacement(replacement &r, const void *bytes, std::size_t n);
bool finish_replacement(replacement &r);
// Removes the temporary file: the run ends without writing path.
void abandon_replacement(replacement &r);

// Writes bytes to path whole or not at all, as a replacement: into a new temporary file in
// path's directory, put in place once complete (with force over what was there). The file has
// mode 0666 less the umask. False after one message "spnlab: PATH: reason".
bool replace_file(const std::string &path, const std::string &bytes, bool force);

} // namespace lab
