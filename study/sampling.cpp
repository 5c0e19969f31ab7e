// Plans of the bitsliced engine (S-box circuits, slices renamed and complemented), the choice
// of path, the threads that share a sample's chunks, and the intervals of the results.
//
// Threads are POSIX threads, as in the rest of the code.
#include "study/sampling.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <pthread.h>

#include "spn/cpus.hpp"
#include "study/keygen.hpp"
#include "study/sampling_circuit.hpp"
#include "study/sampling_paths.hpp"
#include "study/schedules.hpp"

namespace spn {

// PRESENT's S-box is the key schedules' (study/schedules.hpp, which keygen.hpp brings in).

void present_cipher(sliced_cipher &c) {
    c = sliced_cipher{};
    c.width = 64;
    for (unsigned x = 0; x < 16; ++x) {
        c.sbox[x] = present_sbox[x];
    }
    for (unsigned i = 0; i < 64; ++i) {
        c.pbox[i] = static_cast<std::uint8_t>(i == 63 ? 63 : 16 * i % 63);
    }
    unsigned n = 0;
    for (unsigned r = 0; r < 31; ++r) {
        c.steps[n++] = {sliced_step_kind::key, static_cast<std::uint8_t>(r)};
        c.steps[n++] = {sliced_step_kind::subst, 0};
        c.steps[n++] = {sliced_step_kind::perm, 0};
    }
    c.steps[n++] = {sliced_step_kind::key, 31};
    c.step_count = n;
}

void present80_round_keys(std::uint16_t high, std::uint64_t low, std::uint64_t round_keys[32]) {
    // The key register a bit at a time: bit j of the register is key bit j.
    std::uint8_t k[80];
    for (unsigned j = 0; j < 80; ++j) {
        k[j] = static_cast<std::uint8_t>(j < 64 ? (low >> j) & 1 : (high >> (j - 64)) & 1);
    }
    for (unsigned r = 0; r < 32; ++r) {
        std::uint64_t key = 0;
        for (unsigned j = 0; j < 64; ++j) {
            key |= std::uint64_t{k[16 + j]} << j;
        }
        round_keys[r] = key;
        if (r == 31) {
            break;
        }
        std::uint8_t turned[80];
        for (unsigned j = 0; j < 80; ++j) {
            turned[(j + 61) % 80] = k[j];
        }
        const unsigned top =
            present_sbox[turned[76] | turned[77] << 1 | turned[78] << 2 | turned[79] << 3];
        for (unsigned j = 0; j < 4; ++j) {
            turned[76 + j] = static_cast<std::uint8_t>((top >> j) & 1);
        }
        for (unsigned j = 0; j < 5; ++j) {
            turned[15 + j] ^= static_cast<std::uint8_t>(((r + 1) >> j) & 1);
        }
        for (unsigned j = 0; j < 80; ++j) {
            k[j] = turned[j];
        }
    }
}

void make_sbox_circuit(const std::uint8_t sbox[16], sbox_circuit &c) {
    c = circuit_of(sbox);
}

std::uint8_t run_sbox_circuit(const sbox_circuit &c, std::uint8_t x) {
    std::uint8_t s[max_circuit_slots] = {};
    const unsigned y = (x ^ c.in_xor) & 15;
    for (unsigned b = 0; b < 4; ++b) {
        s[b] = static_cast<std::uint8_t>((y >> b) & 1);
    }
    for (unsigned g = 0; g < c.gate_count; ++g) {
        const circuit_gate &gate = c.gates[g];
        const unsigned a = s[gate.a], b = s[gate.b];
        unsigned v = 0;
        switch (gate.op) {
        case gate_op::xor_op:
            v = a ^ b;
            break;
        case gate_op::and_op:
            v = a & b;
            break;
        }
        s[gate.out] = static_cast<std::uint8_t>(v);
    }
    unsigned out = 0;
    for (unsigned b = 0; b < 4; ++b) {
        out |= unsigned{s[c.out_slot[b]]} << b;
    }
    return static_cast<std::uint8_t>(out ^ c.out_xor);
}

namespace {

std::uint64_t width_mask(unsigned width) {
    return width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
}

// A nibble value in every nibble of the width.
std::uint64_t every_nibble(unsigned width, unsigned v) {
    return (std::uint64_t{0x1111111111111111} * v) & width_mask(width);
}

bool refuse(const char **why, const char *reason) {
    if (why != nullptr) {
        *why = reason;
    }
    return false;
}

bool is_permutation(const std::uint8_t *table, unsigned n) {
    bool seen[max_sliced_width] = {};
    for (unsigned i = 0; i < n; ++i) {
        if (table[i] >= n || seen[table[i]]) {
            return false;
        }
        seen[table[i]] = true;
    }
    return true;
}

// The block between steps, as a plan tracks it: bit i is word where[i] of the current slot
// buffer, complemented where flip has a 1.
struct tracked {
    std::uint16_t where[max_sliced_width];
    std::uint64_t flip;
};

void track_perm(const std::uint8_t *pbox, unsigned width, bool inverse, tracked &t) {
    tracked next{};
    for (unsigned i = 0; i < width; ++i) {
        // Bit i goes to bit pbox[i]; the inverse brings bit pbox[i] back to bit i.
        const unsigned from = inverse ? pbox[i] : i;
        const unsigned to = inverse ? i : pbox[i];
        next.where[to] = t.where[from];
        next.flip |= ((t.flip >> from) & 1) << to;
    }
    t = next;
}

} // namespace

namespace {

// Step n of steps [0, end) one way: deciphering, the steps backwards, a layer replaced by its
// inverse.
sliced_step step_at(const sliced_cipher &c, direction dir, unsigned end, unsigned n) {
    if (dir == direction::encipher) {
        return c.steps[n];
    }
    sliced_step s = c.steps[end - 1 - n];
    switch (s.kind) {
    case sliced_step_kind::subst:
        s.kind = sliced_step_kind::inv_subst;
        break;
    case sliced_step_kind::inv_subst:
        s.kind = sliced_step_kind::subst;
        break;
    case sliced_step_kind::perm:
        s.kind = sliced_step_kind::inv_perm;
        break;
    case sliced_step_kind::inv_perm:
        s.kind = sliced_step_kind::perm;
        break;
    case sliced_step_kind::key:
    case sliced_step_kind::constant:
        break;
    }
    return s;
}

// An S-layer of circuit k added to the plan: it reads the block as tracked, complementing what
// the keys and constants before it complement and its circuit's input translation; the block
// is then its outputs, complemented by the circuit's output translation.
void add_layer(sliced_plan &plan, unsigned k, tracked &t) {
    const unsigned width = plan.width;
    const sbox_circuit &circuit = plan.circuits[k];
    if (circuit.slot_count > plan.slot_count) {
        plan.slot_count = circuit.slot_count;
    }
    sliced_layer &layer = plan.layers[plan.layer_count++];
    for (unsigned i = 0; i < width; ++i) {
        layer.read[i] = t.where[i];
        t.where[i] = static_cast<std::uint16_t>(slot_words * circuit.out_slot[i % 4] + i / 4);
    }
    layer.flip = t.flip ^ every_nibble(width, circuit.in_xor);
    layer.circuit = static_cast<std::uint8_t>(k);
    t.flip = every_nibble(width, circuit.out_xor);
}

} // namespace

bool plan_sliced(const sliced_cipher &c, direction dir, unsigned end,
                 std::span<const std::uint64_t> keys, std::span<const std::uint64_t> constants,
                 sliced_plan &plan, const char **why) {
    const unsigned width = c.width;
    if (width < 8 || width > max_sliced_width || width % 4 != 0) {
        return refuse(why, "the width is not a multiple of 4 from 8 to 64");
    }
    if (!is_permutation(c.pbox, width)) {
        return refuse(why, "the P-box is not a permutation of the block's bits");
    }
    if (end > c.step_count || end > max_sliced_steps) {
        return refuse(why, "the steps end past the cipher's last step");
    }
    // The tables of circuits 0 and 1: the S-box and its inverse.
    std::uint8_t tables[2][16] = {};
    for (unsigned x = 0; x < 16; ++x) {
        tables[0][x] = static_cast<std::uint8_t>(c.sbox[x] & 15);
        tables[1][tables[0][x]] = static_cast<std::uint8_t>(x);
    }
    const bool invertible = is_permutation(tables[0], 16);
    plan.width = width;
    plan.layer_count = 0;
    plan.slot_count = 4;
    plan.circuits[0] = plan.circuits[1] = sbox_circuit{};
    bool circuit_made[2] = {false, false};
    const std::uint64_t mask = width_mask(width);
    tracked t{};
    for (unsigned i = 0; i < width; ++i) {
        t.where[i] = static_cast<std::uint16_t>(slot_words * (i % 4) + i / 4);
    }
    for (unsigned n = 0; n < end; ++n) {
        const sliced_step s = step_at(c, dir, end, n);
        switch (s.kind) {
        case sliced_step_kind::key:
            if (s.index >= keys.size()) {
                return refuse(why, "a step names a round key beyond the keys given");
            }
            t.flip ^= keys[s.index] & mask;
            break;
        case sliced_step_kind::constant:
            if (s.index >= constants.size()) {
                return refuse(why, "a step names a constant beyond the constants given");
            }
            t.flip ^= constants[s.index] & mask;
            break;
        case sliced_step_kind::perm:
        case sliced_step_kind::inv_perm:
            track_perm(c.pbox, width, s.kind == sliced_step_kind::inv_perm, t);
            break;
        case sliced_step_kind::subst:
        case sliced_step_kind::inv_subst: {
            const unsigned k = s.kind == sliced_step_kind::inv_subst;
            if (k == 1 && !invertible) {
                return refuse(why, "an inverse S-layer needs an S-box that is a permutation");
            }
            if (plan.layer_count == max_sliced_layers) {
                return refuse(why, "the steps have more than 128 S-layers");
            }
            if (!circuit_made[k]) {
                make_sbox_circuit(tables[k], plan.circuits[k]);
                circuit_made[k] = true;
            }
            add_layer(plan, k, t);
            break;
        }
        }
    }
    for (unsigned i = 0; i < width; ++i) {
        plan.out_read[i] = t.where[i];
    }
    plan.out_flip = t.flip;
    return true;
}

bool has_sliced_path(sliced_path path) {
    switch (path) {
    case sliced_path::best:
    case sliced_path::portable:
        return true;
#if defined(__x86_64__)
    case sliced_path::sse2:
        return true;
    case sliced_path::avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    case sliced_path::avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("popcnt");
#else
    default:
        return false;
#endif
    }
    return false;
}

sliced_path best_sliced_path() {
    for (sliced_path p : {sliced_path::avx512, sliced_path::avx2, sliced_path::sse2}) {
        if (has_sliced_path(p)) {
            return p;
        }
    }
    return sliced_path::portable;
}

unsigned sliced_lanes(sliced_path path) {
    switch (path) {
    case sliced_path::best:
        return sliced_lanes(best_sliced_path());
    case sliced_path::portable:
        return 64;
    case sliced_path::sse2:
        return 128;
    case sliced_path::avx2:
        return 256;
    case sliced_path::avx512:
        return 512;
    }
    return 64;
}

const char *sliced_path_name(sliced_path path) {
    constexpr const char *names[] = {"best", "portable", "sse2", "avx2", "avx512"};
    return names[static_cast<unsigned>(path)];
}

namespace {

const sliced_kernels &kernels_for(sliced_path path) {
    if (path == sliced_path::best || !has_sliced_path(path)) {
        path = best_sliced_path();
    }
    switch (path) {
#if defined(__x86_64__)
    case sliced_path::sse2:
        return sse2_kernels;
    case sliced_path::avx2:
        return avx2_kernels;
    case sliced_path::avx512:
        return avx512_kernels;
#endif
    default:
        return portable_kernels;
    }
}

// Tasks 0 .. count - 1 shared by threads, each taking the next one not yet taken; the sum of
// what the tasks return, which is the same whichever thread ran which.
struct task_pool {
    std::uint64_t (*task)(const void *context, std::uint64_t index);
    const void *context;
    std::uint64_t count;
    std::atomic<std::uint64_t> next;
};

struct worker {
    task_pool *pool;
    std::uint64_t sum;
};

void *work(void *arg) {
    worker &w = *static_cast<worker *>(arg);
    task_pool &pool = *w.pool;
    for (;;) {
        const std::uint64_t i = pool.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= pool.count) {
            return nullptr;
        }
        w.sum += pool.task(pool.context, i);
    }
}

constexpr unsigned max_threads = 256;

std::uint64_t run_tasks(std::uint64_t (*task)(const void *, std::uint64_t), const void *context,
                        std::uint64_t count, unsigned threads) {
    task_pool pool{task, context, count, {0}};
    unsigned n = threads == 0 ? available_cpus() : threads;
    if (n > max_threads) {
        n = max_threads;
    }
    if (n > count) {
        n = count == 0 ? 1 : static_cast<unsigned>(count);
    }
    worker workers[max_threads];
    pthread_t ids[max_threads];
    bool started[max_threads] = {};
    for (unsigned i = 0; i < n; ++i) {
        workers[i] = {&pool, 0};
    }
    // A thread that cannot be started leaves its tasks to the others: the pool is shared.
    for (unsigned i = 1; i < n; ++i) {
        started[i] = pthread_create(&ids[i], nullptr, work, &workers[i]) == 0;
    }
    work(&workers[0]);
    std::uint64_t sum = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (i > 0 && started[i]) {
            pthread_join(ids[i], nullptr); // fails only for a thread that is not joinable
        }
        sum += workers[i].sum;
    }
    return sum;
}

