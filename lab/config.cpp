// The options of the commands that read a configuration, and reading the three files they
// name with the library's own parsers and checks, so that spnlab refuses exactly what the file
// tools refuse, with its own messages.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lab.hpp"
#include "results/searches.hpp"
#include "spn/layers.hpp"
#include "spn/rawconf.hpp"
#include "spn/textconf.hpp"
#include "study/attack.hpp"
#include "study/trail_search.hpp"

namespace lab {

void add_config_options(CLI::App &cmd, config_options &options, config_files files) {
    options.files = files;
    cmd.add_option("-c", options.dir, "directory of the configuration files (default .)")
        ->type_name("DIR")
        ->check(non_empty("directory"));
    if (files.key) {
        cmd.add_option("-k", options.key, "the key file, instead of the one in DIR")
            ->type_name("FILE")
            ->check(non_empty("file"));
    }
    if (files.subst) {
        cmd.add_option("-s", options.subst,
                       files.any_subst
                           ? "the S-box file (any 16 entries of 0..15), instead of the one in DIR"
                           : "the S-box file, instead of the one in DIR")
            ->type_name("FILE")
            ->check(non_empty("file"));
    }
    if (files.perm) {
        cmd.add_option("-p", options.perm, "the P-box file, instead of the one in DIR")
            ->type_name("FILE")
            ->check(non_empty("file"));
    }
    cmd.add_flag("--raw", options.raw,
                 "raw files and the permutation-final cipher (rawseal), not text files and the "
                 "whitened cipher (textseal)");
}

namespace {

// One configuration file: its name under -c, in text and raw form, and what a refusal says.
struct conf_file {
    const char *text_name;
    const char *raw_name;
    const char *invalid_text; // content that the text parser refuses
    const char *invalid_raw;  // raw bytes that are not a permutation
    const char *too_short;    // a raw file that ends early
};

constexpr conf_file key_file{"key.txt", "key.bin",
                             "not a key (a hexadecimal number of at most 16 bits)", "",
                             "too short for a key (2 bytes)"};
constexpr conf_file subst_file{"subst.txt", "subst.bin",
                               "not an S-box (16 decimal numbers, a permutation of 0..15)",
                               "not an S-box (its 16 bytes are not a permutation of 0..15)",
                               "too short for an S-box (16 bytes)"};
// The S-box of sbox, which need not be a permutation.
constexpr conf_file subst_entries_file{
    "subst.txt", "subst.bin", "not an S-box (16 decimal numbers, each 0..15)",
    "not an S-box (a byte of its 16 is above 15)", "too short for an S-box (16 bytes)"};
constexpr conf_file perm_file{
    "perm.txt", "perm.bin", "not a P-box (8 decimal numbers, a permutation of 0..7)",
    "not a P-box (its 8 bytes are not a permutation of 0..7)", "too short for a P-box (8 bytes)"};

std::string path_of(const config_options &options, const std::string &named,
                    const conf_file &file) {
    if (!named.empty()) {
        return named;
    }
    return options.dir + "/" + (options.raw ? file.raw_name : file.text_name);
}

// Reads one text file with the library's reader; false after reporting why it cannot be used.
template <typename T>
bool read_text(const std::string &path, const conf_file &file,
               spn::conf_result (*reader)(const char *, T *, spn::file_id *), T *dest) {
    switch (reader(path.c_str(), dest, nullptr)) {
    case spn::conf_result::ok:
        return true;
    case spn::conf_result::open_error:
    case spn::conf_result::read_error:
        report(path, std::strerror(errno));
        return false;
    case spn::conf_result::invalid:
        report(path, file.invalid_text);
        return false;
    }
    return false;
}

// Reads the first count bytes of one raw file; false after reporting why it cannot be used.
bool read_raw(const std::string &path, const conf_file &file, std::uint8_t *dest,
              std::size_t count) {
    switch (spn::read_raw_file_bytes(path.c_str(), dest, count)) {
    case spn::raw_read::ok:
        return true;
    case spn::raw_read::open_error:
    case spn::raw_read::read_error:
        report(path, std::strerror(errno));
        return false;
    case spn::raw_read::end:
        report(path, file.too_short);
        return false;
    }
    return false;
}

bool load_text(const config_options &options, spn::config &c) {
    const config_files &f = options.files;
    return (!f.key || read_text(path_of(options, options.key, key_file), key_file,
                                spn::read_key_file, &c.key)) &&
           (!f.subst || (f.any_subst ? read_text(subst_path(options), subst_entries_file,
                                                 spn::read_subst_entries_file, c.subst)
                                     : read_text(subst_path(options), subst_file,
                                                 spn::read_subst_file, c.subst))) &&
           (!f.perm || read_text(perm_path(options), perm_file, spn::read_perm_file, c.perm));
}

bool load_raw(const config_options &options, spn::config &c) {
    const config_files &f = options.files;
    std::uint8_t key[2];
    std::uint8_t subst[16];
    std::uint8_t perm[8];
    if ((f.key && !read_raw(path_of(options, options.key, key_file), key_file, key, 2)) ||
        (f.subst && !read_raw(subst_path(options), subst_file, subst, 16)) ||
        (f.perm && !read_raw(perm_path(options), perm_file, perm, 8))) {
        return false;
    }
    // A table that is not a permutation could not be deciphered: the raw tools refuse it, and
    // so does every command but sbox, which refuses only entries above 15.
    if (f.subst && f.any_subst && !spn::check_subst_entries(subst)) {
        report(subst_path(options), subst_entries_file.invalid_raw);
        return false;
    }
    if (f.subst && !f.any_subst && !spn::check_subst(subst)) {
        report(subst_path(options), subst_file.invalid_raw);
        return false;
    }
    if (f.perm && !spn::check_perm(perm)) {
        report(perm_path(options), perm_file.invalid_raw);
        return false;
    }
    if (f.key) {
        c.key = static_cast<std::uint16_t>(key[0] << 8 | key[1]);
    }
    if (f.subst) {
        std::copy(subst, subst + 16, c.subst);
    }
    if (f.perm) {
        std::copy(perm, perm + 8, c.perm);
    }
    return true;
}

} // namespace

std::vector<std::string> config_paths(const config_options &options) {
    std::vector<std::string> paths;
    if (options.files.key) {
        paths.push_back(path_of(options, options.key, key_file));
    }
    if (options.files.subst) {
        paths.push_back(subst_path(options));
    }
    if (options.files.perm) {
        paths.push_back(perm_path(options));
    }
    return paths;
}

CLI::Validator non_empty(const std::string &what) {
    return CLI::Validator(
        [what](const std::string &name) {
            return name.empty() ? "give a " + what + " name" : std::string();
        },
        "");
}

std::string subst_path(const config_options &options) {
    return path_of(options, options.subst, subst_file);
}

std::string perm_path(const config_options &options) {
    return path_of(options, options.perm, perm_file);
}

bool load_config(const config_options &options, spn::config &c) {
    return options.raw ? load_raw(options, c) : load_text(options, c);
}

spn::cipher_kind cipher_of(const config_options &options) {
    return options.raw ? spn::cipher_kind::final_perm : spn::cipher_kind::whitened;
}

const char *cipher_name(spn::cipher_kind kind) {
    return kind == spn::cipher_kind::whitened ? "whitened" : "final";
}

const char *cipher_title(spn::cipher_kind kind) {
    return kind == spn::cipher_kind::whitened ? "whitened cipher of textseal"
                                              : "permutation-final cipher of rawseal";
}

std::string describe(spn::cipher_kind kind, std::uint16_t key) {
    char line[96];
    std::snprintf(line, sizeof line, "%s, key 0x%04X: K0 = 0x%02X, K1 = 0x%02X", cipher_title(kind),
                  key, key >> 8, key & 0xFF);
    return line;
}

} // namespace lab

