// The last-round attacks on 64-bit networks: the search of trails from one end held against the
// exhaustive reference on 16 bits and against the tables counted here on PRESENT and GIFT-64,
// the counters held against a count pair by pair through the reference ciphers, and PRESENT-80's
// schedule run backwards held against the reference schedule.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "reference/cryptanalysis.hpp"
#include "reference/gift.hpp"
#include "reference/present.hpp"
#include "study/full_attack.hpp"
#include "study/keygen.hpp"
#include "study/lastround.hpp"
#include "study/wide_trails.hpp"

namespace {

using spn::block;
using spn::statistic;

spn::network heys() {
    spn::network n;
    spn::heys_network(n);
    return n;
}

spn::network cut(const char *name, unsigned rounds) {
    spn::network n;
    EXPECT_TRUE(spn::cipher_network(name, rounds, n));
    return n;
}

double magnitude_of(const spn::trail &t) {
    return t.kind == statistic::differential ? t.probability : std::fabs(t.bias);
}

// The search from one end finds what the exhaustive searches find on Heys' cipher: the best
// trail from each input (the reference's), and the best to each output.
TEST(WideTrailTest, OneEndSearchGivesTheExhaustiveBestOnSixteenBits) {
    const spn::network n = heys();
    const unsigned end = spn::distinguisher_end(n);
    for (const statistic kind : {statistic::differential, statistic::linear}) {
        for (const unsigned a : {0x0B00U, 0x0001U, 0x2000U}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " from " + std::to_string(a));
            const reference::enumeration best = reference::all_trails(n, kind, end, {a});
            spn::wide_query q;
            const block input = a;
            q.input = &input;
            spn::trail t{};
            ASSERT_TRUE(spn::wide_best_trail(n, kind, end, q, t));
            EXPECT_EQ(t.input, a);
            EXPECT_NEAR(magnitude_of(t), best.best, 1e-15);
            // and backward, to the end of the best trail found from a
            const block output = best.best_set.front().output;
            spn::wide_query back;
            back.output = &output;
            spn::trail u{};
            ASSERT_TRUE(spn::wide_best_trail(n, kind, end, back, u));
            EXPECT_EQ(u.output, output);
            // at least as good as the reference's from a, and as the 16-bit search over every
            // input (itself held against the reference elsewhere)
            EXPECT_GE(magnitude_of(u), best.best - 1e-15);
            if (kind == statistic::differential) { // (the linear search over every input is slow)
                spn::trail_query every;
                every.output = &output;
                every.top = 1;
                const std::vector<spn::trail> to = spn::best_trails(n, kind, end, every);
                ASSERT_EQ(to.size(), 1U);
                EXPECT_NEAR(magnitude_of(u), magnitude_of(to.front()), 1e-15);
            }
        }
    }
}

// A trail on PRESENT or GIFT-64 holds together: each layer's S-boxes take its input to an output
// with the entries of the tables counted here, the P-box carries that output to the next layer
// (in the reference ciphers' own P-layers), and its probability or bias is the product.
void expect_consistent(const char *name, const spn::trail &t, unsigned layers) {
    const bool present = std::string(name).starts_with("present");
    const reference::sbox_tables tables =
        reference::tables_of(present ? reference::present_sbox_table : reference::gift_sbox_table);
    const auto p_layer = [present](std::uint64_t x) {
        return present ? reference::present_p_layer(x) : reference::gift64_perm_bits(x);
    };
    ASSERT_EQ(t.layers, layers);
    EXPECT_EQ(t.at_layer[0], t.input);
    double product = 1;
    unsigned boxes = 0;
    for (unsigned r = 0; r < layers; ++r) {
        std::uint64_t out = 0;
        for (unsigned i = 0; i < t.sbox_count; ++i) {
            const spn::trail_sbox &b = t.sboxes[i];
            if (b.layer != r + 1) {
                continue;
            }
            ++boxes;
            EXPECT_EQ((t.at_layer[r] >> (4 * b.position)) & 0xF, b.in);
            const int entry = t.kind == statistic::differential ? tables.ddt[b.in][b.out]
                                                                : tables.lat[b.in][b.out];
            EXPECT_EQ(entry, b.entry);
            product *= t.kind == statistic::differential ? entry / 16.0 : entry / 8.0;
            out |= std::uint64_t{b.out} << (4 * b.position);
        }
        const std::uint64_t next = p_layer(out);
        EXPECT_EQ(r + 1 < layers ? t.at_layer[r + 1] : t.output, next) << "layer " << r + 1;
    }
    EXPECT_EQ(boxes, t.sbox_count);
    if (t.kind == statistic::differential) {
        EXPECT_DOUBLE_EQ(t.probability, product);
    } else {
        EXPECT_DOUBLE_EQ(t.bias, product / 2);
    }
}

