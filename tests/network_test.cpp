// Networks: the presets against the ciphers they stand for (the tools' ciphers written step
// by step, and Heys' cipher written independently from the tutorial), the network and keys
// files with every refusal, and the drawing of round keys.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "reference/heys.hpp"
#include "spn/spn.hpp"
#include "study/keygen.hpp"
#include "study/network.hpp"
#include "support.hpp"

namespace {

TEST(Network, WhitenedPresetIsTheToolsCipherForEveryByte) {
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        spn::config c{};
        spn::seeded_config(seed, c);
        spn::network n;
        ASSERT_TRUE(spn::preset_network("whitened", c.perm, c.subst, n));
        spn::block keys[2];
        spn::tool_network_keys(c.key, keys);
        for (unsigned x = 0; x < 256; ++x) {
            const auto b = static_cast<std::uint8_t>(x);
            ASSERT_EQ(spn::run_network(n, spn::direction::encipher, b, keys),
                      spn::encrypt(b, c.key, c.perm, c.subst));
            ASSERT_EQ(spn::run_network(n, spn::direction::decipher, b, keys),
                      spn::decrypt(b, c.key, c.perm, c.subst));
        }
    }
}

// Heys' preset against the tutorial's cipher as an independent model writes it: bits numbered
// from the most significant, the permutation in its own numbering.
TEST(Network, HeysPresetIsTheTutorialsCipher) {
    spn::network n;
    spn::heys_network(n);
    EXPECT_EQ(n.width, 16U);
    EXPECT_EQ(spn::s_layer_count(n), 4U);
    EXPECT_EQ(spn::key_bits(n), 80U);
    test::rng r(71);
    for (int round = 0; round < 20; ++round) {
        spn::block keys[spn::max_round_keys] = {};
        std::uint16_t reference_keys[5];
        for (unsigned k = 0; k < 5; ++k) {
            keys[k] = static_cast<std::uint16_t>(r());
            reference_keys[k] = keys[k];
        }
        for (int i = 0; i < 2000; ++i) {
            const auto x = static_cast<std::uint16_t>(r());
            ASSERT_EQ(spn::run_network(n, spn::direction::encipher, x, keys),
                      reference::heys_encrypt(x, reference_keys));
            ASSERT_EQ(spn::run_network(n, spn::direction::decipher, x, keys),
                      reference::heys_decrypt(x, reference_keys));
        }
    }
    // Known answers of the independent model, worked by hand.
    const spn::block zero[5] = {};
    EXPECT_EQ(spn::run_network(n, spn::direction::encipher, 0x0000, zero), 0xE0BB);
    const spn::block keys[5] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
    EXPECT_EQ(spn::run_network(n, spn::direction::encipher, 0x1234, keys), 0x1FBC);
}

// Every network's codebook and its file transform are its steps, and deciphering undoes
// enciphering, for random networks of both widths.
TEST(Network, CodebooksAndFilesOfBlocksAreTheStepsAndComeBack) {
    test::rng r(72);
    for (const unsigned width : {8U, 16U}) {
        spn::network n{};
        n.width = width;
        test::random_subst(r, n.sbox);
        for (unsigned i = 0; i < width; ++i) {
            n.pbox[i] = static_cast<std::uint8_t>(i);
        }
        std::shuffle(n.pbox, n.pbox + width, r);
        n.key_count = 3;
        const spn::step_kind pattern[] = {spn::step_kind::key,   spn::step_kind::subst,
                                          spn::step_kind::perm,  spn::step_kind::key,
                                          spn::step_kind::subst, spn::step_kind::key};
        for (unsigned i = 0; i < 6; ++i) {
            n.steps[n.step_count++] = {pattern[i], static_cast<std::uint8_t>(i / 2)};
        }
        spn::finish_network(n);
        const spn::block keys[3] = {static_cast<spn::block>(r() & spn::block_mask(n)),
                                    static_cast<spn::block>(r() & spn::block_mask(n)),
                                    static_cast<spn::block>(r() & spn::block_mask(n))};
        std::vector<spn::small_block> book(std::size_t{1} << width);
        std::vector<spn::small_block> back(std::size_t{1} << width);
        spn::network_codebook(n, spn::direction::encipher, keys, book.data());
        spn::network_codebook(n, spn::direction::decipher, keys, back.data());
        for (unsigned x = 0; x < book.size(); ++x) {
            ASSERT_EQ(book[x], spn::run_network(n, spn::direction::encipher,
                                                static_cast<spn::block>(x), keys));
            ASSERT_EQ(back[book[x]], x);
        }
        // A file: bytes for 8 bits, pairs of bytes, the high one first, for 16.
        std::vector<std::uint8_t> data(1000);
        for (auto &b : data) {
            b = static_cast<std::uint8_t>(r());
        }
        std::vector<std::uint8_t> out = data;
        spn::transform_blocks(width, book.data(), out.data(), out.size());
        for (std::size_t i = 0; i < data.size(); i += width / 8) {
            const unsigned x = width == 8 ? data[i] : data[i] << 8 | data[i + 1];
            const unsigned y = width == 8 ? out[i] : out[i] << 8 | out[i + 1];
            ASSERT_EQ(y, book[x]) << i;
        }
    }
}

