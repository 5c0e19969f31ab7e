// The raw configuration reader on arbitrary input: the input is put in a memory file, from
// which 16 S-box bytes, 8 P-box bytes and 2 key bytes are read in turn, as the raw tools read
// their three files. Each read succeeds exactly when enough bytes are left, takes the bytes in
// order, reads no further than it needs and leaves the rest of its destination alone; once all
// came, the tables are refused exactly when one is not a permutation.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "raw/raw.hpp"
#include "spn/layers.hpp"
#include "spn/rawconf.hpp"

raw_state raw_cipher_state;

namespace {

constexpr std::uint8_t canary = 0xA5;

// One memory file for the whole run, refilled for each input.
int memory_file() {
    static const int fd = memfd_create("fuzz_rawconf", 0);
    if (fd < 0) {
        __builtin_trap();
    }
    return fd;
}

void fill(int fd, const std::uint8_t *data, std::size_t size) {
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
        __builtin_trap();
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            __builtin_trap();
        }
        done += static_cast<std::size_t>(n);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
        __builtin_trap();
    }
}

// Reads count bytes into dest at offset *at of the input; true when all came.
bool read_part(int fd, std::uint8_t *dest, std::size_t count, const std::uint8_t *data,
               std::size_t size, std::size_t *at) {
    std::memset(dest, canary, count);
    const spn::raw_read r = spn::read_raw_bytes(fd, dest, count);
    const std::size_t left = size - *at;
    const std::size_t got = left < count ? left : count;
    if (r == spn::raw_read::read_error) {
        __builtin_trap();
    }
    if ((r == spn::raw_read::ok) != (left >= count)) {
        __builtin_trap();
    }
    if (got != 0 && std::memcmp(dest, data + *at, got) != 0) {
        __builtin_trap();
    }
    for (std::size_t i = got; i < count; ++i) {
        if (dest[i] != canary) {
            __builtin_trap();
        }
    }
    *at += got;
    if (lseek(fd, 0, SEEK_CUR) != static_cast<off_t>(*at)) {
        __builtin_trap();
    }
    return r == spn::raw_read::ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const int fd = memory_file();
    fill(fd, data, size);
    raw_cipher_state = raw_state{};
    std::uint8_t key[2];
    std::size_t at = 0;
    if (!read_part(fd, raw_cipher_state.subst, 16, data, size, &at) ||
        !read_part(fd, raw_cipher_state.perm, 8, data, size, &at) ||
        !read_part(fd, key, 2, data, size, &at)) {
        return 0;
    }
    raw_cipher_state.k[0] = key[0];
    raw_cipher_state.k[1] = key[1];

    const bool subst_ok = spn::check_subst(raw_cipher_state.subst);
    const bool perm_ok = spn::check_perm(raw_cipher_state.perm);
    const char *refusal = check_raw_tables();
    if ((refusal == nullptr) != (subst_ok && perm_ok)) {
        __builtin_trap();
    }
    // The S-box is checked first, so its message wins when both tables are refused.
    if (!subst_ok && std::strcmp(refusal, "invalid subst file, exiting") != 0) {
        __builtin_trap();
    }
    if (subst_ok && !perm_ok && std::strcmp(refusal, "invalid perm file, exiting") != 0) {
        __builtin_trap();
    }
    return 0;
}
