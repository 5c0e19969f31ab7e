// The bitsliced kernels, written once for a slice word W: std::uint64_t, or a vector of 64-bit
// lanes (GCC's and clang's vector types), which the path files instantiate, each compiled for
// its instruction set. Everything here has internal linkage, so that no code built for one
// instruction set is ever shared with the others' files; it uses only operators and builtins
// for the same reason.
//
// A batch is a W per bit position. Word q of a W (64 lanes) is lane group q; in a sampled batch
// b of k groups, group q is the chunk's group b k + q.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "study/sampling.hpp"
#include "study/sampling_circuit.hpp"
#include "study/sampling_paths.hpp"

namespace spn {
namespace {

template <class W> constexpr unsigned words_of = sizeof(W) / 8;

// All ones where bit is 1, all zeros where it is 0.
template <class W> inline W spread(std::uint64_t bit) {
    return W{} - bit;
}

template <class W> inline std::uint64_t word_of(const W &v, unsigned q) {
    std::uint64_t x;
    __builtin_memcpy(&x, reinterpret_cast<const char *>(&v) + 8 * q, 8);
    return x;
}

template <class W> inline void set_word(W &v, unsigned q, std::uint64_t x) {
    __builtin_memcpy(reinterpret_cast<char *>(&v) + 8 * q, &x, 8);
}

// A slot buffer (see sliced_plan), and the two a plan's layers take turns with.
template <class W> using buffer = W[max_circuit_slots * slot_words];

template <class W> struct buffers { buffer<W> b[2]; };

// The words of every slot the plan uses set to 0 (and so defined), once a kernel call: the
// gates run on whole groups of four nibbles, the nibbles beyond the width among them.
template <class W> void clear_buffers(const sliced_plan &p, buffers<W> &bufs) {
    for (unsigned k = 0; k < p.slot_count * slot_words; ++k) {
        bufs.b[0][k] = W{};
        bufs.b[1][k] = W{};
    }
}

// The gates on nibbles [0, groups * 4), in order.
template <class W> inline void run_gates(const sbox_circuit &c, W *t, unsigned groups) {
    for (unsigned g = 0; g < c.gate_count; ++g) {
        const circuit_gate gate = c.gates[g];
        const W *a = t + slot_words * gate.a;
        const W *b = t + slot_words * gate.b;
        W *out = t + slot_words * gate.out;
        switch (gate.op) {
        case gate_op::xor_op:
            for (unsigned j = 0; j < 4 * groups; j += 4) {
                out[j] = a[j] ^ b[j];
                out[j + 1] = a[j + 1] ^ b[j + 1];
                out[j + 2] = a[j + 2] ^ b[j + 2];
                out[j + 3] = a[j + 3] ^ b[j + 3];
            }
            break;
        case gate_op::and_op:
            for (unsigned j = 0; j < 4 * groups; j += 4) {
                out[j] = a[j] & b[j];
                out[j + 1] = a[j + 1] & b[j + 1];
                out[j + 2] = a[j + 2] & b[j + 2];
                out[j + 3] = a[j + 3] & b[j + 3];
            }
            break;
        }
    }
}

// The complements of a nibble's four input bits, for each of the 16 ways to complement them:
// of[f][b] is all ones where bit b of f is 1.
template <class W> struct complements { W of[16][4]; };

template <class W> complements<W> make_complements() {
    complements<W> c;
    for (unsigned f = 0; f < 16; ++f) {
        for (unsigned b = 0; b < 4; ++b) {
            c.of[f][b] = spread<W>((f >> b) & 1);
        }
    }
    return c;
}

// A layer: its input read from the buffer before, complemented as the layer says, its circuit
// run, its outputs left in t where the circuit leaves them.
template <class W>
using layer_fn = void (*)(const sliced_layer &layer, const sbox_circuit &c,
                          const complements<W> &flips, const W *before, W *t, unsigned nibbles);

// Any circuit, its gates read from the plan.
template <class W>
void generic_layer(const sliced_layer &layer, const sbox_circuit &c, const complements<W> &flips,
                   const W *before, W *t, unsigned nibbles) {
    for (unsigned j = 0; j < nibbles; ++j) {
        const W *f = flips.of[(layer.flip >> (4 * j)) & 15];
        for (unsigned b = 0; b < 4; ++b) {
            t[slot_words * b + j] = before[layer.read[4 * j + b]] ^ f[b];
        }
    }
    run_gates<W>(c, t, (nibbles + 3) / 4);
}

// A circuit fixed at compile time: each nibble's values stay in registers from its four
// inputs to its four outputs.
template <class W, const sbox_circuit &C, unsigned G>
[[gnu::always_inline]] inline void fixed_gate(W *v) {
    constexpr circuit_gate g = C.gates[G];
    if constexpr (g.op == gate_op::xor_op) {
        v[g.out] = v[g.a] ^ v[g.b];
    } else {
        v[g.out] = v[g.a] & v[g.b];
    }
}

template <class W, const sbox_circuit &C, unsigned... G>
[[gnu::always_inline]] inline void fixed_gates(W *v, std::integer_sequence<unsigned, G...>) {
    (fixed_gate<W, C, G>(v), ...);
}

template <class W, const sbox_circuit &C>
void compiled_layer(const sliced_layer &layer, const sbox_circuit &, const complements<W> &flips,
                    const W *before, W *t, unsigned nibbles) {
    for (unsigned j = 0; j < nibbles; ++j) {
        W v[C.slot_count];
        const W *f = flips.of[(layer.flip >> (4 * j)) & 15];
        for (unsigned b = 0; b < 4; ++b) {
            v[b] = before[layer.read[4 * j + b]] ^ f[b];
        }
        fixed_gates<W, C>(v, std::make_integer_sequence<unsigned, C.gate_count>{});
        for (unsigned b = 0; b < 4; ++b) {
            t[slot_words * C.out_slot[b] + j] = v[C.out_slot[b]];
        }
    }
}

// The S-boxes whose layers are compiled: PRESENT's and GIFT's, and their inverses.
struct table16 {
    std::uint8_t v[16];
};

constexpr table16 inverse_table(const table16 &t) {
    table16 inverse{};
    for (unsigned x = 0; x < 16; ++x) {
        inverse.v[t.v[x] & 15] = static_cast<std::uint8_t>(x);
    }
    return inverse;
}

constexpr table16 present_table = {
    {0xC, 0x5, 0x6, 0xB, 0x9, 0x0, 0xA, 0xD, 0x3, 0xE, 0xF, 0x8, 0x4, 0x7, 0x1, 0x2}};
constexpr table16 gift_table = {
    {0x1, 0xA, 0x4, 0xC, 0x6, 0xF, 0x3, 0x9, 0x2, 0xD, 0xB, 0x7, 0x5, 0x0, 0x8, 0xE}};
constexpr sbox_circuit present_circuit = circuit_of(present_table.v);
constexpr sbox_circuit present_inverse_circuit = circuit_of(inverse_table(present_table).v);
constexpr sbox_circuit gift_circuit = circuit_of(gift_table.v);
constexpr sbox_circuit gift_inverse_circuit = circuit_of(inverse_table(gift_table).v);

template <class W> layer_fn<W> layer_for(const sbox_circuit &c) {
    if (same_circuit(c, present_circuit)) {
        return compiled_layer<W, present_circuit>;
    }
    if (same_circuit(c, present_inverse_circuit)) {
        return compiled_layer<W, present_inverse_circuit>;
    }
    if (same_circuit(c, gift_circuit)) {
        return compiled_layer<W, gift_circuit>;
    }
    if (same_circuit(c, gift_inverse_circuit)) {
        return compiled_layer<W, gift_inverse_circuit>;
    }
    return generic_layer<W>;
}

// The layers of a plan, chosen once a kernel call: for the S-box's circuit and its inverse's.
template <class W> struct layer_fns {
    layer_fn<W> fn[2];
    complements<W> flips;
};

template <class W> layer_fns<W> layers_of(const sliced_plan &p) {
    return {{layer_for<W>(p.circuits[0]), layer_for<W>(p.circuits[1])}, make_complements<W>()};
}

// The plan's S-layers on the input in bufs.b[0] (bit i in word slot_words * (i % 4) + i / 4);
// returns the buffer that holds the last layer's outputs, which out_read indexes.
template <class W>
const W *run_layers(const sliced_plan &p, const layer_fns<W> &fns, buffers<W> &bufs) {
    const unsigned nibbles = p.width / 4;
    W *before = bufs.b[0];
    W *t = bufs.b[1];
    for (unsigned l = 0; l < p.layer_count; ++l) {
        const sliced_layer &layer = p.layers[l];
        fns.fn[layer.circuit](layer, p.circuits[layer.circuit], fns.flips, before, t, nibbles);
        W *const done = t;
        t = before;
        before = done;
    }
    return before;
}

// Puts slice i of a batch where the first layer reads input bit i.
template <class W> inline W &input_word(buffers<W> &bufs, unsigned i) {
    return bufs.b[0][slot_words * (i % 4) + i / 4];
}

constexpr std::uint64_t transpose_mask(unsigned j) {
    switch (j) {
    case 32:
        return 0x00000000FFFFFFFF;
    case 16:
        return 0x0000FFFF0000FFFF;
    case 8:
        return 0x00FF00FF00FF00FF;
    case 4:
        return 0x0F0F0F0F0F0F0F0F;
    case 2:
        return 0x3333333333333333;
    default:
        return 0x5555555555555555;
    }
}

// Transposes 64 x 64 bits in every lane group: afterwards bit p of word i is what bit i of
// word p was. The step of J swaps, in every square of 2J x 2J bits on the diagonal, the two
// blocks off its diagonal (the bits of columns with bit J set in the rows with bit J clear,
// and the other way round); the steps of 32 down to 1 make the whole transpose.
template <class W, unsigned J> inline void transpose_step(W *a) {
    const W mask = W{} + transpose_mask(J);
    for (unsigned k = 0; k < 64; k = ((k | J) + 1) & ~J) {
        const W x = ((a[k] >> J) ^ a[k | J]) & mask;
        a[k | J] ^= x;
        a[k] ^= x << J;
    }
}

template <class W> void transpose(W *a) {
    transpose_step<W, 32>(a);
    transpose_step<W, 16>(a);
    transpose_step<W, 8>(a);
    transpose_step<W, 4>(a);
    transpose_step<W, 2>(a);
    transpose_step<W, 1>(a);
}

// One batch of 64 k blocks: row p of the batch is blocks k p .. k p + k - 1, so that lane
// group q of slice i holds bit i of blocks q, k + q, 2k + q, ...
template <class W>
void run_batch(const sliced_plan &p, const layer_fns<W> &fns, std::uint64_t *blocks,
               buffers<W> &bufs) {
    W rows[64];
    for (unsigned r = 0; r < 64; ++r) {
        __builtin_memcpy(&rows[r], blocks + words_of<W> * r, sizeof(W));
    }
    transpose<W>(rows);
    for (unsigned i = 0; i < p.width; ++i) {
        input_word(bufs, i) = rows[i];
    }
    const W *y = run_layers<W>(p, fns, bufs);
    for (unsigned i = 0; i < p.width; ++i) {
        rows[i] = y[p.out_read[i]] ^ spread<W>((p.out_flip >> i) & 1);
    }
    for (unsigned i = p.width; i < 64; ++i) {
        rows[i] = W{};
    }
    transpose<W>(rows);
    for (unsigned r = 0; r < 64; ++r) {
        __builtin_memcpy(blocks + words_of<W> * r, &rows[r], sizeof(W));
    }
}

template <class W> void run_blocks(const sliced_plan &p, std::uint64_t *blocks, std::size_t n) {
    constexpr std::size_t batch = 64 * words_of<W>;
    buffers<W> bufs;
    clear_buffers<W>(p, bufs);
    const layer_fns<W> fns = layers_of<W>(p);
    std::size_t i = 0;
    for (; i + batch <= n; i += batch) {
        run_batch<W>(p, fns, blocks + i, bufs);
    }
    if (i < n) {
        std::uint64_t tail[batch] = {};
        __builtin_memcpy(tail, blocks + i, (n - i) * 8);
        run_batch<W>(p, fns, tail, bufs);
        __builtin_memcpy(blocks + i, tail, (n - i) * 8);
    }
}

constexpr std::uint64_t golden_gamma = 0x9E3779B97F4A7C15;

// SplitMix64's output function on every lane.
template <class W> inline W mix(W z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
}

// Random slices of batch b of a chunk whose stream starts at state: group g's slice i is the
// chunk's word w g + i, SplitMix64's output for state + (w g + i + 1) gamma.
template <class W>
inline void draw_slices(W *x, unsigned width, std::uint64_t state, std::uint64_t b) {
    W counter;
    for (unsigned q = 0; q < words_of<W>; ++q) {
        const std::uint64_t group = b * words_of<W> + q;
        set_word(counter, q, state + (width * group + 1) * golden_gamma);
    }
    for (unsigned i = 0; i < width; ++i) {
        x[i] = mix<W>(counter);
        counter += golden_gamma;
    }
}

// How many of the lanes set in v hold one of the chunk's first `samples` samples, batch b.
template <class W>
inline std::uint64_t count_lanes(const W &v, std::uint64_t b, std::uint64_t samples) {
    std::uint64_t n = 0;
    for (unsigned q = 0; q < words_of<W>; ++q) {
        const std::uint64_t first = 64 * (b * words_of<W> + q);
        if (first >= samples) {
            break;
        }
        std::uint64_t x = word_of(v, q);
        if (samples - first < 64) {
            x &= (std::uint64_t{1} << (samples - first)) - 1;
        }
        n += static_cast<std::uint64_t>(__builtin_popcountll(x));
    }
    return n;
}

template <class W>
std::uint64_t differential_chunk(const sliced_plan &p, const differential_query &q,
                                 std::uint64_t state, std::uint64_t samples) {
    constexpr std::uint64_t batch = 64 * words_of<W>;
    const unsigned width = p.width;
    buffers<W> bufs;
    clear_buffers<W>(p, bufs);
    const layer_fns<W> fns = layers_of<W>(p);
    std::uint64_t count = 0;
    for (std::uint64_t b = 0; b * batch < samples; ++b) {
        W x[max_sliced_width];
        draw_slices<W>(x, width, state, b);
        for (unsigned i = 0; i < width; ++i) {
            input_word(bufs, i) = x[i];
        }
        const W *y = run_layers<W>(p, fns, bufs);
        W first[max_sliced_width];
        for (unsigned i = 0; i < width; ++i) {
            first[i] = y[p.out_read[i]];
        }
        for (unsigned i = 0; i < width; ++i) {
            input_word(bufs, i) = x[i] ^ spread<W>((q.in >> i) & 1);
        }
        y = run_layers<W>(p, fns, bufs);
        W miss{};
        for (unsigned i = 0; i < width; ++i) {
            if ((q.mask >> i) & 1) {
                miss |= first[i] ^ y[p.out_read[i]] ^ spread<W>((q.out >> i) & 1);
            }
        }
        count += count_lanes<W>(~miss, b, samples);
    }
    return count;
}

template <class W>
std::uint64_t linear_chunk(const sliced_plan &p, const linear_query &q, std::uint64_t state,
                           std::uint64_t samples) {
    constexpr std::uint64_t batch = 64 * words_of<W>;
    const unsigned width = p.width;
    // The output's complements that b reads flip the parity of every sample alike.
    const auto flip = static_cast<std::uint64_t>(__builtin_popcountll(q.out & p.out_flip) & 1);
    buffers<W> bufs;
    clear_buffers<W>(p, bufs);
    const layer_fns<W> fns = layers_of<W>(p);
    std::uint64_t count = 0;
    for (std::uint64_t b = 0; b * batch < samples; ++b) {
        W x[max_sliced_width];
        draw_slices<W>(x, width, state, b);
        W parity = spread<W>(flip);
        for (unsigned i = 0; i < width; ++i) {
            input_word(bufs, i) = x[i];
            if ((q.in >> i) & 1) {
                parity ^= x[i];
            }
        }
        const W *y = run_layers<W>(p, fns, bufs);
        for (unsigned i = 0; i < width; ++i) {
            if ((q.out >> i) & 1) {
                parity ^= y[p.out_read[i]];
            }
        }
        count += count_lanes<W>(~parity, b, samples);
    }
    return count;
}

template <class W>
constexpr sliced_kernels kernels_of = {run_blocks<W>, differential_chunk<W>, linear_chunk<W>};

} // namespace
} // namespace spn
