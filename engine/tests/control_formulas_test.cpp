// What the parameter texts promise, measured at the control tick: cents, hertz, seconds and
// phases as the engine plays them, against the formulas the texts are made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "curves/src/control_curves.hpp"
#include "engine/tests/poly_engine_probe.hpp"
#include "engine/tests/product_defaults.hpp"
#include "engine/tests/test_rate.hpp"
#include "engine/tests/voice_probe.hpp"

namespace engine {
namespace {

double glide_hz(const PolyEngine& e, uint32_t v) {
    return PolyEngineProbe::voice(e, v).glide().output;
}
// The lane frequency after vibrato, from the lane pitch in octaves above C2.
double lane_hz(const PolyEngine& e, uint32_t v) {
    return curves::C2_HZ * std::exp2(VoiceProbe::pitch(PolyEngineProbe::voice(e, v)));
}
// Half the pitch distance of a two-voice Lin stack, in cents.
double stack_half_spread_cents(float detune) {
    auto e = engine_with({{WIDTH, 1}, {DIST, 0}, {DETUNE, detune}});
    e->handle_event(note_on_event(60));
    tick(*e);
    return 1200.0 * std::log2(glide_hz(*e, 1) / glide_hz(*e, 0)) / 2.0;
}

// The largest deviation over two seconds of 2 Hz vibrato, once the cutoff smoothing has settled.
template <typename Measure>
double largest_swing(std::initializer_list<std::pair<uint32_t, float>> params, Measure deviation) {
    auto e = engine_with(params);
    e->handle_event(note_on_event(60));
    tick(*e, static_cast<uint32_t>(0.25 * CR));
    double largest = 0.0;
    for (int t = 0; t < static_cast<int>(2.0 * CR); ++t) {
        tick(*e);
        largest = std::max(largest, std::fabs(deviation(*e)));
    }
    return largest;
}

double vibrato_depth_hz(float depth) {
    return largest_swing({{VIBRATO, 1}, {VIBRATO_SPEED, 0}, {VIBRATO_DEPTH, depth}},
                         [](const PolyEngine& e) { return lane_hz(e, 0) - glide_hz(e, 0); });
}

constexpr std::initializer_list<std::pair<uint32_t, float>> EFFECTS_OFF = {
    {CHORUS_ON, 0}, {DELAY_ON, 0}, {REVERB_ON, 0}};

// Both channels of the given tick of a note at key 60, the effects off: at the tick where the
// engine's cutoff vibrato peaks, or set to high_pass and low_pass without it.
std::vector<float> tick_heard(uint32_t at, float depth, double high_pass, double low_pass) {
    auto e = engine_with(EFFECTS_OFF);
    if (depth > 0.0f) {
        for (const auto& [index, value] : std::initializer_list<std::pair<uint32_t, float>>{
                 {CUTOFF_VIBRATO, 1}, {VIBRATO_SPEED, 0}, {VIBRATO_DEPTH, depth}})
            e->set_param(index, value);
    }
    e->set_param(HIGH_PASS, static_cast<float>(high_pass));
    e->set_param(LOW_PASS, static_cast<float>(low_pass));
    e->reset();
    e->handle_event(note_on_event(60));
    tick(*e, at);
    std::vector<float> left(CONTROL_PERIOD), right(CONTROL_PERIOD);
    float* channels[] = {left.data(), right.data()};
    e->render(channels, 2, CONTROL_PERIOD);
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// The cutoff vibrato's swing in octaves, heard: the tick where the vibrato LFO peaks sounds as
// a tick of an engine without vibrato whose cutoffs are set that far up, found by least squares.
double cutoff_vibrato_octaves(float depth) {
    // The tick where the swing is largest: the LFO at a peak, faded in by the vibrato delay.
    uint32_t peak = 0;
    {
        auto e = engine_with({{CUTOFF_VIBRATO, 1}, {VIBRATO_SPEED, 0}, {VIBRATO_DEPTH, depth}});
        e->handle_event(note_on_event(60));
        double highest = -2.0;
        for (uint32_t t = 1; t < static_cast<uint32_t>(2.25 * CR); ++t) {
            tick(*e);
            const double swing =
                PolyEngineProbe::lfo_output(*e) * PolyEngineProbe::voice(*e, 0).vibrato_fade();
            if (swing > highest) {
                highest = swing;
                peak = t;
            }
        }
    }
    const std::vector<float> swinging = tick_heard(peak - 1, depth, 0.0, 5.0);
    // Least squares between two settings close by, eight times closer each round.
    double up = 1.0, step = 0.25;
    for (int round = 0; round < 3; ++round, step /= 8.0) {
        const std::vector<float> a = tick_heard(peak - 1, 0.0f, up, 5.0 + up);
        const std::vector<float> b = tick_heard(peak - 1, 0.0f, up + step, 5.0 + up + step);
        double along = 0.0, length = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            along += double(swinging[i] - a[i]) * double(b[i] - a[i]);
            length += double(b[i] - a[i]) * double(b[i] - a[i]);
        }
        up += step * along / length;
    }
    return up;
}

// The glide's time constant in seconds, from the distance it closes in one tick of a solo
// note change.
double glide_time_constant(float glide_time) {
    auto e = engine_with({{MODE, 1}, {PORTAMENTO, 1}, {GLIDE_TIME, glide_time}});
    e->handle_event(note_on_event(48));
    tick(*e, 4);
    e->handle_event(note_on_event(60));
    const double target = curves::C2_HZ * std::exp2(2.0);
    tick(*e);
    const double before = target - glide_hz(*e, 0);
    tick(*e);
    const double after = target - glide_hz(*e, 0);
    return -1.0 / std::log(after / before) / CR;
}

// Voice v's fundamental over a second of a two-voice stack spread hard left and right, effects
// off, from its own channel: its phase follows the voice's start phase, whatever else shapes the
// sound.
std::complex<double> stack_voice_fundamental(float phase, uint32_t v) {
    auto e = engine_with(EFFECTS_OFF);
    for (const auto& [index, value] :
         std::initializer_list<std::pair<uint32_t, float>>{{WIDTH, 1}, {SPREAD, 1}, {PHASE, phase}})
        e->set_param(index, value);
    e->reset();
    e->handle_event(note_on_event(60));
    tick(*e, static_cast<uint32_t>(0.25 * CR));
    const double hz = glide_hz(*e, v);
    const uint32_t n = static_cast<uint32_t>(RATE);
    std::vector<float> left(n), right(n);
    float* channels[] = {left.data(), right.data()};
    e->render(channels, 2, n);
    // A Hann window keeps the other voice and the harmonics out.
    std::complex<double> sum = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / n);
        sum += w * static_cast<double>(v == 0 ? left[i] : right[i]) *
               std::polar(1.0, -2.0 * std::numbers::pi * hz * t / RATE);
    }
    return sum;
}

