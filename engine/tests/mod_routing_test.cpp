// The matrix in the engine: each source as the engine assembles it, and each destination where
// the sum lands, read at a control tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

using curves::mod_param;
using curves::SLOT_CURVE;
using curves::SLOT_DEPTH;
using curves::SLOT_DEST;
using curves::SLOT_ON;
using curves::SLOT_SCALE_BY;
using curves::SLOT_SOURCE;

// Both engines a destination case compares come from engine_with, so that default route acts on
// both alike.
constexpr uint32_t SLOT = 2;  // slot 1 keeps its default Spread to Pan

using Params = std::vector<std::pair<uint32_t, float>>;

// Sets every field of the test slot, with curve and scaler at 0, so a route left from an earlier
// setting cannot carry over. The Chorus LFO case overwrites the curve afterwards.
void set_route(PolyEngine& e, uint32_t source, uint32_t dest, float depth) {
    e.set_param(mod_param(SLOT, SLOT_ON), 1.0f);
    e.set_param(mod_param(SLOT, SLOT_SOURCE), static_cast<float>(source));
    e.set_param(mod_param(SLOT, SLOT_DEST), static_cast<float>(dest));
    e.set_param(mod_param(SLOT, SLOT_CURVE), 0.0f);
    e.set_param(mod_param(SLOT, SLOT_SCALE_BY), 0.0f);
    e.set_param(mod_param(SLOT, SLOT_DEPTH), depth);
}

// A source case gives parameters for engine_with and a play that leaves the engine at the tick to
// read and returns the voice. It also gives the value the source should have there, worked out
// from the engine after play.
struct SourceCase {
    std::string name;
    uint32_t source;
    Params params;
    // Plays the engine to the tick to read; returns the voice.
    std::function<uint32_t(PolyEngine&)> play;
    std::function<double(const PolyEngine&, uint32_t)> expected;
    bool abs_curve =
        false;  // routed through Abs, so a source swinging below 0 keeps the voice sounding
};

