// The R-round trail search's results as JSON (spnlab differential and linear --rounds, and the
// page's tab of the best trails): the best trail of R rounds with its weight and whether it is
// proved optimal, the table of every round count, and the cluster between the best trail's ends.
//
// "weight" is -log2 everywhere: of a characteristic's probability, of a linear trail's
// correlation magnitude, of a cluster's summed probability, or of the root of its summed squared
// correlations (so that a hull's weight reads beside its trails'). "weight_exact" gives a
// weight as the exponents of 2^-twos 3^threes 5^fives 7^sevens. Blocks are block_value's.
#pragma once

#include <cstdint>
#include <vector>

#include "results/json.hpp"
#include "study/network_rounds.hpp"
#include "study/trail_search.hpp"

namespace results {

// One round count: "rounds", "found", "optimal", "weight" and "weight_exact" (of the trail
// found), "lower_bound" and "lower_bound_strict" (every trail weighs at least, or more than,
// it), "nodes" and "seconds", and "trail" (when found): "input_difference" and
// "output_difference" ("input_mask" and "output_mask"), "probability" (or "correlation", with
// its sign), and "rounds", each with "in" (before the S-layer), "out" (after it, before the
// P-layers), "weight" and "sboxes": "position", "in", "out", "count" (the DDT entry) or "lat".
json round_result_json(unsigned width, spn::statistic kind, const spn::search_result &r);

// The same after head, with "statistic": "differential" or "linear".
json round_search_json(json head, unsigned width, spn::statistic kind, const spn::search_result &r);

// --table: head, "statistic" and "rows", one round_result_json a round count from 1.
json round_table_json(json head, unsigned width, spn::statistic kind,
                      const std::vector<spn::search_result> &rows);

// The cluster from input to output: "input_difference" and "output_difference" (or the masks),
// "window", "complete", "lightest" (its weight), "trails", "probability" (or "potential", the
// summed squared correlations) with its "weight", "by_weight" ({"weight", "trails"}, lightest
// first), "nodes" and "seconds"; with exact (a network of at most 16 bits), "exact": "value"
// (the probability, or the squared correlation) and its "weight", and "keys": "given", or the
// mean's "keys_counted", "sampled", and for a sample "seed", "low" and "high".
json cluster_json(unsigned width, spn::statistic kind, const spn::cluster_result &c,
                  spn::block input, spn::block output, const spn::round_exact *exact);

// A whole run of the search (spn::run_round_search): round_table_json of its rows with table,
// round_search_json of its best otherwise, and its "cluster" (cluster_json) when it has one.
json round_run_json(json head, unsigned width, spn::statistic kind, const spn::round_search_run &r,
                    bool table);

} // namespace results