namespace lab {

namespace {

// The tools' cipher that a preset name (or no --network) means, with the configuration's
// --raw: no name is the family's own.
bool tool_kind_of(const command_setup &s, spn::cipher_kind *kind) {
    const std::string &name = s.network_files.network;
    if (name.empty()) {
        *kind = cipher_of(s.config);
        return true;
    }
    if (name == "whitened" || name == "final") {
        *kind = name == "whitened" ? spn::cipher_kind::whitened : spn::cipher_kind::final_perm;
        return true;
    }
    return false;
}

// Reads a whole small file; false after reporting why it cannot be read.
bool read_whole(const std::string &path, std::string *text) {
    std::FILE *in = std::fopen(path.c_str(), "r");
    if (in == nullptr) {
        report(path, std::strerror(errno));
        return false;
    }
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
        text->append(buf, n);
        if (text->size() > 1024 * 1024) {
            std::fclose(in);
            report(path, "too large for a network or keys file (1 MiB at most)");
            return false;
        }
    }
    const bool failed = std::ferror(in) != 0;
    const int read_errno = errno;
    std::fclose(in); // read only: nothing can be lost on close
    if (failed) {
        report(path, std::strerror(read_errno));
        return false;
    }
    return true;
}

void report_line(const std::string &path, const spn::parse_error &e) {
    report(path, "line " + std::to_string(e.line) + ": " + e.message);
}

// A round key of the keys line that no step mixes in is most likely a step left out: said
// once, on standard error, and the network is used as it is.
void warn_unused_keys(const std::string &path, const spn::network &n) {
    const unsigned unused = spn::unused_keys(n);
    const int count = std::popcount(unused);
    if (count == 0) {
        return;
    }
    std::string names;
    int seen = 0;
    for (unsigned k = 0; k < n.key_count; ++k) {
        if (((unused >> k) & 1U) != 0) {
            names += seen == 0 ? "" : seen + 1 == count ? " and " : ", ";
            names += n.key_names[k];
            ++seen;
        }
    }
    report(path, std::string("warning: no step mixes in ") + names +
                     (count == 1 ? ", a key of the keys line (its keys file gives it a line all "
                                   "the same)"
                                 : ", keys of the keys line (its keys file gives each a line all "
                                   "the same)"));
}

} // namespace