// A network printed in the file format reads back as the same network.
TEST(NetworkFile, WhatIsPrintedReadsBack) {
    spn::config c{};
    spn::seeded_config(5, c);
    spn::network presets[3];
    spn::preset_network("whitened", c.perm, c.subst, presets[0]);
    spn::preset_network("final", c.perm, c.subst, presets[1]);
    spn::heys_network(presets[2]);
    for (const spn::network &n : presets) {
        spn::network back;
        spn::parse_error e;
        ASSERT_TRUE(spn::parse_network(spn::network_text(n), back, e))
            << e.line << " " << e.message;
        EXPECT_EQ(back.width, n.width);
        EXPECT_TRUE(std::equal(n.sbox, n.sbox + 16, back.sbox));
        EXPECT_TRUE(std::equal(n.pbox, n.pbox + n.width, back.pbox));
        ASSERT_EQ(back.step_count, n.step_count);
        for (unsigned i = 0; i < n.step_count; ++i) {
            EXPECT_EQ(back.steps[i], n.steps[i]) << i;
        }
        ASSERT_EQ(back.key_count, n.key_count);
        for (unsigned k = 0; k < n.key_count; ++k) {
            EXPECT_STREQ(back.key_names[k], n.key_names[k]);
        }
    }
}

// A small valid network file, whose lines the refusals below replace one at a time.
const std::string good = "# a comment\n"
                         "width 8\n"
                         "sbox 0 11 2 9 14 4 7 6 12 15 1 10 13 8 5 3\n"
                         "pbox 2 7 1 5 6 4 0 3\n"
                         "keys K0 K1\n"
                         "\n"
                         "steps K0 S P K1 S K0\n";

