#include "spn/pipeline.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include "spn/cpus.hpp"
#include "spn/files.hpp"

// Threads are POSIX threads and semaphores, so that the file tools need only the C library.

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
    bool threaded;
    pthread_t reader; // the thread that reads, which the writer wakes once a write has failed
};

// The ring's blocks are static: 1 MiB, allocated once for the process, so the data loop
// allocates nothing; one run at a time in a process.
alignas(64) std::uint8_t blocks[pipeline_depth][pipeline_block_size];

// Once a write has failed, the writer wakes the reader if it is waiting for input, so that the
// failure is reported at once, not after the next read: it sends this signal, whose handler
// does nothing and is installed without SA_RESTART, so that a read blocked when it lands
// returns EINTR. Nothing else sends it, and a read it does not interrupt is the read the
// inline steps make: the signal changes what a read returns only once the run is over.
constexpr int wake_signal = SIGURG;

extern "C" void on_wake(int) {}

// The wake signal's handler and its unblocking on the reading thread, for a threaded run,
// and what they replaced, put back after it.
struct wake_setup {
    struct sigaction old_action;
    sigset_t old_mask;
};

void install_wake(wake_setup &w) {
    struct sigaction sa {};
    sa.sa_handler = on_wake;
    sigemptyset(&sa.sa_mask);
    sigaction(wake_signal, &sa, &w.old_action); // fails only for a bad signal number
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, wake_signal);
    pthread_sigmask(SIG_UNBLOCK, &wake, &w.old_mask);
}

void remove_wake(const wake_setup &w) {
    sigaction(wake_signal, &w.old_action, nullptr);
    pthread_sigmask(SIG_SETMASK, &w.old_mask, nullptr);
}

bool write_failed(const ring &r) {
    return r.write_error.load(std::memory_order_relaxed) != 0;
}

// One read request, the same on both paths. A read interrupted by a signal is made again,
// unless the writer has failed meanwhile: 0 then, the end of the run. -1 with errno set on
// failure.
ssize_t read_block(const ring &r, int fd, std::uint8_t *buf,
                   std::size_t size = pipeline_block_size) {
    for (;;) {
        const ssize_t n = read(fd, buf, size);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
        if (write_failed(r)) {
            return 0;
        }
    }
}

// Waits for a block; sem_wait fails only when a signal interrupts it.
void take(sem_t *blocks) {
    while (sem_wait(blocks) != 0) {
    }
}

// After a failed write: waits for the reader's next block, waking the reader every 5 ms, since
// a signal sent just before it entered its read would be lost.
void take_waking(ring &r) {
    for (;;) {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 5'000'000;
        if (until.tv_nsec >= 1'000'000'000) {
            until.tv_nsec -= 1'000'000'000;
            ++until.tv_sec;
        }
        if (sem_timedwait(&r.full_blocks, &until) == 0) {
            return;
        }
        if (errno == ETIMEDOUT) {
            pthread_kill(r.reader, wake_signal);
        }
    }
}

// The writer's step on block i: writes it, unless an earlier write failed, and gives it back
// to the reader. False on the block that ends the run.
bool write_step(ring &r, unsigned i) {
    if (r.length[i] == 0) {
        return false;
    }
    if (!write_failed(r) && !write_all(r.out_fd, blocks[i], r.length[i])) {
        r.write_error.store(errno, std::memory_order_relaxed);
        if (r.threaded) {
            pthread_kill(r.reader, wake_signal);
        }
    }
    sem_post(&r.free_blocks);
    return true;
}

void *writer_loop(void *arg) {
    ring &r = *static_cast<ring *>(arg);
    for (unsigned i = 0;; i = (i + 1) % pipeline_depth) {
        if (write_failed(r)) {
            take_waking(r);
        } else {
            take(&r.full_blocks);
        }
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

namespace {

void apply_plan(const void *data, std::uint8_t *buf, std::size_t n) {
    transform(*static_cast<const bulk_plan *>(data), buf, n);
}

} // namespace

pipeline_result run_pipeline(int in_fd, int out_fd, const bulk_plan &plan, pipeline_mode mode) {
    return run_pipeline(in_fd, out_fd, pipeline_transform{apply_plan, &plan, 1}, mode);
}

pipeline_result run_pipeline(int in_fd, int out_fd, const pipeline_transform &t,
                             pipeline_mode mode) {
    ring r{};
    r.out_fd = out_fd;
    r.write_error.store(0);
    r.reader = pthread_self();
    // Neither can fail with these arguments: the counts are far below SEM_VALUE_MAX.
    sem_init(&r.free_blocks, 0, pipeline_depth);
    sem_init(&r.full_blocks, 0, 0);
    r.threaded = mode == pipeline_mode::threaded ||
                 (mode == pipeline_mode::automatic && thread_helps(in_fd));
    wake_setup wake{};
    if (r.threaded) {
        install_wake(wake);
    }
    pthread_t writer{};
    // With no thread to be had, the same steps run inline.
    if (r.threaded && pthread_create(&writer, nullptr, writer_loop, &r) != 0) {
        remove_wake(wake);
        r.threaded = false;
    }
    int read_error = 0;
    std::uint64_t bytes = 0;
    bool partial = false; // the input ended inside a unit
    for (unsigned i = 0;; i = (i + 1) % pipeline_depth) {
        take(&r.free_blocks);
        std::size_t n = 0;
        // Once a write has failed, nothing more is read; nor once the input ended early.
        if (!write_failed(r) && !partial) {
            ssize_t got = read_block(r, in_fd, blocks[i]);
            n = got > 0 ? static_cast<std::size_t>(got) : 0;
            // A read that ends inside a unit: more until the unit is whole, or the end.
            while (got > 0 && n % t.unit != 0) {
                got = read_block(r, in_fd, blocks[i] + n, pipeline_block_size - n);
                n += got > 0 ? static_cast<std::size_t>(got) : 0;
            }
            if (got < 0) {
                read_error = errno;
            }
            bytes += n;
            if (read_error == 0 && n % t.unit != 0) {
                partial = true;
                n -= n % t.unit;
            }
            if (read_error != 0 && n % t.unit != 0) {
                n -= n % t.unit;
            }
            t.apply(t.data, blocks[i], n);
        }
        r.length[i] = n;
        if (r.threaded) {
            sem_post(&r.full_blocks);
        } else {
            write_step(r, i);
        }
        if (n == 0) {
            break;
        }
    }
    if (r.threaded) {
        pthread_join(writer, nullptr); // fails only for a thread that is not joinable
        remove_wake(wake);
    }
    sem_destroy(&r.free_blocks);
    sem_destroy(&r.full_blocks);
    if (const int e = r.write_error.load(std::memory_order_relaxed); e != 0) {
        return {pipeline_failure::write, e, bytes};
    }
    if (read_error != 0) {
        return {pipeline_failure::read, read_error, bytes};
    }
    if (partial) {
        return {pipeline_failure::partial_unit, 0, bytes};
    }
    return {pipeline_failure::none, 0, bytes};
}

} // namespace spn
