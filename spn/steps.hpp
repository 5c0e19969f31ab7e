// Ciphers as data. A cipher is a table of steps (mix in a round key, an S-layer, a P-layer, or
// the inverse of a layer), and everything that runs or shows a cipher reads its table: the
// per-byte runner below, the bulk plans, the traces, the key searches and the pictures.
//
// The two ciphers of the tools, on one byte under a 16-bit key, whose round keys are K0 (the
// key's high byte) and K1 (its low byte):
//   whitened (textseal, textunseal, sealdemo):  K0 S P K1 S K0
//   permutation-final (rawseal, rawunseal, fixedseal):  K0 S P K1 S P
// Deciphering is the same table read backwards, each step replaced by its inverse.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace spn {

// A constant step mixes in (XOR) one of a network's round constants; the tools' ciphers have none.
enum class step_kind : std::uint8_t { key, subst, perm, inv_subst, inv_perm, constant };

// One step. For a key step, key is the index of the round key mixed in (XOR), for a constant
// step the index of the constant; layers ignore it.
struct step {
    step_kind kind;
    std::uint8_t key;
    friend constexpr bool operator==(const step &, const step &) = default;
};

// The step that undoes s: a key mixing undoes itself; S and S^-1, P and P^-1 undo each other.
constexpr step inverse_of(step s) {
    switch (s.kind) {
    case step_kind::subst:
        return {step_kind::inv_subst, 0};
    case step_kind::inv_subst:
        return {step_kind::subst, 0};
    case step_kind::perm:
        return {step_kind::inv_perm, 0};
    case step_kind::inv_perm:
        return {step_kind::perm, 0};
    case step_kind::key:
    case step_kind::constant:
        break;
    }
    return s;
}

// The table that undoes steps: the same steps in reverse order, each inverted.
template <std::size_t N>
constexpr std::array<step, N> inverse_steps(const std::array<step, N> &steps) {
    std::array<step, N> inverse{};
    for (std::size_t i = 0; i < N; ++i) {
        inverse[i] = inverse_of(steps[N - 1 - i]);
    }
    return inverse;
}

enum class cipher_kind { whitened, final_perm };
enum class direction { encipher, decipher };

constexpr unsigned tool_step_count = 6;
using tool_steps = std::array<step, tool_step_count>;

inline constexpr tool_steps whitened_encipher_steps = {{{step_kind::key, 0},
                                                        {step_kind::subst, 0},
                                                        {step_kind::perm, 0},
                                                        {step_kind::key, 1},
                                                        {step_kind::subst, 0},
                                                        {step_kind::key, 0}}};
inline constexpr tool_steps final_encipher_steps = {{{step_kind::key, 0},
                                                     {step_kind::subst, 0},
                                                     {step_kind::perm, 0},
                                                     {step_kind::key, 1},
                                                     {step_kind::subst, 0},
                                                     {step_kind::perm, 0}}};
inline constexpr tool_steps whitened_decipher_steps = inverse_steps(whitened_encipher_steps);
inline constexpr tool_steps final_decipher_steps = inverse_steps(final_encipher_steps);

// The table of a tool's cipher, one way.
std::span<const step, tool_step_count> cipher_steps(cipher_kind kind, direction dir);

// A step's name as the traces show it: "xor K0", "xor K1", "S", "P", "S^-1" or "P^-1".
const char *tool_step_name(step s);

// The round keys of a 16-bit key: K0 = key >> 8, K1 = key & 0xFF.
constexpr unsigned tool_round_keys = 2;
void split_key(std::uint16_t key, std::uint8_t round_keys[tool_round_keys]);

// The tables a byte's steps read: the S-box and P-box and their inverses (invers_subst and
// invers_perm, so defined for any entries).
struct layer_tables {
    std::uint8_t subst[16];
    std::uint8_t invsubst[16];
    std::uint8_t perm[8];
    std::uint8_t invperm[8];
};

void make_layer_tables(const std::uint8_t perm[8], const std::uint8_t subst[16], layer_tables &t);

// One step, and a table of them, applied to a byte with the layers of do_subst and do_perm.
std::uint8_t apply_step(step s, std::uint8_t x, const std::uint8_t round_keys[],
                        const layer_tables &t);
std::uint8_t run_steps(std::span<const step> steps, std::uint8_t x, const std::uint8_t round_keys[],
                       const layer_tables &t);

// A byte through a tool's cipher under key, perm and subst, one way. For many bytes, make the
// layer tables once and use run_steps, or a bulk plan.
std::uint8_t cipher_byte(cipher_kind kind, direction dir, std::uint8_t x, std::uint16_t key,
                         const std::uint8_t perm[8], const std::uint8_t subst[16]);

} // namespace spn
