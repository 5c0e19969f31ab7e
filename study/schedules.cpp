// The real ciphers' key schedules and tables, as their papers give them.
#include "study/schedules.hpp"

namespace spn {

const std::uint8_t present_sbox[16] = {0xC, 0x5, 0x6, 0xB, 0x9, 0x0, 0xA, 0xD,
                                       0x3, 0xE, 0xF, 0x8, 0x4, 0x7, 0x1, 0x2};
const std::uint8_t gift_sbox[16] = {0x1, 0xA, 0x4, 0xC, 0x6, 0xF, 0x3, 0x9,
                                    0x2, 0xD, 0xB, 0x7, 0x5, 0x0, 0x8, 0xE};
const std::uint8_t gift64_pbox[64] = {
    0,  17, 34, 51, 48, 1,  18, 35, 32, 49, 2,  19, 16, 33, 50, 3,  4,  21, 38, 55, 52, 5,
    22, 39, 36, 53, 6,  23, 20, 37, 54, 7,  8,  25, 42, 59, 56, 9,  26, 43, 40, 57, 10, 27,
    24, 41, 58, 11, 12, 29, 46, 63, 60, 13, 30, 47, 44, 61, 14, 31, 28, 45, 62, 15};

void present_pbox(std::uint8_t pbox[64]) {
    for (unsigned i = 0; i < 63; ++i) {
        pbox[i] = static_cast<std::uint8_t>(16 * i % 63);
    }
    pbox[63] = 63;
}

namespace {

// A key register of up to 128 bits: value = hi * 2^64 + lo.
struct key_register {
    std::uint64_t hi;
    std::uint64_t lo;
};

key_register from_bytes(const std::uint8_t *bytes, unsigned n) {
    key_register k{0, 0};
    for (unsigned i = 0; i < n; ++i) {
        k.hi = k.hi << 8 | k.lo >> 56;
        k.lo = k.lo << 8 | bytes[i];
    }
    return k;
}

// Bits [at, at + n) of the register, n at most 64.
std::uint64_t bits_of(const key_register &k, unsigned at, unsigned n) {
    std::uint64_t v = 0;
    for (unsigned i = n; i-- > 0;) {
        const unsigned b = at + i;
        v = v << 1 | ((b < 64 ? k.lo >> b : k.hi >> (b - 64)) & 1U);
    }
    return v;
}

// The register with bits [at, at + n) replaced by v.
void set_bits(key_register &k, unsigned at, unsigned n, std::uint64_t v) {
    for (unsigned i = 0; i < n; ++i) {
        const unsigned b = at + i;
        const std::uint64_t bit = (v >> i) & 1U;
        std::uint64_t &word = b < 64 ? k.lo : k.hi;
        const unsigned pos = b < 64 ? b : b - 64;
        word = (word & ~(std::uint64_t{1} << pos)) | bit << pos;
    }
}

// The register of width bits rotated left by r.
key_register rotate_left(const key_register &k, unsigned width, unsigned r) {
    key_register out{0, 0};
    for (unsigned b = 0; b < width; ++b) {
        set_bits(out, (b + r) % width, 1, bits_of(k, b, 1));
    }
    return out;
}

void present_round_keys(unsigned width, const std::uint8_t *master, unsigned count,
                        std::uint64_t round_keys[]) {
    key_register k = from_bytes(master, width / 8);
    for (unsigned i = 0; i < count; ++i) {
        round_keys[i] = bits_of(k, width - 64, 64);
        k = rotate_left(k, width, 61);
        set_bits(k, width - 4, 4, present_sbox[bits_of(k, width - 4, 4)]);
        if (width == 128) {
            set_bits(k, 120, 4, present_sbox[bits_of(k, 120, 4)]);
        }
        const unsigned counter_at = width == 80 ? 15 : 62;
        set_bits(k, counter_at, 5, bits_of(k, counter_at, 5) ^ (i + 1));
    }
}

std::uint8_t present_inverse_sbox(unsigned y) {
    unsigned x = 0;
    while (present_sbox[x] != y) {
        ++x;
    }
    return static_cast<std::uint8_t>(x);
}

std::uint16_t rotate_right16(std::uint16_t v, unsigned r) {
    return static_cast<std::uint16_t>(v >> r | v << (16 - r));
}

void gift64_round_keys(const std::uint8_t *master, unsigned count, std::uint64_t round_keys[]) {
    std::uint16_t k[8]; // k[0] the least significant word
    for (unsigned i = 0; i < 8; ++i) {
        k[7 - i] = static_cast<std::uint16_t>(master[2 * i] << 8 | master[2 * i + 1]);
    }
    for (unsigned r = 0; r < count; ++r) {
        std::uint64_t rk = 0;
        for (unsigned i = 0; i < 16; ++i) {
            rk |= static_cast<std::uint64_t>((k[1] >> i) & 1U) << (4 * i + 1);
            rk |= static_cast<std::uint64_t>((k[0] >> i) & 1U) << (4 * i);
        }
        round_keys[r] = rk;
        const std::uint16_t k0 = k[0];
        const std::uint16_t k1 = k[1];
        for (unsigned i = 0; i < 6; ++i) {
            k[i] = k[i + 2];
        }
        k[7] = rotate_right16(k1, 2);
        k[6] = rotate_right16(k0, 12);
    }
}

} // namespace

const char *schedule_name(key_schedule s) {
    switch (s) {
    case key_schedule::present80:
        return "PRESENT-80";
    case key_schedule::present128:
        return "PRESENT-128";
    case key_schedule::gift64:
        return "GIFT-64";
    case key_schedule::none:
        break;
    }
    return "";
}

unsigned master_key_bytes(key_schedule s) {
    switch (s) {
    case key_schedule::present80:
        return 10;
    case key_schedule::present128:
    case key_schedule::gift64:
        return 16;
    case key_schedule::none:
        break;
    }
    return 0;
}

unsigned schedule_key_count(key_schedule s) {
    switch (s) {
    case key_schedule::present80:
    case key_schedule::present128:
        return 32;
    case key_schedule::gift64:
        return 28;
    case key_schedule::none:
        break;
    }
    return 0;
}

void schedule_round_keys(key_schedule s, const std::uint8_t *master, unsigned count,
                         std::uint64_t round_keys[]) {
    switch (s) {
    case key_schedule::present80:
        present_round_keys(80, master, count, round_keys);
        break;
    case key_schedule::present128:
        present_round_keys(128, master, count, round_keys);
        break;
    case key_schedule::gift64:
        gift64_round_keys(master, count, round_keys);
        break;
    case key_schedule::none:
        break;
    }
}

void present80_master_key(unsigned index, std::uint64_t top, std::uint16_t low,
                          std::uint8_t master[10]) {
    key_register k{top >> 48, top << 16 | low};
    // Each step of the schedule undone, the last first: the counter, the S-box, the rotation.
    for (unsigned i = index - 1; i >= 1; --i) {
        set_bits(k, 15, 5, bits_of(k, 15, 5) ^ i);
        set_bits(k, 76, 4, present_inverse_sbox(static_cast<unsigned>(bits_of(k, 76, 4))));
        k = rotate_left(k, 80, 80 - 61);
    }
    for (unsigned b = 0; b < 10; ++b) {
        master[b] = static_cast<std::uint8_t>(bits_of(k, 8 * (9 - b), 8));
    }
}

std::uint64_t gift64_round_constant(unsigned round) {
    unsigned c = 0;
    for (unsigned r = 0; r < round; ++r) {
        c = ((c << 1) & 0x3F) | (((c >> 5) ^ (c >> 4) ^ 1U) & 1U);
    }
    std::uint64_t mask = std::uint64_t{1} << 63;
    const unsigned at[6] = {3, 7, 11, 15, 19, 23};
    for (unsigned i = 0; i < 6; ++i) {
        mask |= static_cast<std::uint64_t>((c >> i) & 1U) << at[i];
    }
    return mask;
}

} // namespace spn
