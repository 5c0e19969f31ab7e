// Speed of the sampling engine: full-round PRESENT-80 enciphered in bulk on each path on one
// core and on 1 to every core at once (blocks a second, and bytes at 8 a block), and pairs
// through six rounds counted for a differential on 1 to every core. Pin the one-core runs
// with taskset.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "spn/cpus.hpp"
#include "study/sampling.hpp"

namespace {

// PRESENT-80 under a fixed key, steps [0, end) (all of them for end = 0).
spn::sliced_plan present_plan(unsigned end) {
    spn::sliced_cipher c;
    spn::present_cipher(c);
    std::uint64_t keys[32];
    spn::present80_round_keys(0x0123, 0x456789ABCDEF0123, keys);
    spn::sliced_plan p;
    spn::plan_sliced(c, spn::direction::encipher, end == 0 ? c.step_count : end, keys, {}, p,
                     nullptr);
    return p;
}

std::vector<std::uint64_t> random_blocks(std::size_t n) {
    std::vector<std::uint64_t> blocks(n);
    std::uint64_t x = 88172645463325252;
    for (auto &b : blocks) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = x;
    }
    return blocks;
}

// range(0): the path. 65,536 blocks (512 KiB) a run, which the core's L2 cache holds.
void bm_present80_one_core(benchmark::State &state) {
    const auto path = static_cast<spn::sliced_path>(state.range(0));
    if (!spn::has_sliced_path(path)) {
        state.SkipWithError("path not on this processor");
        return;
    }
    const spn::sliced_plan p = present_plan(0);
    std::vector<std::uint64_t> blocks = random_blocks(65536);
    for (auto _ : state) {
        spn::run_sliced(p, blocks.data(), blocks.size(), path);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(blocks.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(8 * blocks.size()));
}

// Every thread its own 65,536 blocks, enciphered again and again as on one core, the threads
// running at once (1, 2, 4, 8 and one for every CPU): what the cores do together, with no
// memory traffic but each core's own.
void bm_present80_each_thread(benchmark::State &state) {
    const spn::sliced_plan p = present_plan(0);
    std::vector<std::uint64_t> blocks = random_blocks(65536);
    for (auto _ : state) {
        spn::run_sliced(p, blocks.data(), blocks.size());
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(blocks.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(8 * blocks.size()));
}

// One buffer of 2^23 blocks (64 MiB) shared by run_sliced_threads, range(0) threads (0: one for
// every CPU), started and joined each run: the bulk call itself, whose blocks come from memory.
void bm_present80_shared_buffer(benchmark::State &state) {
    const spn::sliced_plan p = present_plan(0);
    const auto threads = static_cast<unsigned>(state.range(0));
    std::vector<std::uint64_t> blocks = random_blocks(std::size_t{1} << 23);
    for (auto _ : state) {
        spn::run_sliced_threads(p, blocks.data(), blocks.size(), threads);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.counters["threads"] = threads == 0 ? spn::available_cpus() : threads;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(blocks.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(8 * blocks.size()));
}

// The machine's own scaling, to read the engine's against: twelve independent chains of shifts,
// XORs and additions in registers on each thread, touching no memory. Where cores are shared (a
// virtual machine's CPUs on a host's hardware threads, other builds) this too runs slower a
// thread as threads are added.
void bm_register_work(benchmark::State &state) {
    std::uint64_t x[12];
    for (unsigned j = 0; j < 12; ++j) {
        x[j] = j + static_cast<std::uint64_t>(state.thread_index());
    }
    for (auto _ : state) {
        for (std::uint64_t k = 0; k < 65536; ++k) {
            for (auto &v : x) {
                v = (v ^ (v >> 3)) + k;
            }
        }
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations() * 65536 * 12);
}

// 1, 2, 4, 8 and one for every CPU.
void thread_counts(benchmark::internal::Benchmark *b) {
    for (const int n : {1, 2, 4, 8}) {
        b->Threads(n);
    }
    b->Threads(static_cast<int>(spn::available_cpus()));
}

// Pairs through six rounds (steps [0, 18)) for the differential of docs/performance.md,
// range(0) threads (0: one for every CPU), 2^22 pairs a thread a run; items are pairs.
void bm_present_differential_6_rounds(benchmark::State &state) {
    const spn::sliced_plan p = present_plan(18);
    const auto threads = static_cast<unsigned>(state.range(0));
    const unsigned n = threads == 0 ? spn::available_cpus() : threads;
    const std::uint64_t pairs = std::uint64_t{n} << 22;
    std::uint64_t seed = 1;
    for (auto _ : state) {
        const spn::sampling s{pairs, seed++, threads};
        benchmark::DoNotOptimize(
            spn::sample_differential(p, 0x1001, 0x0000040400000000, ~std::uint64_t{0}, s).count);
    }
    state.counters["threads"] = n;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs));
}

BENCHMARK(bm_present80_one_core)
    ->ArgName("path")
    ->Arg(static_cast<int>(spn::sliced_path::portable))
    ->Arg(static_cast<int>(spn::sliced_path::sse2))
    ->Arg(static_cast<int>(spn::sliced_path::avx2))
    ->Arg(static_cast<int>(spn::sliced_path::avx512))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_present80_each_thread)
    ->Apply(thread_counts)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(bm_register_work)->Apply(thread_counts)->UseRealTime();
BENCHMARK(bm_present80_shared_buffer)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(bm_present_differential_6_rounds)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
