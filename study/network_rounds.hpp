// A network's rounds as the R-round trail search reads them, and what spnlab says of a trail
// over them beside the network's own blocks.
//
// Round r (from 1) is the network's r-th S-layer with the P-layers after it, up to the next
// S-layer; the last round takes the P-layers after the last S-layer, or none. Round keys and
// constants change no difference and no mask, so a network's first R rounds are the same
// search whether the network is a preset cut to R rounds (present80 --rounds R) or one with
// more: the cut keeps the first R S-layers and the P-layers that follow them.
#pragma once

#include <cstdint>
#include <vector>

#include "study/network.hpp"
#include "study/trail_search.hpp"

namespace spn {

// The first R rounds of the network: false when R is 0 or more than its S-layers (or
// max_search_rounds), or its width is not one the search takes.
bool network_round_model(const network &n, unsigned rounds, round_model &m);

// The step just after round R: the index of S-layer R + 1, or the step count after the last.
// The steps [0, round_end) are the R rounds (and the keys mixed in between).
unsigned round_end(const network &n, unsigned rounds);

// The value at the network's input that the steps before the first S-layer carry to v (the
// P-layers before it undone; keys change no difference or mask).
block before_first_layer(const network &n, block v);

// A trail of the first R rounds along the network's steps [0, round_end): its value after each
// step (a key or constant leaves it, a P-layer moves its bits, an S-layer gives the trail's
// output of that round), from before_first_layer of its first round's input. Returns the
// number of steps.
unsigned round_trail_path(const network &n, const search_trail &t, block values[max_network_steps]);

// The exact value, on a network of at most max_exact_bits bits, of what a cluster estimates:
// over the first R rounds from input (the value before the first S-layer) to output (after
// round R), the differential's probability over every input block, or the linear hull's
// squared correlation (2 bias)^2; under the round keys given, or its mean over keys: over every
// value of the keys that matter (keys_that_matter) when that is at most 2^every_key_bits
// evaluations, else over sample keys drawn from SplitMix64 started at seed, with a 95 %
// interval for the mean (mean +- 1.96 standard deviations of the sample over the root of its
// size, within [0, 1]).
struct round_exact {
    double value = 0;
    bool keys_given = false;
    std::uint64_t keys_counted = 0; // of a mean
    bool sampled = false;           // a mean over a sample of keys
    std::uint64_t seed = 0;
    double low = 0; // a sampled mean's interval; the value itself otherwise
    double high = 0;
};

round_exact exact_over_rounds(const network &n, statistic kind, unsigned rounds, block input,
                              block output, const block *keys, unsigned sample, std::uint64_t seed);

// The search over a network's first R rounds, as spnlab and the module run it: the best trail of
// every round count from 1 to R (rows), the last of them with the work of every row added (the
// search for R rounds finds and proves the shorter rows' best first), and, when a cluster is
// asked and a trail was found, the cluster between the best trail's ends within window bits of
// its weight and, on a network of at most max_exact_bits bits, its exact value under keys (or,
// keys null, its mean over default_mean_sample keys from default_mean_seed).
struct round_search_run {
    std::vector<search_result> rows;
    search_result best;
    bool clustered = false;
    cluster_result cluster;
    bool with_exact = false;
    round_exact exact;
};

round_search_run run_round_search(const network &n, const round_model &m, statistic kind,
                                  unsigned rounds, bool cluster, double window, const block *keys,
                                  const search_options &o);

} // namespace spn