constexpr std::size_t blocks_per_share = 16384;

struct blocks_job {
    const sliced_kernels *k;
    const sliced_plan *plan;
    std::uint64_t *blocks;
    std::size_t n;
};

std::uint64_t run_share(const void *context, std::uint64_t i) {
    const auto &job = *static_cast<const blocks_job *>(context);
    const std::size_t first = i * blocks_per_share;
    const std::size_t n = job.n - first < blocks_per_share ? job.n - first : blocks_per_share;
    job.k->run(*job.plan, job.blocks + first, n);
    return 0;
}

struct sample_job {
    const sliced_kernels *k;
    const sliced_plan *plan;
    differential_query differential;
    linear_query linear;
    std::uint64_t samples;
    std::uint64_t seed;
};

std::uint64_t samples_in_chunk(const sample_job &job, std::uint64_t c) {
    const std::uint64_t first = c * sample_chunk;
    return job.samples - first < sample_chunk ? job.samples - first : sample_chunk;
}

std::uint64_t differential_task(const void *context, std::uint64_t c) {
    const auto &job = *static_cast<const sample_job *>(context);
    return job.k->differential(*job.plan, job.differential, chunk_state(job.seed, c),
                               samples_in_chunk(job, c));
}

std::uint64_t linear_task(const void *context, std::uint64_t c) {
    const auto &job = *static_cast<const sample_job *>(context);
    return job.k->linear(*job.plan, job.linear, chunk_state(job.seed, c), samples_in_chunk(job, c));
}

