#pragma once

// Independent model of three modes of operation, written from their definitions on a block
// cipher given as a function of one block, over messages of bytes cut into blocks of b bytes,
// the first byte of a block its most significant. Clarity before speed: one block at a time.
//
//   ECB  C_i = E(P_i)
//   CBC  C_i = E(P_i XOR C_(i-1)) with C_(-1) = IV;  P_i = D(C_i) XOR C_(i-1)
//   CTR  C_i = P_i XOR E((IV + i) mod 2^(8b)); a last block of k < b bytes is XORed with the
//        first k bytes of its keystream block, and the same function deciphers.
//   PKCS #7 padding: n bytes of value n appended, 1 <= n <= b, bringing the length to a
//   multiple of b.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace reference {

using bytes = std::vector<std::uint8_t>;
using block_function = std::function<std::uint64_t(std::uint64_t)>;

// Block i of the message: bytes b*i .. b*i + b - 1, the first the most significant.
inline std::uint64_t block_of(const bytes &m, std::size_t i, unsigned b) {
    std::uint64_t v = 0;
    for (unsigned k = 0; k < b; ++k) {
        v = (v << 8) | m[b * i + k];
    }
    return v;
}

inline void append_block(bytes &out, std::uint64_t v, unsigned b) {
    for (unsigned k = 0; k < b; ++k) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * (b - 1 - k))));
    }
}

inline bytes ecb(const block_function &e, unsigned b, const bytes &m) {
    bytes out;
    for (std::size_t i = 0; i < m.size() / b; ++i) {
        append_block(out, e(block_of(m, i, b)), b);
    }
    return out;
}

inline bytes cbc_encrypt(const block_function &e, unsigned b, std::uint64_t iv, const bytes &m) {
    bytes out;
    std::uint64_t previous = iv;
    for (std::size_t i = 0; i < m.size() / b; ++i) {
        previous = e(block_of(m, i, b) ^ previous);
        append_block(out, previous, b);
    }
    return out;
}

inline bytes cbc_decrypt(const block_function &d, unsigned b, std::uint64_t iv, const bytes &c) {
    bytes out;
    for (std::size_t i = 0; i < c.size() / b; ++i) {
        const std::uint64_t previous = i == 0 ? iv : block_of(c, i - 1, b);
        append_block(out, d(block_of(c, i, b)) ^ previous, b);
    }
    return out;
}

inline bytes ctr(const block_function &e, unsigned b, std::uint64_t iv, const bytes &m) {
    const std::uint64_t modulus_mask =
        b == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * b)) - 1;
    bytes out;
    for (std::size_t i = 0; b * i < m.size(); ++i) {
        bytes keystream;
        append_block(keystream, e((iv + i) & modulus_mask), b);
        for (unsigned k = 0; k < b && b * i + k < m.size(); ++k) {
            out.push_back(static_cast<std::uint8_t>(m[b * i + k] ^ keystream[k]));
        }
    }
    return out;
}

inline bytes pkcs7_pad(const bytes &m, unsigned b) {
    bytes out = m;
    const unsigned n = b - static_cast<unsigned>(m.size() % b);
    out.insert(out.end(), n, static_cast<std::uint8_t>(n));
    return out;
}

} // namespace reference
