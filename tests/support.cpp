#include "support.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test {

unsigned bound_seconds() {
    if (const char *set = std::getenv("SPN_TEST_BOUND_SECONDS"); set != nullptr && *set != 0) {
        return static_cast<unsigned>(std::strtoul(set, nullptr, 10));
    }
    // The build's bound (tests/CMakeLists.txt), ten times as long under a wrapper.
    const unsigned seconds = SPN_TEST_BOUND_SECONDS;
    return std::getenv("SPN_TEST_WRAPPER") != nullptr ? 10 * seconds : seconds;
}

namespace {

// What to say of the test running, should it run past its bound.
char past_bound[320] = "a test ran past its bound\n";

extern "C" void test_past_its_bound(int) {
    [[maybe_unused]] const ssize_t w = write(2, past_bound, std::strlen(past_bound));
    _exit(1);
}

// Arms an alarm of twice the bound for every test, and disarms it when the test ends.
struct test_bound : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &info) override {
        const unsigned seconds = 2 * bound_seconds();
        std::snprintf(past_bound, sizeof past_bound,
                      "\n%s.%s ran past its bound of %u s, taken for a loop that never ends\n",
                      info.test_suite_name(), info.name(), seconds);
        alarm(seconds);
    }
    void OnTestEnd(const ::testing::TestInfo &) override {
        alarm(0);
    }
};

const bool bound_registered = [] {
    std::signal(SIGALRM, test_past_its_bound);
    ::testing::UnitTest::GetInstance()->listeners().Append(new test_bound);
    return true;
}();

} // namespace

void random_subst(rng &r, std::uint8_t subst[16]) {
    std::iota(subst, subst + 16, std::uint8_t{0});
    std::shuffle(subst, subst + 16, r);
}

void random_perm(rng &r, std::uint8_t perm[8]) {
    std::iota(perm, perm + 8, std::uint8_t{0});
    std::shuffle(perm, perm + 8, r);
}

void random_tables(rng &r, std::uint8_t subst[16], std::uint8_t perm[8]) {
    random_subst(r, subst);
    random_perm(r, perm);
    if (r() % 4 == 0) {
        for (unsigned i = 0; i < 16; ++i) {
            subst[i] = static_cast<std::uint8_t>(r() % (r() % 2 ? 17 : 256));
        }
        for (unsigned i = 0; i < 8; ++i) {
            perm[i] = static_cast<std::uint8_t>(r() % (r() % 2 ? 9 : 256));
        }
    }
}

std::vector<std::size_t> buffer_lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 100; ++n) {
        lengths.push_back(n);
    }
    for (std::size_t n : {127, 128, 129, 255, 256, 257, 4096 + 31, 65536 + 17}) {
        lengths.push_back(n);
    }
    return lengths;
}

temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "spn-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

std::string all_bytes() {
    std::string s(256, '\0');
    for (unsigned i = 0; i < 256; ++i) {
        s[i] = static_cast<char>(i);
    }
    return s;
}

std::string random_bytes(std::size_t n, unsigned seed) {
    rng r(seed);
    std::string s(n, '\0');
    for (char &c : s) {
        c = static_cast<char>(r());
    }
    return s;
}

bool wait_for_size(const std::string &path, off_t n) {
    for (int i = 0; i < 3000; ++i) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && st.st_size >= n) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool ends_within(pid_t child, int milliseconds) {
    for (int waited = 0;; waited += 5) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child) {
            return true;
        }
        if (waited >= milliseconds) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace {

// Whether the thread whose /proc directory is task is blocked in a read of the file at path:
// its syscall entry starts with the number of read and the descriptor, in hexadecimal.
bool thread_reads(const std::string &task, const std::string &fd_dir, const std::string &path) {
    std::ifstream in(task + "/syscall");
    long number = -1;
    std::string fd;
    if (!(in >> number >> fd)) {
        return false;
    }
#ifdef SPN_HOST_SYS_READ
    // A program under an emulator reads through the emulator, whose system calls are the
    // build machine's.
    if (number != SYS_read && number != SPN_HOST_SYS_READ) {
        return false;
    }
#else
    if (number != SYS_read) {
        return false;
    }
#endif
    char *end = nullptr;
    const unsigned long n = std::strtoul(fd.c_str(), &end, 16);
    char target[4096];
    const std::string link = fd_dir + "/" + std::to_string(n);
    const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    return *end == '\0' && len > 0 && std::string(target, static_cast<std::size_t>(len)) == path;
}

} // namespace

bool wait_for_blocked_read(pid_t pid, const std::string &path) {
    const std::string proc = "/proc/" + std::to_string(pid);
    for (int i = 0; i < 3000; ++i) {
        if (ends_within(pid, 0)) {
            return false;
        }
        if (DIR *d = opendir((proc + "/task").c_str())) {
            bool found = false;
            while (const dirent *e = readdir(d)) {
                found = found || (e->d_name[0] != '.' &&
                                  thread_reads(proc + "/task/" + e->d_name, proc + "/fd", path));
            }
            closedir(d);
            if (found) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int open_fifo_for_writing(const std::string &path, pid_t child) {
    for (int i = 0; i < 6000; ++i) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            if (fcntl(fd, F_SETFL, 0) != 0) {
                close(fd);
                return -1;
            }
            return fd;
        }
        // ENXIO: no reader yet.
        if (errno != ENXIO || ends_within(child, 5)) {
            return -1;
        }
    }
    return -1;
}

std::set<std::string> listing(const std::string &dir) {
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return names;
    }
    while (const dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.insert(e->d_name);
        }
    }
    closedir(d);
    return names;
}

