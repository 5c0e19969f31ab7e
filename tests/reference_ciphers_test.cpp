// The independent models of PRESENT (reference/present.hpp) and GIFT-64 (reference/gift.hpp)
// against every published test vector found for them, and against the round-by-round values
// that sources publish: PRESENT-80's round keys and round outputs for the zero key, PRESENT-128's
// round keys for the all-ones key, and the GIFT designers' states after every step of every
// round. Then what holds for any key: each layer undone by its inverse, decryption undoing
// encryption for every cut, the full cut equal to the cipher, and GIFT's masks equal to what
// AddRoundKey does.
#include <array>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "reference/gift.hpp"
#include "reference/present.hpp"
#include "reference/vectors.hpp"

namespace {

using namespace reference;

// ---- Hexadecimal as the sources print it: most significant digit first ----

unsigned digit_of(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    throw std::invalid_argument("not a hexadecimal digit in a test vector");
}

// The value of up to 16 digits.
std::uint64_t word_of(std::string_view hex) {
    if (hex.empty() || hex.size() > 16) {
        throw std::invalid_argument("a test vector's word is 1 to 16 digits");
    }
    std::uint64_t v = 0;
    for (char c : hex) {
        v = (v << 4) | digit_of(c);
    }
    return v;
}

std::uint64_t block_of(std::string_view hex) {
    if (hex.size() != 16) {
        throw std::invalid_argument("a block is 16 digits");
    }
    return word_of(hex);
}

present_key80 key80_of(std::string_view hex) {
    if (hex.size() != 20) {
        throw std::invalid_argument("an 80-bit key is 20 digits");
    }
    return {static_cast<std::uint16_t>(word_of(hex.substr(0, 4))), word_of(hex.substr(4))};
}

present_key128 key128_of(std::string_view hex) {
    if (hex.size() != 32) {
        throw std::invalid_argument("a 128-bit key is 32 digits");
    }
    return {word_of(hex.substr(0, 16)), word_of(hex.substr(16))};
}

gift_key gift_key_of(std::string_view hex) {
    const present_key128 k = key128_of(hex);
    return {k.high, k.low};
}

std::string hex_of(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(v));
    return text;
}

// The key state printed k7 first, four digits a word.
std::string hex_of(const gift_key_state &k) {
    std::string text;
    for (int i = 7; i >= 0; --i) {
        char word[5];
        std::snprintf(word, sizeof word, "%04X", static_cast<unsigned>(k[i]));
        text += word;
    }
    return text;
}

// ---- PRESENT ----

TEST(ReferencePresent, PublishedVectors80) {
    for (const auto &v : present80_vectors) {
        SCOPED_TRACE(std::string(v.key) + " " + v.plaintext + " (" + v.source + ")");
        const auto key = key80_of(v.key);
        EXPECT_EQ(hex_of(present80_encrypt(block_of(v.plaintext), key)), v.ciphertext);
        EXPECT_EQ(hex_of(present80_decrypt(block_of(v.ciphertext), key)), v.plaintext);
    }
}

TEST(ReferencePresent, PublishedVectors128) {
    for (const auto &v : present128_vectors) {
        SCOPED_TRACE(std::string(v.key) + " " + v.plaintext + " (" + v.source + ")");
        const auto key = key128_of(v.key);
        EXPECT_EQ(hex_of(present128_encrypt(block_of(v.plaintext), key)), v.ciphertext);
        EXPECT_EQ(hex_of(present128_decrypt(block_of(v.ciphertext), key)), v.plaintext);
    }
}

