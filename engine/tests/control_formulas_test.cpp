// What the parameter texts promise, measured at the control tick: cents, hertz, seconds and
// phases as the engine plays them, against the formulas the texts are made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "curves/src/control_curves.hpp"
#include "engine/tests/bank_probe.hpp"
#include "engine/tests/poly_engine_probe.hpp"
#include "engine/tests/product_defaults.hpp"
#include "engine/tests/test_rate.hpp"
#include "engine/tests/voice_probe.hpp"

namespace engine {
namespace {


std::unique_ptr<PolyEngine> engine_with(std::initializer_list<std::pair<uint32_t, float>> params) {
    auto e = std::make_unique<PolyEngine>(RATE);
    set_product_defaults(*e);
    for (const auto& [index, value] : params) e->set_param(index, value);
    e->reset();
    return e;
}

double glide_hz(const PolyEngine& e, uint32_t v) {
    return PolyEngineProbe::voice(e, v).glide().output;
}
// The lane frequency after vibrato, from the lane pitch in octaves above C2.
double lane_hz(const PolyEngine& e, uint32_t v) {
    return curves::C2_HZ * std::exp2(VoiceProbe::pitch(PolyEngineProbe::voice(e, v)));
}
// The low-pass cutoff of a lane's current target coefficient, in octaves above 20 Hz.
double low_pass_octaves(PolyEngine& e, uint32_t v) {
    const double g =
        BankProbe::lp_g_target(PolyEngineProbe::bank(e, v / LANES_PER_BANK), v % LANES_PER_BANK);
    const double hz = std::atan(g) * 2.0 * RATE / std::numbers::pi;
    return std::log2(hz / 20.0);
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

double cutoff_vibrato_octaves(float depth) {
    return largest_swing(
        {{CUTOFF_VIBRATO, 1}, {VIBRATO_SPEED, 0}, {VIBRATO_DEPTH, depth}, {LOW_PASS, 5}},
        [](PolyEngine& e) { return low_pass_octaves(e, 0) - 5.0; });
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

// A two-voice stack's start phases at Phase p, over those at Phase 1 (the same draws).
double start_phase_ratio(float phase, uint32_t v) {
    const auto start = [v](float p) {
        auto e = engine_with({{WIDTH, 1}, {PHASE, p}});
        e->handle_event(note_on_event(60));
        return static_cast<double>(BankProbe::osc1_phase(PolyEngineProbe::bank(*e, 0), v));
    };
    return start(phase) / start(1.0f);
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