// The attack's trail on the cut ciphers: consistent, never lighter than the best the R-round
// search proves for those rounds (the values the literature gives for PRESENT's characteristics:
// 2^-4, 2^-8, 2^-12 and 2^-20 over 2 to 5 rounds) and as light from 4 rounds of trail on, ending
// within 6 S-boxes and leaving no guesses tied. Over 2 and 3 rounds PRESENT's best
// characteristics end on S-boxes whose difference has a twin (1 or 15): over 3 rounds the
// attack takes a trail of weight 9, and over 2 it finds none untied and takes the best.
TEST(WideTrailTest, AttackTrailsOnTheCutCiphersAreTheBestAndHoldTogether) {
    struct case_ {
        const char *name;
        unsigned rounds;
        statistic kind;
        double best;   // the best weight of rounds - 1 rounds, or -1 when not given here
        double weight; // the attack's trail's
        bool untied;
    };
    const case_ cases[] = {
        {"present80", 3, statistic::differential, 4, -1, false},
        {"present80", 4, statistic::differential, 8, 9, true},
        {"present80", 5, statistic::differential, 12, 12, true},
        {"present80", 6, statistic::differential, 20, 20, true},
        {"present80", 5, statistic::linear, 7, 7, true},
        {"gift64", 5, statistic::differential, -1, -1, true},
        {"gift64", 5, statistic::linear, -1, -1, true},
    };
    for (const case_ &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.rounds));
        const spn::network n = cut(c.name, c.rounds);
        spn::attack_plan plan{};
        ASSERT_TRUE(spn::plan_attack(n, c.kind, plan));
        spn::trail t{};
        ASSERT_TRUE(spn::choose_trail(n, plan, nullptr, nullptr, t));
        expect_consistent(c.name, t, c.rounds - 1);
        if (c.best >= 0) {
            EXPECT_GE(t.weight, c.best);
        }
        if (c.weight >= 0) {
            EXPECT_DOUBLE_EQ(t.weight, c.weight);
        }
        EXPECT_LE(spn::active_nibble_count(t.output), spn::max_target_sboxes);
        EXPECT_EQ(spn::untied_wide_trails(c.kind)(n, t.output), c.untied);
    }
}

// The pairs of the 5-round PRESENT attacks, enciphered by the reference cipher.
struct present_pairs {
    reference::present_round_keys keys;
    std::vector<block> plain;
    std::vector<block> cipher;
};

present_pairs present_blocks(unsigned rounds, block difference, std::size_t pairs,
                             std::uint64_t seed) {
    present_pairs p{};
    const reference::present_key80 key{0x0123, 0x456789ABCDEF0123};
    p.keys = reference::present80_round_keys(key);
    spn::network n = cut("present80", rounds);
    p.plain = difference != 0 ? spn::chosen_plaintexts(n, difference, pairs, seed)
                              : spn::known_plaintexts(n, pairs, seed);
    for (const block x : p.plain) {
        p.cipher.push_back(reference::present_encrypt_rounds(x, p.keys, static_cast<int>(rounds)));
    }
    return p;
}

