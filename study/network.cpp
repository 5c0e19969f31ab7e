// Networks: their layers on a block, their steps each way, the presets, and the network and
// keys files.
#include "study/network.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "spn/layers.hpp"

namespace spn {

namespace {

constexpr std::uint8_t heys_sbox[16] = {0xE, 0x4, 0xD, 0x1, 0x2, 0xF, 0xB, 0x8,
                                        0x3, 0xA, 0x6, 0xC, 0x5, 0x9, 0x0, 0x7};
constexpr std::uint8_t heys_pbox[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

void set_name(char *dest, std::size_t size, std::string_view name) {
    const std::size_t n = name.size() < size - 1 ? name.size() : size - 1;
    std::memcpy(dest, name.data(), n);
    dest[n] = '\0';
}

void add_step(network &n, step_kind kind, std::uint8_t key = 0) {
    n.steps[n.step_count++] = {kind, key};
}

} // namespace

void finish_network(network &n) {
    for (unsigned i = 0; i < 16; ++i) {
        n.inverse_sbox[n.sbox[i] & 0x0F] = static_cast<std::uint8_t>(i);
    }
    for (unsigned i = 0; i < n.width; ++i) {
        n.inverse_pbox[n.pbox[i] % n.width] = static_cast<std::uint8_t>(i);
    }
}

void tool_network(cipher_kind kind, const std::uint8_t perm[8], const std::uint8_t subst[16],
                  network &n) {
    n = network{};
    set_name(n.name, sizeof n.name, kind == cipher_kind::whitened ? "whitened" : "final");
    n.width = 8;
    std::memcpy(n.sbox, subst, 16);
    std::memcpy(n.pbox, perm, 8);
    for (const step s : cipher_steps(kind, direction::encipher)) {
        n.steps[n.step_count++] = s;
    }
    n.key_count = tool_round_keys;
    set_name(n.key_names[0], max_key_name, "K0");
    set_name(n.key_names[1], max_key_name, "K1");
    finish_network(n);
}

void heys_network(network &n) {
    n = network{};
    set_name(n.name, sizeof n.name, "heys");
    n.width = 16;
    std::memcpy(n.sbox, heys_sbox, 16);
    std::memcpy(n.pbox, heys_pbox, 16);
    n.key_count = 5;
    for (unsigned k = 0; k < 5; ++k) {
        const char names[][3] = {"K1", "K2", "K3", "K4", "K5"};
        set_name(n.key_names[k], max_key_name, names[k]);
    }
    for (std::uint8_t round = 0; round < 3; ++round) {
        add_step(n, step_kind::key, round);
        add_step(n, step_kind::subst);
        add_step(n, step_kind::perm);
    }
    add_step(n, step_kind::key, 3);
    add_step(n, step_kind::subst);
    add_step(n, step_kind::key, 4);
    finish_network(n);
}

namespace {

struct cipher_preset {
    const char *name;
    key_schedule schedule;
    unsigned full_rounds;
};

constexpr cipher_preset cipher_presets[] = {{"present80", key_schedule::present80, 31},
                                            {"present128", key_schedule::present128, 31},
                                            {"gift64", key_schedule::gift64, 28}};

void numbered_names(char names[][max_key_name], char letter, unsigned count) {
    for (unsigned k = 0; k < count; ++k) {
        const std::string name = letter + std::to_string(k + 1);
        set_name(names[k], max_key_name, name);
    }
}

} // namespace

bool cipher_network(std::string_view name, unsigned rounds, network &n) {
    const cipher_preset *preset = nullptr;
    for (const cipher_preset &p : cipher_presets) {
        preset = name == p.name ? &p : preset;
    }
    if (preset == nullptr || rounds < 1 || rounds > preset->full_rounds) {
        return false;
    }
    n = network{};
    set_name(n.name, sizeof n.name, preset->name);
    n.width = 64;
    n.schedule = preset->schedule;
    n.full_rounds = preset->full_rounds;
    n.rounds = rounds;
    if (preset->schedule == key_schedule::gift64) {
        std::memcpy(n.sbox, gift_sbox, 16);
        std::memcpy(n.pbox, gift64_pbox, 64);
        n.key_count = rounds;
        n.constant_count = rounds;
        for (unsigned r = 0; r < rounds; ++r) {
            add_step(n, step_kind::subst);
            add_step(n, step_kind::perm);
            add_step(n, step_kind::key, static_cast<std::uint8_t>(r));
            add_step(n, step_kind::constant, static_cast<std::uint8_t>(r));
            n.constants[r] = gift64_round_constant(r + 1);
        }
    } else {
        std::memcpy(n.sbox, present_sbox, 16);
        present_pbox(n.pbox);
        n.key_count = rounds + 1;
        for (unsigned r = 0; r < rounds; ++r) {
            add_step(n, step_kind::key, static_cast<std::uint8_t>(r));
            add_step(n, step_kind::subst);
            add_step(n, step_kind::perm);
        }
        add_step(n, step_kind::key, static_cast<std::uint8_t>(rounds));
    }
    numbered_names(n.key_names, 'K', n.key_count);
    numbered_names(n.constant_names, 'C', n.constant_count);
    finish_network(n);
    return true;
}

bool has_schedule(const network &n) {
    return n.schedule != key_schedule::none;
}

void schedule_keys(const network &n, const std::uint8_t *master, block keys[max_round_keys]) {
    schedule_round_keys(n.schedule, master, n.key_count, keys);
}

bool parse_master_key(std::string_view text, key_schedule s, std::uint8_t key[max_master_key_bytes],
                      std::string *why) {
    const unsigned digits = 2 * master_key_bytes(s);
    const std::string_view hex =
        text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? text.substr(2)
                                                                                : text;
    for (const char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            *why = printable_text(text) + " is not hexadecimal: the " + schedule_name(s) +
                   " key is " + std::to_string(digits) + " hexadecimal digits";
            return false;
        }
    }
    if (hex.size() != digits) {
        *why = "the " + std::string(schedule_name(s)) + " key is " + std::to_string(digits) +
               " hexadecimal digits, not " + std::to_string(hex.size());
        return false;
    }
    for (unsigned i = 0; i < digits; ++i) {
        const auto c = static_cast<unsigned char>(hex[i]);
        const unsigned digit = std::isdigit(c) != 0 ? c - '0' : (c | 0x20U) - 'a' + 10;
        key[i / 2] = static_cast<std::uint8_t>(i % 2 == 0 ? digit << 4 : key[i / 2] | digit);
    }
    return true;
}

bool preset_network(std::string_view name, const std::uint8_t perm[8], const std::uint8_t subst[16],
                    network &n) {
    for (const cipher_preset &p : cipher_presets) {
        if (name == p.name) {
            return cipher_network(name, p.full_rounds, n);
        }
    }
    if (name == "whitened" || name == "final") {
        tool_network(name == "whitened" ? cipher_kind::whitened : cipher_kind::final_perm, perm,
                     subst, n);
        return true;
    }
    if (name == "heys") {
        heys_network(n);
        return true;
    }
    return false;
}

bool is_tool_network(const network &n) {
    return std::strcmp(n.name, "whitened") == 0 || std::strcmp(n.name, "final") == 0;
}

void tool_network_keys(std::uint16_t key, block keys[2]) {
    std::uint8_t bytes[tool_round_keys];
    split_key(key, bytes);
    keys[0] = bytes[0];
    keys[1] = bytes[1];
}

bool exact_width(const network &n) {
    return n.width <= max_exact_bits;
}

block nibble_mask(block v) {
    block m = 0;
    for (unsigned j = 0; j < max_nibbles; ++j) {
        m |= nibble_of(v, j) != 0 ? nibble_at(0xF, j) : 0;
    }
    return m;
}

unsigned active_nibbles(block v, unsigned positions[max_nibbles]) {
    unsigned k = 0;
    for (unsigned j = 0; j < max_nibbles; ++j) {
        if (nibble_of(v, j) != 0) {
            positions[k++] = j;
        }
    }
    return k;
}

unsigned active_nibble_count(block v) {
    unsigned positions[max_nibbles];
    return active_nibbles(v, positions);
}

block deposit_bits(std::uint64_t value, block mask) {
    block out = 0;
    for (unsigned b = 0; b < max_block_bits; ++b) {
        if (((mask >> b) & 1U) != 0) {
            out |= (value & 1U) << b;
            value >>= 1;
        }
    }
    return out;
}

std::vector<unsigned> bit_positions(std::uint64_t mask) {
    std::vector<unsigned> positions;
    for (unsigned b = 0; b < 64; ++b) {
        if (((mask >> b) & 1U) != 0) {
            positions.push_back(b);
        }
    }
    return positions;
}

block block_mask(const network &n) {
    return n.width >= 64 ? ~block{0} : (block{1} << n.width) - 1;
}

block substitute(const network &n, block x, bool inverse) {
    const std::uint8_t *table = inverse ? n.inverse_sbox : n.sbox;
    block out = 0;
    for (unsigned j = 0; j < n.width / 4; ++j) {
        out |= nibble_at(table[nibble_of(x, j)], j);
    }
    return out;
}

block permute(const network &n, block x, bool inverse) {
    const std::uint8_t *table = inverse ? n.inverse_pbox : n.pbox;
    block out = 0;
    for (unsigned i = 0; i < n.width; ++i) {
        out |= ((x >> i) & 1U) << table[i];
    }
    return out;
}

block apply_network_step(const network &n, step s, block x, const block keys[]) {
    switch (s.kind) {
    case step_kind::key:
        return static_cast<block>(x ^ keys[s.key]);
    case step_kind::subst:
        return substitute(n, x, false);
    case step_kind::inv_subst:
        return substitute(n, x, true);
    case step_kind::perm:
        return permute(n, x, false);
    case step_kind::inv_perm:
        return permute(n, x, true);
    case step_kind::constant:
        return x ^ n.constants[s.key];
    }
    return x;
}

unsigned network_steps(const network &n, direction dir, step out[max_network_steps]) {
    for (unsigned i = 0; i < n.step_count; ++i) {
        out[i] =
            dir == direction::encipher ? n.steps[i] : inverse_of(n.steps[n.step_count - 1 - i]);
    }
    return n.step_count;
}

block run_network(const network &n, direction dir, block x, const block keys[]) {
    step ops[max_network_steps];
    const unsigned count = network_steps(n, dir, ops);
    for (unsigned i = 0; i < count; ++i) {
        x = apply_network_step(n, ops[i], x, keys);
    }
    return x;
}

unsigned trace_network(const network &n, direction dir, block x, const block keys[],
                       step ops[max_network_steps], block values[max_network_steps]) {
    const unsigned count = network_steps(n, dir, ops);
    for (unsigned i = 0; i < count; ++i) {
        x = apply_network_step(n, ops[i], x, keys);
        values[i] = x;
    }
    return count;
}

void network_codebook(const network &n, direction dir, const block keys[], small_block book[]) {
    step ops[max_network_steps];
    const unsigned count = network_steps(n, dir, ops);
    const unsigned size = 1U << n.width;
    // Each layer once over every block, as a table; then a step over the codebook is one
    // lookup, or one XOR, a block.
    std::vector<small_block> tables[4];
    const step_kind layers[4] = {step_kind::subst, step_kind::inv_subst, step_kind::perm,
                                 step_kind::inv_perm};
    for (unsigned i = 0; i < count; ++i) {
        for (unsigned t = 0; t < 4; ++t) {
            if (ops[i].kind == layers[t] && tables[t].empty()) {
                tables[t].resize(size);
                for (unsigned x = 0; x < size; ++x) {
                    tables[t][x] = static_cast<small_block>(apply_network_step(n, ops[i], x, keys));
                }
            }
        }
    }
    for (unsigned x = 0; x < size; ++x) {
        book[x] = static_cast<small_block>(x);
    }
    for (unsigned i = 0; i < count; ++i) {
        const step s = ops[i];
        if (s.kind == step_kind::key || s.kind == step_kind::constant) {
            const auto k = static_cast<small_block>(s.kind == step_kind::key ? keys[s.key]
                                                                             : n.constants[s.key]);
            for (unsigned x = 0; x < size; ++x) {
                book[x] = static_cast<small_block>(book[x] ^ k);
            }
            continue;
        }
        unsigned t = 0;
        while (layers[t] != s.kind) {
            ++t;
        }
        const small_block *table = tables[t].data();
        for (unsigned x = 0; x < size; ++x) {
            book[x] = table[book[x]];
        }
    }
}

void transform_blocks(unsigned width, const small_block book[], std::uint8_t *buf, std::size_t n) {
    if (width == 8) {
        for (std::size_t i = 0; i < n; ++i) {
            buf[i] = static_cast<std::uint8_t>(book[buf[i]]);
        }
        return;
    }
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        const small_block y = book[static_cast<unsigned>(buf[i]) << 8 | buf[i + 1]];
        buf[i] = static_cast<std::uint8_t>(y >> 8);
        buf[i + 1] = static_cast<std::uint8_t>(y & 0xFF);
    }
}