// The zero key's round keys K1 ... K32 and the round outputs of the zero plaintext (the state
// after round r's pLayer, before K_{r+1}) for rounds 1 to 16, as the first answer to
// crypto.stackexchange.com question 26037 lists them.
constexpr const char *present80_zero_round_keys[32] = {
    "0000000000000000", "C000000000000000", "5000180000000001", "60000A0003000001",
    "B0000C0001400062", "900016000180002A", "0001920002C00033", "A000A0003240005B",
    "D000D4001400064C", "30017A001A800284", "E01926002F400355", "F00A1C0324C005ED",
    "800D5E014380649E", "4017B001ABC02876", "71926802F600357F", "10A1CE324D005EC7",
    "20D5E21439C649A8", "C17B041ABC428730", "C926B82F60835781", "6A1CD924D705EC19",
    "BD5E0D439B249AEA", "07B077ABC1A8736E", "426BA0F60EF5783E", "41CDA84D741EC1D5",
    "F5E0E839B509AE8F", "2B075EBC1D0736AD", "86BA2560EBD783AD", "8CDAB0D744AC1D77",
    "1E0EB19B561AE89B", "D075C3C1D6336ACD", "8BA27A0EB8783AC9", "6DAB31744F41D700",
};
constexpr const char *present80_zero_round_outputs[16] = {
    "FFFFFFFF00000000", "80FF00FFFF008000", "4036C837B7C88C09", "73C2CD26B6192359",
    "41D7BE58531E4446", "182EF861AD62FD1C", "0EA0A5B67EFFC5A4", "BBA0B848A113E080",
    "FA943423A9142338", "69F2E22D63684D54", "548A4B63C330A59D", "D75F955FA228E4CA",
    "44255864103841F9", "E2CC9004363F6C12", "C36682C5CD375421", "597DB55CC2A5D9B6",
};

TEST(ReferencePresent, ZeroKeyRoundByRound80) {
    const auto keys = present80_round_keys({0, 0});
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(hex_of(keys[i]), present80_zero_round_keys[i]) << "K" << i + 1;
    }
    // The cut to r rounds ends with K_{r+1} mixed in, so taking it off again leaves the state
    // after round r.
    for (int r = 1; r <= 16; ++r) {
        EXPECT_EQ(hex_of(present_encrypt_rounds(0, keys, r) ^ keys[r]),
                  present80_zero_round_outputs[r - 1])
            << "round " << r;
    }
}

// The all-ones 128-bit key's round keys K1 ... K23, as the answer to crypto.stackexchange.com
// question 70906 lists them (the list is cut off in the middle of K24 there).
constexpr const char *present128_ones_round_keys[23] = {
    "FFFFFFFFFFFFFFFF", "22FFFFFFFFFFFFFF", "2DFFFFFFFFFFFFFF", "148BFFFFFFFFFFFF",
    "19B7FFFFFFFFFFFE", "74522FFFFFFFFFFE", "7966DFFFFFFFFFFE", "47D148BFFFFFFFFE",
    "40E59B7FFFFFFFFD", "871F4522FFFFFFFD", "8003966DFFFFFFFD", "F11C7D148BFFFFFD",
    "FA000E59B7FFFFFC", "E2C471F4522FFFFC", "EDE8003966DFFFFC", "328B11C7D148BFFC",
    "3DB7A000E59B7FFB", "D4CA2C471F4522FB", "D9F6DE8003966DFB", "A25328B11C7D148F",
    "1D67DB7A000E59B2", "01894CA2C471F457", "14759F6DE8003963",
};

TEST(ReferencePresent, AllOnesKeyRoundKeys128) {
    const auto keys = present128_round_keys({~std::uint64_t{0}, ~std::uint64_t{0}});
    for (int i = 0; i < 23; ++i) {
        EXPECT_EQ(hex_of(keys[i]), present128_ones_round_keys[i]) << "K" << i + 1;
    }
}

// The pLayer as Table 2 of the paper lists it, position by position, against the formula the
// model computes, and each layer followed by its inverse.
TEST(ReferencePresent, LayersAndTheirInverses) {
    constexpr int table2[64] = {
        0,  16, 32, 48, 1,  17, 33, 49, 2,  18, 34, 50, 3,  19, 35, 51, //
        4,  20, 36, 52, 5,  21, 37, 53, 6,  22, 38, 54, 7,  23, 39, 55, //
        8,  24, 40, 56, 9,  25, 41, 57, 10, 26, 42, 58, 11, 27, 43, 59, //
        12, 28, 44, 60, 13, 29, 45, 61, 14, 30, 46, 62, 15, 31, 47, 63, //
    };
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(present_p(i), table2[i]) << "bit " << i;
        EXPECT_EQ(present_p_layer(std::uint64_t{1} << i), std::uint64_t{1} << table2[i])
            << "bit " << i;
    }
    for (unsigned x = 0; x < 16; ++x) {
        EXPECT_EQ(present_inverse_sbox(present_sbox(x)), x);
    }
    std::mt19937_64 r(2007);
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t x = r();
        ASSERT_EQ(present_inverse_sbox_layer(present_sbox_layer(x)), x);
        ASSERT_EQ(present_inverse_p_layer(present_p_layer(x)), x);
    }
}

