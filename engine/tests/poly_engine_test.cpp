/*
 * Tests `PolyEngine` from outside and through `PolyEngineProbe`. The checks cover refusal of bad
 * sample rates and the control-tick grid that runs on the first frame and every 32 frames after.
 * They also cover rendering invariants: exact zeros when silent, no change from slicing, channel
 * layout, and exact gain scaling. Parameter handling is checked for unknown indices, non-finite
 * values and stepped clamping. Tempo filtering, reset and peak metering complete the set. Each
 * test builds fresh engines at the shared `RATE`, so results depend on no other test.
 */
#include "engine/src/poly_engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/tests/poly_engine_probe.hpp"
#include "engine/tests/test_rate.hpp"

namespace engine {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

std::unique_ptr<PolyEngine> make_engine() { return std::make_unique<PolyEngine>(RATE); }

// Renders frames into channel_count buffers pre-filled with a sentinel.
std::vector<std::vector<float>> render_channels(PolyEngine& e, uint32_t channel_count,
                                                uint32_t frames) {
    // Every sample starts as 7.0, so any sample the engine fails to write stays visibly non-zero
    // in the checks.
    std::vector<std::vector<float>> buffers(channel_count, std::vector<float>(frames, 7.0f));
    std::vector<float*> channels;
    for (auto& b : buffers) {
        channels.push_back(b.data());
    }
    e.render(channels.data(), channel_count, frames);
    return buffers;
}

float peak_of(const std::vector<float>& x) {
    float peak = 0.0f;
    for (const float v : x) {
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

TEST(PolyEngineConstruction, RefusesRatesThatAreNotPositive) {
    for (const double rate :
         {0.0, -44100.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        try {
            PolyEngine engine(rate);
            ADD_FAILURE() << "accepted " << rate;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()).rfind("sample rate must be positive, not ", 0), 0u)
                << e.what();
        }
    }
    try {
        PolyEngine engine(-2.5);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        // The full message shows how the rejected value is formatted.
        EXPECT_STREQ(e.what(), "sample rate must be positive, not -2.5");
    }
}

struct TickCase {
    std::vector<uint32_t> slices;
    uint32_t ticks;
};

class ControlGrid : public ::testing::TestWithParam<TickCase> {};

// The vibrato LFO advances once per control tick, so its phase counts the ticks.
TEST_P(ControlGrid, TicksEveryThirtyTwoFramesAcrossSlices) {
    auto engine = make_engine();
    for (const uint32_t n : GetParam().slices) {
        render_channels(*engine, 2, n);
    }
    // The probe's LFO phase divided by this per-tick advance gives the number of control ticks
    // that ran.
    const double step = 2.0 * std::pow(7.5, 0.5) / (RATE / 32.0);
    EXPECT_NEAR(PolyEngineProbe::lfo_phase(*engine) / step, GetParam().ticks, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Table, ControlGrid,
                         ::testing::Values(TickCase{{}, 0}, TickCase{{0}, 0}, TickCase{{1}, 1},
                                           TickCase{std::vector<uint32_t>(32, 1), 1},
                                           TickCase{std::vector<uint32_t>(33, 1), 2},
                                           TickCase{{32}, 1}, TickCase{{33}, 2}, TickCase{{64}, 2},
                                           TickCase{{65}, 3}, TickCase{{31, 2}, 2},
                                           TickCase{{100, 0, 28}, 4}, TickCase{{129}, 5}));

TEST(PolyEngineRender, ResetRestartsTheControlGrid) {
    auto engine = make_engine();
    render_channels(*engine, 2, 40);
    engine->reset();
    // One frame after reset yields exactly one tick, so reset zeroes both the LFO phase and the
    // position in the 32-frame grid.
    render_channels(*engine, 2, 1);
    const double step = 2.0 * std::pow(7.5, 0.5) / (RATE / 32.0);
    EXPECT_NEAR(PolyEngineProbe::lfo_phase(*engine) / step, 1.0, 1e-6);
}

TEST(PolyEngineRender, SilenceIsExactZeros) {
    auto engine = make_engine();
    for (const auto& channel : render_channels(*engine, 2, 300)) {
        for (const float x : channel) {
            ASSERT_EQ(x, 0.0f);
            // Negative zero is refused too, so silence must be a true +0.0 and not a cancelled
            // product.
            ASSERT_FALSE(std::signbit(x));
        }
    }
}

TEST(PolyEngineRender, FinishedNotesReturnToExactZeros) {
    auto engine = make_engine();
    engine->handle_event(note_on_event(60));
    EXPECT_GT(peak_of(render_channels(*engine, 1, 4800)[0]), 0.01f);
    engine->handle_event(note_off_event(60));
    // After 9600 frames of release every voice must be free, and the next block must hold no
    // residual denormal or tail values.
    render_channels(*engine, 1, 9600);
    EXPECT_EQ(PolyEngineProbe::states(*engine), std::string(VOICE_COUNT, '.'));
    EXPECT_EQ(peak_of(render_channels(*engine, 1, 256)[0]), 0.0f);
}

TEST(PolyEngineRender, ZeroChannelsOrFramesRenderNothing) {
    auto engine = make_engine();
    engine->handle_event(note_on_event(60));
    // With zero channels a null channel array is accepted. Neither zero channels nor zero frames
    // may write, and the LFO phase staying 0 shows no control tick ran either.
    engine->render(nullptr, 0, 64);
    float buffer[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    float* channels[] = {buffer};
    engine->render(channels, 0, 4);
    engine->render(channels, 1, 0);
    EXPECT_EQ(buffer[0], 7.0f);
    EXPECT_EQ(PolyEngineProbe::lfo_phase(*engine), 0.0);
}

// The default patch uses no noise, so two engines render the same samples.
TEST(PolyEngineRender, MonoAndExtraChannelsCarryTheMonoMix) {
    auto mono_engine = make_engine();
    auto wide_engine = make_engine();
    for (PolyEngine* e : {mono_engine.get(), wide_engine.get()}) {
        e->set_param(WIDTH, 2);  // a stack, so the mix is a sum of lanes
        e->handle_event(note_on_event(57));
    }
    const auto mono = render_channels(*mono_engine, 1, 2000);
    const auto wide = render_channels(*wide_engine, 3, 2000);
    ASSERT_GT(peak_of(mono[0]), 0.01f);
    // The third channel must equal the one-channel render sample for sample, while channels 0 and
    // 1 each carry sound.
    EXPECT_EQ(wide[2], mono[0]);
    EXPECT_EQ(wide[0].size(), 2000u);
    EXPECT_GT(peak_of(wide[0]), 0.01f);
    EXPECT_GT(peak_of(wide[1]), 0.01f);
}

TEST(PolyEngineRender, SlicingDoesNotChangeTheOutput) {
    auto whole = make_engine();
    auto sliced = make_engine();
    for (PolyEngine* e : {whole.get(), sliced.get()}) {
        e->handle_event(note_on_event(64));
    }
    const auto expected = render_channels(*whole, 2, 1000);
    std::vector<float> left;
    // These slices add up to 1000 frames and cut the control grid at uneven points. The left
    // channel must match one whole render exactly.
    for (const uint32_t n : {1u, 7u, 64u, 65u, 3u, 200u, 660u}) {
        const auto part = render_channels(*sliced, 2, n);
        left.insert(left.end(), part[0].begin(), part[0].end());
    }
    EXPECT_EQ(left, expected[0]);
}

TEST(PolyEngineRender, GainScalesTheOutput) {
    auto unity = make_engine();
    auto half = make_engine();
    half->set_param(GAIN, 0.5f);
    for (PolyEngine* e : {unity.get(), half.get()}) {
        e->handle_event(note_on_event(60));
    }
    const auto a = render_channels(*unity, 1, 1000)[0];
    const auto b = render_channels(*half, 1, 1000)[0];
    for (size_t i = 0; i < a.size(); ++i) {
        // Halving a float is exact, so the test demands bit-equal samples and leaves no room for
        // gain applied in a different order.
        ASSERT_EQ(b[i], a[i] * 0.5f) << i;
    }
}

TEST(PolyEngineParams, IndicesThatNameNoParameterChangeNothing) {
    auto plain = make_engine();
    auto poked = make_engine();
    // `FIX`, the index count, 500 and the largest index must all be ignored, so both engines
    // render identical buffers.
    for (const uint32_t index : {uint32_t{FIX}, curves::PARAM_INDEX_COUNT, 500u, 0xFFFFFFFFu}) {
        poked->set_param(index, 1.0f);
    }
    for (PolyEngine* e : {plain.get(), poked.get()}) {
        e->handle_event(note_on_event(60));
    }
    EXPECT_EQ(render_channels(*plain, 2, 2000), render_channels(*poked, 2, 2000));
}

struct NonFiniteCase {
    uint32_t index;
    std::function<double(const PolyEngine&)> read;
};

TEST(PolyEngineParams, NonFiniteValuesAreIgnored) {
    const std::vector<NonFiniteCase> cases = {
        {ATTACK, [](const PolyEngine& e) { return PolyEngineProbe::params(e).attack; }},
        {SCALE, [](const PolyEngine& e) { return double(PolyEngineProbe::params(e).scale); }},
        {GAIN, [](const PolyEngine& e) { return PolyEngineProbe::gain(e); }},
        {WIDTH, [](const PolyEngine& e) { return double(PolyEngineProbe::stack_size(e)); }},
        {curves::mod_param(0, curves::SLOT_DEPTH),
         [](const PolyEngine& e) { return PolyEngineProbe::slot(e, 0).depth; }},
        {TRIM, [](const PolyEngine& e) { return double(PolyEngineProbe::fx(e).params().trim_db); }},
        {REVERB_DECAY,
         [](const PolyEngine& e) { return double(PolyEngineProbe::fx(e).params().reverb_decay); }},
    };
    // Each case uses a fresh engine and records the default first. NaN and both infinities must
    // each leave the value unchanged.
    for (const NonFiniteCase& c : cases) {
        auto engine = make_engine();
        const double before = c.read(*engine);
        for (const float bad : {std::numeric_limits<float>::quiet_NaN(), INF, -INF}) {
            engine->set_param(c.index, bad);
            EXPECT_EQ(c.read(*engine), before) << "index " << c.index << " value " << bad;
        }
    }
}

TEST(PolyEngineParams, SteppedValuesAreClampedToTheirLastLabel) {
    auto engine = make_engine();
    // A value of 9 lies past every stepped range and must clamp to the last label rather than wrap
    // or be refused.
    engine->set_param(SCALE, 9.0f);
    engine->set_param(SELECT, 9.0f);
    engine->set_param(TUNING, 9.0f);
    engine->set_param(DIST, 9.0f);
    EXPECT_EQ(PolyEngineProbe::params(*engine).scale, 4);
    EXPECT_EQ(PolyEngineProbe::params(*engine).select, 5);
    EXPECT_EQ(PolyEngineProbe::params(*engine).vco2.tuning, 2);
    engine->set_param(WIDTH, 2.0f);
    engine->set_param(DIST, 9.0f);
    engine->handle_event(note_on_event(60));
    // Dist clamps to Rnd: positions are random, not the Lin -1, 0, 1.
    EXPECT_NE(PolyEngineProbe::spread_position(*engine, 0), -1.0);
}

TEST(PolyEngineTempo, OnlyFinitePositiveTemposAreTaken) {
    auto engine = make_engine();
    for (const double bpm :
         {90.0, std::nan(""), -10.0, 0.0, std::numeric_limits<double>::infinity()}) {
        // 90 is taken first. NaN, a negative tempo, zero and infinity must each leave the stored
        // tempo at 90 after a short render.
        engine->set_tempo(bpm);
        render_channels(*engine, 2, 16);
        EXPECT_EQ(PolyEngineProbe::fx(*engine).stored_tempo(), 90.0f) << bpm;
    }
}

TEST(PolyEngineReset, ReturnsToSilenceWithFreeVoices) {
    auto engine = make_engine();
    engine->set_param(WIDTH, 3.0f);
    engine->handle_event(note_on_event(60));
    // Controller 64 at full value is the MIDI sustain pedal. Reset must free the voices even with
    // the pedal held.
    engine->handle_event(channel_event(0xB0, 64, 127));
    render_channels(*engine, 2, 1000);
    engine->reset();
    EXPECT_EQ(PolyEngineProbe::states(*engine), std::string(VOICE_COUNT, '.'));
    for (const auto& channel : render_channels(*engine, 2, 256)) {
        EXPECT_EQ(peak_of(channel), 0.0f);
    }
    // A width of 3 maps to a stack of 4 voices, and reset must not touch parameters.
    EXPECT_EQ(PolyEngineProbe::stack_size(*engine), 4u);  // parameters stay
}

TEST(PolyEnginePeaks, TakePeakReadsTheDryMixOnce) {
    auto engine = make_engine();
    engine->handle_event(note_on_event(60));
    const auto out = render_channels(*engine, 2, 2000);
    const auto [left, right] = engine->take_peak();
    // The peak equals the largest sample actually rendered on each side. A second take returns
    // zeros because taking clears it, while `output_level` stays positive.
    EXPECT_EQ(left, peak_of(out[0]));
    EXPECT_EQ(right, peak_of(out[1]));
    EXPECT_EQ(engine->take_peak(), (std::pair<float, float>{0.0f, 0.0f}));
    EXPECT_GT(engine->output_level(), 0.0);
}

}  // namespace
}  // namespace engine
