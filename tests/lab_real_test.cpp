// spnlab on the real ciphers PRESENT and GIFT-64: their published test vectors through the
// commands, the commands on 64-bit blocks held against the independent models, and what the
// 64-bit networks cannot do, or cannot be given, refused in one line that says why.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "reference/gift.hpp"
#include "reference/present.hpp"
#include "reference/vectors.hpp"
#include "support.hpp"

namespace {

using json = nlohmann::json;

test::run_result lab(std::vector<std::string> args, const test::run_options &options = {}) {
    args.insert(args.begin(), SPNLAB_PATH);
    return test::run(args, options);
}

struct LabRealTest : ::testing::Test {
    test::temp_dir dir;
};

std::uint64_t word_of(const std::string &hex) {
    return std::stoull(hex, nullptr, 16);
}

struct named_vectors {
    const char *network;
    std::span<const reference::vector_case> vectors;
};

const named_vectors all_vectors[] = {{"present80", reference::present80_vectors},
                                     {"present128", reference::present128_vectors},
                                     {"gift64", reference::gift64_vectors}};

// Every published vector through trace: its text ends enciphering on the ciphertext and
// deciphering on the plaintext, and its JSON gives both as 16 hexadecimal digits.
TEST_F(LabRealTest, TraceGivesEveryPublishedVector) {
    for (const named_vectors &nv : all_vectors) {
        for (const reference::vector_case &v : nv.vectors) {
            SCOPED_TRACE(std::string(nv.network) + " " + v.source + " " + v.plaintext);
            const std::vector<std::string> args = {
                "trace", "--network", nv.network, "--key", v.key, std::string("0x") + v.plaintext};
            test::run_result r = lab(args);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string cipher = std::string("0x") + v.ciphertext;
            EXPECT_NE(r.out.find(cipher + "  "), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("the cipher\n  decipher\n"), std::string::npos);
            EXPECT_NE(r.out.find(std::string("round keys from the master key ") + v.key),
                      std::string::npos);
            std::vector<std::string> with_json = args;
            with_json.push_back("--json");
            r = lab(with_json);
            ASSERT_EQ(r.status, 0) << r.err;
            const json j = json::parse(r.out);
            EXPECT_EQ(j["network"], nv.network);
            const json &t = j["traces"][0];
            EXPECT_EQ(t["input"], std::string("0x") + v.plaintext);
            EXPECT_EQ(t["output"], cipher);
            EXPECT_EQ(t["encipher"].back()["value"], cipher);
            EXPECT_EQ(t["decipher"].back()["value"], std::string("0x") + v.plaintext);
        }
    }
}

// Cut to R rounds, trace is the models' first R rounds; the round keys it shows are the
// schedule's first ones (R + 1 for PRESENT, R for GIFT-64).
TEST_F(LabRealTest, TraceOfACutCipherIsTheModelsFirstRounds) {
    const std::string key = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
    const reference::present_round_keys rk =
        reference::present128_round_keys({word_of(key.substr(0, 16)), word_of(key.substr(16))});
    const reference::gift_key gk{word_of(key.substr(0, 16)), word_of(key.substr(16))};
    const std::uint64_t x = 0x0123456789ABCDEFULL;
    char hex[24];
    for (const unsigned rounds : {1U, 2U, 5U, 17U, 28U}) {
        SCOPED_TRACE(std::to_string(rounds) + " rounds");
        json j =
            json::parse(lab({"trace", "--network", "present128", "--rounds", std::to_string(rounds),
                             "--key", key, "0x0123456789ABCDEF", "--json"})
                            .out);
        std::snprintf(hex, sizeof hex, "0x%016llX",
                      static_cast<unsigned long long>(
                          reference::present_encrypt_rounds(x, rk, static_cast<int>(rounds))));
        EXPECT_EQ(j["traces"][0]["output"], hex);
        ASSERT_EQ(j["keys"].size(), rounds + 1);
        std::snprintf(hex, sizeof hex, "0x%016llX", static_cast<unsigned long long>(rk[rounds]));
        EXPECT_EQ(j["keys"].back(), hex);
        j = json::parse(lab({"trace", "--network", "gift64", "--rounds", std::to_string(rounds),
                             "--key", key, "0x0123456789ABCDEF", "--json"})
                            .out);
        std::snprintf(hex, sizeof hex, "0x%016llX",
                      static_cast<unsigned long long>(
                          reference::gift64_encrypt_rounds(x, gk, static_cast<int>(rounds))));
        EXPECT_EQ(j["traces"][0]["output"], hex);
        EXPECT_EQ(j["keys"].size(), rounds);
        EXPECT_EQ(j["traces"][0]["encipher"].size(), 4 * rounds);
    }
}

std::string bytes_of(std::uint64_t v) {
    std::string s(8, '\0');
    for (int b = 7; b >= 0; --b) {
        s[static_cast<std::size_t>(b)] = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
    return s;
}

std::uint64_t block_at(const std::string &bytes, std::size_t i) {
    std::uint64_t v = 0;
    for (std::size_t b = 0; b < 8; ++b) {
        v = v << 8 | static_cast<unsigned char>(bytes[8 * i + b]);
    }
    return v;
}

// Every published vector through encipher and decipher: a file of one 8-byte block, the high
// byte first.
TEST_F(LabRealTest, EncipherGivesEveryPublishedVector) {
    for (const named_vectors &nv : all_vectors) {
        for (const reference::vector_case &v : nv.vectors) {
            SCOPED_TRACE(std::string(nv.network) + " " + v.source + " " + v.plaintext);
            test::write_file(dir / "p", bytes_of(word_of(v.plaintext)));
            test::run_result r = lab({"encipher", "--force", "--network", nv.network, "--key",
                                      v.key, dir / "p", dir / "c"});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(test::read_file(dir / "c"), bytes_of(word_of(v.ciphertext)));
            r = lab({"decipher", "--force", "--network", nv.network, "--key", v.key, dir / "c",
                     dir / "back"});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(test::read_file(dir / "back"), bytes_of(word_of(v.plaintext)));
        }
    }
}

// A file of many blocks, more than the pipeline's block of 256 KiB, on both of its paths:
// every block the model's, and deciphering gives the file back.
TEST_F(LabRealTest, EncipherStreamsManyBlocksAsTheModel) {
    const std::string key = "BD91731EB6BC2713A1F9F6FFC75044E7";
    const reference::gift_key gk{word_of(key.substr(0, 16)), word_of(key.substr(16))};
    const reference::present_round_keys rk = reference::present128_round_keys({gk.high, gk.low});
    const std::string input = test::random_bytes(8 * 40'003, 64);
    test::write_file(dir / "in", input);
    for (const char *mode : {"SPN_PIPELINE=inline", "SPN_PIPELINE=threaded"}) {
        for (const char *network : {"gift64", "present128"}) {
            SCOPED_TRACE(std::string(network) + " " + mode);
            const test::run_options env{.env = {mode}};
            test::run_result r = lab({"encipher", "--force", "--network", network, "--key", key,
                                      dir / "in", dir / "out"},
                                     env);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string out = test::read_file(dir / "out");
            ASSERT_EQ(out.size(), input.size());
            for (std::size_t i = 0; i < input.size() / 8; i += 97) {
                const std::uint64_t x = block_at(input, i);
                EXPECT_EQ(block_at(out, i), network[0] == 'g' ? reference::gift64_encrypt(x, gk)
                                                              : reference::present_encrypt(x, rk))
                    << i;
            }
            r = lab({"decipher", "--force", "--network", network, "--key", key, dir / "out",
                     dir / "back"},
                    env);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(test::read_file(dir / "back") == input);
        }
    }
}

// A length that is not a whole number of 8-byte blocks, in a file or through a pipe that ends
// inside a block: one line, status 1, and no output.
TEST_F(LabRealTest, EncipherRefusesAPartialBlockAndWritesNothing) {
    const std::string zero80 = "00000000000000000000";
    test::write_file(dir / "odd", test::random_bytes(8 * 5 + 3, 1));
    test::run_result r =
        lab({"encipher", "--network", "present80", "--key", zero80, dir / "odd", dir / "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spnlab: " + dir / "odd" +
                         ": 43 bytes, not a whole number of blocks: the network present80 takes "
                         "blocks of 8 bytes, the high byte first\n");
    EXPECT_FALSE(test::exists(dir / "out"));
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string data = test::random_bytes(300 * 1024 + 5, 2);
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd >= 0) {
            EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
            close(fd);
        }
    });
    r = lab({"decipher", "--network", "present80", "--key", zero80, fifo, dir / "out"});
    writer.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spnlab: " + fifo +
                         ": 307205 bytes, not a whole number of blocks: the network present80 "
                         "takes blocks of 8 bytes, the high byte first\n");
    EXPECT_FALSE(test::exists(dir / "out"));
}

