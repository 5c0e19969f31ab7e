// The best trails of networks of 8 and 16 bits through many S-layers, where the search's bounds
// from the S-layers to come (study/trail_bounds.hpp) do the pruning: against the lists today's
// search gave on Heys' cipher before those bounds, and against an enumeration of every trail
// down to the list's last weight, written here with a bound of its own.
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "reference/cryptanalysis.hpp"
#include "study/network.hpp"
#include "study/trail_search.hpp"
#include "study/trails.hpp"
#include "support.hpp"

namespace {

using spn::statistic;

spn::network parsed(const std::string &text) {
    spn::network n;
    spn::parse_error e;
    EXPECT_TRUE(spn::parse_network(text, n, e)) << e.line << ": " << e.message;
    return n;
}

// Heys' S-box and P-box on rounds rounds: K S P ... K S K, keys reused past the sixteenth.
spn::network heys_rounds(unsigned rounds) {
    std::string text = "width 16\nsbox 14 4 13 1 2 15 11 8 3 10 6 12 5 9 0 7\n"
                       "pbox 0 4 8 12 1 5 9 13 2 6 10 14 3 7 11 15\nkeys";
    for (unsigned k = 0; k < 16; ++k) {
        text += " K" + std::to_string(k);
    }
    text += "\nsteps";
    for (unsigned r = 0; r < rounds; ++r) {
        text += " K" + std::to_string(r % 16) + " S" + (r + 1 < rounds ? " P" : "");
    }
    return parsed(text + " K" + std::to_string(rounds % 16) + "\n");
}

struct listed {
    unsigned input;
    unsigned output;
    std::vector<unsigned> layers;
    double value; // the probability, or the bias with its sign
};

// A trail's probability, or its bias with its sign.
double value_of(const spn::trail &t) {
    return t.kind == statistic::differential ? t.probability : t.bias;
}

void expect_list(const std::vector<spn::trail> &found, const std::vector<listed> &expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE("trail " + std::to_string(i + 1));
        EXPECT_EQ(found[i].input, expected[i].input);
        EXPECT_EQ(found[i].output, expected[i].output);
        EXPECT_EQ(std::vector<unsigned>(found[i].at_layer, found[i].at_layer + found[i].layers),
                  expected[i].layers);
        EXPECT_EQ(value_of(found[i]), expected[i].value);
    }
}