std::string network_step_name(const network &n, step s) {
    // The layers are named as in the tools' ciphers; a key step by the network's own name.
    if (s.kind == step_kind::key) {
        return std::string("xor ") + n.key_names[s.key];
    }
    if (s.kind == step_kind::constant) {
        return std::string("xor ") + n.constant_names[s.key];
    }
    return tool_step_name(s);
}

std::string hex_of_width(unsigned width, block v) {
    char s[24];
    std::snprintf(s, sizeof s, "0x%0*llX", static_cast<int>(width / 4),
                  static_cast<unsigned long long>(v));
    return s;
}

bool has_constant_steps(const network &n) {
    for (unsigned i = 0; i < n.step_count; ++i) {
        if (n.steps[i].kind == step_kind::constant) {
            return true;
        }
    }
    return false;
}

unsigned s_layer_count(const network &n) {
    unsigned count = 0;
    for (unsigned i = 0; i < n.step_count; ++i) {
        count += n.steps[i].kind == step_kind::subst ? 1 : 0;
    }
    return count;
}

unsigned key_bits(const network &n) {
    return n.key_count * n.width;
}

std::uint64_t unused_keys(const network &n) {
    std::uint64_t unused = n.key_count == 0 ? 0 : ~std::uint64_t{0} >> (64 - n.key_count);
    for (unsigned i = 0; i < n.step_count; ++i) {
        if (n.steps[i].kind == step_kind::key) {
            unused &= ~(std::uint64_t{1} << n.steps[i].key);
        }
    }
    return unused;
}