namespace {

std::atomic<int> signals_handled{0};
struct sigaction previous_action {};

void count_signal(int) {
    signals_handled.fetch_add(1);
}

} // namespace

interrupting_signal::interrupting_signal() {
    signals_handled.store(0);
    struct sigaction sa {};
    sa.sa_handler = count_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, &previous_action);
}

interrupting_signal::~interrupting_signal() {
    sigaction(SIGUSR1, &previous_action, nullptr);
}

void interrupting_signal::interrupt(pthread_t thread, int times) const {
    for (int i = 0; i < times; ++i) {
        pthread_kill(thread, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int interrupting_signal::count() const {
    return signals_handled.load();
}

static std::vector<std::string> wrapped(const std::vector<std::string> &argv, bool wrap) {
    std::vector<std::string> words;
    const char *wrapper = std::getenv("SPN_TEST_WRAPPER");
    if (wrap && wrapper != nullptr) {
        std::istringstream in(wrapper);
        for (std::string w; in >> w;) {
            words.push_back(w);
        }
    }
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

// Whether an unprivileged user can read and search every path: false when the build lies
// under a home that only its owner may enter.
static bool reachable_by_nobody(const std::vector<std::string> &paths) {
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(1);
        }
        for (const std::string &p : paths) {
            if (access(p.c_str(), R_OK | X_OK) != 0) {
                _exit(1);
            }
        }
        _exit(0);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

bool run_unprivileged(const std::string &dir, const std::vector<std::string> &paths,
                      run_options *options) {
    if (geteuid() != 0) {
        return true;
    }
    if (chmod(dir.c_str(), 0777) != 0) {
        throw std::runtime_error("chmod failed: " + dir);
    }
    options->as_nobody = true;
    return reachable_by_nobody(paths);
}

child start(const std::vector<std::string> &argv, const run_options &options) {
    // Close-on-exec: the program is given its standard streams, and no other descriptor.
    const int out_fd = memfd_create("stdout", MFD_CLOEXEC);
    const int err_fd = memfd_create("stderr", MFD_CLOEXEC);
    if (out_fd < 0 || err_fd < 0) {
        throw std::runtime_error("memfd_create failed");
    }
    const std::vector<std::string> words = wrapped(argv, options.wrap);
    std::vector<std::string> env = options.env;
#ifdef SPN_EMULATED
    // A library to preload goes to the emulated program by the script that runs it
    // (cmake/emulated-programs.cmake): the shell and the emulator, programs of the build
    // machine, would each try to load it themselves.
    for (std::string &setting : env) {
        if (setting.rfind("LD_PRELOAD=", 0) == 0) {
            setting = "SPN_TARGET_PRELOAD=" + setting.substr(11);
        }
    }
#endif
    std::vector<char *> args;
    for (const std::string &w : words) {
        args.push_back(const_cast<char *>(w.c_str()));
    }
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int in_fd = open(options.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
            _exit(126);
        }
        // No descriptor of the test's own reaches the program: it starts with its three
        // standard streams alone, and those it is to inherit.
        std::vector<int> kept = options.inherit;
        std::sort(kept.begin(), kept.end());
        unsigned from = 3;
        for (const int fd : kept) {
            if (fd > static_cast<int>(from) &&
                close_range(from, static_cast<unsigned>(fd) - 1, 0) != 0) {
                _exit(126);
            }
            from = std::max(from, static_cast<unsigned>(fd) + 1);
        }
        if (close_range(from, ~0U, 0) != 0) {
            _exit(126);
        }
        if (options.file_size_limit != RLIM_INFINITY) {
            const rlimit limit{options.file_size_limit, options.file_size_limit};
            std::signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(126);
            }
        }
        if (options.as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(126);
        }
        for (const std::string &setting : env) {
            if (putenv(const_cast<char *>(setting.c_str())) != 0) {
                _exit(126);
            }
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    std::string what;
    for (const std::string &w : words) {
        what += (what.empty() ? "" : " ") + w;
    }
    return {pid, out_fd, err_fd, what};
}

// Waits up to the bound for the child to end, without collecting it: true if it did, or if
// the system gives no way to wait with a bound (pidfd_open, missing under some emulators).
static bool ends_within_bound(pid_t pid) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        return true;
    }
    pollfd ended{pidfd, POLLIN, 0};
    int r = 0;
    while ((r = poll(&ended, 1, static_cast<int>(bound_seconds()) * 1000)) < 0 && errno == EINTR) {
    }
    close(pidfd);
    return r != 0;
}

static std::string contents(int fd) {
    std::string s;
    char buf[4096];
    if (lseek(fd, 0, SEEK_SET) < 0) {
        throw std::runtime_error("lseek failed");
    }
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        s.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return s;
}

run_result finish(const child &c) {
    // A program past its bound is killed, and the test ends there: the exception fails it.
    if (!ends_within_bound(c.pid)) {
        kill(c.pid, SIGKILL);
        while (waitpid(c.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        close(c.out_fd);
        close(c.err_fd);
        throw std::runtime_error(c.what + ": ran past the bound of " +
                                 std::to_string(bound_seconds()) +
                                 " s, taken for a loop that never ends, and was killed");
    }
    int wstatus = 0;
    rusage usage{};
    while (wait4(c.pid, &wstatus, 0, &usage) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("wait4 failed");
        }
    }
    run_result r{};
    r.max_rss_kib = usage.ru_maxrss;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = contents(c.out_fd);
    r.err = contents(c.err_fd);
    return r;
}

run_result run(const std::vector<std::string> &argv, const run_options &options) {
    return finish(start(argv, options));
}

} // namespace test
