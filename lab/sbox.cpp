// spnlab sbox: the S-box as cryptographers read one, its difference distribution and linear
// approximation tables, and its algebraic degree.
#include <cstdio>
#include <memory>

#include "lab.hpp"
#include "study/analysis.hpp"
#include "picture.hpp"

namespace lab {

namespace {

constexpr permutation_words sbox_words{
    "each of 0..15 comes out once, so S can be undone",
    "S^-1(S(x)) = x",
    "the x with S(x) = x",
    "no x has S(x) = x",
    "x, S(x), S(S(x)), ... until x again",
};

// A 16 x 16 table, row a and column b in hexadecimal, each entry in 3 columns.
template <typename T> void print_table(const T (&table)[16][16]) {
    std::printf(" a\\b ");
    for (unsigned b = 0; b < 16; ++b) {
        std::printf("  %X", b);
    }
    std::printf("\n");
    for (unsigned a = 0; a < 16; ++a) {
        std::printf("   %X ", a);
        for (unsigned b = 0; b < 16; ++b) {
            std::printf("%3d", static_cast<int>(table[a][b]));
        }
        std::printf("\n");
    }
}

// One output bit's normal form: "1 + x0 + x1x2", the sums being XOR, the monomials of lower
// degree first.
std::string anf_text(std::uint16_t anf) {
    std::string s;
    for (unsigned i = 0; i < 16; ++i) {
        // The monomials in order of degree, then of their bits: 0, 1, 2, 4, 8, 3, 5, ...
        constexpr unsigned order[16] = {0, 1, 2, 4, 8, 3, 5, 6, 9, 10, 12, 7, 11, 13, 14, 15};
        const unsigned u = order[i];
        if (((anf >> u) & 1U) == 0) {
            continue;
        }
        s += s.empty() ? "" : " + ";
        if (u == 0) {
            s += "1";
        }
        for (unsigned bit = 0; bit < 4; ++bit) {
            if (((u >> bit) & 1U) != 0) {
                s += "x" + std::to_string(bit);
            }
        }
    }
    return s.empty() ? "0" : s;
}

template <typename T> nlohmann::ordered_json rows(const T (&table)[16][16]) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &row : table) {
        list.push_back(std::vector<int>(row, row + 16));
    }
    return list;
}

int run_sbox(const command_setup &s) {
    const std::uint8_t *subst = s.net.sbox;
    std::uint8_t ddt[16][16];
    std::int8_t lat[16][16];
    spn::difference_table(subst, ddt);
    spn::linear_table(subst, lat);
    const unsigned uniformity = spn::differential_uniformity(ddt);
    const unsigned lin = spn::linearity(lat);
    unsigned degrees[4];
    const unsigned degree = spn::sbox_degrees(subst, degrees);
    const bool involution = spn::is_involution(subst, 16);
    if (!s.picture.empty() && !write_sbox_picture(s.picture, ddt, lat, uniformity, lin)) {
        return 1;
    }
    if (s.json) {
        nlohmann::ordered_json json;
        add_permutation_json(subst, 16, json);
        json["involution"] = involution;
        json["ddt"] = rows(ddt);
        json["differential_uniformity"] = uniformity;
        json["lat"] = rows(lat);
        json["linearity"] = lin;
        json["degree"] = degree;
        json["degrees"] = degrees;
        std::printf("%s\n", json.dump().c_str());
        return 0;
    }

    std::printf("S-box: %s (x becomes S(x), the entry at x)\n"
                "bits of a nibble: x = x3 x2 x1 x0, bit 0 the least significant; a mask picks\n"
                "bits the same way (mask 0x1 is bit 0, 0x8 is bit 3), and parity(m) is the\n"
                "XOR of the bits of m\n\n",
                numbers(subst, 16).c_str());
    print_permutation(subst, 16, sbox_words);
    print_fact("involution", involution ? "yes" : "no",
               involution ? "S(S(x)) = x, so S is its own inverse"
                          : "S(S(x)) is not always x, so S^-1 is a table of its own");
    std::printf("\n");

    std::printf("difference distribution table: row a, column b holds how many x of 0..15\n"
                "have S(x) xor S(x xor a) = b\n");
    print_table(ddt);
    std::printf("differential uniformity %u: no input difference a other than 0 leads to one\n"
                "output difference for more than %u of the 16 x (4 at best, 16 at worst)\n\n",
                uniformity, uniformity);

    std::printf("linear approximation table: row a, column b holds\n"
                "#{x : parity(a & x) = parity(b & S(x))} - 8, from -8 to 8, 0 being no bias\n");
    print_table(lat);
    std::printf("linearity %u: the best approximation with b other than 0 holds, or fails, for\n"
                "8 + %u of the 16 x (4 at best for a 4-bit permutation, 8 at worst)\n\n",
                lin, lin);

    std::uint16_t anf[4];
    spn::algebraic_normal_form(subst, anf);
    std::printf("algebraic normal form of each output bit (+ is xor, x0 the input's bit 0):\n");
    for (unsigned j = 0; j < 4; ++j) {
        std::printf("  y%u = %s\n", j, anf_text(anf[j]).c_str());
    }
    std::printf("algebraic degree %u: bits 0 to 3 have degrees %u %u %u %u (1 would make S and\n"
                "the whole cipher affine, easy prey for linear algebra; 3 is the most a 4-bit\n"
                "permutation can have)\n",
                degree, degrees[0], degrees[1], degrees[2], degrees[3]);
    return 0;
}

command_run define_sbox(CLI::App &, command_setup &) {
    return run_sbox;
}

} // namespace

const command sbox_command{
    .name = "sbox",
    .summary = "analyse the S-box: cycles, difference and linear tables, algebraic degree",
    .reads_config = true,
    .files = {.key = false, .subst = true, .perm = false},
    .network = true,
    .json = true,
    .picture = "the DDT and the LAT as heat maps",
    .define = define_sbox};

} // namespace lab
