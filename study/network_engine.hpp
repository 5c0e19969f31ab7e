// Networks on the sampling engine (study/sampling.hpp): a network's steps as the engine takes
// them, its plan one way under round keys, and files of blocks wider than 16 bits through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "study/network.hpp"
#include "study/sampling.hpp"

namespace spn {

// The network as the engine takes it: the same tables and steps, a key step naming its round
// key and a constant step its constant.
void sliced_network(const network &n, sliced_cipher &c);

// The plan of the whole network one way under the round keys (and the network's constants).
// False, with *why, for what the engine refuses (see plan_sliced).
bool network_plan(const network &n, direction dir, const block keys[], sliced_plan &plan,
                  const char **why);

// A file of blocks of width / 8 bytes each (width a multiple of 8), the high byte first,
// through the plan, in place; n a multiple of width / 8. A batch of blocks at a time on the
// engine's best path, on the calling thread.
void transform_wide_blocks(const sliced_plan &plan, std::uint8_t *buf, std::size_t n);

} // namespace spn