bool read_network_file(const std::string &path, spn::network &n) {
    std::string text;
    spn::parse_error e;
    if (!read_whole(path, &text)) {
        return false;
    }
    if (!spn::parse_network(text, n, e)) {
        report_line(path, e);
        return false;
    }
    warn_unused_keys(path, n);
    return true;
}

bool is_named_network(const std::string &name) {
    return name == "heys" || name == "present80" || name == "present128" || name == "gift64";
}

namespace {

// The real cipher a --network name names: its full network, or false for any other name.
bool real_cipher(const std::string &name, spn::network &n) {
    return name != "heys" && is_named_network(name) &&
           spn::preset_network(name, nullptr, nullptr, n);
}

} // namespace

void check_network_options(command_setup &s) {
    network_options &o = s.network_files;
    spn::network n{};
    const bool real = real_cipher(o.network, n);
    const std::string ciphers = "the real ciphers present80, present128 and gift64";
    if (!o.rounds_text.empty() && !real && o.rounds_of_any) {
        std::uint64_t r = 0;
        if (!parse_decimal(o.rounds_text, spn::max_search_rounds, &r) || r == 0) {
            throw CLI::ValidationError("--rounds", spn::printable_text(o.rounds_text) +
                                                       " is not a round count: give 1 to the "
                                                       "network's number of S-layers");
        }
        o.rounds = static_cast<unsigned>(r);
    } else if (!o.rounds_text.empty()) {
        if (!real) {
            throw CLI::ValidationError("--rounds", "goes with " + ciphers +
                                                       ", which it cuts to their first rounds");
        }
        std::uint64_t r = 0;
        if (!parse_decimal(o.rounds_text, n.full_rounds, &r) || r == 0) {
            throw CLI::ValidationError(
                "--rounds", spn::printable_text(o.rounds_text) + " is not a round count of " +
                                o.network + ": give 1 to " + std::to_string(n.full_rounds));
        }
        o.rounds = static_cast<unsigned>(r);
    }
    if (o.master_key.empty()) {
        return;
    }
    if (!real) {
        throw CLI::ValidationError("--key", "a master key goes with " + ciphers +
                                                ", whose key schedules derive the round keys; "
                                                "give other networks' round keys with --keys");
    }
    if (!o.keys.empty()) {
        throw CLI::ExcludesError("--key", "--keys");
    }
    std::uint8_t master[spn::max_master_key_bytes];
    std::string why;
    if (!spn::parse_master_key(o.master_key, n.schedule, master, &why)) {
        throw CLI::ValidationError("--key", why);
    }
}

