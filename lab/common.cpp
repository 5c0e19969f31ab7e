// spnlab's messages and standard output.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "lab.hpp"

namespace lab {

void report(const std::string &what, const std::string &reason) {
    std::fprintf(stderr, "spnlab: %s: %s\n", what.c_str(), reason.c_str());
}

int finish_output() {
    // A full disk or a closed pipe shows only here, once the buffer is written.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        report("standard output", std::strerror(errno));
        return 1;
    }
    return 0;
}

bool parse_decimal(const std::string &text, std::uint64_t max, std::uint64_t *value) {
    if (text.empty() || (text[0] == '0' && text.size() > 1)) {
        return false;
    }
    std::uint64_t v = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v, 10);
    if (ec != std::errc{} || ptr != end || v > max) {
        return false;
    }
    *value = v;
    return true;
}

} // namespace lab
