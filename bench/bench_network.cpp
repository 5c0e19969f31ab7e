// Speed of networks: a network's codebook (made once for a key by spnlab encipher), a buffer
// of blocks through it, and the avalanche counts of spnlab avalanche, for Heys' 16-bit network
// and the 8-bit whitened preset.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "study/avalanche.hpp"
#include "study/network.hpp"

namespace {

constexpr std::uint8_t sample_subst[16] = {0, 11, 2, 9, 14, 4, 7, 6, 12, 15, 1, 10, 13, 8, 5, 3};
constexpr std::uint8_t sample_perm[8] = {2, 7, 1, 5, 6, 4, 0, 3};
const spn::block heys_keys[5] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
const spn::block tool_keys[2] = {0x1A, 0x2B};

// state.range(0): 16 for Heys' network, 8 for the whitened preset.
spn::network network_of(const benchmark::State &state) {
    spn::network n;
    if (state.range(0) == 16) {
        spn::heys_network(n);
    } else {
        spn::tool_network(spn::cipher_kind::whitened, sample_perm, sample_subst, n);
    }
    return n;
}

const spn::block *keys_of(const benchmark::State &state) {
    return state.range(0) == 16 ? heys_keys : tool_keys;
}

void bm_network_codebook(benchmark::State &state) {
    const spn::network n = network_of(state);
    std::vector<spn::small_block> book(std::size_t{1} << n.width);
    for (auto _ : state) {
        spn::network_codebook(n, spn::direction::encipher, keys_of(state), book.data());
        benchmark::DoNotOptimize(book.data());
    }
}

void bm_transform_blocks(benchmark::State &state) {
    const spn::network n = network_of(state);
    std::vector<spn::small_block> book(std::size_t{1} << n.width);
    spn::network_codebook(n, spn::direction::encipher, keys_of(state), book.data());
    std::vector<std::uint8_t> buf(256 * 1024);
    for (std::size_t i = 0; i < buf.size(); ++i) {
        buf[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    for (auto _ : state) {
        spn::transform_blocks(n.width, book.data(), buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(buf.size()));
}

// The avalanche over every key of the whitened preset (65,536 keys x 256 inputs x 8 flipped
// bits, 2^24 evaluations; avalanche --all-keys), over one key set (range 8 or 16), and over
// the 64 sampled key sets of Heys' network (avalanche --network heys --all-keys).
void bm_avalanche_every_key(benchmark::State &state) {
    const spn::network n = network_of(state);
    auto work = std::make_unique<spn::avalanche_work>();
    auto counts = std::make_unique<spn::avalanche_counts>();
    for (auto _ : state) {
        spn::start_avalanche(n, *work);
        spn::add_every_key(n, *work);
        spn::finish_avalanche(*work, *counts);
        benchmark::DoNotOptimize(counts->flips);
    }
}

void bm_avalanche_one_key(benchmark::State &state) {
    const spn::network n = network_of(state);
    auto work = std::make_unique<spn::avalanche_work>();
    auto counts = std::make_unique<spn::avalanche_counts>();
    for (auto _ : state) {
        spn::start_avalanche(n, *work);
        spn::add_key_set(n, keys_of(state), *work);
        spn::finish_avalanche(*work, *counts);
        benchmark::DoNotOptimize(counts->flips);
    }
}

void bm_avalanche_sampled(benchmark::State &state) {
    const spn::network n = network_of(state);
    auto work = std::make_unique<spn::avalanche_work>();
    auto counts = std::make_unique<spn::avalanche_counts>();
    for (auto _ : state) {
        spn::start_avalanche(n, *work);
        spn::add_sampled_keys(n, 64, 0, *work);
        spn::finish_avalanche(*work, *counts);
        benchmark::DoNotOptimize(counts->flips);
    }
}

BENCHMARK(bm_avalanche_every_key)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_avalanche_one_key)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_avalanche_sampled)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_network_codebook)->Arg(16)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_transform_blocks)->Arg(16)->Arg(8);

} // namespace
