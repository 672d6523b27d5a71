#pragma once

#include <cstdint>
#include <string_view>

// Pure curves and tables shared by the voices and the editor's value texts; no engine state.
namespace engine {

inline constexpr double C2_HZ = 65.40639132514966;

// One row of the repeat clock's tempo-sync table.
struct SyncDivision {
    std::string_view label;
    double beats;
};

inline constexpr uint32_t SYNC_DIVISION_COUNT = 20;
extern const SyncDivision SYNC_DIVISIONS[SYNC_DIVISION_COUNT];

// A toggle parameter's plain value. Any thread.
inline bool toggle_on(float value) {
    return value >= 0.5f;
}

// Stepped parameter value: rounded half away from zero, negatives and NaN give 0. Any thread.
uint32_t step_index(double value);

// clamp that sends NaN to lo, so no NaN leaks through a clamped setting. Any thread.
double clamp_unit(double x, double lo = 0.0, double hi = 1.0);

// 1 - 1.0125 (1 - 81^(x - 1)) on x clamped to 0..1: about 0 at 0, exactly 1 at 1. Any thread.
double taper81(double x);

// Free-running repeat rate in Hz: 2^octaves x 2 x 12.5^speed. Any thread.
double free_repeat_rate(double speed, double octaves);

// The sync table row for a Repeat Speed value 0..1. Any thread.
const SyncDivision& sync_division_label(double x);

// Tempo-synced repeat rate in Hz, clamped to 0.05..60. Any thread.
double sync_rate_hz(double x, double tempo);

}  // namespace engine