bool network_shape(const std::string &name, spn::network &n) {
    constexpr std::uint8_t identity[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    return spn::preset_network(name, identity, identity, n) || read_network_file(name, n);
}

void add_network_options(CLI::App &cmd, network_options &options, bool keys) {
    cmd.add_option("--network", options.network,
                   "the network: whitened, final (the tools' ciphers, on the configuration's "
                   "tables), heys, present80, present128, gift64, or a network file")
        ->type_name("NAME|FILE")
        ->check(non_empty("network"));
    cmd.add_option("--rounds", options.rounds_text,
                   "present80, present128 and gift64 cut to their first R rounds (1 to 31, 31, "
                   "28)")
        ->type_name("R");
    if (keys) {
        cmd.add_option("--keys", options.keys,
                       "the round keys, one a line (for the tools' ciphers: instead of the key "
                       "file)")
            ->type_name("FILE")
            ->check(non_empty("file"));
        cmd.add_option("--key", options.master_key,
                       "the master key of present80 (20 hexadecimal digits), present128 or "
                       "gift64 (32), whose key schedule derives the round keys")
            ->type_name("HEX");
    }
}

unsigned block_width_of(const command_setup &s) {
    const std::string &network = s.network_files.network;
    if (network.empty() || network == "whitened" || network == "final") {
        return 8;
    }
    spn::network n{};
    if (real_cipher(network, n)) {
        return n.width;
    }
    // A network file read quietly: what is wrong with it is said once it is read for the run.
    std::string text;
    std::FILE *in = network == "heys" ? nullptr : std::fopen(network.c_str(), "r");
    if (in != nullptr) {
        char buf[4096];
        std::size_t got = 0;
        while (text.size() <= 1024 * 1024 && (got = std::fread(buf, 1, sizeof buf, in)) > 0) {
            text.append(buf, got);
        }
        std::fclose(in); // read only: nothing can be lost on close
    }
    spn::parse_error e;
    return in != nullptr && spn::parse_network(text, n, e) ? std::max(n.width, 16U) : 16;
}

bool on_tool_cipher(const command_setup &s) {
    spn::cipher_kind kind{};
    return tool_kind_of(s, &kind);
}

std::vector<std::string> network_paths(const command_setup &s, bool keys) {
    std::vector<std::string> paths;
    if (on_tool_cipher(s)) {
        config_options tables = s.config;
        tables.files.key = tables.files.key && keys && s.network_files.keys.empty();
        paths = config_paths(tables);
    } else if (!is_named_network(s.network_files.network)) {
        paths.push_back(s.network_files.network);
    }
    if (keys && !s.network_files.keys.empty()) {
        paths.push_back(s.network_files.keys);
    }
    return paths;
}

bool load_network(command_setup &s, bool keys) {
    spn::cipher_kind kind{};
    const bool tool = tool_kind_of(s, &kind);
    const bool key_from_config = tool && keys && s.network_files.keys.empty();
    if (tool) {
        config_options tables = s.config;
        tables.files.key = tables.files.key && key_from_config;
        if (!load_config(tables, s.c)) {
            return false;
        }
        // Unread tables stay as they are: the identity, so that the network is whole.
        if (!tables.files.subst) {
            for (unsigned i = 0; i < 16; ++i) {
                s.c.subst[i] = static_cast<std::uint8_t>(i);
            }
        }
        if (!tables.files.perm) {
            for (unsigned i = 0; i < 8; ++i) {
                s.c.perm[i] = static_cast<std::uint8_t>(i);
            }
        }
        spn::tool_network(kind, s.c.perm, s.c.subst, s.net);
        if (key_from_config) {
            spn::tool_network_keys(s.c.key, s.keys);
        }
    } else if (s.network_files.network == "heys") {
        spn::heys_network(s.net);
    } else if (real_cipher(s.network_files.network, s.net)) {
        if (s.network_files.rounds != 0) {
            spn::cipher_network(s.network_files.network, s.network_files.rounds, s.net);
        }
    } else if (!read_network_file(s.network_files.network, s.net)) {
        return false;
    }
    // A network that mixes in no round key has none to read.
    if (!keys || key_from_config || (s.net.key_count == 0 && s.network_files.keys.empty())) {
        return true;
    }
    if (!s.network_files.master_key.empty()) {
        std::string why;
        spn::parse_master_key(s.network_files.master_key, s.net.schedule, s.master, &why);
        spn::schedule_keys(s.net, s.master, s.keys);
        return true;
    }
    if (s.network_files.keys.empty() && spn::has_schedule(s.net)) {
        report(network_label(s), "its round keys: give the master key with --key HEX (" +
                                     std::to_string(2 * spn::master_key_bytes(s.net.schedule)) +
                                     " hexadecimal digits), or independent round keys with "
                                     "--keys FILE");
        return false;
    }
    if (s.network_files.keys.empty()) {
        report(network_label(s), std::string("its round keys are not in a configuration: give "
                                             "them with --keys FILE (spnlab keygen --network ") +
                                     network_label(s) + " writes one)");
        return false;
    }
    return read_keys_file(s.network_files.keys, s.net, s.keys);
}

bool read_keys_file(const std::string &path, const spn::network &n, spn::block keys[]) {
    std::string text;
    spn::parse_error e;
    if (!read_whole(path, &text)) {
        return false;
    }
    if (!spn::parse_round_keys(text, n, keys, e)) {
        report_line(path, e);
        return false;
    }
    return true;
}

// The oracle's round keys: a keys file, or for the real ciphers their master key too, a line of
// hexadecimal digits (as keygen writes key.txt), whose schedule gives them.
bool read_oracle_keys(const std::string &path, const spn::network &n, spn::block keys[]) {
    if (spn::has_schedule(n)) {
        std::string text;
        if (!read_whole(path, &text)) {
            return false;
        }
        // the lines that are not blank nor comments: a master key is one
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t next = text.find('\n', at);
            next = next == std::string::npos ? text.size() : next;
            std::string l = text.substr(at, next - at);
            while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) {
                l.pop_back();
            }
            if (!l.empty() && l[0] != '#') {
                lines.push_back(l);
            }
            at = next + 1;
        }
        std::uint8_t master[spn::max_master_key_bytes] = {};
        std::string why;
        if (lines.size() == 1 && spn::parse_master_key(lines[0], n.schedule, master, &why)) {
            spn::schedule_keys(n, master, keys);
            return true;
        }
    }
    return read_keys_file(path, n, keys);
}

