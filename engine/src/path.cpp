/*
 * Maps a cutoff to a bilinearly prewarped filter coefficient at the oversampled rate.
 */
#include "engine/src/path.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

double prewarp(double f, double fs2) {
    return std::tan(std::numbers::pi * std::clamp(f / fs2, 1e-6, 0.45));
}

}  // namespace engine
