// Differential and linear cryptanalysis against an independent reference
// (reference/cryptanalysis.hpp): the best characteristics and trails against an enumeration of
// all of them, every trail's numbers against the S-box's tables, exact values and means over
// keys against counts over every input, Heys' worked numbers, the last-round counters pair by
// pair, Matsui's first algorithm, and the full attacks by the keys they find.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "reference/cryptanalysis.hpp"
#include "reference/heys.hpp"
#include "study/full_attack.hpp"
#include "study/keygen.hpp"
#include "study/network.hpp"
#include "study/trails.hpp"
#include "support.hpp"

namespace {

using spn::statistic;
constexpr statistic kinds[] = {statistic::differential, statistic::linear};

const char *name_of(statistic k) {
    return k == statistic::differential ? "differential" : "linear";
}

// ---- Networks ----

spn::network tool(spn::cipher_kind kind, std::uint64_t seed) {
    spn::config c{};
    spn::seeded_config(seed, c);
    spn::network n;
    spn::tool_network(kind, c.perm, c.subst, n);
    return n;
}

spn::network parsed(const std::string &text) {
    spn::network n;
    spn::parse_error e;
    EXPECT_TRUE(spn::parse_network(text, n, e)) << e.line << ": " << e.message;
    return n;
}

std::string numbers(const std::uint8_t *v, unsigned count) {
    std::string s;
    for (unsigned i = 0; i < count; ++i) {
        s += ' ';
        s += std::to_string(v[i]);
    }
    return s;
}

// An 8-bit network of random tables (seeded) on the given steps and keys.
spn::network random_network(unsigned seed, const std::string &keys, const std::string &steps) {
    test::rng r(seed);
    std::uint8_t sbox[16];
    std::uint8_t pbox[8];
    test::random_subst(r, sbox);
    test::random_perm(r, pbox);
    return parsed("width 8\nsbox" + numbers(sbox, 16) + "\npbox" + numbers(pbox, 8) + "\nkeys " +
                  keys + "\nsteps " + steps + "\n");
}

// Heys' S-box and P-box on two rounds.
spn::network heys_two_rounds() {
    return parsed("width 16\n"
                  "sbox 14 4 13 1 2 15 11 8 3 10 6 12 5 9 0 7\n"
                  "pbox 0 4 8 12 1 5 9 13 2 6 10 14 3 7 11 15\n"
                  "keys K1 K2 K3\n"
                  "steps K1 S P K2 S K3\n");
}

spn::network heys() {
    spn::network n;
    spn::heys_network(n);
    return n;
}

struct named_network {
    std::string name;
    spn::network n;
};

// The 8-bit networks searched exhaustively over every input: the tools' two ciphers on seeded
// tables, and random tables on shapes of two and three S-layers (a final key or a final P-layer,
// two P-layers in a row, two S-layers with no P-layer between, a key used twice).
std::vector<named_network> small_networks() {
    return {
        {"whitened seed 1", tool(spn::cipher_kind::whitened, 1)},
        {"whitened seed 2", tool(spn::cipher_kind::whitened, 2)},
        {"final seed 1", tool(spn::cipher_kind::final_perm, 1)},
        {"final seed 3", tool(spn::cipher_kind::final_perm, 3)},
        {"random 2 layers", random_network(11, "K0 K1 K2", "K0 S P K1 S K2")},
        {"random 2 layers, P last", random_network(12, "K0 K1", "K0 S P K1 S P")},
        {"random 3 layers", random_network(13, "K0 K1 K2 K3", "K0 S P K1 S P K2 S K3")},
        {"random 3 layers, odd shape", random_network(14, "A B C", "A S P P B S C S P A")},
    };
}

void random_keys(test::rng &r, const spn::network &n, spn::block keys[spn::max_round_keys]) {
    for (unsigned k = 0; k < spn::max_round_keys; ++k) {
        keys[k] = static_cast<spn::block>(r() & reference::all_ones(n));
    }
}

// A trail's probability, or its bias.
double value_of(const spn::trail &t) {
    return t.kind == statistic::differential ? t.probability : t.bias;
}

unsigned layers_before(const spn::network &n, unsigned end) {
    unsigned count = 0;
    for (unsigned i = 0; i < end; ++i) {
        count += n.steps[i].kind == spn::step_kind::subst ? 1 : 0;
    }
    return count;
}

// ---- Trails compared ----

// What tells trails apart: the input, the output and the value entering each S-layer.
using trail_id = std::tuple<unsigned, unsigned, std::vector<unsigned>>;

trail_id id_of(const spn::trail &t) {
    return {t.input, t.output, std::vector<unsigned>(t.at_layer, t.at_layer + t.layers)};
}

trail_id id_of(const reference::found_trail &t) {
    return {t.input, t.output, t.at_layer};
}

// A trail's numbers from its own fields: its values chain through the network's steps from its
// input (P-layers move the bits, key mixings leave them, each S-layer's input is the value its
// listed S-boxes start from and its output the one they give), it lists exactly the active
// S-boxes with their table entries, and its value is theirs, as a double and as a fraction, with
// the weight it gives.
void expect_consistent(const spn::network &n, const spn::trail &t,
                       const reference::sbox_tables &tables) {
    SCOPED_TRACE("trail from " + std::to_string(t.input) + " to " + std::to_string(t.output));
    ASSERT_EQ(t.layers, layers_before(n, t.end));
    unsigned v = t.input;
    unsigned layer = 0;
    unsigned listed = 0;
    std::int64_t product = 1;
    for (unsigned i = 0; i < t.end; ++i) {
        const spn::step s = n.steps[i];
        if (s.kind == spn::step_kind::perm) {
            v = reference::permute(n, v, false);
        }
        if (s.kind != spn::step_kind::subst) {
            continue;
        }
        EXPECT_EQ(t.at_layer[layer], v) << "S-layer " << layer + 1;
        unsigned out = 0;
        for (unsigned j = 0; j < reference::nibbles_of(n); ++j) {
            const unsigned a = (v >> (4 * j)) & 0xFU;
            const spn::trail_sbox *box = nullptr;
            for (unsigned b = 0; b < t.sbox_count; ++b) {
                if (t.sboxes[b].layer == layer + 1 && t.sboxes[b].position == j) {
                    EXPECT_EQ(box, nullptr) << "S-box listed twice";
                    box = &t.sboxes[b];
                }
            }
            if (a == 0) {
                EXPECT_EQ(box, nullptr) << "inactive S-box " << j << " listed";
                continue;
            }
            if (box == nullptr) {
                ADD_FAILURE() << "active S-box " << j << " of layer " << layer + 1 << " missing";
                return;
            }
            ++listed;
            EXPECT_EQ(box->in, a);
            const int entry = t.kind == statistic::differential ? tables.ddt[a][box->out]
                                                                : tables.lat[a][box->out];
            EXPECT_NE(entry, 0);
            EXPECT_EQ(box->entry, entry);
            product *= entry;
            out |= box->out << (4 * j);
        }
        v = out;
        ++layer;
    }
    EXPECT_EQ(t.output, v);
    EXPECT_EQ(t.sbox_count, listed);
    const double value = reference::value_of(t.kind, product, listed);
    EXPECT_EQ(value_of(t), value);
    EXPECT_EQ(t.kind == statistic::differential ? t.bias : t.probability, 0.0);
    EXPECT_DOUBLE_EQ(t.weight, reference::weight_of(t.kind, value));
    EXPECT_EQ(std::ldexp(static_cast<double>(t.numerator), -static_cast<int>(t.denominator_log2)),
              value);
    EXPECT_EQ(reference::reduced(t.numerator, static_cast<int>(t.denominator_log2)),
              reference::fraction_of(t.kind, product, listed));
}

// The library's best trails of [0, end) against the enumeration of all of them, from one input
// or every one, to one output or any, touching some nibbles or any: asked for one more than the
// best set holds, the search gives the best set, in the documented order, then a worse trail if
// there is one.
void expect_best_is_brute_force(const spn::network &n, statistic kind, unsigned end,
                                const spn::block *input, const spn::block *output,
                                spn::block touch = 0) {
    const std::vector<unsigned> inputs = input != nullptr
                                             ? std::vector<unsigned>{static_cast<unsigned>(*input)}
                                             : reference::every_input(n);
    const unsigned wanted = output != nullptr ? static_cast<unsigned>(*output) : 0;
    const unsigned touched = reference::active_nibbles(n, touch);
    const std::function<bool(unsigned)> accept = [=](unsigned v) {
        return (output == nullptr || v == wanted) && (touch == 0 || (v & touched) != 0);
    };
    const reference::enumeration all = reference::all_trails(n, kind, end, inputs, accept);

    spn::trail_query q;
    q.input = input;
    q.output = output;
    q.touch = touch;
    q.top = static_cast<unsigned>(all.best_set.size() + 1);
    const std::vector<spn::trail> found = spn::best_trails(n, kind, end, q);
    if (all.best_set.empty()) {
        EXPECT_TRUE(found.empty());
        return;
    }
    ASSERT_GE(found.size(), all.best_set.size());
    ASSERT_LE(found.size(), all.best_set.size() + 1);

    std::map<trail_id, double> expected;
    for (const auto &t : all.best_set) {
        expected[id_of(t)] = t.value;
    }
    ASSERT_EQ(expected.size(), all.best_set.size()) << "the enumeration found a trail twice";
    for (std::size_t i = 0; i < all.best_set.size(); ++i) {
        const auto it = expected.find(id_of(found[i]));
        ASSERT_NE(it, expected.end())
            << "trail " << i << " from " << found[i].input << " to " << found[i].output
            << " (value " << value_of(found[i]) << ") is not among the best, of " << all.best;
        EXPECT_EQ(value_of(found[i]), it->second);
        EXPECT_EQ(found[i].kind, kind);
        EXPECT_EQ(found[i].end, end);
        expected.erase(it);
    }
    if (found.size() > all.best_set.size()) {
        EXPECT_LT(std::fabs(value_of(found.back())), all.best);
        EXPECT_LT(all.best_set.size(), all.trails) << "the enumeration saw no worse trail";
    } else {
        EXPECT_EQ(all.best_set.size(), all.trails) << "a worse trail exists but was not given";
    }
    // Best first, ties by input, output, then the layers' values.
    for (std::size_t i = 1; i < found.size(); ++i) {
        const double a = std::fabs(value_of(found[i - 1]));
        const double b = std::fabs(value_of(found[i]));
        EXPECT_TRUE(a > b || (a == b && id_of(found[i - 1]) < id_of(found[i])))
            << "trails " << i - 1 << " and " << i << " out of order";
    }
    // Asked for fewer than the best set holds: the first of the set in that order, whichever
    // of its trails the search meets first.
    std::vector<trail_id> in_order;
    for (const auto &t : all.best_set) {
        in_order.push_back(id_of(t));
    }
    std::sort(in_order.begin(), in_order.end());
    const std::size_t size = in_order.size();
    for (const std::size_t top : {std::size_t{1}, size / 2, size - 1}) {
        if (top == 0 || top >= size) {
            continue;
        }
        q.top = static_cast<unsigned>(top);
        const std::vector<spn::trail> first = spn::best_trails(n, kind, end, q);
        ASSERT_EQ(first.size(), top) << "--top " << top << " of " << size << " tied";
        for (std::size_t i = 0; i < top; ++i) {
            EXPECT_EQ(id_of(first[i]), in_order[i])
                << "trail " << i << " of --top " << top << ", " << size << " tied";
        }
    }
}

// ---- The reference's own footing ----

// The reference tables on Heys' S-box give the entries his tutorial works with, and obey the
// identities every bijective S-box's tables obey.
TEST(CryptanalysisReference, TablesOfHeysSboxAreTheTutorials) {
    const spn::network n = heys();
    const reference::sbox_tables t = reference::tables_of(n.sbox);
    EXPECT_EQ(t.ddt[0xB][0x2], 8);
    EXPECT_EQ(t.ddt[0x4][0x6], 6);
    EXPECT_EQ(t.ddt[0x2][0x5], 6);
    EXPECT_EQ(t.lat[0xB][0x4], 4);
    EXPECT_EQ(t.lat[0x4][0x5], -4);
    for (unsigned a = 0; a < 16; ++a) {
        int rows = 0;
        int squares = 0;
        for (unsigned b = 0; b < 16; ++b) {
            rows += t.ddt[a][b];
            squares += t.lat[a][b] * t.lat[a][b];
        }
        EXPECT_EQ(rows, 16);
        EXPECT_EQ(squares, 64);
    }
    // The reference's stepping is Heys' cipher as the independent model writes it.
    test::rng r(1);
    spn::block keys[spn::max_round_keys] = {};
    std::uint16_t model_keys[5];
    for (unsigned k = 0; k < 5; ++k) {
        keys[k] = static_cast<std::uint16_t>(r());
        model_keys[k] = keys[k];
    }
    for (unsigned x = 0; x < 65536; x += 97) {
        ASSERT_EQ(reference::encipher(n, x, keys),
                  reference::heys_encrypt(static_cast<std::uint16_t>(x), model_keys));
    }
}

// ---- The best trails ----

// Segments of up to two S-layers are enumerated from every input; three S-layers make some
// 10^8 linear trails from every input, so those are enumerated from a sample of inputs, one at
// a time.
TEST(BestTrails, SmallNetworksGiveTheEnumeratedBestSet) {
    const spn::block sample[] = {0x01, 0x80, 0x11, 0x0F, 0xF0, 0x5A, 0xFF};
    for (const auto &[name, n] : small_networks()) {
        const bool tool_preset = spn::is_tool_network(n);
        for (const statistic kind : kinds) {
            // Every end of the tools' ciphers but the one crossing no S-layer; the attacks'
            // segment and the whole network of the others.
            std::vector<unsigned> ends;
            if (tool_preset) {
                for (unsigned end = 2; end <= n.step_count; ++end) {
                    ends.push_back(end);
                }
            } else {
                ends = {spn::distinguisher_end(n), n.step_count};
            }
            for (const unsigned end : ends) {
                SCOPED_TRACE(name + ", " + name_of(kind) + ", steps [0, " + std::to_string(end) +
                             ")");
                if (layers_before(n, end) <= 2) {
                    expect_best_is_brute_force(n, kind, end, nullptr, nullptr);
                    continue;
                }
                for (const spn::block a : sample) {
                    SCOPED_TRACE("input " + std::to_string(a));
                    expect_best_is_brute_force(n, kind, end, &a, nullptr);
                }
            }
        }
    }
}

// A 16-bit network is too wide to enumerate from every input; from one input at a time it is
// not, including inputs with several active S-boxes, and with the output fixed too.
TEST(BestTrails, OneInputOfA16BitNetworkGivesTheEnumeratedBestSet) {
    const spn::network n = heys_two_rounds();
    const spn::block inputs[] = {0x0001, 0x0B00, 0x8000, 0x0F00, 0x0110, 0x1001, 0x2222};
    for (const statistic kind : kinds) {
        for (const unsigned end : {spn::distinguisher_end(n), n.step_count}) {
            for (const spn::block a : inputs) {
                SCOPED_TRACE(std::string(name_of(kind)) + ", steps [0, " + std::to_string(end) +
                             "), input " + std::to_string(a));
                expect_best_is_brute_force(n, kind, end, &a, nullptr);
            }
        }
    }
    // To a given output, and to outputs that touch given nibbles.
    const spn::block a = 0x0B00;
    for (const statistic kind : kinds) {
        for (const spn::block d : {spn::block{0x0022}, spn::block{0x0600}, spn::block{0x4444}}) {
            SCOPED_TRACE(std::string(name_of(kind)) + " to " + std::to_string(d));
            expect_best_is_brute_force(n, kind, n.step_count, &a, &d);
        }
        for (const spn::block touch :
             {spn::block{0x000F}, spn::block{0x0F00}, spn::block{0x1010}}) {
            SCOPED_TRACE(std::string(name_of(kind)) + " touching " + std::to_string(touch));
            expect_best_is_brute_force(n, kind, n.step_count, &a, nullptr, touch);
        }
    }
}

// Every trail a search lists, from every input and from one, for both statistics: its values,
// S-boxes, entries and weights agree with one another and with the reference tables, and the
// search returns at most top of them.
TEST(BestTrails, EveryListedTrailIsItsSboxesEntriesAndChains) {
    std::vector<named_network> nets = small_networks();
    nets.push_back({"heys two rounds", heys_two_rounds()});
    nets.push_back({"heys", heys()});
    for (const auto &[name, n] : nets) {
        const reference::sbox_tables tables = reference::tables_of(n.sbox);
        const spn::block a = n.width == 16 ? 0x0B00 : 0x10;
        for (const statistic kind : kinds) {
            for (const unsigned end : {spn::distinguisher_end(n), n.step_count}) {
                SCOPED_TRACE(name + ", " + name_of(kind) + ", steps [0, " + std::to_string(end) +
                             ")");
                spn::trail_query every;
                every.top = 12;
                spn::trail_query one;
                one.input = &a;
                for (const spn::trail_query *q : {&every, &one}) {
                    if (n.width == 16 && q->input == nullptr) {
                        continue;
                    }
                    const std::vector<spn::trail> ts = spn::best_trails(n, kind, end, *q);
                    EXPECT_FALSE(ts.empty());
                    EXPECT_LE(ts.size(), q->top);
                    for (const spn::trail &t : ts) {
                        if (q->input != nullptr) {
                            EXPECT_EQ(t.input, *q->input);
                        }
                        expect_consistent(n, t, tables);
                    }
                }
            }
        }
    }
}

// ---- Exact values and means over keys ----

// A segment's codebook is the steps, and the exact probability and bias of each listed trail's
// ends are the counts over every input, under random keys.
TEST(ExactValues, ProbabilityAndBiasAreCountsOverEveryInput) {
    std::vector<named_network> nets = small_networks();
    nets.push_back({"heys two rounds", heys_two_rounds()});
    test::rng r(20);
    for (const auto &[name, n] : nets) {
        const double blocks = std::ldexp(1.0, static_cast<int>(n.width));
        for (unsigned trial = 0; trial < 2; ++trial) {
            spn::block keys[spn::max_round_keys];
            random_keys(r, n, keys);
            for (const unsigned end : {spn::distinguisher_end(n), n.step_count}) {
                SCOPED_TRACE(name + ", steps [0, " + std::to_string(end) + ")");
                std::vector<spn::block> book(std::size_t{1} << n.width);
                spn::segment_codebook(n, end, keys, book.data());
                for (unsigned x = 0; x < book.size(); x += n.width == 16 ? 61 : 1) {
                    ASSERT_EQ(book[x], reference::run(n, 0, end, x, keys)) << x;
                }
                const spn::block a = n.width == 16 ? 0x0B00 : 0x20;
                spn::trail_query q;
                q.top = 3;
                if (n.width == 16) {
                    q.input = &a;
                }
                for (const statistic kind : kinds) {
                    for (const spn::trail &t : spn::best_trails(n, kind, end, q)) {
                        if (kind == statistic::differential) {
                            EXPECT_EQ(
                                spn::exact_probability(n, book.data(), t.input, t.output),
                                reference::differential_count(n, end, keys, t.input, t.output) /
                                    blocks);
                        } else {
                            EXPECT_EQ(spn::exact_bias(n, book.data(), t.input, t.output),
                                      reference::linear_count(n, end, keys, t.input, t.output) /
                                              blocks -
                                          0.5);
                        }
                    }
                }
            }
        }
    }
}

// On whitened the keys that matter hold at most 16 bits, so the mean is over every one of
// their values: it is the reference's average over every value of both round keys.
TEST(ExactValues, MeanOverKeysOnWhitenedIsTheAverageOverEveryKey) {
    const spn::network n = tool(spn::cipher_kind::whitened, 4);
    struct segment {
        unsigned end;
        unsigned matter;    // the round keys mixed in before the segment's last S-layer
        std::uint64_t keys; // the values the mean is over
    };
    const segment segments[] = {{spn::distinguisher_end(n), 0x1, 256}, {n.step_count, 0x3, 65536}};
    for (const segment &s : segments) {
        EXPECT_EQ(spn::keys_that_matter(n, s.end), s.matter);
        for (const statistic kind : kinds) {
            SCOPED_TRACE(std::string(name_of(kind)) + ", steps [0, " + std::to_string(s.end) + ")");
            spn::trail_query q;
            q.top = 3;
            const std::vector<spn::trail> ts = spn::best_trails(n, kind, s.end, q);
            ASSERT_EQ(ts.size(), 3U);
            const spn::key_mean mean = spn::mean_over_keys(n, s.end, ts, 100, 9);
            EXPECT_FALSE(mean.sampled);
            EXPECT_EQ(mean.keys_counted, s.keys);
            ASSERT_EQ(mean.values.size(), ts.size());
            // Every value of K0 and K1, whichever matter, each trail counted over every input.
            // The layers are looked up in tables of the reference's values for every byte, as
            // 2^24 blocks would take long stepped one at a time.
            std::vector<std::vector<unsigned>> layer(s.end);
            for (unsigned i = 0; i < s.end; ++i) {
                if (n.steps[i].kind != spn::step_kind::key) {
                    for (unsigned x = 0; x < 256; ++x) {
                        layer[i].push_back(reference::apply(n, n.steps[i], x, nullptr));
                    }
                }
            }
            std::vector<std::uint64_t> sums(ts.size(), 0);
            std::vector<unsigned> v(256);
            for (unsigned key = 0; key < 65536; ++key) {
                const unsigned keys[2] = {key >> 8, key & 0xFF};
                for (unsigned x = 0; x < 256; ++x) {
                    unsigned b = x;
                    for (unsigned i = 0; i < s.end; ++i) {
                        b = layer[i].empty() ? b ^ keys[n.steps[i].key] : layer[i][b];
                    }
                    v[x] = b;
                }
                for (std::size_t i = 0; i < ts.size(); ++i) {
                    int count = 0;
                    for (unsigned x = 0; x < 256; ++x) {
                        if (kind == statistic::differential) {
                            count += (v[x] ^ v[x ^ ts[i].input]) == ts[i].output ? 1 : 0;
                        } else {
                            count += reference::parity_of(ts[i].input & x) ==
                                             reference::parity_of(ts[i].output & v[x])
                                         ? 1
                                         : 0;
                        }
                    }
                    sums[i] += kind == statistic::differential
                                   ? static_cast<std::uint64_t>(count)
                                   : static_cast<std::uint64_t>(std::abs(count - 128));
                }
            }
            for (std::size_t i = 0; i < ts.size(); ++i) {
                EXPECT_DOUBLE_EQ(mean.values[i], static_cast<double>(sums[i]) / (256.0 * 65536.0))
                    << i;
            }
        }
    }
}

// ---- Heys' worked example ----

struct heys_attack {
    spn::network n = heys();
    unsigned end = 0;
    spn::last_round r{};
    reference::last_round ref{};

