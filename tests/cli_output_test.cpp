// Where the data and the completion line go when the output is standard output, a pipe or a
// FIFO, and the files a run must never write into: its own configuration files, and a data
// file that a closed standard descriptor would have made the target of messages.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tools.hpp"

namespace {

using test::tool;

struct OutputTest : ::testing::Test {
    test::temp_dir dir;
    std::string input = test::random_bytes(300 * 1024 + 5, 41);
    void SetUp() override {
        test::write_sample_config(dir);
        test::write_file(dir / "in", input);
    }
    test::run_result sh(const std::string &line) {
        return test::run({"/bin/sh", "-c", line}, {.wrap = false});
    }
};

// The redirection with FILE replaced by the quoted path.
std::string with_file(const std::string &redirect, const std::string &path) {
    std::string line;
    const std::size_t at = redirect.find("FILE");
    line.append(redirect, 0, at).append("'").append(path).append("'");
    return line.append(redirect, at + 4);
}

TEST_F(OutputTest, StandardOutputAsTheOutputHoldsTheDataAlone) {
    enum class line_on { out, err, none };
    struct output_case {
        std::string output;   // the output argument
        std::string redirect; // what follows the command, FILE standing for the file
        std::string earlier;  // the file's content before the run
        bool keeps_earlier;   // whether that content must still begin the file
        line_on line;         // where the completion line goes
    };
    const std::string log = "earlier lines of a log\n";
    const output_case cases[] = {
        {"/dev/stdout", "> FILE", "old content that the shell empties", false, line_on::err},
        {"/proc/self/fd/1", "> FILE", "old content that the shell empties", false, line_on::err},
        {"/dev/stdout", ">> FILE", log, true, line_on::err},
        {"/dev/stdout", "| cat > FILE", "", false, line_on::err},
        {"/dev/stdout", "| cat >> FILE", log, true, line_on::err},
        // Standard error and other descriptors are the shell's too; the completion line then
        // stays on standard output.
        {"/dev/stderr", "2>> FILE", log, true, line_on::out},
        {"/dev/fd/3", "3>> FILE", log, true, line_on::out},
        // Both standard streams in the file: the line has no place that keeps the data alone.
        {"/dev/stdout", ">> FILE 2>&1", log, true, line_on::none},
        {"/dev/stdout", "2>&1 | cat > FILE", "", false, line_on::none},
    };
    for (const tool &t : test::all_tools(dir)) {
        for (const output_case &c : cases) {
            const std::string what = t.name + " " + c.output + " " + c.redirect;
            test::write_file(dir / "file", c.earlier);
            const test::run_result r = sh(test::shell_command(t, dir / "in", c.output) + " " +
                                          with_file(c.redirect, dir / "file"));
            EXPECT_EQ(r.status, 0) << what << ": " << r.err;
            const std::string done = test::completion(t, dir / "in", c.output);
            EXPECT_EQ(r.out, c.line == line_on::out ? done : "") << what;
            EXPECT_EQ(r.err, c.line == line_on::err ? done : "") << what;
            ASSERT_EQ(test::read_file(dir / "file"),
                      (c.keeps_earlier ? c.earlier : "") + test::expected_output(t, input))
                << what;
        }
    }
}

// A standard stream that is closed, or whose completion line cannot be written, fails the
// run: the data is not thrown away unseen, and no run claims a success nobody saw.
TEST_F(OutputTest, ClosedOrFullStandardStreamsFailTheRun) {
    for (const tool &t : test::all_tools(dir)) {
        // Data for a closed standard output: nowhere to write it.
        test::run_result r = sh(test::shell_command(t, dir / "in", "/dev/stdout") + " >&-");
        EXPECT_EQ(r.status, 1) << t.name;
        EXPECT_EQ(r.out, "") << t.name;
        EXPECT_EQ(r.err, test::perror_line(t.open_out, EBADF)) << t.name;
        r = sh(test::shell_command(t, dir / "in", "/dev/stderr") + " 2>&-");
        EXPECT_EQ(r.status, 1) << t.name;
        EXPECT_EQ(r.out, "") << t.name;
        // The data in its file, but the completion line lost: the file is complete, the run
        // fails.
        r = sh(test::shell_command(t, dir / "in", dir / "out") + " >&-");
        EXPECT_EQ(r.status, 1) << t.name;
        EXPECT_EQ(r.err, test::perror_line(
                             t.raw ? "write stdout" : "Erreur écriture sortie standard", EBADF))
            << t.name;
        EXPECT_EQ(test::read_file(dir / "out"), test::expected_output(t, input)) << t.name;
        r = sh(test::shell_command(t, dir / "in", "/dev/stdout") + " > '" + dir / "out" +
               "' 2>/dev/full");
        EXPECT_EQ(r.status, 1) << t.name;
        EXPECT_EQ(test::read_file(dir / "out"), test::expected_output(t, input)) << t.name;
    }
}

// Standard output shared with a program that made it non-blocking: the tool waits for the
// slow reader rather than failing on EAGAIN.
TEST_F(OutputTest, NonBlockingStandardOutputIsWaitedFor) {
    for (const tool &t : test::all_tools(dir)) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
        const test::child c =
            test::start({"/bin/sh", "-c",
                         test::shell_command(t, dir / "in", "/dev/stdout") + " >&" +
                             std::to_string(p[1]) + " " + std::to_string(p[0]) + "<&-"},
                        {.wrap = false, .inherit = {p[1]}});
        close(p[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the pipe fills up
        std::string got;
        char buf[65536];
        for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) {
            got.append(buf, static_cast<std::size_t>(n));
        }
        close(p[0]);
        const test::run_result r = test::finish(c);
        EXPECT_EQ(r.status, 0) << t.name << ": " << r.err;
        EXPECT_TRUE(got == test::expected_output(t, input)) << t.name << ": " << got.size();
    }
}

// Once the reader of the output pipe has gone, the run ends: the tool holds no read end of
// its own output that would keep it blocked on a full pipe. The output is a FIFO the tool
// opens itself, and standard output as a pipe.
TEST_F(OutputTest, PipeWhoseReaderLeavesEndsTheRun) {
    test::write_file(dir / "big", test::random_bytes(4 * 1024 * 1024, 42));
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string outputs[] = {"fifo", "stdout"};
    for (const tool &t : test::all_tools(dir)) {
        for (const std::string &output : outputs) {
            const std::string run_tool =
                "timeout 20 " +
                test::shell_command(t, dir / "big",
                                    output == "fifo" ? dir / "fifo" : "/dev/stdout") +
                "; echo $? > '" + dir / "status" + "'";
            const std::string line =
                output == "fifo"
                    ? "head -c 10 '" + dir / "fifo" + "' > /dev/null & " + run_tool + "; wait"
                    : "{ " + run_tool + "; } | head -c 10 > /dev/null";
            const auto begin = std::chrono::steady_clock::now();
            const test::run_result r = sh(line);
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::steady_clock::now() - begin)
                                     .count();
            EXPECT_EQ(r.status, 0) << t.name << " " << output;
            const std::string status = test::read_file(dir / "status");
            // 124 is timeout's own status: the tool was still blocked after 20 s.
            EXPECT_NE(status, "0\n") << t.name << " " << output;
            EXPECT_NE(status, "124\n") << t.name << " " << output;
            EXPECT_LT(seconds, 10) << t.name << " " << output;
        }
    }
}

