#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/src/fx/reverb.hpp"
#include "dsp/tests/fx_test_support.hpp"

namespace dsp::fx {
namespace {

using testing::energy;
using testing::run;
using testing::Stereo;

ReverbParams wet_reverb(float size = 0.5f, float decay = 2.5f) {
    ReverbParams p;
    p.on = true;
    p.mix = 1.0f;
    p.size = size;
    p.decay = decay;
    p.damp = 0.0f;
    return p;
}

// Time to fall 60 dB, from the backward-integrated energy of the impulse response in the band
// below about 1 kHz (where damping barely acts), fitted between -10 and -40 dB. Equal
// loop gains on lines of unequal length let the late tail run a few per cent longer.
double decay_time(const ReverbParams& p, double rate, double seconds) {
    Reverb reverb(rate);
    reverb.set_params(p);
    Stereo s(static_cast<size_t>(seconds * rate));
    s.l[0] = s.r[0] = 1.0f;
    run(reverb, s);
    const double k = 1.0 - std::exp(-2.0 * std::numbers::pi * 1000.0 / rate);
    std::vector<double> e(s.size());
    double l1 = 0, l2 = 0, r1 = 0, r2 = 0;
    for (size_t n = 0; n < s.size(); ++n) {
        l1 += k * (s.l[n] - l1);
        l2 += k * (l1 - l2);
        r1 += k * (s.r[n] - r1);
        r2 += k * (r1 - r2);
        e[n] = l2 * l2 + r2 * r2;
    }
    for (size_t n = e.size() - 1; n-- > 0;) e[n] += e[n + 1];
    size_t at10 = 0, at40 = 0;
    while (at10 < e.size() && e[at10] > e[0] * std::pow(10.0, -1.0)) ++at10;
    while (at40 < e.size() && e[at40] > e[0] * std::pow(10.0, -4.0)) ++at40;
    return 2.0 * static_cast<double>(at40 - at10) / rate;
}

// The time the energy takes to fall 60 dB follows Decay, whatever the size and rate.
TEST(Reverb, DecayTimeFollowsDecay) {
    struct Case {
        double rate;
        float size, decay, damp;
    };
    const Case cases[] = {
        {48000.0, 0.5f, 2.5f, 0.0f}, {48000.0, 0.5f, 0.5f, 0.0f},  {48000.0, 0.0f, 1.0f, 0.0f},
        {48000.0, 1.0f, 4.0f, 0.0f}, {48000.0, 0.3f, 10.0f, 0.0f}, {192000.0, 0.5f, 2.0f, 0.0f},
        {44100.0, 0.7f, 1.5f, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        SCOPED_TRACE(c.decay);
        SCOPED_TRACE(c.rate);
        ReverbParams p = wet_reverb(c.size, c.decay);
        p.damp = c.damp;
        const double got = decay_time(p, c.rate, 1.1 * c.decay + 0.3);
        EXPECT_NEAR(got, c.decay, 0.1 * c.decay);
    }
}

// A left impulse reaches the left output through line 0 after 29.7 ms times the size factor
// (0.2 to 2), the right output no sooner than through lines 0 and 4.
TEST(Reverb, FirstArrivalsFollowSizeAndRouting) {
    struct Case {
        double rate;
        float size;
    };
    const Case cases[] = {{48000.0, 0.0f},  {48000.0, 0.5f},
                          {48000.0, 1.0f},  {192000.0, 1.0f},
                          {44100.0, -3.0f}, {44100.0, std::numeric_limits<float>::quiet_NaN()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        SCOPED_TRACE(c.rate);
        Reverb reverb(c.rate);
        reverb.set_params(wet_reverb(c.size));
        const double factor = 0.2 + 1.8 * (c.size >= 0.0f ? c.size : 0.0f);
        Stereo s(static_cast<size_t>(0.2 * c.rate));
        s.l[0] = 1.0f;
        run(reverb, s);
        const auto first = [](const std::vector<float>& v) {
            size_t n = 0;
            while (n < v.size() && v[n] == 0.0f) ++n;
            return static_cast<double>(n);
        };
        EXPECT_NEAR(first(s.l), 0.0297 * c.rate * factor, 2.0);
        EXPECT_NEAR(first(s.r), (0.0297 + 0.0533) * c.rate * factor, 4.0);
    }
}

// Decay below 0.1 s (or not a number) counts as 0.1 s; the loop gain never passes 0.999.
TEST(Reverb, DecayIsHeldInItsRange) {
    const auto render = [](float decay) {
        Reverb reverb(48000.0);
        reverb.set_params(wet_reverb(0.5f, decay));
        Stereo s = testing::noise(9600, 0.5f);
        run(reverb, s);
        return s.l;
    };
    const std::vector<float> shortest = render(0.05f);
    for (const float decay : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(render(decay), shortest) << decay;
    }
    // 0.1 as a 32-bit float is a hair above the floor.
    const std::vector<float> tenth = render(0.1f);
    for (size_t n = 0; n < tenth.size(); ++n) ASSERT_NEAR(tenth[n], shortest[n], 1e-5f) << n;
    EXPECT_NE(render(0.2f), shortest);
    for (const float decay : {1e30f, INFINITY}) {
        Reverb reverb(48000.0);
        reverb.set_params(wet_reverb(1.0f, decay));
        EXPECT_EQ(reverb.feedback(), 0.999f) << decay;
    }
}

// Low Cut is a high-pass on what enters: at 1000 Hz a 100 Hz tone barely reaches the tail, a
// 5 kHz one passes as with the lowest setting.
TEST(Reverb, LowCutFiltersTheInput) {
    const double rate = 48000.0;
    const auto wet_energy = [&](float low_cut, double hz) {
        Reverb reverb(rate);
        ReverbParams p = wet_reverb();
        p.low_cut = low_cut;
        reverb.set_params(p);
        Stereo s(24000);
        for (size_t n = 0; n < s.size(); ++n)
            s.l[n] = s.r[n] = static_cast<float>(
                std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate));
        run(reverb, s);
        return energy(s.l, 4800, s.size()) + energy(s.r, 4800, s.size());
    };
    EXPECT_LT(10.0 * std::log10(wet_energy(1000.0f, 100.0) / wet_energy(20.0f, 100.0)), -30.0);
    EXPECT_NEAR(10.0 * std::log10(wet_energy(1000.0f, 5000.0) / wet_energy(20.0f, 5000.0)), 0.0,
                0.5);
}

// Waking after the fade-out, no old tail comes back, even while a growing size reads further
// back than what was written since; switched back on during the fade-out, the tail stays.
TEST(Reverb, WakesWithEmptyLinesUnlessTheFadeOutWasCut) {
    ReverbParams p = wet_reverb(0.0f, 5.0f);
    p.mix = 0.5f;
    ReverbParams big = p;
    big.size = 1.0f;
    testing::expect_wake_from_empty<Reverb>(p, big);
    testing::expect_cut_fade_keeps_tail<Reverb>(wet_reverb(), 12000, 24000, 1.0);
}

}  // namespace
}  // namespace dsp::fx