    heys_attack() {
        EXPECT_TRUE(spn::attack_shape(n, &end, r));
        EXPECT_TRUE(reference::last_round_of(n, n.step_count, ref));
    }

    spn::trail best(statistic kind, spn::block input, const spn::block *output) const {
        spn::trail_query q;
        q.input = &input;
        q.output = output;
        q.top = 1;
        const std::vector<spn::trail> ts = spn::best_trails(n, kind, spn::distinguisher_end(n), q);
        EXPECT_EQ(ts.size(), 1U);
        return ts.empty() ? spn::trail{} : ts[0];
    }
};

// The tutorial's characteristic and linear trail, as the search finds them, with the reference
// enumeration's agreement that nothing from that input does better.
TEST(Heys, TheTutorialsCharacteristicAndTrail) {
    const heys_attack h;
    EXPECT_EQ(h.end, h.n.step_count);
    EXPECT_EQ(h.r.s_step, h.ref.s_step);
    EXPECT_EQ(h.r.key_step, h.ref.key_step);
    EXPECT_EQ(h.r.key, 4U);
    EXPECT_EQ(spn::distinguisher_end(h.n), h.ref.s_step);

    const spn::trail d = h.best(statistic::differential, 0x0B00, nullptr);
    EXPECT_EQ(d.output, 0x0606);
    EXPECT_EQ(d.probability, 27.0 / 1024.0);
    EXPECT_DOUBLE_EQ(d.weight, 10 - std::log2(27.0)); // -log2(27/1024)
    EXPECT_EQ(reference::reduced(d.numerator, static_cast<int>(d.denominator_log2)),
              (reference::fraction{27, 10}));
    EXPECT_EQ(spn::target_bits(h.n, h.r, d.output), 0x0F0F);
    EXPECT_EQ(reference::target_of(h.n, h.ref, d.output), 0x0F0FU);

    const spn::block mask = 0x0505;
    const spn::trail l = h.best(statistic::linear, 0x0B00, &mask);
    EXPECT_EQ(l.output, mask);
    EXPECT_EQ(l.bias, -1.0 / 32.0);
    EXPECT_EQ(l.weight, 4.0); // a correlation of -1/16
    EXPECT_EQ(reference::reduced(l.numerator, static_cast<int>(l.denominator_log2)),
              (reference::fraction{-1, 5}));
    EXPECT_EQ(spn::target_bits(h.n, h.r, l.output), 0x0F0F);

    const unsigned segment = spn::distinguisher_end(h.n);
    const reference::enumeration all_d =
        reference::all_trails(h.n, statistic::differential, segment, {0x0B00});
    EXPECT_EQ(all_d.best, 27.0 / 1024.0);
    ASSERT_EQ(all_d.best_set.size(), 1U);
    EXPECT_EQ(all_d.best_set[0].output, 0x0606U);
    const reference::enumeration all_l = reference::all_trails(
        h.n, statistic::linear, segment, {0x0B00}, [](unsigned v) { return v == 0x0505; });
    EXPECT_EQ(all_l.best, 1.0 / 32.0);
}

// 5000 chosen pairs with the tutorial's characteristic: every guess's count is the pair by
// pair count, the filter keeps the pairs it should, and the right key's bits win.
TEST(Heys, DifferentialAttackCountsArePairByPairAndTheRightKeyWins) {
    const heys_attack h;
    const spn::trail t = h.best(statistic::differential, 0x0B00, nullptr);
    const std::size_t pairs = 5000;
    unsigned right = 0;
    const unsigned seeds[] = {1, 2, 3, 4, 5};
    for (const unsigned seed : seeds) {
        SCOPED_TRACE("key seed " + std::to_string(seed));
        test::rng r(seed);
        spn::block keys[spn::max_round_keys];
        random_keys(r, h.n, keys);
        std::vector<spn::block> y;
        for (std::size_t i = 0; i < pairs; ++i) {
            const auto x = static_cast<std::uint16_t>(r());
            y.push_back(static_cast<spn::block>(reference::encipher(h.n, x, keys)));
            y.push_back(static_cast<spn::block>(reference::encipher(h.n, x ^ t.input, keys)));
        }
        const spn::attack_result a = spn::differential_attack(h.n, h.r, t, y.data(), pairs);
        const reference::counts c = reference::differential_counts(h.n, h.ref, t.output, y);
        EXPECT_EQ(a.kind, statistic::differential);
        EXPECT_EQ(a.target, 0x0F0F);
        EXPECT_EQ(a.key, 4U);
        EXPECT_EQ(a.pairs, pairs);
        EXPECT_EQ(a.kept, c.kept);
        ASSERT_EQ(a.candidates.size(), c.guesses.size());
        std::map<unsigned, std::uint32_t> got;
        for (std::size_t i = 0; i < a.candidates.size(); ++i) {
            got[a.candidates[i].subkey] = a.candidates[i].count;
            EXPECT_DOUBLE_EQ(a.candidates[i].share, a.candidates[i].count / double(pairs));
            EXPECT_EQ(a.candidates[i].bias, 0.0);
            if (i > 0) {
                EXPECT_GE(a.candidates[i - 1].count, a.candidates[i].count);
            }
        }
        for (std::size_t g = 0; g < c.guesses.size(); ++g) {
            EXPECT_EQ(got[c.guesses[g]], c.count[g]) << "guess " << c.guesses[g];
        }
        const unsigned truth = keys[4] & 0x0F0F;
        const auto best = std::max_element(c.count.begin(), c.count.end());
        const bool strict = std::count(c.count.begin(), c.count.end(), *best) == 1;
        if (a.candidates[0].subkey == truth && strict) {
            ++right;
        }
    }
    EXPECT_EQ(right, std::size(seeds));
    std::printf(
        "differential attack on heys, 5000 chosen pairs: right key first for %u of %zu keys\n",
        right, std::size(seeds));
}

// 10000 known pairs with the tutorial's trail: T for every guess is the pair by pair count
// (checked on a few keys, the reference being slow), and the right key's bits win for most
// keys.
TEST(Heys, LinearAttackCountsArePairByPairAndTheRightKeyMostlyWins) {
    const heys_attack h;
    const spn::block mask = 0x0505;
    const spn::trail t = h.best(statistic::linear, 0x0B00, &mask);
    const std::size_t pairs = 10000;
    const unsigned keys_tried = 20;
    unsigned right = 0;
    for (unsigned seed = 0; seed < keys_tried; ++seed) {
        SCOPED_TRACE("key seed " + std::to_string(seed));
        test::rng r(100 + seed);
        spn::block keys[spn::max_round_keys];
        random_keys(r, h.n, keys);
        std::vector<spn::block> x(pairs);
        std::vector<spn::block> y(pairs);
        for (std::size_t i = 0; i < pairs; ++i) {
            x[i] = static_cast<std::uint16_t>(r());
            y[i] = static_cast<spn::block>(reference::encipher(h.n, x[i], keys));
        }
        const spn::attack_result a = spn::linear_attack(h.n, h.r, t, x.data(), y.data(), pairs);
        EXPECT_EQ(a.target, 0x0F0F);
        EXPECT_EQ(a.pairs, pairs);
        ASSERT_EQ(a.candidates.size(), 256U);
        for (std::size_t i = 0; i < a.candidates.size(); ++i) {
            EXPECT_DOUBLE_EQ(a.candidates[i].share, a.candidates[i].count / double(pairs));
            EXPECT_DOUBLE_EQ(a.candidates[i].bias, a.candidates[i].count / double(pairs) - 0.5);
            // Best first by |bias|, counted exactly as |2 T - N| (the biases T/N - 1/2 of T and
            // N - T differ in their last bit), equal ones by subkey.
            if (i > 0) {
                const auto score = [&](const spn::subkey_score &c) {
                    return std::abs(2 * static_cast<long>(c.count) - static_cast<long>(pairs));
                };
                const spn::subkey_score &before = a.candidates[i - 1];
                const spn::subkey_score &here = a.candidates[i];
                EXPECT_TRUE(score(before) > score(here) ||
                            (score(before) == score(here) && before.subkey < here.subkey))
                    << "rank " << i + 1;
            }
        }
        if (seed < 3) {
            const reference::counts c =
                reference::linear_counts(h.n, h.ref, t.input, t.output, x, y);
            std::map<unsigned, std::uint32_t> got;
            for (const spn::subkey_score &s : a.candidates) {
                got[s.subkey] = s.count;
            }
            for (std::size_t g = 0; g < c.guesses.size(); ++g) {
                EXPECT_EQ(got[c.guesses[g]], c.count[g]) << "guess " << c.guesses[g];
            }
        }
        if (a.candidates[0].subkey == (keys[4] & 0x0F0F) &&
            std::fabs(a.candidates[0].bias) > std::fabs(a.candidates[1].bias)) {
            ++right;
        }
    }
    EXPECT_GE(right, 16U);
    std::printf("linear attack on heys, 10000 known pairs: right key first for %u of %u keys\n",
                right, keys_tried);
}

// The success-rate experiment against each trial redone here: the round keys and plaintexts
// as the experiment draws them (SplitMix64 from the seed: the round keys, then each pair's
// first block, its second that xor the trail's input, or each known plaintext), enciphered by
// the reference, counted pair by pair by the reference, and a success only when the right
// guess's score is above every other's. With few pairs the right guess often ties at the top,
// which is no success.
TEST(Experiment, ASuccessIsTheRightGuessAloneAtTheTop) {
    struct case_ {
        const char *name;
        spn::network n;
        statistic kind;
        std::uint64_t pairs;
        unsigned trials;
    };
    const case_ cases[] = {
        {"heys", heys(), statistic::differential, 16, 200},
        {"whitened seed 1", tool(spn::cipher_kind::whitened, 1), statistic::linear, 12, 200}};
    for (const case_ &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + name_of(c.kind));
        const spn::network &n = c.n;
        reference::last_round r{};
        ASSERT_TRUE(reference::last_round_of(n, n.step_count, r));
        spn::trail_query q;
        q.top = 1;
        const std::vector<spn::trail> best =
            spn::best_trails(n, c.kind, spn::distinguisher_end(n), q);
        ASSERT_EQ(best.size(), 1U);
        const spn::trail &t = best.front();
        const unsigned target = reference::target_of(n, r, t.output);
        const std::uint64_t seed = 1;
        std::uint64_t state = seed;
        unsigned successes = 0;
        unsigned right_tied = 0;
        for (unsigned trial = 0; trial < c.trials; ++trial) {
            spn::block keys[spn::max_round_keys] = {};
            for (unsigned k = 0; k < n.key_count; ++k) {
                keys[k] = static_cast<spn::block>(spn::splitmix64(state) & reference::all_ones(n));
            }
            std::vector<spn::block> x;
            const std::uint64_t blocks = c.kind == statistic::differential ? 2 * c.pairs : c.pairs;
            for (std::uint64_t i = 0; i < blocks; ++i) {
                x.push_back(
                    c.kind == statistic::differential && i % 2 == 1
                        ? static_cast<spn::block>(x.back() ^ t.input)
                        : static_cast<spn::block>(spn::splitmix64(state) & reference::all_ones(n)));
            }
            std::vector<spn::block> y;
            for (const spn::block b : x) {
                y.push_back(static_cast<spn::block>(reference::encipher(n, b, keys)));
            }
            const reference::counts counts =
                c.kind == statistic::differential
                    ? reference::differential_counts(n, r, t.output, y)
                    : reference::linear_counts(n, r, t.input, t.output, x, y);
            std::vector<long> score;
            for (const std::uint32_t k : counts.count) {
                score.push_back(
                    c.kind == statistic::differential
                        ? static_cast<long>(k)
                        : std::labs(2 * static_cast<long>(k) - static_cast<long>(c.pairs)));
            }
            const auto right =
                std::find(counts.guesses.begin(), counts.guesses.end(), keys[r.key] & target);
            ASSERT_NE(right, counts.guesses.end());
            const long mine = score[static_cast<std::size_t>(right - counts.guesses.begin())];
            const long top = *std::max_element(score.begin(), score.end());
            const auto at_top = std::count(score.begin(), score.end(), top);
            successes += mine == top && at_top == 1 ? 1 : 0;
            right_tied += mine == top && at_top > 1 ? 1 : 0;
        }
        const spn::experiment e = spn::attack_experiment(n, c.kind, t, c.pairs, c.trials, seed);
        EXPECT_EQ(e.successes, successes);
        EXPECT_GT(right_tied, 0U) << "the fixture: trials whose right guess ties at the top";
        std::printf("%s, %s, %llu pairs: %u successes of %u trials, %u more with the right guess "
                    "tied\n",
                    c.name, name_of(c.kind), static_cast<unsigned long long>(c.pairs), successes,
                    c.trials, right_tied);
    }
}