TEST(NetworkFile, EveryRefusalNamesItsLine) {
    struct refusal {
        std::string text;
        unsigned line;
        std::string message;
    };
    const std::string sbox = "sbox 0 11 2 9 14 4 7 6 12 15 1 10 13 8 5 3\n";
    const std::string pbox = "pbox 2 7 1 5 6 4 0 3\n";
    const std::string keys = "keys K0 K1\n";
    const std::string steps = "steps K0 S P K1 S K0\n";
    const refusal cases[] = {
        {"width 10\n" + sbox + pbox + keys + steps, 1,
         "the width is a multiple of 4 from 8 to 64 bits"},
        {"width 4\n" + sbox + pbox + keys + steps, 1,
         "the width is a multiple of 4 from 8 to 64 bits"},
        {"width 68\n" + sbox + pbox + keys + steps, 1,
         "the width is a multiple of 4 from 8 to 64 bits"},
        {"width 12\n" + sbox + pbox + keys + steps, 3,
         "the P-box has 8 entries where 12 are needed"},
        {"width 8 16\n" + sbox + pbox + keys + steps, 1,
         "the width is a multiple of 4 from 8 to 64 bits"},
        {"width 8\nsbox 0 11 2 9 14 4 7 6 12 15 1 10 13 8 5 5\n" + pbox + keys + steps, 2,
         "the S-box is not a permutation: 5 comes twice"},
        {"width 8\nsbox 0 11 2 9 14 4 7 6 12 15 1 10 13 8 5 16\n" + pbox + keys + steps, 2,
         "the S-box's entry 16 is not a number from 0 to 15"},
        {"width 8\nsbox 0 1 2\n" + pbox + keys + steps, 2,
         "the S-box has 3 entries where 16 are needed"},
        {"width 16\n" + sbox + pbox + keys + steps, 3,
         "the P-box has 8 entries where 16 are needed"},
        {"width 8\n" + sbox + "pbox 2 7 1 5 6 4 0 0\n" + keys + steps, 3,
         "the P-box is not a permutation: 0 comes twice"},
        {"width 8\n" + sbox + pbox + "keys K0 K0\n" + steps, 4, "the key name K0 comes twice"},
        {"width 8\n" + sbox + pbox + "keys K0 S\n" + steps, 4,
         "the key name S is not one: up to 7 letters, digits or _, a letter first, neither S "
         "nor P"},
        {"width 8\n" + sbox + pbox + keys + "steps K0 S P K2 S K0\n", 5,
         "the step K2 is neither S, P nor a key of the keys line"},
        {"width 8\n" + sbox + pbox + keys + "steps\n", 5, "no steps"},
        // Round constants: pairs of a name and a value that fits the block, names apart from
        // the keys'.
        {"width 8\n" + sbox + pbox + keys + "constants C1\n" + steps, 5,
         "the constants line holds pairs of a name and a hexadecimal value"},
        {"width 8\n" + sbox + pbox + keys + "constants C1 0x1FF\n" + steps, 5,
         "the constant C1's value 0x1FF is wider than the 8-bit block"},
        {"width 8\n" + sbox + pbox + keys + "constants C1 0x1G\n" + steps, 5,
         "the constant C1's value 0x1G is not a hexadecimal number such as 0x1A2B"},
        {"width 8\n" + sbox + pbox + keys + "constants K1 0x1\n" + steps, 5,
         "the constant name K1 is a key's name"},
        {"width 8\n" + sbox + pbox + keys + "constants C 0x1 C 0x2\n" + steps, 5,
         "the constant name C comes twice"},
        {"width 8\n" + sbox + pbox + keys + "constants 1C 0x1\n" + steps, 5,
         "the constant name 1C is not one: up to 7 letters, digits or _, a letter first, "
         "neither S nor P"},
        {"width 8\n" + sbox + pbox + keys + "constants C1 0x1\nsteps K0 S C2\n", 6,
         "the step C2 is neither S, P, a key of the keys line nor a constant"},
        {"width 8\n" + sbox + pbox + keys + "constants C1 0x1\nconstants C2 0x2\n" + steps, 6,
         "a second constants line (the first is line 5)"},
        {"width 8\n" + sbox + pbox + keys + steps + "rounds 4\n", 6,
         "unknown word rounds: a line starts with width, sbox, pbox, keys, constants or steps"},
        {"width 8\n" + sbox + sbox + pbox + keys + steps, 3,
         "a second sbox line (the first is line 2)"},
        {"width 8\n" + sbox + pbox + keys, 5, "no steps line"},
        {"", 1, "no width line"},
        // A comment after the values, commas between them, and a leading zero.
        {"width 16 # the block\n" + sbox + pbox + keys + steps, 1,
         "a comment must stand on its own line: # the block"},
        {"width 8\n" + sbox + pbox + keys + "steps K0 S P K1 S K0 #whitened\n", 5,
         "a comment must stand on its own line: #whitened"},
        {"width 8\nsbox 6,4,12,5,0,7,2,14,1,15,3,13,8,10,9,11\n" + pbox + keys + steps, 2,
         "the S-box's entries are separated by blanks, not by commas"},
        {"width 8\n" + sbox + "pbox 2, 7, 1, 5, 6, 4, 0, 3\n" + keys + steps, 3,
         "the P-box's entries are separated by blanks, not by commas"},
        {"width 8\nsbox 6\n" + pbox + keys + steps, 2, "the S-box has 1 entry where 16 are needed"},
        {"width 8\nsbox 0 11 2 9 14 4 7 6 12 15 1 010 13 8 5 3\n" + pbox + keys + steps, 2,
         "the S-box's entry 010 is not a number from 0 to 15: a number has no leading zero"},
        {"width 8\n" + sbox + "pbox 2 7 1 5 6 4 00 3\n" + keys + steps, 3,
         "the P-box's entry 00 is not a number from 0 to 7: a number has no leading zero"},
        // Bytes that are not text shown as \xHH; UTF-8 as it is.
        {"\x1B[2Jwidth 8\n" + sbox + pbox + keys + steps, 1,
         "unknown word \\x1B[2Jwidth: a line starts with width, sbox, pbox, keys, constants or "
         "steps"},
        {"width 8\n" + sbox + pbox + "keys K0 K\xFF\n" + steps, 4,
         "the key name K\\xFF is not one: up to 7 letters, digits or _, a letter first, neither "
         "S nor P"},
        {"width 8\n" + sbox + pbox + keys + "steps K0 S P \xC3\xA9 S K0\n", 5,
         "the step \xC3\xA9 is neither S, P nor a key of the keys line"},
        {"width 8\n" + sbox + "pbox 2 7 1 5 6 4 0 \x7F\n" + keys + steps, 3,
         "the P-box's entry \\x7F is not a number from 0 to 7"},
    };
    for (const refusal &c : cases) {
        spn::network n;
        spn::parse_error e;
        EXPECT_FALSE(spn::parse_network(c.text, n, e)) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
        EXPECT_EQ(e.message, c.message) << c.text;
    }
    spn::network n;
    spn::parse_error e;
    EXPECT_TRUE(spn::parse_network(good, n, e)) << e.message;
    // A line of blanks of any kind is a blank line, CRLF line ends are blanks too, and a comment
    // may start after blanks.
    EXPECT_TRUE(spn::parse_network("\v\n\f \t\r\n  # indented\n" + good, n, e)) << e.message;
    std::string crlf;
    for (const char c : good) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_TRUE(spn::parse_network(crlf, n, e)) << e.message;
}

