// What the three effect stages share: the mix law, tails that end in exact zeros, bad settings
// and switching on and off.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "dsp/src/fx/chorus.hpp"
#include "dsp/src/fx/delay.hpp"
#include "dsp/src/fx/reverb.hpp"
#include "dsp/tests/fx_test_support.hpp"

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace dsp::fx {
namespace {

using testing::run;
using testing::Stereo;

constexpr float INF = std::numeric_limits<float>::infinity();

// Any of the stages behind one face, its settings kept so they can be changed one at a time.
class AnyStage {
public:
    virtual ~AnyStage() = default;
    virtual void process(float* l, float* r, uint32_t n) = 0;
    virtual bool audible() const = 0;
    // Both settings in one application (the first one takes the mix at once).
    virtual void set(bool on, float mix) = 0;
    virtual void set_on(bool on) = 0;
};

template <typename Block, typename Params>
class StageOf final : public AnyStage {
public:
    StageOf(double rate, const Params& p) : block_(rate), params_(p) {}
    void process(float* l, float* r, uint32_t n) override { block_.process(l, r, n); }
    bool audible() const override { return block_.audible(); }
    void set_on(bool on) override {
        params_.on = on;
        block_.set_params(params_);
    }
    void set(bool on, float mix) override {
        params_.on = on;
        params_.mix = mix;
        block_.set_params(params_);
    }

private:
    Block block_;
    Params params_;
};

using Factory = std::function<std::unique_ptr<AnyStage>(double rate)>;

template <typename Block, typename Params>
Factory stage(Params p, const std::function<void(Params&)>& change = {}) {
    p.on = true;
    if (change) change(p);
    return [p](double rate) { return std::make_unique<StageOf<Block, Params>>(rate, p); };
}
Factory chorus(const std::function<void(ChorusParams&)>& change = {}) {
    return stage<Chorus, ChorusParams>({}, change);
}
Factory delay(const std::function<void(DelayParams&)>& change = {}) {
    return stage<Delay, DelayParams>({}, change);
}
Factory reverb(const std::function<void(ReverbParams&)>& change = {}) {
    return stage<Reverb, ReverbParams>({}, change);
}

// The FPU's subnormal mode for a scope: flush-to-zero and denormals-are-zero as the plug-in
// renders, or both off (the FPU's default, as a host may run us).
class FlushMode {
public:
    explicit FlushMode(bool flush) {
#if defined(__SSE__) || defined(_M_X64)
        saved_ = _mm_getcsr();
        _mm_setcsr(flush ? saved_ | 0x8040u : saved_ & ~0x8040u);
#else
        (void)flush;
#endif
    }
    ~FlushMode() {
#if defined(__SSE__) || defined(_M_X64)
        _mm_setcsr(saved_);
#endif
    }
    FlushMode(const FlushMode&) = delete;
    FlushMode& operator=(const FlushMode&) = delete;

private:
    unsigned saved_ = 0;
};

struct Named {
    const char* name;
    Factory make;
};

const Named KINDS[] = {
    {"chorus", chorus([](ChorusParams& p) {
         p.hiss = 0.0f;
         p.drift = 1.0f;
         p.ripple = 1.0f;
     })},
    {"delay", delay([](DelayParams& p) {
         p.time = 0.05f;
         p.colour = -0.5f;
         p.feedback = 0.8f;
     })},
    {"delay ping-pong synced", delay([](DelayParams& p) {
         p.sync = true;
         p.division = 12;
     })},
    {"reverb", reverb([](ReverbParams& p) {
         p.size = 0.2f;
         p.decay = 1.0f;
     })},
};

// Equal-power mix: Mix 0 is the dry signal to the bit, on or off; any other mix is the dry part
// times sqrt(1 - mix) plus sqrt(mix) times what Mix 1 gives.
TEST(FxStages, MixLaw) {
    const Stereo input = testing::noise(24000, 0.5f, 0.1f);
    for (const Named& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        const auto render = [&](float mix, bool on) {
            std::unique_ptr<AnyStage> s = kind.make(48000.0);
            s->set(on, mix);
            Stereo out = input;
            run(*s, out);
            return out;
        };
        for (const bool on : {true, false}) {
            const Stereo dry = render(0.0f, on);
            EXPECT_EQ(dry.l, input.l);
            EXPECT_EQ(dry.r, input.r);
        }
        const Stereo off = render(0.7f, false);
        EXPECT_EQ(off.l, input.l);
        const Stereo wet = render(1.0f, true);
        for (const float mix : {0.25f, 0.5f, 0.9f}) {
            SCOPED_TRACE(mix);
            const Stereo got = render(mix, true);
            const float a = std::sqrt(1.0f - mix), b = std::sqrt(mix);
            for (size_t n = 0; n < input.size(); ++n) {
                ASSERT_NEAR(got.l[n], a * input.l[n] + b * wet.l[n], 2e-6f) << n;
                ASSERT_NEAR(got.r[n], a * input.r[n] + b * wet.r[n], 2e-6f) << n;
            }
        }
    }
}

// A mix that glides up to 1 gets there: nothing of the dry signal is left (an impulse after the
// glide is silent in its own frame, where no wet part can be yet).
TEST(FxStages, MixGlidesAllTheWayToWet) {
    for (const Named& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<AnyStage> s = kind.make(96000.0);
        s->set(true, 0.0f);
        s->set(true, 1.0f);
        Stereo buffer(96000 + 64);
        buffer.l[96000] = buffer.r[96000] = 1.0f;
        run(*s, buffer);
        EXPECT_EQ(buffer.l[96000], 0.0f);
        EXPECT_EQ(buffer.r[96000], 0.0f);
    }
}

// After noise with a DC offset, each stage falls to exact zeros within a bounded time and stays
// there, never handing on a subnormal value, with the FPU flushing them or not. (Flushing, a
// state that steps by a fraction of its distance to the target stands still once that step
// falls below the normal range.)
TEST(FxStages, TailsEndInExactZeros) {
    struct Case {
        const char* name;
        Factory make;
        double rate;
        double bound;  // seconds after the input stops
    };
    const Case cases[] = {
        {"chorus", chorus([](ChorusParams& p) {
             p.drift = 1.0f;
             p.ripple = 1.0f;
         }),
         48000.0, 0.05},
        {"chorus, 192 kHz", chorus(), 192000.0, 0.05},
        {"delay at most feedback", delay([](DelayParams& p) {
             p.time = 0.01f;
             p.feedback = 0.95f;
         }),
         48000.0, 25.0},
        {"delay, colour, ping-pong", delay([](DelayParams& p) {
             p.time = 0.1f;
             p.feedback = 0.6f;
             p.colour = 1.0f;
         }),
         44100.0, 25.0},
        {"delay, negative feedback", delay([](DelayParams& p) {
             p.time = 0.02f;
             p.feedback = -0.7f;
             p.colour = -1.0f;
         }),
         96000.0, 10.0},
        {"reverb", reverb(), 48000.0, 50.0},
        {"reverb, short, damped", reverb([](ReverbParams& p) {
             p.decay = 0.5f;
             p.damp = 1.0f;
         }),
         192000.0, 10.0},
    };
    for (const bool flush : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (flush ? ", flush-to-zero" : ""));
            const FlushMode mode(flush);
            std::unique_ptr<AnyStage> s = c.make(c.rate);
            s->set_on(true);
            const auto loud = static_cast<size_t>(0.2 * c.rate);
            Stereo buffer =
                testing::noise(loud + static_cast<size_t>((c.bound + 0.5) * c.rate), 0.5f, 0.2f);
            std::fill(buffer.l.begin() + loud, buffer.l.end(), 0.0f);
            std::fill(buffer.r.begin() + loud, buffer.r.end(), 0.0f);
            run(*s, buffer);
            size_t last = 0, subnormals = 0;
            for (size_t n = 0; n < buffer.size(); ++n) {
                if (buffer.l[n] != 0.0f || buffer.r[n] != 0.0f) last = n;
                subnormals +=
                    testing::is_subnormal(buffer.l[n]) + testing::is_subnormal(buffer.r[n]);
            }
            EXPECT_GT(last, loud);
            EXPECT_LT(static_cast<double>(last - loud) / c.rate, c.bound);
            EXPECT_EQ(subnormals, 0u);
        }
    }
}

