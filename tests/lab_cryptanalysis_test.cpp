// spnlab's differential and linear cryptanalysis run as a learner runs it: pair, differential,
// linear, chosen and the last-round and full attacks. Every number they print is checked
// against the independent reference (reference/cryptanalysis.hpp, reference/heys.hpp), which
// steps blocks through networks built here from their tables; what they refuse is refused in
// one message with the usage status, and their pictures are valid and stable.
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "reference/cryptanalysis.hpp"
#include "reference/heys.hpp"
#include "support.hpp"

namespace {

using json = nlohmann::json;
using spn::statistic;

const std::string e = EXAMPLES_DIR;

test::run_result lab(std::vector<std::string> args, const test::run_options &options = {}) {
    args.insert(args.begin(), SPNLAB_PATH);
    return test::run(args, options);
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

json lab_json(const std::vector<std::string> &args) {
    const test::run_result r = lab(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.err, "") << args[0];
    json j = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << args[0] << ": " << r.out;
    return j;
}

std::set<std::string> members(const json &j) {
    std::set<std::string> names;
    for (const auto &[name, value] : j.items()) {
        names.insert(name);
    }
    return names;
}

std::string hex(unsigned width, unsigned v) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%0*X", width == 8 ? 2 : 4, v);
    return s;
}

// ---- The networks, built here from their tables for the reference to step through ----

// A network filled field by field: the tables, the round keys' names (in their order) and the
// steps, a key's name for its mixing and S and P for the layers.
spn::network network_of(unsigned width, const std::vector<unsigned> &sbox,
                        const std::vector<unsigned> &pbox, const std::vector<std::string> &names,
                        const std::string &steps) {
    spn::network n{};
    n.width = width;
    for (unsigned i = 0; i < 16; ++i) {
        n.sbox[i] = static_cast<std::uint8_t>(sbox[i]);
    }
    for (unsigned i = 0; i < width; ++i) {
        n.pbox[i] = static_cast<std::uint8_t>(pbox[i]);
    }
    n.key_count = static_cast<unsigned>(names.size());
    std::istringstream in(steps);
    for (std::string w; in >> w;) {
        spn::step s{spn::step_kind::subst, 0};
        if (w == "P") {
            s.kind = spn::step_kind::perm;
        } else if (w != "S") {
            s.kind = spn::step_kind::key;
            s.key =
                static_cast<std::uint8_t>(std::find(names.begin(), names.end(), w) - names.begin());
        }
        n.steps[n.step_count++] = s;
    }
    return n;
}

std::vector<unsigned> numbers_in(const std::string &path) {
    std::istringstream in(test::read_file(path));
    std::vector<unsigned> v;
    for (unsigned x = 0; in >> x;) {
        v.push_back(x);
    }
    return v;
}

// Heys' cipher from the tutorial's tables: its bit i, counted from 1 at the most significant,
// is bit 16 - i here.
const spn::network &heys() {
    static const spn::network n = [] {
        std::vector<unsigned> sbox(reference::heys_sbox_table, reference::heys_sbox_table + 16);
        std::vector<unsigned> pbox(16);
        for (unsigned i = 1; i <= 16; ++i) {
            pbox[16 - i] = 16 - static_cast<unsigned>(reference::heys_perm_table[i]);
        }
        return network_of(16, sbox, pbox, {"K1", "K2", "K3", "K4", "K5"},
                          "K1 S P K2 S P K3 S P K4 S K5");
    }();
    return n;
}

// The tools' two ciphers on the sample tables.
const spn::network &whitened() {
    static const spn::network n =
        network_of(8, numbers_in(e + "/subst.txt"), numbers_in(e + "/perm.txt"), {"K0", "K1"},
                   "K0 S P K1 S K0");
    return n;
}

const spn::network &final_perm() {
    static const spn::network n =
        network_of(8, numbers_in(e + "/subst.txt"), numbers_in(e + "/perm.txt"), {"K0", "K1"},
                   "K0 S P K1 S P");
    return n;
}

const char *const key_names_heys[] = {"K1", "K2", "K3", "K4", "K5"};
const char *const key_names_tool[] = {"K0", "K1"};

const char *key_name(const spn::network &n, unsigned k) {
    return n.width == 16 ? key_names_heys[k] : key_names_tool[k];
}

// The sample key 0x1A2B as round keys K0, K1; and keys for Heys' cipher whose nibbles all
// differ, so that a nibble put in the wrong place shows.
const unsigned sample_key =
    static_cast<unsigned>(std::stoul(test::read_file(e + "/key.txt"), nullptr, 16));
const std::vector<spn::block> tool_keys = {static_cast<spn::block>(sample_key >> 8),
                                           static_cast<spn::block>(sample_key & 0xFF)};
const std::vector<spn::block> heys_keys = {0x3A94, 0xE1C7, 0x5B2D, 0x86F0, 0xD47B};
// The same keys as the tutorial's model of the cipher takes them, 16 bits each.
const std::array<std::uint16_t, 5> heys_keys16 = {0x3A94, 0xE1C7, 0x5B2D, 0x86F0, 0xD47B};

// The trails of differential and linear stop at the input of the last S-layer.
unsigned last_s_layer(const spn::network &n) {
    unsigned end = 0;
    for (unsigned i = 0; i < n.step_count; ++i) {
        if (n.steps[i].kind == spn::step_kind::subst) {
            end = i;
        }
    }
    return end;
}

std::string step_name(const spn::network &n, spn::step s) {
    switch (s.kind) {
    case spn::step_kind::key:
        return std::string("xor ") + key_name(n, s.key);
    case spn::step_kind::subst:
        return "S";
    case spn::step_kind::perm:
        return "P";
    default:
        return "?";
    }
}

unsigned nibble(unsigned v, unsigned j) {
    return (v >> (4 * j)) & 0xFU;
}

unsigned key_parity(const std::vector<spn::block> &keys, const std::vector<unsigned> &masks) {
    unsigned p = 0;
    for (std::size_t k = 0; k < masks.size(); ++k) {
        p ^= reference::parity_of(keys[k] & masks[k]);
    }
    return p;
}

std::string fraction_text(const reference::fraction &f) {
    if (f.numerator == 0) {
        return "0";
    }
    if (f.log2 == 0) {
        return std::to_string(f.numerator);
    }
    return std::to_string(f.numerator) + "/" + std::to_string(std::uint64_t{1} << f.log2);
}

// Blocks of a file as encipher reads them: a byte each, or two bytes the high one first.
std::vector<spn::block> blocks_of(const std::string &bytes, unsigned width) {
    std::vector<spn::block> blocks;
    const std::size_t size = width / 8;
    for (std::size_t i = 0; i + size <= bytes.size(); i += size) {
        const auto hi = static_cast<unsigned char>(bytes[i]);
        blocks.push_back(size == 1 ? hi
                                   : static_cast<spn::block>(
                                         hi << 8 | static_cast<unsigned char>(bytes[i + 1])));
    }
    return blocks;
}

std::string bytes_of(const std::vector<spn::block> &blocks, unsigned width) {
    std::string s;
    for (const spn::block b : blocks) {
        if (width == 16) {
            s += static_cast<char>(b >> 8);
        }
        s += static_cast<char>(b & 0xFF);
    }
    return s;
}

// One listed trail's numbers from the reference: from its input through the steps, each
// S-layer's input is the value listed for it, the S-boxes listed are exactly its active ones
// with their DDT count (LAT entry), their outputs make the next value, the trail ends at its
// output, and its probability (bias), weight and fraction are those of the entries.
void expect_trail_numbers(const spn::network &n, statistic kind, const json &t) {
    const bool diff = kind == statistic::differential;
    const reference::sbox_tables tables = reference::tables_of(n.sbox);
    const unsigned end = last_s_layer(n);
    unsigned v = t[diff ? "input_difference" : "input_mask"];
    SCOPED_TRACE(std::string(diff ? "characteristic " : "trail ") + hex(n.width, v) + " -> " +
                 hex(n.width, t[diff ? "output_difference" : "output_mask"]));
    std::int64_t product = 1;
    unsigned active = 0;
    unsigned layer = 0;
    std::size_t boxes_seen = 0;
    for (unsigned i = 0; i < end; ++i) {
        if (n.steps[i].kind == spn::step_kind::perm) {
            v = reference::permute(n, v, false);
        }
        if (n.steps[i].kind != spn::step_kind::subst) {
            continue;
        }
        ASSERT_LT(layer, t["layer_inputs"].size());
        EXPECT_EQ(t["layer_inputs"][layer], v) << "layer " << layer + 1;
        std::map<unsigned, json> boxes;
        for (const json &b : t["sboxes"]) {
            if (b["layer"] == layer + 1) {
                boxes[b["position"]] = b;
            }
        }
        boxes_seen += boxes.size();
        std::set<unsigned> positions;
        std::set<unsigned> expected_positions;
        unsigned out = 0;
        for (unsigned j = 0; j < n.width / 4; ++j) {
            if (nibble(v, j) != 0) {
                expected_positions.insert(j);
            }
        }
        for (const auto &[j, b] : boxes) {
            positions.insert(j);
            const unsigned in = b["in"];
            const unsigned o = b["out"];
            EXPECT_EQ(in, nibble(v, j)) << "S" << layer + 1 << "." << j;
            const int entry = diff ? tables.ddt[in][o] : tables.lat[in][o];
            EXPECT_NE(entry, 0) << "S" << layer + 1 << "." << j;
            EXPECT_EQ(b[diff ? "count" : "lat"], entry) << "S" << layer + 1 << "." << j;
            product *= entry;
            ++active;
            out |= o << (4 * j);
        }
        EXPECT_EQ(positions, expected_positions) << "layer " << layer + 1;
        v = out;
        ++layer;
    }
    EXPECT_EQ(t["layer_inputs"].size(), layer);
    EXPECT_EQ(boxes_seen, t["sboxes"].size());
    EXPECT_EQ(t[diff ? "output_difference" : "output_mask"], v);
    const double value = reference::value_of(kind, product, active);
    EXPECT_DOUBLE_EQ(t[diff ? "probability" : "bias"].get<double>(), value);
    EXPECT_DOUBLE_EQ(t["weight"].get<double>(), reference::weight_of(kind, value));
    EXPECT_EQ(t["fraction"], fraction_text(reference::fraction_of(kind, product, active)));
}

// The exact probability (bias) of a trail's input and output over every input under keys.
double exact_value(const spn::network &n, statistic kind, const std::vector<spn::block> &keys,
                   unsigned a, unsigned b) {
    const unsigned end = last_s_layer(n);
    const double all = std::ldexp(1.0, static_cast<int>(n.width));
    if (kind == statistic::differential) {
        return static_cast<double>(reference::differential_count(n, end, keys.data(), a, b)) / all;
    }
    return static_cast<double>(reference::linear_count(n, end, keys.data(), a, b)) / all - 0.5;
}

struct LabCryptanalysisTest : ::testing::Test {
    test::temp_dir dir;
    std::string heys_keys_file;

    void SetUp() override {
        heys_keys_file = dir / "heys.keys";
        std::string text = "# the round keys of the attacks on heys\n";
        for (const spn::block k : heys_keys) {
            text += hex(16, k) + "\n";
        }
        test::write_file(heys_keys_file, text);
    }

    std::vector<std::string> on_heys() const {
        return {"--network", "heys", "--keys", heys_keys_file};
    }