// ---- Matsui's first algorithm ----

// The success-rate experiment cut into pieces of trials, as the page runs it to show its
// progress: the pieces, each continuing the generator where the last stopped, give the
// successes of one run from the seed, and leave the generator where one run leaves it.
TEST(Experiment, TrialsInPiecesAreOneRun) {
    const heys_attack h;
    const unsigned trials = 12;
    const std::vector<unsigned> cuts[] = {{12}, {5, 0, 4, 3}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
    for (const statistic kind : kinds) {
        SCOPED_TRACE(name_of(kind));
        const spn::trail t = h.best(kind, 0x0B00, nullptr);
        const std::uint64_t pairs = kind == statistic::differential ? 150 : 2000;
        const std::uint64_t seed = 77;
        const spn::experiment whole = spn::attack_experiment(h.n, kind, t, pairs, trials, seed);
        EXPECT_EQ(whole.trials, trials);
        EXPECT_EQ(whole.pairs, pairs);
        std::uint64_t end_of_run = seed;
        spn::attack_trials(h.n, kind, t, pairs, trials, end_of_run);
        EXPECT_NE(end_of_run, seed);
        for (const std::vector<unsigned> &cut : cuts) {
            std::uint64_t state = seed;
            unsigned successes = 0;
            for (const unsigned piece : cut) {
                successes += spn::attack_trials(h.n, kind, t, pairs, piece, state);
            }
            EXPECT_EQ(successes, whole.successes) << cut.size() << " pieces";
            EXPECT_EQ(state, end_of_run) << cut.size() << " pieces";
        }
        // Neither all nor none: the pieces have something to agree on.
        EXPECT_GT(whole.successes, 0U);
        EXPECT_LT(whole.successes, trials);
        std::printf("%s, %llu pairs: %u of %u trials\n", name_of(kind),
                    static_cast<unsigned long long>(pairs), whole.successes, trials);
    }
}

// On final no key follows the last S-layer: the majority over the whole codebook gives the
// parity of the key bits under the trail's masks. It is the true parity whenever the bias
// under that key has the trail's sign (the other trails with the same ends can turn it), which
// is so for most keys.
TEST(Matsui, FirstAlgorithmOnFinalGivesTheKeyParity) {
    unsigned right = 0;
    unsigned keys_tried = 0;
    for (const std::uint64_t seed : {1U, 2U, 3U, 5U, 8U}) {
        const spn::network n = tool(spn::cipher_kind::final_perm, seed);
        spn::trail_query q;
        q.top = 1;
        const std::vector<spn::trail> ts = spn::best_trails(n, statistic::linear, n.step_count, q);
        ASSERT_EQ(ts.size(), 1U);
        const spn::trail &t = ts[0];
        spn::block masks[spn::max_round_keys] = {};
        spn::key_parity_masks(n, t, masks);
        const std::vector<unsigned> ref_masks = reference::key_masks(
            n, t.end, t.input, std::vector<unsigned>(t.at_layer, t.at_layer + t.layers), t.output);
        for (unsigned k = 0; k < n.key_count; ++k) {
            EXPECT_EQ(masks[k], ref_masks[k]) << "seed " << seed << ", key " << k;
        }
        for (unsigned key = 0; key < 65536; key += 4099) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", key " + std::to_string(key));
            spn::block keys[2];
            spn::tool_network_keys(static_cast<std::uint16_t>(key), keys);
            std::vector<spn::block> x(256);
            std::vector<spn::block> y(256);
            for (unsigned i = 0; i < 256; ++i) {
                x[i] = static_cast<spn::block>(i);
                y[i] = static_cast<spn::block>(reference::encipher(n, i, keys));
            }
            const spn::parity_result p = spn::linear_parity(n, t, x.data(), y.data(), x.size());
            const std::uint64_t count =
                reference::linear_count(n, n.step_count, keys, t.input, t.output);
            EXPECT_EQ(p.pairs, 256U);
            EXPECT_EQ(p.count, count);
            EXPECT_DOUBLE_EQ(p.margin, std::fabs(static_cast<double>(count) - 128.0));
            EXPECT_DOUBLE_EQ(p.expected, 256.0 * std::fabs(t.bias));
            if (count == 128) {
                continue; // no majority
            }
            ++keys_tried;
            const unsigned truth = reference::parity_of(ref_masks[0] & keys[0]) ^
                                   reference::parity_of(ref_masks[1] & keys[1]);
            // The bias of a.x ^ b.y ^ (key parity) = 0 under this key: the trail's sign or not.
            const bool agrees = ((count > 128) != (truth == 1)) == (t.bias > 0);
            EXPECT_EQ(p.parity == truth, agrees);
            right += p.parity == truth ? 1 : 0;
        }
    }
    EXPECT_GE(right * 4, keys_tried * 3);
    std::printf(
        "Matsui's first algorithm on final, whole codebook: right parity for %u of %u keys\n",
        right, keys_tried);
}

