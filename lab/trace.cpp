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
    bool decipher = false;
    std::vector<std::string> texts; // the BYTE arguments as given,
    std::vector<std::uint8_t> bytes; // and as bytes, parsed once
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
        print_value(spn::tool_step_name(steps[i].op), steps[i].value,
                    i + 1 == spn::trace_length ? last_note : "");
    }
}

nlohmann::ordered_json steps_json(const spn::trace_step (&steps)[spn::trace_length]) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const spn::trace_step &s : steps) {
        list.push_back({{"step", spn::tool_step_name(s.op)}, {"value", s.value}});
    }
    return list;
}

// The picture of enciphering x, or of deciphering its cipher.
bool draw_picture(const trace_options &o, const command_setup &s, std::uint8_t x) {
    const spn::config &c = s.c;
    const spn::cipher_kind kind = cipher_of(s.config);
    trace_picture t{};
    t.cipher = describe(kind, c.key);
    t.tool = s.config.raw ? "rawseal" : "textseal";
    t.key = c.key;
    std::copy(std::begin(c.perm), std::end(c.perm), t.perm);
    t.decipher = o.decipher;
    spn::trace_encrypt(kind, x, c.key, c.perm, c.subst, t.steps);
    t.input = x;
    if (o.decipher) {
        t.input = t.steps[spn::trace_length - 1].value;
        spn::trace_decrypt(kind, t.input, c.key, c.perm, c.subst, t.steps);
    }
    return write_trace_picture(s.picture, t);
}

int run_trace(const trace_options &o, const command_setup &s) {
    const spn::config &c = s.c;
    const spn::cipher_kind kind = cipher_of(s.config);
    const char *tool = s.config.raw ? "rawseal" : "textseal";
    if (!s.picture.empty() && !draw_picture(o, s, o.bytes.front())) {
        return 1;
    }
    nlohmann::ordered_json json = {
        {"cipher", cipher_name(kind)}, {"key", c.key}, {"bytes", nlohmann::ordered_json::array()}};
    if (!s.json) {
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
    for (const std::uint8_t x : o.bytes) {
        spn::trace_step enc[spn::trace_length];
        spn::trace_step dec[spn::trace_length];
        spn::trace_encrypt(kind, x, c.key, c.perm, c.subst, enc);
        const std::uint8_t y = enc[spn::trace_length - 1].value;
        spn::trace_decrypt(kind, y, c.key, c.perm, c.subst, dec);
        if (s.json) {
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
    if (s.json) {
        std::printf("%s\n", json.dump().c_str());
    }
    return 0;
}

command_run define_trace(CLI::App &cmd, command_setup &) {
    auto o = std::make_shared<trace_options>();
    cmd.add_flag("--decipher", o->decipher,
                 "draw deciphering instead: the same network, read upward from the cipher");
    cmd.add_option("BYTE", o->texts, "a byte: decimal (65), hexadecimal (0x41) or one character (A)")
        ->required()
        ->check(CLI::Validator(
            [o](const std::string &text) {
                std::uint8_t b = 0;
                if (!parse_byte(text, &b)) {
                    return text + " is not a byte: give 0 to 255, 0x00 to 0xFF or one character";
                }
                o->bytes.push_back(b);
                return std::string();
            },
            ""))
        ->type_name("");
    cmd.callback([o, &cmd] {
        const bool picture = cmd.get_option("--picture")->count() > 0;
        if (o->decipher && !picture) {
            throw CLI::RequiresError("--decipher", "--picture");
        }
        if (picture && o->bytes.size() != 1) {
            throw CLI::ValidationError("--picture",
                                       "draws one BYTE, not " + std::to_string(o->bytes.size()));
        }
    });
    return [o](const command_setup &s) { return run_trace(*o, s); };
}

} // namespace

const command trace_command{"trace",
                            "show bytes after every step of enciphering, then of deciphering",
                            true,
                            {},
                            true,
                            "the network enciphering the one BYTE",
                            nullptr,
                            define_trace};

} // namespace lab
