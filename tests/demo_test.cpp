// sealdemo: its three lines, whatever the arguments.
#include <gtest/gtest.h>

#include <cstdio>

#include "spn/spn.hpp"
#include "support.hpp"

namespace {

TEST(Sealdemo, PrintsThreeLinesWhateverTheArguments) {
    const std::uint16_t key = SEALDEMO_KEY;
    const std::uint8_t subst[16] = {SEALDEMO_SUBST};
    const std::uint8_t perm[8] = {SEALDEMO_PERM};
    char middle[64];
    std::snprintf(middle, sizeof middle, "Texte chiffré : 0x%02X\n",
                  spn::encrypt(0x3C, key, perm, subst));
    const std::string expected =
        std::string("Texte clair : 0x3C\n") + middle + "Texte déchiffré : 0x3C\n";

    for (const auto &args : {std::vector<std::string>{SEALDEMO_PATH},
                             std::vector<std::string>{SEALDEMO_PATH, "x", "--help", ""}}) {
        const test::run_result r = test::run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
    }
}

} // namespace
