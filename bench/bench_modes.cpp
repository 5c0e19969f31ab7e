// Speed of the modes of operation: a 256 KiB buffer (a read of spnlab encipher --mode) through
// ECB, CBC both ways and CTR, on the tools' 8-bit cipher, Heys' 16-bit one (codebooks) and
// PRESENT-80 (the sampling engine, and for CBC enciphering the layers' byte tables). Bytes per
// second of the buffer.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

#include "study/modes.hpp"

namespace {

constexpr std::size_t buffer_bytes = std::size_t{256} * 1024;

void network_of(unsigned width, spn::network &n, spn::block keys[]) {
    if (width == 8) {
        const std::uint8_t subst[16] = {7, 12, 1, 9, 14, 3, 0, 10, 5, 15, 2, 8, 11, 4, 13, 6};
        const std::uint8_t perm[8] = {3, 6, 0, 5, 1, 7, 2, 4};
        spn::preset_network("whitened", perm, subst, n);
        spn::tool_network_keys(0x5AC3, keys);
    } else if (width == 16) {
        spn::heys_network(n);
        for (unsigned i = 0; i < 5; ++i) {
            keys[i] = 0x1111 * (i + 1);
        }
    } else {
        spn::cipher_network("present80", 31, n);
        for (unsigned i = 0; i < n.key_count; ++i) {
            keys[i] = 0x9E3779B97F4A7C15ULL * (i + 1);
        }
    }
}

// state.range(0): the width; range(1): 0 ECB, 1 CBC enciphering, 2 CBC deciphering, 3 CTR.
void bm_mode(benchmark::State &state) {
    const auto width = static_cast<unsigned>(state.range(0));
    const spn::cipher_mode modes[] = {spn::cipher_mode::ecb, spn::cipher_mode::cbc,
                                      spn::cipher_mode::cbc, spn::cipher_mode::ctr};
    const spn::cipher_mode mode = modes[state.range(1)];
    const spn::direction dir =
        state.range(1) == 2 ? spn::direction::decipher : spn::direction::encipher;
    spn::network n{};
    spn::block keys[spn::max_round_keys] = {};
    network_of(width, n, keys);
    static spn::mode_cipher c;
    const char *why = "";
    if (!spn::make_mode_cipher(n, keys, mode, dir, c, &why)) {
        state.SkipWithError(why);
        return;
    }
    std::vector<std::uint8_t> buf(buffer_bytes);
    for (std::size_t i = 0; i < buf.size(); ++i) {
        buf[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    spn::mode_state s = spn::start_mode(0x0123456789ABCDEFULL & spn::block_mask(n));
    for (auto _ : state) {
        spn::run_mode(c, s, buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buf.size()));
    const char *names[] = {"ecb", "cbc encipher", "cbc decipher", "ctr"};
    state.SetLabel(names[state.range(1)]);
}

BENCHMARK(bm_mode)->ArgsProduct({{8, 16, 64}, {0, 1, 2, 3}});

} // namespace