// The files.

namespace {

// The words of a line, split at blanks.
std::vector<std::string> words_of(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// A decimal number of at most max, digits only and no leading zero but for 0 itself.
bool decimal(const std::string &word, unsigned max, unsigned *value) {
    if (word.empty() || word.size() > 5 || (word[0] == '0' && word.size() > 1)) {
        return false;
    }
    unsigned v = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > max) {
        return false;
    }
    *value = v;
    return true;
}

// Reads n table entries, each below n, each once, from words[1 ..]; what is wrong otherwise.
std::string read_table(const std::vector<std::string> &words, unsigned n, const char *what,
                       std::uint8_t *table) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i].find(',') != std::string::npos) {
            return std::string("the ") + what + "'s entries are separated by blanks, not by commas";
        }
    }
    if (words.size() - 1 != n) {
        return std::string("the ") + what + " has " + std::to_string(words.size() - 1) +
               (words.size() == 2 ? " entry" : " entries") + " where " + std::to_string(n) +
               " are needed";
    }
    std::uint64_t seen = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned v = 0;
        const std::string &w = words[i + 1];
        if (!decimal(w, n - 1, &v)) {
            const bool leading_zero = w.size() > 1 && w[0] == '0' &&
                                      w.find_first_not_of("0123456789") == std::string::npos;
            return std::string("the ") + what + "'s entry " + printable_text(w) +
                   " is not a number from 0 to " + std::to_string(n - 1) +
                   (leading_zero ? ": a number has no leading zero" : "");
        }
        if (((seen >> v) & 1U) != 0) {
            return std::string("the ") + what + " is not a permutation: " + w + " comes twice";
        }
        seen |= std::uint64_t{1} << v;
        table[i] = static_cast<std::uint8_t>(v);
    }
    return "";
}