    // Chosen pairs of difference a on heys from spnlab chosen, enciphered by spnlab encipher
    // under the heys keys (the oracle): the plaintexts' and ciphertexts' files.
    void heys_chosen_pairs(const std::string &a, unsigned pairs, const std::string &plain,
                           const std::string &cipher, const std::string &seed = "11") {
        test::run_result r = lab({"chosen", "--network", "heys", "--difference", a, "--pairs",
                                  std::to_string(pairs), "--seed", seed, plain});
        ASSERT_EQ(r.status, 0) << r.err;
        r = lab(joined({"encipher"}, joined(on_heys(), {plain, cipher})));
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Known plaintexts of heys and their ciphertexts from the tutorial's cipher.
    void heys_known_pairs(std::size_t pairs, const std::string &plain, const std::string &cipher) {
        const std::string bytes = test::random_bytes(2 * pairs, 91);
        std::vector<spn::block> y;
        for (const spn::block x : blocks_of(bytes, 16)) {
            y.push_back(reference::heys_encrypt(static_cast<std::uint16_t>(x), heys_keys16.data()));
        }
        test::write_file(plain, bytes);
        test::write_file(cipher, bytes_of(y, 16));
    }
};

// The networks built here are the ciphers the commands attack: Heys' cipher as the tutorial's
// reference, the tools' ciphers as textseal and rawseal write them.
TEST_F(LabCryptanalysisTest, TheNetworksBuiltHereAreTheCiphers) {
    for (unsigned x = 0; x < 65536; ++x) {
        ASSERT_EQ(reference::encipher(heys(), x, heys_keys.data()),
                  reference::heys_encrypt(static_cast<std::uint16_t>(x), heys_keys16.data()))
            << x;
    }
    test::write_file(dir / "all", test::all_bytes());
    ASSERT_EQ(test::run({TEXTSEAL_PATH, e + "/key.txt", e + "/subst.txt", e + "/perm.txt",
                         dir / "all", dir / "whitened"})
                  .status,
              0);
    ASSERT_EQ(test::run({RAWSEAL_PATH, e + "/subst.bin", e + "/perm.bin", e + "/key.bin",
                         dir / "all", dir / "final"})
                  .status,
              0);
    const std::string w = test::read_file(dir / "whitened");
    const std::string f = test::read_file(dir / "final");
    ASSERT_EQ(w.size(), 256U);
    ASSERT_EQ(f.size(), 256U);
    for (unsigned x = 0; x < 256; ++x) {
        EXPECT_EQ(reference::encipher(whitened(), x, tool_keys.data()),
                  static_cast<unsigned char>(w[x]))
            << x;
        EXPECT_EQ(reference::encipher(final_perm(), x, tool_keys.data()),
                  static_cast<unsigned char>(f[x]))
            << x;
    }
}

// ---- pair ----

TEST_F(LabCryptanalysisTest, PairStepsBothBlocksAndTheirDifferenceAsTheReference) {
    struct pair_case {
        std::vector<std::string> args; // the network and its keys
        const spn::network *net;
        const std::vector<spn::block> *keys;
        unsigned block;
        unsigned diff;
    };
    const std::vector<std::string> tool = {"-c", e};
    const std::vector<std::string> raw = {"-c", e, "--raw"};
    const pair_case cases[] = {
        {tool, &whitened(), &tool_keys, 0x41, 0x01},
        {tool, &whitened(), &tool_keys, 0xFF, 0x80},
        {raw, &final_perm(), &tool_keys, 0x00, 0xF0},
        {on_heys(), &heys(), &heys_keys, 0x1234, 0x0B00},
        {on_heys(), &heys(), &heys_keys, 0x0000, 0xFFFF},
        {on_heys(), &heys(), &heys_keys, 0xBEEF, 0x0001},
    };
    const reference::sbox_tables tables = reference::tables_of(whitened().sbox);
    const reference::sbox_tables heys_tables = reference::tables_of(heys().sbox);
    for (const pair_case &c : cases) {
        const spn::network &n = *c.net;
        SCOPED_TRACE(hex(n.width, c.block) + " ^ " + hex(n.width, c.diff) + " on " +
                     (n.width == 16        ? "heys"
                      : c.args.size() == 3 ? "final"
                                           : "whitened"));
        const json j = lab_json(joined(joined({"pair", "--json"}, c.args),
                                       {std::to_string(c.block), hex(n.width, c.diff)}));
        if (n.width == 16) {
            EXPECT_EQ(members(j), (std::set<std::string>{"network", "keys", "first", "second",
                                                         "difference", "steps"}));
            EXPECT_EQ(j["network"], "heys");
            EXPECT_EQ(j["keys"], json(heys_keys));
        } else {
            EXPECT_EQ(members(j), (std::set<std::string>{"cipher", "key", "first", "second",
                                                         "difference", "steps"}));
            EXPECT_EQ(j["cipher"], c.args.size() == 3 ? "final" : "whitened");
            EXPECT_EQ(j["key"], sample_key);
        }
        EXPECT_EQ(j["first"], c.block);
        EXPECT_EQ(j["second"], c.block ^ c.diff);
        EXPECT_EQ(j["difference"], c.diff);
        const auto &ddt = (n.width == 16 ? heys_tables : tables).ddt;
        ASSERT_EQ(j["steps"].size(), n.step_count);
        unsigned a = c.block;
        unsigned b = c.block ^ c.diff;
        for (unsigned i = 0; i < n.step_count; ++i) {
            const json &s = j["steps"][i];
            const unsigned before = a ^ b;
            a = reference::apply(n, n.steps[i], a, c.keys->data());
            b = reference::apply(n, n.steps[i], b, c.keys->data());
            EXPECT_EQ(s["step"], step_name(n, n.steps[i])) << i;
            EXPECT_EQ(s["first"], a) << i;
            EXPECT_EQ(s["second"], b) << i;
            EXPECT_EQ(s["difference"], a ^ b) << i;
            EXPECT_EQ(s["hamming_weight"], std::popcount(a ^ b)) << i;
            if (n.steps[i].kind != spn::step_kind::subst) {
                EXPECT_FALSE(s.contains("sboxes")) << i;
                continue;
            }
            // The active S-boxes, the most significant first.
            json boxes = json::array();
            for (unsigned p = n.width / 4; p-- > 0;) {
                const unsigned in = nibble(before, p);
                const unsigned out = nibble(a ^ b, p);
                if (in != 0) {
                    boxes.push_back(
                        {{"position", p}, {"in", in}, {"out", out}, {"count", ddt[in][out]}});
                }
            }
            EXPECT_EQ(s["sboxes"], boxes) << i;
        }
    }
}

// ---- differential and linear ----

TEST_F(LabCryptanalysisTest, TrailListsHoldTheReferenceNumbers) {
    struct trail_case {
        std::vector<std::string> args; // after the command
        statistic kind;
        const spn::network *net;
        const std::vector<spn::block> *keys; // the keys given, or null
        std::size_t listed;
    };
    const statistic diff = statistic::differential;
    const statistic lin = statistic::linear;
    const trail_case cases[] = {
        {{"-c", e, "--top", "8"}, diff, &whitened(), nullptr, 8},
        {{"-c", e, "-k", e + "/key.txt"}, diff, &whitened(), &tool_keys, 20},
        {{"-c", e, "--top", "8"}, lin, &whitened(), nullptr, 8},
        {{"-c", e, "-k", e + "/key.txt", "--top", "12"}, lin, &whitened(), &tool_keys, 12},
        {{"-c", e, "--raw", "-k", e + "/key.bin", "--top", "12"},
         lin,
         &final_perm(),
         &tool_keys,
         12},
        {{"--network", "heys", "--input-difference", "0x0B00", "--top", "5"},
         diff,
         &heys(),
         nullptr,
         5},
        {joined(on_heys(), {"--input-difference", "0x0B00", "--top", "4"}), diff, &heys(),
         &heys_keys, 4},
        {{"--network", "heys", "--input-mask", "0x0B00", "--top", "5"}, lin, &heys(), nullptr, 5},
        {joined(on_heys(), {"--input-mask", "0x0B00", "--top", "4"}), lin, &heys(), &heys_keys, 4},
        {joined(on_heys(), {"--top", "1"}), lin, &heys(), &heys_keys, 1},
    };
    for (const trail_case &c : cases) {
        const spn::network &n = *c.net;
        const bool is_diff = c.kind == diff;
        const bool tool = n.width == 8;
        const char *command = is_diff ? "differential" : "linear";
        std::string what = command;
        for (const std::string &a : c.args) {
            what += " " + a;
        }
        SCOPED_TRACE(what);
        const json j = lab_json(joined({command, "--json"}, c.args));
        const char *list_name = is_diff ? "characteristics" : "approximations";
        std::set<std::string> head = {tool ? "cipher" : "network", "layers", "s_layers", list_name};
        head.insert(c.keys != nullptr ? (tool ? "key" : "keys") : "mean_over");
        EXPECT_EQ(members(j), head);
        EXPECT_EQ(j["layers"], tool ? 1 : 3);
        EXPECT_EQ(j["s_layers"], tool ? 2 : 4);
        if (c.keys == nullptr) {
            EXPECT_EQ(j["mean_over"],
                      tool ? json({{"keys_counted", 256}, {"sampled", false}})
                           : json({{"keys_counted", 100}, {"sampled", true}, {"seed", 1}}));
        } else if (tool) {
            EXPECT_EQ(j["key"], sample_key);
        } else {
            EXPECT_EQ(j["keys"], json(heys_keys));
        }
        const json &list = j[list_name];
        ASSERT_EQ(list.size(), c.listed);
        std::set<std::string> trail_members = {is_diff ? "input_difference" : "input_mask",
                                               is_diff ? "output_difference" : "output_mask",
                                               is_diff ? "probability" : "bias",
                                               "weight",
                                               "fraction",
                                               "layer_inputs",
                                               "sboxes",
                                               c.keys != nullptr ? "exact" : "mean"};
        if (c.keys != nullptr && !is_diff) {
            trail_members.insert("key_parity");
        }
        if (c.keys == nullptr && !tool) {
            // a mean over a sample of keys, with its interval
            trail_members.insert({"low", "high"});
        }
        double previous = 2;
        for (const json &t : list) {
            EXPECT_EQ(members(t), trail_members);
            const unsigned a = t[is_diff ? "input_difference" : "input_mask"];
            const unsigned b = t[is_diff ? "output_difference" : "output_mask"];
            EXPECT_TRUE(t["fraction"].is_string());
            EXPECT_TRUE(t[is_diff ? "probability" : "bias"].is_number_float());
            for (const json &box : t["sboxes"]) {
                EXPECT_EQ(members(box), (std::set<std::string>{"layer", "position", "in", "out",
                                                               is_diff ? "count" : "lat"}));
            }
            expect_trail_numbers(n, c.kind, t);
            const double magnitude = std::fabs(t[is_diff ? "probability" : "bias"].get<double>());
            EXPECT_LE(magnitude, previous) << "best first";
            previous = magnitude;
            if (c.keys != nullptr) {
                const double exact = exact_value(n, c.kind, *c.keys, a, b);
                EXPECT_DOUBLE_EQ(t["exact"].get<double>(), exact) << a << " -> " << b;
                if (!is_diff) {
                    const std::vector<unsigned> layers = t["layer_inputs"];
                    const std::vector<unsigned> masks =
                        reference::key_masks(n, last_s_layer(n), a, layers, b);
                    const unsigned value = key_parity(*c.keys, masks);
                    EXPECT_EQ(t["key_parity"], json({{"masks", masks}, {"value", value}}));
                    // On one S-layer the trail is the whole story: the exact bias is the
                    // predicted one, its sign turned by the key bits.
                    if (tool) {
                        const double bias = t["bias"];
                        EXPECT_DOUBLE_EQ(exact, value == 0 ? bias : -bias) << a << " -> " << b;
                    }
                }
            } else if (tool) {
                // The mean over every K0; K1, mixed in just before the last S-layer, turns no
                // difference and no |bias|.
                double sum = 0;
                for (unsigned k0 = 0; k0 < 256; ++k0) {
                    const std::vector<spn::block> keys = {static_cast<spn::block>(k0), 0x5A};
                    sum += std::fabs(exact_value(n, c.kind, keys, a, b));
                }
                EXPECT_DOUBLE_EQ(t["mean"].get<double>(), sum / 256) << a << " -> " << b;
            } else {
                const double mean = t["mean"];
                EXPECT_GT(mean, 0.75 * magnitude) << "a mean over 100 keys is near the prediction";
                EXPECT_LT(mean, 1.25 * magnitude);
            }
        }
        // The first is the best of every trail the reference enumerates (from the input asked
        // for, for heys).
        if (tool || std::find(c.args.begin(), c.args.end(), "0x0B00") != c.args.end()) {
            const std::vector<unsigned> inputs =
                tool ? reference::every_input(n) : std::vector<unsigned>{0x0B00};
            const reference::enumeration all =
                reference::all_trails(n, c.kind, last_s_layer(n), inputs);
            EXPECT_DOUBLE_EQ(std::fabs(list[0][is_diff ? "probability" : "bias"].get<double>()),
                             all.best);
        }
    }
}

// Without keys, heys' trails are averaged over a sample: 100 sets of K1, K2 and K3 (K4 and K5
// change no difference and no |bias|) drawn from SplitMix64, written out here from its
// definition, started at seed 1. Each trail's exact value under every set is counted here over
// all 65,536 inputs, and its mean and 95 % interval, mean +- 1.96 s / sqrt(100), computed from
// the 100 values; the JSON and the text give both. The tutorial's approximation, 0x0B00 to
// 0x0505, has |bias| 1/32 under every key: its interval is that one value.
TEST_F(LabCryptanalysisTest, HeysSampledMeansCarryTheirInterval) {
    struct listed {
        bool diff;
        json trail;
        const std::string *text; // the listing it is in
        double sum = 0;
        double squares = 0;
        double least = 1;
        double most = 0;
    };
    const std::vector<std::string> listings[] = {
        {"differential", "--network", "heys", "--top", "2"},
        {"linear", "--network", "heys", "--top", "2"},
        {"linear", "--network", "heys", "--input-mask", "0x0B00", "--top", "12"},
    };
    std::vector<std::string> texts;
    std::vector<listed> trails;
    for (const std::vector<std::string> &args : listings) {
        const bool diff = args[0] == "differential";
        const json j = lab_json(joined(args, {"--json"}));
        EXPECT_EQ(j["mean_over"], json({{"keys_counted", 100}, {"sampled", true}, {"seed", 1}}));
        const test::run_result text = lab(args);
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("[low, high]: its 95 % interval, mean +- 1.96 s / sqrt(100),\n"
                                "s the standard deviation of the 100 values"),
                  std::string::npos)
            << text.out;
        texts.push_back(text.out);
        for (const json &t : j[diff ? "characteristics" : "approximations"]) {
            if (args.size() == 5 || t["output_mask"] == 0x0505) {
                trails.push_back({diff, t, nullptr});
            }
        }
    }
    ASSERT_EQ(trails.size(), 5U);
    for (std::size_t i = 0; i < trails.size(); ++i) {
        trails[i].text = &texts[i / 2];
    }
    std::uint64_t state = 1;
    const auto next = [&state] {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    };
    // a round of Heys' cipher but its key, as a table: the reference's S-layer and P-layer
    std::vector<std::uint16_t> round(65536);
    for (unsigned v = 0; v < 65536; ++v) {
        round[v] =
            reference::heys_permute(reference::heys_substitute(static_cast<std::uint16_t>(v)));
    }
    std::vector<std::uint16_t> w(65536);
    for (unsigned k = 0; k < 100; ++k) {
        std::uint16_t drawn[3] = {};
        for (std::uint16_t &key : drawn) {
            key = static_cast<std::uint16_t>(next());
        }
        for (unsigned x = 0; x < 65536; ++x) {
            w[x] = round[round[round[x ^ drawn[0]] ^ drawn[1]] ^ drawn[2]];
        }
        for (listed &l : trails) {
            const unsigned a = l.trail[l.diff ? "input_difference" : "input_mask"];
            const unsigned b = l.trail[l.diff ? "output_difference" : "output_mask"];
            unsigned count = 0;
            for (unsigned x = 0; x < 65536; ++x) {
                count += l.diff ? (static_cast<unsigned>(w[x] ^ w[x ^ a]) == b ? 1 : 0)
                                : (std::popcount((x & a) ^ (w[x] & b)) % 2 == 0 ? 1 : 0);
            }
            const double v = l.diff ? count / 65536.0 : std::fabs(count / 65536.0 - 0.5);
            l.sum += v;
            l.squares += v * v;
            l.least = std::min(l.least, v);
            l.most = std::max(l.most, v);
        }
    }
    for (const listed &l : trails) {
        const json &t = l.trail;
        SCOPED_TRACE(t.dump());
        const double mean = l.sum / 100;
        if (l.least == l.most) {
            EXPECT_EQ(t["output_mask"], 0x0505) << "only the tutorial's is the same under all";
            EXPECT_EQ(mean, 1.0 / 32);
            EXPECT_EQ(t["mean"], mean);
            EXPECT_EQ(t["low"], mean);
            EXPECT_EQ(t["high"], mean);
        } else {
            const double s = std::sqrt((l.squares - l.sum * l.sum / 100) / 99);
            const double half = 1.96 * s / std::sqrt(100.0);
            EXPECT_NEAR(t["mean"].get<double>(), mean, 1e-12);
            EXPECT_NEAR(t["low"].get<double>(), mean - half, 1e-12);
            EXPECT_NEAR(t["high"].get<double>(), mean + half, 1e-12);
        }
        char note[100];
        std::snprintf(note, sizeof note, "   mean %.6g [%.6g, %.6g]\n", t["mean"].get<double>(),
                      t["low"].get<double>(), t["high"].get<double>());
        EXPECT_NE(l.text->find(note), std::string::npos) << note << "in\n" << *l.text;
    }
}

// A trail whose value does not depend on the key (here every trail: the S-box is affine,
// x ^ 3) has the same value under each of the sample's keys: its interval is that one value.
TEST_F(LabCryptanalysisTest, KeyIndependentTrailsHaveNoWiderInterval) {
    const std::string file = dir / "affine.net";
    test::write_file(file, "width 16\n"
                           "sbox 3 2 1 0 7 6 5 4 11 10 9 8 15 14 13 12\n"
                           "pbox 0 4 8 12 1 5 9 13 2 6 10 14 3 7 11 15\n"
                           "keys K1 K2 K3 K4 K5\n"
                           "steps K1 S P K2 S P K3 S P K4 S K5\n");
    for (const bool diff : {true, false}) {
        const json j =
            lab_json({diff ? "differential" : "linear", "--json", "--network", file, "--top", "3"});
        EXPECT_EQ(j["mean_over"], json({{"keys_counted", 100}, {"sampled", true}, {"seed", 1}}));
        const json &list = j[diff ? "characteristics" : "approximations"];
        ASSERT_EQ(list.size(), 3U);
        for (const json &t : list) {
            // a difference through x ^ 3 always holds; a mask always agrees or never does
            const double value = diff ? 1.0 : 0.5;
            EXPECT_EQ(t["mean"], value) << t.dump();
            EXPECT_EQ(t["low"], value) << t.dump();
            EXPECT_EQ(t["high"], value) << t.dump();
        }
    }
}

// The tutorial's worked examples: the characteristic from 0x0B00 of probability 27/1024, and
// the approximation from 0x0B00 to 0x0505 of bias -1/32 through S12, S22, S32 and S34.
TEST_F(LabCryptanalysisTest, HeysWorkedExamplesAreListed) {
    const json d = lab_json({"differential", "--json", "--network", "heys", "--input-difference",
                             "0x0B00", "--top", "1"});
    ASSERT_EQ(d["characteristics"].size(), 1U);
    const json &first = d["characteristics"][0];
    EXPECT_EQ(first["fraction"], "27/1024");
    EXPECT_DOUBLE_EQ(first["probability"].get<double>(), 27.0 / 1024);
    EXPECT_EQ(first["output_difference"], 0x0606);
    EXPECT_EQ(first["layer_inputs"], json({0x0B00, 0x0040, 0x0220}));
    EXPECT_DOUBLE_EQ(first["weight"].get<double>(), 10 - std::log2(27.0)); // -log2(27/1024)
    const reference::enumeration all =
        reference::all_trails(heys(), statistic::differential, 10, {0x0B00});
    EXPECT_DOUBLE_EQ(all.best, 27.0 / 1024);
    ASSERT_EQ(all.best_set.size(), 1U);
    EXPECT_EQ(all.best_set[0].output, 0x0606U);

    const json l = lab_json(
        {"linear", "--json", "--network", "heys", "--input-mask", "0x0B00", "--top", "20"});
    ASSERT_EQ(l["approximations"].size(), 20U);
    const json *found = nullptr;
    for (const json &t : l["approximations"]) {
        EXPECT_EQ(t["input_mask"], 0x0B00);
        if (t["output_mask"] == 0x0505 && found == nullptr) {
            found = &t;
        }
    }
    ASSERT_NE(found, nullptr) << "0x0B00 -> 0x0505 among the best 20";
    EXPECT_DOUBLE_EQ((*found)["bias"].get<double>(), -0.03125);
    EXPECT_EQ((*found)["fraction"], "-1/32");
    EXPECT_EQ((*found)["layer_inputs"], json({0x0B00, 0x0400, 0x0404}));
    EXPECT_EQ((*found)["weight"], 4.0); // a correlation of -1/16
    expect_trail_numbers(heys(), statistic::linear, *found);
}

TEST_F(LabCryptanalysisTest, TopLimitsTheListAndBadValuesAreUsageErrors) {
    // 1000 on the tools' ciphers, whose means over keys are quick.
    for (const char *command : {"differential", "linear"}) {
        for (const auto &[top, listed] : {std::pair<const char *, std::size_t>{"1", 1},
                                          {"3", 3},
                                          {nullptr, 20},
                                          {"1000", 1000}}) {
            std::vector<std::string> args = {command, "--json", "--network", "heys"};
            if (listed == 1000) {
                args = {command, "--json", "-c", e};
            }
            if (top != nullptr) {
                args.insert(args.end(), {"--top", top});
            }
            const json j = lab_json(args);
            EXPECT_EQ(j[command[0] == 'd' ? "characteristics" : "approximations"].size(), listed)
                << command << " --top " << (top != nullptr ? top : "(default)");
        }
    }
    struct refusal {
        std::vector<std::string> args;
        std::string message;
    };
    const refusal cases[] = {
        {{"differential", "--top", "0"}, "--top: 0 is not a number from 1 to 1000"},
        {{"linear", "--top", "1001"}, "--top: 1001 is not a number from 1 to 1000"},
        {{"differential", "--top", "05"}, "--top: 05 is not a number from 1 to 1000"},
        {{"linear", "--input-mask", "0"}, "--input-mask: 0 is not a nonzero 8-bit mask"},
        {{"differential", "--input-difference", "0x100"},
         "--input-difference: 0x100 is not a nonzero 8-bit difference"},
        {{"differential", "--network", "heys", "--input-difference", "0x10000"},
         "--input-difference: 0x10000 is not a nonzero 16-bit difference"},
    };
    for (const refusal &c : cases) {
        const test::run_result r = lab(joined(c.args, {"-c", e}));
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "spnlab: " + c.message + "\nUsage: spnlab " + c.args[0] + " [OPTIONS]\n");
    }
}