// What the search gave before its bounds, from every input, through every S-layer but the last
// (the distinguisher of the last-round attack): the best 20 characteristics and linear trails
// of Heys' four rounds (p = 9/256 and bias 81/1024 first), and the best 10 of six rounds.
TEST(BestTrailsDeep, HeysListsAreTodays) {
    const std::vector<listed> four_differential = {
        {0xB0B0, 0x0808, {0xB0B0, 0x00A0, 0x2000}, 0.03515625},
        {0x00B0, 0x0505, {0x00B0, 0x0020, 0x0202}, 0.0263671875},
        {0x0B00, 0x0606, {0x0B00, 0x0040, 0x0220}, 0.0263671875},
        {0x0B0B, 0x0101, {0x0B0B, 0x0050, 0x0002}, 0.0234375},
        {0xB0BB, 0x0202, {0xB0BB, 0x00B0, 0x0020}, 0.0234375},
        {0x00F0, 0x0550, {0x00F0, 0x0200, 0x0404}, 0.019775390625},
        {0x0F00, 0x0660, {0x0F00, 0x0400, 0x0440}, 0.019775390625},
        {0xF0F0, 0x0880, {0xF0F0, 0x0A00, 0x4000}, 0.019775390625},
        {0x000B, 0x0A0A, {0x000B, 0x0010, 0x2020}, 0.017578125},
        {0x000B, 0x0C0C, {0x000B, 0x0010, 0x2200}, 0.017578125},
        {0xBBB0, 0x0808, {0xBBB0, 0x00E0, 0x2000}, 0.017578125},
        {0x000F, 0x0AA0, {0x000F, 0x0100, 0x4040}, 0.01318359375},
        {0x000F, 0x0CC0, {0x000F, 0x0100, 0x4400}, 0.01318359375},
        {0x00F0, 0x1451, {0x00F0, 0x0200, 0x0404}, 0.01318359375},
        {0x00F0, 0x4154, {0x00F0, 0x0200, 0x0404}, 0.01318359375},
        {0x0F00, 0x2462, {0x0F00, 0x0400, 0x0440}, 0.01318359375},
        {0x0F00, 0x4264, {0x0F00, 0x0400, 0x0440}, 0.01318359375},
        {0x0F0F, 0x0110, {0x0F0F, 0x0500, 0x0004}, 0.01318359375},
        {0xA0A0, 0x8088, {0xA0A0, 0xA000, 0x8000}, 0.01318359375},
        {0xA0A0, 0x8808, {0xA0A0, 0xA000, 0x8000}, 0.01318359375},
    };
    const std::vector<listed> four_linear = {
        {0x0009, 0x7777, {0x0009, 0x1000, 0x0888}, 0.0791015625},
        {0x000A, 0x0777, {0x000A, 0x0001, 0x0111}, 0.0791015625},
        {0x000B, 0x0777, {0x000B, 0x0001, 0x0111}, 0.0791015625},
        {0x000C, 0x7770, {0x000C, 0x0010, 0x0222}, -0.0791015625},
        {0x000D, 0x7777, {0x000D, 0x1000, 0x0888}, 0.0791015625},
        {0x000F, 0x7770, {0x000F, 0x0010, 0x0222}, 0.0791015625},
        {0x0090, 0xEEEE, {0x0090, 0x2000, 0x8880}, -0.0791015625},
        {0x00A0, 0x0EEE, {0x00A0, 0x0002, 0x1110}, -0.0791015625},
        {0x00B0, 0x0EEE, {0x00B0, 0x0002, 0x1110}, -0.0791015625},
        {0x00C0, 0xEEE0, {0x00C0, 0x0020, 0x2220}, 0.0791015625},
        {0x00D0, 0xEEEE, {0x00D0, 0x2000, 0x8880}, -0.0791015625},
        {0x00F0, 0xEEE0, {0x00F0, 0x0020, 0x2220}, -0.0791015625},
        {0x0900, 0x5555, {0x0900, 0x4000, 0x0808}, 0.0703125},
        {0x0A00, 0x0555, {0x0A00, 0x0004, 0x0101}, -0.0703125},
        {0x0B00, 0x0555, {0x0B00, 0x0004, 0x0101}, -0.0703125},
        {0x0C00, 0x5550, {0x0C00, 0x0040, 0x0202}, -0.0703125},
        {0x0D00, 0x5555, {0x0D00, 0x4000, 0x0808}, 0.0703125},
        {0x0F00, 0x5550, {0x0F00, 0x0040, 0x0202}, 0.0703125},
        {0x0006, 0x7007, {0x0006, 0x0011, 0x0333}, -0.059326171875},
        {0x000B, 0x7007, {0x000B, 0x0011, 0x0333}, 0.059326171875},
    };
    const std::vector<listed> six_differential = {
        {0x000B, 0x0008, {0x000B, 0x0010, 0x2020, 0x0A0A, 0x5000}, 0.00061798095703125},
        {0x000B, 0x8080, {0x000B, 0x0010, 0x2020, 0x0A0A, 0x5000}, 0.00061798095703125},
        {0x000F, 0x0088, {0x000F, 0x0100, 0x4040, 0x0AA0, 0x6000}, 0.0004634857177734375},
        {0x000F, 0x0808, {0x000F, 0x0100, 0x4040, 0x0AA0, 0x6000}, 0.0004634857177734375},
        {0x00B0, 0x0001, {0x00B0, 0x0020, 0x0202, 0x0505, 0x0005}, 0.0004119873046875},
        {0x00B0, 0x1010, {0x00B0, 0x0020, 0x0202, 0x0505, 0x0005}, 0.0004119873046875},
        {0x0B00, 0x0002, {0x0B00, 0x0040, 0x2022, 0x0B0B, 0x0050}, 0.0004119873046875},
        {0x0B00, 0x2020, {0x0B00, 0x0040, 0x2022, 0x0B0B, 0x0050}, 0.0004119873046875},
        {0xB000, 0x0002, {0xB000, 0x0080, 0x2022, 0x0B0B, 0x0050}, 0.0004119873046875},
        {0xB000, 0x2020, {0xB000, 0x0080, 0x2022, 0x0B0B, 0x0050}, 0.0004119873046875},
    };
    const std::vector<listed> six_linear = {
        {0x0033, 0x8888, {0x0033, 0x3003, 0x9009, 0x9000, 0x8000}, 0.01483154296875},
        {0x3030, 0x7777, {0x3030, 0xA00A, 0x0009, 0x1000, 0x0888}, 0.0111236572265625},
        {0x3300, 0xEEEE, {0x3300, 0xC00C, 0x0090, 0x2000, 0x8880}, -0.0111236572265625},
        {0x3030, 0x5555, {0x3030, 0xA00A, 0x0900, 0x4000, 0x0808}, 0.0098876953125},
        {0x0033, 0xDDDD, {0x0033, 0x3003, 0x9009, 0x9000, 0x8808}, -0.008342742919921875},
        {0x0088, 0x8880, {0x0088, 0x3333, 0xF00F, 0x0090, 0x2000}, 0.008342742919921875},
        {0x3003, 0xFFFF, {0x3003, 0x9009, 0x9000, 0x8000, 0x8888}, 0.008342742919921875},
        {0x3033, 0x7777, {0x3033, 0xB00B, 0x0009, 0x1000, 0x0888}, -0.008342742919921875},
        {0x0003, 0x5555, {0x0003, 0x1001, 0x0999, 0x7000, 0x0808}, -0.007415771484375},
        {0x0003, 0xCCCC, {0x0003, 0x1001, 0x0999, 0x7000, 0x8800}, 0.007415771484375},
    };
    const spn::network four = heys_rounds(4);
    const spn::network six = heys_rounds(6);
    const unsigned end4 = spn::distinguisher_end(four);
    const unsigned end6 = spn::distinguisher_end(six);
    expect_list(spn::best_trails(four, statistic::differential, end4, {.top = 20}),
                four_differential);
    expect_list(spn::best_trails(four, statistic::linear, end4, {.top = 20}), four_linear);
    expect_list(spn::best_trails(six, statistic::differential, end6, {.top = 10}),
                six_differential);
    expect_list(spn::best_trails(six, statistic::linear, end6, {.top = 10}), six_linear);
}

