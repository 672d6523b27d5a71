/*
 * Meter state and drawing for the editor's level meters and scope. MeterState::update turns linear
 * peaks into dB, lets levels fall at a fixed rate and lets peaks fall after a hold, then says
 * whether a redraw is due. levels() gives the snapshot that draw_meter paints as coloured
 * segments. scope_trigger picks where the scope's window starts, and draw_scope strokes the
 * samples, both drawing functions working under the caller's transform.
 */
#include "tessiline-core/src/telemetry.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-core/src/widget.hpp"

namespace tessiline::core {

namespace {

// Whether a shown dB value moved enough to redraw (minus infinity moves only to a number).
bool moved(float before, float after) {
    // A NaN on either side never counts as moved; otherwise a change under 0.05 dB, such as -12.00
    // to -12.04, needs no redraw.
    if (before == after) return false;
    if (std::isinf(before) || std::isinf(after)) return true;
    return std::fabs(after - before) >= 0.05f;
}

bool valid_colour(const RgbaF& c) {
    for (float v : {c.r, c.g, c.b, c.a})
        if (!(v >= 0.0f && v <= 1.0f)) return false;
    return true;
}

RgbaF mix(const RgbaF& a, const RgbaF& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// The colour of a dB value between the three stops; a mix that is no colour gives the lower stop.
RgbaF colour_at(const MeterStyle& style, float db) {
    // t is clamped, so a value between two stops always mixes within that pair. Defaults: -12 dB
    // lies halfway between -18 and -6, giving the even mix of green and orange.
    const auto& s = style.stops;
    const auto between = [&](const MeterStop& lo, const MeterStop& hi) {
        const float t = std::clamp((db - lo.db) / (hi.db - lo.db), 0.0f, 1.0f);
        const RgbaF c = mix(lo.colour, hi.colour, t);
        return valid_colour(c) ? c : lo.colour;
    };
    if (db <= s[0].db) return s[0].colour;
    if (db <= s[1].db) return between(s[0], s[1]);
    if (db <= s[2].db) return between(s[1], s[2]);
    return s[2].colour;
}

void set_source(cairo_t* cr, const RgbaF& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// The canvas state is restored when the drawing ends, also after an error.
class Saved {
public:
    Saved(cairo_t* cr, const text::Transform& t) : cr_(cr) {
        cairo_save(cr_);
        apply_transform(cr_, t);
    }
    ~Saved() { cairo_restore(cr_); }
    Saved(const Saved&) = delete;
    Saved& operator=(const Saved&) = delete;

private:
    cairo_t* cr_;
};

}  // namespace

bool MeterState::update(uint32_t channel_count, std::array<float, 2> peaks, double now,
                        const MeterStyle& style) {
    // Clock in ms, rates per dB per second. The first call has no earlier time, so nothing falls;
    // a non-finite now is not stored.
    double dt = has_time_ ? (now - last_time_) / 1000.0 : 0.0;
    if (!(dt > 0.0) || !std::isfinite(dt)) dt = 0.0;
    if (std::isfinite(now)) {
        has_time_ = true;
        last_time_ = now;
    }

    const uint32_t before_channels = channels_;
    // The channel count only grows, capped at 2.
    channels_ = std::max(channels_, std::min(channel_count, 2u));
    if (channels_ == 0) return false;

    const MeterLevels before = levels();
    const float gone = style.floor_db - 1.0f;
    for (uint32_t ch = 0; ch < channels_; ++ch) {
        // Linear to dB: 0.5 gives about -6.02 and 0 gives minus infinity. The level jumps up at
        // once and otherwise falls linearly; at 24 dB/s, a 50 ms tick drops 1.2 dB.
        const float r = 20.0f * std::log10(peaks[ch]);
        const float falling = static_cast<float>(level_[ch] - style.level_fall_db_s * dt);
        level_[ch] = r > falling ? r : falling;

        if (peak_[ch] <= r) {
            peak_[ch] = r;
            peak_time_[ch] = now;
        } else {
            const double held = now - peak_time_[ch];
            // Only time beyond the hold counts: with a 1500 ms hold, 1520 ms held and a 50 ms
            // tick, the peak falls 24 * 0.02 = 0.48 dB, never below the level.
            if (held > style.hold_ms) {
                const double past = (held - style.hold_ms) / 1000.0;
                const float fallen =
                    static_cast<float>(peak_[ch] - style.peak_fall_db_s * std::min(dt, past));
                peak_[ch] = std::max(fallen, level_[ch]);
            }
        }
        // Values below floor - 1 (-49 dB by default) snap to minus infinity, so a decay ends and
        // stops asking for redraws.
        if (level_[ch] < gone) level_[ch] = SILENT_DB;
        if (peak_[ch] < gone) peak_[ch] = SILENT_DB;
    }

    if (channels_ > before_channels) return true;
    for (uint32_t ch = 0; ch < 2; ++ch)
        if (moved(before.level[ch], level_[ch]) || moved(before.peak[ch], peak_[ch])) return true;
    return false;
}

// Example: 10 samples and a window of 4 search indices 1..6 and return 6 when no crossing is
// found. Each crossing disarms the search, so a later one counts only after another dip below
// -threshold.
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

void draw_meter(cairo_t* cr, const MeterStyle& style, const MeterLevels& levels, const Rect& rect,
                const text::Transform& transform) {
    Saved saved(cr, transform);
    // Defaults: 54 dB over 27 segments, 2 dB each. Segment k spans from floor + k * span, is
    // coloured at its midpoint and is stacked from the bottom.
    const float column = (rect.w - style.gap) / 2.0f;
    const uint32_t n = std::max<uint32_t>(style.segments, 1);
    const float segment = (rect.h - float(n - 1) * style.gap) / float(n);
    const float span = (style.top_db - style.floor_db) / float(n);
    const float mix_factor = std::clamp(style.unlit_mix, 0.0f, 1.0f);
    for (uint32_t col = 0; col < 2; ++col) {
        const uint32_t ch = col == 1 && levels.channels == 2 ? 1 : 0;
        const float x = col == 0 ? rect.x : rect.x + style.gap + column;
        for (uint32_t k = 0; k < n; ++k) {
            const float lo = style.floor_db + float(k) * span;
            const RgbaF lit_colour = colour_at(style, lo + span / 2.0f);
            // A segment lights below the level, and the one segment holding the peak lights too. A
            // -20 dB level lights segments 0..13, since segment 14 starts at exactly -20. A
            // minus-infinity level lights none, and a column past the channel count stays unlit.
            const bool lit =
                ch < levels.channels &&
                (lo < levels.level[ch] || (levels.peak[ch] > lo && levels.peak[ch] <= lo + span));
            RgbaF c = lit_colour;
            if (!lit) {
                c = mix(style.background, lit_colour, mix_factor);
                if (!valid_colour(c)) c = style.background;
            }
            cairo_new_path(cr);
            cairo_rectangle(cr, x, rect.y + rect.h - float(k + 1) * segment - float(k) * style.gap,
                            column, segment);
            set_source(cr, c);
            cairo_fill(cr);
        }
    }
}

void draw_scope(cairo_t* cr, const ScopeStyle& style, std::span<const float> samples,
                const Rect& rect, const text::Transform& transform) {
    const float e = style.range;
    // The negated comparison also rejects a NaN range, before any canvas state is saved.
    if (!(-e <= e))
        throw base::RuleError("the scope's display range " + std::to_string(e) + " is negative");
    Saved saved(cr, transform);
    const float cy = rect.y + rect.h / 2.0f;
    cairo_new_path(cr);
    if (samples.empty()) {
        cairo_move_to(cr, rect.x, cy);
        cairo_line_to(cr, rect.x + rect.w, cy);
    } else {
        // A range of 0 draws the trace flat rather than dividing by it.
        const float k = e > 0.0f ? std::max(rect.h / 2.0f - style.trace_width, 0.0f) / e : 0.0f;
        const size_t n = samples.size();
        // A single sample would divide by zero, so fewer than three use the whole width as the
        // step; NaN samples sit on the centre.
        const float step = rect.w / (n < 3 ? 1.0f : float(n - 1));
        for (size_t i = 0; i < n; ++i) {
            const float v = std::isnan(samples[i]) ? 0.0f : std::clamp(samples[i], -e, e);
            const float x = rect.x + float(i) * step, y = cy - v * k;
            if (i == 0)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
    }
    set_source(cr, style.trace);
    cairo_set_line_width(cr, style.trace_width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    if (style.centre_line) {
        cairo_new_path(cr);
        cairo_move_to(cr, rect.x, cy);
        cairo_line_to(cr, rect.x + rect.w, cy);
        set_source(cr, style.centre_line->colour);
        cairo_set_line_width(cr, style.centre_line->width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_stroke(cr);
    }
}

}  // namespace tessiline::core
