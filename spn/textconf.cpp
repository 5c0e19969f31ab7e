#include "spn/spn.hpp"

#include <cerrno>
#include <cstdlib>

namespace spn {

static bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static int hex_value(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The first character after any white space.
static int skip_blanks(std::FILE *in) {
    int c = std::getc(in);
    while (is_blank(c)) {
        c = std::getc(in);
    }
    return c;
}

// What a stream that ended or failed before a value was complete means.
static parse_result ended(std::FILE *in) {
    return std::ferror(in) ? parse_result::read_error : parse_result::invalid;
}

// Reads digits of the given base into value, failing on none or on a value above max. The
// character after the number is put back, so the next number sees it.
static parse_result parse_number(std::FILE *in, int c, unsigned base, unsigned max,
                                 unsigned *value) {
    unsigned v = 0;
    int digit = hex_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) {
        return c == EOF ? ended(in) : parse_result::invalid;
    }
    while (digit >= 0 && static_cast<unsigned>(digit) < base) {
        v = v * base + static_cast<unsigned>(digit);
        if (v > max) {
            return parse_result::invalid;
        }
        c = std::getc(in);
        digit = hex_value(c);
    }
    if (c == EOF) {
        if (std::ferror(in)) {
            return parse_result::read_error;
        }
    } else {
        std::ungetc(c, in);
    }
    *value = v;
    return parse_result::ok;
}

parse_result parse_key(std::FILE *in, std::uint16_t *key) {
    int c = skip_blanks(in);
    if (c == '0') {
        const int next = std::getc(in);
        if (next == 'x' || next == 'X') {
            c = std::getc(in);
        } else {
            // A plain leading zero: put back what followed it and read the zero as a digit.
            if (next == EOF && std::ferror(in)) {
                return parse_result::read_error;
            }
            if (next != EOF) {
                std::ungetc(next, in);
            }
        }
    }
    unsigned value = 0;
    const parse_result r = parse_number(in, c, 16, 0xFFFF, &value);
    if (r == parse_result::ok) {
        *key = static_cast<std::uint16_t>(value);
    }
    return r;
}

// Reads n decimal numbers into table, which is left alone unless all n are read and form a
// permutation of 0 .. n-1.
static parse_result parse_table(std::FILE *in, std::uint8_t *table, unsigned n,
                                bool (*check)(const std::uint8_t *)) {
    std::uint8_t entries[16];
    for (unsigned i = 0; i < n; ++i) {
        unsigned value = 0;
        const parse_result r = parse_number(in, skip_blanks(in), 10, 255, &value);
        if (r != parse_result::ok) {
            return r;
        }
        entries[i] = static_cast<std::uint8_t>(value);
    }
    if (!check(entries)) {
        return parse_result::invalid;
    }
    for (unsigned i = 0; i < n; ++i) {
        table[i] = entries[i];
    }
    return parse_result::ok;
}

parse_result parse_subst(std::FILE *in, std::uint8_t subst[16]) {
    return parse_table(in, subst, 16, check_subst);
}

parse_result parse_perm(std::FILE *in, std::uint8_t perm[8]) {
    return parse_table(in, perm, 8, check_perm);
}

namespace {

struct conf_messages {
    const char *open;    // through perror
    const char *read;    // through perror
    const char *invalid; // a line of its own
};

constexpr conf_messages key_messages{"Erreur ouverture fichier clé", "Erreur lecture fichier clé",
                                     "Fichier clé invalide"};
constexpr conf_messages subst_messages{"Erreur ouverture fichier substitution",
                                       "Erreur lecture fichier substitution",
                                       "Fichier substitution invalide"};
constexpr conf_messages perm_messages{"Erreur ouverture fichier permutation",
                                      "Erreur lecture fichier permutation",
                                      "Fichier permutation invalide"};

} // namespace

static std::FILE *open_conf(const char *path, const conf_messages &m, file_id *id) {
    std::FILE *in = std::fopen(path, "r");
    if (in == nullptr) {
        std::perror(m.open);
        std::exit(1);
    }
    if (id != nullptr && !identify(fileno(in), id)) {
        std::perror(m.read);
        std::exit(1);
    }
    return in;
}

// Closes a configuration file and ends the process unless it parsed.
static void close_conf(std::FILE *in, parse_result r, const conf_messages &m) {
    const int read_errno = errno;
    std::fclose(in); // read only: nothing can be lost on close
    if (r == parse_result::read_error) {
        errno = read_errno;
        std::perror(m.read);
        std::exit(1);
    }
    if (r == parse_result::invalid) {
        std::fprintf(stderr, "%s\n", m.invalid);
        std::exit(1);
    }
}

void read_key(const char *path, std::uint16_t *key, file_id *id) {
    std::FILE *in = open_conf(path, key_messages, id);
    close_conf(in, parse_key(in, key), key_messages);
}

void read_subst(const char *path, std::uint8_t subst[16], file_id *id) {
    std::FILE *in = open_conf(path, subst_messages, id);
    close_conf(in, parse_subst(in, subst), subst_messages);
}

void read_perm(const char *path, std::uint8_t perm[8], file_id *id) {
    std::FILE *in = open_conf(path, perm_messages, id);
    close_conf(in, parse_perm(in, perm), perm_messages);
}

} // namespace spn
