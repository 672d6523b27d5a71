#include "engine/src/path.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

double prewarp(double f, double fs2) {
  return std::tan(std::numbers::pi * std::clamp(f / fs2, 1e-6, 0.45));
}

// A NaN would stick in the cutoff smoother for good; it reads as the bottom of the range.
double clamp_octave(double x) { return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 10.0); }

double octave_to_hz(double x) {
  if (std::isnan(x)) return 20.0;
  return 20.0 * std::exp2(x);
}

}  // namespace engine
