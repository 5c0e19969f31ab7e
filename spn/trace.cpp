// Traces and codebooks of both ciphers.
#include "spn/spn.hpp"

namespace spn {

namespace {

enum class op { xor_k0, xor_k1, subst, perm, inv_subst, inv_perm };

constexpr const char *op_names[] = {"xor K0", "xor K1", "S", "P", "S^-1", "P^-1"};

// The steps of each cipher, as spn::encrypt, spn::decrypt, encrypt_final and decrypt_final
// apply them.
constexpr op whitened_encrypt[trace_length] = {op::xor_k0, op::subst, op::perm,
                                               op::xor_k1, op::subst, op::xor_k0};
constexpr op whitened_decrypt[trace_length] = {op::xor_k0,   op::inv_subst, op::xor_k1,
                                               op::inv_perm, op::inv_subst, op::xor_k0};
constexpr op final_encrypt[trace_length] = {op::xor_k0, op::subst, op::perm,
                                            op::xor_k1, op::subst, op::perm};
constexpr op final_decrypt[trace_length] = {op::inv_perm, op::inv_subst, op::xor_k1,
                                            op::inv_perm, op::inv_subst, op::xor_k0};

void run_steps(const op (&ops)[trace_length], std::uint8_t x, std::uint16_t key,
               const std::uint8_t perm[8], const std::uint8_t subst[16],
               trace_step steps[trace_length]) {
    std::uint8_t invsubst[16];
    std::uint8_t invperm[8];
    invers_subst(subst, invsubst);
    invers_perm(perm, invperm);
    for (unsigned i = 0; i < trace_length; ++i) {
        switch (ops[i]) {
        case op::xor_k0:
            x ^= static_cast<std::uint8_t>(key >> 8);
            break;
        case op::xor_k1:
            x ^= static_cast<std::uint8_t>(key & 0xFF);
            break;
        case op::subst:
            x = do_subst(x, subst);
            break;
        case op::perm:
            x = do_perm(x, perm);
            break;
        case op::inv_subst:
            x = do_subst(x, invsubst);
            break;
        case op::inv_perm:
            x = do_perm(x, invperm);
            break;
        }
        steps[i] = {op_names[static_cast<unsigned>(ops[i])], x};
    }
}

} // namespace

void trace_encrypt(cipher_kind kind, std::uint8_t x, std::uint16_t key, const std::uint8_t perm[8],
                   const std::uint8_t subst[16], trace_step steps[trace_length]) {
    run_steps(kind == cipher_kind::whitened ? whitened_encrypt : final_encrypt, x, key, perm, subst,
              steps);
}

void trace_decrypt(cipher_kind kind, std::uint8_t y, std::uint16_t key, const std::uint8_t perm[8],
                   const std::uint8_t subst[16], trace_step steps[trace_length]) {
    run_steps(kind == cipher_kind::whitened ? whitened_decrypt : final_decrypt, y, key, perm, subst,
              steps);
}

void encrypt_codebook(cipher_kind kind, std::uint16_t key, const std::uint8_t perm[8],
                      const std::uint8_t subst[16], std::uint8_t book[256]) {
    for (unsigned x = 0; x < 256; ++x) {
        const auto b = static_cast<std::uint8_t>(x);
        book[x] = kind == cipher_kind::whitened ? encrypt(b, key, perm, subst)
                                                : encrypt_final(b, key, perm, subst);
    }
}

void decrypt_codebook(cipher_kind kind, std::uint16_t key, const std::uint8_t perm[8],
                      const std::uint8_t subst[16], std::uint8_t book[256]) {
    for (unsigned y = 0; y < 256; ++y) {
        const auto b = static_cast<std::uint8_t>(y);
        book[y] = kind == cipher_kind::whitened ? decrypt(b, key, perm, subst)
                                                : decrypt_final(b, key, perm, subst);
    }
}

} // namespace spn
