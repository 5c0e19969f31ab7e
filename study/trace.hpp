// Looking inside the ciphers: the value of a byte after each step, and the whole cipher as a
// 256-entry table (its codebook).
#pragma once

#include <cstdint>

#include "spn/steps.hpp"

namespace spn {

// Both ciphers take six steps each way.
constexpr unsigned trace_length = tool_step_count;

// One step of a trace: the step of the cipher's table (tool_step_name gives its name) and the
// byte's value after it.
struct trace_step {
    step op;
    std::uint8_t value;
};

// The steps of enciphering x (deciphering y), in the order the cipher applies them: the last
// value is what the cipher gives, so the last step of deciphering gives back the byte that was
// enciphered when both tables are permutations.
void trace_encrypt(cipher_kind kind, std::uint8_t x, std::uint16_t key, const std::uint8_t perm[8],
                   const std::uint8_t subst[16], trace_step steps[trace_length]);
void trace_decrypt(cipher_kind kind, std::uint8_t y, std::uint16_t key, const std::uint8_t perm[8],
                   const std::uint8_t subst[16], trace_step steps[trace_length]);

// The codebook: book[x] is the cipher (the decipherment) of byte x.
void encrypt_codebook(cipher_kind kind, std::uint16_t key, const std::uint8_t perm[8],
                      const std::uint8_t subst[16], std::uint8_t book[256]);
void decrypt_codebook(cipher_kind kind, std::uint16_t key, const std::uint8_t perm[8],
                      const std::uint8_t subst[16], std::uint8_t book[256]);

} // namespace spn
