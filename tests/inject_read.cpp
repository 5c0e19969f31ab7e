// A fault injector for the command-line tests, loaded into a program with LD_PRELOAD: reads
// of the file named by SPN_FAIL_READ_PATH deliver its first SPN_FAIL_READ_AFTER bytes and
// then fail with EIO, as a disk with a bad sector would. Every other read is left alone.
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using read_fn = ssize_t (*)(int, void *, size_t);

// Whether fd is the file whose reads must fail, and after how many bytes.
bool is_target(int fd, off_t *after) {
    const char *path = std::getenv("SPN_FAIL_READ_PATH");
    const char *limit = std::getenv("SPN_FAIL_READ_AFTER");
    struct stat target {};
    struct stat st {};
    if (path == nullptr || limit == nullptr || stat(path, &target) != 0 || fstat(fd, &st) != 0) {
        return false;
    }
    *after = std::atoll(limit);
    return st.st_dev == target.st_dev && st.st_ino == target.st_ino;
}

} // namespace

extern "C" ssize_t read(int fd, void *buf, size_t n) {
    static const auto real = reinterpret_cast<read_fn>(dlsym(RTLD_NEXT, "read"));
    off_t after = 0;
    if (is_target(fd, &after)) {
        const int saved = errno;
        const off_t at = lseek(fd, 0, SEEK_CUR);
        errno = saved;
        if (at >= after) {
            errno = EIO;
            return -1;
        }
        if (static_cast<off_t>(n) > after - at) {
            n = static_cast<size_t>(after - at);
        }
    }
    return real(fd, buf, n);
}
