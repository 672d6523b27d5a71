/*
 * Maps plain parameter values to stepped indices, NaN-proof clamps, a taper curve and repeat-clock
 * rates, with no state of their own. The sync helpers index SYNC_DIVISIONS, whose beats field is
 * each division's length in beats, so tempo / 60 / beats gives a rate in Hz.
 */
#include "engine/src/control_curves.hpp"

#include <algorithm>
#include <cmath>

namespace engine {

const SyncDivision SYNC_DIVISIONS[SYNC_DIVISION_COUNT] = {
    {"4/1", 16.0},         {"2/1", 8.0},          {"1/1.", 6.0},    {"1/1", 4.0},
    {"1/2.", 3.0},         {"1/1T", 8.0 / 3.0},   {"1/2", 2.0},     {"1/4.", 1.5},
    {"1/2T", 4.0 / 3.0},   {"1/4", 1.0},          {"1/8.", 0.75},   {"1/4T", 2.0 / 3.0},
    {"1/8", 0.5},          {"1/16.", 0.375},      {"1/8T", 1.0 / 3.0}, {"1/16", 0.25},
    {"1/32.", 0.1875},     {"1/16T", 1.0 / 6.0},  {"1/32", 0.125},  {"1/32T", 1.0 / 12.0},
};

uint32_t step_index(double value) {
    // The negated test also catches NaN, so zero, negatives and NaN all give 0.
    if (!(value > 0.0)) {
        return 0;
    }
    const double r = std::round(value);
    // Rounded values at or past the uint32_t maximum saturate instead of overflowing the cast.
    if (r >= 4294967295.0) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(r);
}

double clamp_unit(double x, double lo, double hi) {
    if (!(x > lo)) {
        return lo;
    }
    return x < hi ? x : hi;
}

double taper81(double x) {
    const double c = clamp_unit(x);
    return 1.0 - 1.0124999999963293 * (1.0 - std::pow(81.0, c - 1.0));
}

double free_repeat_rate(double speed, double octaves) {
    return std::exp2(octaves) * 2.0 * std::pow(12.5, clamp_unit(speed));
}

const SyncDivision& sync_division_label(double x) {
    // Splits 0..1 into 20 equal rows; x of exactly 1 gives row 20, which the min sends to the last
    // row.
    const double row = std::floor(clamp_unit(x) * SYNC_DIVISION_COUNT);
    const auto index = std::min<uint32_t>(static_cast<uint32_t>(row), SYNC_DIVISION_COUNT - 1);
    return SYNC_DIVISIONS[index];
}

double sync_rate_hz(double x, double tempo) {
    // Example: x 0.5 at tempo 120 picks row 10, "1/8." of 0.75 beats, so 2 / 0.75 is about 2.67
    // Hz.
    const double rate = tempo / 60.0 / sync_division_label(x).beats;
    return clamp_unit(rate, 0.05, 60.0);
}

}  // namespace engine
