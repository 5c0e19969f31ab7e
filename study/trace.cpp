// Traces and codebooks of both ciphers, from their step tables.
#include "study/trace.hpp"

namespace spn {

namespace {

void trace(cipher_kind kind, direction dir, std::uint8_t x, std::uint16_t key,
           const std::uint8_t perm[8], const std::uint8_t subst[16],
           trace_step steps[trace_length]) {
    layer_tables t;
    make_layer_tables(perm, subst, t);
    std::uint8_t round_keys[tool_round_keys];
    split_key(key, round_keys);
    unsigned i = 0;
    for (const step s : cipher_steps(kind, dir)) {
        x = apply_step(s, x, round_keys, t);
        steps[i++] = {s, x};
    }
}

void codebook(cipher_kind kind, direction dir, std::uint16_t key, const std::uint8_t perm[8],
              const std::uint8_t subst[16], std::uint8_t book[256]) {
    layer_tables t;
    make_layer_tables(perm, subst, t);
    std::uint8_t round_keys[tool_round_keys];
    split_key(key, round_keys);
    for (unsigned x = 0; x < 256; ++x) {
        book[x] = run_steps(cipher_steps(kind, dir), static_cast<std::uint8_t>(x), round_keys, t);
    }
}

} // namespace

void trace_encrypt(cipher_kind kind, std::uint8_t x, std::uint16_t key, const std::uint8_t perm[8],
                   const std::uint8_t subst[16], trace_step steps[trace_length]) {
    trace(kind, direction::encipher, x, key, perm, subst, steps);
}

void trace_decrypt(cipher_kind kind, std::uint8_t y, std::uint16_t key, const std::uint8_t perm[8],
                   const std::uint8_t subst[16], trace_step steps[trace_length]) {
    trace(kind, direction::decipher, y, key, perm, subst, steps);
}

void encrypt_codebook(cipher_kind kind, std::uint16_t key, const std::uint8_t perm[8],
                      const std::uint8_t subst[16], std::uint8_t book[256]) {
    codebook(kind, direction::encipher, key, perm, subst, book);
}

void decrypt_codebook(cipher_kind kind, std::uint16_t key, const std::uint8_t perm[8],
                      const std::uint8_t subst[16], std::uint8_t book[256]) {
    codebook(kind, direction::decipher, key, perm, subst, book);
}

} // namespace spn