// Decryption undoes encryption for every cut, under both key schedules and under independent
// round keys; the cut to 31 rounds is the full cipher.
TEST(ReferencePresent, EveryCutDecryptsBack) {
    std::mt19937_64 r(31);
    for (int rounds = 1; rounds <= present_rounds; ++rounds) {
        SCOPED_TRACE("rounds " + std::to_string(rounds));
        for (int i = 0; i < 50; ++i) {
            const std::uint64_t x = r();
            const present_key80 k80{static_cast<std::uint16_t>(r()), r()};
            const present_key128 k128{r(), r()};
            present_round_keys independent{};
            for (auto &k : independent) {
                k = r();
            }
            for (const auto &keys :
                 {present80_round_keys(k80), present128_round_keys(k128), independent}) {
                const std::uint64_t y = present_encrypt_rounds(x, keys, rounds);
                ASSERT_EQ(present_decrypt_rounds(y, keys, rounds), x);
                if (rounds == present_rounds) {
                    ASSERT_EQ(y, present_encrypt(x, keys));
                    ASSERT_EQ(present_decrypt(y, keys), x);
                }
            }
            if (rounds == present_rounds) {
                ASSERT_EQ(present80_encrypt(x, k80), present_encrypt(x, present80_round_keys(k80)));
                ASSERT_EQ(present128_encrypt(x, k128),
                          present_encrypt(x, present128_round_keys(k128)));
            }
        }
    }
}

// The cut to R rounds reads K1 ... K_{R+1} and nothing after: changing a later key changes
// nothing, and changing K_{R+1} changes the output by exactly that difference.
TEST(ReferencePresent, CutReadsOnlyItsRoundKeys) {
    std::mt19937_64 r(128);
    present_round_keys keys{};
    for (auto &k : keys) {
        k = r();
    }
    for (int rounds = 1; rounds < present_rounds; ++rounds) {
        const std::uint64_t x = r();
        const std::uint64_t y = present_encrypt_rounds(x, keys, rounds);
        auto later = keys;
        for (int j = rounds + 1; j < 32; ++j) {
            later[j] = ~later[j];
        }
        EXPECT_EQ(present_encrypt_rounds(x, later, rounds), y) << "rounds " << rounds;
        auto last = keys;
        const std::uint64_t delta = r() | 1U;
        last[rounds] ^= delta;
        EXPECT_EQ(present_encrypt_rounds(x, last, rounds), y ^ delta) << "rounds " << rounds;
    }
    EXPECT_EQ(present_encrypt_rounds(0, keys, 0), 0U);
    EXPECT_EQ(present_encrypt_rounds(0, keys, 32), 0U);
    EXPECT_EQ(present_decrypt_rounds(0, keys, 0), 0U);
    EXPECT_EQ(present_decrypt_rounds(0, keys, 32), 0U);
}

// ---- GIFT-64 ----

TEST(ReferenceGift, PublishedVectors) {
    for (const auto &v : gift64_vectors) {
        SCOPED_TRACE(std::string(v.key) + " " + v.plaintext + " (" + v.source + ")");
        const auto key = gift_key_of(v.key);
        EXPECT_EQ(hex_of(gift64_encrypt(block_of(v.plaintext), key)), v.ciphertext);
        EXPECT_EQ(hex_of(gift64_decrypt(block_of(v.ciphertext), key)), v.plaintext);
    }
}

// One round of the designers' traces: the state after SubCells, after PermBits and after
// AddRoundKey, and the key state after its update (k7 first).
struct gift_round {
    int round;
    const char *after_sub_cells;
    const char *after_perm_bits;
    const char *after_add_round_key;
    const char *updated_key;
};

