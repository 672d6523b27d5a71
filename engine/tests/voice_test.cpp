/*
 * Checks a voice's control pieces against closed-form times and levels at 44.1 kHz with one
 * control tick every 32 samples. The pieces are the envelope's attack, decay and release, the
 * vibrato LFO and the repeat clock alone, and a whole Voice's done flag, pan, glide, bender,
 * repeat gate, vibrato delay and steal fade. VoiceRig drives a Voice in a fixed order on each
 * tick: gate edge, control_tick, then the Amp sum taken from the fresh envelope level, then
 * update_lane. VoiceProbe reads the private fields the assertions need.
 */
#include "engine/src/voice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "curves/src/control_curves.hpp"
#include "engine/src/bank.hpp"
#include "engine/tests/voice_probe.hpp"

namespace engine {
namespace {

using curves::C2_HZ;
using curves::sync_division_label;
using curves::sync_rate_hz;

// 44.1 kHz keeps the envelope's end points off the control grid, so tick counts are exact.
constexpr double VOICE_RATE = 44100.0;
// 44100 / 32 = 1378.125 ticks per second; the literal 32 assumes the engine's control period.
constexpr double VOICE_CR = VOICE_RATE / 32.0;

// Attack knob, long switch, and the seconds the attack should take to reach full level.
struct AttackCase {
    double attack;
    bool long_env;
    double seconds;
};

class EnvelopeAttack : public ::testing::TestWithParam<AttackCase> {};

TEST_P(EnvelopeAttack, ReachesFullLevelAfterTheAttackTime) {
    const AttackCase c = GetParam();
    Envelope env;
    env.dt = 1.0 / VOICE_CR;
    const EnvelopeSettings settings{c.attack, 1.0, false, c.long_env};
    uint32_t ticks = 0;
    // The first tick carries the trigger and counts as a tick, so `ticks` includes it: 2 ms is
    // 0.002 × 1378.125 = 2.76, giving 3 ticks.
    env.tick(true, true, settings);
    ++ticks;
    while (env.stage == EnvStage::Attack && ticks < 100000) {
        env.tick(true, false, settings);
        ++ticks;
    }
    EXPECT_EQ(ticks, static_cast<uint32_t>(std::ceil(c.seconds * VOICE_CR)));
    // The level must land on exactly 1.0, not just near it, when the stage leaves Attack.
    EXPECT_EQ(env.level, 1.0);
}

// Attack 0 gives 2 ms and attack 1 gives 1 s; long multiplies both by 11; a negative knob acts as
// 0. Attack 0.5 gives 0.002 × √500 ≈ 44.7 ms, the geometric mean of 2 ms and 1 s, so the time is
// exponential in the knob.
INSTANTIATE_TEST_SUITE_P(Table, EnvelopeAttack,
                         ::testing::Values(AttackCase{0.0, false, 0.002},
                                           AttackCase{1.0, false, 1.0},
                                           AttackCase{0.0, true, 0.022},
                                           AttackCase{1.0, true, 11.0},
                                           AttackCase{-0.5, false, 0.002},
                                           AttackCase{0.5, false, 0.002 * std::sqrt(500.0)}));

struct FallCase {
    const char* name;
    bool gate;
    double decay;
    bool sustain;
    bool long_env;
    // A time constant of 0 means the level holds.
    double time_constant;  // 0: the level holds
};

class EnvelopeFall : public ::testing::TestWithParam<FallCase> {};

TEST_P(EnvelopeFall, FallsWithItsTimeConstant) {
    const FallCase c = GetParam();
    Envelope env;
    env.dt = 1.0 / VOICE_CR;
    env.level = 1.0;
    env.stage = EnvStage::Decay;
    env.tick(c.gate, false, {0.0, c.decay, c.sustain, c.long_env});
    // A single tick from level 1 must fall by exactly exp(-dt/τ), so decay and release are
    // one-pole falls.
    const double expected = c.time_constant == 0.0 ? 1.0 : std::exp(-env.dt / c.time_constant);
    EXPECT_NEAR(env.level, expected, 1e-12) << c.name;
    EXPECT_EQ(env.stage, c.gate ? EnvStage::Decay : EnvStage::Release) << c.name;
}

// Decay 1 holds and decay 0 falls with 0.15 s. Decay 0.5 long gives 0.15 / 0.125 × 11 = 13.2 s.
// Release without sustain is 10 ms whatever long says; with sustain it is 0.3 s, and 3.3 s with
// long.
INSTANTIATE_TEST_SUITE_P(
    Table, EnvelopeFall,
    ::testing::Values(FallCase{"decay 1 holds", true, 1.0, false, false, 0.0},
                      FallCase{"decay 1 holds with long", true, 1.0, false, true, 0.0},
                      FallCase{"decay 0", true, 0.0, false, false, 0.15},
                      FallCase{"decay 0.5 long", true, 0.5, false, true, 0.15 / 0.125 * 11.0},
                      FallCase{"short release", false, 1.0, false, false, 0.01},
                      FallCase{"short release ignores long", false, 1.0, false, true, 0.01},
                      FallCase{"sustain release", false, 1.0, true, false, 0.3},
                      FallCase{"sustain release long", false, 1.0, true, true, 3.3}));

// A released level ends in exact 0 at -400 dB (46 time constants), instead of falling on for
// ever or standing on the smallest double, which keeps the voice active for its Amp routes.
TEST(EnvelopeFall, ReleaseEndsInExactZeroAtMinus400Decibels) {
    Envelope env;
    env.dt = 1.0 / VOICE_CR;
    env.level = 1.0;
    uint32_t ticks = 0;
    while (env.level != 0.0 && ticks < 100000) {
        env.tick(false, false, {0.0, 1.0, false, false});
        ++ticks;
    }
    EXPECT_EQ(env.level, 0.0);
    // ln(1e20) ≈ 46.05 time constants is 400 dB; at τ = 0.01 s that is 46.05 × 0.01 × 1378.125 =
    // 634.6, so 635 ticks.
    EXPECT_EQ(ticks, static_cast<uint32_t>(std::ceil(std::log(1e20) * 0.01 * VOICE_CR)));
}

TEST(EnvelopeRetrigger, TriggerRestartsTheAttackFromTheCurrentLevel) {
    Envelope env;
    env.dt = 1.0 / VOICE_CR;
    env.level = 0.4;
    env.stage = EnvStage::Release;
    // Retriggered from release at 0.4, the level climbs from there rather than restarting at zero.
    env.tick(true, true, {0.0, 1.0, false, false});
    EXPECT_GT(env.level, 0.4);
}

// A voice ticked as the renderer would, with default smoothed sums (Amp follows the envelope).
struct VoiceRig {
    Bank bank = make_bank(VOICE_RATE);
    Voice voice{VOICE_RATE, true};
    VoiceParams params{};
    DestSums sums{};
    // True only for the first update_lane, the tick on which the pan gains jump instead of
    // ramping.
    bool first = true;

