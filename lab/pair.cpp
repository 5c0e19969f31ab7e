// spnlab pair: two blocks that differ by DIFF through every step, and what their difference
// does: unchanged by a key mixing, moved by a P-layer, and through each S-box it enters (an
// active one) changed to an output difference that the DDT says how often it gives.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>

#include "lab.hpp"
#include "picture.hpp"

namespace lab {

namespace {

struct pair_options {
    block_argument first{.name = "BLOCK", .what = "byte"};
    block_argument difference{
        .name = "DIFF", .what = "difference", .refusal = block_refusal::nonzero};
};

unsigned weight(spn::block v) {
    return static_cast<unsigned>(std::popcount(v));
}

bool draw(const command_setup &s, spn::block x, spn::block d, const spn::pair_path &p) {
    trace_picture t{};
    t.shows = trace_values::differences;
    t.net = s.net;
    std::copy(std::begin(s.keys), std::end(s.keys), t.keys);
    t.input = d;
    t.count = p.count;
    unsigned layer = 0;
    for (unsigned i = 0; i < p.count; ++i) {
        t.ops[i] = p.ops[i];
        t.values[i] = p.difference[i];
        if (p.ops[i].kind == spn::step_kind::subst) {
            for (unsigned b = 0; b < p.active_count[i]; ++b) {
                t.entries[layer][p.active[i][b].position] = static_cast<int>(p.active[i][b].count);
            }
            ++layer;
        }
    }
    const unsigned w = s.net.width;
    t.headline = "The pair " + block_hex(w, x) + ", " +
                 block_hex(w, static_cast<spn::block>(x ^ d)) + ": difference " + block_hex(w, d) +
                 " to " + block_hex(w, p.difference[p.count - 1]);
    t.title = s.title;
    t.last_note = "the ciphers' difference";
    return write_trace_picture(s.picture, t);
}

int run_pair(const pair_options &o, const command_setup &s) {
    const spn::network &n = s.net;
    const spn::block x = o.first.values.front();
    const spn::block d = o.difference.values.front();
    const spn::pair_path p = spn::trace_pair(n, x, d, s.keys);
    if (!s.picture.empty() && !draw(s, x, d, p)) {
        return 1;
    }
    const spn::block second = static_cast<spn::block>(x ^ d);
    if (s.json) {
        std::printf("%s\n", results::pair_json(cipher_json(s), n, x, d, p).dump().c_str());
        return 0;
    }
    std::printf("%s\n", s.title.c_str());
    std::printf("the pair %s and %s, difference %s (their XOR)\n", block_hex(n.width, x).c_str(),
                block_hex(n.width, second).c_str(), block_hex(n.width, d).c_str());
    std::printf("weight: the bits that differ; an S-box is active when its input difference is "
                "not 0,\nand takes it to its output difference for DDT count of its 16 inputs\n");
    std::size_t name_width = 7;
    for (unsigned i = 0; i < p.count; ++i) {
        name_width = std::max(name_width, spn::network_step_name(n, p.ops[i]).size());
    }
    // Columns as wide as their heading or their values, whichever is wider.
    const int value = static_cast<int>(n.width / 4) + 2;
    const int first_width = std::max(value, 5);
    const int second_width = std::max(value, 6);
    const int diff_width = std::max(value, 10);
    std::printf("    %-*s  %-*s  %-*s  %-*s  %s\n", static_cast<int>(name_width), "step",
                first_width, "first", second_width, "second", diff_width, "difference", "weight");
    const auto line = [&](const std::string &name, spn::block a, spn::block b) {
        const spn::block between = static_cast<spn::block>(a ^ b);
        std::printf("    %-*s  %-*s  %-*s  %-*s  %6u", static_cast<int>(name_width), name.c_str(),
                    first_width, block_hex(n.width, a).c_str(), second_width,
                    block_hex(n.width, b).c_str(), diff_width, block_hex(n.width, between).c_str(),
                    weight(between));
    };
    line("input", x, second);
    std::printf("\n");
    for (unsigned i = 0; i < p.count; ++i) {
        line(spn::network_step_name(n, p.ops[i]), p.first[i], p.second[i]);
        if (p.ops[i].kind == spn::step_kind::subst) {
            std::printf("  %s", p.active_count[i] == 0 ? "no active S-box" : "active:");
            for (unsigned k = 0; k < p.active_count[i]; ++k) {
                const spn::active_sbox &b = p.active[i][k];
                std::printf(" S-box %u %X->%X %u/16", b.position, b.in, b.out, b.count);
            }
        }
        std::printf("\n");
    }
    return 0;
}

command_run define_pair(CLI::App &cmd, command_setup &setup) {
    auto o = std::make_shared<pair_options>();
    add_block_argument(cmd, setup, o->first,
                       "the first block: decimal (65), hexadecimal (0x41) or one character (A)")
        ->required()
        ->type_name("");
    add_block_argument(cmd, setup, o->difference,
                       "the difference: the second block is BLOCK xor DIFF")
        ->required()
        ->type_name("");
    return [o](const command_setup &s) { return run_pair(*o, s); };
}

} // namespace

const command pair_command{
    .name = "pair",
    .summary = "show two blocks that differ by DIFF through every step, and their difference",
    .reads_config = true,
    .network = true,
    .json = true,
    .picture = "the difference along the network, active S-boxes in colour",
    .define = define_pair};

} // namespace lab
