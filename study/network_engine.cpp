// A network's steps for the sampling engine, and files of wide blocks through its plan.
#include "study/network_engine.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

namespace spn {

void sliced_network(const network &n, sliced_cipher &c) {
    c = sliced_cipher{};
    c.width = n.width;
    for (unsigned x = 0; x < 16; ++x) {
        c.sbox[x] = n.sbox[x];
    }
    for (unsigned i = 0; i < n.width; ++i) {
        c.pbox[i] = n.pbox[i];
    }
    c.step_count = n.step_count;
    for (unsigned i = 0; i < n.step_count; ++i) {
        const step s = n.steps[i];
        sliced_step_kind kind = sliced_step_kind::key;
        switch (s.kind) {
        case step_kind::key:
            kind = sliced_step_kind::key;
            break;
        case step_kind::constant:
            kind = sliced_step_kind::constant;
            break;
        case step_kind::subst:
            kind = sliced_step_kind::subst;
            break;
        case step_kind::perm:
            kind = sliced_step_kind::perm;
            break;
        case step_kind::inv_subst:
            kind = sliced_step_kind::inv_subst;
            break;
        case step_kind::inv_perm:
            kind = sliced_step_kind::inv_perm;
            break;
        }
        c.steps[i] = {kind, s.key};
    }
}

bool network_plan(const network &n, direction dir, const block keys[], sliced_plan &plan,
                  const char **why) {
    sliced_cipher c;
    sliced_network(n, c);
    return plan_sliced(c, dir, n.step_count, std::span<const std::uint64_t>(keys, max_round_keys),
                       std::span<const std::uint64_t>(n.constants, max_round_constants), plan, why);
}

namespace {

// 8-byte blocks, the high byte first, read and written a word at a time.
std::uint64_t load_high_first(const std::uint8_t *p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

void store_high_first(std::uint8_t *p, std::uint64_t v) {
    v = std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
    std::memcpy(p, &v, 8);
}

} // namespace

void transform_wide_blocks(const sliced_plan &plan, std::uint8_t *buf, std::size_t n) {
    // A batch on the stack: 32 KiB, a whole number of every path's lanes.
    constexpr std::size_t batch = 4096;
    std::uint64_t blocks[batch];
    const unsigned bytes = plan.width / 8;
    if (bytes == 8) {
        for (std::size_t at = 0; at + 8 <= n;) {
            const std::size_t count = std::min(batch, (n - at) / 8);
            for (std::size_t k = 0; k < count; ++k) {
                blocks[k] = load_high_first(buf + at + 8 * k);
            }
            run_sliced(plan, blocks, count);
            for (std::size_t k = 0; k < count; ++k) {
                store_high_first(buf + at + 8 * k, blocks[k]);
            }
            at += 8 * count;
        }
        return;
    }
    for (std::size_t at = 0; at < n;) {
        std::size_t count = 0;
        for (std::size_t b = at; count < batch && b + bytes <= n; b += bytes, ++count) {
            std::uint64_t x = 0;
            for (unsigned i = 0; i < bytes; ++i) {
                x = x << 8 | buf[b + i];
            }
            blocks[count] = x;
        }
        run_sliced(plan, blocks, count);
        for (std::size_t k = 0; k < count; ++k, at += bytes) {
            std::uint64_t y = blocks[k];
            for (unsigned i = bytes; i-- > 0;) {
                buf[at + i] = static_cast<std::uint8_t>(y);
                y >>= 8;
            }
        }
        if (count == 0) {
            break;
        }
    }
}

} // namespace spn
