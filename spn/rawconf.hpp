// Reader of the raw configuration files: a file's first bytes taken as they stand, with no
// text interpretation (16 S-box bytes, 8 P-box bytes, or 2 key bytes, high byte first).
#pragma once

#include <cstddef>
#include <cstdint>

#include "spn/files.hpp"

namespace spn {

enum class raw_read { ok, open_error, read_error, end };

// Reads count bytes of an open file into dest, one read request per byte, and says whether
// all came, a read failed (errno says why) or the file ended first.
raw_read read_raw_bytes(int fd, std::uint8_t *dest, std::size_t count);

// Opens path read-only, reads its first count bytes into dest as read_raw_bytes does, and
// closes it; errno says why for open_error and read_error. When id is given, it receives the
// identity of the file read (an fstat that fails is a read_error).
raw_read read_raw_file_bytes(const char *path, std::uint8_t *dest, std::size_t count,
                             file_id *id = nullptr);

} // namespace spn
