#include "spn/rawconf.hpp"

#include <unistd.h>

namespace spn {

raw_read read_raw_bytes(int fd, std::uint8_t *dest, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const ssize_t n = read(fd, &dest[i], 1);
        if (n < 0) {
            return raw_read::read_error;
        }
        if (n == 0) {
            return raw_read::end;
        }
    }
    return raw_read::ok;
}

} // namespace spn