// Networks of no S-layer or of one: the trails cross none, which every difference (mask) does
// with certainty, carried through the steps alone; the lists say how many S-layers the network
// has, that no key changes a probability, and "all N" when the search found fewer than --top.
TEST_F(LabCryptanalysisTest, TrailsOfNetworksWithoutAnSLayerToCross) {
    const std::uint8_t pbox[8] = {1, 2, 3, 4, 5, 6, 7, 0};
    struct shape {
        const char *name;
        const char *steps;
        unsigned s_layers;
        bool p_before_last; // a P-layer in the steps searched
    };
    const shape shapes[] = {
        {"none", "K1 P", 0, true},
        {"first", "S K1", 1, false},
        {"last", "K1 P S", 1, true},
    };
    for (const shape &sh : shapes) {
        const std::string net = dir / (std::string(sh.name) + ".net");
        test::write_file(net, std::string("width 8\nsbox 14 4 13 1 2 15 11 8 3 10 6 12 5 9 0 7\n"
                                          "pbox 1 2 3 4 5 6 7 0\nkeys K1\nsteps ") +
                                  sh.steps + "\n");
        for (const char *command : {"differential", "linear"}) {
            SCOPED_TRACE(std::string(sh.name) + " " + command);
            const bool diff = command[0] == 'd';
            const json j = lab_json({command, "--json", "--network", net, "--top", "1000"});
            EXPECT_EQ(j["layers"], 0);
            EXPECT_EQ(j["s_layers"], sh.s_layers);
            const json &list = j[diff ? "characteristics" : "approximations"];
            // One trail from each of the 255 nonzero inputs, the input moved by the P-layer.
            ASSERT_EQ(list.size(), 255U);
            std::set<unsigned> inputs;
            for (const json &t : list) {
                const unsigned a = t[diff ? "input_difference" : "input_mask"];
                unsigned moved = 0;
                for (unsigned bit = 0; bit < 8; ++bit) {
                    moved |= ((a >> bit) & 1U) << (sh.p_before_last ? pbox[bit] : bit);
                }
                inputs.insert(a);
                EXPECT_EQ(t[diff ? "output_difference" : "output_mask"], moved) << a;
                EXPECT_EQ(t["fraction"], diff ? "1" : "1/2") << a;
                EXPECT_EQ(t["mean"], diff ? 1.0 : 0.5) << a;
            }
            EXPECT_EQ(inputs.size(), 255U);
            const test::run_result r = lab({command, "--network", net, "--top", "1000"});
            ASSERT_EQ(r.status, 0) << r.err;
            std::istringstream lines(r.out);
            std::string line;
            std::getline(lines, line);
            std::getline(lines, line);
            EXPECT_EQ(line,
                      sh.s_layers == 0
                          ? std::string("through all 2 steps: with no S-layer in the network, "
                                        "every ") +
                                (diff ? "characteristic holds with probability 1"
                                      : "trail has bias 1/2 or -1/2 (its key bits decide "
                                        "which)")
                          : "through 0 of its 1 S-layer, every one but the last: the "
                            "distinguisher of the last-round attack");
            EXPECT_NE(r.out.find(std::string("\nmean: the exact ") +
                                 (diff ? "probability" : "|bias|") +
                                 ", the same under every key (no round key is mixed in before "
                                 "an S-layer\nof the steps searched)\nall 255:\n"),
                      std::string::npos)
                << r.out.substr(0, 600);
        }
    }
    // Fewer than asked for, where the network has more S-layers: "all", and the best otherwise.
    const std::vector<std::string> from_one = {"differential", "-c",    e,     "--input-difference",
                                               "0x01",         "--top", "1000"};
    const test::run_result few = lab(from_one);
    ASSERT_EQ(few.status, 0) << few.err;
    const std::size_t listed = lab_json(joined(from_one, {"--json"}))["characteristics"].size();
    EXPECT_LT(listed, 1000U);
    EXPECT_NE(few.out.find("\nfrom input difference 0x01, all " + std::to_string(listed) + ":\n"),
              std::string::npos)
        << few.out.substr(0, 600);
    const test::run_result best = lab({"differential", "-c", e, "--top", "3"});
    EXPECT_NE(best.out.find("\nthe best 3:\n"), std::string::npos) << best.out.substr(0, 600);
    EXPECT_NE(best.out.find("through 1 of its 2 S-layers,"), std::string::npos);
}

