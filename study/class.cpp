// A class's exercises (study/class.hpp): seeds from a keyed hash, rosters as CSV, every
// student's data and answer, and the grading of what comes back.
#include "study/class.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sodium.h>
#include <tuple>

#include "study/analysis.hpp"
#include "study/attack.hpp"
#include "study/full_attack.hpp"
#include "study/histogram.hpp"
#include "study/lastround.hpp"

namespace spn {

namespace {

constexpr const char *exercise_names[] = {"key-search",   "ciphertext-only", "sbox",
                                          "differential", "linear",          "full"};

// The hash's domain: a new way of deriving the data would take a new one, so that no seed of
// one is ever a seed of the other.
constexpr std::string_view seed_domain = "spnlab class 1";

void add_field(std::vector<std::uint8_t> &message, std::string_view s) {
    const auto n = static_cast<std::uint32_t>(s.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        message.push_back(static_cast<std::uint8_t>(n >> shift));
    }
    message.insert(message.end(), s.begin(), s.end());
}

// A number below n from SplitMix64 at state, the rejected words skipped.
std::uint32_t below(std::uint64_t &state, std::uint64_t n) {
    std::uint32_t v = 0;
    while (!draw_below(splitmix64(state), n, &v)) {
    }
    return v;
}

std::string hex16(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "0x%04X", v & 0xFFFFU);
    return s;
}

// ---- CSV ----

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The length of the UTF-8 character at s[i], or 0 when the bytes there are not one (an
// overlong form, a surrogate, a code point above U+10FFFF, a stray continuation byte).
std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80                 ? 1
                            : b >= 0xC2 && b <= 0xDF ? 2
                            : b >= 0xE0 && b <= 0xEF ? 3
                            : b >= 0xF0 && b <= 0xF4 ? 4
                                                     : 0;
    if (len == 0 || i + len > s.size()) {
        return 0;
    }
    for (std::size_t j = 1; j < len; ++j) {
        if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    if (len > 2) {
        const auto next = static_cast<unsigned char>(s[i + 1]);
        if ((b == 0xE0 && next < 0xA0) || (b == 0xED && next > 0x9F) ||
            (b == 0xF0 && next < 0x90) || (b == 0xF4 && next > 0x8F)) {
            return 0;
        }
    }
    return len;
}

// False, with the line of the first byte that is not UTF-8 text or is a NUL.
bool check_text(std::string_view text, csv_error &error) {
    unsigned line = 1;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = text[i] == '\0' ? 0 : utf8_length(text, i);
        if (len == 0) {
            char reason[96];
            std::snprintf(reason, sizeof reason, "byte 0x%02X is not UTF-8 text",
                          static_cast<unsigned char>(text[i]));
            error = {line, reason};
            return false;
        }
        line += text[i] == '\n' ? 1 : 0;
        i += len;
    }
    return true;
}

// What a CSV parse is at: the text, where it is and on which line.
struct csv_reader {
    std::string_view text;
    std::size_t at;
    unsigned line;
};

bool at_line_end(const csv_reader &r) {
    return r.at >= r.text.size() || r.text[r.at] == '\n' ||
           (r.text[r.at] == '\r' && r.at + 1 < r.text.size() && r.text[r.at + 1] == '\n');
}

void skip_blanks(csv_reader &r) {
    while (r.at < r.text.size() && is_blank(r.text[r.at])) {
        ++r.at;
    }
}

// One field, from its start to the comma or line break after it (not taken).
bool read_field(csv_reader &r, std::string &field, bool *quoted, csv_error &error) {
    field.clear();
    skip_blanks(r);
    *quoted = r.at < r.text.size() && r.text[r.at] == '"';
    if (*quoted) {
        const unsigned opened = r.line;
        ++r.at;
        for (;;) {
            if (r.at >= r.text.size()) {
                error = {opened, "a quote opened on this line is never closed"};
                return false;
            }
            const char c = r.text[r.at++];
            if (c == '"') {
                if (r.at < r.text.size() && r.text[r.at] == '"') {
                    field += '"';
                    ++r.at;
                    continue;
                }
                break;
            }
            r.line += c == '\n' ? 1 : 0;
            field += c;
        }
        skip_blanks(r);
        if (!at_line_end(r) && r.text[r.at] != ',') {
            error = {r.line, "after a closing quote, only a comma or the end of the line may "
                             "come (a quote inside quotes is written twice)"};
            return false;
        }
        return true;
    }
    while (!at_line_end(r) && r.text[r.at] != ',') {
        if (r.text[r.at] == '"') {
            error = {r.line, "a quote inside a field that is not in quotes: put the field in "
                             "double quotes and write the quote twice"};
            return false;
        }
        field += r.text[r.at++];
    }
    while (!field.empty() && is_blank(field.back())) {
        field.pop_back();
    }
    return true;
}

// Every run of white space (line breaks too) as one space, none at the ends.
std::string one_line(std::string_view s) {
    std::string out;
    bool space = false;
    for (const char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        out += c;
    }
    return out;
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char &c : out) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// ---- Excerpts ----

// The lines of a text, each with its line break.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

// A line an excerpt may start on: one of some length, so that its first line is an answer
// that no guess comes near.
constexpr std::size_t least_first_line = 30;

// The excerpt of a passage seed: a passage, then a starting line among those of
// least_first_line bytes or more from which class_excerpt_bytes fit before the end; the
// excerpt runs from there to the end of the line that reaches that size.
void draw_excerpt(std::uint64_t seed, std::size_t *which, std::string &excerpt) {
    std::uint64_t state = seed;
    *which = below(state, class_passage_count);
    const std::vector<std::string_view> lines = lines_of(class_passages[*which].text);
    // rest[i]: the bytes from line i to the end.
    std::vector<std::size_t> rest(lines.size() + 1, 0);
    for (std::size_t i = lines.size(); i-- > 0;) {
        rest[i] = rest[i + 1] + lines[i].size();
    }
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() > least_first_line && rest[i] >= class_excerpt_bytes) {
            starts.push_back(i);
        }
    }
    std::size_t i = starts[below(state, starts.size())];
    excerpt.clear();
    while (excerpt.size() < class_excerpt_bytes) {
        excerpt += lines[i++];
    }
}