// sbox and pbox read the ciphers' own tables: the DDT and LAT of each S-box counted here from
// the models' tables, and the P-boxes' spread over 16 nibbles worked out here from where the
// models send each bit.
TEST_F(LabRealTest, SboxAndPboxShowTheCiphersTables) {
    struct cipher_tables {
        const char *network;
        const std::uint8_t *sbox;
        std::vector<unsigned> pbox;
    };
    std::vector<unsigned> present_p(64);
    std::vector<unsigned> gift_p(64);
    for (unsigned i = 0; i < 64; ++i) {
        present_p[i] = static_cast<unsigned>(reference::present_p(static_cast<int>(i)));
        gift_p[i] = reference::gift64_perm_table[i];
    }
    const cipher_tables ciphers[] = {{"present80", reference::present_sbox_table, present_p},
                                     {"gift64", reference::gift_sbox_table, gift_p}};
    for (const cipher_tables &c : ciphers) {
        SCOPED_TRACE(c.network);
        json j = json::parse(lab({"sbox", "--network", c.network, "--json"}).out);
        unsigned uniformity = 0;
        int linearity = 0;
        for (unsigned a = 0; a < 16; ++a) {
            for (unsigned b = 0; b < 16; ++b) {
                unsigned count = 0;
                int agree = -8;
                for (unsigned x = 0; x < 16; ++x) {
                    count += (c.sbox[x] ^ c.sbox[x ^ a]) == b ? 1 : 0;
                    agree += std::popcount(a & x) % 2 == std::popcount(b & c.sbox[x]) % 2 ? 1 : 0;
                }
                EXPECT_EQ(j["ddt"][a][b], count) << a << " " << b;
                EXPECT_EQ(j["lat"][a][b], agree) << a << " " << b;
                uniformity = a > 0 ? std::max(uniformity, count) : uniformity;
                linearity = a + b > 0 ? std::max(linearity, std::abs(agree)) : linearity;
            }
        }
        EXPECT_EQ(j["differential_uniformity"], uniformity);
        // PRESENT's designers asked for 4, the best a 4-bit S-box has; GIFT's S-box has 6.
        EXPECT_EQ(j["differential_uniformity"], c.network[0] == 'p' ? 4 : 6);
        EXPECT_EQ(j["linearity"], linearity);
        j = json::parse(lab({"pbox", "--network", c.network, "--json"}).out);
        for (unsigned o = 0; o < 16; ++o) {
            for (unsigned i = 0; i < 16; ++i) {
                unsigned from = 0;
                for (unsigned b = 4 * i; b < 4 * i + 4; ++b) {
                    from += c.pbox[b] / 4 == o ? 1 : 0;
                }
                EXPECT_EQ(j["nibble_sources"][o][i], from) << o << " " << i;
            }
        }
        // Reach: the S-boxes touched after one P-layer, then after two.
        for (unsigned s = 0; s < 16; ++s) {
            std::set<unsigned> one;
            for (unsigned b = 4 * s; b < 4 * s + 4; ++b) {
                one.insert(c.pbox[b] / 4);
            }
            std::set<unsigned> two;
            for (const unsigned t : one) {
                for (unsigned b = 4 * t; b < 4 * t + 4; ++b) {
                    two.insert(c.pbox[b] / 4);
                }
            }
            EXPECT_EQ(j["reach_after_two_rounds"][s],
                      json(std::vector<unsigned>(two.begin(), two.end())));
            EXPECT_EQ(two.size(), 16U);
        }
        EXPECT_EQ(j["rounds_to_full_diffusion"], 2);
    }
}