// ---- An enumeration of every trail down to a weight ----

// The S-layers of the segment [0, end) and, after each, the steps up to the next.
struct layers_of {
    std::vector<unsigned> at; // the S-layers' steps
};

layers_of s_layers(const spn::network &n, unsigned end) {
    layers_of l;
    for (unsigned i = 0; i < end; ++i) {
        if (n.steps[i].kind == spn::step_kind::subst) {
            l.at.push_back(i);
        }
    }
    return l;
}

// A value carried from step from to step to: the P-layers between move its bits.
unsigned carried(const spn::network &n, unsigned from, unsigned to, unsigned v) {
    for (unsigned i = from; i < to; ++i) {
        if (n.steps[i].kind == spn::step_kind::perm) {
            v = reference::permute(n, v, false);
        }
    }
    return v;
}

struct found_trail {
    long double product; // of count / 16, or of LAT / 8 (the bias is half of it)
    unsigned input;
    unsigned output;
    std::vector<unsigned> layers;
};

// Every trail of the segment whose product has magnitude at least least, from every input (or
// from those of only, when given): a walk over the S-layers cut by the best product of the
// layers still to come, which a dynamic program over every value gives (the best of every
// output of a layer, then nibble by nibble back to its inputs).
std::vector<found_trail> every_trail_down_to(const spn::network &n, statistic kind, unsigned end,
                                             long double least,
                                             const std::vector<unsigned> *only = nullptr) {
    const reference::sbox_tables t = reference::tables_of(n.sbox);
    const bool linear = kind == statistic::linear;
    const unsigned size = 1U << n.width;
    const unsigned nibbles = n.width / 4;
    const layers_of l = s_layers(n, end);
    const unsigned count = static_cast<unsigned>(l.at.size());
    const auto next_step = [&](unsigned r) { return r + 1 < count ? l.at[r + 1] : end; };
    const auto factor = [&](unsigned a, unsigned b) {
        return linear ? static_cast<long double>(t.lat[a][b]) / 8.0L
                      : static_cast<long double>(t.ddt[a][b]) / 16.0L;
    };
    std::vector<std::vector<long double>> best(count + 1, std::vector<long double>(size, 1.0L));
    for (unsigned r = count; r-- > 0;) {
        std::vector<long double> h(size);
        for (unsigned y = 0; y < size; ++y) {
            h[y] = best[r + 1][carried(n, l.at[r] + 1, next_step(r), y)];
        }
        for (unsigned j = 0; j < nibbles; ++j) {
            std::vector<long double> g(size, 0.0L);
            for (unsigned v = 0; v < size; ++v) {
                const unsigned a = (v >> (4 * j)) & 0xFU;
                const unsigned rest = v & ~(0xFU << (4 * j));
                for (unsigned b = 0; b < 16; ++b) {
                    g[v] = std::max(g[v], std::fabs(factor(a, b)) * h[rest | b << (4 * j)]);
                }
            }
            h.swap(g);
        }
        best[r] = h;
    }
    const long double cut = least * (1 - 1e-12L);
    std::vector<found_trail> found;
    std::vector<unsigned> at(count);
    std::function<void(unsigned, unsigned, long double, unsigned)> layer;
    std::function<void(unsigned, unsigned, unsigned, unsigned, long double, unsigned)> nibble =
        [&](unsigned r, unsigned in, unsigned j, unsigned out, long double p, unsigned input) {
            if (j == nibbles) {
                const unsigned next = carried(n, l.at[r] + 1, next_step(r), out);
                if (std::fabs(p) * best[r + 1][next] < cut) {
                    return;
                }
                if (r + 1 == count) {
                    found.push_back({p, input, next, at});
                    return;
                }
                layer(r + 1, next, p, input);
                return;
            }
            const unsigned a = (in >> (4 * j)) & 0xFU;
            for (unsigned b = 0; b < 16; ++b) {
                if (factor(a, b) != 0) {
                    nibble(r, in, j + 1, out | b << (4 * j), p * factor(a, b), input);
                }
            }
        };
    layer = [&](unsigned r, unsigned in, long double p, unsigned input) {
        if (std::fabs(p) * best[r][in] < cut) {
            return;
        }
        at[r] = in;
        nibble(r, in, 0, 0, p, input);
    };
    for (unsigned x = 1; x < size; ++x) {
        if (only == nullptr || std::find(only->begin(), only->end(), x) != only->end()) {
            layer(0, carried(n, 0, l.at[0], x), 1.0L, x);
        }
    }
    // best first, then by input, output and the layers' values
    std::sort(found.begin(), found.end(), [](const found_trail &a, const found_trail &b) {
        const long double pa = std::fabs(a.product);
        const long double pb = std::fabs(b.product);
        if (pa != pb) {
            return pa > pb;
        }
        return std::tie(a.input, a.output, a.layers) < std::tie(b.input, b.output, b.layers);
    });
    return found;
}

