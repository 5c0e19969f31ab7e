// spnlab avalanche as a user runs it: the text and JSON of the tools' ciphers against the
// core's per-byte cipher and of Heys' cipher against the tutorial's independent model, one key
// and every key, the text agreeing with the JSON, and the usage errors of its options.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>

#include "reference/heys.hpp"
#include "spn/spn.hpp"
#include "study/trace.hpp"
#include "support.hpp"

namespace {

// In the order the members are printed.
using json = nlohmann::ordered_json;

test::run_result lab(std::vector<std::string> args) {
    args.insert(args.begin(), SPNLAB_PATH);
    return test::run(args);
}

json lab_json(const std::vector<std::string> &args) {
    const test::run_result r = lab(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return json::parse(r.out);
}

std::vector<std::string> keys_of(const json &j) {
    std::vector<std::string> names;
    for (const auto &item : j.items()) {
        names.push_back(item.key());
    }
    return names;
}

constexpr std::uint8_t sample_subst[16] = {0, 11, 2, 9, 14, 4, 7, 6, 12, 15, 1, 10, 13, 8, 5, 3};
constexpr std::uint8_t sample_perm[8] = {2, 7, 1, 5, 6, 4, 0, 3};

// Flip counts of a cipher over keys, from its codebooks: flips[i][j] inputs flip bit j when
// bit i is flipped, changed the bits that differ in all.
struct direct_counts {
    std::vector<std::vector<double>> flips;
    double changed = 0;
    double inputs = 0;
};

void add_book(const std::vector<std::uint16_t> &book, unsigned width, direct_counts &d) {
    d.flips.resize(width, std::vector<double>(width, 0));
    for (unsigned i = 0; i < width; ++i) {
        for (unsigned x = 0; x < book.size(); ++x) {
            const unsigned diff = book[x] ^ book[x ^ (1U << i)];
            for (unsigned j = 0; j < width; ++j) {
                d.flips[i][j] += (diff >> j) & 1U;
                d.changed += (diff >> j) & 1U;
            }
        }
    }
    d.inputs += static_cast<double>(book.size());
}

std::vector<std::uint16_t> tool_book(spn::cipher_kind kind, std::uint16_t key) {
    std::uint8_t book[256];
    spn::encrypt_codebook(kind, key, sample_perm, sample_subst, book);
    return {book, book + 256};
}

void expect_flips(const json &j, const direct_counts &d, const std::string &what) {
    const unsigned width = static_cast<unsigned>(d.flips.size());
    ASSERT_EQ(j["flip"].size(), width) << what;
    for (unsigned i = 0; i < width; ++i) {
        ASSERT_EQ(j["flip"][i].size(), width) << what;
        for (unsigned k = 0; k < width; ++k) {
            EXPECT_DOUBLE_EQ(j["flip"][i][k].get<double>(), d.flips[i][k] / d.inputs)
                << what << ": bit " << i << " to bit " << k;
        }
    }
    EXPECT_DOUBLE_EQ(j["steps"].back()["mean_changed_bits"].get<double>(),
                     d.changed / (d.inputs * width))
        << what;
    double sac = 0;
    for (const auto &row : d.flips) {
        for (const double f : row) {
            sac = std::max(sac, std::abs(f / d.inputs - 0.5));
        }
    }
    EXPECT_DOUBLE_EQ(j["sac_deviation"].get<double>(), sac) << what;
}

// A share as the text prints it.
std::string percent(double share) {
    if (share == 0) {
        return "-";
    }
    if (share == 1) {
        return "100";
    }
    return std::to_string(std::clamp(static_cast<int>(std::lround(share * 100)), 1, 99));
}

struct LabAvalancheTest : ::testing::Test {
    test::temp_dir dir;
    const std::string e = EXAMPLES_DIR;
};

// The identity tables: every flip lands on one bit, always, and nothing grows.
TEST_F(LabAvalancheTest, TheIdentityTablesPrintOneBitAlways) {
    test::write_file(dir / "key.txt", "0x0000\n");
    test::write_file(dir / "subst.txt", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n");
    test::write_file(dir / "perm.txt", "0 1 2 3 4 5 6 7\n");
    const test::run_result r = lab({"avalanche", "-c", dir.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "whitened cipher of textseal, key 0x0000: K0 = 0x00, K1 = 0x00\n"
              "S-box: 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"
              "P-box: 0 1 2 3 4 5 6 7 (bit i goes to bit perm[i])\n"
              "counted over the 256 inputs under this key\n"
              "\n"
              "flip shares: row i, column j is the share of the inputs, in percent, for\n"
              "which flipping input bit i flips bit j of the cipher (- never, 100 always;\n"
              "bit 0 is the least significant)\n"
              " i\\j   0   1   2   3   4   5   6   7\n"
              "   0 100   -   -   -   -   -   -   -\n"
              "   1   - 100   -   -   -   -   -   -\n"
              "   2   -   - 100   -   -   -   -   -\n"
              "   3   -   -   - 100   -   -   -   -\n"
              "   4   -   -   -   - 100   -   -   -\n"
              "   5   -   -   -   -   - 100   -   -\n"
              "   6   -   -   -   -   -   - 100   -\n"
              "   7   -   -   -   -   -   -   - 100\n"
              "\n"
              "bits changed after each step by flipping one input bit: the mean over every\n"
              "flipped bit i and input x (an ideal cipher ends at 4 of the 8)\n"
              "  input   1.00  ####\n"
              "  xor K0  1.00  ####\n"
              "  S       1.00  ####\n"
              "  P       1.00  ####\n"
              "  xor K1  1.00  ####\n"
              "  S       1.00  ####\n"
              "  xor K0  1.00  ####\n"
              "\n"
              "SAC deviation 0.500: the largest |share - 1/2| over the 64 pairs (i, j). The\n"
              "              strict avalanche criterion asks every share to be 1/2, each output\n"
              "              bit flipping for half the inputs: an ideal cipher deviates by 0,\n"
              "              and 0.5 means that some output bit never, or always, flips\n"
              "BIC           0.000: the largest |correlation| between the flips of two output\n"
              "              bits j and k, over the inputs, for any one flipped input bit i.\n"
              "              The bit independence criterion asks output bits to flip\n"
              "              independently: an ideal cipher gives 0 (a bit whose flip never\n"
              "              varies counts as 0)\n");
}

// The tools' ciphers under the sample key and over every key, against their codebooks made
// with the core's per-byte cipher; the JSON's members in order.
TEST_F(LabAvalancheTest, ToolCiphersAreTheirCodebooks) {
    for (const bool raw : {false, true}) {
        const spn::cipher_kind kind =
            raw ? spn::cipher_kind::final_perm : spn::cipher_kind::whitened;
        std::vector<std::string> args = {"avalanche", "--json", "-c", e};
        if (raw) {
            args.push_back("--raw");
        }
        const json one = lab_json(args);
        EXPECT_EQ(keys_of(one), (std::vector<std::string>{"cipher", "key", "keys_counted", "flip",
                                                          "steps", "sac_deviation", "bic"}));
        EXPECT_EQ(one["cipher"], raw ? "final" : "whitened");
        EXPECT_EQ(one["key"], 0x1A2B);
        EXPECT_EQ(one["keys_counted"], 1);
        direct_counts d;
        add_book(tool_book(kind, 0x1A2B), 8, d);
        expect_flips(one, d, raw ? "final" : "whitened");
        std::vector<std::string> steps;
        for (const json &s : one["steps"]) {
            steps.push_back(s["step"]);
        }
        EXPECT_EQ(steps, (std::vector<std::string>{"xor K0", "S", "P", "xor K1", "S",
                                                   raw ? "P" : "xor K0"}));

        if (raw) {
            continue; // every key of the other cipher is the library's test
        }
        args.push_back("--all-keys");
        const json every = lab_json(args);
        EXPECT_EQ(keys_of(every), (std::vector<std::string>{"cipher", "keys_counted", "flip",
                                                            "steps", "sac_deviation", "bic"}));
        EXPECT_EQ(every["keys_counted"], 65536);
        std::uint64_t flips[8][8] = {};
        std::uint64_t changed = 0;
        for (std::uint32_t key = 0; key < 65536; ++key) {
            std::uint8_t book[256];
            spn::encrypt_codebook(kind, static_cast<std::uint16_t>(key), sample_perm, sample_subst,
                                  book);
            for (unsigned i = 0; i < 8; ++i) {
                for (unsigned x = 0; x < 256; ++x) {
                    const unsigned diff = book[x] ^ book[x ^ (1U << i)];
                    for (unsigned j = 0; j < 8; ++j) {
                        flips[i][j] += (diff >> j) & 1U;
                    }
                    changed += static_cast<unsigned>(__builtin_popcount(diff));
                }
            }
        }
        direct_counts all;
        all.flips.assign(8, std::vector<double>(8, 0));
        for (unsigned i = 0; i < 8; ++i) {
            for (unsigned j = 0; j < 8; ++j) {
                all.flips[i][j] = static_cast<double>(flips[i][j]);
            }
        }
        all.changed = static_cast<double>(changed);
        all.inputs = 65536.0 * 256;
        expect_flips(every, all, "every key");
    }
}

// Heys' cipher under one set of round keys, against the tutorial's cipher written
// independently: the shares, and the bits changed at each round's input and at the end.
TEST_F(LabAvalancheTest, HeysIsTheTutorialsCipher) {
    test::write_file(dir / "heys.keys", "0x1111\n0x2222\n0x3333\n0x4444\n0x5555\n");
    const json j =
        lab_json({"avalanche", "--json", "--network", "heys", "--keys", dir / "heys.keys"});
    EXPECT_EQ(keys_of(j), (std::vector<std::string>{"network", "keys", "keys_counted", "flip",
                                                    "steps", "sac_deviation", "bic"}));
    EXPECT_EQ(j["network"], "heys");
    const std::uint16_t keys[5] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
    std::vector<std::uint16_t> book(65536);
    for (unsigned x = 0; x < 65536; ++x) {
        book[x] = reference::heys_encrypt(static_cast<std::uint16_t>(x), keys);
    }
    direct_counts d;
    add_book(book, 16, d);
    expect_flips(j, d, "heys");
    // Steps 3, 6 and 9 mix in K2, K3 and K4: the values there are rounds 2 to 4's inputs.
    for (int round = 2; round <= 4; ++round) {
        double changed = 0;
        for (unsigned x = 0; x < 65536; ++x) {
            const auto a = reference::heys_round_input(static_cast<std::uint16_t>(x), keys, round);
            for (unsigned i = 0; i < 16; ++i) {
                const auto b = reference::heys_round_input(
                    static_cast<std::uint16_t>(x ^ (1U << i)), keys, round);
                changed += __builtin_popcount(static_cast<unsigned>(a ^ b));
            }
        }
        const json &step = j["steps"][3 * (round - 1)];
        EXPECT_EQ(step["step"], "xor K" + std::to_string(round));
        EXPECT_DOUBLE_EQ(step["mean_changed_bits"].get<double>(), changed / (65536.0 * 16))
            << round;
    }
}

// The text shows the JSON's numbers: the shares in percent, the means and the criteria.
TEST_F(LabAvalancheTest, TheTextShowsTheJsonsNumbers) {
    const std::vector<std::string> cases[] = {
        {"-c", e},
        {"-c", e, "--raw", "--all-keys"},
        {"--network", "heys", "--all-keys", "--seed", "9"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"avalanche"};
        args.insert(args.end(), c.begin(), c.end());
        const test::run_result text = lab(args);
        ASSERT_EQ(text.status, 0) << text.err;
        args.push_back("--json");
        const json j = lab_json(args);
        const unsigned width = static_cast<unsigned>(j["flip"].size());
        std::string expected;
        for (unsigned i = 0; i < width; ++i) {
            const std::string label = std::to_string(i);
            expected += std::string(4 - label.size(), ' ') + label;
            for (unsigned k = 0; k < width; ++k) {
                const std::string cell = percent(j["flip"][i][k]);
                expected += std::string(4 - cell.size(), ' ') + cell;
            }
            expected += "\n";
        }
        EXPECT_NE(text.out.find(expected), std::string::npos) << c.back() << "\n" << text.out;
        for (const json &s : j["steps"]) {
            char line[64];
            std::snprintf(line, sizeof line, " %5.2f  ", s["mean_changed_bits"].get<double>());
            EXPECT_NE(text.out.find("  " + s["step"].get<std::string>()), std::string::npos);
            EXPECT_NE(text.out.find(line), std::string::npos) << line;
        }
        char criteria[64];
        std::snprintf(criteria, sizeof criteria,
                      "SAC deviation %.3f:", j["sac_deviation"].get<double>());
        EXPECT_NE(text.out.find(criteria), std::string::npos) << criteria;
        std::snprintf(criteria, sizeof criteria, "\nBIC           %.3f:", j["bic"].get<double>());
        EXPECT_NE(text.out.find(criteria), std::string::npos) << criteria;
    }
}

// --all-keys reads no key, and on a network of too many keys says which sample it took.
TEST_F(LabAvalancheTest, AllKeysReadsNoKeyAndNamesItsSample) {
    ASSERT_EQ(mkdir((dir / "tables").c_str(), 0755), 0);
    test::write_file(dir / "tables/subst.txt", test::read_file(e + "/subst.txt"));
    test::write_file(dir / "tables/perm.txt", test::read_file(e + "/perm.txt"));
    const test::run_result r = lab({"avalanche", "--all-keys", "-c", dir / "tables"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "whitened cipher of textseal, every key: 65536 keys");
    EXPECT_NE(r.out.find("\ncounted over the 256 inputs under each of the 65536 keys\n"),
              std::string::npos);
    const test::run_result one = lab({"avalanche", "-c", dir / "tables"});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.err, "spnlab: " + dir / "tables/key.txt" + ": " + std::strerror(ENOENT) + "\n");

    const test::run_result heys = lab({"avalanche", "--network", "heys", "--all-keys"});
    EXPECT_EQ(heys.status, 0) << heys.err;
    EXPECT_EQ(heys.out.substr(0, heys.out.find('\n')),
              "network heys, 64 sets of round keys drawn from seed 0");
    EXPECT_NE(heys.out.find("counted over the 65536 inputs under each of the 64 sets of round "
                            "keys drawn from\nseed 0 (--seed N draws another sample; the first "
                            "set is what keygen --network\nheys --seed 0 writes)\n"),
              std::string::npos)
        << heys.out;
    const json zero = lab_json({"avalanche", "--json", "--network", "heys", "--all-keys"});
    const json nine =
        lab_json({"avalanche", "--json", "--network", "heys", "--all-keys", "--seed", "9"});
    EXPECT_EQ(keys_of(zero), (std::vector<std::string>{"network", "keys_counted", "seed", "flip",
                                                       "steps", "sac_deviation", "bic"}));
    EXPECT_EQ(zero["keys_counted"], 64);
    EXPECT_EQ(zero["seed"], 0);
    EXPECT_EQ(nine["seed"], 9);
    EXPECT_NE(zero["flip"], nine["flip"]) << "another sample";
    // The first round's S-layer changes as many bits whatever the keys.
    EXPECT_EQ(zero["steps"][1], nine["steps"][1]);
}

TEST_F(LabAvalancheTest, UsageErrorsOfItsOptions) {
    test::write_file(dir / "heys.keys", "0x1111\n0x2222\n0x3333\n0x4444\n0x5555\n");
    const std::string usage = "Usage: spnlab avalanche [OPTIONS]\n";
    const std::string not_seed = " is not a seed: give a decimal number from 0 to "
                                 "18446744073709551615, without leading zeros";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--seed", "3"}, "--seed: only with --all-keys"},
        {{"--all-keys", "--seed", "010"}, "--seed: 010" + not_seed},
        {{"--all-keys", "--seed", "18446744073709551616"},
         "--seed: 18446744073709551616" + not_seed},
        {{"--all-keys", "--seed", "x"}, "--seed: x" + not_seed},
        {{"--all-keys", "--seed"}, "--seed: no N given"},
        {{"--all-keys=yes"}, "--all-keys: takes no value"},
        {{"--all-keys", "-k", e + "/key.txt"},
         "-k: names one key, and --all-keys counts every key: give one or the other"},
        {{"--all-keys", "--network", "heys", "--keys", dir / "heys.keys"},
         "--keys: names one set of round keys, and --all-keys counts many: give one or the "
         "other"},
        {{"-c", e, "extra"}, "extra: unexpected argument"},
    };
    for (const auto &[args, message] : cases) {
        std::vector<std::string> a = {"avalanche"};
        a.insert(a.end(), args.begin(), args.end());
        const test::run_result r = lab(a);
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_EQ(r.out, "") << message;
        EXPECT_EQ(r.err, "spnlab: " + message + "\n" + usage);
    }
}

} // namespace