std::uint64_t chunks_of(std::uint64_t samples) {
    return samples / sample_chunk + (samples % sample_chunk != 0);
}

} // namespace

void run_sliced(const sliced_plan &plan, std::uint64_t *blocks, std::size_t n, sliced_path path) {
    kernels_for(path).run(plan, blocks, n);
}

void run_sliced_threads(const sliced_plan &plan, std::uint64_t *blocks, std::size_t n,
                        unsigned threads, sliced_path path) {
    const blocks_job job{&kernels_for(path), &plan, blocks, n};
    run_tasks(run_share, &job, n / blocks_per_share + (n % blocks_per_share != 0), threads);
}

std::uint64_t chunk_state(std::uint64_t seed, std::uint64_t c) {
    std::uint64_t state = seed + c * 0x9E3779B97F4A7C15;
    return splitmix64(state);
}

void wilson_interval(std::uint64_t count, std::uint64_t n, double z, double &low, double &high) {
    if (n == 0) {
        low = 0;
        high = 1;
        return;
    }
    const auto nd = static_cast<double>(n);
    const double p = static_cast<double>(count) / nd;
    const double z2 = z * z;
    const double denominator = 1 + z2 / nd;
    const double centre = (p + z2 / (2 * nd)) / denominator;
    const double half = z * std::sqrt(p * (1 - p) / nd + z2 / (4 * nd * nd)) / denominator;
    low = centre - half < 0 ? 0 : centre - half;
    high = centre + half > 1 ? 1 : centre + half;
}

