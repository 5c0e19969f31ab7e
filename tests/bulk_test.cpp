// The bulk transform on each path equals the per-byte whitened cipher.
#include <gtest/gtest.h>

#include "spn/spn.hpp"
#include "support.hpp"

namespace {

// Random tables: permutations most of the time, any bytes otherwise, since the library
// accepts both.
void random_tables(test::rng &r, std::uint8_t subst[16], std::uint8_t perm[8]) {
    test::random_subst(r, subst);
    test::random_perm(r, perm);
    if (r() % 4 == 0) {
        for (unsigned i = 0; i < 16; ++i) {
            subst[i] = static_cast<std::uint8_t>(r() % (r() % 2 ? 17 : 256));
        }
        for (unsigned i = 0; i < 8; ++i) {
            perm[i] = static_cast<std::uint8_t>(r() % (r() % 2 ? 9 : 256));
        }
    }
}

TEST(Bulk, EveryPathEqualsThePerByteWhitenedCipher) {
    test::rng r(5);
    for (spn::bulk_path path : test::bulk_paths) {
        if (!spn::has_path(path)) {
            std::printf("path %d not on this processor, skipped\n", static_cast<int>(path));
            continue;
        }
        for (int round = 0; round < 60; ++round) {
            std::uint8_t subst[16], perm[8];
            random_tables(r, subst, perm);
            const auto key = static_cast<std::uint16_t>(r());
            spn::bulk_plan enc, dec;
            spn::plan_cipher(enc, spn::cipher_kind::whitened, spn::direction::encipher, key, perm, subst);
            spn::plan_cipher(dec, spn::cipher_kind::whitened, spn::direction::decipher, key, perm, subst);
            test::expect_plan_equals(
                path, enc, r, [&](std::uint8_t x) { return spn::encrypt(x, key, perm, subst); });
            test::expect_plan_equals(
                path, dec, r, [&](std::uint8_t x) { return spn::decrypt(x, key, perm, subst); });
        }
    }
}

// Key layers and P-layers fold into the S-layers' tables, so that with permutation tables
// the whitened cipher costs two layers of lookups per byte, in both directions.
TEST(Bulk, WhitenedPlansFoldIntoTwoLayers) {
    test::rng r(7);
    for (int round = 0; round < 50; ++round) {
        std::uint8_t subst[16], perm[8];
        test::random_subst(r, subst);
        test::random_perm(r, perm);
        spn::bulk_plan plan;
        spn::plan_cipher(plan, spn::cipher_kind::whitened, spn::direction::encipher, static_cast<std::uint16_t>(r()), perm, subst);
        EXPECT_EQ(plan.layers, 2U);
        spn::plan_cipher(plan, spn::cipher_kind::whitened, spn::direction::decipher, static_cast<std::uint16_t>(r()), perm, subst);
        EXPECT_EQ(plan.layers, 2U);
    }
}

TEST(Bulk, BestPathIsOneThisProcessorHas) {
    EXPECT_TRUE(spn::has_path(spn::best_path()));
    EXPECT_TRUE(spn::has_path(spn::bulk_path::scalar));
}

// A plan that needs more layers than it has room for still transforms right: the table
// carries it.
TEST(Bulk, PlanBeyondItsLayersFallsBackToTheTable) {
    test::rng r(6);
    std::uint8_t subst[16], perm[8];
    test::random_subst(r, subst);
    test::random_perm(r, perm);
    spn::bulk_plan plan;
    spn::plan_start(plan);
    for (unsigned i = 0; i < spn::max_plan_layers + 2; ++i) {
        spn::plan_perm(plan, perm);
        spn::plan_subst(plan, subst);
    }
    spn::plan_finish(plan);
    for (spn::bulk_path path : test::bulk_paths) {
        if (!spn::has_path(path)) {
            continue;
        }
        std::vector<std::uint8_t> data(300);
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>(i);
        }
        spn::transform_on(path, plan, data.data(), data.size());
        for (std::size_t i = 0; i < data.size(); ++i) {
            std::uint8_t x = static_cast<std::uint8_t>(i);
            for (unsigned j = 0; j < spn::max_plan_layers + 2; ++j) {
                x = spn::do_subst(spn::do_perm(x, perm), subst);
            }
            ASSERT_EQ(data[i], x);
        }
    }
}

} // namespace