std::string numbers(const std::uint8_t *v, unsigned count) {
    std::string s;
    for (unsigned i = 0; i < count; ++i) {
        s += ' ';
        s += std::to_string(v[i]);
    }
    return s;
}

spn::network random_network(unsigned seed, unsigned width, const std::string &keys,
                            const std::string &steps) {
    test::rng r(seed);
    std::uint8_t sbox[16];
    test::random_subst(r, sbox);
    std::vector<std::uint8_t> pbox(width);
    for (unsigned i = 0; i < width; ++i) {
        pbox[i] = static_cast<std::uint8_t>(i);
    }
    std::shuffle(pbox.begin(), pbox.end(), r);
    std::string text = "width " + std::to_string(width);
    text += "\nsbox" + numbers(sbox, 16);
    text += "\npbox" + numbers(pbox.data(), width);
    text += "\nkeys " + keys;
    text += "\nsteps " + steps;
    text += '\n';
    return parsed(text);
}

// The search's best 25 from every input, on random networks of up to nine S-layers (odd shapes
// among them: two P-layers in a row, two S-layers with none between), are the enumeration's
// first 25 in the same order; and on deeper ones the best trail is the enumeration's best.
TEST(BestTrailsDeep, RandomNetworksGiveTheEnumeratedList) {
    struct deep_case {
        std::string name;
        spn::network n;
        unsigned top;
    };
    const std::string keys = "A B C D E F G H I J";
    const deep_case cases[] = {
        {"8 bits, 9 layers",
         random_network(1, 8, keys, "A S P B S P C S P D S P E S P F S P G S P H S P I S J"), 25},
        {"8 bits, odd shape", random_network(2, 8, keys, "A S P P B S S P C S P D S S P P E S F"),
         25},
        {"16 bits, 6 layers", random_network(3, 16, keys, "A S P B S P C S P D S P E S P F S G"),
         25},
        {"16 bits, odd shape", random_network(4, 16, keys, "A S S P B S P P C S P D S E"), 25},
        {"16 bits, 12 layers",
         random_network(5, 16, "A B",
                        "A S P B S P A S P B S P A S P B S P A S P B S P A S P B S P A S P B S A"),
         1},
    };
    for (const deep_case &c : cases) {
        for (const statistic kind : {statistic::differential, statistic::linear}) {
            const unsigned end = spn::distinguisher_end(c.n);
            SCOPED_TRACE(c.name +
                         (kind == statistic::differential ? ", differential" : ", linear"));
            const std::vector<spn::trail> ts = spn::best_trails(c.n, kind, end, {.top = c.top});
            ASSERT_EQ(ts.size(), c.top);
            const double last =
                std::fabs(value_of(ts.back())) * (kind == statistic::linear ? 2 : 1);
            const std::vector<found_trail> all = every_trail_down_to(c.n, kind, end, last);
            ASSERT_GE(all.size(), ts.size());
            for (std::size_t i = 0; i < ts.size(); ++i) {
                SCOPED_TRACE("trail " + std::to_string(i + 1));
                const double product = value_of(ts[i]) * (kind == statistic::linear ? 2 : 1);
                EXPECT_EQ(static_cast<long double>(product), all[i].product);
                EXPECT_EQ(ts[i].input, all[i].input);
                EXPECT_EQ(ts[i].output, all[i].output);
                EXPECT_EQ(std::vector<unsigned>(ts[i].at_layer, ts[i].at_layer + ts[i].layers),
                          all[i].layers);
            }
        }
    }
}

