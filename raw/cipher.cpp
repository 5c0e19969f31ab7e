// The permutation-final cipher under raw_cipher_state: key layer, S, P, key layer, S, P.
#include "raw.hpp"

#include "spn/layers.hpp"
#include "spn/steps.hpp"

static std::uint8_t k0() {
    return static_cast<std::uint8_t>(raw_cipher_state.k[0] & 0xFF);
}

static std::uint8_t k1() {
    return static_cast<std::uint8_t>(raw_cipher_state.k[1] & 0xFF);
}

std::uint8_t encrypt_byte(std::uint8_t x) {
    x ^= k0();
    x = spn::do_subst(x, raw_cipher_state.subst);
    x = spn::do_perm(x, raw_cipher_state.perm);
    x ^= k1();
    x = spn::do_subst(x, raw_cipher_state.subst);
    return spn::do_perm(x, raw_cipher_state.perm);
}

std::uint8_t decrypt_byte(std::uint8_t y) {
    y = spn::do_perm(y, raw_cipher_state.invperm);
    y = spn::do_subst(y, raw_cipher_state.invsubst);
    y ^= k1();
    y = spn::do_perm(y, raw_cipher_state.invperm);
    y = spn::do_subst(y, raw_cipher_state.invsubst);
    return y ^ k0();
}

void prepare_decrypt() {
    spn::invers_subst(raw_cipher_state.subst, raw_cipher_state.invsubst);
    spn::invers_perm(raw_cipher_state.perm, raw_cipher_state.invperm);
}

static void plan_byte(spn::bulk_plan &plan, spn::direction dir) {
    spn::plan_cipher(plan, spn::cipher_kind::final_perm, dir,
                     static_cast<std::uint16_t>(k0() << 8 | k1()), raw_cipher_state.perm,
                     raw_cipher_state.subst);
}

void plan_encrypt_byte(spn::bulk_plan &plan) {
    plan_byte(plan, spn::direction::encipher);
}

void plan_decrypt_byte(spn::bulk_plan &plan) {
    plan_byte(plan, spn::direction::decipher);
}
