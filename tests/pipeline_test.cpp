// The data pipeline on both of its paths: blocks in order and whole under a storm of
// interrupted system calls, and failures part-way on either side.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "support.hpp"

namespace {

constexpr spn::pipeline_mode both_modes[] = {spn::pipeline_mode::inline_steps,
                                             spn::pipeline_mode::threaded};

const char *name_of(spn::pipeline_mode mode) {
    return mode == spn::pipeline_mode::threaded ? "threaded" : "inline";
}

struct Pipeline : ::testing::Test {
    spn::bulk_plan plan{};
    test::temp_dir dir;
    void SetUp() override {
        test::rng r(61);
        std::uint8_t subst[16], perm[8];
        test::random_subst(r, subst);
        test::random_perm(r, perm);
        spn::plan_cipher(plan, spn::cipher_kind::whitened, spn::direction::encipher, 0x5AC3, perm,
                         subst);
    }
    std::string transformed(std::string bytes) const {
        spn::transform(plan, reinterpret_cast<std::uint8_t *>(bytes.data()), bytes.size());
        return bytes;
    }
};

// Blocks every signal in the calling thread, so that a process-directed signal goes to the
// pipeline's threads.
void block_signals() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

void on_signal(int) {}

// Input through a pipe in pieces of every size, output through a pipe drained slowly, and
// SIGUSR1 without SA_RESTART arriving all the while: reads and writes return early with
// EINTR or short counts, and the output must still be every block, whole and in order.
TEST_F(Pipeline, InterruptedAndShortCallsLoseNothing) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0); // no SA_RESTART
    const std::string input = test::random_bytes(3 * spn::pipeline_block_size + 12345, 62);
    for (spn::pipeline_mode mode : both_modes) {
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        std::atomic<bool> done{false};
        std::thread feeder([&] {
            block_signals();
            for (std::size_t at = 0, piece = 1; at < input.size(); piece = piece * 7 % 65521) {
                const std::size_t n = std::min(piece, input.size() - at);
                if (write(in[1], input.data() + at, n) != static_cast<ssize_t>(n)) {
                    break; // the pipeline stopped reading
                }
                at += n;
            }
            close(in[1]);
        });
        std::string got;
        std::thread drainer([&] {
            block_signals();
            char buf[1000];
            for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
                got.append(buf, static_cast<std::size_t>(n));
            }
        });
        std::thread signaller([&] {
            block_signals();
            while (!done.load()) {
                kill(getpid(), SIGUSR1);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        const spn::pipeline_result r = spn::run_pipeline(in[0], out[1], plan, mode);
        done = true;
        // Closing the ends the pipeline used lets the other threads finish even when it
        // stopped early.
        close(in[0]);
        close(out[1]);
        feeder.join();
        drainer.join();
        signaller.join();
        close(out[0]);
        EXPECT_EQ(r.failed, spn::pipeline_failure::none) << name_of(mode) << " " << r.error;
        EXPECT_EQ(got, transformed(input)) << name_of(mode);
    }
    signal(SIGUSR1, SIG_DFL);
}

// A read blocked on an empty pipe and interrupted by signals is made again, on both paths:
// the bytes that come later all go through.
TEST_F(Pipeline, InterruptedReadOfASlowInputIsMadeAgain) {
    for (spn::pipeline_mode mode : both_modes) {
        test::interrupting_signal handler;
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        const pthread_t reader = pthread_self();
        const std::string input = "late, after the signals";
        std::thread feeder([&] {
            handler.interrupt(reader, 10);
            EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
            close(in[1]);
        });
        const spn::pipeline_result r = spn::run_pipeline(in[0], out[1], plan, mode);
        feeder.join();
        close(in[0]);
        close(out[1]);
        std::string got(input.size() + 1, '\0');
        got.resize(
            static_cast<std::size_t>(std::max<ssize_t>(0, read(out[0], got.data(), got.size()))));
        close(out[0]);
        EXPECT_EQ(r.failed, spn::pipeline_failure::none) << name_of(mode) << " " << r.error;
        EXPECT_GE(handler.count(), 1) << name_of(mode);
        EXPECT_EQ(got, transformed(input)) << name_of(mode);
    }
}

// A file-size limit stops the writes part-way: the output is exactly the right bytes up to
// the limit, and the failure is the write's.
TEST_F(Pipeline, WriteFailingPartWayLeavesTheRightPrefix) {
    const std::string input = test::random_bytes(5 * spn::pipeline_block_size, 63);
    test::write_file(dir / "in", input);
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    for (spn::pipeline_mode mode : both_modes) {
        for (rlim_t limit : {rlim_t{600000}, rlim_t{2 * spn::pipeline_block_size}}) {
            const int in = open((dir / "in").c_str(), O_RDONLY);
            const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(in, 0);
            ASSERT_GE(out, 0);
            const rlimit lower{limit, saved.rlim_max};
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
            const spn::pipeline_result r = spn::run_pipeline(in, out, plan, mode);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
            close(in);
            close(out);
            EXPECT_EQ(r.failed, spn::pipeline_failure::write) << name_of(mode) << " " << limit;
            EXPECT_EQ(r.error, EFBIG) << name_of(mode) << " " << limit;
            EXPECT_EQ(test::read_file(dir / "out"), transformed(input.substr(0, limit)))
                << name_of(mode) << " " << limit;
        }
        const int in = open((dir / "in").c_str(), O_RDONLY);
        const int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        const spn::pipeline_result r = spn::run_pipeline(in, full, plan, mode);
        close(in);
        close(full);
        EXPECT_EQ(r.failed, spn::pipeline_failure::write) << name_of(mode);
        EXPECT_EQ(r.error, ENOSPC) << name_of(mode);
    }
    signal(SIGXFSZ, SIG_DFL);
}

// The process's own memory read through /proc/self/mem, up to a hole in the address space:
// the reads deliver the bytes before the hole and then fail with EIO. Every byte read must be
// written before the failure is reported.
TEST_F(Pipeline, ReadFailingPartWayWritesEverythingReadBefore) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t readable = 3 * spn::pipeline_block_size + 5 * page;
    auto *region = static_cast<char *>(
        mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(region, MAP_FAILED);
    ASSERT_EQ(munmap(region + readable, page), 0);
    const std::string bytes = test::random_bytes(readable, 64);
    std::memcpy(region, bytes.data(), readable);
    for (spn::pipeline_mode mode : both_modes) {
        const int in = open("/proc/self/mem", O_RDONLY);
        ASSERT_GE(in, 0);
        ASSERT_EQ(lseek(in, static_cast<off_t>(reinterpret_cast<std::uintptr_t>(region)), SEEK_SET),
                  static_cast<off_t>(reinterpret_cast<std::uintptr_t>(region)));
        const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const spn::pipeline_result r = spn::run_pipeline(in, out, plan, mode);
        close(in);
        close(out);
        EXPECT_EQ(r.failed, spn::pipeline_failure::read) << name_of(mode);
        EXPECT_EQ(r.error, EIO) << name_of(mode);
        EXPECT_EQ(test::read_file(dir / "out"), transformed(bytes)) << name_of(mode);
    }
    munmap(region, readable);
}

TEST_F(Pipeline, EmptyAndTinyInputs) {
    for (spn::pipeline_mode mode : both_modes) {
        for (const std::string &input : {std::string(), std::string("x"), test::all_bytes()}) {
            test::write_file(dir / "in", input);
            const int in = open((dir / "in").c_str(), O_RDONLY);
            const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const spn::pipeline_result r = spn::run_pipeline(in, out, plan, mode);
            close(in);
            close(out);
            EXPECT_EQ(r.failed, spn::pipeline_failure::none) << name_of(mode);
            EXPECT_EQ(test::read_file(dir / "out"), transformed(input)) << name_of(mode);
        }
    }
}

} // namespace