// The rows of the designers' three files, their rounds 0 ... 27 numbered 1 ... 28 here.
constexpr gift_round gift64_trace_1[28] = {
    {1, "1111111111111111", "1111111111111111", "9111111111111119",
     "00000000000000000000000000000000"},
    {2, "DAAAAAAAAAAAAAAD", "EAAA8AAEBAA8AAAB", "6AAA8AAEBAA8AA23",
     "00000000000000000000000000000000"},
    {3, "3BBB2BB87BB2BB4C", "BB7ABBB7B8BD3228", "3B7ABBB7B8BD3AA0",
     "00000000000000000000000000000000"},
    {4, "C79B77797270CBB1", "FF7793292558D72B", "7F77932925585FA3",
     "00000000000000000000000000000000"},
    {5, "9E99DC4D4FF2FEBC", "BC7F849E9DE9DD6E", "3C7F849E9DE155E6",
     "00000000000000000000000000000000"},
    {6, "C59E26D8D08AFF83", "DBC6DA8B243BC48D", "5BC6DA8B24B34C0D",
     "00000000000000000000000000000000"},
    {7, "F7530B27467C6510", "72F535437A40D364", "F2F535437AC85B6C",
     "00000000000000000000000000000000"},
    {8, "E4EFCF6C9B52F735", "CE37E5176CF1FE8F", "4E37E5176C797E07",
     "00000000000000000000000000000000"},
    {9, "68C98FA9359D9819", "CA99A9F0C8191F59", "4A99A9F0C89117D1",
     "00000000000000000000000000000000"},
    {10, "6BDDBDE152DAA90A", "F0F8FB83CD7A1F08", "70F8FB83CDFA9780",
     "00000000000000000000000000000000"},
    {11, "91E2E72C50EBD921", "0EC497817079AE3B", "8EC49781707126BB",
     "00000000000000000000000000000000"},
    {12, "2856D92A919A4377", "1C976195EB360A83", "9C976195EBBE8283",
     "00000000000000000000000000000000"},
    {13, "D5D93ADF8778242C", "DBB89E165F40D1E6", "5BB89E165FC851EE",
     "00000000000000000000000000000000"},
    {14, "F772D8A3FE52FA88", "747E382A7BF9EBC8", "F47E382A7B71EB40",
     "00000000000000000000000000000000"},
    {15, "E698C24B979A8761", "FEB2A0910634C9CF", "7EB2A09106B4C147",
     "00000000000000000000000000000000"},
    {16, "9874B1DA13765A69", "193E4B50D77DA823", "993E4B50D77D20A3",
     "00000000000000000000000000000000"},
    {17, "DDC867F1099041BC", "C71D9B9DD480C702", "471D9B9DD4884F0A",
     "00000000000000000000000000000000"},
    {18, "69A0D7D006226E1B", "472FB902852A2C65", "C72FB90285A2ACE5",
     "00000000000000000000000000000000"},
    {19, "594E7D142FB4B58F", "C53857FFF983046D", "453857FFF90B0C65",
     "00000000000000000000000000000000"},
    {20, "6FC2F9EEED17153F", "6C59BF75EFA34AD7", "EC59BF75EF23CA5F",
     "00000000000000000000000000000000"},
    {21, "85FD7E9F8E4C5BFE", "9FAFDE4D4BCFF5C2", "1FAFDE4D4BC7FD42",
     "00000000000000000000000000000000"},
    {22, "AEBE08606759E064", "B0F4E036AC44E25A", "30F4E036ACC46A5A",
     "00000000000000000000000000000000"},
    {23, "C1E681C3B5563BFB", "401BD97B667FA9C3", "C01BD97B667729C3",
     "00000000000000000000000000000000"},
    {24, "51A70D9733994D5C", "41BDDDB53A1C3514", "C1BDDDB53A943514",
     "00000000000000000000000000000000"},
    {25, "5A70007FCBD6CFA6", "797604DDD6EA238E", "F97604DDD66A2386",
     "00000000000000000000000000000000"},
    {26, "ED931600033B4C23", "52B4B010A12AD437", "D2B4B010A12AD4B7",
     "00000000000000000000000000000000"},
    {27, "047671A1BA4B0679", "14AB4B2061F46397", "94AB4B2061F46B9F",
     "00000000000000000000000000000000"},
    {28, "D6B767413AE637DE", "762BC3EF34F7F524", "F62BC3EF34F775AC",
     "00000000000000000000000000000000"},
};
constexpr gift_round gift64_trace_2[28] = {
    {1, "E8057BD293F6C4A1", "47346BD88F7090AF", "C50769E88D7392A7",
     "1D952103FEDCBA9876543210FEDCBA98"},
    {2, "5F193D82209CD4B9", "F09D1BE89B01540F", "42AE29D8A9026687",
     "3FB7A98B1D952103FEDCBA9876543210"},
    {3, "64B84D02BD143329", "D41AA1730A9164C3", "5629A34308926E4B",
     "1D9521033FB7A98B1D952103FEDCBA98"},
    {4, "F34DBC6C12D43867", "E83076C65D5F9E03", "5A0344F66F5C248B",
     "3FB7A98B1D9521033FB7A98B1D952103"},
    {5, "FB1C66E33EF54627", "F6367AE496D28777", "762458E7B6D80DEC",
     "476510323FB7A98B1D9521033FB7A98B"},
    {6, "9346F28973021085", "2E605A3C71318901", "BE52681F419B13B2",
     "CFED98BA476510323FB7A98B1D952103"},
    {7, "78F432AE6AD7AC74", "5A71EEE6D3EC221E", "DA63CCE5F366A805",
     "47651032CFED98BA476510323FB7A98B"},
    {8, "0B3C558FEC33B21F", "BC5B5D2683A325F9", "2C696F05B309B742",
     "CFED98BA47651032CFED98BA47651032"},
    {9, "453D3E1F7C1D7964", "DBD456670B9D7552", "59D5544509247FC8",
     "51D90321CFED98BA47651032CFED98BA"},
    {10, "FD0FF66F1D469E52", "CE037650B7FFDF4C", "7C024472854E65D6",
     "73FB8BA951D90321CFED98BA47651032"},
    {11, "951466942F683F03", "17A25E3310CBC465", "95A35C1112F24EF7",
     "51D9032173FB8BA951D90321CFED98BA"},
    {12, "DFBCF5AAA4E468E9", "FC0CDBEA934CEEE3", "4E0DE9C8A1F554F1",
     "73FB8BA951D9032173FB8BA951D90321"},
    {13, "68108D52BAEFF6EA", "51AE21EA8EF70CBE", "D3AC21F9AC6DACB5",
     "5476321073FB8BA951D9032173FB8BA9"},
    {14, "0CB54AEDB530B57F", "1E19CC378C1773EF", "8C3BDC04BEAD4344",
     "DCFEBA985476321073FB8BA951D90321"},
    {15, "25C7051678B06C66", "0154F5A6629E5426", "8356F5B5400C7CAD",
     "54763210DCFEBA985476321073FB8BA9"},
    {16, "2CF3EF7F611595B0", "1F51A779EE017F1E", "8D73B74ADC33C7BD",
     "DCFEBA9854763210DCFEBA9854763210"},
    {17, "209C796B05CC5970", "9C85E3D10F4D0342", "1E96E1C10D66896A",
     "951D2103DCFEBA9854763210DCFEBA98"},
    {18, "A8D38A5A10332D3B", "1B19A003EE3A9837", "A90A9213DC912A97",
     "B73FA98B951D2103DCFEBA9854763210"},
    {19, "BD1BD4AC05DA4BD9", "9C9F3C99B16CDE41", "1E8C3E89B3C7D469",
     "951D2103B73FA98B951D2103DCFEBA98"},
    {20, "A825C82D7C59063D", "0CDB642488D0BB57", "BEC85634BA7309FF",
     "B73FA98B951D2103B73FA98B951D2103"},
    {21, "7852F3C67B9C1DEE", "56F82FFDF79F0806", "F6EA2DFEF7952295",
     "65471032B73FA98B951D2103B73FA98B"},
    {22, "E38B40E8E9DF44DF", "ECDDB8FC24E69295", "5CEFAADF344428A6",
     "EDCF98BA65471032B73FA98B951D2103"},
    {23, "F58EBB0EC66642B3", "CA67F7483B62C8E3", "6A75F54B3B686AF0",
     "65471032EDCF98BA65471032B73FA98B"},
    {24, "3B9FEF67C7323BE1", "B672F71BBE2D1FE3", "0640E538AE872DD0",
     "EDCF98BA65471032EDCF98BA65471032"},
    {25, "13618FC2B8294001", "228419205E903CB1", "A0A51B225C013E8B",
     "D9510321EDCF98BA65471032EDCF98BA"},
    {26, "B1BFA744F51AC827", "92D4F734343ABCCB", "20F5C536062B8E79",
     "FB738BA9D9510321EDCF98BA65471032"},
    {27, "41EF5FC31347289D", "C629D95E6F783511", "4408DB5C6D693F2B",
     "D9510321FB738BA9D9510321EDCF98BA"},
    {28, "661207F5303DCE47", "73962D64241E473D", "C1B71F66160FF587",
     "FB738BA9D9510321FB738BA9D9510321"},
};
constexpr gift_round gift64_trace_3[28] = {
    {1, "56F159949BD72B90", "75338DDB59F87090", "D6338EF94AEA7189",
     "31D44E74BD91731EB6BC2713A1F9F6FF"},
    {2, "03CC28ED6B8B9A2D", "A8EADEB44CA9031B", "19DBDFA67F9A3280",
     "687E6FFF31D44E74BD91731EB6BC2713"},
    {3, "AD070EB39EDBC421", "03B47880AAF0D7DF", "A3867BB18AD3FD46",
     "2DAF7132687E6FFF31D44E74BD91731E"},
    {4, "BC23977A2B0CE063", "0BA42172B786FE0B", "AA97036197856791",
     "6F6431E72DAF7132687E6FFF31D44E74"},
    {5, "BBD91C3AD92F39DA", "B9C9B05BDBBF96B0", "38EBA149F8A41D38",
     "0C75E7446F6431E72DAF7132687E6FFF"},
    {6, "C287BA6DE2B6A0C2", "6A70C6EA2D269BA8", "E940F7FB3E9D2019",
     "9A1FFFF60C75E7446F6431E72DAF7132"},
    {7, "8D61E9E7C8D041AD", "045C1F8DCEC0FB83", "856D3D8EEE7951B9",
     "CB6B13279A1FFFF60C75E7446F6431E7"},
    {8, "2F30C028889DFA7D", "3C9F30C6808D6A9B", "BEAE12E59335E902",
     "1BD91E73CB6B13279A1FFFF60C75E744"},
    {9, "78B8A48FDCCF8D14", "D8C1AEC592F82DDC", "49D18DD491522656",
     "431D744E1BD91E73CB6B13279A1FFFF6"},
    {10, "6D0A2006DAF443F3", "C07736C9A2D640A3", "716407F8B345EB19",
     "E687FF6F431D744E1BD91E73CB6B1327"},
    {11, "9A3619E27C6F87AD", "30CA496DBFF0A27F", "92CB695EBDC80BCC",
     "F2DA3271E687FF6F431D744E1BD91E73"},
    {12, "D4573DF870521755", "59534B257D75D605", "D9507A175EEE7E16",
     "46F6E731F2DA3271E687FF6F431D744E"},
    {13, "0DF19BA9F88898A3", "1AC099A8C99B7B8B", "99D1988AC811C891",
     "50C744E746F6E731F2DA3271E687FF6F"},
    {14, "DD0AD22B52AA52DA", "CEEF1088B337CB20", "7DDE03B992AFD89B",
     "F9A1F6FF50C744E746F6E731F2DA3271"},
    {15, "90081C7DD4BE02D7", "89D304CC1D3687E1", "2BE004FC3EA5AF48",
     "BCB62713F9A1F6FF50C744E746F6E731"},
    {16, "478116E5C8BFBE62", "62D29CC205AF57BE", "F1C29FF3279CDD1F",
     "91BD731EBCB62713F9A1F6FF50C744E7"},
    {17, "EA54DEEC49D500AE", "7E586CDCCDC28E12", "FD5A6DDCFEDA0529",
     "D4314E7491BD731EBCB62713F9A1F6FF"},
    {18, "E0FB3005E80B1F4D", "D0CAA62561ADB195", "63F9873750142006",
     "7E686FFFD4314E7491BD731EBCB62713"},
    {19, "3CED29C9F1A64113", "8845EBF1DC3271A1", "2877C8E0FC997B98",
     "AF2D71327E686FFFD4314E7491BD731E"},
    {20, "42995281E5DD97D2", "F6D388F9014711DC", "57C088EA21E4A246",
     "646F31E7AF2D71327E686FFFD4314E74"},
    {21, "F951228B4A86B463", "5A603AC2D2A7910F", "F96229D2D39C988D",
     "750CE744646F31E7AF2D71327E686FFF"},
    {22, "ED344D040CD5D220", "541675C088C1E45A", "D72446F19B705D4B",
     "1F9AFFF6750CE744646F31E7AF2D7132"},
    {23, "094663EAD791F067", "0E745B96E61702DB", "AF4579B5E62EA0C9",
     "6BCB13271F9AFFF6750CE744646F31E7"},
    {24, "BE6F9D7F8348B15D", "A9A96517FF45FF89", "2B986716ECFDDCBA",
     "D91B1E736BCB13271F9AFFF6750CE744"},
    {25, "47D239A385E0057B", "70099B916B4643E7", "E33B98826AC660EF",
     "1D43744ED91B1E736BCB13271F9AFFF6"},
    {26, "8CC7D2243B53318E", "0638C43FE1F3DA10", "972BF70CD0E0FBA0",
     "87E6FF6F1D43744ED91B1E736BCB1327"},
    {27, "D947E9150181E7B1", "4507579BF800991F", "C72677A8DA10B024",
     "DAF2327187E6FF6F1D43744ED91B1E73"},
    {28, "594399B20BA17146", "41241997FB871A30", "E3272885FA94BA8B",
     "F646E731DAF2327187E6FF6F1D43744E"},
};