// The key bits of a linear trail's constant, against the reference's masks: on networks that
// mix a round key twice within the segment (whitened's K0 at both ends of the whole network,
// A twice before the last S-layer), each mixing's mask is added into that key's, and the
// parity under random keys is theirs.
TEST(KeyParity, EveryMixingOfARoundKeyAddsItsMask) {
    const named_network nets[] = {
        {"whitened seed 2", tool(spn::cipher_kind::whitened, 2)},
        {"A twice before the last S-layer", random_network(15, "A B C", "A S P A S P B S C")},
        {"random 3 layers, odd shape", random_network(14, "A B C", "A S P P B S C S P A")},
    };
    test::rng r(77);
    for (const auto &[name, n] : nets) {
        for (const unsigned end : {spn::distinguisher_end(n), n.step_count}) {
            SCOPED_TRACE(name + ", steps [0, " + std::to_string(end) + ")");
            spn::trail_query q;
            q.top = 40;
            for (const spn::trail &t : spn::best_trails(n, statistic::linear, end, q)) {
                const std::vector<unsigned> at(t.at_layer, t.at_layer + t.layers);
                const std::vector<unsigned> expected =
                    reference::key_masks(n, end, t.input, at, t.output);
                spn::block masks[spn::max_round_keys];
                spn::key_parity_masks(n, t, masks);
                for (unsigned k = 0; k < n.key_count; ++k) {
                    EXPECT_EQ(masks[k], expected[k])
                        << "key " << k << ", trail " << t.input << " -> " << t.output;
                }
                spn::block keys[spn::max_round_keys];
                random_keys(r, n, keys);
                unsigned parity = 0;
                for (unsigned k = 0; k < n.key_count; ++k) {
                    parity ^= reference::parity_of(keys[k] & expected[k]);
                }
                EXPECT_EQ(spn::key_parity(n, t, keys), parity);
            }
        }
    }
}