sampled_proportion proportion_of(std::uint64_t count, std::uint64_t samples, std::uint64_t seed) {
    sampled_proportion p{count, samples, seed, 0, 0, 1};
    if (samples > 0) {
        p.estimate = static_cast<double>(count) / static_cast<double>(samples);
    }
    wilson_interval(count, samples, 1.96, p.low, p.high);
    return p;
}

sampled_bias bias_of(const sampled_proportion &zeros) {
    return {zeros, zeros.estimate - 0.5, zeros.low - 0.5, zeros.high - 0.5};
}

std::string sample_text(const sampled_proportion &p) {
    char text[160];
    std::snprintf(
        text, sizeof text, "about %.3g (95 %% interval %.3g to %.3g; %llu of %llu, seed %llu)",
        p.estimate, p.low, p.high, static_cast<unsigned long long>(p.count),
        static_cast<unsigned long long>(p.samples), static_cast<unsigned long long>(p.seed));
    return text;
}

std::string sample_text(const sampled_bias &b) {
    char text[200];
    std::snprintf(
        text, sizeof text,
        "about %+.4g (95 %% interval %+.4g to %+.4g; parity 0 in %llu of %llu, seed %llu)",
        b.estimate, b.low, b.high, static_cast<unsigned long long>(b.zeros.count),
        static_cast<unsigned long long>(b.zeros.samples),
        static_cast<unsigned long long>(b.zeros.seed));
    return text;
}

sampled_proportion sample_differential(const sliced_plan &plan, std::uint64_t a, std::uint64_t d,
                                       std::uint64_t mask, const sampling &s) {
    const std::uint64_t w = width_mask(plan.width);
    sample_job job{&kernels_for(s.path), &plan, {a & w, d & w, mask & w}, {}, s.samples, s.seed};
    const std::uint64_t count = run_tasks(differential_task, &job, chunks_of(s.samples), s.threads);
    return proportion_of(count, s.samples, s.seed);
}

sampled_bias sample_linear(const sliced_plan &plan, std::uint64_t a, std::uint64_t b,
                           const sampling &s) {
    const std::uint64_t w = width_mask(plan.width);
    sample_job job{&kernels_for(s.path), &plan, {}, {a & w, b & w}, s.samples, s.seed};
    const std::uint64_t count = run_tasks(linear_task, &job, chunks_of(s.samples), s.threads);
    return bias_of(proportion_of(count, s.samples, s.seed));
}

} // namespace spn
