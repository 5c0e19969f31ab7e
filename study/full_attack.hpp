// The full attacks: every round key of a network, round by round. The last round key's bits
// come from last-round attacks with trails through every S-layer but the last, one set of
// S-boxes at a time; the round is then peeled off and the next round key attacked with trails
// one round shorter; a round key with every key before it known comes from a single pair, and
// what no trail reaches is searched exhaustively.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "study/lastround.hpp"

namespace spn {

// The full attack. A stage recovers bits of one round key: by a last-round attack (its trail,
// pairs and winner), from one pair (every key before it known), or by an exhaustive search.
// When the keys found fail the final check, the attack goes back to the last round keys whose
// stages had close runners-up (every guess tied at the top, then the next ones by rank) and
// follows those values instead, at most 16 for a round key and 32 beyond the winners' in the
// whole attack; the stages printed are those of the values that succeeded. A stage that singles
// out nothing ends the attempt: the differential attack starts again with more pairs.
// On PRESENT-80 cut to its first rounds, once the last round key is found (64 of the 80 bits of
// the key register), the 16 bits it leaves are searched exhaustively, each value's master key
// checked against pairs (a master_key stage); where none fits, the round keys were not the
// schedule's, and the attack goes on round by round.
enum class stage_kind { counters, from_pair, exhaustive, master_key };

struct stage {
    stage_kind kind;
    unsigned key;
    block target;
    block found;          // the bits found, at their positions
    attack_result attack; // for counters
    std::uint64_t pairs;  // pairs used (chosen pairs asked for, or known pairs)
    std::uint64_t trials; // key values tried
};

// Why a full attack fell short: more key bits than an exhaustive search takes are left where
// no trail reaches, no value of them fits every pair, the keys found fail the final check, or a
// counter stage singled out nothing (no pair counted for any guess, or more guesses tied at
// its top than the attack follows).
enum class full_shortfall {
    none,
    too_many_bits,
    no_key_fits,
    keys_fail_check,
    stage_found_nothing
};

struct full_result {
    bool complete; // every round key found
    std::vector<stage> stages;
    block keys[max_round_keys];
    std::uint64_t enciphered; // plaintexts the oracle enciphered (differential)
    std::uint64_t trials;     // key values tried in all, in every attempt and branch
    unsigned key_bits;        // the size of the key space, in bits: the master key's when
                              // found by its schedule, else every round key's
    bool master_found;        // the round keys are the schedule's under master
    std::uint8_t master[max_master_key_bytes];
    std::string missing;      // what could not be found, when not complete,
    full_shortfall shortfall; // and why
};

// Gives the network's ciphertext of a plaintext block, under a key the attack does not see.
using oracle = std::function<block(block)>;

// The c that spnlab attack --full --differential and the Python module take: 16 chosen pairs
// over the probability a stage.
constexpr double default_pairs_factor = last_round_pairs_factor;

// The full differential attack: chosen pairs from the oracle, pairs per stage c / p for the
// stage's characteristic (at most 65536), plaintexts drawn from SplitMix64 at seed. When the
// round keys found do not encipher the pairs as the oracle did, or a stage singled out nothing,
// it starts again with 2c, up to four attempts in all; the plaintexts enciphered count every
// attempt.
full_result full_differential(const network &n, const oracle &encipher, double c,
                              std::uint64_t seed);

// The full linear attack on known pairs.
full_result full_linear(const network &n, const block *plain, const block *cipher,
                        std::size_t pairs);

} // namespace spn
