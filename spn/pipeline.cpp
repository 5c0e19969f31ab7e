#include "spn/pipeline.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <semaphore>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace spn {

namespace {

// The blocks and their lengths, and what the two sides tell each other. A length of 0 ends
// the run. The semaphores order every access to a block: the reader fills a block only
// after acquiring it from free_blocks, the writer writes it only after acquiring it from
// full_blocks.
struct ring {
    std::size_t length[pipeline_depth];
    std::counting_semaphore<pipeline_depth> free_blocks{pipeline_depth};
    std::counting_semaphore<pipeline_depth> full_blocks{0};
    std::atomic<int> write_error{0};
    int out_fd;
};

alignas(64) std::uint8_t blocks[pipeline_depth][pipeline_block_size];

// Writes all n bytes, finishing short writes; false with errno set on failure.
bool write_all(int fd, const std::uint8_t *p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (w == 0) {
            // A device that takes nothing would otherwise be retried for ever.
            errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// One read request; -1 with errno set on failure.
ssize_t read_block(int fd, std::uint8_t *buf) {
    for (;;) {
        const ssize_t n = read(fd, buf, pipeline_block_size);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

// The writer's step on block i: writes it, unless an earlier write failed, and gives it back
// to the reader. False on the block that ends the run.
bool write_step(ring &r, unsigned i) {
    if (r.length[i] == 0) {
        return false;
    }
    if (r.write_error.load(std::memory_order_relaxed) == 0 &&
        !write_all(r.out_fd, blocks[i], r.length[i])) {
        r.write_error.store(errno, std::memory_order_relaxed);
    }
    r.free_blocks.release();
    return true;
}

void writer_loop(ring *r) {
    for (unsigned i = 0;; i = (i + 1) % pipeline_depth) {
        r->full_blocks.acquire();
        if (!write_step(*r, i)) {
            return;
        }
    }
}

unsigned available_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return static_cast<unsigned>(CPU_COUNT(&set));
}

// Whether a writer thread can help: not with one CPU, nor for a regular file that fits in
// one block.
bool thread_helps(int in_fd) {
    struct stat st {};
    if (fstat(in_fd, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size <= static_cast<off_t>(pipeline_block_size)) {
        return false;
    }
    return available_cpus() > 1;
}

} // namespace

pipeline_mode pipeline_mode_from_environment() {
    const char *mode = std::getenv("SPN_PIPELINE");
    if (mode != nullptr && std::strcmp(mode, "inline") == 0) {
        return pipeline_mode::inline_steps;
    }
    if (mode != nullptr && std::strcmp(mode, "threaded") == 0) {
        return pipeline_mode::threaded;
    }
    return pipeline_mode::automatic;
}

pipeline_result run_pipeline(int in_fd, int out_fd, const bulk_plan &plan, pipeline_mode mode) {
    ring r;
    r.out_fd = out_fd;
    bool threaded = mode == pipeline_mode::threaded ||
                    (mode == pipeline_mode::automatic && thread_helps(in_fd));
    std::thread writer;
    if (threaded) {
        try {
            writer = std::thread(writer_loop, &r);
        } catch (const std::system_error &) {
            threaded = false; // no thread to be had: the same steps, inline
        }
    }
    int read_error = 0;
    for (unsigned i = 0;; i = (i + 1) % pipeline_depth) {
        r.free_blocks.acquire();
        std::size_t n = 0;
        // Once a write has failed, nothing more is read.
        if (r.write_error.load(std::memory_order_relaxed) == 0) {
            const ssize_t got = read_block(in_fd, blocks[i]);
            if (got < 0) {
                read_error = errno;
            } else {
                n = static_cast<std::size_t>(got);
                transform(plan, blocks[i], n);
            }
        }
        r.length[i] = n;
        if (threaded) {
            r.full_blocks.release();
        } else {
            write_step(r, i);
        }
        if (n == 0) {
            break;
        }
    }
    if (threaded) {
        writer.join();
    }
    if (const int e = r.write_error.load(std::memory_order_relaxed); e != 0) {
        return {pipeline_failure::write, e};
    }
    if (read_error != 0) {
        return {pipeline_failure::read, read_error};
    }
    return {pipeline_failure::none, 0};
}

} // namespace spn
