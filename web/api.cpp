// The page's way into the study library. spnlab_call takes one request as a JSON object and
// returns the answer as a JSON object: each request is parsed here and handed to the library
// functions spnlab calls, and their results are put into JSON by the functions that give
// spnlab's --json (results/json.hpp), so that the page can be checked against spnlab field by
// field.
//
// Between calls the module keeps the network the page shows with its round keys, and the
// round keys the attacks are to find (the secret), which it gives only when asked to reveal
// them. Seeds travel as decimal strings: a JavaScript number holds 53 bits exactly, a seed 64.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "results/json.hpp"
#include "results/rounds_json.hpp"
#include "results/values.hpp"
#include "spn/layers.hpp"
#include "spn/textconf.hpp"
#include "study/analysis.hpp"
#include "study/attack.hpp"
#include "study/avalanche.hpp"
#include "study/histogram.hpp"
#include "study/keygen.hpp"
#include "study/lastround.hpp"
#include "study/modes.hpp"
#include "study/network.hpp"
#include "study/network_rounds.hpp"
#include "study/text_model.hpp"
#include "study/trails.hpp"

namespace {

using results::json;

// The most pairs an attack takes, as spnlab chosen writes at most, and the longest message
// the text tab enciphers or searches.
constexpr std::uint64_t max_pairs = std::uint64_t{1} << 20;
constexpr std::size_t max_text = std::size_t{1} << 20;
// The most trails the trails tab lists, and the success rate's bounds: trials a point,
// points, and pairs a point.
constexpr std::uint64_t max_trails = 100;
constexpr std::uint64_t max_trials = 1000;
constexpr std::size_t max_points = 32;
constexpr std::uint64_t max_point_pairs = 65536;

struct session {
    spn::network net{};
    spn::block keys[spn::max_round_keys] = {};
    std::string label; // the network as spnlab's JSON names it: whitened, final, heys, network.txt
    std::string master_key; // a real cipher's master key, its hexadecimal digits
    bool tool = false;      // one of the tools' ciphers, whose key is one 16-bit number
    spn::block secret[spn::max_round_keys] = {};
    bool secret_drawn = false;
    // The blocks of the last attack on pairs, for the page to save as spnlab's files.
    std::vector<spn::block> plain;
    std::vector<spn::block> cipher;
    // The trail of the success rate run in pieces, chosen at its first piece and kept for the
    // others while the configuration stays (configure drops it).
    spn::trail rate_trail{};
    spn::statistic rate_kind = spn::statistic::differential;
    bool rate_trail_kept = false;
};

session &current() {
    static session s;
    return s;
}

json failure(const std::string &field, const std::string &message) {
    return {{"error", {{"field", field}, {"message", message}}}};
}

// A member of the request as text, or empty.
std::string text_of(const json &request, const char *name) {
    const auto it = request.find(name);
    return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A count from 1 to max, given as a JSON number or as a field's text in decimal, read as
// spnlab reads --pairs and --top (digits only, no leading zero): false after setting the
// error for one that is not a count in range (2.5, -4, 0, 1e3), in the words spnlab chosen
// uses for --pairs, and naming what is counted when the field is empty.
bool count_in(const json *value, const char *field, const char *what, std::uint64_t max,
              std::uint64_t *count, json *error) {
    std::string text;
    if (value != nullptr && value->is_string()) {
        text = value->get<std::string>();
    } else if (value != nullptr && value->is_number()) {
        text = value->dump();
    }
    const std::string range = " from 1 to " + std::to_string(max);
    if (text.empty()) {
        *error =
            failure(field, std::string("the number of ") + what + " is empty: give one" + range);
        return false;
    }
    if (!results::parse_decimal(text, max, count) || *count == 0) {
        *error = failure(field, text + " is not a number of " + what + range);
        return false;
    }
    return true;
}

bool count_of(const json &request, const char *name, const char *what, std::uint64_t max,
              std::uint64_t *count, json *error) {
    const auto it = request.find(name);
    return count_in(it != request.end() ? &*it : nullptr, name, what, max, count, error);
}

bool flag_of(const json &request, const char *name) {
    const auto it = request.find(name);
    return it != request.end() && it->is_boolean() && it->get<bool>();
}

std::string hex_of(const std::uint8_t *bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 0xF];
    }
    return s;
}

