/*
 * Table tests of the VCO 2 text and of just and equal quantisation, using knob values worked back
 * from the wanted free ratio.
 */
#include "curves/src/vco2_ratio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace curves {
namespace {

// Knob value for a free ratio r.
double knob(double r) { return (r - 1.0) / 3.0; }

struct TextCase {
    double x;
    Tuning tuning;
    const char* text;
};

TEST(Vco2RatioText, Table) {
    // The free fifth 1.5 is 7.02 semitones, hence +2 cents. 1.45 and 1.46 sit either side of 6.5
    // semitones, so they round to tritone +43 and 5th -45. Equal 2.5 is 15.86 semitones, which
    // gives 2^(16/12) = 2.520. Knob values -1 and 2 show the ends, 1 and 4.
    const TextCase cases[] = {
        {0.0, Tuning::Free, "x1.000, unison"},
        {0.0, Tuning::Just, "x1.000, unison (1/1)"},
        {0.0, Tuning::Equal, "x1.000, unison"},
        {1.0, Tuning::Free, "x4.000, two octaves"},
        {1.0, Tuning::Just, "x4.000, two octaves (4/1)"},
        {1.0, Tuning::Equal, "x4.000, two octaves"},
        {knob(1.5), Tuning::Free, "x1.500, 5th +2 cents"},
        {knob(1.5), Tuning::Just, "x1.500, 5th (3/2)"},
        {knob(1.5), Tuning::Equal, "x1.498, 5th"},
        {knob(1.52), Tuning::Free, "x1.520, 5th +25 cents"},
        {knob(1.41), Tuning::Just, "x1.406, tritone (45/32)"},
        {knob(2.0), Tuning::Free, "x2.000, octave"},
        {knob(3.0), Tuning::Just, "x3.000, octave + 5th (3/1)"},
        {knob(3.0), Tuning::Free, "x3.000, octave + 5th +2 cents"},
        {knob(1.45), Tuning::Free, "x1.450, tritone +43 cents"},
        {knob(1.46), Tuning::Free, "x1.460, 5th -45 cents"},
        {knob(1.9), Tuning::Just, "x1.875, major 7th (15/8)"},
        {knob(3.9), Tuning::Just, "x4.000, two octaves (4/1)"},
        {knob(3.7), Tuning::Just, "x3.750, octave + major 7th (15/4)"},
        {knob(2.5), Tuning::Equal, "x2.520, octave + major 3rd"},
        {-1.0, Tuning::Free, "x1.000, unison"},
        {2.0, Tuning::Free, "x4.000, two octaves"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(vco2_ratio_text(c.x, c.tuning), c.text) << c.x;
}

TEST(Vco2RatioQuantised, JustPicksNearestCandidate) {
    struct Case {
        double r, expect;
    };
    // 1.99 and 2.01 both land on 2.0, the base-2 unison. 3.83 goes to 15/4 = 3.75 rather than 4.0,
    // and 3.9 reaches the final 4.0 candidate.
    const Case cases[] = {
        {1.0, 1.0},  {1.41, 45.0 / 32.0}, {1.99, 2.0}, {2.01, 2.0},
        {3.05, 3.0}, {3.1, 3.2},          {3.9, 4.0},  {3.83, 3.75},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(vco2_ratio_quantised(knob(c.r), Tuning::Just), c.expect) << c.r;
    // Equal temperament lands on semitones.
    EXPECT_DOUBLE_EQ(vco2_ratio_quantised(knob(1.5), Tuning::Equal), std::exp2(7.0 / 12.0));
}

}  // namespace
}  // namespace curves
