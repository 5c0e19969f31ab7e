// spnlab on networks: the presets encipher files as the tools do, Heys' cipher as the
// tutorial's, any network's file comes back, and what networks cannot do is refused in words
// that say why.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "reference/cryptanalysis.hpp"
#include "reference/heys.hpp"
#include "study/network.hpp"
#include "support.hpp"

namespace {

using json = nlohmann::json;

test::run_result lab(std::vector<std::string> args, const test::run_options &options = {}) {
    args.insert(args.begin(), SPNLAB_PATH);
    return test::run(args, options);
}

struct LabNetworkTest : ::testing::Test {
    test::temp_dir dir;
    const std::string e = EXAMPLES_DIR;
    void SetUp() override {
        test::write_file(dir / "heys.keys", "0x1111\n0x2222\n0x3333\n0x4444\n0x5555\n");
    }
    json lab_json(const std::vector<std::string> &args) {
        const test::run_result r = lab(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return json::parse(r.out);
    }
};

// encipher on the presets writes what the tools write, and decipher gives the file back.
TEST_F(LabNetworkTest, PresetsEncipherAsTheTools) {
    const std::string input = test::all_bytes() + test::random_bytes(300 * 1024 + 3, 81);
    test::write_file(dir / "in", input);
    struct family {
        std::vector<std::string> flags;
        std::vector<std::string> tool;
    };
    const family families[] = {
        {{"--network", "whitened"},
         {TEXTSEAL_PATH, e + "/key.txt", e + "/subst.txt", e + "/perm.txt"}},
        {{}, {TEXTSEAL_PATH, e + "/key.txt", e + "/subst.txt", e + "/perm.txt"}},
        {{"--network", "final", "--raw"},
         {RAWSEAL_PATH, e + "/subst.bin", e + "/perm.bin", e + "/key.bin"}},
    };
    for (const family &f : families) {
        std::vector<std::string> tool = f.tool;
        tool.push_back(dir / "in");
        tool.push_back(dir / "tool.out");
        ASSERT_EQ(test::run(tool).status, 0);
        // Each family writes the files of the one before again.
        std::vector<std::string> args = {"encipher", "--force", "-c", e};
        args.insert(args.end(), f.flags.begin(), f.flags.end());
        std::vector<std::string> enc = args;
        enc.push_back(dir / "in");
        enc.push_back(dir / "lab.out");
        const test::run_result r = lab(enc);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        ASSERT_TRUE(test::read_file(dir / "lab.out") == test::read_file(dir / "tool.out"));
        std::vector<std::string> dec = args;
        dec[0] = "decipher";
        dec.push_back(dir / "lab.out");
        dec.push_back(dir / "back");
        ASSERT_EQ(lab(dec).status, 0);
        ASSERT_TRUE(test::read_file(dir / "back") == input);
    }
}

// A 16-bit network enciphers pairs of bytes, the high byte first, as the tutorial's cipher.
TEST_F(LabNetworkTest, HeysEnciphersBlocksOfTwoBytesAsTheTutorial) {
    const std::string input = test::random_bytes(200 * 1024, 82);
    test::write_file(dir / "in", input);
    ASSERT_EQ(
        lab({"encipher", "--network", "heys", "--keys", dir / "heys.keys", dir / "in", dir / "out"})
            .status,
        0);
    const std::string out = test::read_file(dir / "out");
    ASSERT_EQ(out.size(), input.size());
    const std::uint16_t keys[5] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
    for (std::size_t i = 0; i < input.size(); i += 2) {
        const auto x = static_cast<std::uint16_t>(static_cast<unsigned char>(input[i]) << 8 |
                                                  static_cast<unsigned char>(input[i + 1]));
        const auto y = static_cast<std::uint16_t>(static_cast<unsigned char>(out[i]) << 8 |
                                                  static_cast<unsigned char>(out[i + 1]));
        ASSERT_EQ(y, reference::heys_encrypt(x, keys)) << i;
    }
    ASSERT_EQ(lab({"decipher", "--network", "heys", "--keys", dir / "heys.keys", dir / "out",
                   dir / "back"})
                  .status,
              0);
    EXPECT_TRUE(test::read_file(dir / "back") == input);
    // Its trace ends on the same blocks, and names the network and its keys.
    const json j = lab_json({"trace", "--json", "--network", "heys", "--keys", dir / "heys.keys",
                             "0x1234", "0xABCD", "0"});
    EXPECT_EQ(j["network"], "heys");
    EXPECT_EQ(j["keys"], json({0x1111, 0x2222, 0x3333, 0x4444, 0x5555}));
    for (const json &b : j["traces"]) {
        const auto x = b["input"].get<std::uint16_t>();
        EXPECT_EQ(b["output"], reference::heys_encrypt(x, keys)) << x;
        EXPECT_EQ(b["encipher"].size(), 12U);
        // The input of the last S-layer, after K4.
        EXPECT_EQ(b["encipher"][9]["step"], "xor K4");
        EXPECT_EQ(b["encipher"][9]["value"], reference::heys_round_input(x, keys, 4)) << x;
        EXPECT_EQ(b["decipher"].back()["value"], x);
    }
}

// A file of odd length is refused for a 16-bit network before anything is written, from a
// file or a pipe; the output is never one of the inputs.
TEST_F(LabNetworkTest, WhatEncipherRefusesLeavesNothing) {
    test::write_file(dir / "odd", "three");
    test::write_file(dir / "out", "kept\n");
    const std::string odd = ": 5 bytes, an odd length: the network heys takes blocks of two "
                            "bytes, the high byte first\n";
    test::run_result r = lab({"encipher", "--force", "--network", "heys", "--keys",
                              dir / "heys.keys", dir / "odd", dir / "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spnlab: " + dir / "odd" + odd);
    EXPECT_EQ(test::read_file(dir / "out"), "kept\n");
    r = test::run({"sh", "-c",
                   std::string("exec \"$0\" encipher --force --network heys --keys \"$1\" "
                               "/dev/stdin \"$2\" < \"$3\""),
                   SPNLAB_PATH, dir / "heys.keys", dir / "out", dir / "odd"},
                  {.wrap = false});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spnlab: /dev/stdin" + odd);
    EXPECT_EQ(test::read_file(dir / "out"), "kept\n");
    EXPECT_EQ(test::listing(dir.path), (std::set<std::string>{"heys.keys", "odd", "out"}));
    // Refused before the output is opened: a one-byte file, whose output has no directory.
    test::write_file(dir / "one", "1");
    r = lab({"encipher", "--network", "heys", "--keys", dir / "heys.keys", dir / "one",
             dir / "nowhere/out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spnlab: " + dir / "one" +
                         ": 1 byte, an odd length: the network heys takes blocks of two bytes, "
                         "the high byte first\n");
    r = lab({"encipher", "--network", "heys", "--keys", dir / "heys.keys", dir / "odd",
             dir / "heys.keys"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spnlab: " + dir / "heys.keys" + ": is also an input of this command\n");
}

// spnlab network prints a file that reads back as the same network: a learner's copy to edit.
TEST_F(LabNetworkTest, PrintedNetworksReadBack) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"heys"}, {"whitened", "-c", e}, {"final", "-c", e}}) {
        std::vector<std::string> print = {"network"};
        print.insert(print.end(), args.begin(), args.end());
        const test::run_result r = lab(print);
        ASSERT_EQ(r.status, 0) << r.err;
        test::write_file(dir / "copy.net", r.out);
        // The same but for the first line, which names the preset.
        const std::string copy = lab({"network", dir / "copy.net"}).out;
        EXPECT_EQ(copy.substr(copy.find('\n')), r.out.substr(r.out.find('\n')));
        // The copy enciphers as the preset.
        test::write_file(dir / "keys",
                         args[0] == "heys" ? test::read_file(dir / "heys.keys") : "0x1A\n0x2B\n");
        std::vector<std::string> preset = {"trace", "--json", "--keys", dir / "keys", "--network"};
        preset.insert(preset.end(), args.begin(), args.end());
        preset.push_back("0x3C");
        const json a = lab_json(preset);
        const json b = lab_json(
            {"trace", "--json", "--keys", dir / "keys", "--network", dir / "copy.net", "0x3C"});
        EXPECT_EQ(a["traces"], b["traces"]) << args[0];
    }
}

// keygen draws round keys for a network, and tables too with --tables; one seed gives the same
// files, which trace and encipher then take.
TEST_F(LabNetworkTest, KeygenWritesKeysForANetwork) {
    ASSERT_EQ(lab({"keygen", "--network", "heys", "--seed", "7", dir / "a"}).status, 0);
    ASSERT_EQ(lab({"keygen", "--network", "heys", "--seed", "7", dir / "b"}).status, 0);
    EXPECT_EQ(test::listing(dir / "a"), (std::set<std::string>{"keys.txt"}));
    EXPECT_EQ(test::read_file(dir / "a/keys.txt"), test::read_file(dir / "b/keys.txt"));
    EXPECT_EQ(lab({"trace", "--network", "heys", "--keys", dir / "a/keys.txt", "1"}).status, 0);
    ASSERT_EQ(lab({"keygen", "--network", "heys", "--tables", "--seed", "7", dir / "c"}).status, 0);
    EXPECT_EQ(test::listing(dir / "c"), (std::set<std::string>{"keys.txt", "network.txt"}));
    const auto keys_of = [](const std::string &file) { return file.substr(file.find('\n')); };
    EXPECT_EQ(keys_of(test::read_file(dir / "c/keys.txt")),
              keys_of(test::read_file(dir / "a/keys.txt")))
        << "the keys are drawn first";
    EXPECT_EQ(
        lab({"trace", "--network", dir / "c/network.txt", "--keys", dir / "c/keys.txt", "0xBEEF"})
            .status,
        0);
    const test::run_result again = lab({"keygen", "--network", "heys", dir / "a"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err,
              "spnlab: " + dir / "a/keys.txt" + ": already exists (--force replaces it)\n");
}

// A round key that the keys line names and no step mixes in is taken, with one warning on
// standard error for each reading of the network, whatever the command; the keys file still
// gives it a line.
TEST_F(LabNetworkTest, KeysNoStepMixesInAreWarnedOfOnce) {
    const std::string tables = "width 8\nsbox 0 11 2 9 14 4 7 6 12 15 1 10 13 8 5 3\n"
                               "pbox 2 7 1 5 6 4 0 3\n";
    test::write_file(dir / "two.net", tables + "keys K0 K1 K2\nsteps S K1\n");
    test::write_file(dir / "one.net", tables + "keys K0 K1\nsteps K0 S P\n");
    test::write_file(dir / "three.keys", "0x01\n0x02\n0x03\n");
    test::write_file(dir / "two.keys", "0x01\n0x02\n");
    const std::string two = "spnlab: " + dir / "two.net" +
                            ": warning: no step mixes in K0 and K2, keys of the keys line (its "
                            "keys file gives each a line all the same)\n";
    const std::string one = "spnlab: " + dir / "one.net" +
                            ": warning: no step mixes in K1, a key of the keys line (its keys file "
                            "gives it a line all the same)\n";
    struct warned {
        std::vector<std::string> args;
        std::string err;
    };
    const warned cases[] = {
        {{"trace", "--network", dir / "two.net", "--keys", dir / "three.keys", "0x3C"}, two},
        {{"differential", "--json", "--network", dir / "two.net"}, two},
        {{"network", dir / "one.net"}, one},
        {{"encipher", "--network", dir / "one.net", "--keys", dir / "two.keys", dir / "two.keys",
          dir / "out"},
         one},
        {{"keygen", "--network", dir / "two.net", dir / "k"}, two},
    };
    for (const warned &c : cases) {
        const test::run_result r = lab(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    // The keys are those of the file, the unused one among them: K1 is the second line.
    const json j = lab_json(
        {"trace", "--json", "--network", dir / "two.net", "--keys", dir / "three.keys", "0x3C"});
    EXPECT_EQ(j["keys"], json::array({1, 2, 3}));
    std::uint8_t s[16] = {0, 11, 2, 9, 14, 4, 7, 6, 12, 15, 1, 10, 13, 8, 5, 3};
    const unsigned x = 0x3C;
    const unsigned after_s = static_cast<unsigned>(s[x >> 4] << 4 | s[x & 0xF]);
    EXPECT_EQ(j["traces"][0]["encipher"].back()["value"], after_s ^ 0x02);
}

// Round keys wider than the block are refused in one wording for 8-bit and 16-bit networks,
// and the bytes of a file that are not text are shown as \xHH, never sent to the terminal.
TEST_F(LabNetworkTest, FileMessagesAreTheSameForBothWidthsAndShowOnlyText) {
    test::write_file(dir / "eight.net", "width 8\nsbox 0 11 2 9 14 4 7 6 12 15 1 10 13 8 5 3\n"
                                        "pbox 2 7 1 5 6 4 0 3\nkeys K0\nsteps K0 S\n");
    test::write_file(dir / "wide8.keys", "0x100\n");
    test::write_file(dir / "wide16.keys", "0x10000\n0x1\n0x2\n0x3\n0x4\n");
    test::write_file(dir / "escape.net", "width 8\n\x1B]0;title\x07 8\n");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"trace", "--network", dir / "eight.net", "--keys", dir / "wide8.keys", "1"},
         dir / "wide8.keys" + ": line 1: 0x100 is wider than the 8-bit block"},
        {{"trace", "--network", "heys", "--keys", dir / "wide16.keys", "1"},
         dir / "wide16.keys" + ": line 1: 0x10000 is wider than the 16-bit block"},
        {{"network", dir / "escape.net"},
         dir / "escape.net" +
             ": line 2: unknown word \\x1B]0;title\\x07: a line starts with width, sbox, pbox, "
             "keys, constants or steps"},
    };
    for (const auto &[args, message] : cases) {
        const test::run_result r = lab(args);
        EXPECT_EQ(r.status, 1) << message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "spnlab: " + message + "\n");
    }
}

// What a network cannot do is refused, saying why and what to use instead.
TEST_F(LabNetworkTest, RefusalsSayWhy) {
    test::write_file(dir / "bad.net", "width 16\nsbox 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"
                                      "pbox 0 1 2 3 4 5 6 7\nkeys K\nsteps K S\n");
    struct refusal {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string keys = dir / "heys.keys";
    const std::string heys_bits = "spnlab: heys: 80 key bits (5 round keys of 16 bits): too many "
                                  "to try every key; the differential and linear attacks apply "
                                  "(attack --differential, attack --linear)\n";
    const refusal cases[] = {
        {{"codebook", "--network", "heys", "--keys", keys},
         1,
         "spnlab: heys: 16-bit blocks: a codebook of 65,536 entries is too many to print; trace "
         "shows single blocks, and encipher a file of them\n"},
        {{"attack", "--network", "heys", keys}, 1, heys_bits},
        {{"keys", "--network", "heys"}, 1, heys_bits},
        {{"trace", "--network", "heys", "1"},
         1,
         "spnlab: heys: its round keys are not in a configuration: give them with --keys FILE "
         "(spnlab keygen --network heys writes one)\n"},
        {{"trace", "--network", dir / "bad.net", "1"},
         1,
         "spnlab: " + dir / "bad.net" + ": line 3: the P-box has 8 entries where 16 are needed\n"},
        {{"trace", "--network", "heys", "--keys", dir / "bad.net", "1"},
         1,
         "spnlab: " + dir / "bad.net" +
             ": line 1: width 16 is not a round key: a hexadecimal number such as 0x1A2B\n"},
        {{"trace", "--network", "heys", "--keys", keys, "0x10000"},
         2,
         "spnlab: BYTE: 0x10000 is not a block: give 0 to 65535, 0x0000 to 0xFFFF or one "
         "character\nUsage: spnlab trace [OPTIONS] BYTE...\n"},
        {{"trace", "--network", "heys", "--keys", keys, "-s", dir / "x", "1"},
         2,
         "spnlab: -s: goes with the tools' ciphers, not with the network heys, whose tables are "
         "its own\nUsage: spnlab trace [OPTIONS] BYTE...\n"},
    };
    for (const refusal &c : cases) {
        const test::run_result r = lab(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.err;
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
}

// The key searches (attack --known, attack, keys) take a network of two 8-bit round keys in
// the tools' shape: round key a, layers, round key b, layers, perhaps round key a again. There
// the keys attack --known finds are those that fit every pair, each of the 65,536 tried by the
// reference here; any other shape (a mixed again where b should be, b last, a key between, no
// key first) is refused by all three: no search of two keys by two lookups a byte is that
// cipher, and one that took a for b would find keys that cannot be. A network of 16 key bits
// or fewer is refused for its shape, one of more for its key bits.
TEST_F(LabNetworkTest, KeySearchesTakeTheToolsShapeAlone) {
    struct shape {
        const char *keys;
        const char *steps;
        bool searched;
        const char *too_many = nullptr; // the refusal of too many key bits, when it is that
    };
    const shape shapes[] = {
        {"K0 K1", "K0 S P K1 S K0", true},
        {"K0 K1", "K0 S P K1 S P", true},
        {"K0 K1", "K1 S P K0 S P K1", true},
        {"K0 K1", "K0 S P K0 S P", false},
        {"K0 K1", "K0 S P K0 S P K1", false},
        {"K0 K1", "K0 S P K1 S P K1", false},
        {"K0 K1", "K0 S K1 S K0 S K1", false},
        {"K0 K1", "S K0 S P K1", false},
        {"K0", "K0 S P K0", false},
        {"K0 K1 K2", "K0 S P K1 S P K2", false,
         "24 key bits (3 round keys of 8 bits): too many to try every key; the differential and "
         "linear attacks apply (attack --differential, attack --linear)"},
    };
    const std::string plain = "Known plaintext, thirty-two byte";
    test::write_file(dir / "plain", plain);
    const spn::block keys[spn::max_round_keys] = {0xB7, 0x4C, 0x19};
    for (const shape &c : shapes) {
        SCOPED_TRACE(c.steps);
        const std::string text = std::string("width 8\nsbox 14 4 13 1 2 15 11 8 3 10 6 12 5 9 0 "
                                             "7\npbox 2 7 1 5 6 4 0 3\nkeys ") +
                                 c.keys + "\nsteps " + c.steps + "\n";
        test::write_file(dir / "n.net", text);
        spn::network n{};
        spn::parse_error error;
        ASSERT_TRUE(spn::parse_network(text, n, error)) << error.message;
        std::string keys_text;
        for (unsigned k = 0; k < n.key_count; ++k) {
            char line[8];
            std::snprintf(line, sizeof line, "0x%02X\n", static_cast<unsigned>(keys[k]));
            keys_text += line;
        }
        test::write_file(dir / "keys", keys_text);
        std::remove((dir / "cipher").c_str());
        ASSERT_EQ(lab({"encipher", "--network", dir / "n.net", "--keys", dir / "keys",
                       dir / "plain", dir / "cipher"})
                      .status,
                  0);
        const std::string cipher = test::read_file(dir / "cipher");
        const std::vector<std::string> net = {"--network", dir / "n.net"};
        if (!c.searched) {
            const std::string err =
                "spnlab: " + dir / "n.net" + ": " +
                (c.too_many != nullptr ? c.too_many
                                       : "not of the tools' shape (round key a, layers, round key "
                                         "b, layers, perhaps round key a again), which the "
                                         "searches over every key take") +
                "\n";
            for (const std::vector<std::string> &args :
                 {std::vector<std::string>{"attack", "--known", dir / "plain", dir / "cipher"},
                  std::vector<std::string>{"attack", dir / "cipher"},
                  std::vector<std::string>{"keys"}}) {
                std::vector<std::string> all = args;
                all.insert(all.begin() + 1, net.begin(), net.end());
                const test::run_result r = lab(all);
                EXPECT_EQ(r.status, 1) << args[0];
                EXPECT_EQ(r.out, "") << args[0];
                // After the warning of a key no step mixes in, when one is.
                const std::string unused = "spnlab: " + dir / "n.net" +
                                           ": warning: no step mixes in K1, a key of the keys "
                                           "line (its keys file gives it a line all the same)\n";
                EXPECT_TRUE(r.err == err || r.err == unused + err) << args[0] << ": " << r.err;
            }
            continue;
        }
        // Every key, K0 the high byte, that enciphers the plaintext to the ciphertext.
        std::vector<unsigned> fitting;
        for (unsigned key = 0; key < 65536; ++key) {
            const spn::block k[spn::max_round_keys] = {static_cast<spn::block>(key >> 8),
                                                       static_cast<spn::block>(key & 0xFF)};
            bool fits = true;
            for (std::size_t i = 0; i < plain.size() && fits; ++i) {
                fits = reference::encipher(n, static_cast<unsigned char>(plain[i]), k) ==
                       static_cast<unsigned char>(cipher[i]);
            }
            if (fits) {
                fitting.push_back(key);
            }
        }
        ASSERT_NE(std::find(fitting.begin(), fitting.end(), keys[0] << 8 | keys[1]), fitting.end());
        const json j = lab_json({"attack", "--json", "--network", dir / "n.net", "--known",
                                 dir / "plain", dir / "cipher"});
        EXPECT_EQ(j["fitting_keys"], fitting);
    }
}

} // namespace