// ---- The ciphers ----

void whitened_of(const config &c, network &n, block keys[2]) {
    tool_network(cipher_kind::whitened, c.perm, c.subst, n);
    tool_network_keys(c.key, keys);
}

// The whitened cipher's codebook under key, one way.
void tool_book(const network &n, std::uint16_t key, direction dir, small_block book[256]) {
    block keys[2];
    tool_network_keys(key, keys);
    network_codebook(n, dir, keys, book);
}

bool same_tool_codebook(const network &n, std::uint16_t a, std::uint16_t b) {
    small_block x[256];
    small_block y[256];
    tool_book(n, a, direction::encipher, x);
    tool_book(n, b, direction::encipher, y);
    return std::equal(x, x + 256, y);
}

// The known-plaintext search leaves only keys with the key's codebook.
bool known_plaintext_pins_key(const network &n, const material &m) {
    auto pairs = std::make_unique<known_pairs>();
    start_pairs(*pairs);
    if (!add_pairs(*pairs, reinterpret_cast<const std::uint8_t *>(m.plain_text.data()),
                   reinterpret_cast<const std::uint8_t *>(m.cipher_text.data()),
                   m.plain_text.size())) {
        return false;
    }
    auto found = std::make_unique<known_result>();
    known_plaintext_search(n, *pairs, *found);
    for (std::uint32_t i = 0; i < found->found; ++i) {
        if (!same_tool_codebook(n, found->fitting_keys[i], m.c.key)) {
            return false;
        }
    }
    return found->found > 0;
}

// The ciphertext-only search, as spnlab attack runs it, ranks first a key that deciphers the
// ciphertext to the excerpt.
bool search_finds_text(const network &n, const material &m) {
    const auto *cipher = reinterpret_cast<const std::uint8_t *>(m.cipher_text.data());
    const std::size_t size = m.cipher_text.size();
    std::uint64_t hist[256] = {};
    add_histogram(cipher, size, hist);
    std::vector<std::uint64_t> pair_hist(pair_count, 0);
    add_pair_histogram(cipher, size, pair_hist.data());
    auto pairs = std::make_unique<pair_list>();
    list_pairs(pair_hist.data(), *pairs);
    std::vector<std::int64_t> scores(key_count);
    std::vector<ranked_key> ranked(rescored_keys);
    search_text(n, hist, hist, *pairs, scores.data(), ranked.data());
    small_block book[256];
    tool_book(n, ranked[0].key, direction::decipher, book);
    for (std::size_t i = 0; i < size; ++i) {
        if (book[cipher[i]] != static_cast<std::uint8_t>(m.plain_text[i])) {
            return false;
        }
    }
    return true;
}

bool draw_text_data(const class_secret &secret, std::string_view assignment, std::string_view id,
                    material &m, std::string *why) {
    network n{};
    block keys[2];
    whitened_of(m.c, n, keys);
    small_block book[256];
    network_codebook(n, direction::encipher, keys, book);
    for (unsigned a = 0; a < class_attempts; ++a) {
        if (!class_seed(secret, "passage", m.kind, assignment, id, a, &m.data_seed)) {
            *why = "libsodium cannot be initialised";
            return false;
        }
        draw_excerpt(m.data_seed, &m.passage, m.plain_text);
        m.cipher_text = m.plain_text;
        for (char &ch : m.cipher_text) {
            ch = static_cast<char>(book[static_cast<std::uint8_t>(ch)]);
        }
        m.first_line = m.plain_text.substr(0, m.plain_text.find('\n'));
        m.attempt = a;
        if (m.kind == exercise::key_search ? known_plaintext_pins_key(n, m)
                                           : search_finds_text(n, m)) {
            return true;
        }
    }
    *why = "no excerpt of " + std::to_string(class_attempts) + " that the search solves";
    return false;
}