// Each source routed to Amp at depth 1: the Amp sum is not smoothed, so at any tick it is the
// source as the matrix read it.
TEST(ModRouting, SourcesAsTheEngineAssemblesThem) {
    // Plays one note, read on voice 0, then three control ticks.
    const auto note = [](uint8_t key, float velocity = 0.8f) {
        return [=](PolyEngine& e) {
            e.handle_event(note_on_event(key, velocity));
            tick(e, 3);
            return 0u;
        };
    };
    // play and expected are stored as separate copies inside the case, so the phase that play
    // records is shared through a pointer for expected to see it.
    const auto chorus_phase = std::make_shared<uint32_t>(0);
    // For sources drawn at random, the expected value is what the engine assembled for the voice
    // before the matrix, so the check is that the matrix read that same value.
    const auto base = [](uint32_t source) {
        return [=](const PolyEngine& e, uint32_t v) {
            return PolyEngineProbe::base_sources(e, v)[source];
        };
    };
    const std::vector<SourceCase> cases = {
        {"Env",
         SRC_ENV,
         {},
         note(60),
         [](const PolyEngine& e, uint32_t v) {
             // Env must read the voice's own envelope level at that tick.
             return PolyEngineProbe::voice(e, v).envelope().level;
         }},
        {"LFO",
         SRC_LFO,
         {{VIBRATO_SPEED, 0.7f}},
         [](PolyEngine& e) {
             tick(e, 10);
             e.handle_event(note_on_event(60));
             tick(e);
             return 0u;
         },
         [](const PolyEngine& e, uint32_t) { return PolyEngineProbe::lfo_output(e); }},
        {"Velocity",
         SRC_VELOCITY,
         {},
         note(60, 0.55f),
         [](const PolyEngine&, uint32_t) { return double(0.55f); }},
        {"Key", SRC_KEY, {}, note(67), [](const PolyEngine&, uint32_t) { return 7.0 / 12.0; }},
        {"Mod Wheel",
         SRC_MOD_WHEEL,
         {},
         [](PolyEngine& e) {
             // Controller 1 at 100 arrives before the note and reads as 100/127.
             e.handle_event(channel_event(0xB0, 1, 100));
             e.handle_event(note_on_event(60));
             tick(e);
             return 0u;
         },
         [](const PolyEngine&, uint32_t) { return 100.0 / 127.0; }},
        {"Aftertouch takes the larger pressure",
         SRC_AFTERTOUCH,
         {},
         [](PolyEngine& e) {
             e.handle_event(note_on_event(60));
             // Channel pressure 90, then polyphonic pressure 20 on the playing key: the source
             // takes the larger, 90/127.
             e.handle_event(channel_event(0xD0, 90, 0));
             e.handle_event(channel_event(0xA0, 60, 20));
             tick(e);
             return 0u;
         },
         [](const PolyEngine&, uint32_t) { return 90.0 / 127.0; }},
        {"Note Random", SRC_NOTE_RANDOM, {}, note(60), base(SRC_NOTE_RANDOM)},
        {"Spread",
         SRC_SPREAD,
         {{WIDTH, 1}, {SPREAD, 0.6f}, {DIST, 0}},
         note(60),
         [](const PolyEngine&, uint32_t) { return -double(0.6f); }},
        {"Stack Pos",
         SRC_STACK_POS,
         {{WIDTH, 1}, {DIST, 0}},
         [](PolyEngine& e) {
             e.handle_event(note_on_event(60));
             tick(e);
             return 1u;
         },
         [](const PolyEngine&, uint32_t) { return 1.0; }},
        {"Gate", SRC_GATE, {}, note(60), [](const PolyEngine&, uint32_t) { return 1.0; }},
        {"Gate after the release",
         SRC_GATE,
         {{SUSTAIN, 1}},
         [](PolyEngine& e) {
             e.handle_event(note_on_event(60));
             tick(e, 3);
             e.handle_event(note_off_event(60));
             tick(e, 2);
             return 0u;
         },
         [](const PolyEngine&, uint32_t) { return 0.0; }},
        {"Voice Index",
         SRC_VOICE_INDEX,
         {},
         [](PolyEngine& e) {
             // Six notes are played and voice 5 is read.
             for (uint8_t k = 0; k < 6; ++k)
                 e.handle_event(note_on_event(static_cast<uint8_t>(60 + k)));
             tick(e);
             return 5u;
         },
         [](const PolyEngine&, uint32_t) { return 5.0 / 19.0; }},
        {"Delay",
         SRC_DELAY,
         {},
         [](PolyEngine& e) {
             e.handle_event(note_on_event(60));
             // 300 ticks in, the check in expected keeps this case from passing on a vibrato fade
             // still at 0.
             tick(e, 300);
             return 0u;
         },
         [](const PolyEngine& e, uint32_t v) {
             const double fade = PolyEngineProbe::voice(e, v).vibrato_fade();
             EXPECT_GT(fade, 0.2);
             return fade;
         }},
        {"Pitch Bend",
         SRC_PITCH_BEND,
         {},
         [](PolyEngine& e) {
             e.handle_event(bend_event(0.5f));
             e.handle_event(note_on_event(60));
             tick(e);
             return 0u;
         },
         [](const PolyEngine&, uint32_t) { return 0.5; }},
        {"Chorus LFO",
         SRC_CHORUS_LFO,
         {},
         [chorus_phase](PolyEngine& e) {
             e.handle_event(note_on_event(60));
             tick(e, 39);
             // The lane LFO where the last tick reads it.
             *chorus_phase = PolyEngineProbe::bank(e, 0).lfo_phase(0);
             tick(e);
             return 0u;
         },
         [chorus_phase](const PolyEngine&, uint32_t) {
             // The lane phase counts a cycle in 2^32 steps, so q is the cycle fraction. 1 - 2|2q -
             // 1| is a triangle from -1 at q = 0 to 1 at q = 0.5.
             const double q = *chorus_phase / 4294967296.0;
             return 1.0 - 2.0 * std::fabs(2.0 * q - 1.0);
         },
         true},
        {"S&H", SRC_SAMPLE_HOLD, {{REPEAT, 1}}, note(60), base(SRC_SAMPLE_HOLD)},
        {"Constant", SRC_CONSTANT, {}, note(60), [](const PolyEngine&, uint32_t) { return 1.0; }},
    };
    // Two checks per case: the smoothed Amp against the expected level within 1e-12, and the
    // source record the matrix read against it exactly.
    for (const SourceCase& c : cases) {
        auto e = engine_with(c.params);
        set_route(*e, c.source, DEST_AMP, 1.0f);
        // With the curve set to Abs, the Amp sum is compared with |expected|, while the source
        // itself must still equal expected.
        if (c.abs_curve) e->set_param(mod_param(SLOT, SLOT_CURVE), 6.0f);
        const uint32_t v = c.play(*e);
        const double expected = c.expected(*e, v);
        EXPECT_NEAR(PolyEngineProbe::smoothed(*e, v)[DEST_AMP],
                    c.abs_curve ? std::fabs(expected) : expected, 1e-12)
            << c.name;
        EXPECT_EQ(PolyEngineProbe::full_sources(*e, v)[c.source], expected) << c.name;
    }
}

