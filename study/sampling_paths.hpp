// What each path of the bitsliced engine provides (study/sampling_kernel.hpp, instantiated by
// one file per instruction set), for study/sampling.cpp to choose from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "study/sampling.hpp"

namespace spn {

struct differential_query {
    std::uint64_t in;   // the input difference a
    std::uint64_t out;  // the output difference d
    std::uint64_t mask; // the output bits compared
};

struct linear_query {
    std::uint64_t in;  // the input mask a
    std::uint64_t out; // the output mask b
};

// A chunk's count: of its first `samples` samples, drawn from the stream that starts at state,
// how many pairs reach the difference, or how many inputs have parity 0.
struct sliced_kernels {
    void (*run)(const sliced_plan &plan, std::uint64_t *blocks, std::size_t n);
    std::uint64_t (*differential)(const sliced_plan &plan, const differential_query &q,
                                  std::uint64_t state, std::uint64_t samples);
    std::uint64_t (*linear)(const sliced_plan &plan, const linear_query &q, std::uint64_t state,
                            std::uint64_t samples);
};

extern const sliced_kernels portable_kernels;
#if defined(__x86_64__)
extern const sliced_kernels sse2_kernels;
extern const sliced_kernels avx2_kernels;
extern const sliced_kernels avx512_kernels;
#endif

} // namespace spn
