// The options of the commands that read a configuration, and reading the three files they
// name with the library's own parsers and checks, so that spnlab refuses exactly what the file
// tools refuse, with its own messages.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lab.hpp"
#include "spn/layers.hpp"
#include "spn/rawconf.hpp"
#include "spn/textconf.hpp"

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
        cmd.add_option("-s", options.subst, "the S-box file, instead of the one in DIR")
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
    return (!f.key ||
            read_text(path_of(options, options.key, key_file), key_file, spn::read_key_file, &c.key)) &&
           (!f.subst || read_text(subst_path(options), subst_file, spn::read_subst_file, c.subst)) &&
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
    // A table that is not a permutation could not be deciphered: the raw tools refuse it.
    if (f.subst && !spn::check_subst(subst)) {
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