// A route's sum lands where a parameter change of the same size would: the routed engine and
// one with the parameter moved instead read the same at the tick, or render the same from it.
struct DestCase {
    std::string name;
    uint32_t dest;
    float depth;
    Params routed;  // the parameters under the route
    Params moved;   // the same with the parameter moved by the route's sum instead
    // Control ticks both engines play after the note before they are read.
    uint32_t ticks;
    std::function<std::vector<double>(PolyEngine&)> read;
    // What the routed engine reads, from what the moved one reads; most read the same.
    std::function<double(double)> relate = [](double x) { return x; };
    // Played into the moved engine before the note, where a bend stands for a pitch route.
    std::vector<EngineEvent> moved_events = {};
};

TEST(ModRouting, DestinationsMoveWhatTheirParametersMove) {
    // Wraps a reader of one number so every case returns a vector.
    const auto one = [](auto read) {
        return [read](PolyEngine& e) { return std::vector<double>{read(e)}; };
    };
    const auto lane_pitch =
        one([](PolyEngine& e) { return VoiceProbe::pitch(PolyEngineProbe::voice(e, 0)); });
    // The next eight ticks of sound, both channels.
    const auto heard = [](PolyEngine& e) {
        // Renders eight control periods of stereo from the tick reached and returns left, then
        // right, so every sample is compared.
        std::vector<float> left(8 * CONTROL_PERIOD), right(8 * CONTROL_PERIOD);
        float* channels[] = {left.data(), right.data()};
        e.render(channels, 2, static_cast<uint32_t>(left.size()));
        std::vector<double> out(left.begin(), left.end());
        out.insert(out.end(), right.begin(), right.end());
        return out;
    };
    const auto level =
        one([](PolyEngine& e) { return PolyEngineProbe::voice(e, 0).envelope().level; });
    // Phase moved over the last tick, of the vibrato LFO and of the repeat clock.
    const auto lfo_step = one([](PolyEngine& e) {
        // Phase advance over one more tick. Adding 1 before fmod keeps a step that wraps past 1 in
        // [0, 1).
        const double before = PolyEngineProbe::lfo_phase(e);
        tick(e);
        return std::fmod(PolyEngineProbe::lfo_phase(e) - before + 1.0, 1.0);
    });
    const auto repeat_step = one([](PolyEngine& e) {
        const double before = PolyEngineProbe::repeat_phase(e);
        tick(e);
        return std::fmod(PolyEngineProbe::repeat_phase(e) - before + 1.0, 1.0);
    });
    const uint32_t settle = static_cast<uint32_t>(0.2 * CR);
    // Balance 0 sounds oscillator 1 alone, balance 1 oscillator 2 alone; a bend of 0.75 is the
    // route's 1.5 semitones.
    const Params first_alone = {{BALANCE, 0}}, second_alone = {{BALANCE, 1}};
    // Moved engines get this bend where the routed ones get a pitch route.
    const std::vector<EngineEvent> bend = {bend_event(0.75f)};
    // Each row pairs a Constant route with a parameter change of the same size. For example, Low
    // Pass at depth 0.25 matches moving LOW_PASS from 5 to 6, and Cutoff moves both filters by
    // that step. Lane pitch counts 12 semitones per unit, so in the Pitch row the routed reading
    // is 1.5/12 higher.
    const std::vector<DestCase> cases = {
        // Depth 0.5 on a pitch destination: 12 x 0.125 = 1.5 semitones.
        {"Pitch", DEST_PITCH, 0.5f, {}, {}, 1, lane_pitch, [](double x) { return x + 1.5 / 12.0; }},
        {"VCO 1 Pitch moves oscillator 1", DEST_VCO1_PITCH, 0.5f, first_alone, first_alone, 1,
         heard, [](double x) { return x; }, bend},
        {"VCO 1 Pitch leaves oscillator 2", DEST_VCO1_PITCH, 0.5f, second_alone, second_alone, 1,
         heard},
        {"VCO 2 Pitch moves oscillator 2", DEST_VCO2_PITCH, 0.5f, second_alone, second_alone, 1,
         heard, [](double x) { return x; }, bend},
        {"VCO 2 Pitch leaves oscillator 1", DEST_VCO2_PITCH, 0.5f, first_alone, first_alone, 1,
         heard},
        {"Pitch moves both oscillators",
         DEST_PITCH,
         0.5f,
         {},
         {},
         1,
         heard,
         [](double x) { return x; },
         bend},
        // Oscillator 2 off unison, where any balance would sound alike.
        {"Balance",
         DEST_BALANCE,
         0.3f,
         {{BALANCE, 0.2f}, {VCO2, 0.4f}},
         {{BALANCE, 0.2f + 0.3f}, {VCO2, 0.4f}},
         1,
         heard},
        {"Low Pass", DEST_LOW_PASS, 0.25f, {{LOW_PASS, 5}}, {{LOW_PASS, 6}}, 1, heard},
        {"High Pass",
         DEST_HIGH_PASS,
         0.25f,
         {{HIGH_PASS, 2}, {STOP, 0}},
         {{HIGH_PASS, 3}, {STOP, 0}},
         1,
         heard},
        {"Cutoff moves both filters",
         DEST_CUTOFF,
         0.25f,
         {{LOW_PASS, 5}, {HIGH_PASS, 1}},
         {{LOW_PASS, 6}, {HIGH_PASS, 2}},
         1,
         heard},
        {"Reso", DEST_RESO, 0.3f, {{RESO, 0.4f}}, {{RESO, 0.4f + 0.3f}}, 1, heard},
        {"Filter Env",
         DEST_FILTER_ENV,
         0.3f,
         {{ENV, 0.2f}, {LOW_PASS, 4}},
         {{ENV, 0.2f + 0.3f}, {LOW_PASS, 4}},
         5,
         heard},
        {"Attack", DEST_ATTACK, 0.3f, {{ATTACK, 0.2f}}, {{ATTACK, 0.2f + 0.3f}}, 20, level},
        {"Decay", DEST_DECAY, -0.3f, {{DECAY, 0.6f}}, {{DECAY, 0.6f - 0.3f}}, 200, level},
        {"Env Length",
         DEST_ENV_LENGTH,
         0.2f,
         {{ATTACK, 0.1f}, {DECAY, 0.3f}},
         {{ATTACK, 0.1f + 0.2f}, {DECAY, 0.3f + 0.2f}},
         400,
         level},
        {"Vibrato Depth",
         DEST_VIBRATO_DEPTH,
         0.3f,
         {{VIBRATO, 1}, {VIBRATO_DEPTH, 0.2f}},
         {{VIBRATO, 1}, {VIBRATO_DEPTH, 0.2f + 0.3f}},
         50,
         lane_pitch},
        {"Vibrato Speed",
         DEST_VIBRATO_SPEED,
         0.3f,
         {{VIBRATO_SPEED, 0.2f}},
         {{VIBRATO_SPEED, 0.2f + 0.3f}},
         settle,
         lfo_step},
        {"Repeat Rate",
         DEST_REPEAT_RATE,
         0.3f,
         {{REPEAT, 1}, {REPEAT_SPEED, 0.2f}},
         {{REPEAT, 1}, {REPEAT_SPEED, 0.2f + 0.3f}},
         settle,
         repeat_step},
    };
    // The engines start from their own parameters, and only the moved one gets the events, before
    // the note. Both then play the same note and the same number of ticks.
    for (const DestCase& c : cases) {
        auto routed = engine_with(c.routed);
        set_route(*routed, SRC_CONSTANT, c.dest, c.depth);
        auto moved = engine_with(c.moved);
        for (const EngineEvent& ev : c.moved_events) moved->handle_event(ev);
        for (PolyEngine* e : {routed.get(), moved.get()}) {
            e->handle_event(note_on_event(60));
            tick(*e, c.ticks);
        }
        const std::vector<double> want = c.read(*moved), got = c.read(*routed);
        ASSERT_EQ(got.size(), want.size()) << c.name;
        double loudest = 0.0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const double expected = c.relate(want[i]);
            loudest = std::max(loudest, std::fabs(expected));
            // The tolerance is 1e-6 absolute below magnitude 1 and relative above it.
            ASSERT_NEAR(got[i], expected, 1e-6 * std::max(1.0, std::fabs(expected)))
                << c.name << " at " << i;
        }
        // Rendered cases must also be heard, since two silent engines would match trivially.
        if (got.size() > 1) {
            EXPECT_GT(loudest, 0.01) << c.name << ": the note is heard";
        }
    }
}