// The keys the keys line names and no step mixes in, for the warning spnlab gives.
TEST(NetworkFile, UnusedKeysAreTheOnesNoStepMixesIn) {
    const std::string tables = "width 8\nsbox 0 11 2 9 14 4 7 6 12 15 1 10 13 8 5 3\n"
                               "pbox 2 7 1 5 6 4 0 3\n";
    const std::pair<std::string, unsigned> cases[] = {
        {"keys K0 K1\nsteps K0 S P K1 S K0\n", 0},
        {"keys K0 K1 K2\nsteps K1 S\n", 0b101},
        {"keys A B C D\nsteps S P D S C\n", 0b0011},
        {"keys\nsteps S P\n", 0},
        {"keys K0\nsteps S P\n", 0b1},
    };
    for (const auto &[text, unused] : cases) {
        spn::network n;
        spn::parse_error e;
        ASSERT_TRUE(spn::parse_network(tables + text, n, e)) << text << e.message;
        EXPECT_EQ(spn::unused_keys(n), unused) << text;
    }
}

TEST(KeysFile, EveryRefusalNamesItsLine) {
    spn::network eight;
    spn::parse_error e;
    ASSERT_TRUE(spn::parse_network(good, eight, e));
    spn::network sixteen;
    spn::heys_network(sixteen);
    spn::network sixty_four;
    ASSERT_TRUE(spn::cipher_network("present80", 31, sixty_four));
    struct refusal {
        const spn::network *n;
        std::string text;
        unsigned line;
        std::string message;
    };
    const refusal cases[] = {
        {&eight, "0x1A\n0x1FF\n", 2, "0x1FF is wider than the 8-bit block"},
        {&eight, "0x1A\n", 2, "no round key K1: the network has 2, one a line"},
        {&eight, "# keys\n0x1A\n0x2B\n0x3C\n", 4, "one round key too many: the network has 2"},
        {&eight, "0x1A\nkey\n", 2, "key is not a round key: a hexadecimal number such as 0x1A2B"},
        {&eight, "0x1A 0x2B\n", 1,
         "0x1A 0x2B is not a round key: a hexadecimal number such as 0x1A2B"},
        // Wider than the block, whatever the width and however many digits.
        {&sixteen, "0x10000\n", 1, "0x10000 is wider than the 16-bit block"},
        {&sixteen, "123456789ABCDEF0123\n", 1,
         "123456789ABCDEF0123 is wider than the 16-bit block"},
        {&eight, "0x0000001FF\n", 1, "0x0000001FF is wider than the 8-bit block"},
        {&eight, "0x1A # K0\n", 1, "a comment must stand on its own line: # K0"},
        {&eight, "0x1A\nk\x01y\n", 2,
         "k\\x01y is not a round key: a hexadecimal number such as "
         "0x1A2B"},
        {&eight, "0x\n", 1, "0x is not a round key: a hexadecimal number such as 0x1A2B"},
        // 64-bit blocks: a key of 16 digits, and one past it however its digits run.
        {&sixty_four, "0x1FFFFFFFFFFFFFFFF\n", 1,
         "0x1FFFFFFFFFFFFFFFF is wider than the 64-bit block"},
        {&sixty_four, "100000000000000000000000000000000\n", 1,
         "100000000000000000000000000000000 is wider than the 64-bit block"},
        {&sixty_four, "0x1\n", 2, "no round key K2: the network has 32, one a line"},
    };
    for (const refusal &c : cases) {
        spn::block keys[spn::max_round_keys];
        EXPECT_FALSE(spn::parse_round_keys(c.text, *c.n, keys, e)) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
        EXPECT_EQ(e.message, c.message) << c.text;
    }
    spn::block keys[spn::max_round_keys];
    ASSERT_TRUE(spn::parse_round_keys("# two keys\n1a\n0X2B\n", eight, keys, e)) << e.message;
    EXPECT_EQ(keys[0], 0x1A);
    EXPECT_EQ(keys[1], 0x2B);
    ASSERT_TRUE(spn::parse_round_keys("0x000000000000fF\r\n  0\n", eight, keys, e)) << e.message;
    EXPECT_EQ(keys[0], 0xFF);
    EXPECT_EQ(keys[1], 0x00);
    // What is printed reads back.
    const spn::block heys_keys[5] = {0x0001, 0xABCD, 0xFFFF, 0x1234, 0x0000};
    ASSERT_TRUE(spn::parse_round_keys(spn::round_keys_text(sixteen, heys_keys), sixteen, keys, e));
    EXPECT_TRUE(std::equal(heys_keys, heys_keys + 5, keys));
}

