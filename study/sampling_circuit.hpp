// The S-box circuits of the sampling engine, made from the algebraic normal form of the output
// bits: constexpr, so that the kernels can make the circuits of the S-boxes they compile
// layers for at compile time, equal to those plans make at run time. Everything here has
// internal linkage (see sampling_kernel.hpp).
#pragma once

#include <cstdint>

#include "study/sampling.hpp"

namespace spn {
namespace {

// A circuit being made, on signals rather than slots: signals 0 .. 3 are the inputs, and
// signal 4 + g the output of gate g.
constexpr unsigned max_signals = 4 + max_circuit_gates;

struct draft {
    unsigned signals;
    circuit_gate gates[max_circuit_gates]; // a, b and out name signals
    std::uint8_t out[4];
};

constexpr unsigned add_gate(draft &d, gate_op op, unsigned a, unsigned b) {
    const unsigned s = d.signals++;
    d.gates[s - 4] = {op, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                      static_cast<std::uint8_t>(s)};
    return s;
}

// The algebraic normal form of output bit b of a 4-bit function: bit m of the result is the
// coefficient of the product of the inputs set in m.
constexpr unsigned normal_form(const std::uint8_t f[16], unsigned b) {
    std::uint8_t c[16] = {};
    for (unsigned x = 0; x < 16; ++x) {
        c[x] = static_cast<std::uint8_t>((f[x] >> b) & 1);
    }
    for (unsigned v = 0; v < 4; ++v) {
        for (unsigned m = 0; m < 16; ++m) {
            if ((m >> v) & 1) {
                c[m] ^= c[m ^ (1u << v)];
            }
        }
    }
    unsigned form = 0;
    for (unsigned m = 0; m < 16; ++m) {
        form |= unsigned{c[m]} << m;
    }
    return form;
}

// The signal of product m, made from two products already made where there are such, or from
// the product without its lowest input otherwise.
constexpr unsigned product(draft &d, int made[16], unsigned m) {
    if (made[m] >= 0) {
        return static_cast<unsigned>(made[m]);
    }
    for (unsigned m1 = 1; m1 < m; ++m1) {
        for (unsigned m2 = m1; m2 < m; ++m2) {
            if ((m1 | m2) == m && made[m1] >= 0 && made[m2] >= 0) {
                made[m] =
                    static_cast<int>(add_gate(d, gate_op::and_op, static_cast<unsigned>(made[m1]),
                                              static_cast<unsigned>(made[m2])));
                return static_cast<unsigned>(made[m]);
            }
        }
    }
    const unsigned rest = product(d, made, m & (m - 1));
    made[m] = static_cast<int>(
        add_gate(d, gate_op::and_op, rest, static_cast<unsigned>(made[m & (0u - m)])));
    return static_cast<unsigned>(made[m]);
}

// The circuit of a 4-bit function f with f(0) = 0: the products its normal forms need, then
// each output bit's sum of them, the pair of signals that most sums share made first, as
// long as a pair is shared (Paar's greedy factoring).
constexpr void draft_circuit(const std::uint8_t f[16], draft &d) {
    d.signals = 4;
    unsigned form[4];
    unsigned needed = 0;
    for (unsigned b = 0; b < 4; ++b) {
        form[b] = normal_form(f, b);
        needed |= form[b];
    }
    int made[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    for (unsigned v = 0; v < 4; ++v) {
        made[1u << v] = static_cast<int>(v);
    }
    for (unsigned degree = 2; degree <= 4; ++degree) {
        for (unsigned m = 1; m < 16; ++m) {
            if (((needed >> m) & 1) && static_cast<unsigned>(__builtin_popcount(m)) == degree) {
                product(d, made, m);
            }
        }
    }
    // terms[b][s]: whether signal s is a term of output bit b's sum.
    bool terms[4][max_signals] = {};
    for (unsigned b = 0; b < 4; ++b) {
        for (unsigned m = 1; m < 16; ++m) {
            if ((form[b] >> m) & 1) {
                terms[b][made[m]] = true;
            }
        }
    }
    for (;;) {
        unsigned best = 1, best_s1 = 0, best_s2 = 0;
        for (unsigned s1 = 0; s1 < d.signals; ++s1) {
            for (unsigned s2 = s1 + 1; s2 < d.signals; ++s2) {
                unsigned shared = 0;
                for (unsigned b = 0; b < 4; ++b) {
                    shared += terms[b][s1] && terms[b][s2];
                }
                if (shared > best) {
                    best = shared;
                    best_s1 = s1;
                    best_s2 = s2;
                }
            }
        }
        if (best < 2) {
            break;
        }
        const unsigned s = add_gate(d, gate_op::xor_op, best_s1, best_s2);
        for (unsigned b = 0; b < 4; ++b) {
            if (terms[b][best_s1] && terms[b][best_s2]) {
                terms[b][best_s1] = terms[b][best_s2] = false;
                terms[b][s] = true;
            }
        }
    }
    int zero = -1;
    for (unsigned b = 0; b < 4; ++b) {
        int sum = -1;
        const unsigned signals = d.signals;
        for (unsigned s = 0; s < signals; ++s) {
            if (terms[b][s]) {
                sum = sum < 0 ? static_cast<int>(s)
                              : static_cast<int>(
                                    add_gate(d, gate_op::xor_op, static_cast<unsigned>(sum), s));
            }
        }
        if (sum < 0) {
            // A constant output bit: x ^ x, made once.
            if (zero < 0) {
                zero = static_cast<int>(add_gate(d, gate_op::xor_op, 0, 0));
            }
            sum = zero;
        }
        d.out[b] = static_cast<std::uint8_t>(sum);
    }
}

// Slots for the draft's signals: a gate's output takes the lowest slot free once its inputs
// are read, a slot being free after the last gate that reads its signal (never, for an
// output). The inputs start in slots 0 .. 3.
constexpr void assign_slots(const draft &d, std::uint8_t in_xor, std::uint8_t out_xor,
                            sbox_circuit &c) {
    int last[max_signals] = {};
    for (unsigned s = 0; s < d.signals; ++s) {
        last[s] = -1;
    }
    const unsigned gates = d.signals - 4;
    for (unsigned g = 0; g < gates; ++g) {
        last[d.gates[g].a] = last[d.gates[g].b] = static_cast<int>(g);
    }
    for (unsigned b = 0; b < 4; ++b) {
        last[d.out[b]] = static_cast<int>(gates);
    }
    std::uint8_t slot[max_signals] = {};
    bool used[max_signals] = {};
    unsigned slots = 4;
    for (unsigned s = 0; s < 4; ++s) {
        slot[s] = static_cast<std::uint8_t>(s);
        used[s] = last[s] >= 0;
    }
    c.gate_count = gates;
    for (unsigned g = 0; g < gates; ++g) {
        const circuit_gate &gate = d.gates[g];
        if (last[gate.a] == static_cast<int>(g)) {
            used[slot[gate.a]] = false;
        }
        if (last[gate.b] == static_cast<int>(g)) {
            used[slot[gate.b]] = false;
        }
        unsigned free = 0;
        while (free < slots && used[free]) {
            ++free;
        }
        if (free == slots) {
            ++slots;
        }
        used[free] = true;
        slot[gate.out] = static_cast<std::uint8_t>(free);
        c.gates[g] = {gate.op, slot[gate.a], slot[gate.b], slot[gate.out]};
    }
    c.slot_count = slots;
    for (unsigned b = 0; b < 4; ++b) {
        c.out_slot[b] = slot[d.out[b]];
    }
    c.in_xor = in_xor;
    c.out_xor = out_xor;
}

// The circuit make_sbox_circuit gives (sampling.hpp), which the kernels also make at compile
// time for the S-boxes they have compiled layers for.
constexpr sbox_circuit circuit_of(const std::uint8_t sbox[16]) {
    sbox_circuit c{};
    // S(x) = C(x ^ t) ^ S(t) with C(y) = S(y ^ t) ^ S(t), C(0) = 0, for each t: the smallest C.
    for (unsigned t = 0; t < 16; ++t) {
        const auto shift = static_cast<std::uint8_t>(sbox[t] & 15);
        std::uint8_t f[16] = {};
        for (unsigned y = 0; y < 16; ++y) {
            f[y] = static_cast<std::uint8_t>((sbox[y ^ t] & 15) ^ shift);
        }
        draft d{};
        draft_circuit(f, d);
        sbox_circuit candidate{};
        assign_slots(d, static_cast<std::uint8_t>(t), shift, candidate);
        if (t == 0 || candidate.gate_count < c.gate_count ||
            (candidate.gate_count == c.gate_count && candidate.slot_count < c.slot_count)) {
            c = candidate;
        }
    }
    return c;
}

// Whether two circuits have the same gates, slots and translations.
constexpr bool same_circuit(const sbox_circuit &x, const sbox_circuit &y) {
    if (x.gate_count != y.gate_count || x.slot_count != y.slot_count || x.in_xor != y.in_xor ||
        x.out_xor != y.out_xor) {
        return false;
    }
    for (unsigned b = 0; b < 4; ++b) {
        if (x.out_slot[b] != y.out_slot[b]) {
            return false;
        }
    }
    for (unsigned g = 0; g < x.gate_count; ++g) {
        const circuit_gate &u = x.gates[g], &v = y.gates[g];
        if (u.op != v.op || u.a != v.a || u.b != v.b || u.out != v.out) {
            return false;
        }
    }
    return true;
}

} // namespace
} // namespace spn
