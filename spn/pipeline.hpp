// The data loop of the file tools: the calling thread reads a block and transforms it in
// place, one writer thread writes the blocks in file order, each whole before the next, and
// a small fixed ring of blocks lies between them. Where a second thread cannot help (one CPU
// available, or an input that fits in one block) the same steps run inline on the calling
// thread, with no thread started.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spn/bulk.hpp"

namespace spn {

// The ring: pipeline_depth blocks of pipeline_block_size bytes, allocated once, statically.
constexpr std::size_t pipeline_block_size = std::size_t{256} * 1024;
constexpr unsigned pipeline_depth = 4;

enum class pipeline_mode {
    automatic, // threaded when it can help, inline otherwise
    inline_steps,
    threaded,
};

// The mode that the environment asks for: SPN_PIPELINE=inline or SPN_PIPELINE=threaded, for
// benchmarks and tests; automatic when unset or anything else.
pipeline_mode pipeline_mode_from_environment();

enum class pipeline_failure {
    none,
    read,  // reading the input failed; every block read before it was written
    write, // writing the output failed; nothing after the failing block was written
    // the input ended inside a unit of the transform: every whole unit before it was written,
    // the bytes of the unit left over were not
    partial_unit,
};

struct pipeline_result {
    pipeline_failure failed;
    int error;           // errno of the failure
    std::uint64_t bytes; // the bytes read, for partial_unit
};

// What the pipeline does to each block it reads, in place: apply(data, buf, n) on n bytes, n a
// multiple of unit (which divides pipeline_block_size). A read that ends inside a unit is
// followed by more reads until the unit is whole or the input ends.
struct pipeline_transform {
    void (*apply)(const void *data, std::uint8_t *buf, std::size_t n);
    const void *data;
    unsigned unit;
};

// Streams in_fd to its end through plan into out_fd: one read request per block, so what a
// pipe delivers goes out as it arrives; interrupted calls are retried, and a write that
// takes nothing counts as a failure (EIO). The first failure in file order is reported: a
// failed write stops the run, and a read failure after it is not reported. Neither
// descriptor is closed. The writer thread neither prints nor ends the process; the caller
// reports the result. The ring is static: one run at a time in a process.
pipeline_result run_pipeline(int in_fd, int out_fd, const bulk_plan &plan, pipeline_mode mode);

// The same through any transform of whole units.
pipeline_result run_pipeline(int in_fd, int out_fd, const pipeline_transform &t,
                             pipeline_mode mode);

} // namespace spn