// A two-voice stack's start phases at Phase p, over those at Phase 1 (the same draws), as heard:
// the turn of each voice's fundamental from where it is at Phase 0.
double start_phase_ratio(float phase, uint32_t v) {
    const std::complex<double> zero = stack_voice_fundamental(0.0f, v);
    const auto turn = [&](float p) {
        const double t = std::arg(stack_voice_fundamental(p, v) / zero) / (2.0 * std::numbers::pi);
        return t < 0.0 ? t + 1.0 : t;
    };
    return turn(phase) / turn(1.0f);
}

// Semitones a bend moves a held key by.
double bend_semitones(float bend) {
    auto e = engine_with({});
    e->handle_event(bend_event(bend));
    e->handle_event(note_on_event(60));
    tick(*e);
    return 12.0 * std::log2(glide_hz(*e, 0) / (curves::C2_HZ * std::exp2(2.0)));
}

struct FormulaCase {
    std::string what;
    std::function<double()> measured;
    double expected;
    double tolerance;  // relative
};

TEST(ControlFormulas, TheEnginePlaysWhatTheTextsSay) {
    using curves::taper81;
    const std::vector<FormulaCase> cases = {
        {"Detune 25 ct", [] { return stack_half_spread_cents(25.0f); }, 25.0, 1e-9},
        {"Detune 50 ct", [] { return stack_half_spread_cents(50.0f); }, 50.0, 1e-9},
        {"Vibrato Depth 0.5", [] { return vibrato_depth_hz(0.5f); },
         curves::VIBRATO_DEPTH_HZ * taper81(0.5), 0.005},
        {"Vibrato Depth 1", [] { return vibrato_depth_hz(1.0f); }, curves::VIBRATO_DEPTH_HZ, 0.005},
        {"Cutoff Vibrato at depth 0.7", [] { return cutoff_vibrato_octaves(0.7f); },
         curves::CUTOFF_VIBRATO_OCTAVES * taper81(0.7), 0.005},
        {"Glide Time 0.5", [] { return glide_time_constant(0.5f); }, curves::glide_seconds(0.5),
         1e-6},
        {"Glide Time 0.9", [] { return glide_time_constant(0.9f); }, curves::glide_seconds(0.9),
         1e-6},
        {"Phase 0.25, first voice", [] { return start_phase_ratio(0.25f, 0); }, 0.25, 1e-6},
        {"Phase 0.6, second voice", [] { return start_phase_ratio(0.6f, 1); }, 0.6, 1e-6},
        {"Phase 0", [] { return start_phase_ratio(0.0f, 0); }, 0.0, 0.0},
        {"Pitch bend up", [] { return bend_semitones(0.5f); }, 1.0, 1e-9},
        {"Pitch bend down", [] { return bend_semitones(-1.0f); }, -2.0, 1e-9},
    };
    for (const FormulaCase& c : cases) {
        EXPECT_NEAR(c.measured(), c.expected, c.tolerance * std::max(1.0, std::fabs(c.expected)))
            << c.what;
    }
}

}  // namespace
}  // namespace engine