// The text shows the numbers the JSON gives, trail by trail: rank, input and output, the
// prediction as a fraction and a number, the exact value or the mean, the S-boxes of each
// layer with their entries, and for linear trails the key bits and their parity.
TEST_F(LabCryptanalysisTest, TextShowsTheNumbersOfTheJson) {
    const std::vector<std::string> cases[] = {
        {"linear", "-c", e, "-k", e + "/key.txt", "--top", "6"},
        {"differential", "--network", "heys", "--input-difference", "0x0B00", "--top", "4"},
    };
    for (const std::vector<std::string> &args : cases) {
        const bool diff = args[0] == "differential";
        const bool keys = !diff;
        const spn::network &n = diff ? heys() : whitened();
        const test::run_result text = lab(args);
        ASSERT_EQ(text.status, 0) << text.err;
        const json j = lab_json(joined(args, {"--json"}));
        std::string expected;
        unsigned rank = 0;
        for (const json &t : j[diff ? "characteristics" : "approximations"]) {
            char line[256];
            std::snprintf(line, sizeof line, "%2u  %s -> %s  %s = %s = %.6g   %s %.6g", ++rank,
                          hex(n.width, t[diff ? "input_difference" : "input_mask"]).c_str(),
                          hex(n.width, t[diff ? "output_difference" : "output_mask"]).c_str(),
                          diff ? "p" : "bias", t["fraction"].get<std::string>().c_str(),
                          t[diff ? "probability" : "bias"].get<double>(), keys ? "exact" : "mean",
                          t[keys ? "exact" : "mean"].get<double>());
            expected += line;
            if (t.contains("low")) {
                // a mean over a sample of keys, and its interval
                std::snprintf(line, sizeof line, " [%.6g, %.6g]", t["low"].get<double>(),
                              t["high"].get<double>());
                expected += line;
            }
            expected += "\n";
            for (unsigned r = 0; r < t["layer_inputs"].size(); ++r) {
                expected += "      layer " + std::to_string(r + 1) + "  " +
                            hex(n.width, t["layer_inputs"][r]) + " ";
                for (const json &b : t["sboxes"]) {
                    if (b["layer"] == r + 1) {
                        const int entry = b[diff ? "count" : "lat"];
                        std::snprintf(line, sizeof line, " S%u.%u %X->%X ", r + 1,
                                      b["position"].get<unsigned>(), b["in"].get<unsigned>(),
                                      b["out"].get<unsigned>());
                        expected += line;
                        std::snprintf(line, sizeof line, diff ? "%d/16" : "%+d", entry);
                        expected += line;
                    }
                }
                expected += "\n";
            }
            if (!diff) {
                std::string bits;
                const json &masks = t["key_parity"]["masks"];
                for (unsigned k = 0; k < masks.size(); ++k) {
                    if (masks[k] != 0) {
                        bits += std::string(bits.empty() ? "" : " ^ ") + key_name(n, k) + " & " +
                                hex(n.width, masks[k]);
                    }
                }
                expected += "      key bits: " + bits + " = " +
                            std::to_string(t["key_parity"]["value"].get<unsigned>()) + "\n";
            }
        }
        const std::size_t at = text.out.find("\n 1  0x");
        ASSERT_NE(at, std::string::npos) << text.out;
        EXPECT_EQ(text.out.substr(at + 1), expected) << args[0];
    }
}

// ---- chosen ----

TEST_F(LabCryptanalysisTest, ChosenWritesPairsThatDifferByTheDifference) {
    struct chosen_case {
        std::vector<std::string> network;
        unsigned width;
        std::string difference;
        unsigned pairs;
    };
    const chosen_case cases[] = {
        {{"--network", "heys"}, 16, "0x0B00", 1000},
        {{"--network", "heys"}, 16, "1", 3},
        {{"-c", e}, 8, "0x81", 300},
        {{"--network", "final", "-c", e}, 8, "16", 1},
    };
    for (const chosen_case &c : cases) {
        SCOPED_TRACE(c.network[1] + " " + c.difference);
        const unsigned a = static_cast<unsigned>(std::stoul(c.difference, nullptr, 0));
        // Each case writes the files of the one before again.
        const std::vector<std::string> args =
            joined(joined({"chosen", "--force"}, c.network),
                   {"--difference", c.difference, "--pairs", std::to_string(c.pairs)});
        test::run_result r = lab(joined(args, {"--seed", "7", dir / "one"}));
        ASSERT_EQ(r.status, 0) << r.err;
        char line[200];
        std::snprintf(line, sizeof line, "%s: %u pairs (x, x ^ %s), %u blocks of %u bits, seed 7\n",
                      (dir / "one").c_str(), c.pairs, hex(c.width, a).c_str(), 2 * c.pairs,
                      c.width);
        EXPECT_EQ(r.out, line);
        const std::string bytes = test::read_file(dir / "one");
        ASSERT_EQ(bytes.size(), 2 * c.pairs * c.width / 8);
        // The high byte first: a difference of one byte shows in that byte of the pair.
        const std::vector<spn::block> blocks = blocks_of(bytes, c.width);
        std::set<unsigned> firsts;
        for (std::size_t i = 0; i < blocks.size(); i += 2) {
            ASSERT_EQ(blocks[i] ^ blocks[i + 1], a) << "pair " << i / 2;
            firsts.insert(blocks[i]);
        }
        // Drawn, not repeated: near the distinct values that many uniform draws give.
        const double values = std::ldexp(1.0, static_cast<int>(c.width));
        const double distinct = values * (1 - std::pow(1 - 1 / values, c.pairs));
        EXPECT_GE(static_cast<double>(firsts.size()), 0.9 * distinct);
        // One seed, one file; another seed, another file.
        ASSERT_EQ(lab(joined(args, {"--seed", "7", dir / "again"})).status, 0);
        EXPECT_TRUE(test::read_file(dir / "again") == bytes);
        if (c.pairs > 1) {
            ASSERT_EQ(lab(joined(args, {"--seed", "8", dir / "other"})).status, 0);
            EXPECT_FALSE(test::read_file(dir / "other") == bytes);
        }
        // Without a seed, the one printed gives the file again, in the text and in JSON.
        r = lab(joined(args, {dir / "fresh"}));
        ASSERT_EQ(r.status, 0) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex(", seed ([0-9]+)\n$"))) << r.out;
        ASSERT_EQ(lab(joined(args, {"--seed", m[1].str(), dir / "repeat"})).status, 0);
        EXPECT_TRUE(test::read_file(dir / "repeat") == test::read_file(dir / "fresh"));
        const json j = lab_json(joined(args, {"--json", dir / "fresh.json"}));
        EXPECT_EQ(j, json({{"file", dir / "fresh.json"},
                           {"difference", a},
                           {"pairs", c.pairs},
                           {"blocks", 2 * c.pairs},
                           {"seed", j["seed"]}}));
        ASSERT_TRUE(j["seed"].is_number_unsigned());
        ASSERT_EQ(lab(joined(args, {"--seed", std::to_string(j["seed"].get<std::uint64_t>()),
                                    dir / "repeat"}))
                      .status,
                  0);
        EXPECT_TRUE(test::read_file(dir / "repeat") == test::read_file(dir / "fresh.json"));
    }
}

TEST_F(LabCryptanalysisTest, ChosenRefusesWhatIsNoDifferenceNoCountOrNoSeed) {
    struct refusal {
        std::vector<std::string> args;
        std::string message;
    };
    const refusal cases[] = {
        {{"--network", "heys", "--difference", "0", "--pairs", "5"},
         "--difference: 0 is not a nonzero difference: give 1 to 0xFFFF"},
        {{"-c", e, "--difference", "0x100", "--pairs", "5"},
         "--difference: 0x100 is not a nonzero difference: give 1 to 0xFF"},
        {{"--network", "heys", "--difference", "0x10000", "--pairs", "5"},
         "--difference: 0x10000 is not a nonzero difference: give 1 to 0xFFFF"},
        {{"--network", "heys", "--difference", "1", "--pairs", "0"},
         "--pairs: 0 is not a number of pairs from 1 to 1048576"},
        {{"--network", "heys", "--difference", "1", "--pairs", "1048577"},
         "--pairs: 1048577 is not a number of pairs from 1 to 1048576"},
        {{"--network", "heys", "--difference", "1", "--pairs", "3", "--seed", "01"},
         "--seed: 01 is not a seed: give a decimal number from 0 to 18446744073709551615"},
        {{"--network", "heys", "--difference", "1", "--pairs", "3", "--seed", "x"},
         "--seed: x is not a seed: give a decimal number from 0 to 18446744073709551615"},
        {{"--network", "heys", "--difference", "1", "--pairs", "3", "--seed",
          "18446744073709551616"},
         "--seed: 18446744073709551616 is not a seed: give a decimal number from 0 to "
         "18446744073709551615"},
        {{"--network", "heys", "--difference", "1", "--pairs", "3", "--picture", dir / "p.png"},
         "--picture: unknown option"},
    };
    for (const refusal &c : cases) {
        const test::run_result r = lab(joined(joined({"chosen"}, c.args), {dir / "out"}));
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err, "spnlab: " + c.message + "\nUsage: spnlab chosen [OPTIONS] FILE\n");
    }
    EXPECT_TRUE(test::listing(dir.path) == std::set<std::string>{"heys.keys"});
    // A network file's width is known once it is read: a difference too wide for it is found
    // then, and refused as a failure, not a usage error.
    const test::run_result net = lab({"network", "final", "-c", e});
    ASSERT_EQ(net.status, 0);
    test::write_file(dir / "final.net", net.out);
    const test::run_result r = lab({"chosen", "--network", dir / "final.net", "--difference",
                                    "0x100", "--pairs", "3", dir / "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spnlab: 0x100: wider than the 8-bit blocks of the network in " +
                         dir / "final.net" + "\n");
    EXPECT_FALSE(test::exists(dir / "out"));
}

