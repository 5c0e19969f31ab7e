// The normal interval of a mean measured on a sample.
#include "study/sampled.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace spn {

sampled_mean mean_of(double sum, double sum_of_squares, std::uint64_t samples, std::uint64_t seed) {
    sampled_mean m{samples, seed, 0, 0, 0};
    if (samples == 0) {
        return m;
    }
    const double n = static_cast<double>(samples);
    m.estimate = sum / n;
    const double variance =
        samples > 1 ? std::max(0.0, (sum_of_squares - sum * sum / n) / (n - 1)) : 0;
    const double spread = 1.96 * std::sqrt(variance / n);
    m.low = m.estimate - spread;
    m.high = m.estimate + spread;
    return m;
}

std::string sample_text(const sampled_mean &m) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "about %.2f (95 %% interval %.2f to %.2f; %llu samples, seed %llu)", m.estimate,
                  m.low, m.high, static_cast<unsigned long long>(m.samples),
                  static_cast<unsigned long long>(m.seed));
    return text;
}

} // namespace spn