// Every step of every round, each from the previous published value (so that one wrong step
// shows where it is), and the cut to r rounds equal to the state after round r.
TEST(ReferenceGift, DesignersTracesStepByStep) {
    const gift_round *traces[3] = {gift64_trace_1, gift64_trace_2, gift64_trace_3};
    const auto constants = gift64_round_constants();
    for (int t = 0; t < 3; ++t) {
        const vector_case &v = gift64_vectors[t];
        SCOPED_TRACE(v.source);
        const gift_key key = gift_key_of(v.key);
        std::uint64_t state = block_of(v.plaintext);
        gift_key_state k = gift_key_state_of(key);
        for (int i = 0; i < gift64_rounds; ++i) {
            const gift_round &row = traces[t][i];
            ASSERT_EQ(row.round, i + 1);
            SCOPED_TRACE("round " + std::to_string(row.round));
            EXPECT_EQ(hex_of(gift64_sub_cells(state)), row.after_sub_cells);
            const std::uint64_t sub = block_of(row.after_sub_cells);
            EXPECT_EQ(hex_of(gift64_perm_bits(sub)), row.after_perm_bits);
            const std::uint64_t perm = block_of(row.after_perm_bits);
            EXPECT_EQ(hex_of(gift64_add_round_key(perm, gift64_extract_round_key(k), constants[i])),
                      row.after_add_round_key);
            k = gift_update_key_state(k);
            EXPECT_EQ(hex_of(k), row.updated_key);
            state = block_of(row.after_add_round_key);
            EXPECT_EQ(hex_of(gift64_encrypt_rounds(block_of(v.plaintext), key, i + 1)),
                      row.after_add_round_key);
            EXPECT_EQ(hex_of(gift64_decrypt_rounds(state, key, i + 1)), v.plaintext);
        }
        EXPECT_EQ(hex_of(state), v.ciphertext);
    }
}