namespace {

// A transform of 8-byte units: reverses each unit's bytes, and counts the calls that were given
// a length that is not a whole number of units.
std::atomic<unsigned> broken_units{0};

void reverse_units(const void *, std::uint8_t *buf, std::size_t n) {
    if (n % 8 != 0) {
        ++broken_units;
    }
    for (std::size_t at = 0; at + 8 <= n; at += 8) {
        std::reverse(buf + at, buf + at + 8);
    }
}

// Pieces of every size through a pipe: the transform is only ever given whole units, every
// unit comes out in order, and an input that ends inside a unit is reported with its length,
// the whole units before it written and the rest not.
TEST(PipelineUnits, ReadsAreMadeWholeUnitsAndAPartialOneIsReported) {
    for (const std::size_t extra : {std::size_t{0}, std::size_t{5}}) {
        const std::string input = test::random_bytes(8 * 70'001 + extra, 17);
        for (spn::pipeline_mode mode :
             {spn::pipeline_mode::inline_steps, spn::pipeline_mode::threaded}) {
            broken_units = 0;
            int in[2], out[2];
            ASSERT_EQ(pipe(in), 0);
            ASSERT_EQ(pipe(out), 0);
            std::thread feeder([&] {
                for (std::size_t at = 0, piece = 3; at < input.size(); piece = piece * 7 % 4093) {
                    const std::size_t n = std::min(piece, input.size() - at);
                    if (write(in[1], input.data() + at, n) != static_cast<ssize_t>(n)) {
                        break;
                    }
                    at += n;
                }
                close(in[1]);
            });
            std::string got;
            std::thread drainer([&] {
                char buf[4096];
                for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
                    got.append(buf, static_cast<std::size_t>(n));
                }
            });
            const spn::pipeline_result r = spn::run_pipeline(
                in[0], out[1], spn::pipeline_transform{reverse_units, nullptr, 8}, mode);
            close(in[0]);
            close(out[1]);
            feeder.join();
            drainer.join();
            close(out[0]);
            std::string expected = input.substr(0, input.size() - extra);
            for (std::size_t at = 0; at < expected.size(); at += 8) {
                std::reverse(expected.begin() + static_cast<std::ptrdiff_t>(at),
                             expected.begin() + static_cast<std::ptrdiff_t>(at + 8));
            }
            EXPECT_EQ(broken_units.load(), 0U);
            EXPECT_EQ(r.failed, extra == 0 ? spn::pipeline_failure::none
                                           : spn::pipeline_failure::partial_unit);
            EXPECT_EQ(r.bytes, input.size());
            EXPECT_TRUE(got == expected) << extra;
        }
    }
}

} // namespace
