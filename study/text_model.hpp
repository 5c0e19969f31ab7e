// The models of English and French text that the ciphertext-only search scores keys with: the
// frequency of each byte, and the frequency of each byte after the one before it, capitals
// read as small letters.
#pragma once

#include <cstdint>

namespace spn {

// text_model[x] is log2 of the probability of byte x in UTF-8 English and French text, in
// units of 1/1024 bit, from the corpus named in text_model.cpp.
constexpr int text_model_unit = 1024;
extern const std::int32_t text_model[256];

// The same with case folded: folded_text_model[x] is log2 of the probability of x's letter in
// either case for a letter x (A and a alike), text_model[x] for any other byte.
extern const std::int32_t folded_text_model[256];

// A byte as the pair model reads it: the capitals A to Z as their small letters, every other
// byte as it is.
constexpr std::uint8_t fold_case(std::uint8_t x) {
    return x >= 'A' && x <= 'Z' ? static_cast<std::uint8_t>(x + ('a' - 'A')) : x;
}

// pair_model[x][y] is log2 of the probability that fold_case(y) comes right after
// fold_case(x) in the same text, folded, in units of 1/1024 bit, from the corpus named in
// pair_model.cpp. A capital's row and column are those of its small letter.
extern const std::int32_t pair_model[256][256];

} // namespace spn
