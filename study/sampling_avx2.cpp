// The bitsliced engine on 256-bit vectors: this file is compiled for AVX2 (and POPCNT), and
// runs only where the processor has both.
#include "study/sampling_kernel.hpp"

namespace spn {

typedef std::uint64_t slice256 __attribute__((vector_size(32)));
const sliced_kernels avx2_kernels = kernels_of<slice256>;

} // namespace spn