// A network file written by network_text reads back as the same network, at 64 bits and with
// round constants too, and a keys file of 64-bit keys likewise.
TEST(NetworkFile, WideNetworksAndTheirConstantsReadBack) {
    const std::pair<const char *, unsigned> presets[] = {
        {"present80", 1}, {"present80", 31}, {"present128", 7}, {"gift64", 1}, {"gift64", 28}};
    for (const auto &[name, rounds] : presets) {
        spn::network n;
        ASSERT_TRUE(spn::cipher_network(name, rounds, n)) << name;
        const std::string text = spn::network_text(n);
        spn::network back;
        spn::parse_error e;
        ASSERT_TRUE(spn::parse_network(text, back, e)) << e.line << ": " << e.message << text;
        EXPECT_EQ(back.width, 64U);
        EXPECT_TRUE(std::equal(n.sbox, n.sbox + 16, back.sbox));
        EXPECT_TRUE(std::equal(n.pbox, n.pbox + 64, back.pbox));
        ASSERT_EQ(back.step_count, n.step_count);
        EXPECT_TRUE(std::equal(n.steps, n.steps + n.step_count, back.steps)) << text;
        ASSERT_EQ(back.constant_count, n.constant_count);
        EXPECT_TRUE(std::equal(n.constants, n.constants + n.constant_count, back.constants));
        ASSERT_EQ(back.key_count, n.key_count);
        spn::block keys[spn::max_round_keys];
        for (unsigned k = 0; k < n.key_count; ++k) {
            keys[k] = 0xFEDCBA9876543210ULL ^ (std::uint64_t{k} << 59) ^ k;
        }
        spn::block read[spn::max_round_keys];
        ASSERT_TRUE(spn::parse_round_keys(spn::round_keys_text(n, keys), back, read, e))
            << e.message;
        EXPECT_TRUE(std::equal(keys, keys + n.key_count, read));
        EXPECT_EQ(spn::run_network(back, spn::direction::encipher, 0x0123456789ABCDEFULL, read),
                  spn::run_network(n, spn::direction::encipher, 0x0123456789ABCDEFULL, keys));
    }
    // A hand-written 12-bit network with a constant: the constant step mixes its value in.
    const std::string twelve = "width 12\n"
                               "sbox 12 5 6 11 9 0 10 13 3 14 15 8 4 7 1 2\n"
                               "pbox 0 4 8 1 5 9 2 6 10 3 7 11\n"
                               "keys K\n"
                               "constants C 0xA5F\n"
                               "steps K S P C S\n";
    spn::network n;
    spn::parse_error e;
    ASSERT_TRUE(spn::parse_network(twelve, n, e)) << e.message;
    EXPECT_EQ(n.constant_count, 1U);
    EXPECT_EQ(n.steps[3], (spn::step{spn::step_kind::constant, 0}));
    EXPECT_EQ(spn::network_step_name(n, n.steps[3]), "xor C");
    const spn::block keys[1] = {0x123};
    for (spn::block x = 0; x < 4096; x += 37) {
        const spn::block y = spn::run_network(n, spn::direction::encipher, x, keys);
        const spn::block p = spn::permute(n, spn::substitute(n, x ^ 0x123, false), false);
        EXPECT_EQ(y, spn::substitute(n, p ^ 0xA5F, false)) << x;
        EXPECT_EQ(spn::run_network(n, spn::direction::decipher, y, keys), x);
    }
}