// A hexadecimal number with an optional 0x, of any number of digits: whether it is one, and
// its value, or a value above every block's when it is wider than 64 bits (wide set).
bool hexadecimal(const std::string &w, block *value, bool *wide) {
    const std::size_t digits = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X') ? 2 : 0;
    if (w.size() <= digits) {
        return false;
    }
    block v = 0;
    *wide = false;
    for (std::size_t i = digits; i < w.size(); ++i) {
        const auto c = static_cast<unsigned char>(w[i]);
        if (std::isxdigit(c) == 0) {
            return false;
        }
        const unsigned digit = std::isdigit(c) != 0 ? c - '0' : (c | 0x20U) - 'a' + 10;
        *wide = *wide || (v >> 60) != 0;
        v = v << 4 | digit;
    }
    *value = v;
    return true;
}

// Whether v fits the network's block.
bool fits(const network &n, block v, bool wide) {
    return !wide && (v & ~block_mask(n)) == 0;
}

bool key_name_ok(const std::string &name) {
    if (name.empty() || name.size() >= max_key_name || name == "S" || name == "P" ||
        std::isalpha(static_cast<unsigned char>(name[0])) == 0) {
        return false;
    }
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') {
            return false;
        }
    }
    return true;
}

bool fail(parse_error &error, unsigned line, std::string message) {
    error = {line, std::move(message)};
    return false;
}

