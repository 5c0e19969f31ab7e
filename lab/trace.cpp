// spnlab trace: bytes through the cipher step by step, and back.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "lab.hpp"
#include "picture.hpp"

namespace lab {

namespace {

struct trace_options {
    bool decipher = false;
    block_argument bytes{.name = "BYTE", .what = "byte", .named = true, .many = true};
};

// One line of a trace: the step's name, the value in hexadecimal and its bits.
void print_value(unsigned width, std::size_t name_width, const std::string &name, spn::block v,
                 const char *note) {
    std::printf("    %-*s %s  %s%s%s\n", static_cast<int>(name_width), name.c_str(),
                block_hex(width, v).c_str(), bits_of(width, v).c_str(), *note != '\0' ? "  " : "",
                note);
}

// A block's way through the network one way: the steps and the value after each.
struct way {
    unsigned count;
    spn::step ops[spn::max_network_steps];
    spn::block values[spn::max_network_steps];
};

way trace_one(const command_setup &s, spn::direction dir, spn::block x) {
    way w{};
    w.count = spn::trace_network(s.net, dir, x, s.keys, w.ops, w.values);
    return w;
}

void print_way(const command_setup &s, const char *title, spn::block from, const way &w,
               const char *last_note) {
    std::size_t name_width = 7;
    for (unsigned i = 0; i < w.count; ++i) {
        name_width = std::max(name_width, spn::network_step_name(s.net, w.ops[i]).size());
    }
    std::printf("  %s\n", title);
    print_value(s.net.width, name_width, "input", from, "");
    for (unsigned i = 0; i < w.count; ++i) {
        print_value(s.net.width, name_width, spn::network_step_name(s.net, w.ops[i]), w.values[i],
                    i + 1 == w.count ? last_note : "");
    }
}

// The picture of enciphering x, or of deciphering its cipher.
bool draw_picture(const trace_options &o, const command_setup &s, spn::block x) {
    trace_picture t{};
    t.net = s.net;
    std::copy(std::begin(s.keys), std::end(s.keys), t.keys);
    const bool tool = on_tool_cipher(s);
    t.title = s.title;
    t.last_note = tool ? std::string("what ") +
                             (s.net.name == std::string("whitened") ? "textseal" : "rawseal") +
                             " writes"
                       : "the cipher";
    t.decipher = o.decipher;
    t.input = x;
    if (o.decipher) {
        t.input = spn::run_network(s.net, spn::direction::encipher, x, s.keys);
    }
    t.count =
        spn::trace_network(s.net, o.decipher ? spn::direction::decipher : spn::direction::encipher,
                           t.input, s.keys, t.ops, t.values);
    return write_trace_picture(s.picture, t);
}

// The lines before the blocks: the cipher or network, its tables and keys, the bit order.
void print_header(const command_setup &s) {
    std::printf("%s\n", s.title.c_str());
    std::printf("S-box: %s\n", numbers(s.net.sbox, 16).c_str());
    std::printf("P-box: %s (bit i goes to bit %s[i])\n", numbers(s.net.pbox, s.net.width).c_str(),
                on_tool_cipher(s) ? "perm" : "pbox");
    if (!on_tool_cipher(s)) {
        // Wide keys four a line, so that 32 of them stay readable.
        const bool wide = s.net.width > 16;
        std::printf("round keys:");
        for (unsigned k = 0; k < s.net.key_count; ++k) {
            std::printf("%s%s %s = %s", k == 0 || (wide && k % 4 == 0) ? "" : ",",
                        wide && k % 4 == 0 ? "\n " : "", s.net.key_names[k],
                        block_hex(s.net.width, s.keys[k]).c_str());
        }
        std::printf("\n");
    }
    if (s.net.width == 8) {
        std::printf("bits are shown most significant first: b7 b6 b5 b4  b3 b2 b1 b0\n");
    } else if (s.net.width == 16) {
        std::printf("bits are shown most significant first: b15 .. b12  b11 .. b8  b7 .. b4  b3 "
                    ".. b0\n");
    } else {
        std::printf("bits are shown most significant first, a nibble at a time: b%u .. b%u  ..  "
                    "b3 .. b0\n",
                    s.net.width - 1, s.net.width - 4);
    }
}

int run_trace(const trace_options &o, const command_setup &s) {
    const std::vector<spn::block> &blocks = o.bytes.values;
    if (!s.picture.empty() && !draw_picture(o, s, blocks.front())) {
        return 1;
    }
    if (s.json) {
        std::printf("%s\n",
                    results::trace_json(cipher_json(s), s.net, s.keys, blocks).dump().c_str());
        return 0;
    }
    const bool tool = on_tool_cipher(s);
    print_header(s);
    const char *tool_name = s.net.name == std::string("whitened") ? "textseal" : "rawseal";
    const std::string writes = tool ? std::string("what ") + tool_name + " writes" : "the cipher";
    for (const spn::block x : blocks) {
        const way enc = trace_one(s, spn::direction::encipher, x);
        const spn::block y = enc.values[enc.count - 1];
        const way dec = trace_one(s, spn::direction::decipher, y);
        const char *what = s.net.width == 8 ? "byte" : "block";
        if (x >= 0x20 && x < 0x7F && s.net.width == 8) {
            std::printf("\n%s 0x%02X '%c'\n", what, static_cast<unsigned>(x), static_cast<int>(x));
        } else {
            std::printf("\n%s %s\n", what, block_hex(s.net.width, x).c_str());
        }
        print_way(s, "encipher", x, enc, writes.c_str());
        print_way(s, "decipher", y, dec, s.net.width == 8 ? "the byte again" : "the block again");
    }
    return 0;
}

command_run define_trace(CLI::App &cmd, command_setup &setup) {
    auto o = std::make_shared<trace_options>();
    cmd.add_flag("--decipher", o->decipher,
                 "draw deciphering instead: the same network, read upward from the cipher");
    add_block_argument(cmd, setup, o->bytes,
                       "a byte (a block, for a wider network): decimal (65), hexadecimal (0x41, "
                       "up to 16 digits for a 64-bit network) or one character (A)")
        ->required()
        ->type_name("");
    setup.check = [o, &cmd] {
        const bool picture = cmd.get_option("--picture")->count() > 0;
        if (o->decipher && !picture) {
            throw CLI::RequiresError("--decipher", "--picture");
        }
        if (picture && o->bytes.values.size() != 1) {
            throw CLI::ValidationError("--picture", "draws one BYTE, not " +
                                                        std::to_string(o->bytes.values.size()));
        }
    };
    return [o](const command_setup &s) { return run_trace(*o, s); };
}

} // namespace

const command trace_command{.name = "trace",
                            .summary =
                                "show bytes after every step of enciphering, then of deciphering",
                            .reads_config = true,
                            .network = true,
                            .json = true,
                            .picture = "the network enciphering the one BYTE",
                            .define = define_trace};

} // namespace lab