// The masks: what AddRoundKey adds in each published round is that round's key mask XOR its
// constant mask; the constants are the paper's table of round constants (Section 2); a key
// mask touches bits 4i and 4i+1 only, a constant mask bits 63, 23, 19, 15, 11, 7 and 3 only.
TEST(ReferenceGift, RoundKeyAndConstantMasks) {
    constexpr unsigned paper_constants[28] = {
        0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3E, 0x3D, 0x3B, 0x37, 0x2F, 0x1E, 0x3C, 0x39, 0x33,
        0x27, 0x0E, 0x1D, 0x3A, 0x35, 0x2B, 0x16, 0x2C, 0x18, 0x30, 0x21, 0x02, 0x05, 0x0B,
    };
    const auto constants = gift64_round_constants();
    for (int i = 0; i < 28; ++i) {
        EXPECT_EQ(constants[i], paper_constants[i]) << "round " << i + 1;
    }
    const auto constant_masks = gift64_round_constant_masks();
    constexpr std::uint64_t constant_bits = 0x8000000000888888;
    const gift_round *traces[3] = {gift64_trace_1, gift64_trace_2, gift64_trace_3};
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(gift64_vectors[t].source);
        const auto key_masks = gift64_round_key_masks(gift_key_of(gift64_vectors[t].key));
        for (int i = 0; i < gift64_rounds; ++i) {
            const gift_round &row = traces[t][i];
            EXPECT_EQ(hex_of(key_masks[i] ^ constant_masks[i]),
                      hex_of(block_of(row.after_perm_bits) ^ block_of(row.after_add_round_key)))
                << "round " << row.round;
            EXPECT_EQ(key_masks[i] & ~std::uint64_t{0x3333333333333333}, 0U);
            EXPECT_EQ(constant_masks[i] & ~constant_bits, 0U);
        }
    }
}