// Settings that are not numbers, infinite or absurd give no NaN and nothing loud; a bad sample
// in the input stays in its own frame instead of living on in a ring.
TEST(FxStages, BadSettingsAndSamples) {
    const Named cases[] = {
        {"delay tempo NaN", delay([](DelayParams& p) {
             p.sync = true;
             p.tempo = NAN;
         })},
        {"delay tempo 1e9", delay([](DelayParams& p) {
             p.sync = true;
             p.tempo = 1e9f;
             p.feedback = 0.95f;
         })},
        {"delay tempo max", delay([](DelayParams& p) {
             p.sync = true;
             p.tempo = FLT_MAX;
         })},
        {"delay tempo -inf", delay([](DelayParams& p) {
             p.sync = true;
             p.tempo = -INF;
         })},
        {"delay division max", delay([](DelayParams& p) {
             p.sync = true;
             p.division = UINT64_MAX;
         })},
        {"delay time -1", delay([](DelayParams& p) { p.time = -1.0f; })},
        {"delay time inf", delay([](DelayParams& p) { p.time = INF; })},
        {"delay feedback NaN", delay([](DelayParams& p) { p.feedback = NAN; })},
        {"delay feedback 1e9", delay([](DelayParams& p) {
             p.feedback = 1e9f;
             p.time = 0.01f;
         })},
        {"delay feedback -1e9", delay([](DelayParams& p) {
             p.feedback = -1e9f;
             p.time = 0.01f;
         })},
        {"delay colour NaN", delay([](DelayParams& p) { p.colour = NAN; })},
        {"delay colour inf", delay([](DelayParams& p) { p.colour = INF; })},
        {"delay mix NaN", delay([](DelayParams& p) { p.mix = NAN; })},
        {"delay mix 7", delay([](DelayParams& p) { p.mix = 7.0f; })},
        {"reverb size NaN", reverb([](ReverbParams& p) { p.size = NAN; })},
        {"reverb size inf", reverb([](ReverbParams& p) { p.size = INF; })},
        {"reverb decay inf", reverb([](ReverbParams& p) { p.decay = INF; })},
        {"reverb decay -inf", reverb([](ReverbParams& p) { p.decay = -INF; })},
        {"reverb damp NaN", reverb([](ReverbParams& p) { p.damp = NAN; })},
        {"reverb damp -5", reverb([](ReverbParams& p) { p.damp = -5.0f; })},
        {"reverb low cut NaN", reverb([](ReverbParams& p) { p.low_cut = NAN; })},
        {"reverb low cut 0", reverb([](ReverbParams& p) { p.low_cut = 0.0f; })},
        {"reverb low cut 1e9", reverb([](ReverbParams& p) { p.low_cut = 1e9f; })},
        {"reverb mix NaN", reverb([](ReverbParams& p) { p.mix = NAN; })},
        {"chorus rate NaN", chorus([](ChorusParams& p) { p.rate = NAN; })},
        {"chorus rate inf", chorus([](ChorusParams& p) { p.rate = INF; })},
        {"chorus depth NaN", chorus([](ChorusParams& p) { p.depth = NAN; })},
        {"chorus depth 1e9", chorus([](ChorusParams& p) { p.depth = 1e9f; })},
        {"chorus hiss, drift, ripple inf", chorus([](ChorusParams& p) {
             p.hiss = INF;
             p.drift = INF;
             p.ripple = INF;
         })},
        {"chorus free rate NaN", chorus([](ChorusParams& p) {
             p.rate_mode = 1;
             p.free_rate = NAN;
         })},
        {"chorus free rate inf", chorus([](ChorusParams& p) {
             p.rate_mode = 1;
             p.free_rate = INF;
         })},
        {"chorus odd modes", chorus([](ChorusParams& p) {
             p.mode = 200;
             p.rate_mode = 7;
             p.saturation_mode = 9;
         })},
        {"chorus mix -1", chorus([](ChorusParams& p) { p.mix = -1.0f; })},
    };
    const size_t bad[] = {1000, 2000, 3000};
    for (const Named& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AnyStage> s = c.make(48000.0);
        s->set_on(true);
        Stereo buffer = testing::noise(24000, 0.5f);
        buffer.l[bad[0]] = NAN;
        buffer.r[bad[1]] = INF;
        buffer.l[bad[2]] = -INF;
        buffer.r[bad[2]] = NAN;
        run(*s, buffer);
        for (size_t n = 0; n < buffer.size(); ++n) {
            if (n == bad[0] || n == bad[1] || n == bad[2]) continue;
            ASSERT_TRUE(std::isfinite(buffer.l[n]) && std::isfinite(buffer.r[n])) << n;
            ASSERT_LT(std::fabs(buffer.l[n]) + std::fabs(buffer.r[n]), 100.0f) << n;
        }
        // The largest finite sample echoes loudly, but nothing after it overflows.
        std::unique_ptr<AnyStage> loud = c.make(48000.0);
        loud->set_on(true);
        buffer = testing::noise(24000, 0.5f);
        buffer.l[bad[0]] = FLT_MAX;
        buffer.r[bad[0]] = -FLT_MAX;
        run(*loud, buffer);
        for (size_t n = 0; n < buffer.size(); ++n) {
            if (n == bad[0]) continue;
            ASSERT_TRUE(std::isfinite(buffer.l[n]) && std::isfinite(buffer.r[n])) << n;
        }
    }
}

