// spnlab trace: bytes through the cipher step by step, and back.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "lab.hpp"
#include "picture.hpp"

namespace lab {

namespace {

struct trace_options {
    config_options config;
    bool json = false;
    std::string picture; // a picture of the one byte, when not empty
    bool decipher = false;
    std::vector<std::string> bytes;
};

// A byte as the command line gives it: decimal (65), hexadecimal after 0x or 0X (0x41), or a
// single character (A) for its code. A string of digits is always a number, so 7 is the
// byte 7 and the character 7 is 0x37.
bool parse_byte(const std::string &text, std::uint8_t *byte) {
    std::uint64_t v = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char *end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data() + 2, end, v, 16);
        if (ec != std::errc{} || ptr != end || v > 0xFF) {
            return false;
        }
    } else if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        if (!parse_decimal(text, 0xFF, &v)) {
            return false;
        }
    } else if (text.size() == 1) {
        v = static_cast<unsigned char>(text[0]);
    } else {
        return false;
    }
    *byte = static_cast<std::uint8_t>(v);
    return true;
}

// The byte's eight bits, most significant first, in two nibbles.
void print_value(const char *name, std::uint8_t v, const char *note) {
    char bits[10];
    for (unsigned i = 0, pos = 0; i < 8; ++i) {
        if (i == 4) {
            bits[pos++] = ' ';
        }
        bits[pos++] = ((v >> (7 - i)) & 1U) != 0 ? '1' : '0';
    }
    bits[9] = '\0';
    std::printf("    %-7s 0x%02X  %s%s%s\n", name, v, bits, *note != '\0' ? "  " : "", note);
}

void print_steps(const char *title, std::uint8_t from,
                 const spn::trace_step (&steps)[spn::trace_length], const char *last_note) {
    std::printf("  %s\n", title);
    print_value("input", from, "");
    for (unsigned i = 0; i < spn::trace_length; ++i) {
        print_value(steps[i].name, steps[i].value, i + 1 == spn::trace_length ? last_note : "");
    }
}

nlohmann::ordered_json steps_json(const spn::trace_step (&steps)[spn::trace_length]) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const spn::trace_step &s : steps) {
        list.push_back({{"step", s.name}, {"value", s.value}});
    }
    return list;
}

// The picture of enciphering x, or of deciphering its cipher.
bool draw_picture(const trace_options &o, const spn::config &c, std::uint8_t x) {
    const spn::cipher_kind kind = cipher_of(o.config);
    trace_picture t{};
    t.cipher = describe(kind, c.key);
    t.tool = o.config.raw ? "rawseal" : "textseal";
    t.key = c.key;
    std::copy(std::begin(c.perm), std::end(c.perm), t.perm);
    t.decipher = o.decipher;
    spn::trace_encrypt(kind, x, c.key, c.perm, c.subst, t.steps);
    t.input = x;
    if (o.decipher) {
        t.input = t.steps[spn::trace_length - 1].value;
        spn::trace_decrypt(kind, t.input, c.key, c.perm, c.subst, t.steps);
    }
    return write_trace_picture(o.picture, t);
}

int run_trace(const trace_options &o) {
    if (!picture_name_ok(o.picture)) {
        return 1;
    }
    spn::config c{};
    if (!load_config(o.config, c)) {
        return 1;
    }
    const spn::cipher_kind kind = cipher_of(o.config);
    const char *tool = o.config.raw ? "rawseal" : "textseal";
    if (!o.picture.empty()) {
        std::uint8_t x = 0;
        parse_byte(o.bytes.front(), &x); // checked when parsed
        if (!draw_picture(o, c, x)) {
            return 1;
        }
    }
    nlohmann::ordered_json json = {
        {"cipher", cipher_name(kind)}, {"key", c.key}, {"bytes", nlohmann::ordered_json::array()}};
    if (!o.json) {
        std::printf("%s\n", describe(kind, c.key).c_str());
        std::printf("S-box:");
        for (std::uint8_t s : c.subst) {
            std::printf(" %u", s);
        }
        std::printf("\nP-box:");
        for (std::uint8_t p : c.perm) {
            std::printf(" %u", p);
        }
        std::printf(" (bit i goes to bit perm[i])\n");
        std::printf("bits are shown most significant first: b7 b6 b5 b4  b3 b2 b1 b0\n");
    }
    for (const std::string &text : o.bytes) {
        std::uint8_t x = 0;
        parse_byte(text, &x); // checked when parsed
        spn::trace_step enc[spn::trace_length];
        spn::trace_step dec[spn::trace_length];
        spn::trace_encrypt(kind, x, c.key, c.perm, c.subst, enc);
        const std::uint8_t y = enc[spn::trace_length - 1].value;
        spn::trace_decrypt(kind, y, c.key, c.perm, c.subst, dec);
        if (o.json) {
            json["bytes"].push_back({{"input", x},
                                     {"encipher", steps_json(enc)},
                                     {"output", y},
                                     {"decipher", steps_json(dec)}});
            continue;
        }
        if (x >= 0x20 && x < 0x7F) {
            std::printf("\nbyte 0x%02X '%c'\n", x, x);
        } else {
            std::printf("\nbyte 0x%02X\n", x);
        }
        const std::string writes = std::string("what ") + tool + " writes";
        print_steps("encipher", x, enc, writes.c_str());
        print_steps("decipher", y, dec, "the byte again");
    }
    if (o.json) {
        std::printf("%s\n", json.dump().c_str());
    }
    return finish_output();
}

} // namespace

command add_trace(CLI::App &spnlab) {
    auto o = std::make_shared<trace_options>();
    CLI::App *cmd = spnlab.add_subcommand(
        "trace", "show bytes after every step of enciphering, then of deciphering");
    add_config_options(*cmd, o->config);
    cmd->add_flag("--json", o->json, "print one JSON object instead of the text");
    CLI::Option *picture =
        add_picture_option(*cmd, o->picture, "the network enciphering the one BYTE");
    cmd->add_flag("--decipher", o->decipher,
                  "draw deciphering instead: the same network, read upward from the cipher")
        ->needs(picture);
    cmd->add_option("BYTE", o->bytes,
                    "a byte: decimal (65), hexadecimal (0x41) or one character (A)")
        ->required()
        ->check(CLI::Validator(
            [](const std::string &text) {
                std::uint8_t b = 0;
                return parse_byte(text, &b) ? std::string()
                                            : text + " is not a byte: give 0 to 255, 0x00 to "
                                                     "0xFF or one character";
            },
            ""))
        ->type_name("");
    cmd->callback([o] {
        if (!o->picture.empty() && o->bytes.size() != 1) {
            throw CLI::ValidationError("--picture",
                                       "draws one BYTE, not " + std::to_string(o->bytes.size()));
        }
    });
    return {cmd, [o] { return run_trace(*o); }};
}

} // namespace lab
