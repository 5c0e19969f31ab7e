// The library's step table of the permutation-final cipher against the raw tools' own cipher,
// written step by step on the process's state: the same cipher for every key and table, on
// permutations and on tables of any bytes.
#include <cstring>
#include <gtest/gtest.h>

#include "raw.hpp"
#include "study/keygen.hpp"
#include "study/network.hpp"
#include "support.hpp"

namespace {

TEST(RawFinal, LibraryCipherEqualsTheRawToolsCipher) {
    test::rng r(41);
    for (int round = 0; round < 300; ++round) {
        std::uint8_t s[16], p[8];
        test::random_tables(r, s, p);
        const auto key = static_cast<std::uint16_t>(r());
        std::memcpy(raw_cipher_state.subst, s, 16);
        std::memcpy(raw_cipher_state.perm, p, 8);
        raw_cipher_state.k[0] = key >> 8;
        raw_cipher_state.k[1] = key & 0xFF;
        prepare_decrypt();
        for (unsigned x = 0; x < 256; ++x) {
            const auto b = static_cast<std::uint8_t>(x);
            ASSERT_EQ(test::encrypt_final(b, key, p, s), encrypt_byte(b));
            ASSERT_EQ(test::decrypt_final(b, key, p, s), decrypt_byte(b));
        }
    }
}

// The network preset final is the raw tools' cipher too, for every byte of seeded
// configurations.
TEST(RawFinal, FinalPresetIsTheRawToolsCipher) {
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        spn::config c{};
        spn::seeded_config(seed, c);
        spn::network n;
        ASSERT_TRUE(spn::preset_network("final", c.perm, c.subst, n));
        spn::block keys[2];
        spn::tool_network_keys(c.key, keys);
        std::memcpy(raw_cipher_state.subst, c.subst, 16);
        std::memcpy(raw_cipher_state.perm, c.perm, 8);
        raw_cipher_state.k[0] = c.key >> 8;
        raw_cipher_state.k[1] = c.key & 0xFF;
        prepare_decrypt();
        for (unsigned x = 0; x < 256; ++x) {
            const auto b = static_cast<std::uint8_t>(x);
            ASSERT_EQ(spn::run_network(n, spn::direction::encipher, b, keys), encrypt_byte(b));
            ASSERT_EQ(spn::run_network(n, spn::direction::decipher, b, keys), decrypt_byte(b));
        }
    }
}

} // namespace
