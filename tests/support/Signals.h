/*
 * Builds test signals that repeat from run to run: with the same seed, the same samples come back.
 */
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace vtest
{

// Repeatable white noise in -1..1.
inline std::vector<float> noise (std::size_t n, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> samples (n);
    for (auto& s : samples)
        s = distribution (generator);
    return samples;
}

} // namespace vtest
