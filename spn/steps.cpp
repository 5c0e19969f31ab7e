// Running a table of steps on a byte.
#include "spn/steps.hpp"

#include "spn/layers.hpp"

namespace spn {

std::span<const step, tool_step_count> cipher_steps(cipher_kind kind, direction dir) {
    if (kind == cipher_kind::whitened) {
        return dir == direction::encipher ? whitened_encipher_steps : whitened_decipher_steps;
    }
    return dir == direction::encipher ? final_encipher_steps : final_decipher_steps;
}

const char *tool_step_name(step s) {
    switch (s.kind) {
    case step_kind::key:
        return s.key == 0 ? "xor K0" : "xor K1";
    case step_kind::subst:
        return "S";
    case step_kind::perm:
        return "P";
    case step_kind::inv_subst:
        return "S^-1";
    case step_kind::inv_perm:
        return "P^-1";
    case step_kind::constant:
        break;
    }
    return "";
}

void split_key(std::uint16_t key, std::uint8_t round_keys[tool_round_keys]) {
    round_keys[0] = static_cast<std::uint8_t>(key >> 8);
    round_keys[1] = static_cast<std::uint8_t>(key & 0xFF);
}

void make_layer_tables(const std::uint8_t perm[8], const std::uint8_t subst[16], layer_tables &t) {
    for (unsigned i = 0; i < 16; ++i) {
        t.subst[i] = subst[i];
    }
    for (unsigned i = 0; i < 8; ++i) {
        t.perm[i] = perm[i];
    }
    invers_subst(subst, t.invsubst);
    invers_perm(perm, t.invperm);
}

std::uint8_t apply_step(step s, std::uint8_t x, const std::uint8_t round_keys[],
                        const layer_tables &t) {
    switch (s.kind) {
    case step_kind::key:
        return x ^ round_keys[s.key];
    case step_kind::subst:
        return do_subst(x, t.subst);
    case step_kind::perm:
        return do_perm(x, t.perm);
    case step_kind::inv_subst:
        return do_subst(x, t.invsubst);
    case step_kind::inv_perm:
        return do_perm(x, t.invperm);
    case step_kind::constant:
        break; // a byte's steps hold no constant
    }
    return x;
}

std::uint8_t run_steps(std::span<const step> steps, std::uint8_t x, const std::uint8_t round_keys[],
                       const layer_tables &t) {
    for (const step s : steps) {
        x = apply_step(s, x, round_keys, t);
    }
    return x;
}

std::uint8_t cipher_byte(cipher_kind kind, direction dir, std::uint8_t x, std::uint16_t key,
                         const std::uint8_t perm[8], const std::uint8_t subst[16]) {
    layer_tables t;
    make_layer_tables(perm, subst, t);
    std::uint8_t round_keys[tool_round_keys];
    split_key(key, round_keys);
    return run_steps(cipher_steps(kind, dir), x, round_keys, t);
}

} // namespace spn
