// Byte histograms of files: a large regular file is read by several threads at once, each its
// own part, and counted with add_histogram (histogram.cpp).
//
// Threads are POSIX threads, as in the file tools' data pipeline: one style for the whole
// code, and the one the tools need, since they link only the C library.
#include "study/histogram.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spn {

namespace {

// A thread's share of a file: bytes [begin, end) read with pread into its own block.
constexpr std::size_t block_size = std::size_t{256} * 1024;
constexpr unsigned max_parts = 8;
// Below this many bytes a part is not worth a thread.
constexpr off_t min_part = off_t{16} * 1024 * 1024;

struct part {
    int fd;
    off_t begin;
    off_t end;
    std::uint8_t *block;
    std::uint64_t hist[256];
    int error; // errno of a failed read, 0 if none
};

// Static, not on a thread's stack: 2 MiB in all, which no default stack would hold, and
// allocated once for the process, so a count allocates nothing.
alignas(64) std::uint8_t blocks[max_parts][block_size];

void count_part(part *p) {
    const int fd = p->fd;
    std::uint8_t *block = p->block;
    for (off_t at = p->begin; at < p->end;) {
        const auto want =
            static_cast<std::size_t>(std::min<off_t>(p->end - at, static_cast<off_t>(block_size)));
        const ssize_t got = pread(fd, block, want, at);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            p->error = errno;
            return;
        }
        if (got == 0) {
            return; // the file got shorter; the sequential pass reads what is left, if any
        }
        add_histogram(block, static_cast<std::size_t>(got), p->hist);
        at += got;
    }
}

void *count_part_thread(void *p) {
    count_part(static_cast<part *>(p));
    return nullptr;
}

// Reads fd to its end on this thread; false with errno set when a read fails.
bool count_stream(int fd, std::uint64_t hist[256]) {
    for (;;) {
        const ssize_t got = read(fd, blocks[0], block_size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        add_histogram(blocks[0], static_cast<std::size_t>(got), hist);
    }
}

} // namespace

bool add_file_histogram(int fd, std::uint64_t hist[256], unsigned threads) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return false;
    }
    const off_t start = S_ISREG(st.st_mode) ? lseek(fd, 0, SEEK_CUR) : -1;
    const off_t size = start >= 0 && st.st_size > start ? st.st_size - start : 0;
    unsigned n = static_cast<unsigned>(std::min<off_t>(size / min_part, max_parts));
    n = std::min(n, threads);
    if (n < 2) {
        return count_stream(fd, hist);
    }
    // Equal parts, each ending on a block boundary but the last; the calling thread counts
    // the first of them, and any other whose thread could not be started.
    part parts[max_parts];
    const off_t share = (size / n + block_size - 1) / block_size * block_size;
    for (unsigned i = 0; i < n; ++i) {
        parts[i].fd = fd;
        parts[i].begin = start + std::min<off_t>(size, share * i);
        parts[i].end = start + std::min<off_t>(size, share * (i + 1));
        parts[i].block = blocks[i];
        parts[i].error = 0;
        std::memset(parts[i].hist, 0, sizeof parts[i].hist);
    }
    pthread_t workers[max_parts];
    bool started[max_parts] = {};
    for (unsigned i = 1; i < n; ++i) {
        // A thread that cannot be started leaves its part to this one, below.
        started[i] = pthread_create(&workers[i], nullptr, count_part_thread, &parts[i]) == 0;
    }
    count_part(&parts[0]);
    for (unsigned i = 1; i < n; ++i) {
        if (started[i]) {
            pthread_join(workers[i], nullptr); // fails only for a thread that is not joinable
        } else {
            parts[i].block = blocks[0];
            count_part(&parts[i]);
        }
    }
    for (unsigned i = 0; i < n; ++i) {
        if (parts[i].error != 0) {
            errno = parts[i].error;
            return false;
        }
        for (unsigned v = 0; v < 256; ++v) {
            hist[v] += parts[i].hist[v];
        }
    }
    // Whatever the file gained since fstat.
    if (lseek(fd, start + size, SEEK_SET) < 0) {
        return false;
    }
    return count_stream(fd, hist);
}

} // namespace spn
