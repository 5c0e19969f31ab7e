// spnlab encipher and decipher --mode: the files they write in each mode, the IV written first
// or given, padding, a wrong IV or a file cut short, CTR's repeating keystream, and bad input.
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "reference/heys.hpp"
#include "reference/modes.hpp"
#include "support.hpp"

namespace {

test::run_result lab(std::vector<std::string> args, const test::run_options &options = {}) {
    args.insert(args.begin(), SPNLAB_PATH);
    return test::run(args, options);
}

reference::bytes bytes_of(const std::string &s) {
    return {s.begin(), s.end()};
}

std::string string_of(const reference::bytes &b) {
    return {b.begin(), b.end()};
}

struct LabModesTest : ::testing::Test {
    test::temp_dir dir;
    const std::string e = EXAMPLES_DIR;
    void SetUp() override {
        test::write_file(dir / "heys.keys", "0x1111\n0x2222\n0x3333\n0x4444\n0x5555\n");
    }
    // The three widths: the tools' 8-bit cipher, Heys' 16-bit one and PRESENT-80.
    struct net {
        std::vector<std::string> args;
        unsigned bytes;
    };
    std::vector<net> nets() const {
        return {{{"-c", e}, 1},
                {{"--network", "heys", "--keys", dir / "heys.keys"}, 2},
                {{"--network", "present80", "--key", "00112233445566778899"}, 8}};
    }
    test::run_result run(const std::string &command, const net &n, std::vector<std::string> extra,
                         const std::string &in, const std::string &out) {
        std::vector<std::string> args = {command, "--force"};
        args.insert(args.end(), n.args.begin(), n.args.end());
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(in);
        args.push_back(out);
        return lab(args);
    }
};

// decipher(encipher(x)) = x in every mode, on every width, for 0 to 3 blocks and parts (with
// --pad for ECB and CBC), with the IV drawn and written first (and given, for the shortest and
// the longest); and for a file of more than one read through a pipe.
TEST_F(LabModesTest, EveryModeComesBack) {
    for (const net &n : nets()) {
        SCOPED_TRACE(n.args[1]);
        const std::size_t b = n.bytes;
        const std::set<std::size_t> lengths = {0, 1, b - 1, b, b + 1, 2 * b, 3 * b, 3 * b + b / 2};
        for (const std::size_t len : lengths) {
            const std::string input = test::random_bytes(len, static_cast<unsigned>(len + 7));
            test::write_file(dir / "in", input);
            for (const char *mode : {"ecb", "cbc", "ctr"}) {
                for (const bool given : {false, true}) {
                    // A given IV changes nothing of how the length is handled: the shortest
                    // and the longest length are enough for it.
                    if (given &&
                        (std::string(mode) == "ecb" || (len != 0 && len != 3 * b + b / 2))) {
                        continue;
                    }
                    SCOPED_TRACE(std::string(mode) + " length " + std::to_string(len) +
                                 (given ? " --iv" : ""));
                    std::vector<std::string> extra = {"--mode", mode};
                    if (std::string(mode) != "ctr") {
                        extra.push_back("--pad");
                    }
                    if (given) {
                        extra.push_back("--iv");
                        extra.push_back(std::string(2 * n.bytes, 'c'));
                    }
                    test::run_result r = run("encipher", n, extra, dir / "in", dir / "c");
                    ASSERT_EQ(r.status, 0) << r.err;
                    const std::size_t iv = std::string(mode) != "ecb" && !given ? n.bytes : 0;
                    const std::size_t body =
                        std::string(mode) == "ctr" ? len : len + (n.bytes - len % n.bytes);
                    EXPECT_EQ(test::read_file(dir / "c").size(), iv + body);
                    r = run("decipher", n, extra, dir / "c", dir / "back");
                    ASSERT_EQ(r.status, 0) << r.err;
                    EXPECT_EQ(test::read_file(dir / "back"), input);
                }
            }
        }
    }
    // More than one read of the file, through a pipe whose length is known only at its end.
    const std::string input = test::random_bytes(600 * 1024 + 13, 5);
    test::write_file(dir / "big", input);
    for (const net &n : nets()) {
        for (const char *mode : {"cbc", "ctr"}) {
            SCOPED_TRACE(n.args[1] + " " + mode);
            std::vector<std::string> extra = {"--mode", mode};
            if (std::string(mode) == "cbc") {
                extra.push_back("--pad");
            }
            ASSERT_EQ(run("encipher", n, extra, dir / "big", dir / "c").status, 0);
            test::run_options piped;
            piped.stdin_path = dir / "c";
            std::vector<std::string> args = {"decipher", "--force"};
            args.insert(args.end(), n.args.begin(), n.args.end());
            args.insert(args.end(), extra.begin(), extra.end());
            args.push_back("/dev/stdin");
            args.push_back(dir / "back");
            const test::run_result r = lab(args, piped);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(test::read_file(dir / "back") == input);
        }
    }
}

// What encipher writes is the model's CBC and CTR of Heys' cipher (reference/heys.hpp) under
// the IV given, and a drawn IV is the file's first block, fresh each run.
TEST_F(LabModesTest, FilesAreTheModesOfTheCipher) {
    const std::uint16_t keys[5] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
    const reference::block_function heys = [&keys](std::uint64_t x) {
        std::uint16_t k[5];
        std::copy(keys, keys + 5, k);
        return std::uint64_t{reference::heys_encrypt(static_cast<std::uint16_t>(x), k)};
    };
    const std::string input = test::random_bytes(2 * 41 + 1, 17);
    test::write_file(dir / "in", input);
    const net n = nets()[1];
    ASSERT_EQ(
        run("encipher", n, {"--mode", "cbc", "--pad", "--iv", "0xBEEF"}, dir / "in", dir / "cbc")
            .status,
        0);
    EXPECT_TRUE(test::read_file(dir / "cbc") ==
                string_of(reference::cbc_encrypt(heys, 2, 0xBEEF,
                                                 reference::pkcs7_pad(bytes_of(input), 2))));
    ASSERT_EQ(run("encipher", n, {"--mode", "ctr", "--iv", "fffe"}, dir / "in", dir / "ctr").status,
              0);
    EXPECT_TRUE(test::read_file(dir / "ctr") ==
                string_of(reference::ctr(heys, 2, 0xFFFE, bytes_of(input))));
    // Without --iv: the first two bytes are the IV, the rest the same modes under it.
    std::string seen_ivs;
    for (int run_index = 0; run_index < 2; ++run_index) {
        ASSERT_EQ(run("encipher", n, {"--mode", "ctr"}, dir / "in", dir / "drawn").status, 0);
        const std::string drawn = test::read_file(dir / "drawn");
        const std::uint64_t iv =
            static_cast<std::uint8_t>(drawn[0]) << 8 | static_cast<std::uint8_t>(drawn[1]);
        EXPECT_TRUE(drawn.substr(2) == string_of(reference::ctr(heys, 2, iv, bytes_of(input))));
        seen_ivs += drawn.substr(0, 2);
    }
    // Two drawn 64-bit IVs are equal with probability 2^-64.
    const net wide = nets()[2];
    std::string first;
    for (int run_index = 0; run_index < 2; ++run_index) {
        ASSERT_EQ(run("encipher", wide, {"--mode", "cbc", "--pad"}, dir / "in", dir / "w").status,
                  0);
        const std::string w = test::read_file(dir / "w");
        if (run_index == 0) {
            first = w;
        } else {
            EXPECT_NE(w.substr(0, 8), first.substr(0, 8));
            EXPECT_NE(w, first);
        }
    }
}

// A picture of equal blocks: ECB shows it, CBC and CTR do not; ECB without options is the
// tools' file, byte for byte the same as before modes.
TEST_F(LabModesTest, EqualBlocksLeakInEcbOnly) {
    test::write_file(dir / "in", std::string(64 * 8, 'A'));
    for (const net &n : nets()) {
        SCOPED_TRACE(n.args[1]);
        ASSERT_EQ(run("encipher", n, {}, dir / "in", dir / "plain-ecb").status, 0);
        ASSERT_EQ(run("encipher", n, {"--mode", "ecb"}, dir / "in", dir / "ecb").status, 0);
        EXPECT_TRUE(test::read_file(dir / "ecb") == test::read_file(dir / "plain-ecb"));
        const std::string ecb = test::read_file(dir / "ecb");
        EXPECT_EQ(ecb.size(), 64U * 8);
        for (std::size_t i = n.bytes; i < ecb.size(); i += n.bytes) {
            EXPECT_EQ(ecb.compare(i, n.bytes, ecb, 0, n.bytes), 0) << i;
        }
        if (n.bytes == 1) {
            continue; // 256 blocks in all: repeats are bound to come in 512 bytes
        }
        for (const char *mode : {"cbc", "ctr"}) {
            ASSERT_EQ(run("encipher", n, {"--mode", mode, "--iv", std::string(2 * n.bytes, '0')},
                          dir / "in", dir / "chained")
                          .status,
                      0);
            const std::string c = test::read_file(dir / "chained");
            std::set<std::string> blocks;
            for (std::size_t i = 0; i < c.size(); i += n.bytes) {
                blocks.insert(c.substr(i, n.bytes));
            }
            EXPECT_EQ(blocks.size(), c.size() / n.bytes) << mode;
        }
    }
}

// A wrong IV: in CBC only the first block comes out wrong (each block is deciphered with the
// ciphertext before it), which a file of one padded block shows as a wrong padding; in CTR
// every block is wrong and nothing is refused. A file cut short: CBC refuses a part-block and,
// padded, a missing last block (its padding gone); CTR gives the plaintext cut as short.
TEST_F(LabModesTest, WrongIvsAndShortFiles) {
    const net n = nets()[2];
    const std::string input = test::random_bytes(5 * 8, 23);
    test::write_file(dir / "in", input);
    const std::vector<std::string> cbc = {"--mode", "cbc", "--pad", "--iv", "0011223344556677"};
    ASSERT_EQ(run("encipher", n, cbc, dir / "in", dir / "c").status, 0);
    std::vector<std::string> wrong = cbc;
    wrong.back() = "0011223344556678";
    ASSERT_EQ(run("decipher", n, wrong, dir / "c", dir / "back").status, 0);
    const std::string back = test::read_file(dir / "back");
    // The first block is off by the IVs' XOR, 0x0F in its last byte; the others are right.
    EXPECT_EQ(back.substr(0, 7), input.substr(0, 7));
    EXPECT_EQ(static_cast<unsigned>(back[7] ^ input[7]), 0x0FU);
    EXPECT_EQ(back.substr(8), input.substr(8));
    // One padded block under an IV wrong in its last byte: the padding comes out wrong.
    test::write_file(dir / "one", "spn");
    ASSERT_EQ(run("encipher", n, cbc, dir / "one", dir / "c1").status, 0);
    wrong.back() = "0011223344556670";
    test::run_result r = run("decipher", n, wrong, dir / "c1", dir / "out");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("does not end in padding"), std::string::npos) << r.err;
    EXPECT_FALSE(test::exists(dir / "out"));
    // Cut short by a byte, and by its last block.
    const std::string c = test::read_file(dir / "c");
    for (const std::size_t cut : {std::size_t{1}, std::size_t{8}}) {
        test::write_file(dir / "short", c.substr(0, c.size() - cut));
        r = run("decipher", n, cbc, dir / "short", dir / "out");
        EXPECT_EQ(r.status, 1) << cut;
        EXPECT_NE(r.err.find(cut == 1 ? "not a whole number of blocks" : "padding"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(test::exists(dir / "out"));
    }
    // CTR: a wrong IV gives another file of the same length; a cut file its plaintext cut.
    const std::vector<std::string> ctr = {"--mode", "ctr", "--iv", "0011223344556677"};
    ASSERT_EQ(run("encipher", n, ctr, dir / "in", dir / "t").status, 0);
    std::vector<std::string> wrong_ctr = ctr;
    wrong_ctr.back() = "0011223344556678";
    ASSERT_EQ(run("decipher", n, wrong_ctr, dir / "t", dir / "back").status, 0);
    const std::string wrong_back = test::read_file(dir / "back");
    ASSERT_EQ(wrong_back.size(), input.size());
    for (std::size_t i = 0; i < input.size(); i += 8) {
        EXPECT_NE(wrong_back.substr(i, 8), input.substr(i, 8)) << i;
    }
    test::write_file(dir / "short", test::read_file(dir / "t").substr(0, 21));
    ASSERT_EQ(run("decipher", n, ctr, dir / "short", dir / "back").status, 0);
    EXPECT_EQ(test::read_file(dir / "back"), input.substr(0, 21));
}

// CTR on 8 and 16 bits says on standard error when its keystream repeats: past 256 blocks of
// 8 bits, not at 256.
TEST_F(LabModesTest, RepeatingKeystreamIsSaid) {
    for (const std::size_t len : {std::size_t{256}, std::size_t{257}}) {
        test::write_file(dir / "in", std::string(len, 'x'));
        for (const char *command : {"encipher", "decipher"}) {
            const test::run_result r =
                run(command, nets()[0], {"--mode", "ctr", "--iv", "00"}, dir / "in", dir / "out");
            EXPECT_EQ(r.status, 0);
            if (len == 256) {
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_EQ(r.err, "spnlab: " + (dir / "in") +
                                     ": warning: 257 blocks in counter mode, more than the 256 "
                                     "counters of 8-bit blocks: the keystream repeats, and blocks "
                                     "256 apart are XORed with the same keystream block (the XOR "
                                     "of their ciphertexts is the XOR of their plaintexts)\n");
            }
        }
    }
}

// Bad input: one message (and for a usage error the usage line), the status, nothing written.
TEST_F(LabModesTest, BadInputIsRefusedInOneLine) {
    test::write_file(dir / "in", "abc");
    test::write_file(dir / "two", std::string(16, 'q'));
    test::write_file(dir / "zero", std::string(16, '\0'));
    test::write_file(dir / "empty", "");
    struct bad {
        std::vector<std::string> args; // after "--network heys --keys FILE"
        int status;
        std::string message;
    };
    const std::string k = dir / "heys.keys";
    const bad cases[] = {
        {{"encipher", "--mode", "cfb", dir / "two"},
         2,
         "spnlab: --mode: cfb is not a mode: give ecb, cbc or ctr"},
        {{"encipher", "--mode", "ctr", "--pad", dir / "two"},
         2,
         "spnlab: --pad: not with ctr, which keeps the length: pad ecb or cbc"},
        {{"encipher", "--iv", "12", dir / "two"},
         2,
         "spnlab: --iv: goes with cbc or ctr: ecb has no initial value"},
        {{"encipher", "--mode", "cbc", "--iv", "0xABCG", dir / "two"},
         2,
         "spnlab: --iv: 0xABCG is not a block in hexadecimal: give its digits, two a byte, 0x "
         "first or not"},
        {{"decipher", "--mode", "ctr", "--iv", "", dir / "two"}, 2, "spnlab: --iv: "},
        {{"encipher", "--mode", "cbc", "--iv", "12", dir / "two"},
         2,
         "spnlab: --iv 12: 2 hexadecimal digits: the network heys takes blocks of 16 bits, 4 "
         "digits"},
        {{"encipher", "--mode", "cbc", "--iv", "0x123456", dir / "two"},
         2,
         "spnlab: --iv 0x123456: 6 hexadecimal digits"},
        {{"encipher", "--mode", "cbc", dir / "in"},
         1,
         "spnlab: " + (dir / "in") +
             ": 3 bytes, not a whole number of blocks: the network heys takes blocks of 2 bytes, "
             "the high byte first (--pad pads the last one when enciphering)"},
        {{"decipher", "--mode", "cbc", dir / "in"},
         1,
         "spnlab: " + (dir / "in") + ": 1 byte after the IV, not a whole number of blocks"},
        {{"decipher", "--mode", "ctr", dir / "empty"},
         1,
         "spnlab: " + (dir / "empty") + ": 0 bytes, too short for the IV it starts with"},
        {{"decipher", "--mode", "ecb", "--pad", dir / "empty"},
         1,
         "spnlab: " + (dir / "empty") + ": no blocks: a padded file holds at least one block"},
        {{"decipher", "--mode", "ecb", "--pad", dir / "zero"},
         1,
         "spnlab: " + (dir / "zero") + ": the last block deciphered"},
    };
    for (const bad &b : cases) {
        std::vector<std::string> args = {b.args[0], "--network", "heys", "--keys", k};
        args.insert(args.end(), b.args.begin() + 1, b.args.end());
        args.push_back(dir / "out");
        SCOPED_TRACE(b.message);
        const test::run_result r = lab(args);
        EXPECT_EQ(r.status, b.status) << r.err;
        EXPECT_EQ(r.err.rfind(b.message, 0), 0U) << r.err;
        const std::size_t lines =
            static_cast<std::size_t>(std::count(r.err.begin(), r.err.end(), '\n'));
        EXPECT_EQ(lines, 1U + (b.status == 2 && r.err.find("\nUsage: ") != std::string::npos))
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(test::exists(dir / "out"));
    }
}

} // namespace