// A comment after a line's first word: false, with the line and the reason.
bool no_comment_after(const std::vector<std::string> &words, unsigned line, parse_error &error) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i][0] == '#') {
            std::string comment = words[i];
            for (std::size_t j = i + 1; j < words.size(); ++j) {
                comment += " " + words[j];
            }
            return fail(error, line,
                        "a comment must stand on its own line: " + printable_text(comment));
        }
    }
    return true;
}

// Splits text into lines, numbered from 1, and their words, leaving out the lines of no word
// (blank ones, whatever blanks they hold) and comments.
struct numbered_line {
    unsigned number;
    std::string text;
    std::vector<std::string> words;
};

std::vector<numbered_line> content_lines(std::string_view text, unsigned *last) {
    std::vector<numbered_line> lines;
    unsigned number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++number;
        std::string line(text.substr(at, end - at));
        at = end + 1;
        std::vector<std::string> words = words_of(line);
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        lines.push_back({number, std::move(line), std::move(words)});
    }
    *last = number;
    return lines;
}

} // namespace

bool parse_network(std::string_view text, network &n, parse_error &error) {
    network parsed{};
    unsigned last = 0;
    const std::vector<numbered_line> lines = content_lines(text, &last);
    // constants comes last: it is the one keyword a network may go without.
    constexpr unsigned keyword_count = 6;
    constexpr const char *keywords[keyword_count] = {"width", "sbox",  "pbox",
                                                     "keys",  "steps", "constants"};
    unsigned line_of[keyword_count] = {}; // where each keyword stands, 0 while it has not come
    std::vector<std::string> words_for[keyword_count];
    for (const numbered_line &l : lines) {
        std::vector<std::string> words = l.words;
        unsigned k = 0;
        while (k < keyword_count && words[0] != keywords[k]) {
            ++k;
        }
        if (k == keyword_count) {
            return fail(error, l.number,
                        "unknown word " + printable_text(words[0]) +
                            ": a line starts with width, sbox, pbox, "
                            "keys, constants or steps");
        }
        if (!no_comment_after(words, l.number, error)) {
            return false;
        }
        if (line_of[k] != 0) {
            return fail(error, l.number,
                        std::string("a second ") + keywords[k] + " line (the first is line " +
                            std::to_string(line_of[k]) + ")");
        }
        line_of[k] = l.number;
        words_for[k] = std::move(words);
    }
    for (unsigned k = 0; k + 1 < keyword_count; ++k) {
        if (line_of[k] == 0) {
            return fail(error, last + 1, std::string("no ") + keywords[k] + " line");
        }
    }
    // width
    unsigned width = 0;
    if (words_for[0].size() != 2 || !decimal(words_for[0][1], max_block_bits, &width) ||
        width < 8 || width % 4 != 0) {
        return fail(error, line_of[0], "the width is a multiple of 4 from 8 to 64 bits");
    }
    parsed.width = width;
    if (std::string why = read_table(words_for[1], 16, "S-box", parsed.sbox); !why.empty()) {
        return fail(error, line_of[1], why);
    }
    if (std::string why = read_table(words_for[2], width, "P-box", parsed.pbox); !why.empty()) {
        return fail(error, line_of[2], why);
    }
    // keys
    const std::vector<std::string> &keys = words_for[3];
    if (keys.size() - 1 > max_round_keys) {
        return fail(error, line_of[3],
                    "more than " + std::to_string(max_round_keys) + " round keys");
    }
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (!key_name_ok(keys[i])) {
            return fail(error, line_of[3],
                        "the key name " + printable_text(keys[i]) +
                            " is not one: up to 7 letters, digits or _, a letter first, "
                            "neither S nor P");
        }
        for (std::size_t j = 1; j < i; ++j) {
            if (keys[j] == keys[i]) {
                return fail(error, line_of[3], "the key name " + keys[i] + " comes twice");
            }
        }
        set_name(parsed.key_names[i - 1], max_key_name, keys[i]);
    }
    parsed.key_count = static_cast<unsigned>(keys.size() - 1);
    // constants: pairs of a name and its value
    if (line_of[5] != 0) {
        const std::vector<std::string> &c = words_for[5];
        const unsigned line = line_of[5];
        if (c.size() % 2 == 0) {
            return fail(error, line,
                        "the constants line holds pairs of a name and a hexadecimal value");
        }
        if ((c.size() - 1) / 2 > max_round_constants) {
            return fail(error, line,
                        "more than " + std::to_string(max_round_constants) + " round constants");
        }
        for (std::size_t i = 1; i < c.size(); i += 2) {
            const std::string &name = c[i];
            const unsigned index = parsed.constant_count;
            if (!key_name_ok(name)) {
                return fail(error, line,
                            "the constant name " + printable_text(name) +
                                " is not one: up to 7 letters, digits or _, a letter first, "
                                "neither S nor P");
            }
            for (unsigned j = 0; j < parsed.key_count; ++j) {
                if (name == parsed.key_names[j]) {
                    return fail(error, line, "the constant name " + name + " is a key's name");
                }
            }
            for (unsigned j = 0; j < index; ++j) {
                if (name == parsed.constant_names[j]) {
                    return fail(error, line, "the constant name " + name + " comes twice");
                }
            }
            block v = 0;
            bool wide = false;
            if (!hexadecimal(c[i + 1], &v, &wide)) {
                return fail(error, line,
                            "the constant " + name + "'s value " + printable_text(c[i + 1]) +
                                " is not a hexadecimal number such as 0x1A2B");
            }
            if (!fits(parsed, v, wide)) {
                return fail(error, line,
                            "the constant " + name + "'s value " + c[i + 1] +
                                " is wider than the " + std::to_string(width) + "-bit block");
            }
            set_name(parsed.constant_names[index], max_key_name, name);
            parsed.constants[index] = v;
            ++parsed.constant_count;
        }
    }
    // steps
    const std::vector<std::string> &steps = words_for[4];
    if (steps.size() == 1) {
        return fail(error, line_of[4], "no steps");
    }
    if (steps.size() - 1 > max_network_steps) {
        return fail(error, line_of[4], "more than " + std::to_string(max_network_steps) + " steps");
    }
    for (std::size_t i = 1; i < steps.size(); ++i) {
        const std::string &w = steps[i];
        if (w == "S") {
            add_step(parsed, step_kind::subst);
            continue;
        }
        if (w == "P") {
            add_step(parsed, step_kind::perm);
            continue;
        }
        unsigned c = 0;
        while (c < parsed.constant_count && w != parsed.constant_names[c]) {
            ++c;
        }
        if (c < parsed.constant_count) {
            add_step(parsed, step_kind::constant, static_cast<std::uint8_t>(c));
            continue;
        }
        unsigned k = 0;
        while (k < parsed.key_count && w != parsed.key_names[k]) {
            ++k;
        }
        if (k == parsed.key_count) {
            return fail(error, line_of[4],
                        "the step " + printable_text(w) +
                            (parsed.constant_count == 0
                                 ? " is neither S, P nor a key of the keys line"
                                 : " is neither S, P, a key of the keys line nor a constant"));
        }
        add_step(parsed, step_kind::key, static_cast<std::uint8_t>(k));
    }
    finish_network(parsed);
    n = parsed;
    return true;
}