// ---- Heys' kinds ----

// The trail spnlab attack takes for the last round from the input (and to the output) given:
// with no output, the best whose output does not leave guesses tied, or the best of all when
// none is such.
bool attack_trail(const network &n, statistic kind, const block *input, const block *output,
                  const last_round &r, trail &t) {
    trail_query q;
    q.top = 1;
    q.input = input;
    q.output = output;
    std::vector<trail> found;
    if (output == nullptr) {
        q.accept = kind == statistic::differential
                       ? [](const network &net,
                            block v) { return !ties_guesses(net, statistic::differential, v); }
                       : [](const network &net, block v) {
                             return !ties_guesses(net, statistic::linear, v);
                         };
        found = best_trails(n, kind, r.s_step, q);
        q.accept = nullptr;
    }
    if (found.empty()) {
        found = best_trails(n, kind, r.s_step, q);
    }
    if (found.empty()) {
        return false;
    }
    t = found.front();
    return true;
}

// The winner of the last-round attack on the data is the right guess, and alone at the top.
bool last_round_finds_bits(const material &m, const last_round &r, unsigned end) {
    const network &n = m.net;
    const block no_keys[max_round_keys] = {};
    std::vector<block> y(m.cipher.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        y[i] = undo_steps(n, end, n.step_count, m.cipher[i], no_keys);
    }
    const bool diff = m.kind == exercise::differential;
    const attack_result a =
        diff ? differential_attack(n, r, m.t, y.data(), m.plain.size() / 2)
             : linear_attack(n, r, m.t, m.plain.data(), y.data(), m.plain.size());
    const block right = static_cast<block>(m.keys[r.key] & a.target);
    return !a.candidates.empty() && a.candidates[0].subkey == right && has_winner(a);
}

std::vector<small_block> heys_book(const network &n, const block keys[]) {
    std::vector<small_block> book(std::size_t{1} << n.width);
    network_codebook(n, direction::encipher, keys, book.data());
    return book;
}

// The full linear attack on the data finds round keys of the round keys' codebook.
bool full_attack_finds_keys(const material &m) {
    const full_result f = full_linear(m.net, m.plain.data(), m.cipher.data(), m.plain.size());
    return f.complete && heys_book(m.net, f.keys) == heys_book(m.net, m.keys);
}

bool draw_heys_data(const class_secret &secret, std::string_view assignment, std::string_view id,
                    const last_round &r, unsigned end, material &m, std::string *why) {
    const std::vector<small_block> book = heys_book(m.net, m.keys);
    for (unsigned a = 0; a < class_attempts; ++a) {
        if (!class_seed(secret, "pairs", m.kind, assignment, id, a, &m.data_seed)) {
            *why = "libsodium cannot be initialised";
            return false;
        }
        m.attempt = a;
        if (m.kind == exercise::differential) {
            m.plain = chosen_plaintexts(m.net, class_difference, class_chosen_pairs, m.data_seed);
        } else {
            std::uint64_t state = m.data_seed;
            m.plain.resize(m.kind == exercise::linear ? class_known_pairs : class_full_pairs);
            for (block &x : m.plain) {
                x = draw_block(m.net, state);
            }
        }
        m.cipher.resize(m.plain.size());
        for (std::size_t i = 0; i < m.plain.size(); ++i) {
            m.cipher[i] = book[m.plain[i]];
        }
        if (m.kind == exercise::full ? full_attack_finds_keys(m)
                                     : last_round_finds_bits(m, r, end)) {
            return true;
        }
    }
    *why = "no draw of pairs of " + std::to_string(class_attempts) + " that the attack solves";
    return false;
}

// numerator / 2^d in lowest terms.
void reduce(std::int64_t *numerator, unsigned *d) {
    while (*d > 0 && *numerator % 2 == 0) {
        *numerator /= 2;
        --*d;
    }
}

std::string fraction(std::int64_t numerator, unsigned d) {
    reduce(&numerator, &d);
    return d == 0 ? std::to_string(numerator)
                  : std::to_string(numerator) + "/" + std::to_string(std::int64_t{1} << d);
}