// The file is written whole or not at all: a directory that cannot be written leaves nothing,
// and a write that fails part-way leaves the file there before as it was.
TEST_F(LabCryptanalysisTest, ChosenWritesItsFileWholeOrNotAtAll) {
    const std::vector<std::string> args = {"chosen",       "--force", "--network", "heys",
                                           "--difference", "0x0B00",  "--pairs",   "1048576",
                                           "--seed",       "1"};
    test::write_file(dir / "kept", "kept\n");
    test::run_result r = lab(joined(args, {dir / "kept"}), {.file_size_limit = 1024 * 1024});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "spnlab: " + dir / "kept" + ": " + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(test::read_file(dir / "kept"), "kept\n");
    EXPECT_TRUE(test::listing(dir.path) == (std::set<std::string>{"heys.keys", "kept"}))
        << "no temporary file is left";
    // The most pairs, written whole.
    r = lab(joined(args, {dir / "kept"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(dir / "kept").size(), 4U * 1048576);

    r = lab(joined(args, {dir / "missing/out"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spnlab: " + dir / "missing/out" + ": " + std::strerror(ENOENT) + "\n");

    test::run_options options;
    if (!test::run_unprivileged(dir.path, {SPNLAB_PATH}, &options)) {
        GTEST_SKIP() << "an unprivileged user cannot reach spnlab";
    }
    const std::string ro = dir / "ro";
    ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
    ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
    r = lab({"chosen", "--network", "heys", "--difference", "1", "--pairs", "10", ro + "/out"},
            options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "spnlab: " + ro + "/out: " + std::strerror(EACCES) + "\n");
    EXPECT_TRUE(test::listing(ro).empty());
}

// ---- attack --differential ----

TEST_F(LabCryptanalysisTest, DifferentialAttackCountsEveryGuessAsTheReference) {
    heys_chosen_pairs("0x0B00", 5000, dir / "plain", dir / "cipher");
    const std::vector<spn::block> y = blocks_of(test::read_file(dir / "cipher"), 16);
    ASSERT_EQ(y.size(), 10000U);
    reference::last_round r{};
    ASSERT_TRUE(reference::last_round_of(heys(), heys().step_count, r));
    const reference::enumeration from_a =
        reference::all_trails(heys(), statistic::differential, 10, {0x0B00});
    ASSERT_EQ(from_a.best_set.size(), 1U);
    // With no --target, the best characteristic; with one, the best that ends there.
    for (const unsigned target : {0U, 0x0606U, 0x0660U, 0x0303U}) {
        SCOPED_TRACE("target " + hex(16, target));
        std::vector<std::string> args = {"attack", "--json",         "--network",
                                         "heys",   "--differential", "0x0B00"};
        if (target != 0) {
            args.insert(args.end(), {"--target", hex(16, target)});
        }
        const json j = lab_json(joined(args, {dir / "plain", dir / "cipher"}));
        EXPECT_EQ(members(j),
                  (std::set<std::string>{
                      "method", "network", "input_difference", "output_difference", "pairs",
                      "pairs_needed", "suggestions", "kept", "probability", "weight", "round_key",
                      "target_bits", "guesses", "expected", "candidates", "recovered", "subkey"}));
        const unsigned d = target != 0 ? target : from_a.best_set[0].output;
        const reference::enumeration best = reference::all_trails(
            heys(), statistic::differential, 10, {0x0B00}, [d](unsigned v) { return v == d; });
        // The pairs needed by the attack's estimate, 16 / p.
        EXPECT_EQ(j["pairs_needed"], static_cast<unsigned>(std::ceil(16 / best.best)));
        EXPECT_EQ(j["method"], "differential");
        EXPECT_EQ(j["network"], "heys");
        EXPECT_EQ(j["input_difference"], 0x0B00);
        EXPECT_EQ(j["output_difference"], d);
        EXPECT_DOUBLE_EQ(j["probability"].get<double>(), best.best);
        EXPECT_DOUBLE_EQ(j["weight"].get<double>(), -std::log2(best.best));
        EXPECT_EQ(j["pairs"], 5000);
        EXPECT_EQ(j["round_key"], "K5");
        const unsigned bits = reference::target_of(heys(), r, d);
        EXPECT_EQ(j["target_bits"], bits);
        const unsigned boxes = static_cast<unsigned>(std::popcount(bits)) / 4;
        EXPECT_DOUBLE_EQ(j["expected"]["right"].get<double>(), 5000 * best.best);
        const reference::counts c = reference::differential_counts(heys(), r, d, y);
        // A wrong guess: the counts of every guess, shared out over the guesses.
        std::uint64_t suggested = 0;
        for (const std::uint32_t n : c.count) {
            suggested += n;
        }
        EXPECT_EQ(j["suggestions"], suggested);
        EXPECT_DOUBLE_EQ(j["expected"]["wrong"].get<double>(),
                         std::ldexp(static_cast<double>(suggested), -4 * static_cast<int>(boxes)));
        EXPECT_EQ(j["kept"], c.kept);
        ASSERT_EQ(j["candidates"].size(), c.guesses.size());
        EXPECT_EQ(c.guesses.size(), 256U);
        std::map<unsigned, unsigned> count_of;
        unsigned previous = ~0U;
        for (const json &g : j["candidates"]) {
            EXPECT_EQ(members(g), (std::set<std::string>{"subkey", "count"}));
            count_of[g["subkey"].get<unsigned>()] = g["count"];
            EXPECT_LE(g["count"].get<unsigned>(), previous) << "best first";
            previous = g["count"];
        }
        ASSERT_EQ(count_of.size(), c.guesses.size()) << "every guess once";
        for (std::size_t g = 0; g < c.guesses.size(); ++g) {
            EXPECT_EQ(count_of[c.guesses[g]], c.count[g]) << "guess " << hex(16, c.guesses[g]);
        }
        // A winner, the one guess of the most pairs, where the reference's counts have one.
        const auto most = std::max_element(c.count.begin(), c.count.end());
        ASSERT_EQ(std::count(c.count.begin(), c.count.end(), *most), 1) << "the fixture's winner";
        EXPECT_EQ(j["recovered"], true);
        EXPECT_EQ(j["subkey"], c.guesses[static_cast<std::size_t>(most - c.count.begin())]);
        if (d == 0x0606) {
            EXPECT_EQ(j["subkey"], heys_keys[4] & 0x0F0F) << "the true K5 & 0x0F0F";
        }
    }
}

// What the last-round attacks cannot take is refused in one line naming the file and why.
TEST_F(LabCryptanalysisTest, LastRoundAttacksRefuseFilesThatAreNotPairs) {
    heys_chosen_pairs("0x0B00", 50, dir / "plain", dir / "cipher");
    std::string plain = test::read_file(dir / "plain");
    const std::string cipher = test::read_file(dir / "cipher");
    std::string bad = plain;
    bad[4 * 36 + 3] ^= 0x10; // the second block of pair 37
    test::write_file(dir / "bad", bad);
    test::write_file(dir / "short", cipher.substr(0, cipher.size() - 2));
    test::write_file(dir / "three", plain.substr(0, 6));
    test::write_file(dir / "three.c", cipher.substr(0, 6));
    test::write_file(dir / "empty", "");
    test::write_file(dir / "odd", plain.substr(0, 5));
    const std::vector<std::string> diff = {"attack", "--network", "heys", "--differential",
                                           "0x0B00"};
    const std::vector<std::string> lin = {"attack", "--network", "heys", "--linear"};
    struct refusal {
        std::vector<std::string> args;
        std::string err;
    };
    const refusal cases[] = {
        {joined(diff, {dir / "bad", dir / "cipher"}),
         dir / "bad" + ": pair 37 (blocks 73 and 74) differs by 0x0B10, not by 0x0B00 (spnlab "
                       "chosen --difference 0x0B00 writes such pairs)"},
        {joined(diff, {dir / "plain", dir / "short"}),
         dir / "short" + ": 99 blocks, but " + dir / "plain" +
             " has 100: a ciphertext is as long as its plaintext"},
        {joined(diff, {dir / "three", dir / "three.c"}),
         dir / "three" + ": 3 blocks, an odd number: chosen plaintexts come in pairs"},
        {joined(diff, {dir / "empty", dir / "empty"}),
         dir / "empty" + ": no block: the attack needs pairs"},
        {joined(diff, {dir / "odd", dir / "cipher"}),
         dir / "odd" + ": 5 bytes, an odd length: blocks of 16 bits are two bytes each, the "
                       "high byte first"},
        {joined(lin, {dir / "plain", dir / "short"}),
         dir / "short" + ": 99 blocks, but " + dir / "plain" +
             " has 100: a ciphertext is as long as its plaintext"},
        {joined(lin, {dir / "empty", dir / "empty"}),
         dir / "empty" + ": no block: the attack needs pairs"},
    };
    for (const refusal &c : cases) {
        for (const bool as_json : {false, true}) {
            const test::run_result r = lab(as_json ? joined(c.args, {"--json"}) : c.args);
            EXPECT_EQ(r.status, 1) << c.err;
            EXPECT_EQ(r.out, "") << c.err;
            EXPECT_EQ(r.err, "spnlab: " + c.err + "\n");
        }
    }
}

// A file of pairs holds at most 2^22 blocks: that many are read and attacked (2^21 chosen
// pairs), one pair more is refused before any is counted.
TEST_F(LabCryptanalysisTest, LastRoundAttacksReadAtMost2To22Blocks) {
    constexpr std::size_t most = std::size_t{1} << 22;
    for (const std::size_t blocks : {most, most + 2}) {
        SCOPED_TRACE(blocks);
        std::string plain(2 * blocks, '\0');
        for (std::size_t i = 0; i < blocks; i += 2) {
            // Pairs of blocks 0x0B00 apart, as spnlab chosen --difference 0x0B00 writes them.
            plain[2 * i] = static_cast<char>(i >> 9 & 0xFF);
            plain[2 * i + 1] = static_cast<char>(i >> 1 & 0xFF);
            plain[2 * i + 2] = static_cast<char>((i >> 9 & 0xFF) ^ 0x0B);
            plain[2 * i + 3] = plain[2 * i + 1];
        }
        test::write_file(dir / "plain", plain);
        test::write_file(dir / "cipher", std::string(2 * blocks, '\x5A'));
        const test::run_result r = lab({"attack", "--json", "--network", "heys", "--differential",
                                        "0x0B00", dir / "plain", dir / "cipher"});
        if (blocks == most) {
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(json::parse(r.out)["pairs"], most / 2);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "spnlab: " + dir / "plain" +
                                 ": more than 4194304 blocks, more than any attack here takes\n");
        }
    }
}

// An attack that singles out nothing says so, in text and JSON, with status 0 (it ran to its
// end): no pair kept by the filter (every counter 0), a tie at the top of the counters (the tied
// guesses listed: here the true K5 & 0x0F0F is the second of two), a tie between two linear
// guesses of opposite biases. Fewer pairs than the attack's own estimate (16 / p, 16 / bias^2)
// says so beside the result, winner or not; enough pairs (from exactly the estimate, 607 here)
// say nothing of it. Each fixture's counters are the reference's, and so are the winner, the
// tie and its guesses.
TEST_F(LabCryptanalysisTest, LastRoundAttacksThatSingleOutNothingSaySo) {
    struct case_ {
        const char *name;
        bool differential;
        unsigned pairs;
        const char *seed; // of the chosen pairs
        std::size_t tied; // guesses at the top of the reference's counters
    };
    const case_ cases[] = {
        {"no pair kept", true, 3, "2", 256},
        {"a tie, the true key second", true, 40, "38", 2},
        {"a winner from too few pairs", true, 300, "11", 1},
        {"a winner from enough pairs", true, 5000, "11", 1},
        {"exactly the pairs needed", true, 607, "11", 1},
        {"one pair fewer than needed", true, 606, "11", 1},
        {"a linear tie of opposite biases", false, 20, "", 2},
    };
    reference::last_round r{};
    ASSERT_TRUE(reference::last_round_of(heys(), heys().step_count, r));
    const std::string plain = dir / "plain";
    const std::string cipher = dir / "cipher";
    for (const case_ &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(plain.c_str());
        std::remove(cipher.c_str());
        std::vector<std::string> args = {"attack", "--network", "heys"};
        reference::counts counts;
        std::vector<long> score; // the count, or |2 T - N|
        double p = 0;
        if (c.differential) {
            heys_chosen_pairs("0x0B00", c.pairs, plain, cipher, c.seed);
            args.insert(args.end(), {"--differential", "0x0B00"});
            counts = reference::differential_counts(heys(), r, 0x0606,
                                                    blocks_of(test::read_file(cipher), 16));
            score.assign(counts.count.begin(), counts.count.end());
            p = reference::all_trails(heys(), statistic::differential, 10, {0x0B00}).best;
        } else {
            heys_known_pairs(c.pairs, plain, cipher);
            args.insert(args.end(),
                        {"--linear", "--input-mask", "0x0B00", "--output-mask", "0x0505"});
            counts = reference::linear_counts(heys(), r, 0x0B00, 0x0505,
                                              blocks_of(test::read_file(plain), 16),
                                              blocks_of(test::read_file(cipher), 16));
            for (const std::uint32_t t : counts.count) {
                score.push_back(std::labs(2 * static_cast<long>(t) - static_cast<long>(c.pairs)));
            }
        }
        args.insert(args.end(), {plain, cipher});
        // The guesses at the top, in the order of their subkeys.
        const long top = *std::max_element(score.begin(), score.end());
        std::vector<unsigned> tied;
        for (std::size_t g = 0; g < score.size(); ++g) {
            if (score[g] == top) {
                tied.push_back(counts.guesses[g]);
            }
        }
        ASSERT_EQ(tied.size(), c.tied) << "the fixture's counters";
        const std::uint64_t needed = static_cast<std::uint64_t>(
            std::ceil(c.differential ? 16 / p : 16.0 * 32 * 32)); // bias -1/32
        const bool short_of_pairs = c.pairs < needed;

        const json j = lab_json(joined(args, {"--json"}));
        EXPECT_EQ(j["pairs_needed"], needed);
        EXPECT_EQ(j["recovered"], tied.size() == 1);
        if (tied.size() == 1) {
            EXPECT_EQ(j["subkey"], tied[0]);
            EXPECT_FALSE(j.contains("tied"));
        } else {
            EXPECT_TRUE(j["subkey"].is_null());
            EXPECT_EQ(j["tied"], tied);
            if (!c.differential) {
                EXPECT_TRUE(j["key_parity"]["value"].is_null()) << "no winner, no sign";
            }
        }
        if (c.differential) {
            EXPECT_EQ(j["kept"], counts.kept);
        }

        const test::run_result t = lab(args);
        EXPECT_EQ(t.status, 0) << t.err;
        EXPECT_EQ(t.err, "");
        std::string verdict;
        if (tied.size() == 1) {
            verdict = "recovered: K5 & 0x0F0F = " + hex(16, tied[0]) + "\n";
        } else if (counts.kept == 0 && c.differential) {
            verdict =
                "nothing recovered: no pair was kept by the filter, so every guess counts 0\n";
        } else {
            verdict = "nothing recovered: a tie between " + std::to_string(tied.size()) +
                      " guesses of K5 & 0x0F0F at ";
            char at[32];
            const auto bias_of = [&](unsigned guess) {
                const auto g = std::find(counts.guesses.begin(), counts.guesses.end(), guess);
                return counts.count[static_cast<std::size_t>(g - counts.guesses.begin())] /
                           static_cast<double>(c.pairs) -
                       0.5;
            };
            if (c.differential) {
                std::snprintf(at, sizeof at, "count %ld: ", top);
            } else {
                std::snprintf(at, sizeof at, "|bias| %.4f: ", std::fabs(bias_of(tied[0])));
            }
            verdict += at;
            for (std::size_t i = 0; i < tied.size(); ++i) {
                verdict += i == 0 ? "" : i + 1 == tied.size() ? " and " : ", ";
                verdict += hex(16, tied[i]);
                if (!c.differential) {
                    std::snprintf(at, sizeof at, " (%+.4f)", bias_of(tied[i]));
                    verdict += at;
                }
            }
            verdict += "\n";
        }
        const std::string shortage =
            "fewer pairs than the attack needs: " + std::to_string(c.pairs) +
            (c.differential ? " chosen pairs given, about " + std::to_string(needed) +
                                  " needed by the characteristic's probability (16 / p)\n"
                            : " known pairs given, about " + std::to_string(needed) +
                                  " needed by the trail's bias (16 / bias^2)\n");
        // The verdict, then the shortage when there is one, and no other of either.
        EXPECT_NE(t.out.find("\n" + verdict + (short_of_pairs ? shortage : "")), std::string::npos)
            << t.out;
        EXPECT_EQ(t.out.find("fewer pairs") != std::string::npos, short_of_pairs) << t.out;
        EXPECT_EQ(t.out.find("\nrecovered: ") != std::string::npos, tied.size() == 1)
            << "a winner claimed only where there is one";
        if (!c.differential) {
            EXPECT_EQ(t.out.find("the bias's sign") != std::string::npos, tied.size() == 1)
                << "a key parity only from a winner";
        }
    }
}

// Matsui's first algorithm with exactly half the known pairs on each side of the relation has
// no majority, and says it finds no parity; with fewer pairs than 1 / bias^2 it says so.
TEST_F(LabCryptanalysisTest, MatsuisFirstAlgorithmWithoutAMajoritySaysSo) {
    test::write_file(dir / "some", test::random_bytes(64, 93));
    ASSERT_EQ(test::run({RAWSEAL_PATH, e + "/subst.bin", e + "/perm.bin", e + "/key.bin",
                         dir / "some", dir / "some.sealed"})
                  .status,
              0);
    const std::vector<std::string> args = {"attack", "--linear", "-c", e, "--raw"};
    // The relation the attack takes, which the pairs do not change.
    const json first = lab_json(joined(args, {"--json", dir / "some", dir / "some.sealed"}));
    const unsigned a = first["input_mask"];
    const unsigned b = first["output_mask"];
    const double bias = first["bias"];
    // Pairs of each side, alternately: 2 m of them with exactly m on each.
    const std::vector<spn::block> x = blocks_of(test::read_file(dir / "some"), 8);
    const std::vector<spn::block> y = blocks_of(test::read_file(dir / "some.sealed"), 8);
    std::vector<spn::block> holds[2];
    std::vector<spn::block> holds_y[2];
    for (std::size_t i = 0; i < x.size(); ++i) {
        const unsigned side = reference::parity_of(a & x[i]) ^ reference::parity_of(b & y[i]);
        holds[side].push_back(x[i]);
        holds_y[side].push_back(y[i]);
    }
    const std::vector<std::string> masks = [&] {
        std::vector<std::string> m;
        const std::vector<unsigned> k = first["key_parity"]["masks"];
        for (std::size_t i = 0; i < k.size(); ++i) {
            if (k[i] != 0) {
                m.push_back(std::string(i == 0 ? "K0" : "K1") + " & " + hex(8, k[i]));
            }
        }
        return m;
    }();
    const std::string bits = masks.size() == 2 ? masks[0] + " ^ " + masks[1] : masks.at(0);
    const std::uint64_t needed = static_cast<std::uint64_t>(std::ceil(1 / (bias * bias)));
    for (const std::size_t m : {std::size_t{1}, std::size_t{8}}) {
        SCOPED_TRACE(std::to_string(2 * m) + " pairs");
        ASSERT_GE(holds[0].size(), m);
        ASSERT_GE(holds[1].size(), m);
        std::vector<spn::block> px;
        std::vector<spn::block> py;
        for (std::size_t i = 0; i < m; ++i) {
            for (const unsigned side : {0U, 1U}) {
                px.push_back(holds[side][i]);
                py.push_back(holds_y[side][i]);
            }
        }
        test::write_file(dir / "half", bytes_of(px, 8));
        test::write_file(dir / "half.sealed", bytes_of(py, 8));
        const json j = lab_json(joined(args, {"--json", dir / "half", dir / "half.sealed"}));
        EXPECT_EQ(j["count"], m);
        EXPECT_EQ(j["margin"], 0.0);
        EXPECT_EQ(j["recovered"], false);
        EXPECT_TRUE(j["key_parity"]["value"].is_null());
        EXPECT_EQ(j["pairs_needed"], needed);
        const test::run_result t = lab(joined(args, {dir / "half", dir / "half.sealed"}));
        EXPECT_EQ(t.status, 0) << t.err;
        EXPECT_NE(t.out.find("\nno majority: a.x ^ b.y = 0 for exactly half the pairs, so the "
                             "parity of " +
                             bits + " is not found\n"),
                  std::string::npos)
            << t.out;
        EXPECT_EQ(t.out.find("the majority"), std::string::npos) << "no parity claimed";
        const std::string shortage = "fewer pairs than the attack needs: " + std::to_string(2 * m) +
                                     " known pairs given, about " + std::to_string(needed) +
                                     " needed by the trail's bias (1 / bias^2)\n";
        EXPECT_EQ(t.out.find(shortage) != std::string::npos, 2 * m < needed) << t.out;
    }
}

// A network without a last round to attack (one round key mixed in after the last S-layer)
// is refused by the attacks on pairs, saying what it has instead: two keys or three after the
// last S-layer, which act as their xor; no key after it; no S-layer at all. Status 1, nothing on
// standard output, before any file is read. Where no key follows the last S-layer the linear
// attack is Matsui's first algorithm instead, which these networks take.
TEST_F(LabCryptanalysisTest, AttacksOnPairsRefuseNetworksWithoutALastRound) {
    struct case_ {
        const char *keys;
        const char *steps;
        bool linear_refused;
        std::string why;
    };
    const case_ cases[] = {
        {"K1 K2 K3 K4", "K1 S P K2 S K3 K4", true,
         "K3 and K4 are mixed in after its last S-layer with no S-layer between them, so only "
         "their xor acts there: no last round (one round key after the last S-layer) to attack"},
        {"K1 K2 K3 K4", "K1 S P K2 S K3 P K4 P", true,
         "K3 and K4 are mixed in after its last S-layer with no S-layer between them, so only "
         "their xor acts there: no last round (one round key after the last S-layer) to attack"},
        {"K1 K2 K3 K4", "K1 S P K2 P K3 K4", true,
         "K2, K3 and K4 are mixed in after its last S-layer with no S-layer between them, so "
         "only their xor acts there: no last round (one round key after the last S-layer) to "
         "attack"},
        {"K1", "K1 S P S", false,
         "no round key follows its last S-layer, even once the steps after the last key mixing "
         "are undone: no last round to attack"},
        {"K1 K2", "K1 P K2", false, "it has no S-layer: no last round to attack"},
    };
    test::write_file(dir / "pairs", test::random_bytes(64, 5));
    for (const case_ &c : cases) {
        SCOPED_TRACE(c.steps);
        test::write_file(dir / "n.net",
                         std::string("width 8\nsbox 14 4 13 1 2 15 11 8 3 10 6 12 5 9 0 7\npbox "
                                     "2 7 1 5 6 4 0 3\nkeys ") +
                             c.keys + "\nsteps " + c.steps + "\n");
        for (const bool diff : {true, false}) {
            const std::vector<std::string> args =
                diff ? std::vector<std::string>{"attack",         "--network", dir / "n.net",
                                                "--differential", "0x01",      dir / "pairs",
                                                dir / "pairs"}
                     : std::vector<std::string>{"attack",   "--network",   dir / "n.net",
                                                "--linear", dir / "pairs", dir / "pairs"};
            const test::run_result r = lab(args);
            if (!diff && !c.linear_refused) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_NE(r.out.find("Matsui's first algorithm"), std::string::npos) << r.out;
                continue;
            }
            EXPECT_EQ(r.status, 1) << (diff ? "differential" : "linear");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "spnlab: " + dir / "n.net" + ": " + c.why + "\n");
        }
    }
}

// ---- attack --linear ----

TEST_F(LabCryptanalysisTest, LinearAttackCountsEveryGuessAsTheReference) {
    heys_known_pairs(10000, dir / "plain", dir / "cipher");
    const std::vector<spn::block> x = blocks_of(test::read_file(dir / "plain"), 16);
    const std::vector<spn::block> y = blocks_of(test::read_file(dir / "cipher"), 16);
    reference::last_round r{};
    ASSERT_TRUE(reference::last_round_of(heys(), heys().step_count, r));
    // The tutorial's approximation, its 256 guesses of K5 & 0x0F0F each counted.
    const json j = lab_json({"attack", "--json", "--network", "heys", "--linear", "--input-mask",
                             "0x0B00", "--output-mask", "0x0505", dir / "plain", dir / "cipher"});
    EXPECT_EQ(members(j),
              (std::set<std::string>{"method", "network", "input_mask", "output_mask", "pairs",
                                     "pairs_needed", "bias", "weight", "round_key", "target_bits",
                                     "guesses", "expected", "candidates", "recovered", "subkey",
                                     "key_parity"}));
    EXPECT_EQ(j["pairs_needed"], 16 * 32 * 32); // 16 / bias^2
    EXPECT_EQ(j["recovered"], true);
    EXPECT_EQ(j["method"], "linear");
    EXPECT_EQ(j["input_mask"], 0x0B00);
    EXPECT_EQ(j["output_mask"], 0x0505);
    EXPECT_EQ(j["pairs"], 10000);
    EXPECT_DOUBLE_EQ(j["bias"].get<double>(), -1.0 / 32);
    EXPECT_EQ(j["weight"], 4.0);
    EXPECT_EQ(j["round_key"], "K5");
    EXPECT_EQ(j["target_bits"], 0x0F0F);
    EXPECT_DOUBLE_EQ(j["expected"]["right"].get<double>(), 1.0 / 32);
    EXPECT_DOUBLE_EQ(j["expected"]["wrong"].get<double>(), 0.5 / 100);
    const reference::counts c = reference::linear_counts(heys(), r, 0x0B00, 0x0505, x, y);
    ASSERT_EQ(j["candidates"].size(), c.guesses.size());
    std::map<unsigned, json> by_guess;
    // Best first by |bias|, counted exactly as |2 T - N|, equal ones by subkey.
    long previous = 10001;
    unsigned previous_subkey = 0;
    for (const json &g : j["candidates"]) {
        EXPECT_EQ(members(g), (std::set<std::string>{"subkey", "count", "bias"}));
        const unsigned subkey = g["subkey"];
        by_guess[subkey] = g;
        const double bias = g["bias"];
        EXPECT_DOUBLE_EQ(bias, g["count"].get<double>() / 10000 - 0.5);
        const long score = std::labs(2 * g["count"].get<long>() - 10000);
        EXPECT_TRUE(score < previous || (score == previous && subkey > previous_subkey))
            << "best first: " << g.dump();
        previous = score;
        previous_subkey = subkey;
    }
    ASSERT_EQ(by_guess.size(), 256U);
    for (std::size_t g = 0; g < c.guesses.size(); ++g) {
        EXPECT_EQ(by_guess[c.guesses[g]]["count"], c.count[g]) << hex(16, c.guesses[g]);
    }
    EXPECT_EQ(j["subkey"], heys_keys[4] & 0x0F0F) << "the true K5 & 0x0F0F";
    // The key bits whose parity the winner's sign gives: those of a best trail from 0x0B00 to
    // 0x0505, and their value under the true keys.
    const reference::enumeration best = reference::all_trails(
        heys(), statistic::linear, 10, {0x0B00}, [](unsigned v) { return v == 0x0505; });
    std::set<std::vector<unsigned>> masks;
    for (const reference::found_trail &t : best.best_set) {
        masks.insert(reference::key_masks(heys(), 10, t.input, t.at_layer, t.output));
    }
    const std::vector<unsigned> found = j["key_parity"]["masks"];
    EXPECT_TRUE(masks.contains(found)) << j["key_parity"].dump();
    EXPECT_EQ(j["key_parity"]["value"], key_parity(heys_keys, found));

    // The best trail's 16 target bits: the winner is K5, and the counts of guesses spread over
    // the list are the reference's.
    const json all = lab_json(
        {"attack", "--json", "--network", "heys", "--linear", dir / "plain", dir / "cipher"});
    ASSERT_EQ(all["candidates"].size(), 65536U);
    EXPECT_EQ(all["target_bits"], 0xFFFF);
    EXPECT_EQ(all["subkey"], heys_keys[4]);
    const unsigned a = all["input_mask"];
    const unsigned b = all["output_mask"];
    for (std::size_t i = 0; i < 65536; i += i < 8 ? 1 : 4099) {
        const json &g = all["candidates"][i];
        unsigned count = 0;
        for (std::size_t p = 0; p < x.size(); ++p) {
            const unsigned u =
                reference::back_to_last_layer(heys(), r, y[p], g["subkey"].get<unsigned>());
            count += (reference::parity_of(a & x[p]) ^ reference::parity_of(b & u)) == 0 ? 1 : 0;
        }
        EXPECT_EQ(g["count"], count) << "rank " << i + 1;
    }
}

// Where no key follows the last S-layer (final), the linear attack is Matsui's first
// algorithm: one parity of key bits, the true key's.
TEST_F(LabCryptanalysisTest, LinearAttackOnFinalGivesTheTrueKeysParity) {
    test::write_file(dir / "plain", test::random_bytes(3000, 92));
    ASSERT_EQ(test::run({RAWSEAL_PATH, e + "/subst.bin", e + "/perm.bin", e + "/key.bin",
                         dir / "plain", dir / "cipher"})
                  .status,
              0);
    const std::vector<spn::block> x = blocks_of(test::read_file(dir / "plain"), 8);
    const std::vector<spn::block> y = blocks_of(test::read_file(dir / "cipher"), 8);
    const spn::network &n = final_perm();
    for (const std::vector<std::string> &network :
         {std::vector<std::string>{"-c", e, "--raw"}, {"--network", "final", "-c", e}}) {
        SCOPED_TRACE(network[network.size() - 1]);
        const json j = lab_json(joined(joined({"attack", "--json", "--linear"}, network),
                                       {dir / "plain", dir / "cipher"}));
        EXPECT_EQ(members(j), (std::set<std::string>{"method", "algorithm", "network", "input_mask",
                                                     "output_mask", "pairs", "pairs_needed", "bias",
                                                     "weight", "count", "recovered", "key_parity",
                                                     "margin", "expected_margin"}));
        EXPECT_EQ(j["method"], "linear");
        EXPECT_EQ(j["algorithm"], 1);
        EXPECT_EQ(j["network"], "final");
        EXPECT_EQ(j["pairs"], 3000);
        const unsigned a = j["input_mask"];
        const unsigned b = j["output_mask"];
        unsigned count = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            count += (reference::parity_of(a & x[i]) ^ reference::parity_of(b & y[i])) == 0 ? 1 : 0;
        }
        EXPECT_EQ(j["count"], count);
        EXPECT_DOUBLE_EQ(j["margin"].get<double>(), std::fabs(count - 1500.0));
        EXPECT_EQ(j["recovered"], count != 1500);
        const double bias = j["bias"];
        EXPECT_EQ(j["pairs_needed"], static_cast<unsigned>(std::ceil(1 / (bias * bias))));
        EXPECT_DOUBLE_EQ(j["expected_margin"].get<double>(), 3000 * std::fabs(bias));
        // The trail runs through both S-layers to the ciphertext: the best from a to b.
        const reference::enumeration best = reference::all_trails(
            n, statistic::linear, n.step_count, {a}, [b](unsigned v) { return v == b; });
        EXPECT_DOUBLE_EQ(std::fabs(bias), best.best);
        std::set<std::vector<unsigned>> masks;
        for (const reference::found_trail &t : best.best_set) {
            masks.insert(reference::key_masks(n, n.step_count, t.input, t.at_layer, t.output));
        }
        const std::vector<unsigned> found = j["key_parity"]["masks"];
        EXPECT_TRUE(masks.contains(found)) << j["key_parity"].dump();
        const unsigned parity = key_parity(tool_keys, found);
        EXPECT_EQ(j["key_parity"]["value"], parity) << "the true key's parity";
        // The majority: below half agrees with a negative bias.
        EXPECT_EQ(parity, (count > 1500) == (bias > 0) ? 0U : 1U);
    }
}

// ---- attack --full ----

TEST_F(LabCryptanalysisTest, FullAttacksFindKeysThatEncipherAsTheTrueOnes) {
    heys_known_pairs(10000, dir / "heys.plain", dir / "heys.cipher");
    test::write_file(dir / "plain8", test::random_bytes(3000, 93));
    ASSERT_EQ(test::run({TEXTSEAL_PATH, e + "/key.txt", e + "/subst.txt", e + "/perm.txt",
                         dir / "plain8", dir / "whitened8"})
                  .status,
              0);
    ASSERT_EQ(test::run({RAWSEAL_PATH, e + "/subst.bin", e + "/perm.bin", e + "/key.bin",
                         dir / "plain8", dir / "final8"})
                  .status,
              0);
    struct full_case {
        std::vector<std::string> args; // after attack --json --full
        const spn::network *net;
        const char *name;
        bool differential;
    };
    const full_case cases[] = {
        {{"--differential", "--network", "heys", "--oracle", heys_keys_file, "--seed", "3"},
         &heys(),
         "heys",
         true},
        {{"--linear", "--network", "heys", dir / "heys.plain", dir / "heys.cipher"},
         &heys(),
         "heys",
         false},
        {{"--differential", "-c", e, "--oracle", e + "/key.txt", "--seed", "3"},
         &whitened(),
         "whitened",
         true},
        {{"--differential", "-c", e, "--raw", "--oracle", e + "/key.bin", "--seed", "3"},
         &final_perm(),
         "final",
         true},
        {{"--differential", "--network", "final", "-c", e, "--oracle", e + "/key.txt"},
         &final_perm(),
         "final",
         true},
        {{"--linear", "-c", e, dir / "plain8", dir / "whitened8"}, &whitened(), "whitened", false},
        {{"--linear", "-c", e, "--raw", dir / "plain8", dir / "final8"},
         &final_perm(),
         "final",
         false},
    };
    for (const full_case &c : cases) {
        const spn::network &n = *c.net;
        const bool tool = n.width == 8;
        SCOPED_TRACE(std::string(c.name) + (c.differential ? " differential" : " linear") + " " +
                     c.args.back());
        const json j = lab_json(joined({"attack", "--json", "--full"}, c.args));
        std::set<std::string> expected = {"method", "full",     "network",  "stages",
                                          "trials", "key_bits", "complete", "keys"};
        if (c.differential) {
            expected.insert({"enciphered", "seed"});
        }
        if (tool) {
            expected.insert("key");
        }
        EXPECT_EQ(members(j), expected);
        if (c.differential) {
            // The seed given, or the fresh one drawn, which repeats the run in text and JSON.
            const auto given = std::find(c.args.begin(), c.args.end(), "--seed");
            ASSERT_TRUE(j["seed"].is_number_unsigned());
            const std::string seed = std::to_string(j["seed"].get<std::uint64_t>());
            if (given != c.args.end()) {
                EXPECT_EQ(seed, *(given + 1));
            } else {
                const std::vector<std::string> again =
                    joined(joined({"attack", "--full"}, c.args), {"--seed", seed});
                EXPECT_EQ(lab_json(joined(again, {"--json"})), j);
                const test::run_result text = lab(again);
                EXPECT_NE(text.out.find("\nchosen plaintexts drawn from seed " + seed +
                                        " (--seed " + seed + " repeats this run)\n"),
                          std::string::npos)
                    << text.out;
                const test::run_result fresh = lab(joined({"attack", "--full"}, c.args));
                EXPECT_NE(fresh.out.find("\nchosen plaintexts drawn from seed "), std::string::npos)
                    << fresh.out;
            }
        }
        EXPECT_EQ(j["method"], c.differential ? "differential" : "linear");
        EXPECT_EQ(j["full"], true);
        EXPECT_EQ(j["network"], c.name);
        EXPECT_EQ(j["key_bits"], tool ? 16 : 80);
        ASSERT_EQ(j["complete"], true);
        const std::vector<spn::block> found = j["keys"];
        ASSERT_EQ(found.size(), n.key_count);
        const std::vector<spn::block> &truth = tool ? tool_keys : heys_keys;
        for (unsigned v = 0; v < (1U << n.width); ++v) {
            ASSERT_EQ(reference::encipher(n, v, found.data()),
                      reference::encipher(n, v, truth.data()))
                << "block " << v;
        }
        if (tool) {
            EXPECT_EQ(j["key"], found[0] << 8 | found[1]);
        }
        EXPECT_FALSE(j["stages"].empty());
        for (const json &s : j["stages"]) {
            EXPECT_TRUE(s["kind"] == "counters" || s["kind"] == "from_pair" ||
                        s["kind"] == "exhaustive")
                << s.dump();
            std::set<std::string> stage = {"kind",  "round_key", "target_bits",
                                           "found", "pairs",     "trials"};
            if (s["kind"] == "counters") {
                const bool d = c.differential;
                stage.insert({"winner", d ? "input_difference" : "input_mask",
                              d ? "output_difference" : "output_mask", d ? "probability" : "bias",
                              "weight"});
                // A stage tied at the top has no winner, and lists the tied guesses.
                if (s["winner"].is_null()) {
                    stage.insert("tied");
                    EXPECT_GE(s["tied"].size(), 2U) << s.dump();
                }
                const double value = s[d ? "probability" : "bias"];
                EXPECT_DOUBLE_EQ(s["weight"].get<double>(),
                                 -std::log2(d ? value : 2 * std::fabs(value)));
            }
            EXPECT_EQ(members(s), stage) << s.dump();
        }
    }
}

// Six known pairs of heys: the full linear attack's first stages tie more guesses at their top
// than it can follow. It says so where it stops, in the stage ("a tie between ...", no
// winner) and in what is missing, with status 0 (it ran to its end); the tied guesses are
// those at the top of the reference's counts.
TEST_F(LabCryptanalysisTest, FullAttackWhoseStageSinglesOutNothingSaysSo) {
    heys_known_pairs(6, dir / "plain", dir / "cipher");
    const std::vector<spn::block> x = blocks_of(test::read_file(dir / "plain"), 16);
    const std::vector<spn::block> y = blocks_of(test::read_file(dir / "cipher"), 16);
    const std::vector<std::string> args = {"attack", "--full",      "--linear",    "--network",
                                           "heys",   dir / "plain", dir / "cipher"};
    const json j = lab_json(joined(args, {"--json"}));
    EXPECT_EQ(j["complete"], false);
    ASSERT_FALSE(j["stages"].empty());
    const json &last = j["stages"].back();
    ASSERT_EQ(last["kind"], "counters");
    ASSERT_EQ(last["round_key"], "K5") << "the first round attacked";
    EXPECT_TRUE(last["winner"].is_null());
    reference::last_round r{};
    ASSERT_TRUE(reference::last_round_of(heys(), heys().step_count, r));
    const reference::counts c = reference::linear_counts(
        heys(), r, last["input_mask"].get<unsigned>(), last["output_mask"].get<unsigned>(), x, y);
    std::vector<long> score;
    for (const std::uint32_t t : c.count) {
        score.push_back(std::labs(2 * static_cast<long>(t) - 6));
    }
    const long top = *std::max_element(score.begin(), score.end());
    std::vector<unsigned> tied;
    for (std::size_t g = 0; g < score.size(); ++g) {
        if (score[g] == top) {
            tied.push_back(c.guesses[g]);
        }
    }
    ASSERT_GT(tied.size(), 16U) << "the fixture: more tied than the attack follows";
    EXPECT_EQ(last["tied"], tied);
    const std::string target = "K5 & " + hex(16, last["target_bits"].get<unsigned>());
    const std::string missing = "the counters of " + target + ": " + std::to_string(tied.size()) +
                                " guesses tied at the top, more than are followed";
    EXPECT_EQ(j["missing"], missing);

    const test::run_result t = lab(args);
    EXPECT_EQ(t.status, 0) << t.err;
    char stage_line[120];
    std::snprintf(stage_line, sizeof stage_line,
                  "stage %2zu  %s, %zu guesses: a tie between %zu at ", j["stages"].size(),
                  target.c_str(), c.guesses.size(), tied.size());
    EXPECT_NE(t.out.find(std::string("\n") + stage_line), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("\nnot every round key found: " + missing + "\n"), std::string::npos)
        << t.out;
}

TEST_F(LabCryptanalysisTest, AttackOptionsThatDoNotGoTogetherAreUsageErrors) {
    // Files that do not exist: a usage error is found before anything is read.
    const std::string p = dir / "none.plain";
    const std::string c = dir / "none.cipher";
    const std::vector<std::string> heys_net = {"--network", "heys"};
    struct refusal {
        std::vector<std::string> args;
        std::string message;
    };
    const refusal cases[] = {
        {{"--differential", "0x0B00", "--oracle", heys_keys_file, p, c},
         "--oracle: only with --full --differential"},
        {{"--linear", "--seed", "3", p, c}, "--seed: only with --full --differential"},
        {{"--full", "--differential", "--oracle", heys_keys_file, p, c},
         "--full: the differential attack asks the oracle (--oracle) for its pairs: it reads no "
         "files"},
        {{"--full", "--differential"}, "no --oracle given"},
        {{"--full", "--differential", "0x0B00", "--oracle", heys_keys_file},
         "--full: chooses a characteristic for every stage: give --differential without A or "
         "--target"},
        {{"--full", "--linear", "--input-mask", "0x0B00", p, c},
         "--full: chooses an approximation for every stage: give --linear without --input-mask "
         "or --output-mask"},
        {{p, c, "--differential"},
         "--differential: give the input difference A of the chosen pairs"},
        {{"--differential", "0x0B00", c},
         "--differential: give PLAIN and CIPHER: the chosen "
         "plaintexts and their ciphertexts"},
        {{"--differential", "0x0B00", "--known", p, c},
         "--known: not with --differential or --linear, whose plaintexts are PLAIN"},
        {{"--known", p, "--linear", c},
         "--known: not with --differential or --linear, whose plaintexts are PLAIN"},
        {{"--differential", "0x0B00", "--linear", p, c}, "--differential: not with --linear"},
        {{"--differential", "0x10000", p, c},
         "--differential: 0x10000 is not a nonzero difference: give 1 to 0xFFFF"},
    };
    for (const refusal &r : cases) {
        const test::run_result run = lab(joined(joined({"attack"}, heys_net), r.args));
        EXPECT_EQ(run.status, 2) << r.message;
        EXPECT_EQ(run.out, "") << r.message;
        EXPECT_EQ(run.err,
                  "spnlab: " + r.message + "\nUsage: spnlab attack [OPTIONS] [PLAIN] CIPHER\n");
    }
    // The tools' ciphers take bytes.
    const test::run_result run = lab({"attack", "-c", e, "--differential", "0x100", p, c});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "spnlab: --differential: 0x100 is not a nonzero difference: give 1 to "
                       "0xFF\nUsage: spnlab attack [OPTIONS] [PLAIN] CIPHER\n");
}

