// The byte histograms: every byte of every length counted, a file from its offset in one or
// several threads and through pipes, interrupted reads resumed. The file histogram runs
// threads, so these tests run under ThreadSanitizer too.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "study/histogram.hpp"
#include "support.hpp"

namespace {

TEST(Histogram, CountsEveryByteOfEveryLength) {
    test::rng r(3);
    for (std::size_t n : test::buffer_lengths()) {
        // Random bytes, and runs of one byte, which the sub-histograms are there for.
        for (int kind = 0; kind < 2; ++kind) {
            std::vector<std::uint8_t> buf(n + 1);
            for (auto &x : buf) {
                x = static_cast<std::uint8_t>(kind == 0 ? r() : 'e');
            }
            std::uint64_t expected[256] = {};
            std::uint64_t hist[256] = {};
            hist[7] = 5; // it adds to what is there
            expected[7] = 5;
            for (std::size_t i = 1; i <= n; ++i) {
                ++expected[buf[i]];
            }
            spn::add_histogram(buf.data() + 1, n, hist); // unaligned on purpose
            ASSERT_TRUE(std::equal(hist, hist + 256, expected)) << "length " << n;
        }
    }
}

TEST(Histogram, FilesFromTheirOffsetInOneOrSeveralThreadsAndPipes) {
    test::temp_dir dir;
    test::rng r(9);
    // 40 MiB and a bit: two parts at least, each of several blocks, and an uneven tail.
    std::string bytes(40 * 1024 * 1024 + 12345, '\0');
    for (auto &ch : bytes) {
        ch = static_cast<char>(r() % 7 == 0 ? r() : 'a');
    }
    test::write_file(dir / "big", bytes);
    for (std::size_t skip : {std::size_t{0}, std::size_t{4096 + 3}}) {
        std::uint64_t expected[256] = {};
        for (std::size_t i = skip; i < bytes.size(); ++i) {
            ++expected[static_cast<unsigned char>(bytes[i])];
        }
        for (unsigned threads : {0U, 1U, 2U, 3U, 8U}) {
            const int fd = open((dir / "big").c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(lseek(fd, static_cast<off_t>(skip), SEEK_SET), static_cast<off_t>(skip));
            std::uint64_t hist[256] = {};
            ASSERT_TRUE(spn::add_file_histogram(fd, hist, threads));
            EXPECT_TRUE(std::equal(hist, hist + 256, expected)) << threads << " " << skip;
            EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(bytes.size()));
            close(fd);
        }
    }
    // A pipe is read to its end on the calling thread.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(write(fds[1], "ab\n", 3), 3);
        }
        close(fds[1]);
    });
    std::uint64_t hist[256] = {};
    EXPECT_TRUE(spn::add_file_histogram(fds[0], hist, 4));
    writer.join();
    close(fds[0]);
    EXPECT_EQ(hist[0x61], 100U); // a
    EXPECT_EQ(hist[0x0A], 100U); // newline
    // A directory cannot be read.
    const int d = open(dir.path.c_str(), O_RDONLY);
    errno = 0;
    EXPECT_FALSE(spn::add_file_histogram(d, hist, 4));
    EXPECT_EQ(errno, EISDIR);
    close(d);
}

// A read of a pipe blocked for input and interrupted by signals is resumed: the bytes that come
// later are all counted.
TEST(Histogram, InterruptedReadsOfASlowInputAreResumed) {
    test::interrupting_signal handler;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pthread_t counter = pthread_self();
    std::thread writer([&] {
        handler.interrupt(counter, 10); // the pipe is empty: the read is blocked
        EXPECT_EQ(write(fds[1], "slow input\n", 11), 11);
        close(fds[1]);
    });
    std::uint64_t hist[256] = {};
    const bool ok = spn::add_file_histogram(fds[0], hist, 1);
    const int read_errno = errno;
    close(fds[0]);
    writer.join();
    EXPECT_TRUE(ok) << std::strerror(read_errno);
    EXPECT_GE(handler.count(), 1);
    EXPECT_EQ(hist[0x73], 1U); // s
    EXPECT_EQ(hist[0x0A], 1U); // newline
    EXPECT_EQ(std::accumulate(hist, hist + 256, std::uint64_t{0}), 11U);
}

} // namespace
