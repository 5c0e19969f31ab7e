// Reader of the raw configuration files: a file's first bytes taken as they stand, with no
// text interpretation (16 S-box bytes, 8 P-box bytes, or 2 key bytes, high byte first).
#pragma once

#include <cstddef>
#include <cstdint>

namespace spn {

enum class raw_read { ok, read_error, end };

// Reads count bytes of an open file into dest, one read request per byte, and says whether
// all came, a read failed (errno says why) or the file ended first.
raw_read read_raw_bytes(int fd, std::uint8_t *dest, std::size_t count);

} // namespace spn