bool make_sbox_answer(material &m) {
    std::uint8_t ddt[16][16];
    std::int8_t lat[16][16];
    difference_table(m.c.subst, ddt);
    linear_table(m.c.subst, lat);
    sbox_answer &s = m.tables;
    s.uniformity = differential_uniformity(ddt);
    s.linearity = linearity(lat);
    std::uint8_t points[max_table_size];
    s.fixed_points = fixed_points(m.c.subst, 16, points);
    // The best characteristic through the whitened cipher's first round, as spnlab
    // differential lists it.
    network n{};
    block keys[2];
    whitened_of(m.c, n, keys);
    trail_query q;
    q.top = 1;
    const std::vector<trail> best =
        best_trails(n, statistic::differential, distinguisher_end(n), q);
    if (best.empty()) {
        return false;
    }
    s.numerator = best.front().numerator;
    s.denominator_log2 = best.front().denominator_log2;
    reduce(&s.numerator, &s.denominator_log2);
    m.answer = std::to_string(s.uniformity) + " " + std::to_string(s.linearity) + " " +
               fraction(s.numerator, s.denominator_log2) + " " + std::to_string(s.fixed_points);
    return true;
}

// The key of a student's attempt: the configuration (the tools' kinds) or the round keys
// (Heys' kinds) of the seed of that attempt.
bool draw_key(const class_secret &secret, exercise kind, std::string_view assignment,
              std::string_view id, unsigned attempt, material &m) {
    m = material{};
    m.kind = kind;
    m.key_attempt = attempt;
    const bool heys =
        kind == exercise::differential || kind == exercise::linear || kind == exercise::full;
    if (!class_seed(secret, heys ? "round keys" : "config", kind, assignment, id, attempt,
                    &m.seed)) {
        return false;
    }
    if (heys) {
        heys_network(m.net);
        draw_network_keys(m.net, m.keys, false, &m.seed); // SplitMix64 cannot fail
    } else {
        seeded_config(m.seed, m.c);
    }
    return true;
}

// Whether two students have one key: the tools' 16-bit key, or every round key.
bool same_key(const material &a, const material &b) {
    if (a.net.key_count == 0) {
        return a.c.key == b.c.key;
    }
    return std::equal(a.keys, a.keys + a.net.key_count, b.keys);
}

// The answer of Heys' kinds, and their data with with_data.
bool finish_heys(const class_secret &secret, std::string_view assignment, std::string_view id,
                 bool with_data, material &m, std::string *why) {
    if (m.kind == exercise::full) {
        for (unsigned k = 0; k < m.net.key_count; ++k) {
            m.answer += k == 0 ? "" : " ";
            m.answer += hex16(m.keys[k]);
        }
        return !with_data || draw_heys_data(secret, assignment, id, {}, 0, m, why);
    }
    unsigned end = 0;
    last_round r{};
    const bool diff = m.kind == exercise::differential;
    const block input = diff ? class_difference : class_input_mask;
    const block output = class_output_mask;
    if (!attack_shape(m.net, &end, r) ||
        !attack_trail(m.net, diff ? statistic::differential : statistic::linear, &input,
                      diff ? nullptr : &output, r, m.t)) {
        *why = "no trail for the last-round attack";
        return false;
    }
    m.target_key = r.key;
    m.target = target_bits(m.net, r, m.t.output);
    m.answer = hex16(m.keys[r.key] & m.target);
    return !with_data || draw_heys_data(secret, assignment, id, r, end, m, why);
}

// The answer and the data of a student whose key is drawn.
bool finish_material(const class_secret &secret, std::string_view assignment, std::string_view id,
                     bool with_data, material &m, std::string *why) {
    switch (m.kind) {
    case exercise::differential:
    case exercise::linear:
    case exercise::full:
        return finish_heys(secret, assignment, id, with_data, m, why);
    case exercise::sbox:
        if (!make_sbox_answer(m)) {
            *why = "no characteristic";
            return false;
        }
        return true;
    case exercise::key_search:
    case exercise::ciphertext_only:
        break;
    }
    m.answer = hex16(m.c.key);
    return draw_text_data(secret, assignment, id, m, why);
}

// ---- Grading ----

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// The answer's parts, separated by blanks or semicolons.
std::vector<std::string_view> parts_of(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at < s.size()) {
        while (at < s.size() && (is_blank(s[at]) || s[at] == ';')) {
            ++at;
        }
        const std::size_t start = at;
        while (at < s.size() && !is_blank(s[at]) && s[at] != ';') {
            ++at;
        }
        if (at > start) {
            parts.push_back(s.substr(start, at - start));
        }
    }
    return parts;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "a, b and c".
std::string listed(const std::vector<std::string> &items) {
    std::string s;
    for (std::size_t i = 0; i < items.size(); ++i) {
        s += i == 0 ? "" : i + 1 == items.size() ? " and " : ", ";
        s += items[i];
    }
    return s;
}

graded malformed(std::string why) {
    return {grade::malformed, false, std::move(why)};
}

