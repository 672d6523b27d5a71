/*
 * Maps a cutoff to g/(1+g) with g = tan(pi fc / fs), and a time constant to an exponential step.
 */
#include "dsp/src/tpt_one_pole.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp {

double tpt_one_pole_coefficient(double f, double fs) {
    const double fc = f > 0.0 ? std::min(f, 0.45 * fs) : 0.0;
    const double g = std::tan(std::numbers::pi * fc / fs);
    return std::clamp(g / (1.0 + g), 1e-5, 0.999);
}

double smoothing_coefficient(double time_constant, double update_rate) {
    const double updates = time_constant * update_rate;
    // Negated so a NaN product also yields 1.
    if (!(updates > 1.0)) return 1.0;
    return 1.0 - std::exp(-1.0 / updates);
}

}  // namespace dsp