// Bytes from hexadecimal digits, two a byte; false for anything else.
bool bytes_of(const std::string &hex, std::vector<std::uint8_t> &bytes) {
    const auto value = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    if (hex.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = value(hex[i]);
        const int lo = value(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return true;
}

// Blocks as spnlab's files hold them (a byte each, or two bytes with the high byte first), in
// hexadecimal.
std::string blocks_hex(const std::vector<spn::block> &blocks, unsigned width) {
    const std::string bytes = results::blocks_bytes(blocks, width);
    return hex_of(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

// A configuration file's text through the library's parser for it, as the tools read the file.
template <typename T>
spn::parse_result parse_text(const std::string &text, spn::parse_result (*parser)(std::FILE *, T *),
                             T *dest) {
    // fmemopen takes no empty buffer; a blank reads as nothing all the same.
    std::string buf = text.empty() ? std::string(" ") : text;
    std::FILE *in = fmemopen(buf.data(), buf.size(), "r");
    if (in == nullptr) {
        return spn::parse_result::read_error;
    }
    const spn::parse_result r = parser(in, dest);
    std::fclose(in);
    return r;
}

// A field's text on one line: a network file keeps a table on its keyword's line.
std::string one_line(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

// What the page shows of the configuration, after every change of it.
json state() {
    const session &s = current();
    return results::configuration_json(s.net, s.keys, s.label, s.tool, s.master_key);
}

// The round keys the attacks are to find, drawn from the system's random source.
bool draw_secret(session &s) {
    spn::network shape = s.net;
    s.secret_drawn = spn::draw_network_keys(shape, s.secret, false, nullptr);
    return s.secret_drawn;
}

// The preset network files' lines after the tables: the round keys' names and the steps.
std::string keys_and_steps(const spn::network &n) {
    std::string text = "keys";
    for (unsigned k = 0; k < n.key_count; ++k) {
        text += std::string(" ") + n.key_names[k];
    }
    text += "\nsteps";
    for (unsigned i = 0; i < n.step_count; ++i) {
        const spn::step st = n.steps[i];
        text += " ";
        text += st.kind == spn::step_kind::key     ? n.key_names[st.key]
                : st.kind == spn::step_kind::subst ? "S"
                                                   : "P";
    }
    return text + "\n";
}

// A configuration from the page's fields, read as spnlab reads its files: for the tools'
// ciphers, subst.txt, perm.txt and key.txt by the tools' own parsers, with spnlab's messages;
// for Heys' cipher, a network file of the preset's steps on the tables given, and keys.txt.
// A configuration refused leaves the one before it in place.
json configure(const json &request) {
    const std::string name = text_of(request, "network");
    const std::string sbox = text_of(request, "sbox");
    const std::string pbox = text_of(request, "pbox");
    const std::string keys = text_of(request, "keys");
    session next = current();
    if (name == "whitened" || name == "final") {
        spn::config c{};
        if (parse_text(sbox, spn::parse_subst, c.subst) != spn::parse_result::ok) {
            return failure("sbox", "not an S-box (16 decimal numbers, a permutation of 0..15)");
        }
        if (parse_text(pbox, spn::parse_perm, c.perm) != spn::parse_result::ok) {
            return failure("pbox", "not a P-box (8 decimal numbers, a permutation of 0..7)");
        }
        if (parse_text(keys, spn::parse_key, &c.key) != spn::parse_result::ok) {
            return failure("keys", "not a key (a hexadecimal number of at most 16 bits)");
        }
        spn::tool_network(name == "whitened" ? spn::cipher_kind::whitened
                                             : spn::cipher_kind::final_perm,
                          c.perm, c.subst, next.net);
        spn::tool_network_keys(c.key, next.keys);
        next.label = name;
        next.tool = true;
    } else if (name == "heys") {
        spn::network preset{};
        spn::heys_network(preset);
        const std::string text = "width 16\nsbox " + one_line(sbox) + "\npbox " + one_line(pbox) +
                                 "\n" + keys_and_steps(preset);
        spn::network n{};
        spn::parse_error e;
        if (!spn::parse_network(text, n, e)) {
            const bool p = e.line == 3 || e.message.find("P-box") != std::string::npos;
            return failure(p ? "pbox" : "sbox", e.message);
        }
        const bool same = std::equal(n.sbox, n.sbox + 16, preset.sbox) &&
                          std::equal(n.pbox, n.pbox + 16, preset.pbox);
        if (same) {
            n = preset;
        }
        if (!spn::parse_round_keys(keys, n, next.keys, e)) {
            return failure("keys", "line " + std::to_string(e.line) + ": " + e.message);
        }
        next.net = n;
        // New tables make a network of its own, which spnlab reads from a network file.
        next.label = same ? "heys" : "network.txt";
        next.tool = false;
    } else if (name == "present80" || name == "present128" || name == "gift64") {
        // The real ciphers' tables are their own; the keys field is the master key, which
        // their schedule derives the round keys from.
        spn::network n{};
        spn::preset_network(name, nullptr, nullptr, n);
        if (one_line(sbox).find_first_not_of(' ') != std::string::npos &&
            one_line(sbox) != spn::numbers_text(n.sbox, 16)) {
            return failure("sbox", "the S-box of " + name +
                                       " is its own: spnlab takes other tables in a network file");
        }
        if (one_line(pbox).find_first_not_of(' ') != std::string::npos &&
            one_line(pbox) != spn::numbers_text(n.pbox, 64)) {
            return failure("pbox", "the P-box of " + name +
                                       " is its own: spnlab takes other tables in a network file");
        }
        std::uint8_t master[spn::max_master_key_bytes] = {};
        std::string why;
        std::string key = keys;
        key.erase(std::remove_if(key.begin(), key.end(),
                                 [](char c) { return c == ' ' || c == '\n' || c == '\r'; }),
                  key.end());
        if (!spn::parse_master_key(key, n.schedule, master, &why)) {
            return failure("keys", why);
        }
        spn::schedule_keys(n, master, next.keys);
        next.master_key = hex_of(master, spn::master_key_bytes(n.schedule));
        std::transform(next.master_key.begin(), next.master_key.end(), next.master_key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        next.net = n;
        next.label = name;
        next.tool = false;
    } else {
        return failure("network", name +
                                      " is not a network here: whitened, final, heys, present80, "
                                      "present128 or gift64");
    }
    if (!spn::has_schedule(next.net)) {
        next.master_key.clear();
    }
    session &s = current();
    next.rate_trail_kept = false;
    const bool same_shape = next.secret_drawn && next.net.width == s.net.width &&
                            next.net.key_count == s.net.key_count && next.tool == s.tool;
    s = next;
    if (!same_shape) {
        draw_secret(s);
        s.plain.clear();
        s.cipher.clear();
    }
    return state();
}

// What spnlab keygen --seed N writes: for the tools' ciphers a configuration, for Heys' cipher
// its round keys (keygen --network heys --seed N), with new tables too (--tables) when asked.
json seed(const json &request) {
    const std::string name = text_of(request, "network");
    const std::string text = text_of(request, "seed");
    std::uint64_t seed = 0;
    if (text.empty()) {
        return failure("seed", "the seed is empty: give a decimal number from 0 to "
                               "18446744073709551615");
    }
    if (!results::parse_decimal(text, UINT64_MAX, &seed)) {
        return failure("seed", results::not_a_seed(text, true));
    }
    json fields = {{"network", name}};
    if (name == "whitened" || name == "final") {
        spn::config c{};
        spn::seeded_config(seed, c);
        char key[8];
        std::snprintf(key, sizeof key, "0x%04X", c.key);
        fields["sbox"] = spn::numbers_text(c.subst, 16);
        fields["pbox"] = spn::numbers_text(c.perm, 8);
        fields["keys"] = key;
    } else if (name == "heys") {
        spn::network n{};
        spn::heys_network(n);
        spn::block keys[spn::max_round_keys] = {};
        spn::draw_network_keys(n, keys, flag_of(request, "tables"), &seed);
        fields["sbox"] = spn::numbers_text(n.sbox, 16);
        fields["pbox"] = spn::numbers_text(n.pbox, 16);
        fields["keys"] = results::round_keys_lines(n, keys, false);
    } else if (name == "present80" || name == "present128" || name == "gift64") {
        // keygen --network NAME --seed N: the master key the seed draws.
        spn::network n{};
        spn::preset_network(name, nullptr, nullptr, n);
        std::uint8_t master[spn::max_master_key_bytes] = {};
        spn::draw_master_key(n.schedule, master, &seed);
        fields["sbox"] = spn::numbers_text(n.sbox, 16);
        fields["pbox"] = spn::numbers_text(n.pbox, 64);
        fields["keys"] = hex_of(master, spn::master_key_bytes(n.schedule));
    } else {
        return failure("network", name +
                                      " is not a network here: whitened, final, heys, present80, "
                                      "present128 or gift64");
    }
    return configure(fields);
}

// The members spnlab's JSON begins with: the cipher and its key for the tools' ciphers, the
// network and its round keys otherwise.
json cipher_json(const session &s) {
    return results::cipher_header(s.net, s.keys, s.label, s.tool);
}

// A block as spnlab's arguments give it: decimal, 0x hexadecimal or one character.
bool block_arg(const json &request, const char *name, const char *what, spn::block *v,
               json *error) {
    const session &s = current();
    const std::string text = text_of(request, name);
    if (text.empty()) {
        *error = failure(name, results::empty_block(s.net.width, what));
        return false;
    }
    if (!results::parse_block(text, results::largest_block(s.net.width), v)) {
        *error = failure(name, results::not_a_block(text, s.net.width, what));
        return false;
    }
    return true;
}

// spnlab trace BLOCK --json: the block after every step of enciphering, then of deciphering.
json trace(const json &request) {
    const session &s = current();
    spn::block x = 0;
    json error;
    if (!block_arg(request, "block", "block", &x, &error)) {
        return error;
    }
    return results::trace_json(cipher_json(s), s.net, s.keys, {&x, 1});
}

// spnlab pair BLOCK DIFF --json: the block and the block xor the difference through every step.
json pair(const json &request) {
    const session &s = current();
    spn::block x = 0;
    spn::block d = 0;
    json error;
    if (!block_arg(request, "block", "block", &x, &error) ||
        !block_arg(request, "difference", "difference", &d, &error)) {
        return error;
    }
    return results::pair_json(cipher_json(s), s.net, x, d, spn::trace_pair(s.net, x, d, s.keys));
}

// spnlab avalanche --json: the flip shares under the round keys, one key set.
json avalanche(const json &) {
    const session &s = current();
    if (!spn::exact_width(s.net)) {
        return failure("network", s.label + ": " + std::to_string(s.net.width) +
                                      "-bit blocks: the flip shares are counted over every "
                                      "input of at most 16 bits here; spnlab avalanche measures "
                                      "them on a sample");
    }
    // Over 8 MiB of tallies, made once.
    static const auto work = std::make_unique<spn::avalanche_work>();
    static const auto counts = std::make_unique<spn::avalanche_counts>();
    spn::start_avalanche(s.net, *work);
    spn::add_key_set(s.net, s.keys, *work);
    spn::finish_avalanche(*work, *counts);
    return results::avalanche_json(cipher_json(s), s.net, *counts, nullptr);
}

// spnlab sbox --json: the S-box's tables and criteria, on the network's S-box (a permutation).
json sbox(const json &) {
    const std::uint8_t *subst = current().net.sbox;
    static const auto profile = std::make_unique<spn::sbox_profile>();
    spn::profile_sbox(subst, *profile);
    return results::sbox_json(subst, *profile);
}

// The statistic a request names: linear, or differential for anything else.
spn::statistic statistic_of(const json &request) {
    return text_of(request, "statistic") == "linear" ? spn::statistic::linear
                                                     : spn::statistic::differential;
}

// spnlab differential --json and linear --json with the round keys given: the best trails
// through every S-layer but the last, each with its exact value under the keys.
json trails(const json &request) {
    const session &s = current();
    const spn::network &n = s.net;
    const spn::statistic kind = statistic_of(request);
    const unsigned end = spn::distinguisher_end(n);
    std::uint64_t top = 0;
    json error;
    if (!count_of(request, "top", "trails", max_trails, &top, &error)) {
        return error;
    }
    spn::trail_query q;
    q.top = static_cast<unsigned>(top);
    const std::vector<spn::trail> found = spn::best_trails(n, kind, end, q);
    return results::trails_json(cipher_json(s), n, kind, found, s.keys,
                                spn::exact_values(n, end, s.keys, found), &end);
}

// A fresh secret, and the secret shown.
json new_secret(const json &) {
    session &s = current();
    if (!draw_secret(s)) {
        return failure("secret", std::string("getentropy: ") + std::strerror(errno));
    }
    s.plain.clear();
    s.cipher.clear();
    return {{"drawn", true}};
}

json reveal(const json &) {
    const session &s = current();
    return results::secret_json(s.net, s.secret, s.tool);
}

json cipher_name(const session &s) {
    return results::cipher_name(s.label, s.tool);
}

json not_searchable(const session &s) {
    return failure("network", s.label + ": " + std::to_string(spn::key_bits(s.net)) +
                                  " key bits: too many to try every key; the differential and "
                                  "linear attacks apply");
}

// spnlab attack --known PLAIN CIPHER --json, on the bytes given and their ciphertext under the
// secret: every key tried against the distinct byte pairs.
json known(const json &request) {
    const session &s = current();
    if (!spn::searchable(s.net)) {
        return not_searchable(s);
    }
    std::vector<std::uint8_t> plain;
    if (!bytes_of(text_of(request, "plain"), plain) || plain.size() > max_text) {
        return failure("plain", "not bytes in hexadecimal, at most 1 MiB");
    }
    if (plain.empty()) {
        return failure("plain", "the known plaintext is empty: no bytes to try keys on");
    }
    spn::small_block book[256];
    spn::network_codebook(s.net, spn::direction::encipher, s.secret, book);
    std::vector<std::uint8_t> cipher(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        cipher[i] = static_cast<std::uint8_t>(book[plain[i]]);
    }
    static const auto pairs = std::make_unique<spn::known_pairs>();
    static const auto result = std::make_unique<spn::known_result>();
    spn::start_pairs(*pairs);
    spn::add_pairs(*pairs, plain.data(), cipher.data(), plain.size()); // one key: no contradiction
    spn::known_plaintext_search(s.net, *pairs, *result);
    return results::known_page_json(*result, *pairs, cipher_name(s),
                                    hex_of(cipher.data(), cipher.size()));
}

// An optional nonzero block of the request; false after setting the error for one that is not.
bool optional_value(const json &request, const char *name, const char *what, bool *given,
                    spn::block *v, json *error) {
    const session &s = current();
    const std::string text = text_of(request, name);
    *given = !text.empty();
    if (!*given) {
        return true;
    }
    if (!results::parse_block(text, results::largest_block(s.net.width), v) || *v == 0) {
        *error = failure(name, results::not_a_nonzero(text, s.net.width, what));
        return false;
    }
    return true;
}

// The seed of the request, or a fresh one; false after setting the error for a bad one.
bool seed_arg(const json &request, std::uint64_t *seed, json *error) {
    const std::string text = text_of(request, "seed");
    if (text.empty()) {
        if (!spn::random_word(seed)) {
            *error = failure("seed", std::string("getentropy: ") + std::strerror(errno));
            return false;
        }
        return true;
    }
    if (!results::parse_decimal(text, UINT64_MAX, seed)) {
        *error = failure("seed", results::not_a_seed(text, false));
        return false;
    }
    return true;
}

// spnlab attack --differential A and --linear --json, on pairs made here under the secret:
// chosen pairs as spnlab chosen --seed S writes them, or known plaintexts drawn from SplitMix64
// started at the seed (each the low bits of a word), enciphered by the network under the
// secret (the oracle).
json attack(const json &request) {
    session &s = current();
    const spn::network &n = s.net;
    const spn::statistic kind = statistic_of(request);
    const bool diff = kind == spn::statistic::differential;
    json error;
    std::uint64_t pairs = 0;
    if (!count_of(request, "pairs", "pairs", max_pairs, &pairs, &error)) {
        return error;
    }
    bool has_input = false;
    bool has_output = false;
    spn::block input = 0;
    spn::block output = 0;
    std::uint64_t seed = 0;
    if (!optional_value(request, "input", diff ? "difference" : "mask", &has_input, &input,
                        &error) ||
        !optional_value(request, "output", diff ? "difference" : "mask", &has_output, &output,
                        &error) ||
        !seed_arg(request, &seed, &error)) {
        return error;
    }
    if (spn::has_constant_steps(n)) {
        return failure("network", s.label + ": " + results::no_attack_with_constants());
    }
    spn::attack_plan plan{};
    if (!spn::plan_attack(n, kind, plan)) {
        return failure("network", s.label + ": " + results::no_last_round(n, true));
    }
    const spn::block *from = has_input ? &input : nullptr;
    const spn::block *to = has_output ? &output : nullptr;
    spn::trail t{};
    if (!spn::choose_trail(n, plan, from, to, t)) {
        return failure("input", s.label + ": " + results::no_trail(diff, n.width, from, to));
    }
    const auto count = static_cast<std::size_t>(pairs);
    s.plain = diff ? spn::chosen_plaintexts(n, t.input, count, seed)
                   : spn::known_plaintexts(n, count, seed);
    s.cipher.clear();
    for (const spn::block x : s.plain) {
        s.cipher.push_back(spn::run_network(n, spn::direction::encipher, x, s.secret));
    }
    if (plan.algorithm == spn::attack_algorithm::parity) {
        const spn::parity_result p =
            spn::linear_parity(n, t, s.plain.data(), s.cipher.data(), s.plain.size());
        return results::attack_page_json(n, t, nullptr, &p, 0, s.label, seed);
    }
    const spn::attack_result a =
        spn::attack_pairs(n, plan, t, s.plain.data(), s.cipher.data(), s.plain.size());
    return results::attack_page_json(n, t, &a, nullptr, plan.round.key, s.label, seed);
}

// The blocks of the last attack on pairs, as spnlab's files of blocks hold them.
json pairs_files(const json &) {
    const session &s = current();
    return {{"plain", blocks_hex(s.plain, s.net.width)},
            {"cipher", blocks_hex(s.cipher, s.net.width)}};
}

// The success rate of the last-round attack against the number of pairs (attack_experiment):
// over trials keys drawn from the seed, how often the winner is the right key's target bits.
// The page runs it in pieces, to show how far it is and to stop between two: "point" picks
// one number of pairs of the list, "count" how many of its trials the piece runs, and
// "state" is the generator's state (decimal) where the point's last piece left it, the seed
// at its first; the answer's "state" is where this piece leaves it.
json experiment(const json &request) {
    session &s = current();
    const spn::network &n = s.net;
    const spn::statistic kind = statistic_of(request);
    json error;
    std::uint64_t trials = 0;
    if (!count_of(request, "trials", "trials", max_trials, &trials, &error)) {
        return error;
    }
    const auto it = request.find("pairs");
    const std::string how = "give 1 to " + std::to_string(max_points) + " numbers from 1 to " +
                            std::to_string(max_point_pairs) + ", separated by blanks";
    if (it == request.end() || !it->is_array() || it->empty()) {
        return failure("pairs", "the numbers of pairs are empty: " + how);
    }
    if (it->size() > max_points) {
        return failure("pairs", std::to_string(it->size()) + " numbers of pairs: " + how);
    }
    std::vector<std::uint64_t> counts;
    for (const json &p : *it) {
        std::uint64_t c = 0;
        if (!count_in(&p, "pairs", "pairs", max_point_pairs, &c, &error)) {
            return error;
        }
        counts.push_back(c);
    }
    std::uint64_t seed = 0;
    if (!seed_arg(request, &seed, &error)) {
        return error;
    }
    std::size_t first = 0;
    std::size_t last = counts.size();
    if (const auto p = request.find("point"); p != request.end()) {
        if (!p->is_number_unsigned() || p->get<std::uint64_t>() >= counts.size()) {
            return failure("point", "not a point of the list");
        }
        first = p->get<std::size_t>();
        last = first + 1;
    }
    std::uint64_t run = trials;
    if (request.contains("count") && !count_of(request, "count", "trials", trials, &run, &error)) {
        return error;
    }
    std::uint64_t state = seed;
    if (request.contains("state") &&
        !results::parse_decimal(text_of(request, "state"), UINT64_MAX, &state)) {
        return failure("state", "not a generator's state");
    }
    if (spn::has_constant_steps(n)) {
        return failure("network", s.label + ": " + results::no_attack_with_constants());
    }
    spn::attack_plan plan{};
    if (!spn::plan_last_round(n, kind, plan)) {
        return failure("network", s.label + ": " + results::no_last_round(n, false));
    }
    // A piece after the run's first takes the trail the first chose.
    const bool later_piece = first > 0 || request.contains("state");
    spn::trail t{};
    if (later_piece && s.rate_trail_kept && s.rate_kind == kind) {
        t = s.rate_trail;
    } else {
        if (!spn::choose_trail(n, plan, nullptr, nullptr, t)) {
            return failure("network", s.label + ": " +
                                          results::no_trail(kind == spn::statistic::differential,
                                                            n.width, nullptr, nullptr));
        }
        s.rate_trail = t;
        s.rate_kind = kind;
        s.rate_trail_kept = true;
    }
    std::vector<spn::experiment> points;
    std::uint64_t after = state;
    for (std::size_t i = first; i < last; ++i) {
        after = state;
        const auto count = static_cast<unsigned>(run);
        points.push_back(
            {counts[i], count, spn::attack_trials(n, kind, t, counts[i], count, after)});
    }
    json j = results::experiment_json(n, kind, t, points, s.label, seed);
    j["state"] = std::to_string(after);
    return j;
}

// A message's bytes through the network under its round keys, each byte on its own, as
// textseal and rawseal do with their ciphers.
json text(const json &request) {
    const session &s = current();
    if (s.net.width != 8) {
        return failure("network", s.label + ": 16-bit blocks; the text tools' ciphers take bytes");
    }
    std::vector<std::uint8_t> bytes;
    if (!bytes_of(text_of(request, "bytes"), bytes) || bytes.size() > max_text) {
        return failure("bytes", "not bytes in hexadecimal, at most 1 MiB");
    }
    const bool decipher = text_of(request, "direction") == "decipher";
    spn::small_block book[256];
    spn::network_codebook(s.net, decipher ? spn::direction::decipher : spn::direction::encipher,
                          s.keys, book);
    for (std::uint8_t &b : bytes) {
        b = static_cast<std::uint8_t>(book[b]);
    }
    return {{"bytes", hex_of(bytes.data(), bytes.size())}};
}

// spnlab attack CIPHER --json: the ciphertext-only search of a ciphertext of text, every key
// scored by its decipherment's bytes, the best scored again with their byte pairs; with the
// byte counts of the ciphertext and of its decipherment under the best key.
json search(const json &request) {
    const session &s = current();
    if (!spn::searchable(s.net)) {
        return not_searchable(s);
    }
    std::vector<std::uint8_t> cipher;
    if (!bytes_of(text_of(request, "cipher"), cipher) || cipher.size() > spn::text_window) {
        return failure("cipher", "not bytes in hexadecimal, at most 1 MiB");
    }
    if (cipher.empty()) {
        return failure("cipher", "the ciphertext is empty: no bytes to score keys by");
    }
    // The window is the whole ciphertext: at most text_window bytes.
    static const auto pair_counts = std::make_unique<std::uint64_t[]>(spn::pair_count);
    static const auto pair_list = std::make_unique<spn::pair_list>();
    static const auto scores = std::make_unique<std::int64_t[]>(spn::key_count);
    static const auto agreeing = std::make_unique<std::uint16_t[]>(spn::key_count);
    static const auto found = std::make_unique<spn::text_findings>();
    std::uint64_t hist[256] = {};
    spn::add_histogram(cipher.data(), cipher.size(), hist);
    std::fill(pair_counts.get(), pair_counts.get() + spn::pair_count, 0);
    spn::add_pair_histogram(cipher.data(), cipher.size(), pair_counts.get());
    spn::list_pairs(pair_counts.get(), *pair_list);
    spn::ciphertext_only_search(s.net, hist, hist, *pair_list, scores.get(), agreeing.get(),
                                *found);
    // The decipherment under the best key, and the byte counts of both.
    spn::block keys[2];
    spn::tool_network_keys(found->ranked[0].key, keys);
    spn::small_block book[256];
    spn::network_codebook(s.net, spn::direction::decipher, keys, book);
    std::vector<std::uint8_t> plain(cipher.size());
    for (std::size_t i = 0; i < cipher.size(); ++i) {
        plain[i] = static_cast<std::uint8_t>(book[cipher[i]]);
    }
    std::uint64_t plain_hist[256] = {};
    spn::add_histogram(plain.data(), plain.size(), plain_hist);
    return results::ciphertext_only_page_json(*found, agreeing.get(), cipher.size(), cipher_name(s),
                                              hex_of(plain.data(), plain.size()), hist, plain_hist);
}

// The network the best-trail search runs on: a real cipher by name (its full rounds, of which
// the search takes the first R), or the configuration's.
bool round_network(const json &request, spn::network &n, std::string &label, bool &tool) {
    const std::string name = text_of(request, "network");
    if (name.empty()) {
        n = current().net;
        label = current().label;
        tool = current().tool;
        return true;
    }
    label = name;
    tool = false;
    return (name == "present80" || name == "present128" || name == "gift64") &&
           spn::preset_network(name, nullptr, nullptr, n);
}

// spnlab differential --rounds R --table --json (linear likewise): the best trail of every
// round count from 1 to R, the round keys independent, under a time limit; and, for the drawing,
// the steps of the R rounds, the P-box and the best trail's value after each step ("drawn").
json rounds(const json &request) {
    spn::network n{};
    std::string label;
    bool tool = false;
    if (!round_network(request, n, label, tool)) {
        return failure("network", text_of(request, "network") + ": not a network of the search");
    }
    const spn::statistic kind = statistic_of(request);
    const unsigned layers = std::min(spn::s_layer_count(n), spn::max_search_rounds);
    std::uint64_t r = 0;
    const std::string text = text_of(request, "rounds");
    if (!results::parse_decimal(text, layers, &r) || r == 0) {
        return failure("rounds", (text.empty() ? std::string("no round count")
                                               : text + " is not a round count") +
                                     " of " + label + ": give 1 to " + std::to_string(layers));
    }
    spn::search_options o{.threads = 1, .limit = {}};
    const std::string seconds = text_of(request, "seconds");
    if (!seconds.empty()) {
        char *end = nullptr;
        const double v = std::strtod(seconds.c_str(), &end);
        if (*end != '\0' || !std::isfinite(v) || v <= 0 ||
            seconds.find_first_not_of("0123456789.") != std::string::npos) {
            return failure("seconds",
                           seconds + " is not a time: give a number of seconds more than 0");
        }
        o.limit.seconds = v;
    }
    const auto rounds = static_cast<unsigned>(r);
    spn::round_model m;
    if (!spn::network_round_model(n, rounds, m) ||
        spn::check_search(m, rounds, o) != spn::search_problem::none) {
        return failure("network", label + ": the search request: " +
                                      spn::search_problem_text(spn::check_search(m, rounds, o)));
    }
    const std::vector<spn::search_result> rows = spn::best_trail_table(m, kind, rounds, o);
    json j = results::round_table_json(results::cipher_name(label, tool), n.width, kind, rows);
    const spn::search_result &best = rows.back();
    if (best.found) {
        spn::block values[spn::max_network_steps];
        const unsigned count = spn::round_trail_path(n, best.trail, values);
        json steps = json::array();
        json path = json::array();
        for (unsigned i = 0; i < count; ++i) {
            const spn::step st = n.steps[i];
            steps.push_back({{"step", spn::network_step_name(n, st)},
                             {"kind", st.kind == spn::step_kind::key        ? "key"
                                      : st.kind == spn::step_kind::constant ? "constant"
                                      : st.kind == spn::step_kind::subst    ? "S"
                                                                            : "P"}});
            path.push_back(results::block_value(n.width, values[i]));
        }
        j["drawn"] = {{"width", n.width},
                      {"pbox", std::vector<unsigned>(n.pbox, n.pbox + n.width)},
                      {"steps", std::move(steps)},
                      {"input", results::block_value(
                                    n.width, spn::before_first_layer(n, best.trail.round[0].in))},
                      {"path", std::move(path)}};
    }
    return j;
}

// A picture's pixels (RGBA, as a canvas holds them, four bytes a pixel, rows without padding)
// through a mode under the network and its round keys, as spnlab picture-cipher enciphers a
// PNG's: the colour bytes row by row, the alpha kept; ECB and CBC leave the last part-block.
// The IV is the request's (hexadecimal digits, one for each 4 bits of a block) or drawn.
constexpr std::uint64_t max_picture_pixels = std::uint64_t{512} * 512;

json picture(const json &request) {
    const session &s = current();
    spn::cipher_mode mode{};
    if (!spn::parse_cipher_mode(text_of(request, "mode"), mode)) {
        return failure("mode", text_of(request, "mode") + " is not a mode: give ecb, cbc or ctr");
    }
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    json error;
    if (!count_of(request, "width", "pixels", max_picture_pixels, &width, &error) ||
        !count_of(request, "height", "pixels", max_picture_pixels, &height, &error)) {
        return error;
    }
    if (width * height > max_picture_pixels) {
        return failure("pixels", "a picture of at most 512 x 512 pixels");
    }
    std::vector<std::uint8_t> pixels;
    if (!bytes_of(text_of(request, "pixels"), pixels) || pixels.size() != 4 * width * height) {
        return failure("pixels", "not the picture's pixels: 4 bytes a pixel in hexadecimal");
    }
    spn::block iv = 0;
    const std::string iv_text = text_of(request, "iv");
    if (spn::mode_has_iv(mode)) {
        if (iv_text.empty()) {
            std::uint64_t word = 0;
            if (!spn::random_word(&word)) {
                return failure("iv", "the system's random source failed");
            }
            iv = word & spn::block_mask(s.net);
        } else {
            const std::string digits =
                iv_text.size() > 2 && iv_text[0] == '0' && (iv_text[1] == 'x' || iv_text[1] == 'X')
                    ? iv_text.substr(2)
                    : iv_text;
            std::vector<std::uint8_t> iv_bytes;
            if (digits.size() * 4 != s.net.width || !bytes_of(digits, iv_bytes)) {
                return failure("iv", iv_text + ": not a block of " + std::to_string(s.net.width) +
                                         " bits: give " + std::to_string(s.net.width / 4) +
                                         " hexadecimal digits");
            }
            iv = spn::load_block(iv_bytes.data(), static_cast<unsigned>(iv_bytes.size()));
        }
    }
    static const auto c = std::make_unique<spn::mode_cipher>();
    const char *why = "";
    if (!spn::make_mode_cipher(s.net, s.keys, mode, spn::direction::encipher, *c, &why)) {
        return failure("network", s.label + ": " + why);
    }
    std::vector<std::uint8_t> scratch;
    const std::size_t done =
        spn::encipher_pixels(*c, iv, pixels.data(), static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 4 * width, 3, scratch);
    const unsigned bytes = s.net.width / 8;
    json out = {
        {"mode", spn::cipher_mode_name(mode)},  {"pixels", hex_of(pixels.data(), pixels.size())},
        {"colour_bytes", 3 * width * height},   {"enciphered", done},
        {"blocks", (done + bytes - 1) / bytes}, {"block_bytes", bytes}};
    if (spn::mode_has_iv(mode)) {
        out["iv"] = results::block_hex(s.net.width, iv);
        out["iv_drawn"] = iv_text.empty();
    }
    return out;
}

json dispatch(const json &request) {
    struct entry {
        const char *name;
        json (*run)(const json &);
    };
    static const entry commands[] = {
        {"configure", configure},   {"seed", seed},
        {"trace", trace},           {"pair", pair},
        {"avalanche", avalanche},   {"sbox", sbox},
        {"trails", trails},         {"secret", new_secret},
        {"reveal", reveal},         {"known", known},
        {"attack", attack},         {"pairs_files", pairs_files},
        {"experiment", experiment}, {"text", text},
        {"search", search},         {"rounds", rounds},
        {"picture", picture},
    };
    // What goes through every block or every key: not on a network wider than 16 bits.
    static const char *const exact_only[] = {"trails",     "known", "attack", "pairs_files",
                                             "experiment", "text",  "search"};
    const std::string name = text_of(request, "command");
    const session &s = current();
    for (const char *e : exact_only) {
        if (name == e && !spn::exact_width(s.net)) {
            return failure("network", s.label + ": " + std::to_string(s.net.width) +
                                          "-bit blocks: the trails, the attacks and the text "
                                          "take networks of at most 16 bits");
        }
    }
    for (const entry &e : commands) {
        if (name == e.name) {
            return e.run(request);
        }
    }
    return failure("command", name + ": no such command");
}

} // namespace

// One request as a JSON object, one answer as a JSON object, valid until the next call.
extern "C" const char *spnlab_call(const char *request) {
    static std::string answer;
    const json parsed = json::parse(request, nullptr, false);
    const json reply =
        parsed.is_object() ? dispatch(parsed) : failure("request", "not a JSON object");
    // Text from the page comes back in messages: bytes that are not UTF-8 are replaced, not fatal.
    answer = reply.dump(-1, ' ', false, json::error_handler_t::replace);
    return answer.c_str();
}