// A key of the whitened cipher, against the key and the text it enciphers.
graded grade_tool_key(const material &m, std::uint16_t k) {
    if (k == m.c.key) {
        return {grade::right, false, "the key"};
    }
    network n{};
    block keys[2];
    whitened_of(m.c, n, keys);
    if (same_tool_codebook(n, k, m.c.key)) {
        return {grade::right, true,
                hex16(k) + " gives the same codebook as the key " +
                    "(an equivalent key, which no plaintext tells apart)"};
    }
    small_block book[256];
    tool_book(n, k, direction::encipher, book);
    bool seen[256] = {};
    unsigned distinct = 0;
    unsigned alike = 0;
    for (std::size_t i = 0; i < m.plain_text.size(); ++i) {
        const auto p = static_cast<std::uint8_t>(m.plain_text[i]);
        if (!seen[p]) {
            seen[p] = true;
            ++distinct;
            alike += book[p] == static_cast<std::uint8_t>(m.cipher_text[i]) ? 1 : 0;
        }
    }
    if (alike == distinct) {
        return {grade::right, true,
                hex16(k) + " enciphers the excerpt as the key does, though not every other "
                           "byte: the data cannot tell them apart"};
    }
    return {grade::wrong, false,
            "another codebook: of the " + std::to_string(distinct) +
                " distinct bytes of the excerpt, it enciphers " + std::to_string(alike) +
                " as the key does"};
}

graded grade_key_answer(const material &m, std::string_view answer) {
    std::uint64_t v = 0;
    std::string why;
    if (!parse_answer_number(answer, 0xFFFF, &v, &why)) {
        return malformed(why);
    }
    return grade_tool_key(m, static_cast<std::uint16_t>(v));
}

// A text answer that is meant as a number: 0x and anything, digits alone, or up to four
// hexadecimal digits (a key written without its 0x).
bool looks_like_number(std::string_view s) {
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        return s.find(' ') == std::string_view::npos;
    }
    return !s.empty() && s.size() <= 20 && std::all_of(s.begin(), s.end(), is_hex_digit);
}

graded grade_first_line(const material &m, std::string_view answer) {
    const std::string given = one_line(answer);
    const std::string line = one_line(m.first_line);
    if (given == line) {
        return {grade::right, false, "the first line"};
    }
    if (lower_ascii(given) == lower_ascii(line)) {
        return {grade::wrong, false,
                "the first line but for the case of some letters: the key found is not quite "
                "the one"};
    }
    return {grade::wrong, false, "not the first line of the plaintext"};
}