TEST_F(LabCryptanalysisTest, HelpOfEveryCryptanalysisCommand) {
    for (const char *command : {"attack", "pair", "differential", "linear", "chosen"}) {
        const test::run_result r = lab({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_EQ(r.err, "") << command;
        EXPECT_NE(r.out.find(std::string("Usage: spnlab ") + command + " [OPTIONS]"),
                  std::string::npos)
            << command;
    }
}

// ---- pictures ----

unsigned big_endian(const std::string &s, std::size_t at) {
    unsigned v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        v = v << 8 | static_cast<unsigned char>(s[i]);
    }
    return v;
}

// The root element of an SVG file and its size, as xmllint reads them: "svg 1000px 560px".
std::string svg_root(const std::string &path) {
    const test::run_result r =
        test::run({"xmllint", "--nonet", "--xpath",
                   "concat(local-name(/*), ' ', /*/@width, ' ', /*/@height)", path},
                  {.wrap = false});
    EXPECT_EQ(r.status, 0) << path << ": " << r.err;
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// pair, differential, linear and the last-round attacks draw pictures: a PNG or an SVG of the
// same size, the same bytes on two runs, and the text printed as it is without a picture.
TEST_F(LabCryptanalysisTest, PicturesAreValidTheSameOnEveryRunAndLeaveTheTextAsItWas) {
#ifdef SPN_NO_PICTURES
    GTEST_SKIP() << "spnlab is built without pictures (SPN_PICTURES=OFF)";
#endif
    heys_chosen_pairs("0x0B00", 2000, dir / "chosen", dir / "chosen.c");
    heys_known_pairs(3000, dir / "known", dir / "known.c");
    struct picture_case {
        std::vector<std::string> args;
        unsigned width;  // of the picture
        unsigned height; // 0: any
    };
    const picture_case cases[] = {
        {{"pair", "-c", e, "0x41", "1"}, 760, 770},
        {{"pair", "--json", "-c", e, "--raw", "0x41", "0x10"}, 760, 770},
        {joined({"pair"}, joined(on_heys(), {"0x1234", "0x0B00"})), 1060, 0},
        {{"differential", "--network", "heys", "--input-difference", "0x0B00", "--top", "3"},
         1060,
         0},
        {{"differential", "-c", e, "--top", "3"}, 760, 0},
        {{"linear", "-c", e, "-k", e + "/key.txt", "--top", "3"}, 760, 0},
        {{"linear", "--json", "--network", "heys", "--input-mask", "0x0B00", "--top", "2"},
         1060,
         0},
        {{"attack", "--network", "heys", "--differential", "0x0B00", dir / "chosen",
          dir / "chosen.c"},
         1000,
         560},
        {{"attack", "--network", "heys", "--linear", "--input-mask", "0x0B00", "--output-mask",
          "0x0505", dir / "known", dir / "known.c"},
         1000,
         560},
        {{"attack", "--json", "--network", "heys", "--linear", "--input-mask", "0x0B00",
          "--output-mask", "0x0505", dir / "known", dir / "known.c"},
         1000,
         560},
    };
    for (const picture_case &c : cases) {
        std::string what;
        for (const std::string &a : c.args) {
            what += " " + a;
        }
        SCOPED_TRACE(what);
        const test::run_result plain = lab(c.args);
        ASSERT_EQ(plain.status, 0) << plain.err;
        unsigned png_height = 0;
        for (const char *name : {"p.png", "p.svg"}) {
            const std::string path = dir / name;
            const test::run_result first = lab(joined(c.args, {"--picture", path}));
            ASSERT_EQ(first.status, 0) << first.err;
            EXPECT_EQ(first.err, "");
            EXPECT_EQ(first.out, plain.out) << name;
            const std::string bytes = test::read_file(path);
            const test::run_result second = lab(joined(c.args, {"--picture", path}));
            ASSERT_EQ(second.status, 0) << second.err;
            EXPECT_TRUE(test::read_file(path) == bytes) << name << ": two runs, two pictures";
            if (name[2] == 'p') {
                ASSERT_GT(bytes.size(), 33U);
                EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1A\n");
                EXPECT_EQ(bytes.substr(12, 4), "IHDR");
                EXPECT_EQ(big_endian(bytes, 16), c.width);
                png_height = big_endian(bytes, 20);
                if (c.height != 0) {
                    EXPECT_EQ(png_height, c.height);
                }
            } else {
                EXPECT_EQ(svg_root(path), "svg " + std::to_string(c.width) + "px " +
                                              std::to_string(png_height) + "px");
            }
        }
    }
    // The pictures differ with what they show.
    std::set<std::string> pictures;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"pair", "-c", e, "0x41", "1"},
          {"pair", "-c", e, "0x41", "2"},
          {"differential", "-c", e},
          {"linear", "-c", e}}) {
        ASSERT_EQ(lab(joined(args, {"--picture", dir / "p.png"})).status, 0);
        pictures.insert(test::read_file(dir / "p.png"));
    }
    EXPECT_EQ(pictures.size(), 4U);
}

