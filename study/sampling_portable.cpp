// The bitsliced engine on 64-bit words, which every processor runs, and on 128-bit vectors,
// which every x86-64 processor has (SSE2).
#include "study/sampling_kernel.hpp"

namespace spn {

const sliced_kernels portable_kernels = kernels_of<std::uint64_t>;

#if defined(__x86_64__)
typedef std::uint64_t slice128 __attribute__((vector_size(16)));
const sliced_kernels sse2_kernels = kernels_of<slice128>;
#endif

} // namespace spn