// A probability as a fraction a/b, a decimal number or a whole number, against
// numerator / 2^d exactly; close when a decimal comes within 0.005 of it.
bool parse_probability(std::string_view s, std::uint64_t *num, std::uint64_t *den) {
    const std::size_t slash = s.find('/');
    std::string why;
    if (slash != std::string_view::npos) {
        return parse_answer_number(s.substr(0, slash), UINT32_MAX, num, &why) &&
               parse_answer_number(s.substr(slash + 1), UINT32_MAX, den, &why) && *den != 0;
    }
    const std::size_t point = s.find('.');
    if (point == std::string_view::npos) {
        *den = 1;
        return parse_answer_number(s, UINT32_MAX, num, &why);
    }
    const std::string_view whole = s.substr(0, point);
    const std::string_view decimals = s.substr(point + 1);
    if (decimals.empty() || decimals.size() > 9 ||
        !std::all_of(decimals.begin(), decimals.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    std::uint64_t w = 0;
    if (!whole.empty() && !parse_answer_number(whole, 1, &w, &why)) {
        return false;
    }
    *den = 1;
    *num = w;
    for (const char c : decimals) {
        *den *= 10;
        *num = *num * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

graded grade_sbox(const material &m, std::string_view answer) {
    const std::vector<std::string_view> parts = parts_of(answer);
    const std::string form = "give four values separated by blanks: the differential "
                             "uniformity, the linearity, the best one-round characteristic's "
                             "probability and the S-box's fixed points, as 6 4 3/8 1";
    if (parts.empty()) {
        return malformed("no answer: " + form);
    }
    if (parts.size() != 4) {
        return malformed(std::to_string(parts.size()) + " value" + (parts.size() == 1 ? "" : "s") +
                         ": " + form);
    }
    std::uint64_t u = 0;
    std::uint64_t l = 0;
    std::uint64_t f = 0;
    std::uint64_t num = 0;
    std::uint64_t den = 0;
    std::string why;
    for (const auto &[text, value, name] : {std::tuple{parts[0], &u, "the uniformity"},
                                            {parts[1], &l, "the linearity"},
                                            {parts[3], &f, "the fixed points"}}) {
        if (!parse_answer_number(text, 16, value, &why)) {
            return malformed(std::string(name) + ": " + why);
        }
    }
    if (!parse_probability(parts[2], &num, &den)) {
        return malformed(std::string(parts[2]) +
                         " is not a probability: give a fraction such as 3/8, or a decimal");
    }
    const sbox_answer &s = m.tables;
    // num / den = numerator / 2^d exactly, in integers: num 2^d = numerator den.
    const bool p_right = num * (std::uint64_t{1} << s.denominator_log2) ==
                         static_cast<std::uint64_t>(s.numerator) * den;
    std::vector<std::string> wrong;
    std::vector<std::string> right;
    (u == s.uniformity ? right : wrong).emplace_back("the uniformity");
    (l == s.linearity ? right : wrong).emplace_back("the linearity");
    (p_right ? right : wrong).emplace_back("the probability");
    (f == s.fixed_points ? right : wrong).emplace_back("the fixed points");
    if (wrong.empty()) {
        return {grade::right, false, "all four values"};
    }
    std::string text = "wrong: " + listed(wrong);
    const double p = static_cast<double>(s.numerator) / std::ldexp(1.0, s.denominator_log2);
    if (!p_right && std::fabs(static_cast<double>(num) / static_cast<double>(den) - p) < 0.005) {
        text += " (close, but not exact: give the probability as a fraction)";
    }
    if (!right.empty()) {
        text += "; right: " + listed(right);
    }
    return {grade::wrong, false, text};
}

graded grade_target_bits(const material &m, std::string_view answer) {
    std::uint64_t v = 0;
    std::string why;
    if (!parse_answer_number(answer, 0xFFFF, &v, &why)) {
        return malformed(why);
    }
    const std::string key = m.net.key_names[m.target_key];
    const std::string target = key + " & " + hex16(m.target);
    const block right = static_cast<block>(m.keys[m.target_key] & m.target);
    const block given = static_cast<block>(v & m.target);
    const std::string outside =
        (v & ~std::uint64_t{m.target}) != 0 ? "; the bits outside the target are not graded" : "";
    if (given == right) {
        return {grade::right, false, "the bits of " + target + outside};
    }
    std::vector<std::string> good;
    std::vector<std::string> bad;
    for (unsigned j = 4; j-- > 0;) {
        const block nibble = static_cast<block>(0xF << (4 * j));
        if ((m.target & nibble) != 0) {
            (((given ^ right) & nibble) == 0 ? good : bad).push_back(std::to_string(j));
        }
    }
    std::string text = "the bits of " + target + " under S-box" + (bad.size() > 1 ? "es " : " ") +
                       listed(bad) + " are wrong";
    if (!good.empty()) {
        text +=
            ", under S-box" + std::string(good.size() > 1 ? "es " : " ") + listed(good) + " right";
    }
    return {grade::wrong, false, text + outside};
}

graded grade_round_keys(const material &m, std::string_view answer) {
    const std::vector<std::string_view> parts = parts_of(answer);
    const unsigned count = m.net.key_count;
    const std::string form = "give the " + std::to_string(count) +
                             " round keys K1 to K5 separated by blanks, as 0x1A2B 0x3C4D ...";
    if (parts.size() != count) {
        return malformed(
            (parts.empty() ? std::string("no answer") : std::to_string(parts.size()) + " values") +
            ": " + form);
    }
    block keys[max_round_keys] = {};
    std::string why;
    for (unsigned k = 0; k < count; ++k) {
        std::uint64_t v = 0;
        if (!parse_answer_number(parts[k], 0xFFFF, &v, &why)) {
            return malformed(std::string(m.net.key_names[k]) + ": " + why);
        }
        keys[k] = static_cast<block>(v);
    }
    if (std::equal(keys, keys + count, m.keys)) {
        return {grade::right, false, "every round key"};
    }
    if (heys_book(m.net, keys) == heys_book(m.net, m.keys)) {
        return {grade::right, true,
                "round keys that give the same codebook as the right ones (equivalent keys)"};
    }
    std::vector<std::string> good;
    std::vector<std::string> bad;
    for (unsigned k = 0; k < count; ++k) {
        (keys[k] == m.keys[k] ? good : bad).emplace_back(m.net.key_names[k]);
    }
    std::string text = "another codebook: " + listed(bad) + " wrong";
    if (!good.empty()) {
        text += ", " + listed(good) + " right";
    }
    return {grade::wrong, false, text};
}

} // namespace

const char *exercise_name(exercise kind) {
    return exercise_names[static_cast<unsigned>(kind)];
}

bool parse_exercise(std::string_view name, exercise *kind) {
    for (const exercise e : exercises) {
        if (name == exercise_name(e)) {
            *kind = e;
            return true;
        }
    }
    return false;
}

bool class_seed(const class_secret &secret, std::string_view purpose, exercise kind,
                std::string_view assignment, std::string_view id, unsigned attempt,
                std::uint64_t *seed) {
    if (sodium_init() < 0) {
        return false;
    }
    std::vector<std::uint8_t> message;
    add_field(message, seed_domain);
    add_field(message, purpose);
    add_field(message, exercise_name(kind));
    add_field(message, assignment);
    add_field(message, id);
    add_field(message, std::to_string(attempt));
    unsigned char hash[16];
    crypto_generichash(hash, sizeof hash, message.data(), message.size(), secret.bytes,
                       sizeof secret.bytes);
    std::uint64_t s = 0;
    for (unsigned i = 8; i-- > 0;) {
        s = s << 8 | hash[i];
    }
    *seed = s;
    return true;
}

bool parse_csv(std::string_view text, std::vector<csv_record> &records, csv_error &error) {
    records.clear();
    if (!check_text(text, error)) {
        return false;
    }
    csv_reader r{text, 0, 1};
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        r.at = 3;
    }
    while (r.at < text.size()) {
        csv_record record{r.line, {}};
        bool any_quoted = false;
        for (;;) {
            std::string field;
            bool quoted = false;
            if (!read_field(r, field, &quoted, error)) {
                return false;
            }
            any_quoted = any_quoted || quoted;
            record.fields.push_back(std::move(field));
            if (r.at < text.size() && text[r.at] == ',') {
                ++r.at;
                continue;
            }
            break;
        }
        // The line break (CRLF or LF), or the end.
        if (r.at < text.size()) {
            r.at += text[r.at] == '\r' ? 2 : 1;
            ++r.line;
        }
        if (record.fields.size() == 1 && record.fields[0].empty() && !any_quoted) {
            continue; // an empty or blank line
        }
        records.push_back(std::move(record));
    }
    return true;
}

bool is_utf8(std::string_view text) {
    csv_error error{};
    return check_text(text, error);
}

bool is_student_id(std::string_view id, std::string *why) {
    if (id.empty()) {
        *why = "no id";
        return false;
    }
    if (id.size() > 64) {
        *why = "an id of " + std::to_string(id.size()) + " bytes: at most 64";
        return false;
    }
    if (id[0] == '.') {
        *why = "an id that starts with '.'";
        return false;
    }
    for (const char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) {
            *why = "an id may hold only letters, digits, '-', '_' and '.' (ASCII), to name "
                   "the student's directory";
            return false;
        }
    }
    if (id == "worksheets.pdf" || id == "answers.json") {
        *why = "the id " + std::string(id) + " is the name of one of the class's own files";
        return false;
    }
    return true;
}

bool parse_roster(std::string_view text, std::vector<student> &roster, csv_error &error) {
    roster.clear();
    std::vector<csv_record> records;
    if (!parse_csv(text, records, error)) {
        return false;
    }
    std::size_t first = 0;
    if (!records.empty() && records[0].fields.size() == 2 &&
        lower_ascii(records[0].fields[0]) == "id" && lower_ascii(records[0].fields[1]) == "name") {
        first = 1;
    }
    for (std::size_t i = first; i < records.size(); ++i) {
        const csv_record &rec = records[i];
        if (rec.fields.size() != 2) {
            error = {rec.line, std::to_string(rec.fields.size()) +
                                   (rec.fields.size() == 1 ? " field" : " fields") +
                                   ": a roster line is id,name (a name that holds a comma in "
                                   "double quotes)"};
            return false;
        }
        std::string why;
        if (!is_student_id(rec.fields[0], &why)) {
            error = {rec.line, why};
            return false;
        }
        for (const student &s : roster) {
            if (s.id == rec.fields[0]) {
                error = {rec.line, "the id " + s.id + " again (first on line " +
                                       std::to_string(s.line) + ")"};
                return false;
            }
        }
        roster.push_back({rec.fields[0], one_line(rec.fields[1]), rec.line});
    }
    if (roster.empty()) {
        error = {1, "no student: a roster holds id,name lines"};
        return false;
    }
    return true;
}

bool make_class(const class_secret &secret, exercise kind, std::string_view assignment,
                const std::vector<student> &roster, bool with_data,
                std::vector<material> &materials, std::size_t *failed, std::string *why) {
    materials.assign(roster.size(), material{});
    for (std::size_t i = 0; i < roster.size(); ++i) {
        material &m = materials[i];
        *failed = i;
        bool unique = false;
        for (unsigned a = 0; a < class_attempts && !unique; ++a) {
            if (!draw_key(secret, kind, assignment, roster[i].id, a, m)) {
                *why = "libsodium cannot be initialised";
                return false;
            }
            unique = std::none_of(materials.begin(), materials.begin() + static_cast<long>(i),
                                  [&m](const material &other) { return same_key(m, other); });
        }
        if (!unique) {
            *why = "every key of " + std::to_string(class_attempts) + " draws is another student's";
            return false;
        }
        if (!finish_material(secret, assignment, roster[i].id, with_data, m, why)) {
            return false;
        }
    }
    return true;
}

bool parse_answer_number(std::string_view text, std::uint64_t max, std::uint64_t *value,
                         std::string *why) {
    const std::string_view s = trimmed(text);
    if (s.empty()) {
        *why = "no answer";
        return false;
    }
    const std::string shown(s);
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const std::string_view digits = hex ? s.substr(2) : s;
    const bool all_digits = std::all_of(digits.begin(), digits.end(), [hex](char c) {
        return hex ? is_hex_digit(c) : c >= '0' && c <= '9';
    });
    if (!all_digits) {
        if (!hex && std::all_of(s.begin(), s.end(), is_hex_digit)) {
            *why = shown + " is not a number: write a hexadecimal one after 0x, as 0x" + shown;
        } else {
            *why = shown + " is not a number: give decimal digits, or hexadecimal ones after 0x";
        }
        return false;
    }
    if (!hex && s.size() > 1 && s[0] == '0') {
        *why = shown + ": a decimal number with a leading zero (write hexadecimal after 0x)";
        return false;
    }
    std::uint64_t v = 0;
    for (const char c : digits) {
        const unsigned d = c <= '9' ? static_cast<unsigned>(c - '0')
                                    : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        if (d > max || v > (max - d) / (hex ? 16 : 10)) {
            *why = shown + " is too large: at most " +
                   (max == 0xFFFF ? "0xFFFF" : std::to_string(max));
            return false;
        }
        v = v * (hex ? 16 : 10) + d;
    }
    *value = v;
    return true;
}

const char *outcome_name(outcome o) {
    constexpr const char *names[outcome_count] = {"right",   "wrong",   "malformed",
                                                  "missing", "unknown", "duplicate"};
    return names[static_cast<unsigned>(o)];
}

check_result check_answers(const std::vector<student> &roster,
                           const std::vector<material> &materials,
                           const std::vector<csv_record> &answers) {
    check_result r{};
    for (const student &s : roster) {
        r.students.push_back({s.id, s.name, 0, "", outcome::missing, false, "no answer"});
    }
    std::size_t first = 0;
    if (!answers.empty() && answers[0].fields.size() == 2 &&
        lower_ascii(answers[0].fields[0]) == "id" &&
        lower_ascii(answers[0].fields[1]) == "answer") {
        first = 1;
    }
    for (std::size_t i = first; i < answers.size(); ++i) {
        const csv_record &rec = answers[i];
        const std::string id(trimmed(rec.fields[0]));
        std::string given;
        for (std::size_t f = 1; f < rec.fields.size(); ++f) {
            given += (f == 1 ? "" : ",") + rec.fields[f];
        }
        given = std::string(trimmed(given));
        std::size_t who = roster.size();
        for (std::size_t k = 0; k < roster.size(); ++k) {
            if (roster[k].id == id) {
                who = k;
            }
        }
        if (who == roster.size()) {
            r.refused.push_back(
                {id, "", rec.line, given, outcome::unknown, false,
                 "line " + std::to_string(rec.line) + ": no student of the roster has this id"});
            continue;
        }
        answer_row &row = r.students[who];
        if (row.result != outcome::missing) {
            r.refused.push_back({id, row.name, rec.line, given, outcome::duplicate, false,
                                 "line " + std::to_string(rec.line) +
                                     ": another answer for this id; the one on line " +
                                     std::to_string(row.line) + " is graded"});
            continue;
        }
        row.line = rec.line;
        row.answer = given;
        if (rec.fields.size() != 2) {
            row.result = outcome::malformed;
            row.why = rec.fields.size() == 1
                          ? "no answer: a line is id,answer"
                          : std::to_string(rec.fields.size()) +
                                " fields: a line is id,answer (an answer that holds a comma in "
                                "double quotes)";
            continue;
        }
        const graded g = grade_answer(materials[who], given);
        row.result = g.result == grade::right   ? outcome::right
                     : g.result == grade::wrong ? outcome::wrong
                                                : outcome::malformed;
        row.equivalent = g.equivalent;
        row.why = g.why;
    }
    for (const answer_row &row : r.students) {
        ++r.count[static_cast<unsigned>(row.result)];
    }
    for (const answer_row &row : r.refused) {
        ++r.count[static_cast<unsigned>(row.result)];
    }
    return r;
}

graded grade_answer(const material &m, std::string_view answer) {
    const std::string_view a = trimmed(answer);
    switch (m.kind) {
    case exercise::key_search:
        return grade_key_answer(m, a);
    case exercise::ciphertext_only:
        if (a.empty()) {
            return malformed("no answer");
        }
        return looks_like_number(a) ? grade_key_answer(m, a) : grade_first_line(m, a);
    case exercise::sbox:
        return grade_sbox(m, a);
    case exercise::differential:
    case exercise::linear:
        return grade_target_bits(m, a);
    case exercise::full:
        break;
    }
    return grade_round_keys(m, a);
}

} // namespace spn