// From one input (as an attack chooses its trail), the search's best few are the enumeration's
// from that input: on shallow networks, which the search goes through without its bounds, and
// on deep ones, where it makes them after all (Heys' eight rounds: from 0x0001, not from
// 0x0B00); and from one input to one output, the best trail between them.
TEST(BestTrailsDeep, FromOneInputGivesTheEnumeratedList) {
    struct one_input_case {
        std::string name;
        spn::network n;
        bool to_output; // the search to the first input's best output is quick here
    };
    const std::string keys = "A B C D E F G H I J";
    const one_input_case cases[] = {
        {"Heys, 4 rounds", heys_rounds(4), true},
        {"Heys, 8 rounds", heys_rounds(8), false},
        {"8 bits, 9 layers",
         random_network(1, 8, keys, "A S P B S P C S P D S P E S P F S P G S P H S P I S J"), true},
    };
    constexpr unsigned top = 3;
    for (const one_input_case &c : cases) {
        const unsigned end = spn::distinguisher_end(c.n);
        const auto mask = static_cast<unsigned>(spn::block_mask(c.n));
        const std::vector<unsigned> inputs = {mask == 0xFF ? 0x00B0U : 0x0B00U, 0x0001U, 0x0033U,
                                              mask};
        for (const statistic kind : {statistic::differential, statistic::linear}) {
            const double scale = kind == statistic::linear ? 2 : 1; // correlations
            std::vector<std::vector<spn::trail>> found;
            double least = 1;
            for (const unsigned input : inputs) {
                const spn::block from = input;
                found.push_back(spn::best_trails(c.n, kind, end, {.input = &from, .top = top}));
                ASSERT_FALSE(found.back().empty());
                least = std::min(least, std::fabs(value_of(found.back().back())) * scale);
            }
            const std::vector<found_trail> all =
                every_trail_down_to(c.n, kind, end, least, &inputs);
            for (std::size_t k = 0; k < inputs.size(); ++k) {
                SCOPED_TRACE(c.name +
                             (kind == statistic::differential ? ", differential" : ", linear") +
                             ", input " + std::to_string(inputs[k]));
                std::vector<found_trail> from;
                std::copy_if(all.begin(), all.end(), std::back_inserter(from),
                             [&](const found_trail &t) { return t.input == inputs[k]; });
                const std::vector<spn::trail> &ts = found[k];
                ASSERT_EQ(ts.size(), std::min<std::size_t>(top, from.size()));
                for (std::size_t i = 0; i < ts.size(); ++i) {
                    EXPECT_EQ(static_cast<long double>(value_of(ts[i]) * scale), from[i].product);
                    EXPECT_EQ(ts[i].input, inputs[k]);
                    EXPECT_EQ(ts[i].output, from[i].output);
                    EXPECT_EQ(std::vector<unsigned>(ts[i].at_layer, ts[i].at_layer + ts[i].layers),
                              from[i].layers);
                }
                if (!c.to_output || k > 0) {
                    continue;
                }
                const spn::block in = inputs[k];
                const spn::block out = from[0].output;
                const std::vector<spn::trail> one =
                    spn::best_trails(c.n, kind, end, {.input = &in, .output = &out, .top = 1});
                ASSERT_EQ(one.size(), 1U);
                EXPECT_EQ(static_cast<long double>(value_of(one[0]) * scale), from[0].product);
                EXPECT_EQ(std::vector<unsigned>(one[0].at_layer, one[0].at_layer + one[0].layers),
                          from[0].layers);
            }
        }
    }
}