// ---- The full attacks ----

// Keys found are right when they encipher every block as the true ones do.
unsigned blocks_differing(const spn::network &n, const spn::block found[],
                          const spn::block truth[]) {
    unsigned differ = 0;
    for (unsigned x = 0; x <= reference::all_ones(n); ++x) {
        differ += reference::encipher(n, x, found) != reference::encipher(n, x, truth) ? 1 : 0;
    }
    return differ;
}

struct full_case {
    std::string name;
    spn::network n;
    std::size_t known_pairs; // for the linear attack
};

// The tools' ciphers on the tables of seeds 1, 2 and 8 (on 2 and 8 some counter stages tie at
// the top, see the next test), and Heys' cipher.
std::vector<full_case> full_cases(unsigned seed) {
    const std::uint64_t tables[] = {1, 2, 8};
    return {{"whitened", tool(spn::cipher_kind::whitened, tables[seed - 1]), 2000},
            {"final", tool(spn::cipher_kind::final_perm, tables[seed - 1]), 2000},
            {"heys", heys(), 20000}};
}

TEST(FullAttack, DifferentialFindsKeysThatEncipherLikeTheTrueOnes) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        for (const full_case &fc : full_cases(seed)) {
            SCOPED_TRACE(fc.name + ", seed " + std::to_string(seed));
            test::rng r(300 + seed);
            spn::block keys[spn::max_round_keys];
            random_keys(r, fc.n, keys);
            std::uint64_t asked = 0;
            const spn::oracle encipher = [&](spn::block x) {
                ++asked;
                return static_cast<spn::block>(reference::encipher(fc.n, x, keys));
            };
            const spn::full_result f = spn::full_differential(fc.n, encipher, 16, seed);
            EXPECT_TRUE(f.complete) << f.missing;
            EXPECT_EQ(f.enciphered, asked);
            EXPECT_EQ(blocks_differing(fc.n, f.keys, keys), 0U);
            std::printf("full differential on %s, seed %u: %llu plaintexts enciphered, %llu keys "
                        "tried, %zu stages\n",
                        fc.name.c_str(), seed, static_cast<unsigned long long>(f.enciphered),
                        static_cast<unsigned long long>(f.trials), f.stages.size());
        }
    }
}