// One guess's counter on 5-round PRESENT, straight from the definitions: the guess undone on the
// ciphertext, then the inverse P-layer and S-layer of the reference cipher.
std::uint64_t present_count(const present_pairs &p, const spn::trail &t, block guess) {
    const auto last_input = [guess](block y) {
        return reference::present_inverse_sbox_layer(reference::present_inverse_p_layer(y ^ guess));
    };
    std::uint64_t active = 0;
    for (unsigned j = 0; j < 16; ++j) {
        active |= ((t.output >> (4 * j)) & 0xF) != 0 ? std::uint64_t{0xF} << (4 * j) : 0;
    }
    std::uint64_t count = 0;
    if (t.kind == statistic::differential) {
        for (std::size_t i = 0; i + 1 < p.plain.size(); i += 2) {
            const block c1 = p.cipher[i];
            const block c2 = p.cipher[i + 1];
            if ((reference::present_inverse_p_layer(c1 ^ c2) & ~active) != 0) {
                continue;
            }
            count += ((last_input(c1) ^ last_input(c2)) & active) == t.output ? 1 : 0;
        }
        return count;
    }
    for (std::size_t i = 0; i < p.plain.size(); ++i) {
        const unsigned a =
            reference::parity_of(static_cast<unsigned>(p.plain[i] & t.input)) ^
            reference::parity_of(static_cast<unsigned>((p.plain[i] & t.input) >> 32));
        const block u = last_input(p.cipher[i]) & t.output;
        const unsigned b = reference::parity_of(static_cast<unsigned>(u)) ^
                           reference::parity_of(static_cast<unsigned>(u >> 32));
        count += (a ^ b) == 0 ? 1 : 0;
    }
    return count;
}

// Both attacks on 5-round PRESENT, and the linear one on 6 rounds (whose trail starts in the
// top nibbles, on fewer pairs than it needs): the right guess (the reference schedule's last
// round key on the target bits) wins alone where the pairs suffice, and the counters of the best
// and of a spread of other guesses are the counts made pair by pair.
TEST(WideAttackTest, PresentCountersAreThePairByPairCounts) {
    struct case_ {
        unsigned rounds;
        statistic kind;
        std::size_t pairs; // 16 / p chosen pairs, 8 / bias^2 known pairs, or fewer
        std::size_t step;  // between the guesses checked after the five best
        bool wins;         // enough pairs for the right guess to win
    };
    const case_ cases[] = {{5, statistic::differential, 65536, 16411, true},
                           {5, statistic::linear, 524288, 16411, true},
                           {6, statistic::linear, 262144, 65536, false}};
    for (const case_ &c : cases) {
        const bool diff = c.kind == statistic::differential;
        SCOPED_TRACE(testing::Message() << (diff ? "differential " : "linear ") << c.rounds);
        const spn::network n = cut("present80", c.rounds);
        spn::attack_plan plan{};
        ASSERT_TRUE(spn::plan_attack(n, c.kind, plan));
        spn::trail t{};
        ASSERT_TRUE(spn::choose_trail(n, plan, nullptr, nullptr, t));
        const present_pairs p = present_blocks(c.rounds, diff ? t.input : 0, c.pairs, 7);
        const spn::attack_result a =
            spn::attack_pairs(n, plan, t, p.plain.data(), p.cipher.data(), p.plain.size());
        EXPECT_EQ(a.guesses, std::uint64_t{1} << (4 * spn::active_nibble_count(t.output)));
        ASSERT_EQ(a.candidates.size(), std::min<std::uint64_t>(a.guesses, spn::max_ranked));
        const auto score = [&a](const spn::subkey_score &s) {
            return a.kind == statistic::differential ? double(s.count) : std::fabs(s.bias);
        };
        if (c.wins) {
            EXPECT_EQ(a.candidates.front().subkey, p.keys[c.rounds] & a.target);
            EXPECT_GT(score(a.candidates[0]), score(a.candidates[1]));
        }
        for (std::size_t i = 0; i < a.candidates.size(); i += i < 5 ? 1 : c.step) {
            const spn::subkey_score &s = a.candidates[i];
            EXPECT_EQ(s.count, present_count(p, t, s.subkey)) << "rank " << i + 1;
            EXPECT_EQ(s.subkey & ~a.target, 0U);
            if (i > 0) {
                EXPECT_LE(score(s), score(a.candidates[i - 1]));
            }
        }
    }
}