// The R-round search of study/trail_search.hpp, a different program, finds the same best weights
// on Heys' tables: the R S-layers of R + 1 rounds, every one but the last.
TEST(BestTrailsDeep, HeysBestIsTheRoundSearchsBest) {
    const std::uint8_t sbox[16] = {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7};
    const std::uint8_t pbox[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    const spn::round_model m = spn::uniform_rounds(16, sbox, 11, pbox);
    for (const statistic kind : {statistic::differential, statistic::linear}) {
        const std::vector<spn::search_result> rows = spn::best_trail_table(m, kind, 11, {});
        for (const unsigned layers : {3U, 7U, 11U}) {
            SCOPED_TRACE(std::to_string(layers) + " S-layers");
            const spn::network n = heys_rounds(layers + 1);
            const std::vector<spn::trail> best =
                spn::best_trails(n, kind, spn::distinguisher_end(n), {.top = 1});
            ASSERT_EQ(best.size(), 1U);
            ASSERT_TRUE(rows[layers - 1].optimal);
            // a probability, or twice the bias: the correlation
            const double product =
                std::fabs(value_of(best[0])) * (kind == statistic::linear ? 2 : 1);
            EXPECT_NEAR(-std::log2(product), spn::weight_bits(rows[layers - 1].trail.weight), 1e-9);
        }
    }
}

} // namespace
