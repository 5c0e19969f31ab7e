// The tools' codebooks, from their networks.
#include "study/trace.hpp"

#include "study/network.hpp"

namespace spn {

namespace {

void codebook(cipher_kind kind, direction dir, std::uint16_t key, const std::uint8_t perm[8],
              const std::uint8_t subst[16], std::uint8_t book[256]) {
    network n;
    tool_network(kind, perm, subst, n);
    block keys[2];
    tool_network_keys(key, keys);
    small_block wide[256];
    network_codebook(n, dir, keys, wide);
    for (unsigned x = 0; x < 256; ++x) {
        book[x] = static_cast<std::uint8_t>(wide[x]);
    }
}

} // namespace

void encrypt_codebook(cipher_kind kind, std::uint16_t key, const std::uint8_t perm[8],
                      const std::uint8_t subst[16], std::uint8_t book[256]) {
    codebook(kind, direction::encipher, key, perm, subst, book);
}

void decrypt_codebook(cipher_kind kind, std::uint16_t key, const std::uint8_t perm[8],
                      const std::uint8_t subst[16], std::uint8_t book[256]) {
    codebook(kind, direction::decipher, key, perm, subst, book);
}

} // namespace spn
