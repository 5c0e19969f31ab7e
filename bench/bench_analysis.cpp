// Speed of the key searches: the byte histogram a ciphertext-only search starts from, the
// scoring of all 65,536 keys, the second look at the best 256 by their bytes and pairs, the
// whole ciphertext-only search, the known-plaintext search and the grouping of equivalent
// keys, under the sample configuration of examples/ and both ciphers; and of the S-box
// analysis, every table and criterion spnlab sbox prints with its standing.
//
// With SPN_HISTOGRAM_FILE naming a file (page-cached, for the figures to mean anything), the
// histogram of that whole file is also measured with 1, 2, 4 and 8 threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "spn/spn.hpp"
#include "study/analysis.hpp"
#include "study/attack.hpp"
#include "study/histogram.hpp"
#include "study/keygen.hpp"
#include "study/text_model.hpp"
#include "study/trace.hpp"

namespace {

// The network of a tools' cipher on the tables.
spn::network tool_net(spn::cipher_kind kind, const std::uint8_t perm[8],
                      const std::uint8_t subst[16]) {
    spn::network n;
    spn::tool_network(kind, perm, subst, n);
    return n;
}

constexpr std::uint8_t sample_subst[16] = {0, 11, 2, 9, 14, 4, 7, 6, 12, 15, 1, 10, 13, 8, 5, 3};
constexpr std::uint8_t sample_perm[8] = {2, 7, 1, 5, 6, 4, 0, 3};
constexpr std::uint16_t sample_key = 0x1A2B;

// A ciphertext of text: a sentence enciphered with the sample configuration, repeated.
constexpr std::size_t block_size = 256 * 1024;
alignas(64) std::uint8_t block[block_size];

const char sentence[] = "Every byte is enciphered on its own, so the histogram of a ciphertext "
                        "is the histogram of its plaintext, relabelled. ";

void fill_ciphertext(spn::cipher_kind kind, std::uint8_t *buf, std::size_t n) {
    std::uint8_t book[256];
    spn::encrypt_codebook(kind, sample_key, sample_perm, sample_subst, book);
    for (std::size_t i = 0; i < n; ++i) {
        buf[i] = book[static_cast<unsigned char>(sentence[i % (sizeof sentence - 1)])];
    }
}

spn::cipher_kind kind_of(const benchmark::State &state) {
    return state.range(0) == 0 ? spn::cipher_kind::whitened : spn::cipher_kind::final_perm;
}

void bm_histogram(benchmark::State &state) {
    fill_ciphertext(spn::cipher_kind::whitened, block, block_size);
    std::uint64_t hist[256] = {};
    for (auto _ : state) {
        spn::add_histogram(block, block_size, hist);
        benchmark::DoNotOptimize(hist);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(block_size));
}

void bm_score_keys(benchmark::State &state) {
    const spn::cipher_kind kind = kind_of(state);
    fill_ciphertext(kind, block, block_size);
    std::uint64_t hist[256] = {};
    spn::add_histogram(block, block_size, hist);
    static std::int64_t scores[spn::key_count];
    const spn::network n = tool_net(kind, sample_perm, sample_subst);
    for (auto _ : state) {
        spn::score_keys(n, hist, spn::text_model, scores);
        benchmark::DoNotOptimize(scores);
    }
    spn::key_score best[1];
    spn::best_keys(scores, 1, best);
    if (best[0].key != sample_key) {
        state.SkipWithError("the search did not find the sample key");
    }
}

// The pairs of the block, and the best 256 keys by the folded byte model, as the search has
// them before its second look.
struct rescoring {
    std::uint64_t hist[256] = {};
    std::uint64_t pairs[spn::pair_count] = {};
    spn::pair_list list;
    spn::key_score best[spn::rescored_keys];
    spn::ranked_key ranked[spn::rescored_keys];
};

void prepare_rescoring(spn::cipher_kind kind, rescoring &r, std::int64_t scores[]) {
    fill_ciphertext(kind, block, block_size);
    std::fill(r.hist, r.hist + 256, 0);
    std::fill(r.pairs, r.pairs + spn::pair_count, 0);
    spn::add_histogram(block, block_size, r.hist);
    spn::add_pair_histogram(block, block_size, r.pairs);
    spn::list_pairs(r.pairs, r.list);
    spn::score_keys(tool_net(kind, sample_perm, sample_subst), r.hist, spn::folded_text_model,
                    scores);
    spn::best_keys(scores, spn::rescored_keys, r.best);
}

void bm_rank_by_text(benchmark::State &state) {
    const spn::cipher_kind kind = kind_of(state);
    static rescoring r;
    static std::int64_t scores[spn::key_count];
    prepare_rescoring(kind, r, scores);
    const spn::network n = tool_net(kind, sample_perm, sample_subst);
    for (auto _ : state) {
        spn::rank_by_text(n, r.hist, r.list, spn::folded_text_model, spn::pair_model, r.best,
                          spn::rescored_keys, r.ranked);
        benchmark::DoNotOptimize(r.ranked);
    }
    if (r.ranked[0].key != sample_key) {
        state.SkipWithError("the search did not find the sample key");
    }
}

// The whole search once the file is counted: every key, the best 256 again, as spnlab runs it.
void bm_search_text(benchmark::State &state) {
    const spn::cipher_kind kind = kind_of(state);
    static rescoring r;
    static std::int64_t scores[spn::key_count];
    prepare_rescoring(kind, r, scores);
    const spn::network n = tool_net(kind, sample_perm, sample_subst);
    for (auto _ : state) {
        std::fill(r.pairs, r.pairs + spn::pair_count, 0);
        spn::add_pair_histogram(block, block_size, r.pairs);
        spn::list_pairs(r.pairs, r.list);
        spn::search_text(n, r.hist, r.hist, r.list, scores, r.ranked);
        benchmark::DoNotOptimize(r.ranked);
    }
    if (r.ranked[0].key != sample_key) {
        state.SkipWithError("the search did not find the sample key");
    }
}

void bm_known_plaintext(benchmark::State &state) {
    const spn::cipher_kind kind = kind_of(state);
    const std::size_t n = sizeof sentence - 1;
    fill_ciphertext(kind, block, n);
    spn::known_pairs pairs;
    spn::start_pairs(pairs);
    spn::add_pairs(pairs, reinterpret_cast<const std::uint8_t *>(sentence), block, n);
    static spn::known_result result;
    const spn::network net = tool_net(kind, sample_perm, sample_subst);
    for (auto _ : state) {
        spn::known_plaintext_search(net, pairs, result);
        benchmark::DoNotOptimize(result.found);
    }
}

void bm_equivalent_keys(benchmark::State &state) {
    const spn::cipher_kind kind = kind_of(state);
    static std::uint16_t first[spn::key_count];
    const spn::network n = tool_net(kind, sample_perm, sample_subst);
    for (auto _ : state) {
        spn::equivalent_keys(n, first);
        benchmark::DoNotOptimize(first);
    }
}

// Everything spnlab sbox computes of an S-box: its four tables, every criterion, and its
// standing among all permutations (a lookup in the census, which was counted once).
void bm_sbox_criteria(benchmark::State &state) {
    for (auto _ : state) {
        std::uint8_t ddt[16][16];
        std::int8_t lat[16][16];
        std::uint8_t bct[16][16];
        std::int8_t ac[16][16];
        spn::linear_structure structures[spn::max_linear_structures];
        std::uint16_t anf[4];
        unsigned degrees[4];
        spn::difference_table(sample_subst, ddt);
        spn::linear_table(sample_subst, lat);
        spn::boomerang_table(sample_subst, bct);
        spn::autocorrelation_table(sample_subst, ac);
        spn::algebraic_normal_form(sample_subst, anf);
        const unsigned uniformity = spn::differential_uniformity(ddt);
        const unsigned lin = spn::linearity(lat);
        unsigned sum = uniformity + lin + spn::nonlinearity(lat) + spn::boomerang_uniformity(bct) +
                       spn::linear_structures(sample_subst, structures) +
                       spn::sbox_degrees(sample_subst, degrees) +
                       spn::differential_branch_number(sample_subst) +
                       spn::linear_branch_number(lat) + (spn::is_balanced(sample_subst) ? 1 : 0) +
                       (spn::is_optimal(sample_subst) ? 1 : 0);
        const spn::standing standing = spn::permutation_standing(uniformity, lin);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(standing);
        benchmark::DoNotOptimize(ac);
        benchmark::DoNotOptimize(anf);
    }
}

BENCHMARK(bm_histogram);
BENCHMARK(bm_sbox_criteria)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_score_keys)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_rank_by_text)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_search_text)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_known_plaintext)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_equivalent_keys)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole of SPN_HISTOGRAM_FILE, with state.range(0) threads.
void bm_file_histogram(benchmark::State &state, const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        state.SkipWithError(std::strerror(errno));
        return;
    }
    for (auto _ : state) {
        std::uint64_t hist[256] = {};
        if (lseek(fd, 0, SEEK_SET) != 0 ||
            !spn::add_file_histogram(fd, hist, static_cast<unsigned>(state.range(0)))) {
            state.SkipWithError(std::strerror(errno));
            break;
        }
        benchmark::DoNotOptimize(hist);
    }
    close(fd);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(st.st_size));
}

bool register_file_histogram() {
    const char *path = std::getenv("SPN_HISTOGRAM_FILE");
    if (path != nullptr && *path != '\0') {
        benchmark::RegisterBenchmark("bm_file_histogram", bm_file_histogram, std::string(path))
            ->Arg(1)
            ->Arg(2)
            ->Arg(4)
            ->Arg(8)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}

const bool file_histogram_registered = register_file_histogram();

} // namespace
