// The exact counts that means over keys add up (study/exact_counts.hpp): the composed codebook
// against the reference's step by step one, and many differentials and linear approximations at
// once against each one counted over every input by its definition.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "reference/cryptanalysis.hpp"
#include "study/exact_counts.hpp"
#include "study/network.hpp"
#include "support.hpp"

namespace {

using spn::statistic;

spn::network parsed(const std::string &text) {
    spn::network n;
    spn::parse_error e;
    EXPECT_TRUE(spn::parse_network(text, n, e)) << e.line << ": " << e.message;
    return n;
}

// Random tables on shapes with keys used twice, runs of layers of every kind between keys, and a
// segment that ends on a key.
struct count_case {
    std::string name;
    spn::network n;
};

std::vector<count_case> count_cases() {
    test::rng r(77);
    const auto tables = [&](unsigned width) {
        std::uint8_t sbox[16];
        test::random_subst(r, sbox);
        std::vector<unsigned> pbox(width);
        for (unsigned i = 0; i < width; ++i) {
            pbox[i] = i;
        }
        std::shuffle(pbox.begin(), pbox.end(), r);
        std::string text = "width " + std::to_string(width);
        text += "\nsbox";
        for (const std::uint8_t v : sbox) {
            text += ' ';
            text += std::to_string(v);
        }
        text += "\npbox";
        for (const unsigned v : pbox) {
            text += ' ';
            text += std::to_string(v);
        }
        return text;
    };
    std::vector<count_case> v;
    v.push_back({"8 bits", parsed(tables(8) + "\nkeys A B C\nsteps A S P B S P P C S A S\n")});
    v.push_back(
        {"16 bits", parsed(tables(16) + "\nkeys A B C D\nsteps A S P B S S P C S P D S A\n")});
    spn::network heys;
    spn::heys_network(heys);
    v.push_back({"heys", heys});
    return v;
}

TEST(ExactCounts, ManyPairsAreEachCountedByDefinition) {
    test::rng r(5);
    for (const count_case &c : count_cases()) {
        const spn::network &n = c.n;
        const unsigned size = 1U << n.width;
        for (const unsigned end : {spn::distinguisher_end(n), n.step_count}) {
            SCOPED_TRACE(c.name + ", steps [0, " + std::to_string(end) + ")");
            spn::block keys[spn::max_round_keys];
            for (spn::block &k : keys) {
                k = static_cast<spn::block>(r() & (size - 1));
            }
            const spn::segment_program program = spn::make_segment_program(n, end);
            std::vector<spn::block> book(size);
            spn::run_segment_program(program, keys, book.data());
            for (unsigned x = 0; x < size; ++x) {
                ASSERT_EQ(book[x], reference::run(n, 0, end, x, keys)) << x;
            }
            // pairs sharing inputs and outputs, and repeated ones
            std::vector<spn::trail> trails;
            for (unsigned i = 0; i < 60; ++i) {
                spn::trail t{};
                t.input = static_cast<spn::block>(1 + r() % 5 * (size / 7));
                t.output = static_cast<spn::block>(i % 3 == 0 ? 1 + r() % 3 : 1 + r() % (size - 1));
                trails.push_back(t);
            }
            trails.push_back(trails[4]);
            for (const statistic kind : {statistic::differential, statistic::linear}) {
                for (spn::trail &t : trails) {
                    t.kind = kind;
                }
                const spn::pair_counter counter = spn::make_pair_counter(n, kind, trails);
                std::vector<double> values;
                spn::count_pairs(counter, book.data(), values);
                ASSERT_EQ(values.size(), trails.size());
                for (std::size_t i = 0; i < trails.size(); ++i) {
                    const unsigned a = trails[i].input;
                    const unsigned b = trails[i].output;
                    unsigned count = 0;
                    for (unsigned x = 0; x < size; ++x) {
                        count +=
                            kind == statistic::differential
                                ? (book[x] ^ book[x ^ a]) == b
                                : reference::parity_of(a & x) == reference::parity_of(b & book[x]);
                    }
                    const double expected =
                        kind == statistic::differential
                            ? static_cast<double>(count) / size
                            : std::fabs(static_cast<double>(count) / size - 0.5);
                    EXPECT_EQ(values[i], expected) << "pair " << i << ": " << a << " -> " << b;
                }
            }
        }
    }
}

} // namespace