// The bit permutation as the table P64 holds it against the paper's formula for it,
// P64(i) = 4 floor(i / 16) + 16 ((3 floor((i mod 16) / 4) + (i mod 4)) mod 4) + (i mod 4);
// and each layer followed by its inverse.
TEST(ReferenceGift, LayersAndTheirInverses) {
    for (int i = 0; i < 64; ++i) {
        const int formula = 4 * (i / 16) + 16 * ((3 * ((i % 16) / 4) + (i % 4)) % 4) + (i % 4);
        EXPECT_EQ(gift64_perm_table[i], formula) << "bit " << i;
        EXPECT_EQ(gift64_perm_bits(std::uint64_t{1} << i), std::uint64_t{1} << formula)
            << "bit " << i;
    }
    for (unsigned x = 0; x < 16; ++x) {
        EXPECT_EQ(gift_inverse_sbox(gift_sbox(x)), x);
    }
    std::mt19937_64 r(2017);
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t x = r();
        ASSERT_EQ(gift64_inverse_sub_cells(gift64_sub_cells(x)), x);
        ASSERT_EQ(gift64_inverse_perm_bits(gift64_perm_bits(x)), x);
    }
}

// Decryption undoes encryption for every cut, under the key schedule and under independent
// masks; the masks made of the round keys and constants give the cipher itself; the cut to 28
// rounds is the full cipher.
TEST(ReferenceGift, EveryCutDecryptsBack) {
    std::mt19937_64 r(28);
    const auto constant_masks = gift64_round_constant_masks();
    for (int rounds = 1; rounds <= gift64_rounds; ++rounds) {
        SCOPED_TRACE("rounds " + std::to_string(rounds));
        for (int i = 0; i < 50; ++i) {
            const std::uint64_t x = r();
            const gift_key key{r(), r()};
            const std::uint64_t y = gift64_encrypt_rounds(x, key, rounds);
            ASSERT_EQ(gift64_decrypt_rounds(y, key, rounds), x);
            auto masks = gift64_round_key_masks(key);
            for (int j = 0; j < gift64_rounds; ++j) {
                masks[j] ^= constant_masks[j];
            }
            ASSERT_EQ(gift64_encrypt_masked(x, masks, rounds), y);
            ASSERT_EQ(gift64_decrypt_masked(y, masks, rounds), x);
            std::array<std::uint64_t, 28> independent{};
            for (auto &m : independent) {
                m = r();
            }
            ASSERT_EQ(gift64_decrypt_masked(gift64_encrypt_masked(x, independent, rounds),
                                            independent, rounds),
                      x);
            if (rounds == gift64_rounds) {
                ASSERT_EQ(y, gift64_encrypt(x, key));
                ASSERT_EQ(gift64_decrypt(y, key), x);
            }
        }
    }
    const std::array<std::uint64_t, 28> none{};
    EXPECT_EQ(gift64_encrypt_rounds(0, {0, 0}, 0), 0U);
    EXPECT_EQ(gift64_encrypt_rounds(0, {0, 0}, 29), 0U);
    EXPECT_EQ(gift64_decrypt_masked(0, none, 0), 0U);
    EXPECT_EQ(gift64_encrypt_masked(0, none, 29), 0U);
}

} // namespace
