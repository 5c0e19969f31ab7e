// The tools' two ciphers as codebooks: the whole cipher as a 256-entry table. A block's way
// through any network, step by step, is trace_network (network.hpp).
#pragma once

#include <cstdint>

#include "spn/steps.hpp"

namespace spn {

// The codebook: book[x] is the cipher (the decipherment) of byte x under key and the tables,
// which must be permutations.
void encrypt_codebook(cipher_kind kind, std::uint16_t key, const std::uint8_t perm[8],
                      const std::uint8_t subst[16], std::uint8_t book[256]);
void decrypt_codebook(cipher_kind kind, std::uint16_t key, const std::uint8_t perm[8],
                      const std::uint8_t subst[16], std::uint8_t book[256]);

} // namespace spn
