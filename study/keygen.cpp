// Drawing configurations: unbiased bounded numbers and Fisher-Yates shuffles, from SplitMix64
// or from getentropy(3).
#include "study/keygen.hpp"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace spn {

std::uint64_t splitmix64(std::uint64_t &state) {
    state += 0x9E3779B97F4A7C15;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
}

bool draw_below(std::uint64_t word, std::uint64_t n, std::uint32_t *value) {
    // 2^64 mod n, in 64-bit arithmetic: (2^64 - n) mod n. The words above the last whole
    // multiple of n would make the small numbers more likely.
    const std::uint64_t excess = (0 - n) % n;
    if (word > UINT64_MAX - excess) {
        return false;
    }
    *value = static_cast<std::uint32_t>(word % n);
    return true;
}

bool random_word(std::uint64_t *word) {
    // getentropy takes up to 256 bytes a call and is not cut short by signals; in a browser it
    // reads crypto.getRandomValues.
    return getentropy(word, sizeof *word) == 0;
}

namespace {

// Where the words come from: SplitMix64 when seeded, the system's random source otherwise.
struct word_source {
    bool seeded;
    std::uint64_t state;
};

bool next_word(word_source &source, std::uint64_t *word) {
    if (source.seeded) {
        *word = splitmix64(source.state);
        return true;
    }
    return random_word(word);
}

bool next_below(word_source &source, std::uint64_t n, std::uint32_t *value) {
    std::uint64_t word = 0;
    do {
        if (!next_word(source, &word)) {
            return false;
        }
    } while (!draw_below(word, n, value));
    return true;
}

// Fisher-Yates from the identity: every permutation of the n entries equally likely.
bool shuffle(word_source &source, std::uint8_t *table, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        table[i] = static_cast<std::uint8_t>(i);
    }
    for (unsigned i = n - 1; i > 0; --i) {
        std::uint32_t j = 0;
        if (!next_below(source, i + 1, &j)) {
            return false;
        }
        const std::uint8_t t = table[i];
        table[i] = table[j];
        table[j] = t;
    }
    return true;
}

bool draw_config(word_source &source, config &c) {
    std::uint32_t key = 0;
    if (!next_below(source, 65536, &key)) {
        return false;
    }
    c.key = static_cast<std::uint16_t>(key);
    return shuffle(source, c.subst, 16) && shuffle(source, c.perm, 8);
}

} // namespace

void seeded_config(std::uint64_t seed, config &c) {
    word_source source{true, seed};
    draw_config(source, c); // SplitMix64 cannot fail
}

bool random_config(config &c) {
    word_source source{false, 0};
    return draw_config(source, c);
}

bool draw_master_key(key_schedule s, std::uint8_t key[max_master_key_bytes],
                     const std::uint64_t *seed) {
    word_source source{seed != nullptr, seed != nullptr ? *seed : 0};
    std::uint64_t word = 0;
    for (unsigned i = 0; i < master_key_bytes(s); ++i) {
        // Bytes from the words' low bytes up, eight a word, the first byte the most
        // significant of the key.
        if (i % 8 == 0 && !next_word(source, &word)) {
            return false;
        }
        key[i] = static_cast<std::uint8_t>(word >> (8 * (i % 8)));
    }
    return true;
}

bool draw_network_keys(network &n, block keys[max_round_keys], bool tables,
                       const std::uint64_t *seed) {
    word_source source{seed != nullptr, seed != nullptr ? *seed : 0};
    for (unsigned k = 0; k < n.key_count; ++k) {
        // 2^width divides 2^64: no word is discarded, and the key is the word's low bits.
        std::uint64_t word = 0;
        if (!next_word(source, &word)) {
            return false;
        }
        keys[k] = word & block_mask(n);
    }
    if (tables) {
        if (!shuffle(source, n.sbox, 16) || !shuffle(source, n.pbox, n.width)) {
            return false;
        }
        finish_network(n);
    }
    return true;
}

} // namespace spn