// keygen for a real cipher writes its master key (its digits and a newline) and the round keys
// its schedule gives, which trace reads back as a keys file to the same result; a seed gives
// the same key every time, --key the key given.
TEST_F(LabRealTest, KeygenWritesAMasterKeyAndItsRoundKeys) {
    const std::string key = "0123456789ABCDEF0123";
    test::run_result r = lab({"keygen", "--network", "present80", "--key", key, dir / "given"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(dir / "given/key.txt"), key + "\n");
    const reference::present_round_keys rk = reference::present80_round_keys(
        {static_cast<std::uint16_t>(word_of(key.substr(0, 4))), word_of(key.substr(4))});
    std::string expected = "# round keys of the network present80:";
    for (unsigned k = 1; k <= 32; ++k) {
        expected += " K" + std::to_string(k);
    }
    expected += "\n";
    char line[24];
    for (const std::uint64_t k : rk) {
        std::snprintf(line, sizeof line, "0x%016llX\n", static_cast<unsigned long long>(k));
        expected += line;
    }
    EXPECT_EQ(test::read_file(dir / "given/keys.txt"), expected);
    for (const char *network : {"gift64", "present128"}) {
        SCOPED_TRACE(network);
        ASSERT_EQ(lab({"keygen", "--force", "--network", network, "--seed", "9", dir / "a"}).status,
                  0);
        ASSERT_EQ(lab({"keygen", "--force", "--network", network, "--seed", "9", dir / "b"}).status,
                  0);
        const std::string drawn = test::read_file(dir / "a/key.txt");
        EXPECT_EQ(drawn, test::read_file(dir / "b/key.txt"));
        ASSERT_EQ(drawn.size(), 33U);
        const std::string by_key = lab({"trace", "--network", network, "--key", drawn.substr(0, 32),
                                        "0x0123456789ABCDEF", "--json"})
                                       .out;
        const std::string by_file = lab({"trace", "--network", network, "--keys",
                                         dir / "a/keys.txt", "0x0123456789ABCDEF", "--json"})
                                        .out;
        ASSERT_FALSE(by_key.empty());
        EXPECT_EQ(json::parse(by_key)["traces"], json::parse(by_file)["traces"]);
        EXPECT_EQ(json::parse(by_key)["keys"], json::parse(by_file)["keys"]);
    }
}

// chosen on a 64-bit network: pairs x, x ^ A of 8-byte blocks, x the words of SplitMix64 from
// the seed, which encipher then takes.
TEST_F(LabRealTest, ChosenWritesPairsOf64BitBlocks) {
    const std::uint64_t a = 0x0000000000000B00ULL;
    test::run_result r = lab({"chosen", "--network", "gift64", "--difference", "0xB00", "--pairs",
                              "1000", "--seed", "77", dir / "pairs"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir / "pairs" +
                         ": 1000 pairs (x, x ^ 0x0000000000000B00), 2000 blocks of 64 bits, seed "
                         "77\n");
    const std::string bytes = test::read_file(dir / "pairs");
    ASSERT_EQ(bytes.size(), 16000U);
    std::uint64_t state = 77;
    for (std::size_t i = 0; i < 1000; ++i) {
        // SplitMix64, as its authors give it.
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        ASSERT_EQ(block_at(bytes, 2 * i), z) << i;
        ASSERT_EQ(block_at(bytes, 2 * i + 1), z ^ a) << i;
    }
    r = lab({"encipher", "--network", "gift64", "--key", "00000000000000000000000000000000",
             dir / "pairs", dir / "ciphers"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(dir / "ciphers").size(), 16000U);
}

// Wilson's score interval at 95 %, written out here from its formula.
std::pair<double, double> wilson(double count, double n) {
    const double z = 1.96;
    const double p = count / n;
    const double centre = (p + z * z / (2 * n)) / (1 + z * z / n);
    const double half = z * std::sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n);
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

// avalanche on 64 bits is measured: the shares are counts over the sample that seed 3 draws,
// recounted here with the model on the same inputs, each with its Wilson interval; the JSON
// says it is sampled and the text says measured, never counted over every input.
TEST_F(LabRealTest, AvalancheOn64BitsIsMeasuredWithItsIntervals) {
    const std::string key = "00000000000000000000";
    const std::vector<std::string> args = {"avalanche", "--network", "present80", "--rounds",
                                           "2",         "--key",     key,         "--samples",
                                           "300",       "--seed",    "3"};
    std::vector<std::string> with_json = args;
    with_json.push_back("--json");
    const test::run_result r = lab(with_json);
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["sampled"], true);
    EXPECT_EQ(j["samples"], 300);
    EXPECT_EQ(j["seed"], 3);
    const reference::present_round_keys rk = reference::present80_round_keys({0, 0});
    // The inputs: 300 SplitMix64 words from seed 3 for bit 0, the next 300 for bit 1, ...
    std::uint64_t state = 3;
    const auto next = [&state] {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    };
    double changed = 0;
    for (unsigned i = 0; i < 64; ++i) {
        unsigned flips[64] = {};
        for (int n = 0; n < 300; ++n) {
            const std::uint64_t x = next();
            const std::uint64_t d = reference::present_encrypt_rounds(x, rk, 2) ^
                                    reference::present_encrypt_rounds(x ^ (1ULL << i), rk, 2);
            changed += std::popcount(d);
            for (unsigned b = 0; b < 64; ++b) {
                flips[b] += (d >> b) & 1U;
            }
        }
        for (unsigned b = 0; b < 64; b += i % 7 + 1) {
            const json &f = j["flip"][i][b];
            ASSERT_EQ(f["count"], flips[b]) << i << " " << b;
            const auto [low, high] = wilson(flips[b], 300);
            EXPECT_NEAR(f["estimate"].get<double>(), flips[b] / 300.0, 1e-12);
            EXPECT_NEAR(f["low"].get<double>(), low, 1e-12) << i << " " << b;
            EXPECT_NEAR(f["high"].get<double>(), high, 1e-12) << i << " " << b;
        }
    }
    EXPECT_NEAR(j["steps"].back()["mean_changed_bits"]["estimate"].get<double>(),
                changed / (64 * 300), 1e-9);
    const test::run_result text = lab(args);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("measured on 300 random inputs for each flipped bit, drawn from seed "
                            "3"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find("counted over"), std::string::npos);
    // A sample size or a key set that the width does not take.
    EXPECT_EQ(lab({"avalanche", "--network", "heys", "--keys", dir / "none", "--samples", "9"})
                  .err.substr(0, 71),
              "spnlab: --samples: only on a network wider than 16 bits, whose inputs a");
    const test::run_result all = lab({"avalanche", "--network", "gift64", "--all-keys"});
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.err.substr(0, 60),
              "spnlab: gift64: 64-bit blocks: --all-keys counts every input");
}

// Bad master keys, round counts and keys files, and the commands that go through every block:
// one line naming the option or file and why, and nothing on standard output.
TEST_F(LabRealTest, RefusalsNameTheOptionOrFile) {
    test::write_file(dir / "few.keys", "0x1\n0x2\n");
    std::string wide_keys;
    for (int k = 0; k < 32; ++k) {
        wide_keys += k == 5 ? "0x10000000000000000\n" : "0x0123456789ABCDEF\n";
    }
    test::write_file(dir / "wide.keys", wide_keys);
    test::write_file(dir / "heys.keys", "0x1\n0x2\n0x3\n0x4\n0x5\n");
    struct refusal {
        std::vector<std::string> args;
        int status;
        std::string err; // its first line
    };
    const std::string zero80 = "00000000000000000000";
    const refusal cases[] = {
        {{"trace", "--network", "present80", "--key", "0000", "0"},
         2,
         "spnlab: --key: the PRESENT-80 key is 20 hexadecimal digits, not 4"},
        {{"trace", "--network", "gift64", "--key", zero80, "0"},
         2,
         "spnlab: --key: the GIFT-64 key is 32 hexadecimal digits, not 20"},
        {{"trace", "--network", "present80", "--key", "0000000000000000000G", "0"},
         2,
         "spnlab: --key: 0000000000000000000G is not hexadecimal: the PRESENT-80 key is 20 "
         "hexadecimal digits"},
        {{"trace", "--network", "heys", "--key", zero80, "0"},
         2,
         "spnlab: --key: a master key goes with the real ciphers present80, present128 and "
         "gift64, whose key schedules derive the round keys; give other networks' round keys "
         "with --keys"},
        {{"trace", "--network", "present80", "--key", zero80, "--keys", dir / "few.keys", "0"},
         2,
         "spnlab: --key: not with --keys"},
        {{"trace", "--network", "present80", "--rounds", "0", "--key", zero80, "0"},
         2,
         "spnlab: --rounds: 0 is not a round count of present80: give 1 to 31"},
        {{"trace", "--network", "present128", "--rounds", "32", "0"},
         2,
         "spnlab: --rounds: 32 is not a round count of present128: give 1 to 31"},
        {{"trace", "--network", "gift64", "--rounds", "29", "0"},
         2,
         "spnlab: --rounds: 29 is not a round count of gift64: give 1 to 28"},
        {{"trace", "--network", "heys", "--rounds", "2", "--keys", dir / "heys.keys", "0"},
         2,
         "spnlab: --rounds: goes with the real ciphers present80, present128 and gift64, which "
         "it cuts to their first rounds"},
        {{"trace", "--network", "present80", "--key", zero80, "0x10000000000000000"},
         2,
         "spnlab: BYTE: 0x10000000000000000 is not a block: give 0 to 18446744073709551615, "
         "0x0000000000000000 to 0xFFFFFFFFFFFFFFFF or one character"},
        {{"trace", "--network", "present80", "0"},
         1,
         "spnlab: present80: its round keys: give the master key with --key HEX (20 hexadecimal "
         "digits), or independent round keys with --keys FILE"},
        {{"trace", "--network", "present80", "--keys", dir / "few.keys", "0"},
         1,
         "spnlab: " + dir / "few.keys" +
             ": line 3: no round key K3: the network has 32, one a "
             "line"},
        {{"trace", "--network", "present80", "--keys", dir / "wide.keys", "0"},
         1,
         "spnlab: " + dir / "wide.keys" +
             ": line 6: 0x10000000000000000 is wider than the "
             "64-bit block"},
        {{"keygen", "--network", "present80", "--key", "0123", dir / "k"},
         2,
         "spnlab: --key: the PRESENT-80 key is 20 hexadecimal digits, not 4"},
        {{"keygen", "--network", "heys", "--key", zero80, dir / "k"},
         2,
         "spnlab: --key: a master key goes with the real ciphers present80, present128 and "
         "gift64"},
        {{"keygen", "--network", "gift64", "--tables", dir / "k"},
         2,
         "spnlab: --tables: the tables of gift64 are its own; give a network file to draw new "
         "ones for its steps"},
        // What goes through every block or every key.
        {{"codebook", "--network", "gift64", "--key", zero80 + "000000000000"},
         1,
         "spnlab: gift64: 64-bit blocks: a codebook lists every block, and a 64-bit network has "
         "2^64 of them; trace shows single blocks, and encipher a file of them"},
        {{"keys", "--network", "present80"},
         1,
         "spnlab: present80: 64-bit blocks: the search over every key takes networks of at most "
         "16 bits"},
        // the lists of trails with their exact values; --rounds R searches the first R rounds
        {{"differential", "--network", "present80", "--key", zero80},
         2,
         "spnlab: present80: 64-bit blocks: give --rounds R (1 to 31) for the best characteristic "
         "over the first R rounds; without it, the lists of the best with their exact "
         "probabilities over every block take networks of at most 16 bits"},
        {{"linear", "--network", "gift64", "--rounds", "28", "--input-mask", "1"},
         2,
         "spnlab: --rounds: not with --input-mask"},
        {{"linear", "--network", "gift64"},
         2,
         "spnlab: gift64: 64-bit blocks: give --rounds R (1 to 28) for the best linear trail "
         "over the first R rounds; without it, the lists of the best with their exact biases "
         "over every block take networks of at most 16 bits"},
    };
    for (const refusal &c : cases) {
        const test::run_result r = lab(c.args);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
    }
}

// Files of blocks hold whole bytes a block: a 12- or 20-bit network is refused by every
// command that reads or writes them, before anything is written (a 12-bit network once went
// through the 16-bit codebook path: a crash on blocks of 2^12 or more, and an odd last byte
// copied through unenciphered).
TEST_F(LabRealTest, BlocksOfPartBytesAreRefusedByTheFileCommands) {
    const std::string sbox = "sbox 12 5 6 11 9 0 10 13 3 14 15 8 4 7 1 2\n";
    test::write_file(dir / "n12.net", "width 12\n" + sbox +
                                          "pbox 4 8 0 5 9 1 6 10 2 7 11 3\n"
                                          "keys K1 K2 K3\nsteps K1 S P K2 S K3\n");
    test::write_file(dir / "k12.txt", "0x123\n0x456\n0x789\n");
    test::write_file(dir / "n20.net", "width 20\n" + sbox +
                                          "pbox 4 8 12 16 0 5 9 13 17 1 6 10 14 18 2 7 11 15 19 3\n"
                                          "keys K1 K2\nsteps K1 S P K2\n");
    test::write_file(dir / "k20.txt", "0x12345\n0x6789A\n");
    test::write_file(dir / "blocks", std::string("\x80\x00\x01\x23\x45\x67", 6));
    for (const char *width : {"12", "20"}) {
        const std::string net = dir / (std::string("n") + width + ".net");
        const std::string keys = dir / (std::string("k") + width + ".txt");
        const std::string out = dir / "out";
        const std::string words =
            std::string(": ") + width + "-bit blocks are not a whole number of bytes: ";
        const std::vector<std::string> runs[] = {
            {"encipher", "--network", net, "--keys", keys, dir / "blocks", out},
            {"decipher", "--network", net, "--keys", keys, dir / "blocks", out},
            {"encipher", "--network", net, "--keys", keys, "--mode", "ctr", "--iv", "0",
             dir / "blocks", out},
            {"chosen", "--network", net, "--difference", "0x30", "--pairs", "4", "--seed", "1",
             out},
            {"attack", "--network", net, "--differential", "0x30", dir / "blocks", dir / "blocks"},
            {"attack", "--network", net, "--linear", dir / "blocks", dir / "blocks"},
        };
        for (const std::vector<std::string> &args : runs) {
            const test::run_result r = lab(args);
            const std::string what = args[0] + " on " + width + " bits";
            EXPECT_EQ(r.status, 1) << what << ": " << r.err;
            EXPECT_NE(r.err.find(words), std::string::npos) << what << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
            EXPECT_EQ(r.out, "") << what;
            EXPECT_FALSE(std::filesystem::exists(out)) << what << ": something was written";
        }
    }
}

} // namespace
