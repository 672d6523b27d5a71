// What the instrument sounds like, rendered by the host's renderer through the module's CLAP
// entry and measured by spectrum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/tests/spectrum.hpp"
#include "src/src/param_table.hpp"
#include "src/tests/plugin_fixture.hpp"
#include "tessiline-clap/src/state.hpp"
#include "tools/host_support/src/hosted_plugin.hpp"
#include "tools/host_support/src/renderer.hpp"
#include "tools/host_support/src/stream_adapters.hpp"

namespace polymobbet::testing {
namespace {

constexpr double RATE = 48000.0;
constexpr size_t FFT_SIZE = 65536;

// The left channel of a render of one key held for two seconds, with parameter settings, by
// the host's renderer through the module's CLAP entry.
std::vector<float> render_key(const std::string& key, const std::vector<std::string>& sets,
                              double rate = RATE, double length = 2.0, double tail = 0.0,
                              double velocity = 0.8) {
    host::HostedPlugin plugin(host::ClapModule::load(POLYMOBBET_MODULE_PATH),
                              host::FakeHostOptions{host::HOST_EXT_ALL, nullptr});
    host::RenderSettings settings;
    settings.sample_rate = rate;
    settings.keys = {host::parse_note_name(key).value_or(-1)};
    settings.length_seconds = length;
    settings.tail_seconds = tail;
    settings.velocity = velocity;
    settings.settings = host::resolve_settings(plugin, sets);
    host::check_render_settings(settings);
    const host::RenderResult result = host::render(plugin, settings);
    EXPECT_EQ(result.non_finite_samples, 0u) << key;
    EXPECT_EQ(plugin.host().log_count_at_least(CLAP_LOG_ERROR), 0u) << key;
    return result.left;
}

// Magnitude spectrum of FFT_SIZE samples from half a second in, Blackman-Harris windowed.
struct Spectrum {
    std::vector<double> magnitude;
    double rate;
    double bin_hz() const { return rate / FFT_SIZE; }
    size_t bin(double hz) const { return static_cast<size_t>(std::lround(hz / bin_hz())); }
    // The strongest bin in [lo, hi] Hz, refined by a parabola through the log magnitudes.
    double peak_hz(double lo, double hi) const {
        size_t best = bin(lo);
        for (size_t k = bin(lo); k <= bin(hi); ++k)
            if (magnitude[k] > magnitude[best]) best = k;
        const double a = std::log(magnitude[best - 1]), b = std::log(magnitude[best]),
                     c = std::log(magnitude[best + 1]);
        return (static_cast<double>(best) + 0.5 * (a - c) / (a - 2 * b + c)) * bin_hz();
    }
    // Largest magnitude within `width` Hz of a frequency.
    double level_near(double hz, double width = 20.0) const {
        double m = 0;
        for (size_t k = bin(hz - width); k <= bin(hz + width); ++k) m = std::max(m, magnitude[k]);
        return m;
    }
    double energy_above(double hz) const {
        double e = 0;
        for (size_t k = bin(hz); k < magnitude.size(); ++k) e += magnitude[k] * magnitude[k];
        return e;
    }
};

Spectrum spectrum_of(const std::vector<float>& x, double rate = RATE) {
    const size_t start = static_cast<size_t>(rate / 2);
    EXPECT_GE(x.size(), start + FFT_SIZE);
    Spectrum s{dsp::testing::magnitude_spectrum(x, start, FFT_SIZE), rate};
    for (double& m : s.magnitude) m += 1e-30;  // logs stay finite
    return s;
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

TEST(Sound, PitchFollowsKeyScaleAndFine) {
    struct Case {
        const char* key;
        std::vector<std::string> sets;
        double hz;
    };
    const Case cases[] = {
        {"69", {}, 440.0},
        {"60", {}, 261.6256},
        {"69", {"Scale=16'"}, 220.0},
        {"69", {"Scale=4'"}, 880.0},
        // Fine detunes the second oscillator, alone at Balance 1.
        {"69", {"Balance=1", "Fine=1"}, 440.0 * std::pow(2.0, 50.0 / 1200.0)},
        {"69", {"Balance=1", "Fine=-0.5"}, 440.0 * std::pow(2.0, -25.0 / 1200.0)},
    };
    for (const Case& c : cases) {
        const Spectrum s = spectrum_of(render_key(c.key, c.sets));
        EXPECT_NEAR(s.peak_hz(c.hz * 0.8, c.hz * 1.2), c.hz, c.hz * 2e-4) << c.key << " " << c.hz;
    }
}

TEST(Sound, SawtoothAliasesStay60dBDown) {
    const double f0 = 440.0 * std::pow(2.0, (100 - 69) / 12.0);
    const Spectrum s = spectrum_of(render_key("100", {}));
    const double fundamental = s.level_near(f0);
    double worst = 0, worst_hz = 0;
    for (size_t k = s.bin(20.0); k <= s.bin(20000.0); ++k) {
        const double hz = static_cast<double>(k) * s.bin_hz();
        const double harmonic = std::round(hz / f0);
        if (harmonic >= 1 && std::fabs(hz - harmonic * f0) < 30.0) continue;
        if (s.magnitude[k] > worst) {
            worst = s.magnitude[k];
            worst_hz = hz;
        }
    }
    EXPECT_LT(db(worst / fundamental), -60.0) << "at " << worst_hz << " Hz";
}

TEST(Sound, WaveShapesTheHarmonics) {
    const double f0 = 220.0;
    const auto harmonics = [&](const char* wave) {
        const Spectrum s = spectrum_of(render_key("57", {std::string("Wave=") + wave}));
        return std::vector<double>{s.level_near(f0), s.level_near(2 * f0), s.level_near(3 * f0)};
    };
    const auto saw = harmonics("Sawtooth");
    EXPECT_NEAR(db(saw[1] / saw[0]), -6.0, 2.0);
    EXPECT_NEAR(db(saw[2] / saw[0]), -9.5, 2.0);
    const auto square = harmonics("Square");
    EXPECT_LT(db(square[1] / square[0]), -30.0);
    EXPECT_NEAR(db(square[2] / square[0]), -9.5, 2.0);
    const auto triangle = harmonics("Triangle");
    EXPECT_LT(db(triangle[1] / triangle[0]), -30.0);
    EXPECT_NEAR(db(triangle[2] / triangle[0]), -19.1, 2.0);
}

TEST(Sound, SelectChangesTheMix) {
    // VCO 2 at 0.5 runs the second oscillator at 2.5 times the first: ring modulation makes
    // components at multiples of half the fundamental, which the plain oscillator never has.
    const double f0 = 440.0;
    const Spectrum duet = spectrum_of(render_key("69", {}));
    const Spectrum ring =
        spectrum_of(render_key("69", {"Select=Ring Lo", "Balance=1", "VCO 2=0.5"}));
    const Spectrum ring_off =
        spectrum_of(render_key("69", {"Select=Ring Lo", "Balance=1", "VCO 2=0.5", "Effect=Off"}));
    EXPECT_LT(db(duet.level_near(f0 / 2) / duet.level_near(f0)), -60.0);
    EXPECT_GT(db(ring.level_near(f0 / 2) / ring.level_near(f0)), -30.0);
    // With Effect off the balance is 0 and the first oscillator plays alone.
    EXPECT_LT(db(ring_off.level_near(f0 / 2) / ring_off.level_near(f0)), -60.0);

    // White noise alone fills the gaps between the harmonics.
    const Spectrum noise = spectrum_of(render_key("69", {"Select=White Noise", "Balance=1"}));
    EXPECT_GT(db(noise.level_near(1.5 * f0) / noise.level_near(f0)), -15.0);
    EXPECT_LT(db(duet.level_near(1.5 * f0) / duet.level_near(f0)), -60.0);
}

TEST(Sound, LowPassIsTransparentAtTheTopAndCutsBelow) {
    const Spectrum open = spectrum_of(render_key("45", {}));
    const Spectrum closed = spectrum_of(render_key("45", {"Low Pass=5"}));
    const double fundamental_change = db(closed.level_near(110.0) / open.level_near(110.0));
    EXPECT_GT(fundamental_change, -3.0);
    EXPECT_LT(db(std::sqrt(closed.energy_above(4000.0) / open.energy_above(4000.0))), -30.0);
    // At the top the sawtooth keeps its 1/n harmonics up high.
    EXPECT_NEAR(db(open.level_near(110.0 * 40) / open.level_near(110.0)), db(1.0 / 40), 3.0);
}

TEST(Sound, ResonanceRingsAtTheCutoff) {
    // Low Pass 6 puts the cutoff at 1280 Hz, between harmonics 19 and 20 of key 36.
    const double f0 = 440.0 * std::pow(2.0, (36 - 69) / 12.0);
    const Spectrum flat = spectrum_of(render_key("36", {"Low Pass=6"}));
    const Spectrum ringing = spectrum_of(render_key("36", {"Low Pass=6", "Reso=1"}));
    const auto boost = [&](double hz) {
        return db(ringing.level_near(hz, 5.0) / flat.level_near(hz, 5.0));
    };
    EXPECT_GT(boost(19 * f0), 8.0);
    EXPECT_GT(boost(20 * f0), 8.0);
    EXPECT_LT(std::fabs(boost(f0)), 3.0);
    EXPECT_LT(boost(60 * f0), boost(20 * f0));
}

TEST(Sound, ReleasedNotesDecayToExactZeros) {
    const auto x = render_key("60", {"Reso=0.7"}, RATE, 0.5, 3.0);
    ASSERT_GT(x.size(), 48000u);
    EXPECT_TRUE(std::all_of(x.end() - 24000, x.end(), [](float v) { return v == 0.0f; }));
}

TEST(Sound, ExtremeSettingsStayFiniteAndBounded) {
    struct Case {
        const char* key;
        std::vector<std::string> sets;
    };
    const Case cases[] = {
        {"60", {"Reso=1", "Low Pass=0"}},
        {"60", {"Reso=1", "Low Pass=10"}},
        {"60", {"Reso=1", "Low Pass=10", "High Pass=10", "Stop=Off"}},
        {"60", {"VCO 2=0", "Balance=0.5"}},
        {"60", {"VCO 2=1", "Balance=0.5", "Select=Ring Hi"}},
        {"127", {"Scale=2'", "Reso=1"}},
        {"127", {"Scale=2'", "Select=Pitched Noise", "Balance=1"}},
        {"0", {"Scale=32'", "Select=White Noise", "Balance=1", "Reso=1"}},
    };
    for (const Case& c : cases) {
        const auto x = render_key(c.key, c.sets, RATE, 0.5, 0.5);
        ASSERT_FALSE(x.empty());
        float peak = 0;
        for (float v : x) {
            ASSERT_TRUE(std::isfinite(v)) << c.key << " " << c.sets[0];
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LT(peak, 4.0f) << c.key << " " << c.sets[0];
    }
}

// A loaded state reaches the engine whether it comes before activation or between blocks.
TEST(Sound, ALoadedStateIsHeard) {
    auto values = tessiline::model::default_values(param_table());
    values[0] = 3;  // Scale 4'
    const auto record = tessiline::clap::write_state_blob(param_table(), values, 1.0f, {});
    for (bool while_active : {false, true}) {
        Instance p;
        ASSERT_TRUE(p->init(p.get()));
        const auto load = [&] {
            host::MemoryIStream in(record);
            ASSERT_TRUE(p.state()->load(p.get(), in.clap()));
        };
        if (!while_active) load();
        ASSERT_TRUE(p->activate(p.get(), RATE, 1, 512));
        ASSERT_TRUE(p->start_processing(p.get()));
        std::vector<float> left;
        for (uint32_t b = 0; left.size() < static_cast<size_t>(RATE / 2) + FFT_SIZE; ++b) {
            Block block(512);
            if (b == 1 && while_active) load();
            if (b == 2) block.in.push_event(note_event(CLAP_EVENT_NOTE_ON, 0, 69));
            p->process(p.get(), &block.process);
            if (b >= 2) left.insert(left.end(), block.left.begin(), block.left.begin() + 512);
        }
        p->stop_processing(p.get());
        p->deactivate(p.get());
        EXPECT_NEAR(spectrum_of(left).peak_hz(700, 1100), 880.0, 0.2) << while_active;
    }
}

double rms(const std::vector<float>& x, size_t from) {
    double e = 0.0;
    for (size_t i = from; i < x.size(); ++i) e += double(x[i]) * x[i];
    return std::sqrt(e / static_cast<double>(x.size() - from));
}

// Slot 2 routes a source to a destination (slot 1 keeps its Spread to Pan).
std::vector<std::string> route(const std::string& source, const std::string& dest,
                               const std::string& depth) {
    return {"Mod 2 On=On", "Mod 2 Source=" + source, "Mod 2 Dest=" + dest, "Mod 2 Depth=" + depth};
}

// The vibrato LFO routed to Cutoff moves the brightness at the LFO's rate.
TEST(Sound, AnLfoOnTheCutoffMovesItAtTheLfoRate) {
    for (const auto& [speed, hz] : {std::pair{"0", 2.0}, std::pair{"0.5", 2.0 * std::sqrt(7.5)}}) {
        std::vector<std::string> sets = route("LFO", "Cutoff", "0.5");
        sets.push_back("Low Pass=5");
        sets.push_back(std::string("Vibrato Speed=") + speed);
        const std::vector<float> x = render_key("48", sets, RATE, 4.0);
        // Brightness: the energy of the first difference over that of the signal, per 10 ms.
        const size_t w = static_cast<size_t>(RATE / 100), from = static_cast<size_t>(RATE / 2);
        std::vector<double> bright;
        for (size_t at = from; at + w <= x.size(); at += w) {
            double d = 0.0, e = 1e-30;
            for (size_t i = at; i < at + w; ++i) {
                d += double(x[i] - x[i - 1]) * (x[i] - x[i - 1]);
                e += double(x[i]) * x[i];
            }
            bright.push_back(d / e);
        }
        // The strongest rate in the brightness, 0.5 to 20 Hz, by a plain DFT.
        double best_hz = 0.0, best = 0.0;
        for (double f = 0.5; f <= 20.0; f += 0.01) {
            double re = 0.0, im = 0.0, mean = 0.0;
            for (const double b : bright) mean += b / static_cast<double>(bright.size());
            for (size_t k = 0; k < bright.size(); ++k) {
                const double t = 2.0 * std::numbers::pi * f * static_cast<double>(k) / 100.0;
                re += (bright[k] - mean) * std::cos(t);
                im += (bright[k] - mean) * std::sin(t);
            }
            if (re * re + im * im > best) {
                best = re * re + im * im;
                best_hz = f;
            }
        }
        EXPECT_NEAR(best_hz, hz, 0.1) << "Vibrato Speed " << speed;
    }
}

TEST(Sound, VelocityOnAmpSetsTheLevel) {
    const auto level = [](double velocity) {
        return rms(render_key("57", route("Velocity", "Amp", "1"), RATE, 1.0, 0.0, velocity), 4800);
    };
    // The VCA takes (amp - 0.01) / 0.99 of the amp the route gives, the velocity itself.
    EXPECT_NEAR(level(0.9) / level(0.3), (0.9 - 0.01) / (0.3 - 0.01), 0.01);
}

TEST(Sound, GainInDecibelsMovesTheLevelByExactlyThat) {
    const double unity = rms(render_key("57", {}, RATE, 1.0), 4800);
    for (const auto& [text, db] :
         {std::pair{"-6 dB", -6.0}, std::pair{"4.5 dB", 4.5}, std::pair{"-20 dB", -20.0}}) {
        const double level = rms(render_key("57", {std::string("Gain=") + text}, RATE, 1.0), 4800);
        EXPECT_NEAR(20.0 * std::log10(level / unity), db, 1e-4) << text;
    }
}

}  // namespace
}  // namespace polymobbet::testing
