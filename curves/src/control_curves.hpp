#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string_view>

#include "tessiline-base/src/convert.hpp"

// Pure curves and tables: what a parameter value means in seconds, hertz or octaves. The engine
// plays these numbers and the parameter texts show them, so both call the same functions. No
// state; any thread.
namespace curves {

inline constexpr double C2_HZ = 65.40639132514966;

// Vibrato Depth at full taper, in Hz of pitch deviation.
inline constexpr double VIBRATO_DEPTH_HZ = 27.0;
// Cutoff Vibrato at full taper, in octaves of cutoff deviation.
inline constexpr double CUTOFF_VIBRATO_OCTAVES = 4.0;
// Fine at its ends, in cents.
inline constexpr double FINE_CENTS = 50.0;

// A toggle parameter's plain value.
inline bool toggle_on(float value) { return value >= 0.5f; }

// x held inside lo..hi, NaN giving lo, so no NaN leaks through a clamped setting.
inline double clamp_unit(double x, double lo = 0.0, double hi = 1.0) {
    if (!(x > lo)) return lo;
    return x < hi ? x : hi;
}

// x rounded half away from zero and held inside T's range; NaN gives 0. Every float-to-integer
// conversion goes through here, so none of them is undefined behaviour.
using tessiline::base::saturating_round;

// Stepped parameter value: rounded half away from zero, negatives and NaN give 0.
inline uint32_t step_index(double value) { return saturating_round<uint32_t>(value); }

// 1 - 1.0125 (1 - 81^(x - 1)) on x clamped to 0..1: about 0 at 0, exactly 1 at 1.
double taper81(double x);
// x for a taper81 value f (its exact inverse inside 0..1).
double taper81_inverse(double f);

// Attack time in seconds (before Long): 0.002 x 500^x, 2 ms to 1 s.
double attack_seconds(double x);
double attack_from_seconds(double seconds);
// Decay time constant in seconds (before Long): 0.15 / (1 - x)^3; infinite at the top, where the
// level holds.
double decay_seconds(double x);
double decay_from_seconds(double seconds);
// Glide time constant in seconds for a single voice: 2 x taper81(x).
double glide_seconds(double x);
double glide_from_seconds(double seconds);
// Vibrato LFO rate: 2 x 7.5^x Hz, 2 to 15 Hz.
double vibrato_rate_hz(double x);
double vibrato_from_rate_hz(double hz);
// Free-running repeat rate in Hz: 2^octaves x 2 x 12.5^speed.
double free_repeat_rate(double speed, double octaves);
double repeat_speed_from_rate(double hz);
// Cutoff in octaves above 20 Hz, held inside 0..10 (NaN gives 0).
double clamp_octave(double x);
// 20 x 2^x Hz; not-a-number gives 20.
double octave_to_hz(double x);
double hz_to_octave(double hz);
// Reverb Decay in seconds: 0.2 x 10^(2x) up to 0.5, then 2 x 5^(2x - 1): 0.2 to 10 s.
double reverb_decay_seconds(double x);
double reverb_decay_from_seconds(double seconds);
// Reverb Low Cut: 20 x 50^x Hz, 20 to 1000 Hz.
double low_cut_hz(double x);
double low_cut_from_hz(double hz);
// 10^(dB / 20).
double db_to_gain(double db);
double gain_to_db(double gain);

// One row of the repeat clock's tempo-sync table.
struct SyncDivision {
    std::string_view label;
    double beats;
};

inline constexpr uint32_t SYNC_DIVISION_COUNT = 20;
extern const SyncDivision SYNC_DIVISIONS[SYNC_DIVISION_COUNT];

// The sync table row for a Repeat Speed value 0..1.
const SyncDivision& sync_division_label(double x);

// Tempo-synced repeat rate in Hz, clamped to 0.05..60.
double sync_rate_hz(double x, double tempo);

}  // namespace curves
