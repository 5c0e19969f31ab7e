// The bitsliced engine on 512-bit vectors: this file is compiled for AVX-512 F and DQ (and
// POPCNT), and runs only where the processor has them.
#include "study/sampling_kernel.hpp"

namespace spn {

typedef std::uint64_t slice512 __attribute__((vector_size(64)));
const sliced_kernels avx512_kernels = kernels_of<slice512>;

} // namespace spn
