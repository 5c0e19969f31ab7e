// The modes of operation against the independent model (reference/modes.hpp) over independent
// models of the ciphers: Heys' (reference/heys.hpp), PRESENT-80 (reference/present.hpp), and
// an 8-bit and a 24-bit network stepped by the test's own evaluator (reference/cryptanalysis.hpp).
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>

#include "reference/cryptanalysis.hpp"
#include "reference/heys.hpp"
#include "reference/modes.hpp"
#include "reference/present.hpp"
#include "study/modes.hpp"
#include "support.hpp"

namespace {

// A network under its keys, with the models of its block cipher both ways.
struct keyed_case {
    std::string label;
    spn::network n{};
    spn::block keys[spn::max_round_keys]{};
    reference::block_function encrypt;
    reference::block_function decrypt;
};

std::vector<keyed_case> cases() {
    std::vector<keyed_case> out;
    std::mt19937_64 r(11);
    {
        keyed_case k;
        k.label = "8-bit whitened";
        std::uint8_t subst[16] = {7, 12, 1, 9, 14, 3, 0, 10, 5, 15, 2, 8, 11, 4, 13, 6};
        std::uint8_t perm[8] = {3, 6, 0, 5, 1, 7, 2, 4};
        EXPECT_TRUE(spn::preset_network("whitened", perm, subst, k.n));
        spn::tool_network_keys(0x5AC3, k.keys);
        out.push_back(k);
    }
    {
        keyed_case k;
        k.label = "16-bit heys";
        spn::heys_network(k.n);
        std::uint16_t hk[5] = {0x3A94, 0xA94D, 0x94D6, 0x4D63, 0xD63F};
        for (unsigned i = 0; i < 5; ++i) {
            k.keys[i] = hk[i];
        }
        k.encrypt = [hk](std::uint64_t x) {
            std::uint16_t keys[5];
            std::copy(hk, hk + 5, keys);
            return std::uint64_t{reference::heys_encrypt(static_cast<std::uint16_t>(x), keys)};
        };
        k.decrypt = [hk](std::uint64_t x) {
            std::uint16_t keys[5];
            std::copy(hk, hk + 5, keys);
            return std::uint64_t{reference::heys_decrypt(static_cast<std::uint16_t>(x), keys)};
        };
        out.push_back(k);
    }
    {
        keyed_case k;
        k.label = "24-bit file";
        const std::string file =
            "width 24\n"
            "sbox 1 10 4 12 6 15 3 9 2 13 11 7 5 0 8 14\n"
            "pbox 0 6 12 18 1 7 13 19 2 8 14 20 3 9 15 21 4 10 16 22 5 11 17 23\n"
            "keys A B\n"
            "constants C 0xA5A5A5\n"
            "steps A S P C S P B S\n";
        spn::parse_error e;
        EXPECT_TRUE(spn::parse_network(file, k.n, e)) << e.message;
        k.keys[0] = 0x3C5A96;
        k.keys[1] = 0xE10F77;
        out.push_back(k);
    }
    {
        keyed_case k;
        k.label = "64-bit present80";
        EXPECT_TRUE(spn::cipher_network("present80", 31, k.n));
        const reference::present_round_keys rk =
            reference::present80_round_keys({0x0123, 0x456789ABCDEF0123});
        for (unsigned i = 0; i < 32; ++i) {
            k.keys[i] = rk[i];
        }
        k.encrypt = [rk](std::uint64_t x) { return reference::present_encrypt_rounds(x, rk, 31); };
        k.decrypt = [rk](std::uint64_t x) { return reference::present_decrypt_rounds(x, rk, 31); };
        out.push_back(k);
    }
    // The networks stepped by the test's evaluator: enciphering by their steps, deciphering by
    // searching the codebook (8 bits) or by the steps undone one by one (24 bits).
    for (keyed_case &k : out) {
        if (k.encrypt) {
            continue;
        }
        const spn::network n = k.n;
        std::vector<spn::block> keys(k.keys, k.keys + spn::max_round_keys);
        k.encrypt = [n, keys](std::uint64_t x) {
            return std::uint64_t{reference::encipher(n, static_cast<unsigned>(x), keys.data())};
        };
        k.decrypt = [n, keys](std::uint64_t x) {
            unsigned v = static_cast<unsigned>(x);
            for (unsigned i = n.step_count; i-- > 0;) {
                const spn::step s = n.steps[i];
                if (s.kind == spn::step_kind::subst) {
                    v = reference::substitute(n, v, true);
                } else if (s.kind == spn::step_kind::perm) {
                    v = reference::permute(n, v, true);
                } else {
                    v = reference::apply(n, s, v, keys.data());
                }
            }
            return std::uint64_t{v};
        };
    }
    (void)r;
    return out;
}

reference::bytes random_message(std::size_t n, std::mt19937_64 &r) {
    reference::bytes m(n);
    for (auto &b : m) {
        b = static_cast<std::uint8_t>(r());
    }
    return m;
}

// The library's mode over a whole message, in calls of at most `piece` blocks (so that the
// state carried between calls counts).
reference::bytes library(const keyed_case &k, spn::cipher_mode m, spn::direction dir, spn::block iv,
                         reference::bytes data, std::size_t piece = 0) {
    static spn::mode_cipher c;
    const char *why = "";
    EXPECT_TRUE(spn::make_mode_cipher(k.n, k.keys, m, dir, c, &why)) << why;
    spn::mode_state s = spn::start_mode(iv);
    const std::size_t step = piece == 0 ? data.size() : piece * (k.n.width / 8);
    for (std::size_t at = 0; at < data.size(); at += step) {
        spn::run_mode(c, s, data.data() + at, std::min(step, data.size() - at));
    }
    return data;
}

// Known answers: every mode of the library equals the model on messages of 0 to 3 blocks and
// (CTR) a part-block after them, and on a long message of more than a batch in calls of 37
// blocks, under random IVs, enciphering and deciphering.
TEST(Modes, EqualTheModelOfTheirDefinitions) {
    std::mt19937_64 r(29);
    for (const keyed_case &k : cases()) {
        SCOPED_TRACE(k.label);
        const unsigned b = k.n.width / 8;
        const spn::block mask = spn::block_mask(k.n);
        std::vector<std::size_t> lengths;
        for (std::size_t blocks = 0; blocks <= 3; ++blocks) {
            for (unsigned part = 0; part < b; ++part) {
                lengths.push_back(blocks * b + part);
            }
        }
        lengths.push_back(2500 * b + b / 2);
        for (const std::size_t len : lengths) {
            SCOPED_TRACE("length " + std::to_string(len));
            const reference::bytes m = random_message(len, r);
            const spn::block iv = r() & mask;
            const std::size_t piece = len > 1000 ? 37 : 0;
            const reference::bytes ctr = reference::ctr(k.encrypt, b, iv, m);
            EXPECT_EQ(library(k, spn::cipher_mode::ctr, spn::direction::encipher, iv, m, piece),
                      ctr);
            EXPECT_EQ(library(k, spn::cipher_mode::ctr, spn::direction::decipher, iv, ctr, piece),
                      m);
            if (len % b != 0) {
                continue;
            }
            const reference::bytes cbc = reference::cbc_encrypt(k.encrypt, b, iv, m);
            EXPECT_EQ(library(k, spn::cipher_mode::cbc, spn::direction::encipher, iv, m, piece),
                      cbc);
            EXPECT_EQ(reference::cbc_decrypt(k.decrypt, b, iv, cbc), m);
            EXPECT_EQ(library(k, spn::cipher_mode::cbc, spn::direction::decipher, iv, cbc, piece),
                      m);
            const reference::bytes ecb = reference::ecb(k.encrypt, b, m);
            EXPECT_EQ(library(k, spn::cipher_mode::ecb, spn::direction::encipher, iv, m), ecb);
            EXPECT_EQ(library(k, spn::cipher_mode::ecb, spn::direction::decipher, iv, ecb), m);
        }
    }
}

// A counter at the top of the block wraps to 0: on 16 bits the counters after 0xFFFE are
// 0xFFFF, 0x0000, 0x0001, and on 64 bits likewise.
TEST(Modes, CountersWrapModuloTheWidth) {
    for (const keyed_case &k : cases()) {
        SCOPED_TRACE(k.label);
        const unsigned b = k.n.width / 8;
        const spn::block iv = spn::block_mask(k.n) - 1;
        const reference::bytes zeros(4 * b, 0);
        reference::bytes expected;
        for (const spn::block counter : {iv, iv + 1, spn::block{0}, spn::block{1}}) {
            reference::append_block(expected, k.encrypt(counter), b);
        }
        EXPECT_EQ(library(k, spn::cipher_mode::ctr, spn::direction::encipher, iv, zeros), expected);
    }
}

// ECB's leak: equal plaintext blocks give equal ciphertext blocks; CBC's and CTR's chaining
// hides it (on these keys and IVs, no two of 64 equal blocks encipher alike on 16 and 64 bits;
// on 8 bits there are only 256 blocks, so some of 64 do).
TEST(Modes, EqualBlocksStayEqualInEcbOnly) {
    for (const keyed_case &k : cases()) {
        SCOPED_TRACE(k.label);
        const unsigned b = k.n.width / 8;
        reference::bytes m;
        for (unsigned i = 0; i < 64; ++i) {
            reference::append_block(m, 0x2A, b);
        }
        const auto distinct = [&](const reference::bytes &c) {
            std::set<std::uint64_t> seen;
            for (std::size_t i = 0; i < 64; ++i) {
                seen.insert(reference::block_of(c, i, b));
            }
            return seen.size();
        };
        EXPECT_EQ(distinct(library(k, spn::cipher_mode::ecb, spn::direction::encipher, 0, m)), 1U);
        for (const spn::cipher_mode mode : {spn::cipher_mode::cbc, spn::cipher_mode::ctr}) {
            const std::size_t d = distinct(library(k, mode, spn::direction::encipher, 0x15, m));
            if (b == 1) {
                EXPECT_GT(d, 32U);
            } else {
                EXPECT_EQ(d, 64U);
            }
        }
    }
}

// PKCS #7 on blocks of 1, 2 and 8 bytes: what is added, and which last blocks are taken.
TEST(Modes, PaddingIsAddedAndCheckedWithoutDoubt) {
    for (const unsigned b : {1U, 2U, 3U, 8U}) {
        for (std::size_t n = 0; n < 3 * b; ++n) {
            const reference::bytes m(n, 0xEE);
            const reference::bytes padded = reference::pkcs7_pad(m, b);
            const unsigned p = spn::padding_after(n, b);
            ASSERT_EQ(n + p, padded.size()) << b << " " << n;
            reference::bytes ours(n + p, 0xEE);
            spn::write_padding(ours.data() + n, p);
            EXPECT_EQ(ours, padded);
            EXPECT_EQ(spn::padding_of(ours.data() + ours.size() - b, b), p);
        }
    }
    struct last_block {
        std::vector<std::uint8_t> bytes;
        unsigned padding;
    };
    const last_block blocks[] = {
        {{0x01}, 1},
        {{0x00}, 0},
        {{0x02}, 0}, // more than a block
        {{0x41, 0x01}, 1},
        {{0x02, 0x02}, 2},
        {{0x03, 0x02}, 0},
        {{0x01, 0x02}, 0},
        {{0xAA, 0xAA, 0xAA, 0x04, 0x04, 0x04, 0x04, 0x04}, 4},
        {{0xAA, 0xAA, 0xAA, 0x05, 0x04, 0x04, 0x04, 0x04}, 4},
        {{0xAA, 0xAA, 0xAA, 0x04, 0x05, 0x05, 0x05, 0x05}, 0},
        {{0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}, 8},
        {{0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09}, 0},
        {{0x07, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}, 0},
    };
    for (const last_block &l : blocks) {
        EXPECT_EQ(spn::padding_of(l.bytes.data(), static_cast<unsigned>(l.bytes.size())), l.padding)
            << l.bytes.size() << " bytes ending " << unsigned{l.bytes.back()};
    }
}

// A picture's pixels: the three colour bytes of each pixel, row by row, are the message; the
// alpha byte and a row's padding are left alone; ECB and CBC leave the last part-block.
TEST(Modes, PixelsAreTheirColourBytesRowByRow) {
    const std::vector<keyed_case> all = cases();
    std::mt19937_64 r(3);
    for (const keyed_case &k : {all[1], all[3]}) {
        SCOPED_TRACE(k.label);
        const unsigned b = k.n.width / 8;
        const unsigned width = 5;
        const unsigned height = 3;
        const std::size_t row_bytes = 24; // 20 bytes of pixels, 4 of padding
        for (const unsigned alpha : {0U, 3U}) {
            for (const spn::cipher_mode mode :
                 {spn::cipher_mode::ecb, spn::cipher_mode::cbc, spn::cipher_mode::ctr}) {
                SCOPED_TRACE(std::string(spn::cipher_mode_name(mode)) + " alpha " +
                             std::to_string(alpha));
                reference::bytes pixels = random_message(row_bytes * height, r);
                reference::bytes colours;
                for (unsigned y = 0; y < height; ++y) {
                    for (unsigned i = 0; i < 4 * width; ++i) {
                        if (i % 4 != alpha) {
                            colours.push_back(pixels[row_bytes * y + i]);
                        }
                    }
                }
                const spn::block iv = r() & spn::block_mask(k.n);
                const std::size_t whole = colours.size() - colours.size() % b;
                reference::bytes expected;
                if (mode == spn::cipher_mode::ctr) {
                    expected = reference::ctr(k.encrypt, b, iv, colours);
                } else {
                    const reference::bytes head(colours.begin(),
                                                colours.begin() + static_cast<long>(whole));
                    expected = mode == spn::cipher_mode::ecb
                                   ? reference::ecb(k.encrypt, b, head)
                                   : reference::cbc_encrypt(k.encrypt, b, iv, head);
                    expected.insert(expected.end(), colours.begin() + static_cast<long>(whole),
                                    colours.end());
                }
                static spn::mode_cipher c;
                const char *why = "";
                ASSERT_TRUE(
                    spn::make_mode_cipher(k.n, k.keys, mode, spn::direction::encipher, c, &why));
                reference::bytes out = pixels;
                std::vector<std::uint8_t> scratch;
                EXPECT_EQ(spn::encipher_pixels(c, iv, out.data(), width, height, row_bytes, alpha,
                                               scratch),
                          mode == spn::cipher_mode::ctr ? colours.size() : whole);
                std::size_t next = 0;
                for (unsigned y = 0; y < height; ++y) {
                    for (unsigned i = 0; i < row_bytes; ++i) {
                        const std::size_t at = row_bytes * y + i;
                        if (i >= 4 * width || i % 4 == alpha) {
                            EXPECT_EQ(out[at], pixels[at]) << at;
                        } else {
                            EXPECT_EQ(out[at], expected[next++]) << at;
                        }
                    }
                }
            }
        }
    }
}

// The names, and what make_mode_cipher refuses.
TEST(Modes, NamesAndRefusals) {
    for (const spn::cipher_mode m :
         {spn::cipher_mode::ecb, spn::cipher_mode::cbc, spn::cipher_mode::ctr}) {
        spn::cipher_mode back{};
        ASSERT_TRUE(spn::parse_cipher_mode(spn::cipher_mode_name(m), back));
        EXPECT_EQ(back, m);
    }
    spn::cipher_mode m{};
    for (const char *bad : {"", "ECB", "cfb", "ctr "}) {
        EXPECT_FALSE(spn::parse_cipher_mode(bad, m)) << bad;
    }
    spn::parse_error e;
    spn::network n{};
    ASSERT_TRUE(spn::parse_network("width 12\nsbox 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"
                                   "pbox 0 1 2 3 4 5 6 7 8 9 10 11\nkeys K\nsteps K S P K\n",
                                   n, e))
        << e.message;
    static spn::mode_cipher c;
    const spn::block keys[spn::max_round_keys] = {};
    const char *why = "";
    EXPECT_FALSE(
        spn::make_mode_cipher(n, keys, spn::cipher_mode::cbc, spn::direction::encipher, c, &why));
    EXPECT_NE(std::string(why).find("whole bytes"), std::string::npos) << why;
    EXPECT_FALSE(spn::ctr_repeats(8, 256));
    EXPECT_TRUE(spn::ctr_repeats(8, 257));
    EXPECT_FALSE(spn::ctr_repeats(16, 65536));
    EXPECT_TRUE(spn::ctr_repeats(16, 65537));
    EXPECT_FALSE(spn::ctr_repeats(64, ~std::uint64_t{0}));
}

} // namespace
