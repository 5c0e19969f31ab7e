// The presets present80, present128 and gift64 against every published test vector and against
// the independent models of both ciphers (reference/present.hpp, reference/gift.hpp): the key
// schedules' round keys, the full ciphers, every cut of them under seeded keys and blocks,
// both ways, and the same networks under independent round keys.
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "reference/gift.hpp"
#include "reference/present.hpp"
#include "reference/vectors.hpp"
#include "study/network.hpp"
#include "study/network_engine.hpp"

namespace {

std::uint64_t word_of(std::string_view hex) {
    std::uint64_t v = 0;
    for (const char c : hex) {
        v = v << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return v;
}

// The network of a preset, cut to rounds, with its round keys from the master key's digits.
struct keyed {
    spn::network n;
    spn::block keys[spn::max_round_keys];
};

keyed keyed_network(const char *name, unsigned rounds, const std::string &key) {
    keyed k{};
    EXPECT_TRUE(spn::cipher_network(name, rounds, k.n)) << name << " " << rounds;
    std::uint8_t master[spn::max_master_key_bytes];
    std::string why;
    EXPECT_TRUE(spn::parse_master_key(key, k.n.schedule, master, &why)) << why;
    spn::schedule_keys(k.n, master, k.keys);
    return k;
}

void expect_vector(const char *name, const reference::vector_case &v) {
    SCOPED_TRACE(std::string(name) + " " + v.source + ": " + v.plaintext + " under " + v.key);
    const keyed k = keyed_network(name, name[0] == 'g' ? 28 : 31, v.key);
    const std::uint64_t plain = word_of(v.plaintext);
    const std::uint64_t cipher = word_of(v.ciphertext);
    EXPECT_EQ(spn::run_network(k.n, spn::direction::encipher, plain, k.keys), cipher);
    EXPECT_EQ(spn::run_network(k.n, spn::direction::decipher, cipher, k.keys), plain);
}

TEST(RealCiphers, EveryPublishedVector) {
    for (const reference::vector_case &v : reference::present80_vectors) {
        expect_vector("present80", v);
    }
    for (const reference::vector_case &v : reference::present128_vectors) {
        expect_vector("present128", v);
    }
    for (const reference::vector_case &v : reference::gift64_vectors) {
        expect_vector("gift64", v);
    }
}

std::string hex_digits(std::mt19937_64 &r, unsigned digits) {
    std::string s;
    for (unsigned i = 0; i < digits; ++i) {
        s += "0123456789ABCDEF"[r() % 16];
    }
    return s;
}

// Seeded master keys and blocks, every cut: the schedule gives the model's round keys, and the
// cut network enciphers and deciphers as the model's cut does.
TEST(RealCiphers, EveryCutIsTheModelsUnderSeededKeys) {
    std::mt19937_64 r(2017);
    for (int trial = 0; trial < 6; ++trial) {
        const std::string key80 = hex_digits(r, 20);
        const std::string key128 = hex_digits(r, 32);
        const reference::present_round_keys rk80 = reference::present80_round_keys(
            {static_cast<std::uint16_t>(word_of(key80.substr(0, 4))), word_of(key80.substr(4))});
        const reference::present_round_keys rk128 = reference::present128_round_keys(
            {word_of(key128.substr(0, 16)), word_of(key128.substr(16))});
        const reference::gift_key gk{word_of(key128.substr(0, 16)), word_of(key128.substr(16))};
        const auto gift_keys = reference::gift64_round_key_masks(gk);
        const auto gift_constants = reference::gift64_round_constant_masks();
        for (unsigned rounds = 1; rounds <= 31; ++rounds) {
            SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(rounds) +
                         " rounds");
            const keyed p80 = keyed_network("present80", rounds, key80);
            const keyed p128 = keyed_network("present128", rounds, key128);
            ASSERT_EQ(p80.n.key_count, rounds + 1);
            for (unsigned k = 0; k <= rounds; ++k) {
                EXPECT_EQ(p80.keys[k], rk80[k]) << "K" << k + 1;
                EXPECT_EQ(p128.keys[k], rk128[k]) << "K" << k + 1;
            }
            for (int i = 0; i < 8; ++i) {
                const std::uint64_t x = r();
                const std::uint64_t y80 =
                    reference::present_encrypt_rounds(x, rk80, static_cast<int>(rounds));
                const std::uint64_t y128 =
                    reference::present_encrypt_rounds(x, rk128, static_cast<int>(rounds));
                EXPECT_EQ(spn::run_network(p80.n, spn::direction::encipher, x, p80.keys), y80);
                EXPECT_EQ(spn::run_network(p80.n, spn::direction::decipher, y80, p80.keys), x);
                EXPECT_EQ(spn::run_network(p128.n, spn::direction::encipher, x, p128.keys), y128);
                EXPECT_EQ(spn::run_network(p128.n, spn::direction::decipher, y128, p128.keys), x);
            }
            if (rounds > 28) {
                continue;
            }
            const keyed g = keyed_network("gift64", rounds, key128);
            ASSERT_EQ(g.n.key_count, rounds);
            ASSERT_EQ(g.n.constant_count, rounds);
            for (unsigned k = 0; k < rounds; ++k) {
                EXPECT_EQ(g.keys[k], gift_keys[k]) << "K" << k + 1;
                EXPECT_EQ(g.n.constants[k], gift_constants[k]) << "C" << k + 1;
            }
            for (int i = 0; i < 8; ++i) {
                const std::uint64_t x = r();
                const std::uint64_t y =
                    reference::gift64_encrypt_rounds(x, gk, static_cast<int>(rounds));
                EXPECT_EQ(spn::run_network(g.n, spn::direction::encipher, x, g.keys), y);
                EXPECT_EQ(spn::run_network(g.n, spn::direction::decipher, y, g.keys), x);
            }
        }
    }
}

// Independent round keys, as a keys file gives them: the same networks under any keys are the
// models' rounds under those keys (GIFT's constants still mixed in).
TEST(RealCiphers, IndependentRoundKeysAreTheModelsRounds) {
    std::mt19937_64 r(63);
    for (const unsigned rounds : {1U, 2U, 7U, 28U, 31U}) {
        spn::network p;
        ASSERT_TRUE(spn::cipher_network("present80", rounds, p));
        reference::present_round_keys keys{};
        spn::block net_keys[spn::max_round_keys] = {};
        for (unsigned k = 0; k < 32; ++k) {
            keys[k] = r();
            net_keys[k] = keys[k];
        }
        for (int i = 0; i < 16; ++i) {
            const std::uint64_t x = r();
            EXPECT_EQ(spn::run_network(p, spn::direction::encipher, x, net_keys),
                      reference::present_encrypt_rounds(x, keys, static_cast<int>(rounds)))
                << rounds;
        }
        if (rounds > 28) {
            continue;
        }
        spn::network g;
        ASSERT_TRUE(spn::cipher_network("gift64", rounds, g));
        std::array<std::uint64_t, 28> masks{};
        const auto constants = reference::gift64_round_constant_masks();
        for (unsigned k = 0; k < 28; ++k) {
            masks[k] = keys[k] ^ constants[k];
        }
        for (int i = 0; i < 16; ++i) {
            const std::uint64_t x = r();
            EXPECT_EQ(spn::run_network(g, spn::direction::encipher, x, net_keys),
                      reference::gift64_encrypt_masked(x, masks, static_cast<int>(rounds)))
                << rounds;
        }
    }
}

// A network on the sampling engine is the same network: files of blocks through its plan, both
// ways, equal block by block what run_network gives, for the presets and a 24-bit network of
// a file with a round constant (three bytes a block).
TEST(RealCiphers, TheEnginesPlanOfANetworkIsTheNetwork) {
    const std::string file = "width 24\n"
                             "sbox 1 10 4 12 6 15 3 9 2 13 11 7 5 0 8 14\n"
                             "pbox 0 6 12 18 1 7 13 19 2 8 14 20 3 9 15 21 4 10 16 22 5 11 17 23\n"
                             "keys A B\n"
                             "constants C 0xA5A5A5\n"
                             "steps A S P C S P B S\n";
    spn::network nets[4];
    ASSERT_TRUE(spn::cipher_network("present80", 31, nets[0]));
    ASSERT_TRUE(spn::cipher_network("gift64", 28, nets[1]));
    ASSERT_TRUE(spn::cipher_network("present128", 3, nets[2]));
    spn::parse_error e;
    ASSERT_TRUE(spn::parse_network(file, nets[3], e)) << e.message;
    std::mt19937_64 r(5);
    static spn::sliced_plan plan;
    for (const spn::network &n : nets) {
        SCOPED_TRACE(std::to_string(n.width) + "-bit " + n.name);
        spn::block keys[spn::max_round_keys] = {};
        for (unsigned k = 0; k < n.key_count; ++k) {
            keys[k] = r() & spn::block_mask(n);
        }
        const unsigned bytes = n.width / 8;
        const std::size_t count = 5000; // more than a batch of the engine's
        std::vector<std::uint8_t> buf(count * bytes);
        for (auto &b : buf) {
            b = static_cast<std::uint8_t>(r());
        }
        for (const spn::direction dir : {spn::direction::encipher, spn::direction::decipher}) {
            const char *why = "";
            ASSERT_TRUE(spn::network_plan(n, dir, keys, plan, &why)) << why;
            std::vector<std::uint8_t> out = buf;
            spn::transform_wide_blocks(plan, out.data(), out.size());
            for (std::size_t i = 0; i < count; i += 7) {
                spn::block x = 0;
                spn::block y = 0;
                for (unsigned b = 0; b < bytes; ++b) {
                    x = x << 8 | buf[i * bytes + b];
                    y = y << 8 | out[i * bytes + b];
                }
                ASSERT_EQ(y, spn::run_network(n, dir, x, keys)) << i;
            }
        }
    }
}

// The round counts each preset takes, and the master keys' lengths and digits.
TEST(RealCiphers, RoundsAndMasterKeysOutOfRangeAreRefused) {
    spn::network n;
    const std::pair<const char *, unsigned> full[] = {
        {"present80", 31}, {"present128", 31}, {"gift64", 28}};
    for (const auto &[name, rounds] : full) {
        EXPECT_TRUE(spn::cipher_network(name, rounds, n)) << name;
        EXPECT_FALSE(spn::cipher_network(name, rounds + 1, n)) << name;
        EXPECT_FALSE(spn::cipher_network(name, 0, n)) << name;
        ASSERT_TRUE(spn::preset_network(name, nullptr, nullptr, n));
        EXPECT_EQ(n.rounds, rounds);
        EXPECT_EQ(n.full_rounds, rounds);
        EXPECT_EQ(n.width, 64U);
    }
    EXPECT_FALSE(spn::cipher_network("heys", 4, n));
    std::uint8_t key[spn::max_master_key_bytes];
    std::string why;
    EXPECT_TRUE(
        spn::parse_master_key("0x0123456789abcdefABCD", spn::key_schedule::present80, key, &why));
    EXPECT_EQ(key[0], 0x01);
    EXPECT_EQ(key[9], 0xCD);
    const std::pair<std::string, std::string> bad[] = {
        {"0123456789ABCDEF012", "the PRESENT-80 key is 20 hexadecimal digits, not 19"},
        {"0123456789ABCDEF01234", "the PRESENT-80 key is 20 hexadecimal digits, not 21"},
        {"", "the PRESENT-80 key is 20 hexadecimal digits, not 0"},
        {"0123456789ABCDEF012 ",
         "0123456789ABCDEF012  is not hexadecimal: the PRESENT-80 key is 20 hexadecimal digits"},
    };
    for (const auto &[text, message] : bad) {
        EXPECT_FALSE(spn::parse_master_key(text, spn::key_schedule::present80, key, &why)) << text;
        EXPECT_EQ(why, message);
    }
}

} // namespace