// --picture is not for the full attacks, which draw nothing: asking for one should be refused
// as a usage error, not end with status 0 and no picture.
TEST_F(LabCryptanalysisTest, FullAttackRefusesAPicture) {
    heys_known_pairs(10000, dir / "plain", dir / "cipher");
    const std::vector<std::string> cases[] = {
        {"--full", "--linear", "--network", "heys", dir / "plain", dir / "cipher"},
        {"--full", "--differential", "--network", "heys", "--oracle", heys_keys_file},
    };
    for (const std::vector<std::string> &args : cases) {
        const test::run_result r =
            lab(joined(joined({"attack"}, args), {"--picture", dir / "full.png"}));
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_EQ(r.out, "") << args[1];
        EXPECT_EQ(r.err.rfind("spnlab: --picture", 0), 0U) << r.err;
        EXPECT_FALSE(test::exists(dir / "full.png"));
    }
}

// Probabilities and biases are printed as reduced fractions, whole numbers too: with the
// identity S-box every characteristic holds always and every trail has bias 1/2.
TEST_F(LabCryptanalysisTest, FractionsAreInLowestTerms) {
    test::write_file(dir / "identity.net",
                     "width 16\nsbox 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"
                     "pbox 0 4 8 12 1 5 9 13 2 6 10 14 3 7 11 15\nkeys K1 K2 K3\n"
                     "steps K1 S P K2 S P K3 S K1\n");
    const json d =
        lab_json({"differential", "--json", "--network", dir / "identity.net", "--top", "3"});
    for (const json &t : d["characteristics"]) {
        EXPECT_EQ(t["fraction"], "1");
        EXPECT_DOUBLE_EQ(t["probability"].get<double>(), 1.0);
    }
    const json l = lab_json({"linear", "--json", "--network", dir / "identity.net", "--top", "3"});
    for (const json &t : l["approximations"]) {
        EXPECT_TRUE(t["fraction"] == "1/2" || t["fraction"] == "-1/2") << t["fraction"];
        EXPECT_DOUBLE_EQ(std::fabs(t["bias"].get<double>()), 0.5);
    }
    const test::run_result text =
        lab({"differential", "--network", dir / "identity.net", "--top", "1"});
    EXPECT_NE(text.out.find(" p = 1 = 1 "), std::string::npos) << text.out;
    // Heys' tables through 20 S-layers: a denominator past 64 bits is written as a power of
    // two, the fraction still the probability printed beside it.
    std::string steps;
    for (unsigned r = 0; r < 20; ++r) {
        steps += " K" + std::to_string(r % 4 + 1) + " S P";
    }
    test::write_file(dir / "deep.net",
                     "width 16\nsbox 14 4 13 1 2 15 11 8 3 10 6 12 5 9 0 7\n"
                     "pbox 0 4 8 12 1 5 9 13 2 6 10 14 3 7 11 15\nkeys K1 K2 K3 K4\nsteps" +
                         steps + " K1 S K2\n");
    const json deep =
        lab_json({"differential", "--json", "--network", dir / "deep.net", "--top", "1"});
    const std::string fraction = deep["characteristics"][0]["fraction"];
    const std::size_t slash = fraction.find("/2^");
    ASSERT_NE(slash, std::string::npos) << fraction;
    const double numerator = std::stod(fraction.substr(0, slash));
    const int log2 = std::stoi(fraction.substr(slash + 3));
    EXPECT_GE(log2, 64);
    EXPECT_DOUBLE_EQ(std::ldexp(numerator, -log2),
                     deep["characteristics"][0]["probability"].get<double>());
}

} // namespace
