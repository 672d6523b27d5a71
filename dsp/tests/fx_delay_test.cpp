#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "dsp/src/fx/delay.hpp"
#include "dsp/tests/fx_test_support.hpp"

namespace dsp::fx {
namespace {

using testing::energy;
using testing::run;
using testing::Stereo;

DelayParams wet_delay(float feedback = 0.5f) {
    DelayParams p;
    p.on = true;
    p.mix = 1.0f;
    p.feedback = feedback;
    p.ping_pong = false;
    return p;
}

DelayParams synced(float tempo, uint64_t division) {
    DelayParams p = wet_delay();
    p.sync = true;
    p.tempo = tempo;
    p.division = division;
    return p;
}

DelayParams free_time(float seconds) {
    DelayParams p = wet_delay();
    p.time = seconds;
    return p;
}

DelayParams ping_pong(DelayParams p) {
    p.ping_pong = true;
    p.feedback = 0.9f;
    return p;
}

// First frame in [from, to) whose level reaches a quarter of the largest in that span, on either
// side; the side it is on.
struct Onset {
    size_t frame = SIZE_MAX;
    int side = -1;
};
Onset onset(const Stereo& s, size_t from, size_t to) {
    float peak = 0.0f;
    for (size_t n = from; n < to; ++n)
        peak = std::max({peak, std::fabs(s.l[n]), std::fabs(s.r[n])});
    for (size_t n = from; n < to; ++n) {
        if (std::fabs(s.l[n]) >= 0.25f * peak) return {n, 0};
        if (std::fabs(s.r[n]) >= 0.25f * peak) return {n, 1};
    }
    return {};
}

// An impulse on the left (and the right unless left_only) repeats every spacing frames: the echo
// k comes k x spacing frames later, on the sides the routing gives, the other side silent.
TEST(Delay, ImpulseRepeatsAtTheSetTimeOnTheRoutedSides) {
    struct Case {
        const char* name;
        double rate;
        DelayParams params;
        bool left_only;
        size_t spacing;
        int echoes = 3;
    };
    const Case cases[] = {
        {"free 0.25 s", 48000.0, free_time(0.25f), false, 12000},
        {"free 0.005 s is raised to 0.01 s", 48000.0, free_time(0.005f), false, 480},
        {"free 5 s is held at 2 s", 48000.0, free_time(5.0f), false, 96000, 2},
        {"free NaN s is the shortest", 48000.0, free_time(NAN), false, 480},
        {"quarter at 120 bpm", 48000.0, synced(120.0f, 6), false, 24000},
        {"quarter at 120 bpm, 44.1 kHz", 44100.0, synced(120.0f, 6), false, 22050},
        {"quarter at 120 bpm, 192 kHz", 192000.0, synced(120.0f, 6), false, 96000, 2},
        {"eighth at 90 bpm", 48000.0, synced(90.0f, 9), false, 16000},
        {"dotted eighth at 120 bpm", 48000.0, synced(120.0f, 10), false, 18000},
        {"whole at 30 bpm is held at 4 s", 48000.0, synced(30.0f, 0), false, 192000, 1},
        {"division 99 is 1/32T", 48000.0, synced(120.0f, 99), false, 2000},
        {"tempo 0 counts as 120", 48000.0, synced(0.0f, 6), false, 24000},
        {"negative tempo counts as 120", 48000.0, synced(-140.0f, 6), false, 24000},
        {"NaN tempo counts as 120", 48000.0, synced(NAN, 6), false, 24000},
        {"infinite tempo counts as 120", 48000.0, synced(INFINITY, 6), false, 24000},
        {"subnormal tempo counts as 120", 48000.0, synced(1e-40f, 6), false, 24000},
        {"1e9 bpm is the shortest echo", 48000.0, synced(1e9f, 6), false, 2, 1},
        {"left only, no ping-pong", 48000.0, free_time(0.1f), true, 4800},
        {"left only, ping-pong", 48000.0, ping_pong(free_time(0.1f)), true, 4800, 4},
        {"left only, ping-pong synced", 44100.0, ping_pong(synced(150.0f, 12)), true, 4410, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Delay delay(c.rate);
        delay.set_params(c.params);
        const size_t half = std::max<size_t>(1, c.spacing / 2);
        Stereo s(c.spacing * c.echoes + half);
        s.l[0] = 1.0f;
        if (!c.left_only) s.r[0] = 1.0f;
        run(delay, s);
        // Mix 1: nothing of the dry impulse.
        EXPECT_EQ(s.l[0], 0.0f);
        for (int k = 1; k <= c.echoes; ++k) {
            const size_t from = k * c.spacing - half, to = k * c.spacing + half;
            const Onset at = onset(s, from, to);
            EXPECT_EQ(at.frame, k * c.spacing) << "echo " << k;
            if (!c.left_only) continue;
            // Ping-pong: right first, then alternately; otherwise left only. The other side holds
            // at most the faint DC-blocker tail of the echo before.
            const bool right = c.params.ping_pong && k % 2 == 1;
            const double routed = energy(right ? s.r : s.l, from, to);
            EXPECT_GT(routed, 1e-3) << "echo " << k;
            EXPECT_LT(energy(right ? s.l : s.r, from, to), 1e-4 * routed) << "echo " << k;
            if (k == 1) {
                EXPECT_EQ(energy(right ? s.l : s.r, 0, to), 0.0);
            }
        }
        // The first echo is the impulse itself.
        EXPECT_EQ(s.l[c.spacing], c.left_only && c.params.ping_pong ? 0.0f : 1.0f);
    }
}

// Each repeat of a low tone burst is the previous one times the feedback (the DC blocker and the
// smoother pass 300 Hz nearly whole); feedback 0 gives a single echo.
TEST(Delay, FeedbackSetsTheDecayOfTheRepeats) {
    const double rate = 48000.0;
    const size_t spacing = 4800, burst = 2400;
    for (const float feedback : {0.95f, 0.45f, 0.1f, -0.5f, 0.0f, 3.0f}) {
        SCOPED_TRACE(feedback);
        Delay delay(rate);
        delay.set_params(free_time(0.1f));
        DelayParams p = free_time(0.1f);
        p.feedback = feedback;
        delay.set_params(p);
        Stereo s(spacing * 4);
        s.l = testing::tone_burst(s.size(), burst, 300.0, rate);
        run(delay, s);
        const float expect = std::min(feedback, 0.95f);
        for (size_t k = 1; k < 3; ++k) {
            double cross = 0.0, self = 0.0;
            for (size_t n = 0; n < spacing; ++n) {
                cross += static_cast<double>(s.l[k * spacing + n]) * s.l[(k + 1) * spacing + n];
                self += static_cast<double>(s.l[k * spacing + n]) * s.l[k * spacing + n];
            }
            if (expect == 0.0f) {
                EXPECT_EQ(energy(s.l, (k + 1) * spacing, (k + 2) * spacing), 0.0) << "echo " << k;
                break;
            }
            ASSERT_GT(self, 1.0) << "echo " << k;
            EXPECT_NEAR(cross / self, expect, 0.01 * std::fabs(expect)) << "echo " << k;
        }
    }
}

// A time that glides a long way arrives exactly: after the glide an impulse echoes at the new time
// to the frame.
TEST(Delay, TimeGlideArrivesExactly) {
    const double rate = 192000.0;
    Delay delay(rate);
    delay.set_params(free_time(0.01f));
    delay.set_params(free_time(2.0f));
    const size_t settle = static_cast<size_t>(2.5 * rate),
                 spacing = static_cast<size_t>(2.0 * rate);
    Stereo s(settle + spacing + 64);
    run(delay, s, 0, settle);
    s.l[settle] = 1.0f;
    run(delay, s, settle);
    EXPECT_EQ(s.l[settle + spacing], 1.0f);
    EXPECT_EQ(s.l[settle + spacing - 1], 0.0f);
}

// Settings made before the first processed frame take effect at once: the plug-in applies its
// settings at activation and the host's tempo only before the first block.
TEST(Delay, SettingsBeforeTheFirstFrameDoNotGlide) {
    Delay delay(48000.0);
    delay.set_params(synced(120.0f, 6));
    delay.set_params(synced(90.0f, 6));
    Stereo s(32000 + 64);
    s.l[0] = 1.0f;
    run(delay, s);
    EXPECT_EQ(s.l[32000], 1.0f);
    EXPECT_EQ(s.l[24000], 0.0f);
}

// Colour tilts the feedback path: the second echo of a tone burst, against the same with colour
// 0, follows the one-pole shelf (12 dB at the extremes).
TEST(Delay, ColourTiltsTheRepeats) {
    struct Case {
        float colour;
        double hz;
    };
    const Case cases[] = {{1.0f, 60.0},     {1.0f, 200.0}, {1.0f, 10000.0},  {-1.0f, 60.0},
                          {-1.0f, 10000.0}, {0.5f, 100.0}, {-0.25f, 5000.0}, {4.0f, 60.0}};
    const double rate = 48000.0;
    const size_t spacing = 9600;
    // Level of the second echo of a burst at hz.
    const auto second_echo = [&](float colour, double hz) {
        Delay delay(rate);
        DelayParams p = free_time(0.2f);
        p.colour = colour;
        delay.set_params(p);
        Stereo s(spacing * 3);
        s.l = testing::tone_burst(s.size(), 4800, hz, rate);
        run(delay, s);
        return std::sqrt(energy(s.l, 2 * spacing, 3 * spacing));
    };
    const double k = 1.0 - std::exp(-2.0 * std::numbers::pi * 1000.0 / rate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        SCOPED_TRACE(c.hz);
        const double cc = std::clamp(c.colour, -1.0f, 1.0f);
        const double g = std::pow(10.0, -12.0 * std::fabs(cc) / 20.0);
        const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * c.hz / rate);
        const std::complex<double> lp = k / (1.0 - (1.0 - k) * z1);
        const std::complex<double> tilt = cc >= 0.0 ? 1.0 - (1.0 - g) * lp : g + (1.0 - g) * lp;
        const double expect_db = 20.0 * std::log10(std::abs(tilt));
        const double got_db =
            20.0 * std::log10(second_echo(c.colour, c.hz) / second_echo(0.0f, c.hz));
        EXPECT_NEAR(got_db, expect_db, 0.3);
    }
}

// Waking after the fade-out, nothing written before comes back, even where a growing time reads
// parts of the rings not written since; switched back on during the fade-out, the echoes stay.
TEST(Delay, WakesWithEmptyRingsUnlessTheFadeOutWasCut) {
    DelayParams p = free_time(0.25f);
    p.mix = 0.5f;
    p.feedback = 0.9f;
    p.ping_pong = true;
    p.colour = 0.3f;
    DelayParams longer = p;
    longer.time = 1.5f;
    testing::expect_wake_from_empty<Delay>(p, longer);
    // The noise's echo at 0.25 s.
    testing::expect_cut_fade_keeps_tail<Delay>(free_time(0.25f), 12000, 16800, 100.0);
}

}  // namespace
}  // namespace dsp::fx
