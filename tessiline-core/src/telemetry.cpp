#include "tessiline-core/src/telemetry.hpp"

#include <algorithm>
#include <cmath>

namespace tessiline::core {

namespace {

// Whether a shown dB value moved enough to redraw (minus infinity moves only to a number).
bool moved(float before, float after) {
    if (before == after) return false;
    if (std::isinf(before) || std::isinf(after)) return true;
    return std::fabs(after - before) >= 0.05f;
}

}  // namespace

bool MeterState::update(uint32_t channel_count, std::array<float, 2> peaks, double now,
                        const MeterStyle& style) {
    double dt = has_time_ ? (now - last_time_) / 1000.0 : 0.0;
    if (!(dt > 0.0) || !std::isfinite(dt)) dt = 0.0;
    if (std::isfinite(now)) {
        has_time_ = true;
        last_time_ = now;
    }

    const uint32_t before_channels = channels_;
    channels_ = std::max(channels_, std::min(channel_count, 2u));
    if (channels_ == 0) return false;

    const MeterLevels before = levels();
    const float gone = style.floor_db - 1.0f;
    for (uint32_t ch = 0; ch < channels_; ++ch) {
        const float r = 20.0f * std::log10(peaks[ch]);
        const float falling = static_cast<float>(level_[ch] - style.level_fall_db_s * dt);
        level_[ch] = r > falling ? r : falling;

        if (peak_[ch] <= r) {
            peak_[ch] = r;
            peak_time_[ch] = now;
        } else {
            const double held = now - peak_time_[ch];
            if (held > style.hold_ms) {
                const double past = (held - style.hold_ms) / 1000.0;
                const float fallen =
                    static_cast<float>(peak_[ch] - style.peak_fall_db_s * std::min(dt, past));
                peak_[ch] = std::max(fallen, level_[ch]);
            }
        }
        if (level_[ch] < gone) level_[ch] = SILENT_DB;
        if (peak_[ch] < gone) peak_[ch] = SILENT_DB;
    }

    if (channels_ > before_channels) return true;
    for (uint32_t ch = 0; ch < 2; ++ch)
        if (moved(before.level[ch], level_[ch]) || moved(before.peak[ch], peak_[ch])) return true;
    return false;
}

size_t scope_trigger(std::span<const float> samples, size_t window, float threshold) {
    const size_t len = samples.size();
    if (len <= window) return 0;
    const size_t limit = len - window;
    // With an empty window the limit is the last sample itself; never read past it.
    const size_t last = std::min(limit, len - 1);
    size_t found = limit;
    bool armed = false;
    for (size_t i = 1; i <= last; ++i) {
        if (samples[i - 1] < -threshold) armed = true;
        if (armed && samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            found = i;
            armed = false;
        }
    }
    return found;
}

}  // namespace tessiline::core
