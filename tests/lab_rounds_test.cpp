// spnlab differential and linear --rounds R: the published best weights of PRESENT and GIFT-64
// printed, each trail read back and checked against the ciphers' own S-boxes and bit
// permutations (tests/reference); on 8- and 16-bit networks the answer against the lists
// without --rounds and against a dynamic program over every value; the cluster against the
// sum over every trail and against the exact probability counted over every input; limits; and
// what is refused, in one line.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "reference/gift.hpp"
#include "reference/heys.hpp"
#include "reference/present.hpp"
#include "reference/round_trails.hpp"
#include "support.hpp"

namespace {

using json = nlohmann::json;

test::run_result lab(std::vector<std::string> args) {
    args.insert(args.begin(), SPNLAB_PATH);
    return test::run(args);
}

json lab_json(std::vector<std::string> args) {
    args.push_back("--json");
    const test::run_result r = lab(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return json::parse(r.out);
}

std::uint64_t block_of(const json &v) {
    return v.is_string() ? std::stoull(v.get<std::string>(), nullptr, 16) : v.get<std::uint64_t>();
}

// A 64-bit cipher's rounds as the references give them: its S-box and where bit i goes.
struct wide_cipher {
    const char *name;
    std::uint8_t sbox[16];
    unsigned bit_to[64];
};

wide_cipher present_cipher() {
    wide_cipher c{"present80", {}, {}};
    for (unsigned i = 0; i < 16; ++i) {
        c.sbox[i] = reference::present_sbox_table[i];
    }
    for (unsigned i = 0; i < 64; ++i) {
        c.bit_to[i] = static_cast<unsigned>(reference::present_p(static_cast<int>(i)));
    }
    return c;
}

wide_cipher gift_cipher() {
    wide_cipher c{"gift64", {}, {}};
    for (unsigned i = 0; i < 16; ++i) {
        c.sbox[i] = reference::gift_sbox_table[i];
    }
    for (unsigned i = 0; i < 64; ++i) {
        c.bit_to[i] = reference::gift64_perm_table[i];
    }
    return c;
}

using bit_map = std::vector<unsigned>; // bit i goes to bit_map[i]

std::uint64_t permuted(const bit_map &bit_to, std::uint64_t v) {
    std::uint64_t out = 0;
    for (unsigned i = 0; i < bit_to.size(); ++i) {
        out |= ((v >> i) & 1U) << bit_to[i];
    }
    return out;
}

// A trail of spnlab's JSON read back: each round's S-boxes are exactly the active nibbles of
// its input, each with the table's entry, the outputs join into the round's output, which the
// permutation carries to the next round's input and at last to the trail's output; the rounds'
// weights add up from the entries, and to the total; a linear trail's sign is its entries'.
// perms[r] is round r's permutation (the last one for the rounds past them). Returns the total
// weight computed here.
double check_trail(const json &j, bool linear, const std::uint8_t sbox[16],
                   const std::vector<bit_map> &perms) {
    const reference::sbox_tables t = reference::tables_of(sbox);
    const json &trail = j["trail"];
    const json &rounds = trail["rounds"];
    std::uint64_t expected_in = block_of(trail[linear ? "input_mask" : "input_difference"]);
    double total = 0;
    int sign = 1;
    for (std::size_t r = 0; r < rounds.size(); ++r) {
        SCOPED_TRACE("round " + std::to_string(r + 1));
        const json &round = rounds[r];
        const std::uint64_t in = block_of(round["in"]);
        EXPECT_EQ(in, expected_in);
        std::uint64_t out = 0;
        std::uint64_t covered = 0;
        double weight = 0;
        for (const json &b : round["sboxes"]) {
            const unsigned p = b["position"];
            const unsigned a = b["in"];
            const unsigned z = b["out"];
            EXPECT_EQ((in >> (4 * p)) & 0xFU, a);
            EXPECT_NE(a, 0U);
            covered |= std::uint64_t{0xF} << (4 * p);
            out |= std::uint64_t{z} << (4 * p);
            const int entry = linear ? t.lat[a][z] : t.ddt[a][z];
            EXPECT_EQ(b[linear ? "lat" : "count"].get<int>(), entry);
            EXPECT_NE(entry, 0);
            weight -= linear ? std::log2(std::abs(entry) / 8.0) : std::log2(entry / 16.0);
            sign *= entry < 0 ? -1 : 1;
        }
        EXPECT_EQ(in & ~covered, 0U) << "an active nibble without its S-box";
        EXPECT_EQ(block_of(round["out"]), out);
        EXPECT_NEAR(round["weight"].get<double>(), weight, 1e-9);
        total += weight;
        expected_in = permuted(perms[std::min(r, perms.size() - 1)], out);
    }
    EXPECT_EQ(block_of(trail[linear ? "output_mask" : "output_difference"]), expected_in);
    EXPECT_NEAR(j["weight"].get<double>(), total, 1e-9);
    if (linear) {
        EXPECT_NEAR(trail["correlation"].get<double>(), sign * std::exp2(-total), 1e-15);
    } else {
        EXPECT_NEAR(trail["probability"].get<double>(), std::exp2(-total), 1e-15);
    }
    return total;
}

// A few of the best weights S. Kim, D. Hong, J. Sung and S. Hong publish ("Accelerating the
// best trail search on AES-like ciphers", IACR ToSC 2022 issue 2); the benchmark holds them all.
TEST(LabRounds, PrintsThePublishedWeights) {
    struct row {
        bool gift;
        bool linear;
        unsigned rounds;
        double published;
    };
    const row rows[] = {
        {false, false, 5, 20}, {false, false, 10, 41},   {false, true, 8, 14},
        {false, true, 31, 60}, {true, false, 4, 11.415}, {true, false, 9, 42},
        {true, true, 6, 10},   {true, true, 9, 20},
    };
    for (const row &r : rows) {
        const wide_cipher c = r.gift ? gift_cipher() : present_cipher();
        SCOPED_TRACE(std::string(c.name) + (r.linear ? " linear " : " differential ") +
                     std::to_string(r.rounds));
        const json j = lab_json({r.linear ? "linear" : "differential", "--network", c.name,
                                 "--rounds", std::to_string(r.rounds)});
        EXPECT_EQ(j["rounds"], r.rounds);
        EXPECT_TRUE(j["optimal"]);
        EXPECT_EQ(j["trail"]["rounds"].size(), r.rounds);
        EXPECT_NEAR(j["weight"].get<double>(), r.published, 5e-4);
        EXPECT_NEAR(j["lower_bound"].get<double>(), r.published, 5e-4);
        check_trail(j, r.linear, c.sbox, {bit_map(c.bit_to, c.bit_to + 64)});
    }
}

// --table: every row from one round, each optimal and as published, in text and JSON; the text
// says so row by row.
TEST(LabRounds, TableGivesEveryRoundCount) {
    const double present_linear[] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18};
    const json j = lab_json({"linear", "--network", "present80", "--rounds", "10", "--table"});
    ASSERT_EQ(j["rows"].size(), 10U);
    const wide_cipher c = present_cipher();
    for (unsigned r = 1; r <= 10; ++r) {
        SCOPED_TRACE(std::to_string(r) + " rounds");
        const json &row = j["rows"][r - 1];
        EXPECT_EQ(row["rounds"], r);
        EXPECT_TRUE(row["optimal"]);
        EXPECT_NEAR(check_trail(row, true, c.sbox, {bit_map(c.bit_to, c.bit_to + 64)}),
                    present_linear[r - 1], 5e-4);
    }
    const test::run_result text =
        lab({"linear", "--network", "present80", "--rounds", "10", "--table"});
    ASSERT_EQ(text.status, 0) << text.err;
    for (unsigned r = 1; r <= 10; ++r) {
        char line[64];
        std::snprintf(line, sizeof line, "\n%6u  %7.0f  optimal ", r, present_linear[r - 1]);
        EXPECT_NE(text.out.find(line), std::string::npos) << line;
    }
    EXPECT_NE(text.out.find("the best linear trail: weight 18, correlation"), std::string::npos);
}

// Heys' cipher and the tools' 8-bit one: R rounds are the first R S-layers with the P-layers
// after them (none after Heys' last). The weight equals the best a dynamic program over every
// value finds, and for R below the S-layers, the best of the lists differential and linear
// print without --rounds, which cross every S-layer but the last.
TEST(LabRounds, SmallNetworksAgreeWithEveryValue) {
    test::temp_dir dir;
    test::write_file(dir / "key.txt", "1A2B\n");
    test::write_file(dir / "subst.txt", "14 4 13 1 2 15 11 8 3 10 6 12 5 9 0 7\n");
    test::write_file(dir / "perm.txt", "3 6 0 5 7 1 4 2\n");
    reference::rounds heys;
    heys.width = 16;
    for (unsigned i = 0; i < 16; ++i) {
        heys.sbox[i] = static_cast<std::uint8_t>(reference::heys_sbox_table[i]);
    }
    std::vector<unsigned> transpose(16);
    std::vector<unsigned> identity(16);
    for (unsigned i = 0; i < 16; ++i) {
        transpose[i] = 4 * (i % 4) + i / 4;
        identity[i] = i;
    }
    heys.perm = {transpose, transpose, transpose, identity};
    reference::rounds tool;
    tool.width = 8;
    const std::uint8_t subst[16] = {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7};
    std::copy(subst, subst + 16, tool.sbox);
    tool.perm = {{3, 6, 0, 5, 7, 1, 4, 2}};
    struct network_case {
        std::vector<std::string> network;
        const reference::rounds *m;
        unsigned s_layers;
    };
    const network_case cases[] = {
        {{"--network", "heys"}, &heys, 4},
        {{"-c", dir.path}, &tool, 1},
    };
    for (const network_case &c : cases) {
        for (const bool linear : {false, true}) {
            const std::vector<long double> best =
                reference::best_products(*c.m, linear, c.s_layers);
            for (unsigned r = 1; r <= c.s_layers; ++r) {
                SCOPED_TRACE(c.network.back() + (linear ? " linear " : " differential ") +
                             std::to_string(r));
                std::vector<std::string> args = c.network;
                args.insert(args.begin(), linear ? "linear" : "differential");
                args.insert(args.end(), {"--rounds", std::to_string(r)});
                const json j = lab_json(args);
                EXPECT_TRUE(j["optimal"]);
                check_trail(j, linear, c.m->sbox, c.m->perm);
                EXPECT_NEAR(j["weight"].get<double>(), static_cast<double>(-std::log2(best[r - 1])),
                            1e-9);
                if (r + 1 == c.s_layers) {
                    std::vector<std::string> lists = c.network;
                    lists.insert(lists.begin(), linear ? "linear" : "differential");
                    const json all = lab_json(lists);
                    EXPECT_NEAR(all[linear ? "approximations" : "characteristics"][0]["weight"]
                                    .get<double>(),
                                j["weight"].get<double>(), 1e-9);
                }
            }
        }
    }
}

// The cluster on Heys' first three rounds from the best characteristic's ends: with a window
// that takes in every trail, the sum over all of them (a dynamic program over every value);
// and beside it the exact probability under the round keys given, counted here over all
// 65,536 inputs through the reference cipher.
TEST(LabRounds, ClusterAgainstEveryTrailAndEveryInput) {
    test::temp_dir dir;
    const std::uint16_t keys[5] = {0x1234, 0xA5F0, 0x0F0F, 0x9C3E, 0x7777};
    test::write_file(dir / "keys", "1234\nA5F0\n0F0F\n9C3E\n7777\n");
    reference::rounds heys;
    heys.width = 16;
    for (unsigned i = 0; i < 16; ++i) {
        heys.sbox[i] = static_cast<std::uint8_t>(reference::heys_sbox_table[i]);
    }
    std::vector<unsigned> transpose(16);
    for (unsigned i = 0; i < 16; ++i) {
        transpose[i] = 4 * (i % 4) + i / 4;
    }
    heys.perm = {transpose, transpose, transpose};
    for (const bool linear : {false, true}) {
        SCOPED_TRACE(linear ? "linear" : "differential");
        const json j =
            lab_json({linear ? "linear" : "differential", "--network", "heys", "--rounds", "3",
                      "--cluster", "--window", "200", "--keys", dir / "keys"});
        const json &c = j["cluster"];
        const auto a =
            static_cast<unsigned>(block_of(c[linear ? "input_mask" : "input_difference"]));
        const auto b =
            static_cast<unsigned>(block_of(c[linear ? "output_mask" : "output_difference"]));
        EXPECT_EQ(a, block_of(j["trail"][linear ? "input_mask" : "input_difference"]));
        const reference::trail_sum all = reference::sum_of_trails(heys, linear, 3, a, b);
        EXPECT_TRUE(c["complete"]);
        EXPECT_EQ(c["trails"].get<double>(), static_cast<double>(all.trails));
        const double sum = c[linear ? "potential" : "probability"];
        EXPECT_NEAR(sum, static_cast<double>(all.sum), 1e-12);
        // the linear trails by weight (26 of 8 weights), as the reference lists them one by one
        // (the characteristics' walk is too long for the suite: their count and sum stand)
        if (linear) {
            std::map<long long, double> by_weight; // weight in millionths of a bit -> trails
            reference::each_trail(heys, linear, 3, a, b, [&](long double q) {
                by_weight[std::llround(-std::log2(static_cast<double>(q)) * 1e6)] += 1;
            });
            ASSERT_EQ(c["by_weight"].size(), by_weight.size());
            auto expected = by_weight.begin();
            for (const json &row : c["by_weight"]) {
                EXPECT_NEAR(row["weight"].get<double>(), static_cast<double>(expected->first) / 1e6,
                            1e-6);
                EXPECT_EQ(row["trails"].get<double>(), expected->second);
                ++expected;
            }
        }
        // the characteristic alone is part of the sum
        const double one = std::exp2(-j["weight"].get<double>() * (linear ? 2 : 1));
        EXPECT_GE(sum, one * (1 - 1e-12));
        // over every input under the keys: W3, the block after round 3 (K4 cancels in a
        // difference and only signs a correlation)
        std::int64_t count = 0;
        for (unsigned x = 0; x < 65536; ++x) {
            const auto w = [&](unsigned v) {
                return reference::heys_round_input(static_cast<std::uint16_t>(v), keys, 4) ^
                       keys[3];
            };
            if (linear) {
                count += __builtin_parity((x & a) ^ (w(x) & b)) == 0 ? 1 : -1;
            } else {
                count += static_cast<unsigned>(w(x) ^ w(x ^ a)) == b ? 1 : 0;
            }
        }
        const double exact = linear ? std::pow(count / 65536.0, 2) : count / 65536.0;
        EXPECT_EQ(c["exact"]["keys"], "given");
        EXPECT_NEAR(c["exact"]["value"].get<double>(), exact, 1e-15);
    }
    // Without keys: the mean over 100 keys drawn from SplitMix64 (written out here from its
    // definition) started at seed 1, K1, K2 and K3 of each in turn (K4 and K5 change nothing),
    // with its 95 % interval, mean +- 1.96 s / sqrt(100).
    const json mean = lab_json({"differential", "--network", "heys", "--rounds", "3", "--cluster"});
    const json &e = mean["cluster"]["exact"];
    const auto a = static_cast<unsigned>(block_of(mean["cluster"]["input_difference"]));
    const auto b = static_cast<unsigned>(block_of(mean["cluster"]["output_difference"]));
    std::uint64_t state = 1;
    const auto next = [&state] {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    };
    double sum = 0;
    double squares = 0;
    // a round of Heys' cipher but its key, as a table: the reference's S-layer and P-layer
    std::vector<std::uint16_t> round(65536);
    for (unsigned v = 0; v < 65536; ++v) {
        round[v] =
            reference::heys_permute(reference::heys_substitute(static_cast<std::uint16_t>(v)));
    }
    std::vector<std::uint16_t> w3(65536);
    for (unsigned k = 0; k < 100; ++k) {
        std::uint16_t drawn[3] = {};
        for (std::uint16_t &key : drawn) {
            key = static_cast<std::uint16_t>(next());
        }
        for (unsigned x = 0; x < 65536; ++x) {
            w3[x] = round[round[round[x ^ drawn[0]] ^ drawn[1]] ^ drawn[2]];
        }
        unsigned count = 0;
        for (unsigned x = 0; x < 65536; ++x) {
            count += static_cast<unsigned>(w3[x] ^ w3[x ^ a]) == b ? 1 : 0;
        }
        const double p = count / 65536.0;
        sum += p;
        squares += p * p;
    }
    const double m = sum / 100;
    const double half = 1.96 * std::sqrt((squares - sum * sum / 100) / 99 / 100);
    EXPECT_TRUE(e["sampled"]);
    EXPECT_EQ(e["keys_counted"], 100);
    EXPECT_EQ(e["seed"], 1);
    EXPECT_NEAR(e["value"].get<double>(), m, 1e-12);
    EXPECT_NEAR(e["low"].get<double>(), m - half, 1e-12);
    EXPECT_NEAR(e["high"].get<double>(), m + half, 1e-12);
}

// GIFT-64's best 12-round differential as H. Chen, R. Zong and X. Dong publish it ("Improved
// differential attacks on GIFT-64", ICICS 2019), 2^-56.5737, from the best characteristic's
// 2^-58: the cluster of ten characteristics, complete within the default window.
TEST(LabRounds, ClusterGivesGift64sPublishedDifferential) {
    const json j = lab_json({"differential", "--network", "gift64", "--rounds", "12", "--cluster"});
    EXPECT_NEAR(j["weight"].get<double>(), 58, 1e-9);
    const json &c = j["cluster"];
    EXPECT_TRUE(c["complete"]);
    EXPECT_EQ(c["window"], 10);
    EXPECT_NEAR(c["weight"].get<double>(), 56.5737, 5e-4);
    EXPECT_NEAR(-std::log2(c["probability"].get<double>()), 56.5737, 5e-4);
    EXPECT_EQ(c.count("exact"), 0U) << "no exact value of a 64-bit differential";
    double trails = 0;
    for (const json &w : c["by_weight"]) {
        trails += w["trails"].get<double>();
    }
    EXPECT_EQ(trails, c["trails"].get<double>());
}

// A limit stops the search: status 0, no claim of optimality, and a bound that is true (at most
// the published weight of the full 31 rounds, 136) and more than nothing.
// The output of the last round is the value after its P-layer when one follows its S-layer, and
// the S-layer's own output when none does (K2 S K3 ending a network): the text names which, and
// gives the JSON's output.
TEST(LabRounds, TheOutputIsNamedAfterTheLastStepOfItsRound) {
    test::temp_dir dir;
    const std::string tables = "width 16\nsbox 14 4 13 1 2 15 11 8 3 10 6 12 5 9 0 7\n"
                               "pbox 4 8 12 1 5 9 13 2 6 10 14 3 7 11 15 0\n";
    test::write_file(dir / "no-p.net", tables + "keys K1 K2 K3\nsteps K1 S P K2 S K3\n");
    test::write_file(dir / "p.net", tables + "keys K1 K2 K3\nsteps K1 S P K2 S P K3\n");
    for (const bool with_p : {false, true}) {
        const std::string net = dir / (with_p ? "p.net" : "no-p.net");
        const json j = lab_json({"differential", "--network", net, "--rounds", "2"});
        const json &trail = j["trail"];
        const std::uint64_t out = block_of(trail["output_difference"]);
        const std::uint64_t last = block_of(trail["rounds"][1]["out"]);
        std::uint64_t moved = 0;
        const unsigned pbox[16] = {4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0};
        for (unsigned b = 0; b < 16; ++b) {
            moved |= ((last >> b) & 1U) << pbox[b];
        }
        EXPECT_EQ(out, with_p ? moved : last) << net;
        const test::run_result r = lab({"differential", "--network", net, "--rounds", "2"});
        char line[96];
        std::snprintf(line, sizeof line, "output difference 0x%04llX after round 2's %s\n",
                      static_cast<unsigned long long>(out),
                      with_p ? "P-layer" : "S-layer, no P-layer after it");
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    }
}

TEST(LabRounds, LimitGivesTheBoundProved) {
    const std::vector<std::string> args = {"differential", "--network",     "present80", "--rounds",
                                           "31",           "--limit-nodes", "1000"};
    std::vector<std::string> with_json = args;
    const json j = lab_json(with_json);
    EXPECT_FALSE(j["optimal"]);
    EXPECT_GT(j["lower_bound"].get<double>(), 40);
    EXPECT_LE(j["lower_bound"].get<double>(), 136);
    const test::run_result r = lab(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("the limit stopped the search; every 31-round trail weighs at least "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("optimal"), std::string::npos);
}

// A preset cut by --rounds and the network whole, as a file, give the same R rounds.
TEST(LabRounds, ACutPresetIsItsFirstRounds) {
    test::temp_dir dir;
    const test::run_result file = lab({"network", "gift64"});
    ASSERT_EQ(file.status, 0);
    test::write_file(dir / "gift.net", file.out);
    for (const char *command : {"differential", "linear"}) {
        json cut = lab_json({command, "--network", "gift64", "--rounds", "5"});
        json whole = lab_json({command, "--network", dir / "gift.net", "--rounds", "5"});
        EXPECT_EQ(cut["trail"], whole["trail"]) << command;
        EXPECT_EQ(cut["weight"], whole["weight"]) << command;
    }
}

TEST(LabRounds, BadRequestsAreRefusedInOneLine) {
    struct refusal {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const refusal cases[] = {
        {{"differential", "--network", "present80", "--rounds", "0"},
         2,
         "spnlab: --rounds: 0 is not a round count of present80: give 1 to 31"},
        {{"linear", "--network", "gift64", "--rounds", "29"},
         2,
         "spnlab: --rounds: 29 is not a round count of gift64: give 1 to 28"},
        {{"differential", "--network", "heys", "--rounds", "5"},
         2,
         "spnlab: --rounds 5: the network heys has 4 S-layers: give 1 to 4"},
        {{"differential", "--network", "heys", "--rounds", "x"},
         2,
         "spnlab: --rounds: x is not a round count: give 1 to the network's number of S-layers"},
        {{"differential", "--network", "heys", "--rounds", "2", "--cluster", "--window", "-1"},
         2,
         "spnlab: --window: -1 is not a window: give a number of bits, 0 or more"},
        {{"linear", "--network", "heys", "--rounds", "2", "--limit-seconds", "soon"},
         2,
         "spnlab: --limit-seconds: soon is not a time: give a number of seconds more than 0"},
        {{"linear", "--network", "heys", "--rounds", "2", "--limit-nodes", "1e3"},
         2,
         "spnlab: --limit-nodes: 1e3 is not a number of nodes: give 1 or more"},
        {{"linear", "--network", "heys", "--rounds", "2", "--threads", "-2"},
         2,
         "spnlab: --threads: -2 is not a number of threads: give 0 (one for each core) to 1024"},
        {{"differential", "--network", "heys", "--table"},
         2,
         "spnlab: --table: only with --rounds"},
        {{"differential", "--network", "heys", "--rounds", "2", "--window", "3"},
         2,
         "spnlab: --window: only with --cluster"},
        {{"differential", "--network", "heys", "--rounds", "2", "--top", "3"},
         2,
         "spnlab: --rounds: not with --top"},
        {{"differential", "--network", "present80"},
         2,
         "spnlab: present80: 64-bit blocks: give --rounds R (1 to 31) for the best characteristic "
         "over the first R rounds; without it, the lists of the best with their exact "
         "probabilities over every block take networks of at most 16 bits"},
    };
    for (const refusal &c : cases) {
        const test::run_result r = lab(c.args);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
    }
}

} // namespace
