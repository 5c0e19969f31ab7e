// The trails the last-round attacks take on networks wider than max_exact_bits, where the search
// of study/trails.hpp, which goes through every value of a layer, cannot go. A trail here is
// found from one end: forward from a given input, or backward from given outputs, by a
// depth-first search (the lightest S-box entries first) that cuts a partial trail once its
// weight, the least weight of its layer's S-boxes still to choose, and the best weight of the
// rounds still to cross reach the weight allowed. The best weights of r rounds come from the
// R-round search (study/trail_search.hpp) when every round has the same permutation; else the
// bound is r times the S-box's lightest entry. The weight allowed grows a bit at a time from
// the best weight of the rounds crossed, so that the first trail found is the lightest from
// that end. The trails are those of study/trails.hpp (their layers, S-boxes and fractions),
// so every consumer reads them alike.
#pragma once

#include <cstdint>

#include "study/trails.hpp"

namespace spn {

// Which trails a wide search takes: from one input (null: see wide_best_trail), to one output
// or, when output is null, to any whose output has at most max_active active S-boxes, touches
// a nibble of touch when touch is not 0, and is accepted by accept when it is set.
struct wide_query {
    const block *input = nullptr;
    const block *output = nullptr;
    block touch = 0;
    unsigned max_active = max_nibbles;
    bool (*accept)(const network &n, block output) = nullptr;
};

// The search's limit: partial trails visited in one call, beyond which it gives up.
constexpr std::uint64_t wide_search_nodes = std::uint64_t{1} << 26;

// The best trail through the S-layers of the steps [0, end) of the network that the query
// takes. With an input, from it; with an output, to it; with neither, from the input of the
// best trail of those rounds (study/trail_search.hpp's best_trail), which is then the trail
// when its end is taken. With touch and no input, backward from every value of one nibble of
// touch, the lightest of them (the full attacks' stages, one S-box at a time). False when
// there is no such trail, or the search gave up.
bool wide_best_trail(const network &n, statistic kind, unsigned end, const wide_query &query,
                     trail &t);

// The inverse of carry: a value at step to carried back to step from, P-layers undone.
block carry_back(const network &n, unsigned from, unsigned to, block v);

} // namespace spn
