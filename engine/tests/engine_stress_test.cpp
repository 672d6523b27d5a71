/*
 * Stress tests for PolyEngine that drive it with a seeded random stream of valid and malformed
 * events, parameter changes and uneven render slices. After every slice they check that at most 16
 * voices sound and that each sample is finite and bounded. After each run, every key is released
 * and the pedal lifted; no voice may stay gated, and with sustain off all voices must free.
 * Further tests flood note-ons, hold the pedal through many notes, and sweep every modulation
 * route and scaler.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "curves/src/mod_routes.hpp"
#include "engine/tests/poly_engine_probe.hpp"
#include "engine/tests/test_rate.hpp"

namespace engine {
namespace {

// Frames per checked block; the sample buffers in expect_sane_block are sized to it.
constexpr uint32_t BLOCK = 256;

// A random stream of well- and ill-formed events, parameter changes and slice boundaries.
class HostileHost {
public:
    // A fixed seed makes each run replay the same hostile stream.
    explicit HostileHost(uint32_t seed) : rng_(seed) {}

    // Uniform in [0, n - 1]; every caller passes n of at least 1.
    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
    uint8_t byte() { return static_cast<uint8_t>(below(256)); }

    float velocity() {
        static constexpr float VALUES[] = {
            std::numeric_limits<float>::quiet_NaN(), -1.0f, 0.0f, 0.3f, 1.0f, 7.0f,
            std::numeric_limits<float>::infinity()};
        // One call in three picks an edge value (NaN, negative, zero, above one, infinity); the
        // rest are uniform in [0, 1).
        return below(3) == 0 ? VALUES[below(7)]
                             : std::uniform_real_distribution<float>(0.0f, 1.0f)(rng_);
    }

    EngineEvent event() {
        // The 0..99 pick splits into 40% note-on, 35% note-off, 7% pedal, 5% bend, 8% random
        // channel bytes and 5% raw event fields.
        const uint32_t pick = below(100);
        if (pick < 40) {
            return note_on_event(byte(), velocity(), byte());
        }
        if (pick < 75) {
            return note_off_event(byte(), byte());
        }
        if (pick < 82) {
            // Status 0xB0 ORed with a channel gives a control change on one of 16 channels;
            // controller 64 is the sustain pedal, with a random value.
            return channel_event(static_cast<uint8_t>(0xB0 | below(16)), 64, byte());
        }
        if (pick < 87) {
            // One bend in four is NaN; the rest range past ±1 out to ±3.
            return bend_event(below(4) == 0
                                  ? std::numeric_limits<float>::quiet_NaN()
                                  : std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng_));
        }
        if (pick < 95) {
            return channel_event(byte(), byte(), byte());
        }
        return {byte(), byte(), byte(), byte(), velocity()};  // any kind, including unknown ones
    }

    void maybe_change_params(PolyEngine& e) {
        // Only about one slice in 20 changes a parameter.
        if (below(20) != 0) {
            return;
        }
        static constexpr uint32_t INDICES[] = {WIDTH,  MODE, LEGATO,     DIST,   SUSTAIN, LONG,
                                               REPEAT, SYNC, PORTAMENTO, BENDER, ATTACK,  DECAY};
        const uint32_t index = INDICES[below(12)];
        // WIDTH gets an integer 0..19; every other index gets 0, 0.5 or 1.
        e.set_param(index, index == WIDTH ? static_cast<float>(below(20))
                                          : static_cast<float>(below(3)) * 0.5f);
    }

    std::mt19937 rng_;
};

void expect_sane_block(PolyEngine& e, HostileHost& host, uint32_t events) {
    float left[BLOCK];
    float right[BLOCK];
    uint32_t pos = 0;
    while (pos < BLOCK) {
        // The slice is at least one frame long, so the loop always advances, and it is clamped to
        // BLOCK: pos 200 with a draw of 100 gives end 256.
        const uint32_t end = std::min(BLOCK, pos + 1 + host.below(BLOCK));
        for (uint32_t i = 0; i < events; ++i) {
            e.handle_event(host.event());
        }
        // Events arrive only before the first slice; later slices test boundaries alone.
        events = 0;
        host.maybe_change_params(e);
        // Offsetting the channel pointers makes each slice fill its own part of the block.
        float* channels[] = {left + pos, right + pos};
        e.render(channels, 2, end - pos);
        pos = end;
        ASSERT_LE(PolyEngineProbe::sounding_count(e), 16u);
    }
    for (uint32_t t = 0; t < BLOCK; ++t) {
        ASSERT_TRUE(std::isfinite(left[t]) && std::isfinite(right[t])) << t;
        ASSERT_LT(std::fabs(left[t]), 64.0f);
    }
}

// Every key off, pedal up: nothing may stay gated, and with a short release everything frees.
void expect_all_released(PolyEngine& e) {
    // All 256 key bytes are released, because the stream also sends keys above 127.
    for (uint32_t k = 0; k < 256; ++k) {
        e.handle_event(note_off_event(static_cast<uint8_t>(k)));
    }
    // The pedal goes up after the keys, so notes held only by sustain also lose their gate.
    e.handle_event(channel_event(0xB0, 64, 0));
    for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
        EXPECT_NE(PolyEngineProbe::state(e, v), VoiceState::Gated) << "voice " << v;
        EXPECT_FALSE(PolyEngineProbe::gate_request(e, v)) << "voice " << v;
    }
    e.set_param(SUSTAIN, 0.0f);  // Sustain off: the 10 ms release
    // Half a second is far longer than the 10 ms release.
    render_frames(e, static_cast<uint32_t>(RATE / 2));
    // The probe writes '.' for each free voice.
    EXPECT_EQ(PolyEngineProbe::states(e), std::string(VOICE_COUNT, '.'));
    for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
        EXPECT_TRUE(PolyEngineProbe::voice(e, v).done) << "voice " << v;
    }
}

// Three seeds, 200 blocks each, with 0 to 11 events before each block.
TEST(EngineStress, RandomHostileStreamLeavesNoStuckVoice) {
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        auto engine = std::make_unique<PolyEngine>(RATE);
        HostileHost host(seed);
        for (uint32_t block = 0; block < 200; ++block) {
            expect_sane_block(*engine, host, host.below(12));
            // A failed ASSERT returns only from the helper, so the test checks for it here and
            // stops.
            if (HasFatalFailure()) {
                return;
            }
        }
        expect_all_released(*engine);
    }
}

TEST(EngineStress, ThousandsOfNoteOnsInOneBlock) {
    for (const float width : {0.0f, 3.0f, 15.0f}) {
        for (const float mode : {0.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " mode " << mode);
            auto engine = std::make_unique<PolyEngine>(RATE);
            engine->set_param(WIDTH, width);
            engine->set_param(MODE, mode);
            HostileHost host(7);
            // 5000 full-velocity note-ons on random keys must never raise the sounding count above
            // 16.
            for (uint32_t i = 0; i < 5000; ++i) {
                engine->handle_event(note_on_event(static_cast<uint8_t>(host.below(128)), 1.0f));
            }
            EXPECT_LE(PolyEngineProbe::sounding_count(*engine), 16u);
            render_frames(*engine, 4096);
            EXPECT_LE(PolyEngineProbe::sounding_count(*engine), 16u);
            expect_all_released(*engine);
        }
    }
}

TEST(EngineStress, SustainedNotesReleaseWithThePedal) {
    auto engine = std::make_unique<PolyEngine>(RATE);
    // The pedal goes down first, so every note-off leaves its voice sustained rather than
    // released.
    engine->handle_event(channel_event(0xB0, 64, 127));
    HostileHost host(11);
    for (uint32_t i = 0; i < 300; ++i) {
        const auto key = static_cast<uint8_t>(host.below(128));
        engine->handle_event(note_on_event(key));
        engine->handle_event(note_off_event(key));
        // Rendering every 16 notes lets envelopes move while sustained voices pile up.
        if (i % 16 == 0) {
            render_frames(*engine, 100);
        }
    }
    expect_all_released(*engine);
}

// Renders frames and checks that every sample is finite and bounded.
void expect_finite_and_bounded(PolyEngine& e, uint32_t frames, const char* what) {
    float left[256], right[256];
    float* channels[] = {left, right};
    // Frames are rendered in chunks of 64, so a count that is not a multiple of 64 rounds up.
    for (uint32_t done = 0; done < frames; done += 64) {
        e.render(channels, 2, 64);
        for (uint32_t t = 0; t < 64; ++t) {
            ASSERT_TRUE(std::isfinite(left[t]) && std::isfinite(right[t])) << what;
            // The bound applies to the sum of both sides.
            ASSERT_LT(std::fabs(left[t]) + std::fabs(right[t]), 32.0f) << what;
        }
    }
}

void set_slot(PolyEngine& e, uint32_t slot, float source, float dest, float curve, float scale_by,
              float scale_curve, float depth) {
    using curves::mod_param;
    // Turning the slot on comes first; the other six fields follow through mod_param indices.
    e.set_param(mod_param(slot, curves::SLOT_ON), 1.0f);
    e.set_param(mod_param(slot, curves::SLOT_SOURCE), source);
    e.set_param(mod_param(slot, curves::SLOT_DEST), dest);
    e.set_param(mod_param(slot, curves::SLOT_CURVE), curve);
    e.set_param(mod_param(slot, curves::SLOT_SCALE_BY), scale_by);
    e.set_param(mod_param(slot, curves::SLOT_SCALE_CURVE), scale_curve);
    e.set_param(mod_param(slot, curves::SLOT_DEPTH), depth);
}

// Every source to every destination through every curve, at both ends of the depth, while two
// notes (one a stack) sound: nothing leaves the finite, bounded range. Then every scaler.
TEST(EngineStress, EverySlotSettingStaysFiniteAndBounded) {
    auto e = std::make_unique<PolyEngine>(RATE);
    e->set_param(REPEAT, 1.0f);  // S&H moves too
    e->set_param(RESO, 0.9f);
    e->handle_event(note_on_event(40, 1.0f));
    // WIDTH changes after the first note, so only the second note is a stack.
    e->set_param(WIDTH, 3.0f);
    e->handle_event(note_on_event(88, 0.3f));
    e->handle_event(channel_event(0xB0, 1, 127));
    e->handle_event(bend_event(1.0f));
    for (uint32_t source = 0; source < curves::SOURCE_COUNT; ++source) {
        for (uint32_t dest = 0; dest < curves::DEST_COUNT; ++dest) {
            for (uint32_t curve = 0; curve < curves::CURVE_COUNT; ++curve) {
                for (const float depth : {-1.0f, 1.0f}) {
                    // The same route in slots 1 and 5 stacks the modulation.
                    set_slot(*e, 1, float(source), float(dest), float(curve), 0, 0, depth);
                    set_slot(*e, 5, float(source), float(dest), float(curve), 0, 0, depth);
                    expect_finite_and_bounded(*e, 64, "route");
                    if (HasFatalFailure()) {
                        ADD_FAILURE() << "source " << source << " dest " << dest << " curve "
                                      << curve << " depth " << depth;
                        return;
                    }
                }
            }
        }
    }
    // The outer loop's bound is inclusive, so scale_by also takes the value SOURCE_COUNT.
    for (uint32_t scale_by = 0; scale_by <= curves::SOURCE_COUNT; ++scale_by) {
        for (uint32_t curve = 0; curve < curves::CURVE_COUNT; ++curve) {
            for (uint32_t slot = 0; slot < curves::SLOT_COUNT; ++slot) {
                // Modulo 16 and 17 spread sources and destinations across the slots: scale_by 2,
                // curve 1, slot 3 gives source 5, dest 10 and depth -1.
                set_slot(*e, slot, float((scale_by + slot) % 16), float((curve + 3 * slot) % 17),
                         float(curve), float(scale_by), float(curve), slot % 2 ? -1.0f : 1.0f);
            }
            expect_finite_and_bounded(*e, 128, "scalers");
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace engine