// Switched on and off at every chunk, a stage glides: slow tones come out without a step much
// larger than their own.
TEST(FxStages, SwitchingOnAndOffGlides) {
    const double rate = 48000.0;
    Stereo tone(48000);
    for (size_t n = 0; n < tone.size(); ++n) {
        tone.l[n] = static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * 100.0 * static_cast<double>(n) / rate));
        tone.r[n] = static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * 150.0 * static_cast<double>(n) / rate));
    }
    for (const Named& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<AnyStage> s = kind.make(rate);
        bool on = true;
        s->set_on(on);
        Stereo out = tone;
        for (size_t n = 0; n < out.size(); n += 64) {
            run(*s, out, n, n + 64);
            on = !on;
            s->set_on(on);
        }
        float step = 0.0f;
        for (size_t n = 1; n < out.size(); ++n) {
            ASSERT_TRUE(std::isfinite(out.l[n]) && std::isfinite(out.r[n]));
            step = std::max(
                {step, std::fabs(out.l[n] - out.l[n - 1]), std::fabs(out.r[n] - out.r[n - 1])});
        }
        EXPECT_LT(step, 0.05f);
    }
}

// Everything a stage needs is there once it is built: settings, processing, waking and resets
// allocate nothing.
TEST(FxStages, NothingAllocatedOnceBuilt) {
    for (const Named& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<AnyStage> s = kind.make(48000.0);
        Stereo buffer = testing::noise(48000, 0.5f);
        testing::allocations = 0;
        testing::counting_allocations = true;
        bool on = true;
        for (size_t n = 0; n < buffer.size(); n += 64) {
            if (n % 9600 == 0) {
                s->set(on, 0.5f);
                on = !on;
            }
            run(*s, buffer, n, n + 64);
        }
        testing::counting_allocations = false;
        EXPECT_EQ(testing::allocations.load(), 0);
    }
}

}  // namespace
}  // namespace dsp::fx