TEST(FullAttack, LinearFindsKeysThatEncipherLikeTheTrueOnes) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        for (const full_case &fc : full_cases(seed)) {
            SCOPED_TRACE(fc.name + ", seed " + std::to_string(seed));
            test::rng r(400 + seed);
            spn::block keys[spn::max_round_keys];
            random_keys(r, fc.n, keys);
            std::vector<spn::block> x(fc.known_pairs);
            std::vector<spn::block> y(fc.known_pairs);
            for (std::size_t i = 0; i < x.size(); ++i) {
                x[i] = static_cast<spn::block>(r() & reference::all_ones(fc.n));
                y[i] = static_cast<spn::block>(reference::encipher(fc.n, x[i], keys));
            }
            const spn::full_result f = spn::full_linear(fc.n, x.data(), y.data(), x.size());
            EXPECT_TRUE(f.complete) << f.missing;
            EXPECT_EQ(blocks_differing(fc.n, f.keys, keys), 0U);
            std::printf(
                "full linear on %s, seed %u: %zu known pairs, %llu keys tried, %zu stages\n",
                fc.name.c_str(), seed, fc.known_pairs, static_cast<unsigned long long>(f.trials),
                f.stages.size());
        }
    }
}

// Configurations on which a counter stage's best score is shared exactly by the right bits and
// other guesses, whatever the number of pairs: over every plaintext the reference's counts tie
// at the top. Only one of the tied guesses leads to keys that encipher like the true ones, so a
// full attack has to keep every tied guess until a later stage or the final check rules it
// out. The differential attack is given up to every pair it may ask for (65536), the linear
// one the whole codebook.
TEST(FullAttack, GuessesTiedAtTheTopOfACounterStageAreAllTried) {
    struct tie_case {
        const char *name;
        spn::cipher_kind kind;
        std::uint64_t tables;
        spn::block k0;
        spn::block k1;
        statistic stat;
    };
    const tie_case cases[] = {
        {"whitened, tables 2", spn::cipher_kind::whitened, 2, 0x75, 0x40, statistic::differential},
        {"final, tables 2", spn::cipher_kind::final_perm, 2, 0x5E, 0xA3, statistic::differential},
        {"whitened, tables 8", spn::cipher_kind::whitened, 8, 0xEC, 0x70, statistic::linear},
    };
    for (const tie_case &tc : cases) {
        SCOPED_TRACE(std::string(tc.name) + ", " + name_of(tc.stat));
        const spn::network n = tool(tc.kind, tc.tables);
        const spn::block keys[spn::max_round_keys] = {tc.k0, tc.k1};
        std::vector<spn::block> x(256);
        std::vector<spn::block> y(256);
        for (unsigned i = 0; i < 256; ++i) {
            x[i] = static_cast<spn::block>(i);
            y[i] = static_cast<spn::block>(reference::encipher(n, i, keys));
        }
        spn::full_result f;
        if (tc.stat == statistic::differential) {
            const spn::oracle encipher = [&](spn::block b) { return y[b]; };
            f = spn::full_differential(n, encipher, 4096, 1);
        } else {
            f = spn::full_linear(n, x.data(), y.data(), x.size());
        }
        // Some counter stage's top is tied over every plaintext, the right bits among the
        // tied guesses; the attack keeps the right ones there and ends with keys that
        // encipher like the true ones.
        reference::last_round r{};
        const unsigned attacked = tc.kind == spn::cipher_kind::whitened ? n.step_count : 4;
        ASSERT_TRUE(reference::last_round_of(n, attacked, r));
        std::vector<spn::block> at_end(256);
        for (unsigned i = 0; i < 256; ++i) {
            at_end[i] = static_cast<spn::block>(reference::run(n, 0, attacked, i, keys));
        }
        unsigned tied_stages = 0;
        for (const spn::stage &st : f.stages) {
            if (st.kind != spn::stage_kind::counters || st.key != r.key) {
                continue;
            }
            const spn::trail &t = st.attack.t;
            reference::counts c;
            std::vector<long> score;
            if (tc.stat == statistic::differential) {
                std::vector<spn::block> pairs;
                for (unsigned i = 0; i < 256; ++i) {
                    pairs.push_back(at_end[i]);
                    pairs.push_back(at_end[i ^ t.input]);
                }
                c = reference::differential_counts(n, r, t.output, pairs);
                score.assign(c.count.begin(), c.count.end());
            } else {
                c = reference::linear_counts(n, r, t.input, t.output, x, at_end);
                for (const std::uint32_t k : c.count) {
                    score.push_back(std::labs(static_cast<long>(k) - 128));
                }
            }
            const long top = *std::max_element(score.begin(), score.end());
            const auto truth =
                std::find(c.guesses.begin(), c.guesses.end(), keys[r.key] & st.target);
            ASSERT_NE(truth, c.guesses.end());
            if (score[static_cast<std::size_t>(truth - c.guesses.begin())] == top &&
                std::count(score.begin(), score.end(), top) >= 2) {
                ++tied_stages;
            }
            EXPECT_EQ(st.found & st.target, keys[r.key] & st.target);
        }
        EXPECT_GE(tied_stages, 1U) << "no counter stage tied at the top";
        EXPECT_TRUE(f.complete) << f.missing;
        EXPECT_EQ(blocks_differing(n, f.keys, keys), 0U);
    }
}