    void tick(bool gate, double pitch = 0.0, bool repeat_high = true, bool wrapped = false) {
        // gate_rise is set only on a low-to-high edge, as a new note would set it.
        if (gate && !voice.gate) {
            voice.gate_rise = true;
        }
        voice.gate = gate;
        // `pitch` is in octaves above C2: the glide test below expects 1 to head for 2 × C2 and 2
        // for 4 × C2.
        voice.control_tick(pitch, repeat_high, wrapped, params, nullptr);
        // The Amp sum is taken after control_tick, so it follows this tick's envelope level.
        sums[DEST_AMP] = voice.envelope().level;
        voice.update_lane(0.0, sums, first, params, bank, 0);
        first = false;
    }
};

// With the gate low and nothing sounding, one tick marks the voice done. After ten gated ticks it
// sounds again; on release it counts consecutive ticks with amp ≤ 0.01 and must be done on the
// fourth.
TEST(VoiceDone, SilentVoiceIsDoneAtItsFirstTickAndAfterFourQuietTicks) {
    VoiceRig rig;
    rig.voice.done = false;
    rig.tick(false);
    EXPECT_TRUE(rig.voice.done);

    for (int i = 0; i < 10; ++i) {
        rig.tick(true);
    }
    EXPECT_FALSE(rig.voice.done);
    // Release until the amplitude is at or below the threshold, then count quiet ticks.
    int quiet = 0;
    for (int i = 0; i < 1000 && !rig.voice.done; ++i) {
        rig.tick(false);
        quiet = VoiceProbe::amp(rig.voice) <= 0.01 ? quiet + 1 : 0;
    }
    EXPECT_TRUE(rig.voice.done);
    EXPECT_EQ(quiet, 4);
}

struct PanCase {
    double pan;
    double left;
    double right;
};

class VoicePan : public ::testing::TestWithParam<PanCase> {};

TEST_P(VoicePan, GainsFollowThePanSum) {
    const PanCase c = GetParam();
    VoiceRig rig;
    rig.sums[DEST_PAN] = c.pan;
    rig.tick(true);
    // The first tick jumps: the renderer starts at the gains and stays there.
    EXPECT_NEAR(VoiceProbe::left_start(rig.voice), c.left, 1e-12);
    EXPECT_NEAR(VoiceProbe::right_start(rig.voice), c.right, 1e-12);
    EXPECT_EQ(VoiceProbe::left_step(rig.voice), 0.0);
    EXPECT_EQ(VoiceProbe::right_step(rig.voice), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VoicePan,
    ::testing::Values(PanCase{0.0, 1.0, 1.0}, PanCase{-1.0, std::numbers::sqrt2, 0.0},
                      PanCase{1.0, 0.0, std::numbers::sqrt2},
                      PanCase{-7.0, std::numbers::sqrt2, 0.0},
                      PanCase{0.5, std::numbers::sqrt2* std::cos(3 * std::numbers::pi / 8),
                              std::numbers::sqrt2* std::sin(3 * std::numbers::pi / 8)}));

TEST(VoicePanRamp, LaterChangesRampOverOneControlPeriod) {
    VoiceRig rig;
    rig.tick(true);
    rig.sums[DEST_PAN] = -1.0;
    rig.tick(true);
    // From the previous target, 32 steps to the new one.
    EXPECT_EQ(VoiceProbe::left_start(rig.voice), 1.0);
    EXPECT_EQ(VoiceProbe::right_start(rig.voice), 1.0);
    EXPECT_NEAR(VoiceProbe::left_target(rig.voice), std::numbers::sqrt2, 1e-12);
    EXPECT_NEAR(VoiceProbe::right_target(rig.voice), 0.0, 1e-12);
    // The increment is (target − start) / 32: for the left gain, (√2 − 1) / 32 ≈ 0.01294 per
    // sample.
    EXPECT_NEAR(1.0 + 32.0 * VoiceProbe::left_step(rig.voice), std::numbers::sqrt2, 1e-12);
    EXPECT_NEAR(1.0 + 32.0 * VoiceProbe::right_step(rig.voice), 0.0, 1e-12);
    // The next tick with the same sum starts at that target and holds.
    rig.tick(true);
    EXPECT_NEAR(VoiceProbe::left_start(rig.voice), std::numbers::sqrt2, 1e-12);
    EXPECT_EQ(VoiceProbe::left_step(rig.voice), 0.0);
}

TEST(VoiceGlide, PortamentoGlidesFromTheLastFrequency) {
    VoiceRig rig;
    rig.params.portamento = 1;
    rig.tick(true, 0.0);
    // The first note starts at its own frequency.
    EXPECT_NEAR(rig.voice.glide().output, C2_HZ, 1e-9);  // the first note has nothing to glide from
    rig.tick(true, 1.0);
    const double after_one = rig.voice.glide().output;
    EXPECT_GT(after_one, C2_HZ);
    EXPECT_LT(after_one, 2.0 * C2_HZ);

    // The next tick should reach 4 × C2 at once.
    rig.params.glide_time = 0.0;  // coefficient 1: the target at once
    rig.tick(true, 2.0);
    EXPECT_NEAR(rig.voice.glide().output, 4.0 * C2_HZ, 1e-9);
}

TEST(VoiceGlide, StackedVoicesGlideFaster) {
    Glide single;
    single.cr = VOICE_CR;
    single.clear_cache();
    Glide stacked = single;
    // A scale of 0.15 must bring the stacked copy, which shares the cached state, nearer to 200 Hz
    // after the same two ticks.
    stacked.scale = 0.15;
    for (Glide* g : {&single, &stacked}) {
        g->tick(100.0, 0.5, true);
        g->tick(200.0, 0.5, true);
    }
    EXPECT_GT(stacked.output, single.output);
}

TEST(VoiceBender, GateRiseStartsTwentyHertzLowAndReturns) {
    VoiceRig rig;
    rig.params.bender = 1;
    rig.tick(true, 0.0);
    EXPECT_NEAR(rig.voice.glide().output, C2_HZ - 20.0, 1e-9);
    rig.tick(true, 0.0);
    // The −20 Hz offset falls with an 80 ms time constant; the exact equality after 2000 ticks
    // (about 18 τ) means it ends at zero rather than decaying for ever.
    EXPECT_NEAR(rig.voice.glide().output, C2_HZ - 20.0 * std::exp(-1.0 / (0.08 * VOICE_CR)), 1e-9);
    for (int i = 0; i < 2000; ++i) {
        rig.tick(true, 0.0);
    }
    EXPECT_EQ(rig.voice.glide().output, C2_HZ);
}

TEST(VoicePitch, NotANumberPitchPlaysC2) {
    VoiceRig rig;
    // A NaN pitch plays C2, and the voice's pitch stays finite.
    rig.tick(true, std::nan(""));
    EXPECT_EQ(rig.voice.glide().output, C2_HZ);
    EXPECT_TRUE(std::isfinite(VoiceProbe::pitch(rig.voice)));
}

TEST(VoiceRepeat, NoteStruckMidCycleStaysGatedUntilTheNextWrap) {
    VoiceRig rig;
    rig.params.repeat = 1;
    // The repeat latch keeps a mid-cycle note gated through the low half; after the wrap, only the
    // clock's high half gates it.
    rig.tick(true, 0.0, false, false);  // struck in the clock's low half
    EXPECT_TRUE(rig.voice.effective_gate);
    rig.tick(true, 0.0, false, false);
    EXPECT_TRUE(rig.voice.effective_gate);
    rig.tick(true, 0.0, true, true);  // the wrap ends the latch; the high half gates again
    EXPECT_TRUE(rig.voice.effective_gate);
    rig.tick(true, 0.0, false, false);
    EXPECT_FALSE(rig.voice.effective_gate);
}

TEST(VoiceVibratoDelay, FadeRisesOverSixHundredMilliseconds) {
    VoiceRig rig;
    rig.tick(true);
    EXPECT_EQ(rig.voice.vibrato_fade(), 0.0);
    // 0.6 × 1378.125 = 826.875 rounds up to 827: the fade is still below 1 after 827 ticks counted
    // from the zero one, and exactly 1 on the next.
    const int ticks = static_cast<int>(std::ceil(0.6 * VOICE_CR));
    for (int i = 1; i < ticks; ++i) {
        rig.tick(true);
    }
    EXPECT_LT(rig.voice.vibrato_fade(), 1.0);
    rig.tick(true);
    EXPECT_EQ(rig.voice.vibrato_fade(), 1.0);
}

TEST(VoiceSteal, FadeEndsInFiveMillisecondsAtLevelZero) {
    VoiceRig rig;
    for (int i = 0; i < 20; ++i) {
        rig.tick(true);
    }
    const double before = VoiceProbe::amp(rig.voice);
    ASSERT_GT(before, 0.5);
    rig.voice.begin_steal();
    rig.voice.gate = false;
    // ceil(0.005 × 1378.125) = ceil(6.89) = 7 ticks, with stealing true before each of them.
    const int ticks = static_cast<int>(std::ceil(0.005 * VOICE_CR));
    for (int i = 0; i < ticks; ++i) {
        EXPECT_TRUE(rig.voice.stealing);
        rig.tick(false);
    }
    EXPECT_FALSE(rig.voice.stealing);
    EXPECT_EQ(rig.voice.envelope().level, 0.0);
    EXPECT_EQ(rig.voice.envelope().stage, EnvStage::Release);
}

TEST(VibratoLfoTick, TriangleAtTheRateOfTheSpeed) {
    VibratoLfo lfo;
    lfo.cr = 100.0;
    // The output comes from the phase before it steps. A step of 2 / 100 = 0.02 per tick makes the
    // 26th call read phase 0.5, a zero crossing, and leave 0.52.
    EXPECT_EQ(lfo.tick(0.0), 0.0);  // 2 Hz: a quarter cycle in 12.5 ticks
    for (int i = 1; i < 25; ++i) {
        lfo.tick(0.0);
    }
    EXPECT_NEAR(lfo.tick(0.0), 0.0, 1e-9);  // half a cycle: back through zero
    EXPECT_NEAR(lfo.phase, 0.52, 1e-9);
}

TEST(RepeatClockTick, FirstGateRestartsTheClock) {
    RepeatClock clock;
    clock.cr = VOICE_CR;
    clock.phase = 0.7;
    // The first gate resets the phase to 0 and marks a wrap with the high half; a second identical
    // call advances the clock instead.
    clock.tick(true, true, {0.5, 0.0});
    EXPECT_EQ(clock.phase, 0.0);
    EXPECT_TRUE(clock.wrapped);
    EXPECT_TRUE(clock.gate_high);
    clock.tick(true, true, {0.5, 0.0});  // a rise while another gate is held does not restart
    EXPECT_GT(clock.phase, 0.0);
    EXPECT_FALSE(clock.wrapped);
}

TEST(RepeatClockTick, SyncedQuarterNotesAt120BpmWrapTwiceASecond) {
    RepeatClock clock;
    clock.cr = VOICE_CR;
    // Division 0.47 is a quarter note, 2 Hz at 120 bpm.
    const RepeatSettings settings{0.47, sync_rate_hz(0.47, 120.0)};
    ASSERT_EQ(sync_division_label(0.47).label, "1/4");
    clock.tick(true, true, settings);  // the first gate starts the clock
    int wraps = 0;
    int high = 0;
    const int ticks = static_cast<int>(10.25 * VOICE_CR);  // ten seconds and half a cycle
    for (int i = 0; i < ticks; ++i) {
        clock.tick(false, true, settings);
        wraps += clock.wrapped ? 1 : 0;
        high += clock.gate_high ? 1 : 0;
    }
    // 10.25 s is 20.5 cycles: 20 wraps, since the start is not counted, and the trailing
    // half-cycle is high, so 10.5 of the 20.5 cycles count as high.
    EXPECT_EQ(wraps, 20);
    EXPECT_NEAR(static_cast<double>(high) / ticks, 10.5 / 20.5,
                0.005);  // high for the first half of each cycle
}

TEST(RepeatClockTick, StepIsCappedAtAQuarterCycle) {
    RepeatClock clock;
    clock.cr = 10.0;
    // At 60 Hz and 10 ticks per second an uncapped step would be 6 cycles; it stops at 0.25.
    clock.tick(false, true, {0.0, 60.0});
    EXPECT_EQ(clock.phase, 0.25);
}

}  // namespace
}  // namespace engine
