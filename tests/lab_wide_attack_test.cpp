// spnlab attack on PRESENT and GIFT-64 cut to 5 rounds, as a learner runs it: chosen pairs from
// spnlab chosen, enciphered by spnlab encipher under a master key; the bits recovered held
// against the reference ciphers' round keys, and the refusals of bad input in one line that
// writes nothing.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "reference/gift.hpp"
#include "reference/present.hpp"
#include "support.hpp"

namespace {

using json = nlohmann::json;

test::run_result lab(std::vector<std::string> args) {
    args.insert(args.begin(), SPNLAB_PATH);
    return test::run(args);
}

std::string hex64(std::uint64_t v) {
    char s[24];
    std::snprintf(s, sizeof s, "0x%016llX", static_cast<unsigned long long>(v));
    return s;
}

std::uint64_t word_of(const json &j) {
    return std::stoull(j.get<std::string>(), nullptr, 16);
}

constexpr const char *present_key = "C15C0289EC2D0A9167EC";
constexpr const char *gift_key = "000102030405060708090A0B0C0D0E0F";

struct LabWideAttackTest : ::testing::Test {
    test::temp_dir dir;

    // Chosen pairs (or plaintexts drawn alike) and their ciphertexts under the master key.
    void pairs(const std::string &network, const std::string &key, const std::string &difference,
               const std::string &count, const std::string &name) {
        const std::vector<std::string> cut = {"--network", network, "--rounds", "5"};
        std::vector<std::string> chosen = {"chosen"};
        chosen.insert(chosen.end(), cut.begin(), cut.end());
        chosen.insert(chosen.end(), {"--difference", difference, "--pairs", count, "--seed", "3",
                                     dir / (name + ".plain")});
        ASSERT_EQ(lab(chosen).status, 0);
        std::vector<std::string> encipher = {"encipher"};
        encipher.insert(encipher.end(), cut.begin(), cut.end());
        encipher.insert(encipher.end(),
                        {"--key", key, dir / (name + ".plain"), dir / (name + ".cipher")});
        const test::run_result r = lab(encipher);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    json attack(const std::string &network, const std::vector<std::string> &how,
                const std::string &name) {
        std::vector<std::string> args = {"attack", "--json", "--network", network, "--rounds", "5"};
        args.insert(args.end(), how.begin(), how.end());
        args.insert(args.end(), {dir / (name + ".plain"), dir / (name + ".cipher")});
        const test::run_result r = lab(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return json::parse(r.out);
    }
};

// The attacks' trails on these ciphers (the best of 4 rounds from their inputs, spnlab's
// choice, printed by the attack) and the round key they reach: K6 of PRESENT, K5 of GIFT-64,
// the last round key of 5 rounds. The right guess is that key on the target bits.
TEST_F(LabWideAttackTest, AttacksOnFiveRoundsRecoverTheLastRoundKeysBits) {
    const reference::present_round_keys present =
        reference::present80_round_keys(reference::present_key80{0xC15C, 0x0289EC2D0A9167EC});
    const std::array<std::uint64_t, 28> gift = reference::gift64_round_key_masks(
        reference::gift_key{0x0001020304050607, 0x08090A0B0C0D0E0F});
    struct case_ {
        const char *network;
        const char *key;
        std::vector<std::string> how;
        const char *difference; // of the pairs written
        const char *pairs;
        std::uint64_t round_key;
        const char *round_key_name;
    };
    const case_ cases[] = {
        {"present80",
         present_key,
         {"--differential", "0x0000700700000000"},
         "0x0000700700000000",
         "65536",
         present[5],
         "K6"},
        {"present80", present_key, {"--linear"}, "0x8000000000000000", "131072", present[5], "K6"},
        {"gift64",
         gift_key,
         {"--differential", "0x0000000000000C60"},
         "0x0000000000000C60",
         "65536",
         gift[4],
         "K5"},
    };
    for (const case_ &c : cases) {
        SCOPED_TRACE(std::string(c.network) + " " + c.how[0]);
        pairs(c.network, c.key, c.difference, c.pairs, "p");
        const json j = attack(c.network, c.how, "p");
        EXPECT_EQ(j["round_key"], c.round_key_name);
        const std::uint64_t target = word_of(j["target_bits"]);
        EXPECT_EQ(j["subkey"], hex64(c.round_key & target));
        EXPECT_EQ(j["candidates"][0]["subkey"], j["subkey"]);
        EXPECT_GT(j["candidates"][0]["count"], j["candidates"][1]["count"]);
        EXPECT_EQ(j["guesses"].get<std::uint64_t>(), std::uint64_t{1} << std::popcount(target));
        EXPECT_EQ(j["candidates"].size(),
                  std::min<std::uint64_t>(j["guesses"].get<std::uint64_t>(), 65536));
        const bool diff = c.how[0] == "--differential";
        EXPECT_EQ(j[diff ? "input_difference" : "input_mask"].get<std::string>().size(), 18U);
        // the text says the same
        std::vector<std::string> args = {"attack", "--network", c.network, "--rounds", "5"};
        args.insert(args.end(), c.how.begin(), c.how.end());
        args.insert(args.end(), {dir / "p.plain", dir / "p.cipher"});
#ifndef SPN_NO_PICTURES
        args.insert(args.end(), {"--picture", dir / "p.png"});
#endif
        const test::run_result r = lab(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("recovered: " + std::string(c.round_key_name) + " & " +
                             j["target_bits"].get<std::string>() + " = " +
                             j["subkey"].get<std::string>() + "\n"),
                  std::string::npos)
            << r.out;
#ifndef SPN_NO_PICTURES
        EXPECT_TRUE(test::exists(dir / "p.png"));
#endif
        test::run({"rm", "-f", dir / "p.plain", dir / "p.cipher", dir / "p.png"});
    }
}

// The full attack on 5-round PRESENT-80 under a master key in a file: the last round key from
// its stages, the master key from the 16 bits it leaves, and the totals against 2^80.
TEST_F(LabWideAttackTest, FullAttackOnPresentGivesTheMasterKey) {
    test::write_file(dir / "key.txt", std::string(present_key) + "\n");
    const test::run_result r =
        lab({"attack", "--json", "--network", "present80", "--rounds", "5", "--full",
             "--differential", "--oracle", dir / "key.txt", "--seed", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["complete"], true);
    EXPECT_EQ(j["master_key"], present_key);
    EXPECT_EQ(j["key_bits"], 80);
    EXPECT_EQ(j["stages"].back()["kind"], "master_key");
    EXPECT_LE(j["stages"].back()["trials"].get<unsigned>(), 65536U);
    const reference::present_round_keys keys =
        reference::present80_round_keys(reference::present_key80{0xC15C, 0x0289EC2D0A9167EC});
    for (unsigned k = 0; k < 6; ++k) {
        EXPECT_EQ(j["keys"][k], hex64(keys[k])) << "K" << k + 1;
    }
}

// Bad input: one line, status 1, nothing on standard output and no picture written.
TEST_F(LabWideAttackTest, BadInputIsRefusedInOneLine) {
    pairs("present80", present_key, "0x0000700700000000", "64", "p");
    pairs("present80", present_key, "0x0000000000000007", "64", "other");
    const std::string cipher = test::read_file(dir / "p.cipher");
    test::write_file(dir / "short.cipher", cipher.substr(0, cipher.size() - 3));
    test::write_file(dir / "half.cipher", cipher.substr(0, cipher.size() / 2));
    struct case_ {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string a = "0x0000700700000000";
    const std::vector<case_> cases = {
        {{"--differential", a, dir / "other.plain", dir / "other.cipher"},
         dir / "other.plain" + ": pair 1 (blocks 1 and 2) differs by 0x0000000000000007, not by " +
             a + " (spnlab chosen --difference " + a + " writes such pairs)"},
        {{"--differential", a, dir / "p.plain", dir / "short.cipher"},
         dir / "short.cipher" +
             ": 1021 bytes, not a whole number of blocks: 64-bit blocks are 8 bytes each, the "
             "most significant first"},
        {{"--differential", a, dir / "p.plain", dir / "half.cipher"},
         dir / "half.cipher" + ": 64 blocks, but " + dir / "p.plain" +
             " has 128: a ciphertext is as long as its plaintext"},
        {{"--differential", a, "--target", "0x0000000111111100", dir / "p.plain", dir / "p.cipher"},
         "--target: 0x0000000111111100 makes 7 S-boxes of the last S-layer active: a target "
         "takes at most 6 (16^6 = 2^24 guesses)"},
        {{"--linear", "--output-mask", "0x1111111000000000", dir / "p.plain", dir / "p.cipher"},
         "--output-mask: 0x1111111000000000 makes 7 S-boxes of the last S-layer active: a "
         "target takes at most 6 (16^6 = 2^24 guesses)"},
    };
    for (const case_ &c : cases) {
        std::vector<std::string> args = {"attack", "--network", "present80",    "--rounds",
                                         "5",      "--picture", dir / "out.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::run_result r = lab(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "spnlab: " + c.message + "\n");
        EXPECT_FALSE(test::exists(dir / "out.png"));
    }
}

// A target whose S-boxes' difference has a twin (PRESENT's d = 1) is attacked as asked, and the
// text says that the guesses are tied whatever the pairs; the attack's own trail avoids it.
TEST_F(LabWideAttackTest, ATwinTargetIsSaidToTieTheGuesses) {
    const std::vector<std::string> cut = {"--network", "present80", "--rounds", "4"};
    std::vector<std::string> chosen = {"chosen", "--difference", "0x7007", "--pairs",
                                       "256",    "--seed",       "1",      dir / "p"};
    chosen.insert(chosen.begin() + 1, cut.begin(), cut.end());
    ASSERT_EQ(lab(chosen).status, 0);
    std::vector<std::string> encipher = {"encipher", "--key", present_key, dir / "p", dir / "c"};
    encipher.insert(encipher.begin() + 1, cut.begin(), cut.end());
    ASSERT_EQ(lab(encipher).status, 0);
    const std::string line = "this target difference leaves guesses tied whatever the pairs (an "
                             "active S-box's difference d has a twin c: the guesses g and g xor c "
                             "count every pair alike): the winner may be the right guess's twin\n";
    for (const bool target : {true, false}) {
        std::vector<std::string> args = {"attack", "--differential", "0x7007"};
        args.insert(args.begin() + 1, cut.begin(), cut.end());
        if (target) {
            args.insert(args.end(), {"--target", "0x0000000001000100"});
        }
        args.insert(args.end(), {dir / "p", dir / "c"});
        const test::run_result r = lab(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find(line) != std::string::npos, target) << r.out;
    }
}

// An attack that singles out nothing says so at 64 bits as at 16: 64 pairs of a characteristic of
// probability 2^-12 leave none kept, nothing is recovered, and the pairs it needs are said.
TEST_F(LabWideAttackTest, AnAttackThatSinglesOutNothingSaysSo) {
    pairs("present80", present_key, "0x0000700700000000", "64", "few");
    const json j = attack("present80", {"--differential", "0x0000700700000000"}, "few");
    EXPECT_EQ(j["kept"], 0);
    EXPECT_EQ(j["recovered"], false);
    EXPECT_TRUE(j["subkey"].is_null());
    EXPECT_EQ(j["pairs_needed"], 65536); // 16 / p
    EXPECT_EQ(j["guesses"], 65536);
    const test::run_result r =
        lab({"attack", "--network", "present80", "--rounds", "5", "--differential",
             "0x0000700700000000", dir / "few.plain", dir / "few.cipher"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("nothing recovered: no pair was kept by the filter"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("recovered: K6"), std::string::npos) << r.out;
}

} // namespace
