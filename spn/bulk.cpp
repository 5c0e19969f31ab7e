// Plans and the paths that run them: byte shuffles on x86 (SSSE3, AVX2) and on 64-bit ARM
// (NEON table lookups), and a portable table.
#include "spn/bulk.hpp"

#include "spn/layers.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SPN_X86 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#include <sys/auxv.h>
#define SPN_NEON 1
#endif

namespace spn {

void plan_start(bulk_plan &plan) {
    plan = bulk_plan{};
    for (unsigned x = 0; x < 256; ++x) {
        plan.table[x] = static_cast<std::uint8_t>(x);
    }
}

// The bits that the entries of a table can set.
static std::uint8_t bits_of(const std::uint8_t t[16]) {
    std::uint8_t bits = 0;
    for (unsigned n = 0; n < 16; ++n) {
        bits |= t[n];
    }
    return bits;
}

// Adds a layer and returns its index; an index of max_plan_layers or more has no tables, and
// the plan's table alone then carries the transform.
static unsigned add_layer(bulk_plan &plan) {
    const unsigned j = plan.layers++;
    plan.open = j < max_plan_layers;
    return j;
}

void plan_xor(bulk_plan &plan, std::uint8_t k) {
    for (unsigned x = 0; x < 256; ++x) {
        plan.table[x] ^= k;
    }
    if (plan.open) {
        // hi | lo with no bit in common: the XOR splits between the two tables.
        const unsigned j = plan.layers - 1;
        const std::uint8_t lo_bits = bits_of(plan.lo[j]);
        if ((bits_of(plan.hi[j]) & lo_bits) == 0) {
            for (unsigned n = 0; n < 16; ++n) {
                plan.lo[j][n] ^= k & lo_bits;
                plan.hi[j][n] ^= k & ~lo_bits;
            }
            return;
        }
        plan.open = false;
    }
    plan.pending ^= k;
}

void plan_subst(bulk_plan &plan, const std::uint8_t subst[16]) {
    for (unsigned x = 0; x < 256; ++x) {
        plan.table[x] = do_subst(plan.table[x], subst);
    }
    const unsigned j = add_layer(plan);
    if (j < max_plan_layers) {
        const unsigned p_lo = plan.pending & 0x0F;
        const unsigned p_hi = plan.pending >> 4;
        for (unsigned n = 0; n < 16; ++n) {
            plan.lo[j][n] = subst[n ^ p_lo];
            plan.hi[j][n] = static_cast<std::uint8_t>(subst[n ^ p_hi] << 4);
        }
    }
    plan.pending = 0;
}

void plan_perm(bulk_plan &plan, const std::uint8_t perm[8]) {
    for (unsigned x = 0; x < 256; ++x) {
        plan.table[x] = do_perm(plan.table[x], perm);
    }
    if (plan.open) {
        const unsigned j = plan.layers - 1;
        for (unsigned n = 0; n < 16; ++n) {
            plan.lo[j][n] = do_perm(plan.lo[j][n], perm);
            plan.hi[j][n] = do_perm(plan.hi[j][n], perm);
        }
        return;
    }
    const unsigned j = add_layer(plan);
    if (j < max_plan_layers) {
        const unsigned p_lo = plan.pending & 0x0F;
        const unsigned p_hi = plan.pending >> 4;
        for (unsigned n = 0; n < 16; ++n) {
            plan.lo[j][n] = do_perm(static_cast<std::uint8_t>(n ^ p_lo), perm);
            plan.hi[j][n] = do_perm(static_cast<std::uint8_t>((n ^ p_hi) << 4), perm);
        }
    }
    plan.pending = 0;
}

void plan_finish(bulk_plan &plan) {
    plan.final_xor = plan.pending;
    plan.pending = 0;
    plan.open = false;
}

void plan_steps(bulk_plan &plan, std::span<const step> steps, const std::uint8_t round_keys[],
                const layer_tables &t) {
    plan_start(plan);
    for (const step s : steps) {
        switch (s.kind) {
        case step_kind::key:
            plan_xor(plan, round_keys[s.key]);
            break;
        case step_kind::subst:
            plan_subst(plan, t.subst);
            break;
        case step_kind::perm:
            plan_perm(plan, t.perm);
            break;
        case step_kind::inv_subst:
            plan_subst(plan, t.invsubst);
            break;
        case step_kind::inv_perm:
            plan_perm(plan, t.invperm);
            break;
        case step_kind::constant:
            break; // a byte's steps hold no constant
        }
    }
    plan_finish(plan);
}

void plan_cipher(bulk_plan &plan, cipher_kind kind, direction dir, std::uint16_t key,
                 const std::uint8_t perm[8], const std::uint8_t subst[16]) {
    layer_tables t;
    make_layer_tables(perm, subst, t);
    std::uint8_t round_keys[tool_round_keys];
    split_key(key, round_keys);
    plan_steps(plan, cipher_steps(kind, dir), round_keys, t);
}

static void run_scalar(const bulk_plan &plan, std::uint8_t *buf, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        buf[i] = plan.table[buf[i]];
    }
}