namespace {

// The comment lines that draw a network's steps: for each, what it does to the block, bit 15
// (or 7) on the left.
std::string drawing(const network &n) {
    std::string out;
    const unsigned nibbles = n.width / 4;
    char line[512];
    std::snprintf(line, sizeof line,
                  "# %u-bit blocks, %u S-boxes of 4 bits a layer, %u round keys of %u bits;\n"
                  "# bit %u is on the left, and S%u .. S0 are the nibbles' S-boxes.\n",
                  n.width, nibbles, n.key_count, n.width, n.width - 1, nibbles - 1);
    out += line;
    if (has_schedule(n)) {
        std::snprintf(line, sizeof line,
                      "# %s, %u of its %u rounds: spnlab's --key derives the round keys from a\n"
                      "# master key of %u bits by the %s key schedule; a keys file gives them\n"
                      "# as independent keys.\n",
                      schedule_name(n.schedule), n.rounds, n.full_rounds,
                      8 * master_key_bytes(n.schedule), schedule_name(n.schedule));
        out += line;
    }
    out += "#\n";
    for (unsigned i = 0; i < n.step_count; ++i) {
        const step s = n.steps[i];
        std::string what;
        if (s.kind == step_kind::key) {
            what = "every bit xor the bit of " + std::string(n.key_names[s.key]) + " below it";
        } else if (s.kind == step_kind::constant) {
            what = "every bit xor the bit of the constant " + std::string(n.constant_names[s.key]) +
                   " = " + hex_of_width(n.width, n.constants[s.key]);
        } else if (s.kind == step_kind::subst) {
            // Eight S-boxes a line, the way a wide block is too long for one.
            for (unsigned j = nibbles; j-- > 0;) {
                what += "[ S" + std::to_string(j) + " ]";
                what += j == 0 ? "" : j % 8 == 0 ? "\n#            " : " ";
            }
        } else {
            // Where each bit goes, bit width - 1 first, a nibble at a time, and 16 bits a line
            // past 16 bits.
            for (unsigned b = n.width; b-- > 0;) {
                if (b == n.width - 1 || (n.width > 16 && b % 16 == 15)) {
                    const unsigned last = n.width > 16 ? b - 15 : 0;
                    what += b == n.width - 1 ? "" : "\n#            ";
                    std::string bits = "bits " + std::to_string(b) + ".." + std::to_string(last);
                    bits.resize(n.width > 16 ? std::max<std::size_t>(bits.size(), 11) : bits.size(),
                                ' ');
                    what += bits + " go to";
                }
                char to[8];
                std::snprintf(to, sizeof to, " %2u", n.pbox[b]);
                what += b % 4 == 3 && b % 16 != 15 ? " |" : "";
                what += to;
            }
        }
        std::snprintf(line, sizeof line, "#   %-8s ", network_step_name(n, s).c_str());
        out += line + what + "\n";
    }
    return out;
}

} // namespace

