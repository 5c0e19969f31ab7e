// Helpers shared by the tests: random tables from a fixed seed, temporary directories, files,
// and running the built programs with their output captured.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <pthread.h>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

#include "spn/spn.hpp"
#include "study/network.hpp"

namespace test {

using rng = std::mt19937;

// The library's permutation-final cipher, one byte each way.
inline std::uint8_t encrypt_final(std::uint8_t x, std::uint16_t key, const std::uint8_t perm[8],
                                  const std::uint8_t subst[16]) {
    return spn::cipher_byte(spn::cipher_kind::final_perm, spn::direction::encipher, x, key, perm,
                            subst);
}
inline std::uint8_t decrypt_final(std::uint8_t y, std::uint16_t key, const std::uint8_t perm[8],
                                  const std::uint8_t subst[16]) {
    return spn::cipher_byte(spn::cipher_kind::final_perm, spn::direction::decipher, y, key, perm,
                            subst);
}

// The network of a tools' cipher on the tables.
inline spn::network tool_net(spn::cipher_kind kind, const std::uint8_t perm[8],
                             const std::uint8_t subst[16]) {
    spn::network n;
    spn::tool_network(kind, perm, subst, n);
    return n;
}

// A random permutation of 0 .. 15 and of 0 .. 7.
void random_subst(rng &r, std::uint8_t subst[16]);
void random_perm(rng &r, std::uint8_t perm[8]);

// Random tables as the library takes them: permutations three times in four, and otherwise
// any bytes (S-box entries above 15, P-box entries of 8 and more among them).
void random_tables(rng &r, std::uint8_t subst[16], std::uint8_t perm[8]);

// Every bulk path, whether this processor has it or not.
constexpr spn::bulk_path bulk_paths[] = {spn::bulk_path::scalar, spn::bulk_path::ssse3,
                                         spn::bulk_path::avx2, spn::bulk_path::neon};

// Buffer lengths for the bulk transform: empty, every tail length of every vector width, and
// a few blocks of many vectors.
std::vector<std::size_t> buffer_lengths();

// Transforms random buffers of every length with the plan on the path and checks each byte
// against reference(byte), the per-byte function the plan stands for.
template <typename F>
void expect_plan_equals(spn::bulk_path path, const spn::bulk_plan &plan, rng &r, F reference) {
    for (std::size_t n : buffer_lengths()) {
        std::vector<std::uint8_t> data(n);
        for (auto &x : data) {
            x = static_cast<std::uint8_t>(r());
        }
        std::vector<std::uint8_t> out = data;
        spn::transform_on(path, plan, out.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(out[i], reference(data[i]))
                << "path " << static_cast<int>(path) << " length " << n << " offset " << i;
        }
    }
}

// A directory that lives for one test and is removed with everything in it.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    std::string operator/(const std::string &name) const {
        return path + "/" + name;
    }
};

void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
bool exists(const std::string &path);

// The names in a directory, but . and ..: what a refused run must leave as it was.
std::set<std::string> listing(const std::string &dir);

// All 256 byte values, each once.
std::string all_bytes();

// A pseudo-random string of n bytes from a fixed seed.
std::string random_bytes(std::size_t n, unsigned seed);

// Waits until the file at path holds at least n bytes; false after a generous timeout.
bool wait_for_size(const std::string &path, off_t n);

// Opens the FIFO at path for writing once the child has opened it for reading: -1 when the
// child has ended first or after a generous timeout, so that a broken program cannot hang
// a test.
int open_fifo_for_writing(const std::string &path, pid_t child);

// Waits up to the given time for the child to end, without collecting it: true if it did.
bool ends_within(pid_t child, int milliseconds);

// Waits until a thread of the process is blocked in a read of the file at path (as its
// /proc entries show: the system call and the file its descriptor names); false after a
// generous timeout or once the process has ended. What a read returns can depend on whether
// it was waiting when something happened, or began after.
bool wait_for_blocked_read(pid_t pid, const std::string &path);

// SIGUSR1 made to interrupt blocked calls for as long as it lives: a handler that only counts,
// installed without SA_RESTART, so that a read or write blocked when it lands returns EINTR.
struct interrupting_signal {
    interrupting_signal();
    ~interrupting_signal();
    interrupting_signal(const interrupting_signal &) = delete;
    interrupting_signal &operator=(const interrupting_signal &) = delete;
    // Signals the thread times times, 20 ms apart, so that some land while it is blocked
    // whatever the scheduling.
    void interrupt(pthread_t thread, int times) const;
    // The signals handled so far.
    int count() const;
};

struct run_options {
    std::string stdin_path = "/dev/null";
    rlim_t file_size_limit = RLIM_INFINITY; // with SIGXFSZ ignored, so writes fail with EFBIG
    bool as_nobody = false;                 // drop root to an unprivileged user
    bool wrap = true;                       // run under SPN_TEST_WRAPPER when it is set
    std::vector<std::string> env = {};      // NAME=VALUE settings added to the environment
    std::vector<int> inherit = {};          // descriptors above 2 the program is given too
};

struct run_result {
    int status; // exit status, or 128 + signal number
    std::string out;
    std::string err;
    long max_rss_kib; // peak resident memory of the program (of the wrapper, when wrapped)
};

struct child {
    pid_t pid;
    int out_fd;
    int err_fd;
    std::string what; // the command line, for a failure that names it
};

// How long a program a test runs may take before it is taken for a loop that never ends (or a
// read that never does): the build's bound (10 s, well inside CTest's timeout; 40 s under an
// emulator or a sanitizer), and a test twice that; ten times as long under a wrapper
// (valgrind), and SPN_TEST_BOUND_SECONDS seconds when that is set in the environment. finish
// kills a program past its bound and throws, which ends and fails the test, naming the
// program; a test past its own bound ends the test program with a message that names the
// test. Either fails at once, where CTest's timeout would only say it hung.
unsigned bound_seconds();

// Starts a program (argv[0] is its path) and waits for it, at most bound_seconds(); start and
// finish split the two for tests that act on a running program. SPN_TEST_WRAPPER, when set, is
// a command line such as "valgrind -q --error-exitcode=99" that every program is run under.
// For tests of what a user may not read or write, which root always may: when the tests run
// as root, opens dir to everyone and sets options to run the programs as an unprivileged
// user. False when that user cannot reach paths (the programs and their data): the test is
// then to be skipped.
bool run_unprivileged(const std::string &dir, const std::vector<std::string> &paths,
                      run_options *options);

child start(const std::vector<std::string> &argv, const run_options &options = {});
run_result finish(const child &c);
run_result run(const std::vector<std::string> &argv, const run_options &options = {});

} // namespace test
