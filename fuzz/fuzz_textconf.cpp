// Text configuration parsers on arbitrary input: the key, S-box and P-box parsers each read the
// whole input through a memory stream. A table that parses is a permutation (for the reader of
// S-boxes to analyse, 16 entries of 0..15), a failed parse leaves its destination as it was,
// and a memory stream never reports a read error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "spn/layers.hpp"
#include "spn/textconf.hpp"

namespace {

constexpr std::uint8_t table_canary = 0xA5;
constexpr std::uint16_t key_canary = 0xA5A5;

// Opens a read stream over a copy of the input. fmemopen wants a writable buffer; the copy has
// one spare byte so that an empty input still has an address.
std::FILE *open_copy(std::vector<char> &copy, const std::uint8_t *data, std::size_t size) {
    copy.assign(size + 1, '\0');
    if (size != 0) {
        std::memcpy(copy.data(), data, size);
    }
    std::FILE *in = fmemopen(copy.data(), size, "r");
    if (in == nullptr) {
        __builtin_trap();
    }
    return in;
}

void fuzz_key(const std::uint8_t *data, std::size_t size) {
    std::vector<char> copy;
    std::FILE *in = open_copy(copy, data, size);
    std::uint16_t key = key_canary;
    const spn::parse_result r = spn::parse_key(in, &key);
    std::fclose(in);
    if (r == spn::parse_result::read_error) {
        __builtin_trap();
    }
    if (r != spn::parse_result::ok && key != key_canary) {
        __builtin_trap();
    }
}

// n is the table's length; the destination has room for 16 so that a write past n shows.
void fuzz_table(const std::uint8_t *data, std::size_t size, unsigned n,
                spn::parse_result (*parse)(std::FILE *, std::uint8_t *),
                bool (*check)(const std::uint8_t *)) {
    std::vector<char> copy;
    std::FILE *in = open_copy(copy, data, size);
    std::uint8_t table[16];
    std::memset(table, table_canary, sizeof table);
    const spn::parse_result r = parse(in, table);
    std::fclose(in);
    if (r == spn::parse_result::read_error) {
        __builtin_trap();
    }
    if (r == spn::parse_result::ok && !check(table)) {
        __builtin_trap();
    }
    const unsigned untouched_from = r == spn::parse_result::ok ? n : 0;
    for (unsigned i = untouched_from; i < 16; ++i) {
        if (table[i] != table_canary) {
            __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz_key(data, size);
    fuzz_table(data, size, 16, spn::parse_subst, spn::check_subst);
    fuzz_table(data, size, 16, spn::parse_subst_entries, spn::check_subst_entries);
    fuzz_table(data, size, 8, spn::parse_perm, spn::check_perm);
    return 0;
}