// A FIFO as output is opened for writing only, which waits for a reader: nothing is written
// into a pipe that nobody will read, and no completion line claims otherwise.
TEST_F(OutputTest, FifoOutputWaitsForItsReader) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string small = "a small file";
    test::write_file(dir / "small", small);
    for (const tool &t : test::all_tools(dir)) {
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
        const test::child c = test::start(test::command(t, dir / "small", dir / "fifo"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int wstatus = 0;
        EXPECT_EQ(waitpid(c.pid, &wstatus, WNOHANG), 0) << t.name << " did not wait for a reader";
        // Opened without waiting, so that a tool that already left cannot hang the test; poll
        // then waits for the tool's own open and first write, for a bounded time.
        const int fd = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        pollfd ready{fd, POLLIN, 0};
        EXPECT_EQ(poll(&ready, 1, 30000), 1) << t.name << " wrote nothing into the FIFO";
        ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
            got.append(buf, static_cast<std::size_t>(n));
        }
        close(fd);
        const test::run_result r = test::finish(c);
        EXPECT_EQ(r.status, 0) << t.name << ": " << r.err;
        EXPECT_EQ(r.out, test::completion(t, dir / "small", dir / "fifo")) << t.name;
        EXPECT_EQ(got, test::expected_output(t, small)) << t.name;
        unlink((dir / "fifo").c_str());
    }
}

