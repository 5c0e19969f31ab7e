// Byte histograms of buffers and files: the one pass over a ciphertext that a
// ciphertext-only search needs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace spn {

// Adds the count of every byte value in buf to hist. Several sub-histograms take the bytes
// in turn, so that a run of one byte value does not wait on its own count.
void add_histogram(const std::uint8_t *buf, std::size_t n, std::uint64_t hist[256]);

// Adds the bytes of an open file from its current offset to its end, leaving the offset
// there. A regular file of many megabytes is read by up to `threads` threads at once, each
// its own part (pread), and the rest of it, or any other file, by read on the calling
// thread. False, with errno set, when a read fails. Its blocks are static: one call at a time.
bool add_file_histogram(int fd, std::uint64_t hist[256], unsigned threads);

// Byte pairs: pairs[x << 8 | y] counts the times byte y comes right after byte x. Adds the
// n - 1 pairs of buf (none for fewer than two bytes).
constexpr std::uint32_t pair_count = 65536;
void add_pair_histogram(const std::uint8_t *buf, std::size_t n, std::uint64_t pairs[pair_count]);

} // namespace spn
