// When two open files are one for the file tools' checks: a regular file through any name, a
// disk through any device file; never a pipe or a terminal, which writing cannot destroy.
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "support.hpp"

namespace {

spn::file_id id_of(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << path;
    spn::file_id id{};
    EXPECT_TRUE(spn::identify(fd, &id)) << path;
    close(fd);
    return id;
}

// The paths that spell a descriptor, in the words the tools read them: the standard names,
// /dev/fd/N and /proc/self/fd/N, with repeated slashes and "." steps; and paths that only look
// like one, which are files (none of them exists, so no link is followed).
TEST(SpelledDescriptor, OnlyWholeNumbersAfterTheDescriptorDirectories) {
    const std::pair<const char *, int> cases[] = {
        {"/dev/stdin", 0},
        {"/dev/stdout", 1},
        {"/dev/stderr", 2},
        {"/dev/fd/1", 1},
        {"/dev/fd/12", 12},
        {"/proc/self/fd/7", 7},
        {"//dev///fd/./3", 3},
        {"/dev/./stdout", 1},
        {"/dev/fd/1x", -1},
        {"/dev/fd/x1", -1},
        {"/dev/fd/1 ", -1},
        {"/dev/fd/-1", -1},
        {"/dev/fd/+1", -1},
        {"/dev/fd/", -1},
        {"/dev/fd/1/", -1},
        {"/dev/fd/99999999999", -1},
        {"/dev/stdout2", -1},
        {"/dev/fd", -1},
        {"dev/fd/1", -1},
        {"/proc/1/fd/1x", -1},
        {"/dev/fd/2147483647", 2147483647},
        {"/dev/fd/2147483648", -1},
    };
    for (const auto &[path, fd] : cases) {
        EXPECT_EQ(spn::spelled_descriptor(path), fd) << path;
    }
}

// A symbolic link whose target is so spelled names that descriptor, through a chain of up to
// eight links with absolute targets; a longer chain, or one through a relative target, is a
// file like any other.
TEST(SpelledDescriptor, ThroughAChainOfUpToEightLinks) {
    test::temp_dir dir;
    std::string previous = "/dev/fd/7";
    for (unsigned links = 1; links <= 9; ++links) {
        const std::string link = dir / ("link" + std::to_string(links));
        ASSERT_EQ(symlink(previous.c_str(), link.c_str()), 0);
        EXPECT_EQ(spn::spelled_descriptor(link.c_str()), links <= 8 ? 7 : -1) << links << " links";
        previous = link;
    }
    ASSERT_EQ(symlink("link1", (dir / "relative").c_str()), 0);
    EXPECT_EQ(spn::spelled_descriptor((dir / "relative").c_str()), -1);
}

TEST(FileIdentity, RegularFilesByInodePipesNever) {
    test::temp_dir dir;
    test::write_file(dir / "a", "a");
    test::write_file(dir / "b", "a");
    ASSERT_EQ(link((dir / "a").c_str(), (dir / "hard").c_str()), 0);
    ASSERT_EQ(symlink((dir / "a").c_str(), (dir / "soft").c_str()), 0);
    EXPECT_TRUE(spn::same_file(id_of(dir / "a"), id_of(dir / "hard")));
    EXPECT_TRUE(spn::same_file(id_of(dir / "a"), id_of(dir / "soft")));
    EXPECT_FALSE(spn::same_file(id_of(dir / "a"), id_of(dir / "b")));
    // One FIFO opened twice is one pipe: a tool reading and writing it would read its own
    // output. Two FIFOs are two. A character device is never one file with another.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "other").c_str(), 0600), 0);
    EXPECT_TRUE(spn::same_file(id_of(dir / "fifo"), id_of(dir / "fifo")));
    EXPECT_FALSE(spn::same_file(id_of(dir / "fifo"), id_of(dir / "other")));
    EXPECT_FALSE(spn::same_file(id_of("/dev/null"), id_of("/dev/null")));
}

// Two regular files with one inode number on two devices are two files; one inode on one
// device is one file, whatever else differs.
TEST(FileIdentity, AnInodeNumberNamesAFileOnlyOnItsOwnDevice) {
    const spn::file_id a{1, 42, 0, true, false, false};
    const spn::file_id b{2, 42, 0, true, false, false};
    const spn::file_id a_again{1, 42, 7, true, false, false};
    EXPECT_FALSE(spn::same_file(a, b));
    EXPECT_TRUE(spn::same_file(a, a_again));
}

// A second device file made for a disk of this machine names the same disk.
TEST(FileIdentity, DisksByDeviceNumber) {
    dev_t disk = 0;
    DIR *d = opendir("/dev");
    ASSERT_NE(d, nullptr);
    std::string name;
    while (const dirent *e = readdir(d)) {
        struct stat st {};
        const std::string path = std::string("/dev/") + e->d_name;
        if (stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
            access(path.c_str(), R_OK) == 0) {
            disk = st.st_rdev;
            name = path;
            break;
        }
    }
    closedir(d);
    test::temp_dir dir;
    if (name.empty() || mknod((dir / "disk").c_str(), S_IFBLK | 0400, disk) != 0) {
        GTEST_SKIP() << "no readable disk, or no right to make a device file";
    }
    const spn::file_id a = id_of(name);
    const spn::file_id b = id_of(dir / "disk");
    EXPECT_TRUE(a.block);
    EXPECT_NE(a.ino, b.ino);
    EXPECT_TRUE(spn::same_file(a, b)) << name << " " << major(disk) << ":" << minor(disk);
}

// A write blocked on a full pipe and interrupted by signals is resumed, not failed: every
// byte arrives once the reader drains the pipe.
TEST(WriteAll, InterruptedWritesOnAFullPipeAreResumed) {
    test::interrupting_signal handler;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // Fill the pipe, so that the next write blocks before taking any byte.
    ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
    const std::string block(4096, 'f');
    std::size_t filled = 0;
    for (ssize_t n; (n = write(p[1], block.data(), block.size())) > 0;) {
        filled += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(fcntl(p[1], F_SETFL, 0), 0);
    const std::string data = test::random_bytes(100000, 9);
    std::string drained;
    const pthread_t writer = pthread_self();
    std::thread reader([&] {
        handler.interrupt(writer, 10); // about 200 ms of signals on the blocked write
        char buf[65536];
        for (;;) {
            const ssize_t n = read(p[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            drained.append(buf, static_cast<std::size_t>(n));
        }
    });
    const bool ok = spn::write_all(p[1], data.data(), data.size());
    const int write_errno = errno;
    close(p[1]); // the reader sees the end, even after a write that gave up
    reader.join();
    close(p[0]);
    EXPECT_TRUE(ok) << std::strerror(write_errno);
    EXPECT_GE(handler.count(), 1);
    ASSERT_EQ(drained.size(), filled + data.size());
    EXPECT_EQ(drained.substr(filled), data);
}

} // namespace