// A later stage on a round key may guess again bits an earlier one found (Heys' K5: a
// characteristic ending on S-boxes 0 and 1 after one on 0 and 2): those bits keep the earlier
// stage's value, and only the new ones come from the later winner. Under these keys, with 4 / p
// pairs a stage, a later winner disagrees with the earlier one on the bits both guess, the
// earlier one is right, and the winners' keys pass the check: no value beyond them is tried.
TEST(FullAttack, BitsGuessedAgainKeepTheirFirstValue) {
    const spn::network n = heys();
    const spn::block keys[spn::max_round_keys] = {0xF339, 0x080E, 0xC736, 0xCD1C, 0x3DBA};
    const spn::oracle encipher = [&](spn::block b) {
        return static_cast<spn::block>(reference::encipher(n, b, keys));
    };
    const spn::full_result f = spn::full_differential(n, encipher, 4, 4);
    EXPECT_TRUE(f.complete) << f.missing;
    EXPECT_EQ(blocks_differing(n, f.keys, keys), 0U);
    std::uint64_t stage_trials = 0;
    unsigned disagreeing = 0;
    for (std::size_t j = 0; j < f.stages.size(); ++j) {
        const spn::stage &later = f.stages[j];
        stage_trials += later.trials;
        if (later.kind != spn::stage_kind::counters) {
            continue;
        }
        spn::block before = 0; // the bits earlier stages on this key found
        spn::block found_before = 0;
        for (std::size_t i = 0; i < j; ++i) {
            if (f.stages[i].kind == spn::stage_kind::counters && f.stages[i].key == later.key) {
                before = static_cast<spn::block>(before | f.stages[i].target);
                found_before = static_cast<spn::block>(found_before | f.stages[i].found);
            }
        }
        const auto overlap = static_cast<spn::block>(before & later.target);
        const spn::block winner = later.attack.candidates.front().subkey;
        SCOPED_TRACE("stage " + std::to_string(j + 1));
        EXPECT_EQ(later.found & overlap, found_before & overlap) << "the earlier bits kept";
        EXPECT_EQ(later.found & ~before & later.target, winner & ~before & later.target)
            << "the new bits the winner's";
        disagreeing += (winner & overlap) != (found_before & overlap) ? 1 : 0;
    }
    EXPECT_GE(disagreeing, 1U) << "the fixture: a later winner that disagrees on bits found before";
    EXPECT_EQ(f.trials, stage_trials) << "the winners' keys passed: no other value tried";
}

// Where no trail reaches, the bits left are searched exhaustively, up to 2^24 values: three
// 8-bit round keys with no S-layer between them are 24 bits, searched, and the keys found (any
// of the equivalent ones) encipher like the true ones, the search checking them on pairs from
// its first trial; four are 32 bits, refused as too many.
TEST(FullAttack, SearchesAtMost24BitsThatNoTrailReaches) {
    struct case_ {
        const char *keys;
        const char *steps;
        bool searched;
    };
    const case_ cases[] = {{"K0 K1 K2", "K0 P K1 K2", true},
                           {"K0 K1 K2 K3", "K0 P K1 K2 P K3", false}};
    for (const case_ &c : cases) {
        const spn::network n = random_network(21, c.keys, c.steps);
        test::rng r(600);
        spn::block keys[spn::max_round_keys];
        random_keys(r, n, keys);
        std::vector<spn::block> x(64);
        std::vector<spn::block> y(64);
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = static_cast<spn::block>(r() & 0xFF);
            y[i] = static_cast<spn::block>(reference::encipher(n, x[i], keys));
        }
        const spn::oracle encipher = [&](spn::block b) {
            return static_cast<spn::block>(reference::encipher(n, b, keys));
        };
        for (const statistic kind : kinds) {
            SCOPED_TRACE(std::string(c.steps) + ", " + name_of(kind));
            const spn::full_result f = kind == statistic::differential
                                           ? spn::full_differential(n, encipher, 16, 1)
                                           : spn::full_linear(n, x.data(), y.data(), x.size());
            EXPECT_EQ(f.key_bits, 8 * n.key_count);
            if (!c.searched) {
                EXPECT_FALSE(f.complete);
                EXPECT_EQ(f.shortfall, spn::full_shortfall::too_many_bits);
                EXPECT_EQ(f.missing, "32 key bits that no trail reaches: too many to search");
                continue;
            }
            EXPECT_TRUE(f.complete) << f.missing;
            EXPECT_EQ(blocks_differing(n, f.keys, keys), 0U);
            ASSERT_EQ(f.stages.size(), 1U);
            EXPECT_EQ(f.stages[0].kind, spn::stage_kind::exhaustive);
            // The search runs K0 first: the first fit has K1 = K2 = 0 and P(K0) the xor of
            // P(K0), K1 and K2 of the true keys, its trial K0 + 1.
            const unsigned k0 = reference::permute(
                n, reference::permute(n, keys[0], false) ^ keys[1] ^ keys[2], true);
            EXPECT_EQ(f.stages[0].trials, k0 + 1U);
            EXPECT_EQ(f.trials, k0 + 1U);
        }
    }
}

// Eight known pairs of whitened on tables 9 under K0 = K1 = 0x0F: the first counter stage's
// top is shared by more guesses than the four best the attack follows beyond a winner, the
// right bits among the last of them. Every guess tied at the top is followed, so the attack
// ends with keys that encipher like the true ones.
TEST(FullAttack, EveryGuessTiedAtTheTopIsFollowed) {
    const spn::network n = tool(spn::cipher_kind::whitened, 9);
    const spn::block keys[spn::max_round_keys] = {0x0F, 0x0F};
    const std::vector<spn::block> x = spn::known_plaintexts(n, 8, 38);
    std::vector<spn::block> y;
    for (const spn::block b : x) {
        y.push_back(static_cast<spn::block>(reference::encipher(n, b, keys)));
    }
    const spn::full_result f = spn::full_linear(n, x.data(), y.data(), x.size());
    reference::last_round r{};
    ASSERT_TRUE(reference::last_round_of(n, n.step_count, r));
    ASSERT_FALSE(f.stages.empty());
    const spn::stage &st = f.stages.front();
    ASSERT_EQ(st.kind, spn::stage_kind::counters);
    const reference::counts c =
        reference::linear_counts(n, r, st.attack.t.input, st.attack.t.output, x, y);
    std::vector<long> score;
    for (const std::uint32_t t : c.count) {
        score.push_back(std::labs(2 * static_cast<long>(t) - 8));
    }
    const long top = *std::max_element(score.begin(), score.end());
    std::vector<unsigned> tied;
    for (std::size_t g = 0; g < score.size(); ++g) {
        if (score[g] == top) {
            tied.push_back(c.guesses[g]);
        }
    }
    const auto right = std::find(tied.begin(), tied.end(), keys[r.key] & st.target);
    ASSERT_NE(right, tied.end()) << "the fixture: the right bits tied at the top";
    ASSERT_GE(right - tied.begin(), 4) << "the fixture: the right bits after the fourth";
    ASSERT_LE(tied.size(), 16U);
    EXPECT_EQ(st.found, keys[r.key] & st.target);
    EXPECT_TRUE(f.complete) << f.missing;
    EXPECT_EQ(blocks_differing(n, f.keys, keys), 0U);
}

