// The attacks SPN courses teach, on any network, with one design for both statistics: a
// distinguisher through every S-layer but the last (a characteristic, or a linear trail), then
// every guess of the round key bits under the last S-layer's active S-boxes, each counted on
// the pairs by partial decryption. The differential attack counts chosen pairs (x, x ^ a)
// whose partial decryptions differ by d; the linear attack counts known pairs for which
// a.x ^ b.u = 0. Where no key follows the last S-layer, the linear attack is Matsui's first
// algorithm: the majority of a.x ^ b.y over the pairs gives one parity of key bits.
// The full attacks, every round key round by round, are in study/full_attack.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "study/network.hpp"
#include "study/trails.hpp"

namespace spn {

// How the last round of (the steps [0, end) of) a network is attacked: the last S-layer's step,
// the round key mixed after it with only P-layers between them and after it.
struct last_round {
    unsigned s_step;   // the last S-layer
    unsigned key_step; // the key mixing after it
    unsigned key;      // its round key
    unsigned end;      // the steps attacked are [0, end)
};

// False when no key follows the last S-layer, or more than one does, or the steps after it are
// not P-layers and one key mixing.
bool find_last_round(const network &n, unsigned end, last_round &r);

// The shape the last-round attacks take on the whole network: the keyless steps after the
// last key mixing are undone on the ciphertexts, and the last round is found in what is left
// ([0, *end)). False when the network has no key, or no last round (find_last_round).
bool attack_shape(const network &n, unsigned *end, last_round &r);

// How an attack on pairs runs: the last-round attack (every guess of the last round key's bits
// under the trail's active S-boxes, each counted on the pairs), or Matsui's first algorithm
// (the majority of a.x ^ b.y over known pairs, which gives one parity of key bits).
enum class attack_algorithm { last_round, parity };

struct attack_plan {
    statistic kind;
    attack_algorithm algorithm;
    // The trail crosses the steps [0, trail_end): every S-layer but the last for the last-round
    // attack, every one for Matsui's first algorithm.
    unsigned trail_end;
    // For the last-round attack: the steps attacked, [0, end) (the keyless steps after them are
    // undone on the ciphertexts), and the last round among them.
    unsigned end;
    last_round round;
};

// The last-round attack's plan: false when the network has no last round (attack_shape).
bool plan_last_round(const network &n, statistic kind, attack_plan &plan);

// The plan of an attack on pairs. Matsui's second algorithm, the linear last-round attack,
// needs a round key after the last S-layer: without one the linear attack is his first
// algorithm. Every other attack is the last-round attack: false when the network has none.
bool plan_attack(const network &n, statistic kind, attack_plan &plan);

// The most S-boxes a last-round attack's target may take in the last S-layer: 16^6 = 2^24
// guesses of their key bits, each counted on every pair.
constexpr unsigned max_target_sboxes = every_key_bits / 4;

// The candidates an attack lists: every guess up to this many, else this many of the best.
constexpr std::size_t max_ranked = 65536;

// A trail_query's accept for the trails whose end leaves no guesses tied (ties_guesses).
using trail_filter = bool (*)(const network &n, block output);
trail_filter untied_trails(statistic kind);

// The trail an attack takes: the best through the steps [0, plan.trail_end) from input (any,
// when null) to output (any, when null). A trail whose end leaves the guesses tied cannot
// single out the right one, so unless the output is asked for, the last-round attack takes the
// best trail that does not tie them, and the best of all only when every trail ties them.
// On networks wider than max_exact_bits the trail comes from study/wide_trails.hpp: with no
// input asked for, from the input of the best trail of those rounds (best_trail), and the last-
// round attack's ending in at most max_target_sboxes S-boxes.
// False when there is no trail, or only trails of probability (bias) 0.
bool choose_trail(const network &n, const attack_plan &plan, const block *input,
                  const block *output, trail &t);

// Undoes the steps [from, to) on y, last first, with the given round keys.
block undo_steps(const network &n, unsigned from, unsigned to, block y, const block keys[]);

// The bits of the last round key under the S-boxes active in v (the difference or mask at the
// last S-layer's input), as a mask on the round key.
block target_bits(const network &n, const last_round &r, block v);

// The last S-layer's input from a block at the end of the steps attacked, under a guess of
// the round key (only the bits of the active S-boxes are right).
block partial_decrypt(const network &n, const last_round &r, block y, block guess);

// Every value of the bits of mask, in increasing order, placed at mask's positions.
std::vector<block> guesses_of(block mask);

struct subkey_score {
    block subkey;        // at the target bits' positions, other bits 0
    std::uint32_t count; // pairs counted for it
    double share;        // count / pairs
    double bias;         // the linear attack's share - 1/2; 0 in the differential attack
};

struct attack_result {
    statistic kind;
    trail t;                              // the distinguisher
    block target;                         // the target bits on the last round key
    unsigned key;                         // which round key
    std::uint64_t pairs;                  // pairs given (chosen pairs, or known pairs)
    std::uint64_t kept;                   // differential: pairs left by the filter
    std::vector<subkey_score> candidates; // the guesses, best first (by count, or by |bias|):
                                          // every one, or the max_ranked best
    std::uint64_t guesses;                // how many guesses were counted: 16^k
    // differential: the guesses the kept pairs suggest in all, one for each guess under which a
    // pair's target S-boxes decrypt to the characteristic's output (the counters' sum)
    std::uint64_t suggestions;
    // The parity of the round constants' bits under the trail's masks (0 without constants):
    // part of the linear relation's constant that no key holds.
    unsigned constant_parity;
};

// What the right guess and a wrong one are expected to reach in a last-round attack: N p pairs
// for the differential attack, and for a wrong guess the kept pairs' suggestions shared out over
// the 16^k guesses (k the S-boxes active at the trail's output): what a guess counts when the
// pairs that did not follow the characteristic fall on the guesses at random; |bias| and about
// 1 / (2 sqrt N), the bias of random parities, for the linear one.
struct expectation {
    double right;
    double wrong;
};
expectation expected_scores(const attack_result &a);

// The score a guess is ranked by: its count (differential), or |2 count - pairs| = 2 N |bias|
// (linear), in whole numbers so that guesses of one |bias| tie exactly.
std::uint64_t guess_score(const attack_result &a, const subkey_score &c);

// How many guesses share the best score (the count, or |bias|) of a last-round attack: every
// guess when no pair counts for any (no pair kept by the differential attack's filter, say).
std::size_t guesses_at_top(const attack_result &a);

// Whether the attack singles out one guess: a score that no other guess reaches. A tie at the
// top recovers nothing, whatever guess the ranking happens to put first.
bool has_winner(const attack_result &a);

// The parity of key bits that the linear attack's winner gives: 0 when the sign of its bias is
// the trail's (the round constants' parity taken out). Only a result when the attack has a
// winner (has_winner).
unsigned parity_of_winner(const attack_result &a);

// The pairs an attack needs by its own estimate, c / p for a characteristic of probability p and
// c / bias^2 for a linear trail, rounded up. For the last-round attacks c = 16: the right guess
// is then expected to count 16 pairs (differential), or to reach a |bias| 8 times the
// 1 / (2 sqrt N) of a wrong guess (linear); the full differential attack asks for as many. For
// Matsui's first algorithm c = 1: the expected margin N |bias| is then twice the standard
// deviation sqrt(N) / 2 of the count, and the majority goes the bias's way with probability
// about Phi(2) = 97.7 %.
constexpr double last_round_pairs_factor = 16;
constexpr double parity_pairs_factor = 1;
std::uint64_t pairs_needed(const trail &t, attack_algorithm algorithm);

// Whether a last-round attack whose trail ends at v leaves guesses tied whatever the pairs.
// Linear: when for an active S-box's mask b the parity b.S^-1(z ^ d) ^ b.S^-1(z) is the same
// for every z (d a linear structure of b.S^-1), the guesses g and g ^ d count every pair alike
// or every pair opposite, and their |bias| is the same. Differential: when an active S-box's
// input difference d always gives the same output difference e (DDT[d][e] = 16), every pair
// that counts for g has ciphertexts differing by e there and counts for g ^ e too.
bool ties_guesses(const network &n, statistic kind, block v);

// The twin c of a differential attack's nibble guesses for the difference d at an S-box's input:
// the c, if any (0 if none), such that for every pair of the S-box's outputs, g and g ^ c both
// undo it to d or neither does (the z with S^-1(z) ^ S^-1(z ^ e) = d, for each e, are a union of
// cosets of {0, c}). An S-box with DDT[d][e] = 16 has every c as twin; PRESENT's has twins for
// d = 1 (c = 5) and d = 15 (c = 15), GIFT's for d = 8 (c = 4), Heys' none.
unsigned differential_twin(const network &n, unsigned d);

// The accept of the trails of the attacks on networks wider than max_exact_bits: those that
// ties_guesses leaves untied, and for the differential attack whose end has no S-box with a twin.
// (At 16 bits the trails stay those of untied_trails, as the lesson and the tables show them.)
trail_filter untied_wide_trails(statistic kind);

// The differential attack on chosen pairs: plain[2i] and plain[2i + 1] differ by the trail's
// input, and y holds the blocks at the end of the steps attacked (the ciphertexts, or what is
// left of them after rounds peeled off). Pairs whose y differ in an S-box the trail leaves
// inactive are dropped.
attack_result differential_attack(const network &n, const last_round &r, const trail &t,
                                  const block *y, std::size_t pairs);

// The linear attack (Matsui's second algorithm) on known pairs (plain[i], y[i]).
attack_result linear_attack(const network &n, const last_round &r, const trail &t,
                            const block *plain, const block *y, std::size_t pairs);

// The last-round attack of the plan on blocks plaintexts and their ciphertexts: the keyless
// steps after the steps attacked undone on every ciphertext, then the differential attack on
// the blocks / 2 chosen pairs (plain[2i], plain[2i + 1]), which differ by the trail's input, or
// the linear attack on the blocks known pairs.
attack_result attack_pairs(const network &n, const attack_plan &plan, const trail &t,
                           const block *plain, const block *cipher, std::size_t blocks);

// Matsui's first algorithm on known pairs, the trail crossing every S-layer of the steps
// [0, t's end), y the block there: count is #{i : a.plain ^ b.y = 0}, and the parity of the
// key bits (key_parity_masks) is 0 when the majority agrees with the bias's sign, 1 otherwise;
// exactly half the pairs give no majority and no parity.
struct parity_result {
    std::uint64_t pairs;
    std::uint64_t count;
    bool majority;   // count is not pairs / 2: the parity below is a result
    unsigned parity; // when there is a majority
    double margin;   // |count - pairs/2|, against pairs * |bias| expected
    double expected; // pairs * |bias|
};

parity_result linear_parity(const network &n, const trail &t, const block *plain, const block *y,
                            std::size_t pairs);

// The next word of SplitMix64 at state, below 2^width: a random block.
block draw_block(const network &n, std::uint64_t &state);

// Chosen plaintexts for the differential attack: pairs (x, x ^ difference), x drawn below
// 2^width from SplitMix64 started at seed, as 2 * pairs blocks.
std::vector<block> chosen_plaintexts(const network &n, block difference, std::size_t pairs,
                                     std::uint64_t seed);

// Known plaintexts for the linear attack: count blocks drawn from SplitMix64 started at seed.
std::vector<block> known_plaintexts(const network &n, std::size_t count, std::uint64_t seed);

// The success rate of the last-round attack against the number of pairs: over trials keys
// drawn from seed, how often the winner is the right key's target bits (a tie at the top,
// which has no winner, counts as a failure). Differential: chosen pairs with the trail's input;
// linear: known random pairs.
struct experiment {
    std::uint64_t pairs;
    unsigned trials;
    unsigned successes;
};

experiment attack_experiment(const network &n, statistic kind, const trail &t, std::uint64_t pairs,
                             unsigned trials, std::uint64_t seed);

// The experiment's trials in pieces: trials more of them from the generator's state, which
// is left where the next trial starts, so that pieces run one after the other give the
// successes of one run from the seed (attack_experiment is one piece from state = seed).
unsigned attack_trials(const network &n, statistic kind, const trail &t, std::uint64_t pairs,
                       unsigned trials, std::uint64_t &state);

} // namespace spn
