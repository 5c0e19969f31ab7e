// spnlab attack --differential and --linear: the last-round attacks on any network, their
// counters ranked beside what the right guess and a wrong one are expected to reach, Matsui's
// first algorithm where no key follows the last S-layer, and with --full every round key.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lab.hpp"
#include "picture.hpp"
#include "study/full_attack.hpp"
#include "study/keygen.hpp"

namespace lab {

// attack --differential [A] [--target D] and --linear [--input-mask A] [--output-mask B] on the
// files of pairs, or with --full every round key (the differential attack asking its --oracle
// for pairs drawn from --seed).
struct round_attack_options {
    CLI::Option *differential = nullptr; // given: the differential attack
    block_argument difference{.name = "--differential",
                              .what = "difference",
                              .refusal = block_refusal::nonzero,
                              .value_optional = true};
    block_argument target{
        .name = "--target", .what = "difference", .refusal = block_refusal::nonzero};
    bool linear = false;
    block_argument input_mask{
        .name = "--input-mask", .what = "mask", .refusal = block_refusal::nonzero};
    block_argument output_mask{
        .name = "--output-mask", .what = "mask", .refusal = block_refusal::nonzero};
    bool full = false;
    std::string oracle; // --oracle KEYS
    CLI::Option *seed_option = nullptr;
    std::string seed_text;
    std::uint64_t seed = 0;
    std::string plain;
    std::string cipher;
};

namespace {

// The candidates a text lists; --json lists every one.
constexpr std::size_t shown = 10;
// The most blocks a file of pairs may hold.
constexpr std::size_t max_blocks = std::size_t{1} << 22;

bool is_differential(const round_attack_options &o) {
    return o.differential->count() > 0;
}

// The S-boxes active in v, as "2 and 0", the most significant first.
std::string sbox_list(spn::block v) {
    unsigned positions[spn::max_nibbles];
    std::vector<std::string> names;
    for (unsigned i = spn::active_nibbles(v, positions); i-- > 0;) {
        names.push_back(std::to_string(positions[i]));
    }
    return listed(names);
}

unsigned bit_count(spn::block v) {
    return static_cast<unsigned>(std::popcount(v));
}

// A trail as one line: "0x0B00 -> 0x0606, probability 27/1024 (0.0264)".
std::string trail_line(const spn::network &n, const spn::trail &t) {
    char s[200];
    std::snprintf(s, sizeof s, "%s -> %s, %s %s (%.4g)", block_hex(n.width, t.input).c_str(),
                  block_hex(n.width, t.output).c_str(),
                  t.kind == spn::statistic::differential ? "probability" : "bias",
                  fraction_text(t.numerator, t.denominator_log2).c_str(),
                  t.kind == spn::statistic::differential ? t.probability : t.bias);
    return s;
}

// The trail the attack takes (spn::choose_trail), from the input asked for (or any) to the
// output asked for (or any); false after reporting that there is none.
bool choose_trail(const round_attack_options &o, const command_setup &s,
                  const spn::attack_plan &plan, spn::trail &t) {
    const bool diff = is_differential(o);
    const auto given = [](const block_argument &a) {
        return a.values.empty() ? nullptr : &a.values.front();
    };
    const spn::block *input = given(diff ? o.difference : o.input_mask);
    const spn::block *output = given(diff ? o.target : o.output_mask);
    if (output != nullptr && plan.algorithm == spn::attack_algorithm::last_round &&
        spn::active_nibble_count(*output) > spn::max_target_sboxes) {
        report(diff ? "--target" : "--output-mask",
               block_hex(s.net.width, *output) + " makes " +
                   std::to_string(spn::active_nibble_count(*output)) +
                   " S-boxes of the last S-layer active: a target takes at most " +
                   std::to_string(spn::max_target_sboxes) + " (16^" +
                   std::to_string(spn::max_target_sboxes) + " = 2^24 guesses)");
        return false;
    }
    if (!spn::choose_trail(s.net, plan, input, output, t)) {
        report(network_label(s), results::no_trail(diff, s.net.width, input, output));
        return false;
    }
    return true;
}

// Reads the plaintexts and ciphertexts: files of blocks of one length, pairs of plaintexts
// that differ by the trail's input for the differential attack.
bool read_pairs_files(const round_attack_options &o, const command_setup &s, bool chosen,
                      spn::block difference, std::vector<spn::block> &plain,
                      std::vector<spn::block> &cipher) {
    const unsigned w = s.net.width;
    if (!whole_byte_blocks(s, "the attacks' files of blocks") ||
        !read_blocks(o.plain, w, max_blocks, plain) ||
        !read_blocks(o.cipher, w, max_blocks, cipher)) {
        return false;
    }
    if (plain.size() != cipher.size()) {
        report(o.cipher, std::to_string(cipher.size()) + " blocks, but " + o.plain + " has " +
                             std::to_string(plain.size()) +
                             ": a ciphertext is as long as its plaintext");
        return false;
    }
    if (plain.empty()) {
        report(o.plain, "no block: the attack needs pairs");
        return false;
    }
    if (!chosen) {
        return true;
    }
    if (plain.size() % 2 != 0) {
        report(o.plain, std::to_string(plain.size()) +
                            " blocks, an odd number: chosen plaintexts come in pairs");
        return false;
    }
    for (std::size_t i = 0; i < plain.size(); i += 2) {
        if ((plain[i] ^ plain[i + 1]) != difference) {
            report(o.plain,
                   "pair " + std::to_string(i / 2 + 1) + " (blocks " + std::to_string(i + 1) +
                       " and " + std::to_string(i + 2) + ") differs by " +
                       block_hex(w, static_cast<spn::block>(plain[i] ^ plain[i + 1])) +
                       ", not by " + block_hex(w, difference) + " (spnlab chosen --difference " +
                       block_hex(w, difference) + " writes such pairs)");
            return false;
        }
    }
    return true;
}

bool draw_counters(const command_setup &s, const spn::attack_result &a, const std::string &key) {
    counters_picture c{};
    const bool diff = a.kind == spn::statistic::differential;
    std::vector<spn::subkey_score> by_guess = a.candidates;
    std::sort(
        by_guess.begin(), by_guess.end(),
        [](const spn::subkey_score &x, const spn::subkey_score &y) { return x.subkey < y.subkey; });
    const bool winner = spn::has_winner(a);
    c.winner = by_guess.size();
    for (std::size_t i = 0; i < by_guess.size(); ++i) {
        c.values.push_back(diff ? by_guess[i].count : std::fabs(by_guess[i].bias));
        c.guess_names.push_back(block_hex(s.net.width, by_guess[i].subkey));
        if (winner && by_guess[i].subkey == a.candidates.front().subkey) {
            c.winner = i;
        }
    }
    if (!winner) {
        c.verdict = "no winner: " + std::to_string(spn::guesses_at_top(a)) + " guesses tied";
    }
    const spn::expectation e = spn::expected_scores(a);
    c.title = std::string(diff ? "Differential" : "Linear") + " attack on " + key + " & " +
              block_hex(s.net.width, a.target) + ": " + std::to_string(a.guesses) + " guesses" +
              (by_guess.size() < a.guesses ? ", the " + std::to_string(by_guess.size()) + " best"
                                           : std::string());
    c.subtitle = (diff ? "characteristic " : "approximation ") + trail_line(s.net, a.t) + ", " +
                 std::to_string(a.pairs) + (diff ? " chosen pairs" : " known pairs");
    c.legend = diff ? "for each guess of the target bits, the pairs whose partial decryption "
                      "gives the characteristic's difference"
                    : "for each guess of the target bits, |T/N - 1/2| of its partial "
                      "decryptions";
    c.x_label = "guess of the target bits";
    c.y_label = diff ? "count" : "|bias|";
    c.levels.push_back({diff ? "right: N p" : "right: |bias|", e.right, {0.80, 0.20, 0.20}});
    c.levels.push_back({diff ? "wrong: s / 16^k" : "wrong: 1 / (2 sqrt N)", e.wrong, faint});
    return write_counters_picture(s.picture, c);
}

void print_candidates(const spn::network &n, const spn::attack_result &a) {
    const bool diff = a.kind == spn::statistic::differential;
    // the subkey column as wide as a block's digits and a space, 7 at least
    const int w = std::max(7, static_cast<int>(block_hex(n.width, 0).size()));
    std::printf("  rank  %-*s %6s  %s\n", w, "subkey", "count", diff ? "count/N" : "   bias");
    for (std::size_t i = 0; i < std::min(shown, a.candidates.size()); ++i) {
        const spn::subkey_score &c = a.candidates[i];
        if (diff) {
            std::printf("  %4zu  %-*s %6u  %.4f\n", i + 1, w, block_hex(n.width, c.subkey).c_str(),
                        c.count, c.share);
        } else {
            std::printf("  %4zu  %-*s %6u  %+.4f\n", i + 1, w, block_hex(n.width, c.subkey).c_str(),
                        c.count, c.bias);
        }
    }
    if (a.candidates.size() < a.guesses) {
        std::printf("  ... %llu guesses in all (--json lists the %zu best)\n",
                    static_cast<unsigned long long>(a.guesses), a.candidates.size());
    } else if (a.candidates.size() > shown) {
        std::printf("  ... %zu guesses in all (--json lists them all)\n", a.candidates.size());
    }
}

// The guesses tied at the top of a, the first few of them: "0x0305 and 0x030A", or with the
// linear attack's biases "0x0305 (+0.0312) and 0x030A (-0.0312)"; "..., and 246 more".
std::string tied_text(const spn::network &n, const spn::attack_result &a) {
    const std::size_t tied = spn::guesses_at_top(a);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::min(tied, shown); ++i) {
        std::string name = block_hex(n.width, a.candidates[i].subkey);
        if (a.kind == spn::statistic::linear) {
            char bias[32];
            std::snprintf(bias, sizeof bias, " (%+.4f)", a.candidates[i].bias);
            name += bias;
        }
        names.push_back(name);
    }
    if (tied > shown) {
        names.push_back(std::to_string(tied - shown) + " more");
    }
    return listed(names);
}

// What the attack recovered: the winner's bits, or why there is none.
void print_verdict(const spn::network &n, const spn::attack_result &a, const std::string &key) {
    const bool diff = a.kind == spn::statistic::differential;
    const std::string target = key + " & " + block_hex(n.width, a.target);
    if (spn::has_winner(a)) {
        std::printf("recovered: %s = %s\n", target.c_str(),
                    block_hex(n.width, a.candidates.front().subkey).c_str());
        return;
    }
    const spn::subkey_score &top = a.candidates.front();
    if (diff && a.kept == 0) {
        std::printf("nothing recovered: no pair was kept by the filter, so every guess counts "
                    "0\n");
    } else if (spn::guess_score(a, top) == 0) {
        std::printf("%s\n", diff ? "nothing recovered: no pair kept gives the characteristic's "
                                   "difference under any guess, so every guess counts 0"
                                 : "nothing recovered: every guess has bias 0 (T = N/2)");
    } else if (diff) {
        std::printf("nothing recovered: a tie between %zu guesses of %s at count %u: %s\n",
                    spn::guesses_at_top(a), target.c_str(), top.count, tied_text(n, a).c_str());
    } else {
        std::printf("nothing recovered: a tie between %zu guesses of %s at |bias| %.4f: %s\n",
                    spn::guesses_at_top(a), target.c_str(), std::fabs(top.bias),
                    tied_text(n, a).c_str());
    }
}

// Beside the result, when fewer pairs are given than the attack needs by its own estimate.
void print_shortage(const spn::trail &t, spn::attack_algorithm algorithm, std::uint64_t pairs) {
    const std::uint64_t needed = spn::pairs_needed(t, algorithm);
    if (pairs >= needed) {
        return;
    }
    const bool diff = t.kind == spn::statistic::differential;
    const double c = algorithm == spn::attack_algorithm::parity ? spn::parity_pairs_factor
                                                                : spn::last_round_pairs_factor;
    std::printf("fewer pairs than the attack needs: %llu %s pairs given, about %llu needed by "
                "the %s (%g / %s)\n",
                static_cast<unsigned long long>(pairs), diff ? "chosen" : "known",
                static_cast<unsigned long long>(needed),
                diff ? "characteristic's probability" : "trail's bias", c, diff ? "p" : "bias^2");
}

int run_last_round(const round_attack_options &o, const command_setup &s,
                   const spn::attack_plan &plan) {
    const spn::network &n = s.net;
    const bool diff = is_differential(o);
    spn::trail t{};
    if (!choose_trail(o, s, plan, t)) {
        return 1;
    }
    std::vector<spn::block> plain;
    std::vector<spn::block> cipher;
    if (!read_pairs_files(o, s, diff, t.input, plain, cipher)) {
        return 1;
    }
    const spn::attack_result a =
        spn::attack_pairs(n, plan, t, plain.data(), cipher.data(), plain.size());
    const unsigned end = plan.end;
    const std::string key = n.key_names[plan.round.key];
    if (!s.picture.empty() && !draw_counters(s, a, key)) {
        return 1;
    }
    const spn::expectation e = spn::expected_scores(a);
    if (s.json) {
        std::printf("%s\n", results::attack_json(n, a, network_label(s)).dump().c_str());
        return 0;
    }
    std::printf("%s attack on the last round of the %s\n",
                diff ? "differential" : "linear (Matsui's second algorithm)",
                describe_network(s).c_str());
    if (end < n.step_count) {
        std::printf("the steps after the last key mixing carry no key: undone on every "
                    "ciphertext, the last round is the one ending at %s\n",
                    key.c_str());
    }
    std::printf("%s %s, through %u S-layer%s\n", diff ? "characteristic" : "approximation",
                trail_line(n, t).c_str(), t.layers, t.layers == 1 ? "" : "s");
    std::printf("target: the bits of %s under S-box%s %s of the last S-layer: %s & %s, %u bits, "
                "%llu guesses\n",
                key.c_str(), spn::active_nibble_count(t.output) > 1 ? "es" : "",
                sbox_list(t.output).c_str(), key.c_str(), block_hex(n.width, a.target).c_str(),
                bit_count(a.target), static_cast<unsigned long long>(a.guesses));
    if (diff) {
        std::printf("%s and %s: %llu chosen pairs; %llu kept by the filter (no ciphertext "
                    "difference in the other S-boxes)\n",
                    o.plain.c_str(), o.cipher.c_str(), static_cast<unsigned long long>(a.pairs),
                    static_cast<unsigned long long>(a.kept));
        std::printf("expected count: %.1f for the right guess (N p), about %.3g for a wrong one "
                    "(the kept pairs' %llu suggestions / 16^%u)\n",
                    e.right, e.wrong, static_cast<unsigned long long>(a.suggestions),
                    spn::active_nibble_count(t.output));
    } else {
        std::printf("%s and %s: %llu known pairs; about %llu are needed (%g / bias^2)\n",
                    o.plain.c_str(), o.cipher.c_str(), static_cast<unsigned long long>(a.pairs),
                    static_cast<unsigned long long>(
                        spn::pairs_needed(t, spn::attack_algorithm::last_round)),
                    spn::last_round_pairs_factor);
        std::printf("expected |bias|: %.4f for the right guess, about %.4f for a wrong one "
                    "(1 / (2 sqrt N))\n",
                    e.right, e.wrong);
    }
    print_candidates(n, a);
    if (diff && !spn::exact_width(n) && !spn::ties_guesses(n, a.kind, t.output) &&
        !spn::untied_wide_trails(a.kind)(n, t.output)) {
        std::printf("this target difference leaves guesses tied whatever the pairs (an active "
                    "S-box's difference d has a twin c: the guesses g and g xor c count every "
                    "pair alike): the winner may be the right guess's twin\n");
    }
    if (spn::ties_guesses(n, a.kind, t.output)) {
        std::printf("%s\n", diff ? "this target difference leaves guesses tied whatever the "
                                   "pairs (an active S-box takes its input difference d to one "
                                   "output difference e always): the winner may be the right "
                                   "guess's twin, the right guess xor e"
                                 : "this output mask leaves guesses tied whatever the pairs "
                                   "(for an active S-box's mask b, b.S^-1(z ^ d) ^ b.S^-1(z) is "
                                   "the same for every z): the winner may be the right guess's "
                                   "twin, the right guess xor d");
    }
    print_verdict(n, a, key);
    print_shortage(t, spn::attack_algorithm::last_round, a.pairs);
    if (!diff && spn::has_winner(a)) {
        std::printf("the bias's sign %s the trail's: %s = %u\n",
                    spn::parity_of_winner(a) == 0 ? "is" : "is not",
                    key_bits_text(n, t, "no key bit").c_str(), spn::parity_of_winner(a));
    }
    return 0;
}

// Matsui's first algorithm: the trail through every S-layer to the ciphertext, and the one
// parity of key bits that the majority gives.
int run_parity(const round_attack_options &o, const command_setup &s,
               const spn::attack_plan &plan) {
    const spn::network &n = s.net;
    spn::trail t{};
    if (!choose_trail(o, s, plan, t)) {
        return 1;
    }
    std::vector<spn::block> plain;
    std::vector<spn::block> cipher;
    if (!read_pairs_files(o, s, false, 0, plain, cipher)) {
        return 1;
    }
    const spn::parity_result p =
        spn::linear_parity(n, t, plain.data(), cipher.data(), plain.size());
    if (s.json) {
        std::printf("%s\n", results::parity_attack_json(n, t, p, network_label(s)).dump().c_str());
        return 0;
    }
    std::printf("linear attack (Matsui's first algorithm) on the %s\n",
                describe_network(s).c_str());
    std::printf("no round key follows its last S-layer: the approximation runs to the "
                "ciphertext and gives one parity of key bits\n");
    std::printf("approximation %s, through %u S-layer%s\n", trail_line(n, t).c_str(), t.layers,
                t.layers == 1 ? "" : "s");
    std::printf("%s and %s: %llu known pairs; a.x ^ b.y = 0 for %llu of them\n", o.plain.c_str(),
                o.cipher.c_str(), static_cast<unsigned long long>(p.pairs),
                static_cast<unsigned long long>(p.count));
    if (p.majority) {
        std::printf("the majority %s the bias's sign: %s = %u\n",
                    p.parity == 0 ? "agrees with" : "goes against",
                    key_bits_text(n, t, "no key bit").c_str(), p.parity);
    } else {
        std::printf("no majority: a.x ^ b.y = 0 for exactly half the pairs, so the parity of "
                    "%s is not found\n",
                    key_bits_text(n, t, "no key bit").c_str());
    }
    std::printf("margin: |count - N/2| = %.1f, against N |bias| = %.1f expected (sure when "
                "the margin is several times sqrt(N)/2 = %.1f)\n",
                p.margin, p.expected, std::sqrt(static_cast<double>(p.pairs)) / 2);
    print_shortage(t, spn::attack_algorithm::parity, p.pairs);
    return 0;
}

// seed: the chosen plaintexts' (differential only), printed so that the run can be repeated.
void print_full(const command_setup &s, const spn::full_result &f, bool diff, std::uint64_t seed) {
    const spn::network &n = s.net;
    std::printf("full %s attack on the %s\n", diff ? "differential" : "linear",
                describe_network(s).c_str());
    if (diff) {
        std::printf("chosen plaintexts drawn from seed %llu (--seed %llu repeats this run)\n",
                    static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    }
    unsigned number = 0;
    for (const spn::stage &st : f.stages) {
        const std::string key = n.key_names[st.key];
        ++number;
        switch (st.kind) {
        case spn::stage_kind::counters: {
            const spn::attack_result &a = st.attack;
            const spn::subkey_score &winner = a.candidates.front();
            const std::size_t tied = spn::guesses_at_top(a);
            std::printf("stage %2u  %s & %s, %llu guesses: ", number, key.c_str(),
                        block_hex(n.width, st.target).c_str(),
                        static_cast<unsigned long long>(a.guesses));
            if (spn::has_winner(a)) {
                std::printf("%s wins", block_hex(n.width, winner.subkey).c_str());
                if (diff) {
                    std::printf(" (count %u, next %u)", winner.count, a.candidates[1].count);
                } else {
                    std::printf(" (bias %+.4f, next %+.4f)", winner.bias, a.candidates[1].bias);
                }
            } else if (spn::guess_score(a, winner) == 0) {
                std::printf("nothing recovered (%s)", diff && a.kept == 0
                                                          ? "no pair kept by the filter"
                                                          : "no pair counts for any guess");
            } else {
                std::printf("a tie between %zu", tied);
                if (diff) {
                    std::printf(" at count %u: %s", winner.count, tied_text(n, a).c_str());
                } else {
                    std::printf(" at |bias| %.4f: %s", std::fabs(winner.bias),
                                tied_text(n, a).c_str());
                }
            }
            std::printf("\n          %s, %llu %s pairs\n", trail_line(n, a.t).c_str(),
                        static_cast<unsigned long long>(st.pairs), diff ? "chosen" : "known");
            // The bits kept are another guess's when the keys from the first failed the check.
            if (spn::guess_score(a, winner) != 0 &&
                (st.found & st.target) != (winner.subkey & st.target)) {
                for (std::size_t i = 1; i < a.candidates.size(); ++i) {
                    if ((a.candidates[i].subkey & st.target) == (st.found & st.target)) {
                        const std::string kept = block_hex(n.width, a.candidates[i].subkey);
                        if (i < tied) {
                            std::printf("          the keys from the tied guesses before it "
                                        "failed the check: %s, tied at the top, is kept\n",
                                        kept.c_str());
                        } else {
                            std::printf("          the keys from the winners failed the check: "
                                        "%s, ranked %zu, is kept\n",
                                        kept.c_str(), i + 1);
                        }
                        break;
                    }
                }
            }
            break;
        }
        case spn::stage_kind::from_pair:
            std::printf("stage %2u  %s from one pair, every key before it known: %s\n", number,
                        key.c_str(), block_hex(n.width, st.found).c_str());
            break;
        case spn::stage_kind::master_key:
            std::printf("stage %2u  exhaustive search of the 16 bits of the key register that %s "
                        "leaves: %llu trials, %s\n",
                        number, key.c_str(), static_cast<unsigned long long>(st.trials),
                        f.master_found ? "one master key fits every pair checked"
                                       : "no master key fits: the round keys are taken as "
                                         "independent");
            break;
        case spn::stage_kind::exhaustive:
            std::printf("stage %2u  exhaustive search of the bits no trail reaches (%s & %s and "
                        "any round key not found): %llu trials\n",
                        number, key.c_str(), block_hex(n.width, st.target).c_str(),
                        static_cast<unsigned long long>(st.trials));
            break;
        }
    }
    if (diff) {
        std::printf("totals: %llu chosen plaintexts enciphered, %llu key trials, against 2^%u "
                    "keys\n",
                    static_cast<unsigned long long>(f.enciphered),
                    static_cast<unsigned long long>(f.trials), f.key_bits);
    } else {
        std::printf("totals: %llu key trials, against 2^%u keys\n",
                    static_cast<unsigned long long>(f.trials), f.key_bits);
    }
    if (!f.complete) {
        std::printf("not every round key found: %s\n", f.missing.c_str());
        return;
    }
    std::printf("round keys found:");
    for (unsigned k = 0; k < n.key_count; ++k) {
        std::printf("%s %s = %s", k == 0 ? "" : ",", n.key_names[k],
                    block_hex(n.width, f.keys[k]).c_str());
    }
    std::printf("\n");
    if (on_tool_cipher(s)) {
        std::printf("the key: 0x%04X\n", static_cast<unsigned>(f.keys[0] << 8 | f.keys[1]));
    }
    if (f.master_found) {
        std::string hex;
        for (unsigned b = 0; b < spn::master_key_bytes(n.schedule); ++b) {
            char d[3];
            std::snprintf(d, sizeof d, "%02X", f.master[b]);
            hex += d;
        }
        std::printf("the master key: %s (its schedule gives every round key above)\n", hex.c_str());
    }
    std::printf("%s\n", diff ? "they encipher every block checked as the oracle does"
                             : "they encipher every known plaintext to its ciphertext");
}

int run_full(const round_attack_options &o, const command_setup &s) {
    const spn::network &n = s.net;
    const bool diff = is_differential(o);
    spn::full_result f;
    std::uint64_t seed = o.seed;
    if (diff) {
        spn::block keys[spn::max_round_keys] = {};
        if (on_tool_cipher(s)) {
            // The tools' key file, in the configuration's form.
            config_options key_only = s.config;
            key_only.key = o.oracle;
            key_only.files = {.key = true, .subst = false, .perm = false};
            spn::config c{};
            if (!load_config(key_only, c)) {
                return 1;
            }
            spn::tool_network_keys(c.key, keys);
        } else if (!read_oracle_keys(o.oracle, n, keys)) {
            return 1;
        }
        if (o.seed_option->count() == 0 && !spn::random_word(&seed)) {
            report("getentropy", std::strerror(errno));
            return 1;
        }
        // The oracle: the network under keys the attack never reads.
        const spn::oracle encipher = [&n, &keys](spn::block x) {
            return spn::run_network(n, spn::direction::encipher, x, keys);
        };
        f = spn::full_differential(n, encipher, spn::default_pairs_factor, seed);
    } else {
        std::vector<spn::block> plain;
        std::vector<spn::block> cipher;
        if (!read_pairs_files(o, s, false, 0, plain, cipher)) {
            return 1;
        }
        f = spn::full_linear(n, plain.data(), cipher.data(), plain.size());
    }
    if (s.json) {
        std::printf("%s\n", results::full_json(
                                n, f, diff ? spn::statistic::differential : spn::statistic::linear,
                                network_label(s), on_tool_cipher(s), seed)
                                .dump()
                                .c_str());
    } else {
        print_full(s, f, diff, seed);
    }
    // An attack that falls short has still run to its end and says how far it got.
    return 0;
}

// The checks of the options once the command line is read, in the order they are made.
void check_options(round_attack_options &o, std::size_t files) {
    const bool diff = o.differential->count() > 0;
    if (o.seed_option->count() > 0 && !parse_decimal(o.seed_text, UINT64_MAX, &o.seed)) {
        throw CLI::ValidationError("--seed", results::not_a_seed(o.seed_text, false));
    }
    const bool oracle = !o.oracle.empty();
    if (o.full && diff) {
        if (!oracle) {
            throw CLI::RequiredError("--oracle");
        }
        if (files != 0) {
            throw CLI::ValidationError("--full", "the differential attack asks the oracle "
                                                 "(--oracle) for its pairs: it reads no files");
        }
        if (!o.difference.text.empty() || o.target.option->count() > 0) {
            throw CLI::ValidationError("--full", "chooses a characteristic for every stage: "
                                                 "give --differential without A or --target");
        }
        return;
    }
    if (oracle || o.seed_option->count() > 0) {
        throw CLI::RequiresError(oracle ? "--oracle" : "--seed", "--full --differential");
    }
    if (o.full && (o.input_mask.option->count() > 0 || o.output_mask.option->count() > 0)) {
        throw CLI::ValidationError("--full", "chooses an approximation for every stage: give "
                                             "--linear without --input-mask or --output-mask");
    }
    if (diff && o.difference.text.empty()) {
        throw CLI::ValidationError("--differential",
                                   "give the input difference A of the chosen pairs");
    }
    if (files != 2) {
        throw CLI::ValidationError(diff ? "--differential" : "--linear",
                                   diff ? "give PLAIN and CIPHER: the chosen plaintexts and "
                                          "their ciphertexts"
                                        : "give PLAIN and CIPHER: the known plaintexts and "
                                          "their ciphertexts");
    }
}

} // namespace

std::shared_ptr<round_attack_options> add_round_attack_options(CLI::App &cmd,
                                                               command_setup &setup) {
    auto o = std::make_shared<round_attack_options>();
    o->differential = add_block_argument(cmd, setup, o->difference,
                                         "the differential attack on chosen pairs of input "
                                         "difference A (any, with --full)")
                          ->type_name("A")
                          ->expected(0, 1);
    add_block_argument(cmd, setup, o->target,
                       "with --differential: the characteristic ending at D, the difference at "
                       "the last S-layer's input")
        ->type_name("D")
        ->needs(o->differential);
    CLI::Option *linear =
        cmd.add_flag("--linear", o->linear, "the linear attack on known pairs (Matsui's)")
            ->excludes(o->differential);
    add_block_argument(cmd, setup, o->input_mask, "with --linear: the input mask A")
        ->type_name("A")
        ->needs(linear);
    add_block_argument(cmd, setup, o->output_mask,
                       "with --linear: the mask B at the last S-layer's input (at the "
                       "ciphertext where no key follows the last S-layer)")
        ->type_name("B")
        ->needs(linear);
    cmd.add_flag("--full", o->full,
                 "with --differential or --linear: every round key, round by round");
    cmd.add_option("--oracle", o->oracle,
                   "with --full --differential: the key the oracle enciphers the chosen "
                   "plaintexts under (the attack sees only its answers): a key file for the "
                   "tools' ciphers, a keys file for other networks")
        ->type_name("FILE")
        ->check(non_empty("file"));
    o->seed_option = cmd.add_option("--seed", o->seed_text,
                                    "with --full --differential: draw the chosen plaintexts from "
                                    "seed S (default: a fresh seed, printed)")
                         ->type_name("S");
    return o;
}

bool round_attack_asked(const round_attack_options &o) {
    return o.differential->count() > 0 || o.linear;
}

void check_round_attack_options(round_attack_options &o, std::size_t files,
                                const std::string &plain, const std::string &cipher, bool picture) {
    check_options(o, files);
    if (o.full && picture) {
        throw CLI::ValidationError("--picture", "not with --full, which draws no picture");
    }
    if (files == 2) {
        o.plain = plain;
        o.cipher = cipher;
    }
}

std::vector<std::string> round_attack_inputs(const round_attack_options &o) {
    std::vector<std::string> inputs;
    for (const std::string *f : {&o.plain, &o.cipher, &o.oracle}) {
        if (!f->empty()) {
            inputs.push_back(*f);
        }
    }
    return inputs;
}

int run_round_attack(const round_attack_options &o, const command_setup &s) {
    const spn::network &n = s.net;
    if (o.full) {
        return run_full(o, s);
    }
    spn::attack_plan plan{};
    if (!spn::plan_attack(
            n, is_differential(o) ? spn::statistic::differential : spn::statistic::linear, plan)) {
        report(network_label(s), results::no_last_round(n, true));
        return 1;
    }
    return plan.algorithm == spn::attack_algorithm::last_round ? run_last_round(o, s, plan)
                                                               : run_parity(o, s, plan);
}

} // namespace lab