std::string network_keys_and_steps(const network &n) {
    std::string out = "keys";
    for (unsigned k = 0; k < n.key_count; ++k) {
        out += std::string(" ") + n.key_names[k];
    }
    out += "\n";
    if (n.constant_count > 0) {
        out += "constants";
        for (unsigned c = 0; c < n.constant_count; ++c) {
            out += std::string(" ") + n.constant_names[c] + " " +
                   hex_of_width(n.width, n.constants[c]);
        }
        out += "\n";
    }
    out += "steps";
    for (unsigned i = 0; i < n.step_count; ++i) {
        const step s = n.steps[i];
        out += " ";
        out += s.kind == step_kind::key        ? n.key_names[s.key]
               : s.kind == step_kind::constant ? n.constant_names[s.key]
               : s.kind == step_kind::subst    ? "S"
                                               : "P";
    }
    return out + "\n";
}

std::string network_text(const network &n) {
    std::string out = "# spnlab network";
    out += n.name[0] != '\0' ? std::string(" ") + n.name : std::string();
    out += "\n";
    out += drawing(n);
    out += "width " + std::to_string(n.width) + "\n";
    out += "sbox " + numbers_text(n.sbox, 16) + "\n";
    out += "pbox " + numbers_text(n.pbox, n.width) + "\n";
    return out + network_keys_and_steps(n);
}

