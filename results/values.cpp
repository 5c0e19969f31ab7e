// The number words of spnlab and of the page (values.hpp).
#include "results/values.hpp"

#include <charconv>
#include <cstdio>

namespace results {

bool parse_decimal(const std::string &text, std::uint64_t max, std::uint64_t *value) {
    if (text.empty() || (text[0] == '0' && text.size() > 1)) {
        return false;
    }
    std::uint64_t v = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v, 10);
    if (ec != std::errc{} || ptr != end || v > max) {
        return false;
    }
    *value = v;
    return true;
}

bool parse_block(const std::string &text, std::uint64_t max, spn::block *block) {
    std::uint64_t v = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char *end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data() + 2, end, v, 16);
        if (ec != std::errc{} || ptr != end || v > max) {
            return false;
        }
    } else if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        if (!parse_decimal(text, max, &v)) {
            return false;
        }
    } else if (text.size() == 1) {
        v = static_cast<unsigned char>(text[0]);
    } else {
        return false;
    }
    *block = static_cast<spn::block>(v);
    return true;
}

std::uint64_t largest_block(unsigned width) {
    return width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
}

namespace {

// What a block argument is called ("byte" and "block" are one word for the width) and the
// values it takes.
std::string block_word(unsigned width, const std::string &what) {
    return what == "byte" || what == "block" ? (width == 8 ? "byte" : "block") : what;
}

std::string block_range(unsigned width) {
    return ": give 0 to " + std::to_string(largest_block(width)) + ", " + block_hex(width, 0) +
           " to " + block_hex(width, largest_block(width)) + " or one character";
}

} // namespace

std::string not_a_block(const std::string &text, unsigned width, const std::string &what) {
    return text + " is not a " + block_word(width, what) + block_range(width);
}

std::string empty_block(unsigned width, const std::string &what) {
    return "the " + block_word(width, what) + " is empty" + block_range(width);
}

std::string not_a_nonzero(const std::string &text, unsigned width, const std::string &what) {
    return text + " is not a nonzero " + what + ": give " + "1 to " +
           block_hex(width, largest_block(width));
}

std::string not_a_seed(const std::string &text, bool leading_zeros) {
    return text + " is not a seed: give a decimal number from 0 to 18446744073709551615" +
           (leading_zeros ? ", without leading zeros" : "");
}

std::string no_attack_with_constants() {
    return "its steps mix in round constants: the key searches and attacks take networks of "
           "round keys, S-layers and P-layers";
}

std::string no_last_round(const spn::network &n, bool undone) {
    unsigned last_s = n.step_count;
    for (unsigned i = 0; i < n.step_count; ++i) {
        if (n.steps[i].kind == spn::step_kind::subst) {
            last_s = i;
        }
    }
    if (last_s == n.step_count) {
        return "it has no S-layer: no last round to attack";
    }
    std::vector<std::string> after;
    for (unsigned i = last_s + 1; i < n.step_count; ++i) {
        if (n.steps[i].kind == spn::step_kind::key) {
            after.push_back(n.key_names[n.steps[i].key]);
        }
    }
    if (after.size() >= 2) {
        std::string names;
        for (std::size_t i = 0; i < after.size(); ++i) {
            names += (i == 0 ? "" : i + 1 == after.size() ? " and " : ", ") + after[i];
        }
        return names + " are mixed in after its last S-layer with no S-layer between them, so "
                       "only their xor acts there: no last round (one round key after the last "
                       "S-layer) to attack";
    }
    return undone ? "no round key follows its last S-layer, even once the steps after the last "
                    "key mixing are undone: no last round to attack"
                  : "no round key follows its last S-layer: no last round to attack";
}

std::string no_trail(bool differential, unsigned width, const spn::block *input,
                     const spn::block *output) {
    std::string why = differential ? "no characteristic" : "no linear trail";
    if (input != nullptr) {
        why += " from " + block_hex(width, *input);
    }
    if (output != nullptr) {
        why += " to " + block_hex(width, *output);
    }
    return why + " goes through every S-layer but the last";
}

std::string bits_of(unsigned width, spn::block v) {
    std::string bits;
    for (unsigned i = 0; i < width; ++i) {
        if (i > 0 && i % 4 == 0) {
            bits += ' ';
        }
        bits += ((v >> (width - 1 - i)) & 1U) != 0 ? '1' : '0';
    }
    return bits;
}

std::string block_hex(unsigned width, spn::block v) {
    return spn::hex_of_width(width, v);
}

std::string fraction_text(std::int64_t numerator, unsigned denominator_log2) {
    if (numerator == 0) {
        return "0";
    }
    unsigned d = denominator_log2;
    std::uint64_t m = static_cast<std::uint64_t>(numerator < 0 ? -numerator : numerator);
    while (d > 0 && m % 2 == 0) {
        m /= 2;
        --d;
    }
    const std::string sign = numerator < 0 ? "-" : "";
    if (d == 0) {
        return sign + std::to_string(m);
    }
    // A denominator past 64 bits (a long trail's) as a power of two.
    const std::string denominator =
        d < 64 ? std::to_string(std::uint64_t{1} << d) : "2^" + std::to_string(d);
    return sign + std::to_string(m) + "/" + denominator;
}

std::vector<std::string> anf_terms(std::uint16_t anf) {
    std::vector<std::string> terms;
    for (unsigned i = 0; i < 16; ++i) {
        // The monomials in order of degree, then of their bits: 0, 1, 2, 4, 8, 3, 5, ...
        constexpr unsigned order[16] = {0, 1, 2, 4, 8, 3, 5, 6, 9, 10, 12, 7, 11, 13, 14, 15};
        const unsigned u = order[i];
        if (((anf >> u) & 1U) == 0) {
            continue;
        }
        std::string term = u == 0 ? "1" : "";
        for (unsigned bit = 0; bit < 4; ++bit) {
            if (((u >> bit) & 1U) != 0) {
                term += 'x';
                term += static_cast<char>('0' + bit);
            }
        }
        terms.push_back(term);
    }
    return terms;
}

std::uint16_t tool_key(const spn::block keys[2]) {
    return static_cast<std::uint16_t>(keys[0] << 8 | keys[1]);
}

std::string round_keys_lines(const spn::network &n, const spn::block keys[], bool tool) {
    char line[24];
    if (tool) {
        std::snprintf(line, sizeof line, "0x%04X", tool_key(keys));
        return line;
    }
    std::string text;
    for (unsigned k = 0; k < n.key_count; ++k) {
        text += block_hex(n.width, keys[k]) + "\n";
    }
    return text;
}

std::string blocks_bytes(const std::vector<spn::block> &blocks, unsigned width) {
    std::string bytes;
    bytes.reserve(blocks.size() * (width / 8));
    for (const spn::block b : blocks) {
        for (unsigned at = width / 8; at-- > 0;) {
            bytes += static_cast<char>((b >> (8 * at)) & 0xFF);
        }
    }
    return bytes;
}

} // namespace results
