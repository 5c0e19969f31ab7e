// The permutation-final cipher, its bulk plans, and the raw configuration reader.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "raw.hpp"
#include "support.hpp"

raw_state raw_cipher_state;

namespace {

const std::uint8_t identity_subst[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const std::uint8_t identity_perm[8] = {0, 1, 2, 3, 4, 5, 6, 7};

void set_state(const std::uint8_t subst[16], const std::uint8_t perm[8], std::uint8_t k0,
               std::uint8_t k1) {
    std::memcpy(raw_cipher_state.subst, subst, 16);
    std::memcpy(raw_cipher_state.perm, perm, 8);
    raw_cipher_state.k[0] = k0;
    raw_cipher_state.k[1] = k1;
    prepare_decrypt();
}

TEST(RawCipher, DecryptUndoesEncryptForEveryByte) {
    test::rng r(21);
    for (int round = 0; round < 500; ++round) {
        std::uint8_t s[16], p[8];
        test::random_subst(r, s);
        test::random_perm(r, p);
        set_state(s, p, static_cast<std::uint8_t>(r()), static_cast<std::uint8_t>(r()));
        for (unsigned x = 0; x < 256; ++x) {
            const auto b = static_cast<std::uint8_t>(x);
            ASSERT_EQ(decrypt_byte(encrypt_byte(b)), b);
        }
    }
}

TEST(RawCipher, IdentityTablesLeaveK0XorK1) {
    const std::pair<std::uint8_t, std::uint8_t> keys[] = {
        {0, 0}, {0x1A, 0x2B}, {0x31, 0x00}, {0xFF, 0xCE}};
    for (const auto &[k0, k1] : keys) {
        set_state(identity_subst, identity_perm, k0, k1);
        for (unsigned x = 0; x < 256; ++x) {
            const auto b = static_cast<std::uint8_t>(x);
            ASSERT_EQ(encrypt_byte(b), b ^ k0 ^ k1);
            ASSERT_EQ(decrypt_byte(b), b ^ k0 ^ k1);
        }
    }
    // The high bits of a 16-bit key cell take no part.
    set_state(identity_subst, identity_perm, 0x1A, 0x2B);
    raw_cipher_state.k[0] = 0xFF1A;
    EXPECT_EQ(encrypt_byte(0x00), 0x1A ^ 0x2B);
}

TEST(RawCipher, AgreesWithTheWhitenedCipherOnlyWithIdentityPBoxAndZeroK0) {
    test::rng r(22);
    for (int round = 0; round < 100; ++round) {
        std::uint8_t s[16], p[8];
        test::random_subst(r, s);
        test::random_perm(r, p);
        const auto k1 = static_cast<std::uint8_t>(r());
        const auto k0 = static_cast<std::uint8_t>(r() | 1);
        struct variant {
            const std::uint8_t *perm;
            std::uint8_t k0;
            bool agree;
        };
        const bool p_is_identity = std::memcmp(p, identity_perm, 8) == 0;
        const variant variants[] = {{identity_perm, 0, true},
                                    {identity_perm, k0, false},
                                    {p, 0, p_is_identity},
                                    {p, k0, false}};
        for (const variant &v : variants) {
            set_state(s, v.perm, v.k0, k1);
            const auto key = static_cast<std::uint16_t>(v.k0 << 8 | k1);
            unsigned differing = 0;
            for (unsigned x = 0; x < 256; ++x) {
                const auto b = static_cast<std::uint8_t>(x);
                differing += encrypt_byte(b) != spn::encrypt(b, key, v.perm, s);
            }
            EXPECT_EQ(differing == 0, v.agree);
        }
    }
}

TEST(RawCipher, BulkPlansEqualThePerByteFunctionsOnEveryPath) {
    test::rng r(23);
    for (spn::bulk_path path : test::bulk_paths) {
        if (!spn::has_path(path)) {
            std::printf("path %d not on this processor, skipped\n", static_cast<int>(path));
            continue;
        }
        for (int round = 0; round < 40; ++round) {
            std::uint8_t s[16], p[8];
            test::random_subst(r, s);
            test::random_perm(r, p);
            set_state(s, p, static_cast<std::uint8_t>(r()), static_cast<std::uint8_t>(r()));
            spn::bulk_plan enc, dec;
            plan_encrypt_byte(enc);
            plan_decrypt_byte(dec);
            // P-layers and key layers fold into the neighbouring tables.
            EXPECT_EQ(enc.layers, 2U);
            EXPECT_EQ(dec.layers, 3U);
            test::expect_plan_equals(path, enc, r, encrypt_byte);
            test::expect_plan_equals(path, dec, r, decrypt_byte);
        }
    }
}

TEST(RawConfig, SampleConfigurationHoldsTheSameValuesInTextAndRawForm) {
    const std::string dir = EXAMPLES_DIR;
    std::uint16_t key = 0;
    std::uint8_t subst[16], perm[8];
    ASSERT_EQ(spn::read_key_file((dir + "/key.txt").c_str(), &key), spn::conf_result::ok);
    ASSERT_EQ(spn::read_subst_file((dir + "/subst.txt").c_str(), subst), spn::conf_result::ok);
    ASSERT_EQ(spn::read_perm_file((dir + "/perm.txt").c_str(), perm), spn::conf_result::ok);
    spn::file_id ids[3];
    load_raw_config((dir + "/subst.bin").c_str(), (dir + "/perm.bin").c_str(),
                    (dir + "/key.bin").c_str(), ids);
    EXPECT_EQ(std::memcmp(raw_cipher_state.subst, subst, 16), 0);
    EXPECT_EQ(std::memcmp(raw_cipher_state.perm, perm, 8), 0);
    EXPECT_EQ(raw_cipher_state.k[0], key >> 8);
    EXPECT_EQ(raw_cipher_state.k[1], key & 0xFF);
}

TEST(RawConfig, ReadRawBytesSaysWhatHappened) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    close(fds[1]);
    std::uint8_t dest[4] = {};
    EXPECT_EQ(spn::read_raw_bytes(fds[0], dest, 2), spn::raw_read::ok);
    EXPECT_EQ(std::memcmp(dest, "ab", 2), 0);
    EXPECT_EQ(spn::read_raw_bytes(fds[0], dest, 2), spn::raw_read::end);
    close(fds[0]);

    const int dirfd = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirfd, 0);
    EXPECT_EQ(spn::read_raw_bytes(dirfd, dest, 1), spn::raw_read::read_error);
    EXPECT_EQ(errno, EISDIR);
    close(dirfd);
}

} // namespace
