/*
 * Computes the second oscillator's frequency: a quantised ratio from the knob and tuning,
 * optionally times four, then scaled by the fine offset in cents and by either the pitch above C2
 * or a fixed 110 Hz base.
 */
#include "engine/src/effect_vco.hpp"

#include <algorithm>
#include <cmath>

#include "curves/src/control_curves.hpp"

namespace engine {

namespace {

constexpr double FIXED_BASE_HZ = 110.0;

}  // namespace

double vco2_frequency(double pitch, const Vco2Settings& settings, bool times_four,
                      bool fixed_base) {
    // Tuning bytes above 2 are clamped to 2 before the cast.
    double r = curves::vco2_ratio_quantised(
        settings.vco2, static_cast<Tuning>(std::min<uint8_t>(settings.tuning, 2)));
    if (times_four) r *= 4.0;
    const double cents = std::clamp(settings.fine, -1.0, 1.0) * curves::FINE_CENTS / 1200.0;
    const double exponent = fixed_base ? cents : pitch + cents;
    const double base = fixed_base ? FIXED_BASE_HZ : curves::C2_HZ;
    // A NaN pitch or fine skips the exponential and gives the bare base times ratio.
    if (std::isnan(exponent)) return base * r;
    return base * std::exp2(exponent) * r;
}

}  // namespace engine