// The line a tool prints when its output is configuration file number i of its command line.
std::string config_refusal(const tool &t, std::size_t i) {
    if (!t.raw) {
        return "Erreur : fichier de configuration et fichier de sortie identiques\n";
    }
    const char *names[] = {"subst", "perm", "key"};
    return std::string(names[i]) + (t.decipher ? " and plain" : " and cipher") +
           " are the same file, exiting\n";
}

TEST_F(OutputTest, OutputNamingAConfigurationFileIsRefused) {
    for (const tool &t : test::all_tools(dir)) {
        for (std::size_t i = 0; i < t.config.size(); ++i) {
            const std::string &file = t.config[i];
            const std::string before = test::read_file(file);
            ASSERT_EQ(link(file.c_str(), (dir / "hardlink").c_str()), 0);
            ASSERT_EQ(symlink(file.c_str(), (dir / "symlink").c_str()), 0);
            for (const std::string &out : {file, dir / "hardlink", dir / "symlink"}) {
                const test::run_result r = test::run(test::command(t, dir / "in", out));
                EXPECT_EQ(r.status, 1) << t.name << " " << out;
                EXPECT_EQ(r.out, "") << t.name << " " << out;
                EXPECT_EQ(r.err, config_refusal(t, i)) << t.name << " " << out;
                ASSERT_EQ(test::read_file(file), before) << t.name << " " << out;
            }
            // Appending standard output onto it: the shell leaves the file as it is, so the
            // tool must too.
            const test::run_result r =
                sh(test::shell_command(t, dir / "in", "/dev/stdout") + " >> '" + file + "'");
            EXPECT_EQ(r.status, 1) << t.name << " >> " << file;
            EXPECT_EQ(r.err, config_refusal(t, i)) << t.name << " >> " << file;
            ASSERT_EQ(test::read_file(file), before) << t.name << " >> " << file;
            unlink((dir / "hardlink").c_str());
            unlink((dir / "symlink").c_str());
        }
    }
}

// With standard input and standard error closed, the first files a tool opens would take
// descriptors 0 and 2, and a refusal written "to standard error" would land in a data file.
TEST_F(OutputTest, ClosedStandardDescriptorsKeepMessagesOutOfFiles) {
    for (const tool &t : test::all_tools(dir)) {
        test::write_file(dir / "data", "precious data\n");
        test::run_result r = sh(test::shell_command(t, dir / "data", dir / "data") + " <&- 2>&-");
        EXPECT_EQ(r.status, 1) << t.name;
        EXPECT_EQ(test::read_file(dir / "data"), "precious data\n") << t.name;
        if (!t.config.empty()) {
            const std::string before = test::read_file(t.config[0]);
            r = sh(test::shell_command(t, dir / "in", t.config[0]) + " <&- 2>&-");
            EXPECT_EQ(r.status, 1) << t.name;
            EXPECT_EQ(test::read_file(t.config[0]), before) << t.name;
        }
    }
}

} // namespace