// A vector path for a plan of a given number of layers.
using run_fn = void (*)(const bulk_plan &, std::uint8_t *, std::size_t);

#ifdef SPN_X86

template <unsigned L>
__attribute__((target("ssse3"))) static void run_ssse3(const bulk_plan &plan, std::uint8_t *buf,
                                                       std::size_t n) {
    __m128i lo[L + 1];
    __m128i hi[L + 1];
    for (unsigned j = 0; j < L; ++j) {
        lo[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(plan.lo[j]));
        hi[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(plan.hi[j]));
    }
    const __m128i mask = _mm_set1_epi8(0x0F);
    const __m128i fx = _mm_set1_epi8(static_cast<char>(plan.final_xor));
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + i));
        for (unsigned j = 0; j < L; ++j) {
            const __m128i l = _mm_shuffle_epi8(lo[j], _mm_and_si128(x, mask));
            const __m128i h = _mm_shuffle_epi8(hi[j], _mm_and_si128(_mm_srli_epi16(x, 4), mask));
            x = _mm_or_si128(l, h);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(buf + i), _mm_xor_si128(x, fx));
    }
    run_scalar(plan, buf + i, n - i);
}

template <unsigned L>
__attribute__((target("avx2"))) static void run_avx2(const bulk_plan &plan, std::uint8_t *buf,
                                                     std::size_t n) {
    __m256i lo[L + 1];
    __m256i hi[L + 1];
    for (unsigned j = 0; j < L; ++j) {
        lo[j] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(plan.lo[j])));
        hi[j] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(plan.hi[j])));
    }
    const __m256i mask = _mm256_set1_epi8(0x0F);
    const __m256i fx = _mm256_set1_epi8(static_cast<char>(plan.final_xor));
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + i));
        for (unsigned j = 0; j < L; ++j) {
            const __m256i l = _mm256_shuffle_epi8(lo[j], _mm256_and_si256(x, mask));
            const __m256i h =
                _mm256_shuffle_epi8(hi[j], _mm256_and_si256(_mm256_srli_epi16(x, 4), mask));
            x = _mm256_or_si256(l, h);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(buf + i), _mm256_xor_si256(x, fx));
    }
    run_scalar(plan, buf + i, n - i);
}

// The vector paths by layer count.
constexpr run_fn ssse3_runs[max_plan_layers + 1] = {run_ssse3<0>, run_ssse3<1>, run_ssse3<2>,
                                                    run_ssse3<3>, run_ssse3<4>};
constexpr run_fn avx2_runs[max_plan_layers + 1] = {run_avx2<0>, run_avx2<1>, run_avx2<2>,
                                                   run_avx2<3>, run_avx2<4>};

#endif

#ifdef SPN_NEON

// One layer on 16 bytes: tbl looks up each byte's low nibble in lo and its high nibble, shifted
// down, in hi. tbl gives 0 for an index above 15, so the low nibble needs its mask; the shift
// clears the high one's.
static inline uint8x16_t neon_layer(uint8x16_t x, uint8x16_t lo, uint8x16_t hi, uint8x16_t mask) {
    return vorrq_u8(vqtbl1q_u8(lo, vandq_u8(x, mask)), vqtbl1q_u8(hi, vshrq_n_u8(x, 4)));
}

