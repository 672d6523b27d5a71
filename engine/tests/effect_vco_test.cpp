/*
 * Checks vco2_frequency against hand-worked cases: each row becomes a Vco2Settings and must land
 * within one part in 10^12 of its expected hertz. The rows cover the key's octaves, the free
 * ratio, times four, fine cents, the fixed 110 Hz base that ignores the key, and NaN inputs.
 */
#include "engine/src/effect_vco.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "curves/src/control_curves.hpp"

namespace engine {
namespace {

// Knob value for a free ratio r.
double knob(double r) { return (r - 1.0) / 3.0; }

TEST(Vco2Frequency, Table) {
    struct Case {
        double pitch, vco2, fine;
        Tuning tuning;
        bool times_four, fixed_base;
        double hz;
    };
    const double c2 = curves::C2_HZ;
    // The free ratio is 1 + 3 × knob. For example, knob 1/3 gives 2, and with times four that
    // makes 8 × C2. Fine 1 adds 50 cents.
    const Case cases[] = {
        {0.0, 0.0, 0.0, Tuning::Free, false, false, c2},
        {1.0, 0.0, 0.0, Tuning::Free, false, false, 2.0 * c2},
        {0.0, 1.0, 0.0, Tuning::Free, false, false, 4.0 * c2},
        {0.0, 1.0 / 3.0, 0.0, Tuning::Free, true, false, 8.0 * c2},
        {0.0, 0.0, 1.0, Tuning::Free, false, false, c2 * std::exp2(50.0 / 1200.0)},
        {0.0, 0.0, -3.0, Tuning::Free, false, false, c2 * std::exp2(-50.0 / 1200.0)},
        // Ring Fix ignores the key.
        {0.0, 0.0, 0.0, Tuning::Free, false, true, 110.0},
        {5.0, 0.0, 0.0, Tuning::Free, false, true, 110.0},
        {-2.0, knob(1.5), 1.0, Tuning::Just, false, true, 110.0 * 1.5 * std::exp2(50.0 / 1200.0)},
        {std::nan(""), 0.0, 0.0, Tuning::Free, false, false, c2},
        {0.0, 0.0, std::nan(""), Tuning::Free, false, true, 110.0},
    };
    for (const Case& c : cases) {
        const Vco2Settings s{c.vco2, c.fine, static_cast<uint8_t>(c.tuning)};
        EXPECT_NEAR(vco2_frequency(c.pitch, s, c.times_four, c.fixed_base), c.hz, c.hz * 1e-12)
            << c.pitch << " " << c.vco2 << " " << c.fine;
    }
}

}  // namespace
}  // namespace engine
