#pragma once
// Level meters and the scope as the editor shows them: meter levels in dB with fall-back and
// peak hold, the scope's trigger search, and the styles both are drawn with. GUI thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "tessiline-core/src/layout.hpp"
#include "tessiline-text/src/pixmap.hpp"

typedef struct _cairo cairo_t;

namespace tessiline::core {

// A colour as four floats 0..1, not premultiplied.
struct RgbaF {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
    friend bool operator==(const RgbaF&, const RgbaF&) = default;
};

// An 8-bit colour as floats.
constexpr RgbaF rgba_bytes(float r, float g, float b, float a = 255.0f) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

struct ScopeStyle {
    struct Line {
        RgbaF colour;
        float width = 1.0f;
        friend bool operator==(const Line&, const Line&) = default;
    };
    std::optional<Line> centre_line;
    RgbaF trace = rgba_bytes(226, 38, 46);
    double interval_ms = 0.0;  // 0: every tick
    float range = 1.0f;        // the trace is clamped to +-range
    float threshold = 0.01f;   // trigger threshold
    float trace_width = 1.0f;
    friend bool operator==(const ScopeStyle&, const ScopeStyle&) = default;
};

struct MeterStop {
    float db;
    RgbaF colour;
    friend bool operator==(const MeterStop&, const MeterStop&) = default;
};

struct MeterStyle {
    RgbaF background = rgba_bytes(20, 18, 19);
    double hold_ms = 1500.0;
    float floor_db = -48.0f;  // levels below floor - 1 dB become minus infinity
    float top_db = 6.0f;
    float gap = 1.0f;  // points between segments and columns
    std::array<MeterStop, 3> stops = {MeterStop{-18.0f, rgba_bytes(47, 196, 75)},
                                      MeterStop{-6.0f, rgba_bytes(242, 165, 26)},
                                      MeterStop{0.0f, rgba_bytes(226, 38, 46)}};
    float unlit_mix = 0.18f;
    float level_fall_db_s = 24.0f;
    float peak_fall_db_s = 24.0f;
    uint16_t segments = 27;
    friend bool operator==(const MeterStyle&, const MeterStyle&) = default;
};

inline constexpr float SILENT_DB = -std::numeric_limits<float>::infinity();

// What a meter shows: the channel count and each channel's level and held peak, in dB.
struct MeterLevels {
    uint32_t channels = 0;
    std::array<float, 2> level = {SILENT_DB, SILENT_DB};
    std::array<float, 2> peak = {SILENT_DB, SILENT_DB};
    friend bool operator==(const MeterLevels&, const MeterLevels&) = default;
};

// One meter's running state. GUI thread.
class MeterState {
public:
    // Takes linear peak values (channel count 0..2 of them) at a time in ms; true when the
    // channel count grew or a shown value moved by 0.05 dB or more. A clock that runs backwards
    // or is not a number counts as no time passed.
    bool update(uint32_t channel_count, std::array<float, 2> peaks, double now,
                const MeterStyle& style);
    // Levels and peaks to minus infinity, times and channel count to 0.
    void reset() { *this = MeterState{}; }
    MeterLevels levels() const { return {channels_, level_, peak_}; }

private:
    bool has_time_ = false;
    double last_time_ = 0.0;
    uint32_t channels_ = 0;
    std::array<float, 2> level_ = {SILENT_DB, SILENT_DB};
    std::array<float, 2> peak_ = {SILENT_DB, SILENT_DB};
    std::array<double, 2> peak_time_ = {0.0, 0.0};
};

// A stable start for a window of `window` samples: the last rising zero crossing (armed by a
// sample below -threshold) at most len - window, or len - window when there is none (0 when the
// samples are no longer than the window).
size_t scope_trigger(std::span<const float> samples, size_t window, float threshold);

// A segmented two-column meter: the first column shows channel 0, the second channel 1 (or 0
// again for a mono source). Draws only the segments. GUI thread.
void draw_meter(cairo_t* canvas, const MeterStyle& style, const MeterLevels& levels,
                const Rect& rect, const text::Transform& transform);

// The scope trace through the samples (a flat line without samples), clamped to the style's
// range, with the centre line over it when the style has one. RuleError for a negative range.
void draw_scope(cairo_t* canvas, const ScopeStyle& style, std::span<const float> samples,
                const Rect& rect, const text::Transform& transform);

}  // namespace tessiline::core