// Four vectors a step, loaded and stored 64 bytes at a time, whose lookups do not wait on
// each other, so that the table unit has other chains to work on while one's result comes;
// then one vector at a time, and the table for the last bytes. The key XOR after the last
// layer, when there is one, costs an instruction a vector: the tools' ciphers on permutation
// tables fold theirs into the tables, and X says whether this plan has one.
template <unsigned L, bool X>
static void run_neon(const bulk_plan &plan, std::uint8_t *buf, std::size_t n) {
    uint8x16_t lo[L + 1];
    uint8x16_t hi[L + 1];
    for (unsigned j = 0; j < L; ++j) {
        lo[j] = vld1q_u8(plan.lo[j]);
        hi[j] = vld1q_u8(plan.hi[j]);
    }
    const uint8x16_t mask = vdupq_n_u8(0x0F);
    const uint8x16_t fx = vdupq_n_u8(plan.final_xor);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        uint8x16x4_t v = vld1q_u8_x4(buf + i);
        for (unsigned j = 0; j < L; ++j) {
            for (uint8x16_t &x : v.val) {
                x = neon_layer(x, lo[j], hi[j], mask);
            }
        }
        if constexpr (X) {
            for (uint8x16_t &x : v.val) {
                x = veorq_u8(x, fx);
            }
        }
        vst1q_u8_x4(buf + i, v);
    }
    for (; i + 16 <= n; i += 16) {
        uint8x16_t x = vld1q_u8(buf + i);
        for (unsigned j = 0; j < L; ++j) {
            x = neon_layer(x, lo[j], hi[j], mask);
        }
        vst1q_u8(buf + i, X ? veorq_u8(x, fx) : x);
    }
    run_scalar(plan, buf + i, n - i);
}

// The NEON path by layer count, without and with a last key XOR.
constexpr run_fn neon_runs[2][max_plan_layers + 1] = {
    {run_neon<0, false>, run_neon<1, false>, run_neon<2, false>, run_neon<3, false>,
     run_neon<4, false>},
    {run_neon<0, true>, run_neon<1, true>, run_neon<2, true>, run_neon<3, true>,
     run_neon<4, true>}};

#endif

bool has_path(bulk_path path) {
    switch (path) {
    case bulk_path::scalar:
        return true;
#ifdef SPN_X86
    case bulk_path::ssse3:
        return __builtin_cpu_supports("ssse3");
    case bulk_path::avx2:
        return __builtin_cpu_supports("avx2");
#endif
#ifdef SPN_NEON
    case bulk_path::neon:
        // Every 64-bit ARM processor that runs Linux for an application has Advanced SIMD, and
        // the compiler assumes it; the kernel's word is read all the same.
        return (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0;
#endif
    default:
        return false;
    }
}

bulk_path best_path() {
    for (const bulk_path path : {bulk_path::avx2, bulk_path::ssse3, bulk_path::neon}) {
        if (has_path(path)) {
            return path;
        }
    }
    return bulk_path::scalar;
}

void transform_on(bulk_path path, const bulk_plan &plan, std::uint8_t *buf, std::size_t n) {
    // A plan that outgrew its layers has only its table.
    if (plan.layers <= max_plan_layers) {
        switch (path) {
#ifdef SPN_X86
        case bulk_path::ssse3:
            ssse3_runs[plan.layers](plan, buf, n);
            return;
        case bulk_path::avx2:
            avx2_runs[plan.layers](plan, buf, n);
            return;
#endif
#ifdef SPN_NEON
        case bulk_path::neon:
            neon_runs[plan.final_xor != 0][plan.layers](plan, buf, n);
            return;
#endif
        default:
            break;
        }
    }
    run_scalar(plan, buf, n);
}

void transform(const bulk_plan &plan, std::uint8_t *buf, std::size_t n) {
    // A few loads of the processor's feature bits, once a block; a function-local static
    // would bring in the C++ runtime's guard for nothing.
    transform_on(best_path(), plan, buf, n);
}

} // namespace spn