TEST(ModRouting, AmpAndPanTakeTheirClampedSums) {
    struct Case {
        const char* name;
        uint32_t dest;
        float depth;
        uint32_t slots;
        double amp, left, right;
    };
    const double s2 = std::numbers::sqrt2;
    // A pan sum p sets the angle (p + 1)·π/4, and the gains are √2·cos and √2·sin of it. So p = 0
    // gives 1 and 1, p = 0.5 gives 3π/8, and a sum clamped to 1 gives π/2: left ≈ 0, right √2.
    const double a = (0.5 + 1.0) * std::numbers::pi / 4.0;
    const Case cases[] = {
        {"Amp", DEST_AMP, 0.5f, 1, 0.5, 1.0, 1.0},
        {"Amp from all eight slots clamps at 1", DEST_AMP, 1.0f, 8, 1.0, 1.0, 1.0},
        {"Amp below 0 is silence", DEST_AMP, -1.0f, 1, 0.0, 1.0, 1.0},
        {"Pan", DEST_PAN, 0.5f, 1, -1.0, s2 * std::cos(a), s2 * std::sin(a)},
        {"Pan from all eight slots clamps at the right", DEST_PAN, 1.0f, 8, -1.0,
         s2 * std::cos(std::numbers::pi / 2), s2},
    };
    for (const Case& c : cases) {
        auto e = engine_with({});
        // Each of the first `slots` slots routes Constant to the destination, so eight slots at
        // depth 1 sum to 8 before the clamp.
        for (uint32_t slot = 0; slot < c.slots; ++slot) {
            e->set_param(mod_param(slot, SLOT_ON), 1.0f);
            e->set_param(mod_param(slot, SLOT_SOURCE), static_cast<float>(SRC_CONSTANT));
            e->set_param(mod_param(slot, SLOT_DEST), static_cast<float>(c.dest));
            e->set_param(mod_param(slot, SLOT_DEPTH), c.depth);
        }
        e->handle_event(note_on_event(60));
        tick(*e);
        const Voice& v = PolyEngineProbe::voice(*e, 0);
        // Pan cases use -1 to skip this check: with no Amp route, Amp follows the envelope, which
        // the table does not fix.
        if (c.amp >= 0.0) {
            EXPECT_DOUBLE_EQ(VoiceProbe::amp(v), c.amp) << c.name;
        }
        EXPECT_NEAR(VoiceProbe::left_target(v), c.left, 1e-12) << c.name;
        EXPECT_NEAR(VoiceProbe::right_target(v), c.right, 1e-12) << c.name;
    }
}

}  // namespace
}  // namespace engine