bool parse_round_keys(std::string_view text, const network &n, block keys[max_round_keys],
                      parse_error &error) {
    unsigned last = 0;
    const std::vector<numbered_line> lines = content_lines(text, &last);
    block parsed[max_round_keys] = {};
    unsigned count = 0;
    for (const numbered_line &l : lines) {
        const std::vector<std::string> &words = l.words;
        if (count == n.key_count) {
            return fail(error, l.number,
                        "one round key too many: the network has " + std::to_string(n.key_count));
        }
        if (!no_comment_after(words, l.number, error)) {
            return false;
        }
        const std::string &w = words[0];
        block v = 0;
        bool wide = false;
        if (words.size() != 1 || !hexadecimal(w, &v, &wide)) {
            std::string line = words[0];
            for (std::size_t i = 1; i < words.size(); ++i) {
                line += " " + words[i];
            }
            return fail(error, l.number,
                        printable_text(line) +
                            " is not a round key: a hexadecimal number such as 0x1A2B");
        }
        // Any number of hexadecimal digits is read: one too wide is refused as such whatever
        // its width.
        if (!fits(n, v, wide)) {
            return fail(error, l.number,
                        w + " is wider than the " + std::to_string(n.width) + "-bit block");
        }
        parsed[count++] = v;
    }
    if (count < n.key_count) {
        return fail(error, last + 1,
                    "no round key " + std::string(n.key_names[count]) + ": the network has " +
                        std::to_string(n.key_count) + ", one a line");
    }
    std::memcpy(keys, parsed, sizeof parsed);
    return true;
}

std::string round_keys_text(const network &n, const block keys[]) {
    std::string out = "# round keys";
    out += n.name[0] != '\0' ? std::string(" of the network ") + n.name : std::string();
    out += ":";
    for (unsigned k = 0; k < n.key_count; ++k) {
        out += std::string(" ") + n.key_names[k];
    }
    out += "\n";
    char line[24];
    for (unsigned k = 0; k < n.key_count; ++k) {
        std::snprintf(line, sizeof line, "0x%0*llX\n", static_cast<int>(n.width / 4),
                      static_cast<unsigned long long>(keys[k]));
        out += line;
    }
    return out;
}

std::string printable_text(std::string_view bytes) {
    std::string out;
    char hex[8];
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned b = s[i];
        std::size_t len = b < 0x80                 ? 1
                          : b >= 0xC2 && b <= 0xDF ? 2
                          : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4
                                                   : 0;
        for (std::size_t j = 1; j < len; ++j) {
            if (i + j >= n || (s[i + j] & 0xC0) != 0x80) {
                len = 0;
            }
        }
        // No overlong form, surrogate or code point above U+10FFFF either: what is shown is
        // UTF-8 that any reader, JSON's too, takes as it is.
        if (len > 2) {
            const unsigned next = s[i + 1];
            const bool bad = (b == 0xE0 && next < 0xA0) || (b == 0xED && next > 0x9F) ||
                             (b == 0xF0 && next < 0x90) || (b == 0xF4 && next > 0x8F);
            len = bad ? 0 : len;
        }
        if (len == 0 || (len == 1 && (b < 0x20 || b == 0x7F) && b != '\t')) {
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string numbers_text(const std::uint8_t *table, unsigned n) {
    std::string s;
    for (unsigned i = 0; i < n; ++i) {
        if (i > 0) {
            s += ' ';
        }
        s += std::to_string(table[i]);
    }
    return s;
}

} // namespace spn
