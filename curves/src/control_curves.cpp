/*
 * Converts between a parameter's plain 0..1 value and the seconds, hertz or octaves it stands for,
 * with an inverse beside most curves. The curves that take a 0..1 value pass it through clamp_unit
 * first, so a NaN or an out-of-range value lands on an end. Of the inverses, only the Reverb Decay
 * and Low Cut ones clamp their input. The sync table and its lookup turn Repeat Speed and a tempo
 * into a synced rate. No state is kept between calls.
 */
#include "curves/src/control_curves.hpp"

#include <algorithm>
#include <cmath>

namespace curves {

namespace {

// 1.0125 as the taper's constant: 81^-1 x this is exactly what makes taper81(1) = 1.
constexpr double TAPER_K = 1.0124999999963293;

}  // namespace

// Rows run from the longest division to the shortest, with beats falling from 16 to 1/12, so a
// higher Repeat Speed picks a faster rate.
const SyncDivision SYNC_DIVISIONS[SYNC_DIVISION_COUNT] = {
    {"4/1", 16.0},       {"2/1", 8.0},         {"1/1.", 6.0},       {"1/1", 4.0},
    {"1/2.", 3.0},       {"1/1T", 8.0 / 3.0},  {"1/2", 2.0},        {"1/4.", 1.5},
    {"1/2T", 4.0 / 3.0}, {"1/4", 1.0},         {"1/8.", 0.75},      {"1/4T", 2.0 / 3.0},
    {"1/8", 0.5},        {"1/16.", 0.375},     {"1/8T", 1.0 / 3.0}, {"1/16", 0.25},
    {"1/32.", 0.1875},   {"1/16T", 1.0 / 6.0}, {"1/32", 0.125},     {"1/32T", 1.0 / 12.0},
};

double taper81(double x) {
    const double c = clamp_unit(x);
    // Example: x = 0.5 gives 81^-0.5 = 1/9, so the result is 1 - TAPER_K x 8/9, about 0.1. At x =
    // 1 the bracket is 0 and the result is exactly 1.
    return 1.0 - TAPER_K * (1.0 - std::pow(81.0, c - 1.0));
}

double taper81_inverse(double f) {
    return 1.0 + std::log(1.0 + (f - 1.0) / TAPER_K) / std::log(81.0);
}

// 2 ms at 0 and 1 s at 1; x = 0.5 gives 0.002 x sqrt(500), about 45 ms.
double attack_seconds(double x) { return 0.002 * std::pow(500.0, clamp_unit(x)); }
double attack_from_seconds(double seconds) { return std::log(seconds / 0.002) / std::log(500.0); }

double decay_seconds(double x) {
    const double e = clamp_unit(x);
    // At the top the decay holds: an infinite time, never a division by zero.
    if (e >= 1.0) return INFINITY;
    // x = 0.5 gives k = 0.5 and 0.15 / 0.125 = 1.2 s; x = 0 gives 0.15 s.
    const double k = 1.0 - e;
    return 0.15 / (k * k * k);
}
// An infinite time gives 0.15 / inf = 0 and so 1, the holding top; 1.2 s gives 1 - 0.5 = 0.5.
double decay_from_seconds(double seconds) { return 1.0 - std::pow(0.15 / seconds, 1.0 / 3.0); }

double glide_seconds(double x) { return 2.0 * taper81(x); }
double glide_from_seconds(double seconds) { return taper81_inverse(seconds / 2.0); }

double vibrato_rate_hz(double x) { return 2.0 * std::pow(7.5, clamp_unit(x)); }
double vibrato_from_rate_hz(double hz) { return std::log(hz / 2.0) / std::log(7.5); }

double free_repeat_rate(double speed, double octaves) {
    // speed 0.5 with octaves 1 gives 2 x 2 x sqrt(12.5), about 14.1 Hz; octaves is not clamped.
    return std::exp2(octaves) * 2.0 * std::pow(12.5, clamp_unit(speed));
}
// Inverts free_repeat_rate only where octaves is 0.
double repeat_speed_from_rate(double hz) { return std::log(hz / 2.0) / std::log(12.5); }

// A NaN would stick in the cutoff smoother for good; it reads as the bottom of the range.
double clamp_octave(double x) { return clamp_unit(x, 0.0, 10.0); }

double octave_to_hz(double x) {
    // exp2 would pass a NaN straight through, so it is caught here and answered with the bottom of
    // the range.
    if (std::isnan(x)) return 20.0;
    return 20.0 * std::exp2(x);
}
double hz_to_octave(double hz) { return std::log2(hz / 20.0); }

double reverb_decay_seconds(double x) {
    const double u = clamp_unit(x);
    // Both pieces give 2 s at u = 0.5, so the curve has no step: 0 gives 0.2 s and 1 gives 10 s.
    return u <= 0.5 ? 0.2 * std::pow(10.0, 2.0 * u) : 2.0 * std::pow(5.0, 2.0 * u - 1.0);
}
double reverb_decay_from_seconds(double seconds) {
    // Clamping to the forward curve's 0.2..10 s keeps the result inside 0..1 and the logs away
    // from zero.
    const double d = clamp_unit(seconds, 0.2, 10.0);
    return d <= 2.0 ? 0.5 * std::log(d / 0.2) / std::log(10.0)
                    : 0.5 + 0.5 * std::log(d / 2.0) / std::log(5.0);
}

double low_cut_hz(double x) { return 20.0 * std::pow(50.0, clamp_unit(x)); }
double low_cut_from_hz(double hz) {
    const double d = clamp_unit(hz, 20.0, 1000.0);
    return std::log(d / 20.0) / std::log(50.0);
}

double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }
double gain_to_db(double gain) { return 20.0 * std::log10(gain); }

const SyncDivision& sync_division_label(double x) {
    // Splits 0..1 into 20 equal bands. x = 0.5 gives row 10, "1/8."; x = 1 gives row 20, which the
    // min folds onto the last row.
    const double row = std::floor(clamp_unit(x) * SYNC_DIVISION_COUNT);
    return SYNC_DIVISIONS[std::min(saturating_round<uint32_t>(row), SYNC_DIVISION_COUNT - 1)];
}

double sync_rate_hz(double x, double tempo) {
    // At 120 BPM on row "1/8." (0.75 beats), this is 2 / 0.75, about 2.67 Hz.
    const double rate = tempo / 60.0 / sync_division_label(x).beats;
    return clamp_unit(rate, 0.05, 60.0);
}

}  // namespace curves