// Seeded round keys follow the documented recipe: SplitMix64 words, each key the next number
// below 2^width (a word of the top 2^64 mod 2^width discarded), then the tables by
// Fisher-Yates, the S-box first.
TEST(NetworkKeys, SeededKeysFollowTheRecipe) {
    spn::network n;
    spn::heys_network(n);
    const std::uint64_t seed = 2024;
    spn::block keys[spn::max_round_keys] = {};
    spn::network drawn = n;
    ASSERT_TRUE(spn::draw_network_keys(drawn, keys, true, &seed));
    std::uint64_t state = seed;
    for (unsigned k = 0; k < 5; ++k) {
        // 2^16 divides 2^64: no word is ever discarded, and the key is the word's low bits.
        EXPECT_EQ(keys[k], spn::splitmix64(state) % 65536) << k;
    }
    std::uint8_t sbox[16];
    for (unsigned i = 0; i < 16; ++i) {
        sbox[i] = static_cast<std::uint8_t>(i);
    }
    for (unsigned i = 15; i > 0; --i) {
        std::uint32_t j = 0;
        while (!spn::draw_below(spn::splitmix64(state), i + 1, &j)) {
        }
        std::swap(sbox[i], sbox[j]);
    }
    EXPECT_TRUE(std::equal(sbox, sbox + 16, drawn.sbox));
    EXPECT_TRUE(spn::is_permutation(drawn.pbox, 16));
    // The same seed, the same keys and tables.
    spn::block again[spn::max_round_keys] = {};
    spn::network redrawn = n;
    ASSERT_TRUE(spn::draw_network_keys(redrawn, again, true, &seed));
    EXPECT_TRUE(std::equal(keys, keys + 5, again));
    EXPECT_TRUE(std::equal(drawn.pbox, drawn.pbox + 16, redrawn.pbox));
}

// The nibble and bit words every attack reads blocks with, worked out by hand: the nibbles of a
// block and where they stand, and bits dealt out to a mask's positions, lowest first.
TEST(Blocks, NibblesAndBitsByHand) {
    EXPECT_EQ(spn::nibble_of(0xB3C0, 0), 0x0U);
    EXPECT_EQ(spn::nibble_of(0xB3C0, 1), 0xCU);
    EXPECT_EQ(spn::nibble_of(0xB3C0, 3), 0xBU);
    EXPECT_EQ(spn::nibble_at(0x1B, 2), 0x0B00U); // only the nibble's four bits
    const struct {
        spn::block v;
        std::vector<unsigned> positions;
        spn::block mask;
    } actives[] = {{0x0000, {}, 0x0000},
                   {0x0B00, {2}, 0x0F00},
                   {0x8001, {0, 3}, 0xF00F},
                   {0x1111, {0, 1, 2, 3}, 0xFFFF}};
    for (const auto &c : actives) {
        unsigned positions[spn::max_nibbles];
        const unsigned k = spn::active_nibbles(c.v, positions);
        EXPECT_EQ(std::vector<unsigned>(positions, positions + k), c.positions) << c.v;
        EXPECT_EQ(spn::active_nibble_count(c.v), c.positions.size()) << c.v;
        EXPECT_EQ(spn::nibble_mask(c.v), c.mask) << c.v;
    }
    const struct {
        std::uint64_t value;
        spn::block mask;
        spn::block deposited;
    } deposits[] = {{0x5, 0x0F0F, 0x0005},   {0x1F, 0x0F0F, 0x010F}, {0xFF, 0x0F0F, 0x0F0F},
                    {0x1FF, 0x0F0F, 0x0F0F}, {0x2, 0x8001, 0x8000},  {0x3, 0x0000, 0x0000}};
    for (const auto &c : deposits) {
        EXPECT_EQ(spn::deposit_bits(c.value, c.mask), c.deposited) << c.value << " " << c.mask;
    }
    EXPECT_EQ(spn::bit_positions(0x8005), (std::vector<unsigned>{0, 2, 15}));
    EXPECT_EQ(spn::bit_positions(0), std::vector<unsigned>{});
}

} // namespace
