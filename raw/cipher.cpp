// The permutation-final cipher under raw_cipher_state: key layer, S, P, key layer, S, P.
#include "raw.hpp"

static std::uint8_t k0() {
    return static_cast<std::uint8_t>(raw_cipher_state.k[0] & 0xFF);
}

static std::uint8_t k1() {
    return static_cast<std::uint8_t>(raw_cipher_state.k[1] & 0xFF);
}

std::uint8_t encrypt_byte(std::uint8_t x) {
    return spn::encrypt_final(x, static_cast<std::uint16_t>(k0() << 8 | k1()),
                              raw_cipher_state.perm, raw_cipher_state.subst);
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

void plan_encrypt_byte(spn::bulk_plan &plan) {
    spn::plan_start(plan);
    spn::plan_xor(plan, k0());
    spn::plan_subst(plan, raw_cipher_state.subst);
    spn::plan_perm(plan, raw_cipher_state.perm);
    spn::plan_xor(plan, k1());
    spn::plan_subst(plan, raw_cipher_state.subst);
    spn::plan_perm(plan, raw_cipher_state.perm);
    spn::plan_finish(plan);
}

void plan_decrypt_byte(spn::bulk_plan &plan) {
    spn::plan_start(plan);
    spn::plan_perm(plan, raw_cipher_state.invperm);
    spn::plan_subst(plan, raw_cipher_state.invsubst);
    spn::plan_xor(plan, k1());
    spn::plan_perm(plan, raw_cipher_state.invperm);
    spn::plan_subst(plan, raw_cipher_state.invsubst);
    spn::plan_xor(plan, k0());
    spn::plan_finish(plan);
}
