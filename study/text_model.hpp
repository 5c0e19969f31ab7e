// The byte-frequency model of English and French text that the ciphertext-only search scores
// keys with.
#pragma once

#include <cstdint>

namespace spn {

// text_model[x] is log2 of the probability of byte x in UTF-8 English and French text, in
// units of 1/1024 bit, from the corpus named in text_model.cpp.
constexpr int text_model_unit = 1024;
extern const std::int32_t text_model[256];

} // namespace spn
