#include "spn/pipeline.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include "spn/files.hpp"

namespace spn {

namespace {

// The blocks and their lengths, and what the two sides tell each other. A length of 0 ends
// the run. The semaphores order every access to a block: the reader fills a block only
// after taking it from free_blocks, the writer writes it only after taking it from
// full_blocks.
struct ring {
    std::size_t length[pipeline_depth];
    sem_t free_blocks; // starts at pipeline_depth
    sem_t full_blocks; // starts at 0
    std::atomic<int> write_error;
    int out_fd;
    // With the writer thread: a pipe on which the writer wakes a reader waiting for input once
    // a write has failed, so that a failure is reported at once, not after the next read.
    int wake[2];
};

alignas(64) std::uint8_t blocks[pipeline_depth][pipeline_block_size];

// One read request; -1 with errno set on failure.
ssize_t read_block(int fd, std::uint8_t *buf) {
    for (;;) {
        const ssize_t n = read(fd, buf, pipeline_block_size);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

// Waits for a block; sem_wait fails only when a signal interrupts it.
void take(sem_t *blocks) {
    while (sem_wait(blocks) != 0) {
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
        if (r.wake[1] >= 0) {
            const unsigned char byte = 1;
            // A full wake pipe already holds a byte, and nothing else can fail here.
            (void)!write(r.wake[1], &byte, 1);
        }
    }
    sem_post(&r.free_blocks);
    return true;
}

// Waits until the input can be read, or until the writer says a write has failed: false
// then. Without the writer thread there is nothing to wait for.
bool wait_for_input(const ring &r, int in_fd) {
    if (r.wake[0] < 0) {
        return true;
    }
    pollfd fds[2] = {{in_fd, POLLIN, 0}, {r.wake[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
        if (errno != EINTR) {
            return true; // the read that follows reports any real trouble
        }
    }
    return (fds[1].revents & POLLIN) == 0;
}

void *writer_loop(void *arg) {
    ring &r = *static_cast<ring *>(arg);
    for (unsigned i = 0;; i = (i + 1) % pipeline_depth) {
        take(&r.full_blocks);
        if (!write_step(r, i)) {
            return nullptr;
        }
    }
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
    ring r{};
    r.out_fd = out_fd;
    r.write_error.store(0);
    r.wake[0] = r.wake[1] = -1;
    // Neither can fail with these arguments: the counts are far below SEM_VALUE_MAX.
    sem_init(&r.free_blocks, 0, pipeline_depth);
    sem_init(&r.full_blocks, 0, 0);
    bool threaded = mode == pipeline_mode::threaded ||
                    (mode == pipeline_mode::automatic && thread_helps(in_fd));
    pthread_t writer{};
    // With no thread to be had, the same steps run inline.
    if (threaded && pipe2(r.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        r.wake[0] = r.wake[1] = -1;
        threaded = false;
    }
    threaded = threaded && pthread_create(&writer, nullptr, writer_loop, &r) == 0;
    if (!threaded && r.wake[0] >= 0) {
        close(r.wake[0]);
        close(r.wake[1]);
        r.wake[0] = r.wake[1] = -1;
    }
    int read_error = 0;
    for (unsigned i = 0;; i = (i + 1) % pipeline_depth) {
        take(&r.free_blocks);
        std::size_t n = 0;
        // Once a write has failed, nothing more is read.
        if (r.write_error.load(std::memory_order_relaxed) == 0 && wait_for_input(r, in_fd)) {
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
            sem_post(&r.full_blocks);
        } else {
            write_step(r, i);
        }
        if (n == 0) {
            break;
        }
    }
    if (threaded) {
        pthread_join(writer, nullptr); // fails only for a thread that is not joinable
        close(r.wake[0]);
        close(r.wake[1]);
    }
    sem_destroy(&r.free_blocks);
    sem_destroy(&r.full_blocks);
    if (const int e = r.write_error.load(std::memory_order_relaxed); e != 0) {
        return {pipeline_failure::write, e};
    }
    if (read_error != 0) {
        return {pipeline_failure::read, read_error};
    }
    return {pipeline_failure::none, 0};
}

} // namespace spn