// A counter stage that singles out nothing ends the attack's attempt, which says why: known
// pairs so few that more guesses tie at the top of the first stage than the attack can follow
// (the reference's counts say how many), and chosen pairs so few that no pair passes the
// filter, in every one of the differential attack's four attempts.
TEST(FullAttack, AStageThatSinglesOutNothingEndsTheAttempt) {
    const spn::network n = heys();
    test::rng r(500);
    spn::block keys[spn::max_round_keys];
    random_keys(r, n, keys);
    reference::last_round last{};
    ASSERT_TRUE(reference::last_round_of(n, n.step_count, last));
    const auto target_text = [](const spn::stage &st) {
        char s[40];
        std::snprintf(s, sizeof s,
                      "the counters of K5 & 0x%04X: ", static_cast<unsigned>(st.target));
        return std::string(s);
    };
    {
        SCOPED_TRACE("linear, 6 known pairs");
        std::vector<spn::block> x(6);
        std::vector<spn::block> y(6);
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = static_cast<spn::block>(r());
            y[i] = static_cast<spn::block>(reference::encipher(n, x[i], keys));
        }
        const spn::full_result f = spn::full_linear(n, x.data(), y.data(), x.size());
        EXPECT_FALSE(f.complete);
        EXPECT_EQ(f.shortfall, spn::full_shortfall::stage_found_nothing);
        ASSERT_FALSE(f.stages.empty());
        const spn::stage &st = f.stages.back();
        ASSERT_EQ(st.kind, spn::stage_kind::counters);
        EXPECT_EQ(st.key, 4U);
        const reference::counts c =
            reference::linear_counts(n, last, st.attack.t.input, st.attack.t.output, x, y);
        std::vector<long> score;
        for (const std::uint32_t t : c.count) {
            score.push_back(std::labs(2 * static_cast<long>(t) - 6));
        }
        const long top = *std::max_element(score.begin(), score.end());
        const auto tied = static_cast<std::size_t>(std::count(score.begin(), score.end(), top));
        ASSERT_GT(tied, 16U) << "the fixture: more tied than are followed";
        EXPECT_FALSE(spn::has_winner(st.attack));
        EXPECT_EQ(spn::guesses_at_top(st.attack), tied);
        EXPECT_EQ(f.missing, target_text(st) + std::to_string(tied) +
                                 " guesses tied at the top, more than are followed");
    }
    {
        SCOPED_TRACE("differential, c = 0.01");
        std::uint64_t asked = 0;
        const spn::oracle encipher = [&](spn::block b) {
            ++asked;
            return static_cast<spn::block>(reference::encipher(n, b, keys));
        };
        const spn::full_result f = spn::full_differential(n, encipher, 0.01, 3);
        EXPECT_FALSE(f.complete);
        EXPECT_EQ(f.shortfall, spn::full_shortfall::stage_found_nothing);
        EXPECT_EQ(f.enciphered, asked);
        ASSERT_FALSE(f.stages.empty());
        const spn::stage &st = f.stages.back();
        ASSERT_EQ(st.kind, spn::stage_kind::counters);
        // 0.01 / p pairs, doubled three times: a few pairs, none of them kept.
        EXPECT_EQ(st.pairs, static_cast<std::uint64_t>(std::ceil(0.08 / st.attack.t.probability)));
        ASSERT_EQ(st.attack.kept, 0U) << "the fixture: no pair kept";
        EXPECT_EQ(f.missing, target_text(st) + "no pair kept by the filter");
    }
}

// One known pair: every guess of a one-S-box stage scores |2T - N| = 1, a tie of all 16 at a
// score that is not 0. That is no stage that singles out nothing (no guess scores, or more tie
// than are followed): the 16 are followed, and the attack ends with keys that encipher the
// pair as the true ones do.
TEST(FullAttack, OneKnownPairTiesEveryGuessAndTheTiedAreFollowed) {
    for (const spn::cipher_kind kind : {spn::cipher_kind::whitened, spn::cipher_kind::final_perm}) {
        const spn::network n = tool(kind, 1);
        SCOPED_TRACE(n.name);
        const spn::block keys[spn::max_round_keys] = {0x3C, 0xA5};
        const spn::block x = 0x47;
        const auto y = static_cast<spn::block>(reference::encipher(n, x, keys));
        const spn::full_result f = spn::full_linear(n, &x, &y, 1);
        EXPECT_TRUE(f.complete) << f.missing;
        EXPECT_EQ(f.shortfall, spn::full_shortfall::none);
        ASSERT_FALSE(f.stages.empty());
        const spn::stage &first = f.stages.front();
        ASSERT_EQ(first.kind, spn::stage_kind::counters);
        EXPECT_EQ(first.attack.candidates.size(), 16U);
        EXPECT_EQ(spn::guesses_at_top(first.attack), 16U) << "the fixture: every guess tied";
        EXPECT_EQ(reference::encipher(n, x, f.keys), y) << "the keys found fit the pair";
    }
}

// Which target values leave the last-round guesses tied whatever the pairs, against the
// definitions: for the differential attack an active nibble d whose DDT row holds a 16; for
// the linear attack an active nibble b for which b.S^-1(z ^ d) ^ b.S^-1(z) is the same for
// every z, some d not 0. Heys' S-box and a seeded one have neither, or some; the identity
// S-box ties every value.
TEST(TiedGuesses, AreThoseTheDefinitionsSay) {
    struct case_ {
        const char *name;
        spn::network n;
    };
    spn::network identity = heys();
    for (unsigned i = 0; i < 16; ++i) {
        identity.sbox[i] = static_cast<std::uint8_t>(i);
        identity.inverse_sbox[i] = static_cast<std::uint8_t>(i);
    }
    const case_ cases[] = {{"heys", heys()},
                           {"whitened, tables 2", tool(spn::cipher_kind::whitened, 2)},
                           {"whitened, tables 8", tool(spn::cipher_kind::whitened, 8)},
                           {"identity S-box", identity}};
    for (const case_ &c : cases) {
        SCOPED_TRACE(c.name);
        const reference::sbox_tables t = reference::tables_of(c.n.sbox);
        std::uint8_t inverse[16];
        for (unsigned x = 0; x < 16; ++x) {
            inverse[c.n.sbox[x]] = static_cast<std::uint8_t>(x);
        }
        for (unsigned v = 1; v < 16; ++v) {
            bool sure = false;
            for (unsigned e = 0; e < 16; ++e) {
                sure = sure || t.ddt[v][e] == 16;
            }
            bool structure = false;
            for (unsigned d = 1; d < 16 && !structure; ++d) {
                bool constant = true;
                for (unsigned z = 1; z < 16; ++z) {
                    constant =
                        constant && reference::parity_of(v & (inverse[z ^ d] ^ inverse[z])) ==
                                        reference::parity_of(v & (inverse[d] ^ inverse[0]));
                }
                structure = constant;
            }
            // The nibble in the second position, the others inactive.
            const spn::block at = static_cast<spn::block>(v << 4);
            EXPECT_EQ(spn::ties_guesses(c.n, statistic::differential, at), sure) << v;
            EXPECT_EQ(spn::ties_guesses(c.n, statistic::linear, at), structure) << v;
        }
    }
}

} // namespace

namespace {

// A round constant is a key everyone knows: on a network of one S-layer, where the best trails
// are exact, the sign of a trail's bias under the keys is its own sign times (-1) to the parity
// of the key bits and the constant's bits under its masks.
TEST(Matsui, KeyParityCountsTheRoundConstants) {
    const std::string text = "width 8\n"
                             "sbox 12 5 6 11 9 0 10 13 3 14 15 8 4 7 1 2\n"
                             "pbox 0 1 2 3 4 5 6 7\n"
                             "keys K\n"
                             "constants C 0xB6\n"
                             "steps K C S\n";
    spn::network n;
    spn::parse_error e;
    ASSERT_TRUE(spn::parse_network(text, n, e)) << e.message;
    spn::trail_query q;
    q.top = 40;
    const std::vector<spn::trail> ts = spn::best_trails(n, statistic::linear, n.step_count, q);
    ASSERT_FALSE(ts.empty());
    unsigned odd_constant = 0;
    for (const spn::trail &t : ts) {
        spn::block masks[spn::max_round_keys] = {};
        spn::key_parity_masks(n, t, masks);
        odd_constant += spn::parity(masks[0] & 0xB6);
        for (const spn::block k : {0x00U, 0x5AU, 0xFFU}) {
            const spn::block keys[1] = {k};
            // The bias counted over every input, the relation's output mask at the S-layer's
            // output (the network's end).
            int agree = 0;
            for (spn::block x = 0; x < 256; ++x) {
                const spn::block y = spn::run_network(n, spn::direction::encipher, x, keys);
                agree += spn::parity(x & t.input) == spn::parity(y & t.output) ? 1 : -1;
            }
            const double bias = agree / 512.0;
            const double sign = spn::key_parity(n, t, keys) == 0 ? 1 : -1;
            EXPECT_DOUBLE_EQ(bias, sign * t.bias) << "key " << k << ", trail " << t.input;
        }
    }
    EXPECT_GT(odd_constant, 0U) << "no trail whose masks take an odd number of the constant's bits";
}

} // namespace
