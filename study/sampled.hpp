// Numbers measured on a sample rather than counted over every input. A proportion is the
// sampling engine's (study/sampling.hpp): its count, sample size, seed and Wilson's 95 %
// interval. A mean is here: its sample, seed and normal 95 % interval. Both are types of their
// own, apart from the doubles that exact figures are, so that whatever shows one shows it as
// what it is: an estimate, with the sample it came from.
#pragma once

#include <cstdint>
#include <string>

#include "study/sampling.hpp"

namespace spn {

// A mean measured on a sample of samples values drawn from seed, with the normal 95 % interval
// mean +- 1.96 s / sqrt(samples), s the sample's standard deviation, from the values' sum and
// the sum of their squares.
struct sampled_mean {
    std::uint64_t samples;
    std::uint64_t seed;
    double estimate;
    double low;
    double high;
};

sampled_mean mean_of(double sum, double sum_of_squares, std::uint64_t samples, std::uint64_t seed);

// "about 31.95 (95 % interval 31.90 to 32.00; 65536 samples, seed 0)".
std::string sample_text(const sampled_mean &m);

} // namespace spn