std::uint16_t tool_key_of(const command_setup &s) {
    return static_cast<std::uint16_t>(s.keys[0] << 8 | s.keys[1]);
}

results::json cipher_json(const command_setup &s) {
    return results::cipher_header(s.net, s.keys, network_label(s), s.network_files.network.empty());
}

results::json cipher_name_json(const command_setup &s) {
    const bool tool = on_tool_cipher(s);
    return results::cipher_name(tool ? cipher_name(kind_of_network(s.net)) : network_label(s),
                                tool);
}

spn::cipher_kind kind_of_network(const spn::network &n) {
    return std::string(n.name) == "whitened" ? spn::cipher_kind::whitened
                                             : spn::cipher_kind::final_perm;
}

std::string command_title(const command_setup &s) {
    return on_tool_cipher(s) ? describe(kind_of_network(s.net), tool_key_of(s))
                             : describe_network(s);
}

CLI::Option *add_block_argument(CLI::App &cmd, command_setup &setup, block_argument &a,
                                const std::string &description) {
    a.option = a.many ? cmd.add_option(a.name, a.texts, description)
                      : cmd.add_option(a.name, a.text, description);
    setup.blocks.push_back(&a);
    return a.option;
}

std::string describe_network(const command_setup &s) {
    const spn::network &n = s.net;
    char line[160];
    std::snprintf(line, sizeof line,
                  "%s: %u-bit blocks, %u S-boxes of 4 bits a layer, %u round key%s of %u bits",
                  network_title(s).substr(4).c_str(), n.width, n.width / 4, n.key_count,
                  n.key_count == 1 ? "" : "s", n.width);
    std::string text = line;
    if (spn::has_schedule(n)) {
        text += std::string("; ") + spn::schedule_name(n.schedule) + ", " +
                std::to_string(n.rounds) + " of " + std::to_string(n.full_rounds) + " rounds";
        if (s.keys_given && !s.network_files.master_key.empty()) {
            text += ", round keys from the master key " + master_key_text(s);
        } else if (s.keys_given) {
            text += ", independent round keys";
        }
    }
    return text;
}

std::string master_key_text(const command_setup &s) {
    std::string hex;
    char digits[4];
    for (unsigned i = 0; i < spn::master_key_bytes(s.net.schedule); ++i) {
        std::snprintf(digits, sizeof digits, "%02X", s.master[i]);
        hex += digits;
    }
    return hex;
}

bool searchable_here(const command_setup &s) {
    if (spn::searchable(s.net)) {
        return true;
    }
    report(network_label(s),
           results::not_searchable(s.net, "attack --differential, attack --linear"));
    return false;
}

std::string network_label(const command_setup &s) {
    if (s.network_files.network.empty()) {
        return s.net.name;
    }
    return s.network_files.network;
}

bool whole_byte_blocks(const command_setup &s, const char *what) {
    if (s.net.width % 8 == 0) {
        return true;
    }
    report(network_label(s), std::to_string(s.net.width) +
                                 "-bit blocks are not a whole number of bytes: " + what +
                                 " take networks of 8, 16, 24 .. 64 bits");
    return false;
}

std::string network_title(const command_setup &s) {
    if (on_tool_cipher(s)) {
        return std::string("the ") + cipher_title(kind_of_network(s.net));
    }
    if (is_named_network(s.network_files.network)) {
        return "the network " + s.network_files.network;
    }
    return "the network in " + s.network_files.network;
}

} // namespace lab