// More than max_ranked guesses: the ones kept are the best, and the right guess is among them.
// GIFT-64 cut to 5 rounds, whose best characteristic ends in 5 S-boxes (2^20 guesses).
TEST(WideAttackTest, TheBestGuessesAreKeptWhenThereAreTooManyToList) {
    const spn::network n = cut("gift64", 5);
    spn::attack_plan plan{};
    ASSERT_TRUE(spn::plan_attack(n, statistic::differential, plan));
    spn::trail t{};
    ASSERT_TRUE(spn::choose_trail(n, plan, nullptr, nullptr, t));
    ASSERT_EQ(spn::active_nibble_count(t.output), 5U);
    const reference::gift_key key{0x0001020304050607, 0x08090A0B0C0D0E0F};
    const std::array<std::uint64_t, 28> keys = reference::gift64_round_key_masks(key);
    const std::vector<block> plain = spn::chosen_plaintexts(n, t.input, 32768, 11);
    std::vector<block> cipher;
    for (const block x : plain) {
        cipher.push_back(reference::gift64_encrypt_rounds(x, key, 5));
    }
    const spn::attack_result a =
        spn::attack_pairs(n, plan, t, plain.data(), cipher.data(), plain.size());
    EXPECT_EQ(a.guesses, std::uint64_t{1} << 20);
    ASSERT_EQ(a.candidates.size(), spn::max_ranked);
    EXPECT_EQ(a.candidates.front().subkey, keys[4] & a.target);
    // every guess left out counts no more than the last one listed: the kept are the best
    const std::uint32_t last = a.candidates.back().count;
    std::vector<block> listed;
    for (const spn::subkey_score &s : a.candidates) {
        listed.push_back(s.subkey);
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
    std::uint64_t above = 0;
    for (const spn::subkey_score &s : a.candidates) {
        above += s.count > last ? 1 : 0;
    }
    EXPECT_LT(above, spn::max_ranked);
}

// PRESENT-80's schedule run backwards: from K_i and each value of the 16 bits it leaves, a
// master key whose forward schedule (the reference's) gives K_i again; the 2^16 values give
// 2^16 master keys, the real one among them.
TEST(WideAttackTest, PresentScheduleRunBackwardsGivesTheMasterKeys) {
    const reference::present_key80 key{0xC15C, 0x0289EC2D0A9167EC};
    const reference::present_round_keys keys = reference::present80_round_keys(key);
    for (const unsigned index : {1U, 2U, 6U, 32U}) {
        SCOPED_TRACE(testing::Message() << "K" << index);
        bool real = false;
        std::vector<std::uint64_t> seen;
        std::vector<unsigned> lows = {static_cast<unsigned>(key.low & 0xFFFF)};
        for (unsigned low = 0; low < (1U << 16); low += low < 64 ? 1 : 997) {
            lows.push_back(low);
        }
        for (const unsigned low : lows) {
            std::uint8_t master[10];
            spn::present80_master_key(index, keys[index - 1], static_cast<std::uint16_t>(low),
                                      master);
            reference::present_key80 k{0, 0};
            for (unsigned b = 0; b < 10; ++b) {
                if (b < 2) {
                    k.high = static_cast<std::uint16_t>(k.high << 8 | master[b]);
                } else {
                    k.low = k.low << 8 | master[b];
                }
            }
            EXPECT_EQ(reference::present80_round_keys(k)[index - 1], keys[index - 1]);
            real = real || (k.high == key.high && k.low == key.low);
            seen.push_back(k.low ^ std::uint64_t{k.high} << 48);
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
        if (index == 1) {
            EXPECT_TRUE(real) << "K1 and the last 16 bits are the master key";
        }
    }
}

// The full attack on PRESENT-80 cut to 5 rounds: the last round key from its stages, then the
// master key from the 16 bits it leaves, checked against the reference cipher.
TEST(WideAttackTest, FullAttackOnFiveRoundPresentFindsTheMasterKey) {
    const spn::network n = cut("present80", 5);
    const reference::present_key80 key{0x0123, 0x456789ABCDEF0123};
    const reference::present_round_keys keys = reference::present80_round_keys(key);
    const spn::oracle encipher = [&keys](block x) {
        return reference::present_encrypt_rounds(x, keys, 5);
    };
    const spn::full_result f = spn::full_differential(n, encipher, spn::default_pairs_factor, 1);
    ASSERT_TRUE(f.complete) << f.missing;
    ASSERT_TRUE(f.master_found);
    EXPECT_EQ(f.key_bits, 80U);
    EXPECT_EQ(f.master[0], 0x01);
    EXPECT_EQ(f.master[1], 0x23);
    EXPECT_EQ(f.master[9], 0x23);
    EXPECT_EQ(f.stages.back().kind, spn::stage_kind::master_key);
    EXPECT_LE(f.stages.back().trials, 65536U);
}

// A differential twin, counted here over every pair of outputs and every guess: c such that g and
// g ^ c undo each pair to d alike. The library's is the smallest such c; PRESENT's S-box has
// twins for d = 1 and 15, GIFT's for d = 8, Heys' none. A trail ending there leaves guesses
// tied, and the attack takes another.
TEST(WideAttackTest, DifferentialTwinsAreTheGuessesThatCountEveryPairAlike) {
    struct case_ {
        const char *name;
        unsigned twins; // how many d have one
    };
    for (const case_ c : {case_{"present80", 2}, case_{"gift64", 1}, case_{"heys", 0}}) {
        SCOPED_TRACE(c.name);
        spn::network n;
        if (std::string(c.name) == "heys") {
            n = heys();
        } else {
            n = cut(c.name, 2);
        }
        unsigned inverse[16];
        for (unsigned x = 0; x < 16; ++x) {
            inverse[n.sbox[x]] = x;
        }
        unsigned twins = 0;
        for (unsigned d = 1; d < 16; ++d) {
            unsigned first = 0;
            for (unsigned t = 1; t < 16 && first == 0; ++t) {
                bool alike = true;
                for (unsigned z1 = 0; z1 < 16 && alike; ++z1) {
                    for (unsigned z2 = 0; z2 < 16 && alike; ++z2) {
                        for (unsigned g = 0; g < 16 && alike; ++g) {
                            const bool a = (inverse[z1 ^ g] ^ inverse[z2 ^ g]) == d;
                            const bool b = (inverse[z1 ^ g ^ t] ^ inverse[z2 ^ g ^ t]) == d;
                            alike = a == b;
                        }
                    }
                }
                first = alike ? t : 0;
            }
            EXPECT_EQ(spn::differential_twin(n, d), first) << "d = " << d;
            twins += first != 0 ? 1 : 0;
            const block end = d; // one S-box, nibble 0
            EXPECT_EQ(spn::untied_wide_trails(statistic::differential)(n, end), first == 0);
        }
        EXPECT_EQ(twins, c.twins);
    }
}

// The full differential attack on 5-round PRESENT under independent round keys (384 bits): no
// master key fits K6, and the attack goes on round by round to every round key.
TEST(WideAttackTest, FullAttackOnFiveRoundPresentWithIndependentKeys) {
    const spn::network n = cut("present80", 5);
    reference::present_round_keys keys{};
    std::uint64_t state = 99;
    for (unsigned k = 0; k < 6; ++k) {
        keys[k] = spn::splitmix64(state);
    }
    const spn::oracle encipher = [&keys](block x) {
        return reference::present_encrypt_rounds(x, keys, 5);
    };
    const spn::full_result f = spn::full_differential(n, encipher, spn::default_pairs_factor, 1);
    ASSERT_TRUE(f.complete) << f.missing;
    EXPECT_FALSE(f.master_found);
    EXPECT_EQ(f.key_bits, 384U);
    for (unsigned k = 0; k < 6; ++k) {
        EXPECT_EQ(f.keys[k], keys[k]) << "K" << k + 1;
    }
}

} // namespace
