#include "engine/src/bank.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <vector>

#include "curves/src/control_curves.hpp"
#include "dsp/src/tpt_one_pole.hpp"
#include "dsp/tests/spectrum.hpp"
#include "engine/src/poly_engine.hpp"

namespace engine {

namespace {

constexpr double TWO_32 = 4294967296.0;

// Pitch in octaves above C2 of a MIDI key.
double key_pitch(int key) { return (key - 36) / 12.0; }

LaneParams params_with(uint8_t wave, uint8_t select, double balance) {
    LaneParams p;
    p.wave = wave;
    p.select = select;
    p.balance = balance;
    return p;
}

// One base-rate sample per lane, as the engine renders a segment of length 1.
std::array<float, LANE_COUNT> render_one(Bank& bank) {
    Lanes out;
    bank.render_block(&out, 1);
    return out.to_array();
}

// A bank whose lanes take the noise seeds of counter values 0 to 3: alike in every such bank.
Bank seeded_bank() {
    std::array<NoiseSource, LANE_COUNT> noise;
    for (std::size_t lane = 0; lane < LANE_COUNT; ++lane)
        noise[lane] = NoiseSource(NoiseSource::seed_for(lane));
    return Bank(48000.0, noise);
}

// Drives a bank as the engine does: lane targets every 32 samples.
struct Player {
    Bank bank;
    LaneParams params;
    std::array<double, LANE_COUNT> pitch{0.0, 0.0, 0.0, 0.0};
    double amp = 1.0;
    double env_level = 0.0;
    double vco2_pitch = 0.0;
    int counter = 0;
    // Set, the lane LFOs are put back to this phase before every sample.
    std::optional<uint32_t> held_lfo;

    explicit Player(double rate, LaneParams p = {}) : bank(make_bank(rate)), params(p) {}

    std::array<float, LANE_COUNT> step() {
        if (counter == 0) {
            for (std::size_t lane = 0; lane < LANE_COUNT; ++lane)
                bank.set_lane(lane, pitch[lane], vco2_pitch, 0.0, env_level, amp, params);
        }
        if (held_lfo)
            for (std::size_t lane = 0; lane < LANE_COUNT; ++lane)
                bank.set_lfo_phase(lane, *held_lfo);
        counter = (counter + 1) % 32;
        return render_one(bank);
    }
    std::vector<float> run(std::size_t samples, std::size_t lane) {
        std::vector<float> out(samples);
        for (float& x : out) x = step()[lane];
        return out;
    }
};

TEST(NoiseSource, SeedsFollowTheCounter) {
    EXPECT_EQ(NoiseSource::seed_for(0), 0x9E3779B97F4A7C15ull);
    EXPECT_EQ(NoiseSource::seed_for(1), 2 * 0x9E3779B97F4A7C15ull);
    // The one counter value whose product is 0 would freeze the generator.
    EXPECT_EQ(NoiseSource::seed_for(~0ull), 0x9E3779B97F4A7C15ull);
    const NoiseSource a = NoiseSource::create();
    const NoiseSource b = NoiseSource::create();
    EXPECT_EQ(b.seed() - a.seed(), 0x9E3779B97F4A7C15ull);
}

// Every lane of every bank plays noise of its own: no two voices hiss alike.
TEST(NoiseSource, BanksPlayDistinctNoiseInEveryLane) {
    std::vector<std::vector<float>> heard;
    for (int bank = 0; bank < 2; ++bank) {
        Player player(48000.0, params_with(2, static_cast<uint8_t>(Select::WhiteNoise), 1.0));
        std::vector<std::vector<float>> lanes(LANE_COUNT);
        for (int i = 0; i < 512; ++i) {
            const auto y = player.step();
            for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) lanes[lane].push_back(y[lane]);
        }
        for (auto& lane : lanes) heard.push_back(std::move(lane));
    }
    for (const auto& lane : heard)
        EXPECT_GT(*std::max_element(lane.begin(), lane.end()), 0.01f) << "the noise sounds";
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(std::adjacent_find(heard.begin(), heard.end()), heard.end());
}

TEST(Bank, RefusesRatesThatAreNotPositive) {
    for (double rate : {0.0, -44100.0, std::nan("")}) {
        try {
            (void)make_bank(rate);
            ADD_FAILURE() << rate;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()).rfind("sample rate must be positive, not ", 0), 0u)
                << e.what();
        }
    }
    try {
        (void)make_bank(-2.5);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "sample rate must be positive, not -2.5");
    }
}

// Whether a bank whose lanes take `p` sounds, over a few control periods, as the renderer `fn`
// makes it sound.
bool renders_as(const LaneParams& p, BlockFn fn) {
    Bank bank = make_bank(48000.0), reference = bank;
    for (int tick = 0; tick < 6; ++tick) {
        std::array<Lanes, 32> got, want;
        for (Bank* b : {&bank, &reference})
            for (std::size_t lane = 0; lane < LANE_COUNT; ++lane)
                b->set_lane(lane, 1.0 + 0.4 * static_cast<double>(lane), 0.2, 0.0, 0.0, 1.0, p);
        bank.render_block(got.data(), 32);
        fn(reference, want.data(), 32);
        for (std::size_t i = 0; i < 32; ++i)
            for (std::size_t lane = 0; lane < LANE_COUNT; ++lane)
                if (std::bit_cast<uint32_t>(got[i].get(lane)) !=
                    std::bit_cast<uint32_t>(want[i].get(lane)))
                    return false;
    }
    return true;
}

TEST(Bank, RendererByWaveAndSelect) {
    // Each lane setting sounds as the renderer of its wave row and mixer, and as no other.
    EXPECT_TRUE(renders_as(LaneParams{}, bank_block_fn(Wave::Sawtooth, Select::Duet)));
    for (uint8_t wave = 0; wave <= 4; ++wave) {
        for (uint8_t select = 0; select <= 5; ++select) {
            const LaneParams p = params_with(wave, select, 0.5);
            EXPECT_TRUE(
                renders_as(p, bank_block_fn(static_cast<Wave>(wave), static_cast<Select>(select))))
                << int(wave) << " " << int(select);
            const Wave other_wave = wave == 2 ? Wave::Square : Wave::Sawtooth;
            const Select other_select = select == 5 ? Select::Duet : Select::WhiteNoise;
            EXPECT_FALSE(renders_as(p, bank_block_fn(other_wave, static_cast<Select>(select))))
                << int(wave) << " " << int(select);
            EXPECT_FALSE(renders_as(p, bank_block_fn(static_cast<Wave>(wave), other_select)))
                << int(wave) << " " << int(select);
        }
    }
    // Out-of-range bytes hold at the last entries.
    EXPECT_TRUE(
        renders_as(params_with(9, 9, 0.5), bank_block_fn(Wave::ChorusII, Select::WhiteNoise)));

    // Sixteen renderers: the two chorus waves share a row, the three ring mixers share one.
    const Select selects[] = {Select::Duet, Select::RingLo, Select::PitchedNoise,
                              Select::WhiteNoise};
    const Wave waves[] = {Wave::Triangle, Wave::Square, Wave::Sawtooth, Wave::ChorusI};
    std::vector<BlockFn> seen;
    for (const Wave w : waves)
        for (const Select s : selects) seen.push_back(bank_block_fn(w, s));
    std::sort(seen.begin(), seen.end(), std::less<BlockFn>());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(bank_block_fn(Wave::ChorusI, Select::RingHi),
              bank_block_fn(Wave::ChorusII, Select::RingFix));
    EXPECT_EQ(bank_block_fn(Wave::Square, Select::RingLo),
              bank_block_fn(Wave::Square, Select::RingHi));
}

// The engine renders a control period or less in one pass; it must give the very bits of as many
// single-sample calls, for every renderer and however the period is cut.
TEST(Bank, BlocksRenderAsSingleSamples) {
    const std::array<uint8_t, 4> waves{0, 1, 2, 4};
    for (const uint8_t wave : waves) {
        for (uint8_t select = 0; select <= 5; ++select) {
            Bank single = seeded_bank();
            Bank blocked = seeded_bank();
            const std::array<uint32_t, 5> cuts{1, 3, 28, 32, 7};
            for (int period = 0; period < 12; ++period) {
                for (Bank* b : {&single, &blocked}) {
                    for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) {
                        LaneParams p = params_with(wave, select, period % 3 == 0 ? 0.0 : 0.6);
                        p.reso = 0.8;
                        b->set_lane(lane, key_pitch(30 + 17 * static_cast<int>(lane) + period),
                                    0.01 * period, 0.0, 0.7, 0.9, p);
                    }
                }
                const uint32_t n = cuts[static_cast<std::size_t>(period) % cuts.size()];
                std::array<Lanes, 32> out;
                blocked.render_block(out.data(), n);
                for (uint32_t i = 0; i < n; ++i) {
                    const std::array<float, LANE_COUNT> want = render_one(single);
                    for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) {
                        ASSERT_EQ(std::bit_cast<uint32_t>(out[i].get(lane)),
                                  std::bit_cast<uint32_t>(want[lane]))
                            << int(wave) << " " << int(select) << " period " << period << " sample "
                            << i;
                    }
                }
            }
        }
    }
}

// The pitch lane 1 sounds at, in Hz: its spectrum's peak, refined between bins; 0 when silent.
double sounding_hz(const LaneParams& p, double pitch) {
    Player player(48000.0, p);
    player.pitch = {0.0, pitch, 0.0, 0.0};
    player.run(4096, 1);
    const std::size_t n = 1 << 16;
    const std::vector<float> out = player.run(n, 1);
    double power = 0.0;
    for (const float y : out) power += double(y) * y;
    if (power / static_cast<double>(n) < 1e-6) return 0.0;
    const std::vector<double> m = dsp::testing::magnitude_spectrum(out, 0, n);
    std::size_t k = 1;
    for (std::size_t i = 1; i + 1 < n / 2; ++i)
        if (m[i] > m[k]) k = i;
    const double a = std::log(m[k - 1]), b = std::log(m[k]), c = std::log(m[k + 1]);
    return (static_cast<double>(k) + 0.5 * (a - c) / (a - 2.0 * b + c)) * 48000.0 /
           static_cast<double>(n);
}

// Oscillator 1 alone (balance 0): the pitch heard for a pitch and footage, capped at 0.45 of the
// oversampled rate before the footage division; above the band it is not heard at all.
TEST(Bank, FirstOscillatorPitch) {
    struct Case {
        double pitch;
        uint8_t scale;
        double hz;
    };
    const double c2 = curves::C2_HZ;
    const double cap = 0.45 * 96000.0;
    const Case cases[] = {
        {0.0, 2, c2},
        {1.0, 2, 2.0 * c2},
        {0.0, 0, c2 / 4.0},
        {0.0, 4, 4.0 * c2},
        {key_pitch(127), 4, 0.0},  // capped at 43.2 kHz: above the band
        {key_pitch(127), 0, cap / 16.0},
        {key_pitch(127), 2, cap / 4.0},
        {std::nan(""), 2, c2},
        {-2000.0, 2, 0.0},  // no motion: nothing heard
        {2000.0, 4, 0.0},
    };
    for (const Case& c : cases) {
        LaneParams p;
        p.scale = c.scale;
        // A ten-thousandth of the pitch, and a hundredth of a bin for the lowest.
        EXPECT_NEAR(sounding_hz(p, c.pitch), c.hz, 1e-4 * c.hz + 0.005)
            << c.pitch << " " << int(c.scale);
    }
}

// Oscillator 2's frequency under each select. Duet at balance 1 sounds oscillator 2 alone; under
// the other selects it is heard once the lane switches to Duet: a lane that played the select at
// balance 0 then sounds as one that played Duet all along with oscillator 2 tuned to the
// frequency, for the phase it ran up and the glide from it are the same.
TEST(Bank, SecondOscillatorFollowsSelect) {
    const double c2 = curves::C2_HZ;
    for (const double pitch : {0.0, 1.0}) {
        LaneParams p = params_with(2, 0, 1.0);
        p.vco2.vco2 = 1.0 / 3.0;  // ratio 2
        const double hz = 2.0 * c2 * std::exp2(pitch);
        EXPECT_NEAR(sounding_hz(p, pitch), hz, 1e-4 * hz) << pitch;
    }
    struct Case {
        uint8_t select;
        double pitch;
        double hz;
    };
    const Case cases[] = {
        {1, 1.0, 4.0 * c2}, {2, 0.0, 8.0 * c2}, {4, 0.0, 8.0 * c2},
        {3, 0.0, 220.0},    {3, 3.0, 220.0},    {5, 0.0, 2.0 * c2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "select " << int(c.select) << " pitch " << c.pitch);
        Bank under = make_bank(48000.0), duet = make_bank(48000.0);
        LaneParams p = params_with(2, c.select, 0.0);
        p.vco2.vco2 = 1.0 / 3.0;
        LaneParams d = p;
        d.select = 0;
        // The oscillator-2 pitch offset that tunes Duet's oscillator 2 to the frequency.
        double offset = std::log2(c.hz / (2.0 * c2 * std::exp2(c.pitch)));
        float loudest = 0.0f;
        for (int tick = 0; tick < 12; ++tick) {
            if (tick == 6) {
                p.select = 0;
                p.balance = d.balance = 1.0;
                offset = 0.0;
            }
            under.set_lane(2, c.pitch, 0.0, 0.0, 0.0, 1.0, p);
            duet.set_lane(2, c.pitch, offset, 0.0, 0.0, 1.0, d);
            for (int i = 0; i < 32; ++i) {
                const float a = render_one(under)[2], b = render_one(duet)[2];
                ASSERT_NEAR(a, b, 1e-3f) << "tick " << tick << " sample " << i;
                if (tick >= 6) loudest = std::max(loudest, std::abs(a));
            }
        }
        EXPECT_GT(loudest, 0.1f) << "oscillator 2 is heard";
    }
}

// Phase units per oversampled step of oscillator 1 at a pitch, at the default footage.
double increment_at(double pitch) { return curves::C2_HZ * std::exp2(pitch) / 96000.0 * TWO_32; }

// A pitch change glides over the next control period, linearly from the last target (however
// many ticks came without rendering in between) to the new one, and the first tick after a reset
// starts at its pitch. Heard through the phase the glide leaves: 64 steps rising from a to b run
// up 64 a + 32.5 (b - a), so from then on the lane sounds as one that played b all along from a
// start phase 31.5 (b - a) behind.
TEST(Bank, PitchGlidesFromThePreviousTarget) {
    const LaneParams p = params_with(0, 0, 0.0);  // a triangle: a tiny phase error stays tiny
    Bank gliding = make_bank(48000.0), reference = make_bank(48000.0);
    // An idle bank: three ticks, no rendering in between; the glide runs from 1 to 2.
    for (const double pitch : {0.0, 1.0, 2.0}) gliding.set_lane(0, pitch, 0.0, 0.0, 0.0, 1.0, p);
    const double behind = 31.5 * (increment_at(2.0) - increment_at(1.0));
    reference.set_osc_phases(0, static_cast<uint32_t>(std::llround(-behind)));
    float loudest = 0.0f;
    for (int tick = 0; tick < 480; ++tick) {
        reference.set_lane(0, 2.0, 0.0, 0.0, 0.0, 1.0, p);
        if (tick > 0) gliding.set_lane(0, 2.0, 0.0, 0.0, 0.0, 1.0, p);
        for (int i = 0; i < 32; ++i) {
            const float a = render_one(gliding)[0], b = render_one(reference)[0];
            // Once the different starts have died away in the high-pass.
            if (tick < 450) continue;
            ASSERT_NEAR(a, b, 1e-4f) << "tick " << tick << " sample " << i;
            loudest = std::max(loudest, std::abs(a));
        }
    }
    EXPECT_GT(loudest, 0.5f);
}

// Lane 0's output over `samples` samples, every lane at this balance and select.
std::vector<float> played(uint8_t select, double balance, double pitch = 0.5,
                          std::size_t samples = 2048) {
    LaneParams p = params_with(2, select, balance);
    p.vco2.vco2 = 1.0 / 3.0;  // ratio 2
    Player player(48000.0, p);
    player.bank = seeded_bank();  // the same noise in every call
    player.pitch = {pitch, 1.0, 1.5, 2.0};
    return player.run(samples, 0);
}

double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (const float y : x) sum += double(y) * y;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

// Balance mixes oscillator 1 (0) into the effect's sound (1), clamped to 0..1; a lane that starts
// at a balance is there from its first sample, with no fade from oscillator 1.
TEST(Bank, BalanceMixesTheOscillators) {
    for (const uint8_t select : std::initializer_list<uint8_t>{0, 1, 3, 4, 5}) {
        SCOPED_TRACE(int(select));
        const std::vector<float> first = played(select, 0.0), second = played(select, 1.0);
        EXPECT_EQ(played(select, -1.0), first);
        EXPECT_EQ(played(select, 3.0), second);
        EXPECT_NE(first, second);
        // The effect's sound is heard at about oscillator 1's level.
        EXPECT_GT(rms(second), 0.2 * rms(first));
        const std::vector<float> half = played(select, 0.5);
        EXPECT_NE(half, first);
        EXPECT_NE(half, second);
    }
    // A fade to 0 is heard to its end, as a fade to a hair above 0.
    for (const uint8_t select : std::initializer_list<uint8_t>{0, 1, 3, 4}) {
        SCOPED_TRACE(int(select));
        std::array<std::vector<float>, 2> faded;
        for (std::size_t which = 0; which < 2; ++which) {
            Player player(48000.0, params_with(2, select, 0.6));
            player.bank = seeded_bank();
            player.params.vco2.vco2 = 1.0 / 3.0;
            player.pitch = {0.5, 1.0, 1.5, 2.0};
            player.run(32 * 4, 0);
            player.params.balance = which == 0 ? 0.0 : 1e-7;
            faded[which] = player.run(32 * 2, 0);
        }
        for (std::size_t i = 0; i < faded[0].size(); ++i)
            ASSERT_NEAR(faded[0][i], faded[1][i], 1e-5f) << "at " << i;
    }
    // White noise alone: whatever oscillator 1 plays is not heard, from the first sample.
    auto noise_alone = [](double pitch) {
        Bank bank = seeded_bank();
        std::vector<float> out;
        for (int tick = 0; tick < 8; ++tick) {
            bank.set_lane(0, pitch, 0.0, 0.0, 0.0, 1.0, params_with(2, 5, 1.0));
            for (int i = 0; i < 32; ++i) out.push_back(render_one(bank)[0]);
        }
        return out;
    };
    const std::vector<float> low = noise_alone(0.0), high = noise_alone(2.5);
    for (std::size_t i = 0; i < low.size(); ++i) ASSERT_NEAR(low[i], high[i], 1e-6f) << "at " << i;
}

// Oscillator 2's streams are band-limited as oscillator 1's is while a lane hears them, and a
// fade keeps them so until it has reached 0. Heard with the two oscillators in unison from one
// phase, where their edges fall together: Duet at any balance then sounds as oscillator 1 alone,
// and the ring product, never negative but where the high-pass takes its mean away, has no dip
// where an edge of one stream comes before the other's.
TEST(Bank, TheStreamsALaneBandLimits) {
    struct Case {
        const char* name;
        double balance, then;  // the first tick's, and every later tick's
    };
    const Case cases[] = {
        {"half", 0.5, 0.5},       {"oscillator 2 alone", 1.0, 1.0}, {"clamped", 3.0, 3.0},
        {"fading out", 0.5, 0.0}, {"fading in", 0.0, 0.6},
    };
    for (const Case& c : cases) {
        Bank alone = make_bank(48000.0), duet = make_bank(48000.0);
        for (int tick = 0; tick < 8; ++tick) {
            for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) {
                const double pitch = 0.3 + 0.9 * static_cast<double>(lane);
                alone.set_lane(lane, pitch, 0.0, 0.0, 0.0, 1.0, params_with(2, 0, 0.0));
                duet.set_lane(lane, pitch, 0.0, 0.0, 0.0, 1.0,
                              params_with(2, 0, tick == 0 ? c.balance : c.then));
            }
            for (int i = 0; i < 32; ++i) {
                const auto a = render_one(alone), b = render_one(duet);
                for (std::size_t lane = 0; lane < LANE_COUNT; ++lane)
                    ASSERT_NEAR(a[lane], b[lane], 1e-5f)
                        << c.name << " tick " << tick << " sample " << i << " lane " << lane;
            }
        }
    }
    // The ring mixers, oscillator 2 tuned to oscillator 1 (a product whose edges came apart dips
    // to about -1.4).
    for (const int select : {1, 2, 3}) {
        Bank bank = make_bank(48000.0);
        const LaneParams p = params_with(2, static_cast<uint8_t>(select), 1.0);
        const double pitch = select == 3 ? std::log2(110.0 / curves::C2_HZ) : 1.3;
        const double offset = select == 2 ? -2.0 : 0.0;
        float lowest = 0.0f;
        for (int tick = 0; tick < 200; ++tick) {
            bank.set_lane(0, pitch, offset, 0.0, 0.0, 1.0, p);
            for (int i = 0; i < 32; ++i) {
                const float y = render_one(bank)[0];
                if (tick >= 100) lowest = std::min(lowest, y);
            }
        }
        EXPECT_GT(lowest, -0.75f) << "select " << select;
        EXPECT_LT(lowest, -0.3f) << "select " << select << ": the ring sounds";
    }
    // Pitched noise gates its noise with the same shaped stream as Ring Hi, whose product with
    // oscillator 1 held still is that stream itself; the noise moves slowly enough that within a
    // tick the one sound is the other scaled, unless their edges came apart.
    LaneParams p = params_with(0, static_cast<uint8_t>(Select::PitchedNoise), 1.0);
    p.vco1_pitch_offset = -2000.0;
    LaneParams ring = p;
    ring.select = static_cast<uint8_t>(Select::RingHi);
    Bank noise = seeded_bank(), gate = seeded_bank();
    double apart = 0.0, heard = 0.0;
    for (int tick = 0; tick < 400; ++tick) {
        noise.set_lane(0, 2.5, 0.0, 0.0, 0.0, 1.0, p);
        gate.set_lane(0, 2.5, 0.0, 0.0, 0.0, 1.0, ring);
        std::array<double, 32> a, b;
        for (int i = 0; i < 32; ++i) {
            a[static_cast<std::size_t>(i)] = render_one(noise)[0];
            b[static_cast<std::size_t>(i)] = render_one(gate)[0];
        }
        if (tick < 100) continue;
        double ab = 0.0, bb = 0.0;
        for (std::size_t i = 0; i < 32; ++i) {
            ab += a[i] * b[i];
            bb += b[i] * b[i];
        }
        for (std::size_t i = 0; i < 32; ++i) {
            apart += std::pow(a[i] - ab / bb * b[i], 2.0);
            heard += a[i] * a[i];
        }
    }
    EXPECT_LT(apart, 0.05 * heard);
}

// Amplitude of the component at hz in x, sampled at rate.
double amplitude_at(const std::vector<float>& x, double hz, double rate) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    double re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        re += x[n] * std::sin(w * static_cast<double>(n));
        im += x[n] * std::cos(w * static_cast<double>(n));
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(x.size());
}

// Samples to let a tone at hz settle, then half a second of whole cycles to measure it over.
std::pair<std::size_t, std::size_t> settle_and_measure(double hz, double rate) {
    const double cycles = std::max(10.0, std::round(0.5 * hz));
    return {static_cast<std::size_t>(0.5 * rate),
            static_cast<std::size_t>(std::llround(cycles * rate / hz))};
}

// The fundamental of a triangle at hz through a high-pass and a low-pass at these cutoffs and
// Qs, as the filter steps give it at the oversampled rate: what a lane set to them must sound.
double filtered_triangle(double hz, double hp_hz, double hp_q, double lp_hz, double lp_q) {
    const double fs2 = 96000.0;
    HighPassState hp{};
    LowPassState lp{};
    hp.k = Lanes::splat(static_cast<float>(3.0 - 1.0 / hp_q));
    lp.k = Lanes::splat(static_cast<float>(3.0 - 1.0 / lp_q));
    const Lanes hp_g = Lanes::splat(static_cast<float>(prewarp(hp_hz, fs2)));
    const Lanes lp_g = Lanes::splat(static_cast<float>(prewarp(lp_hz, fs2)));
    const auto [settle, count] = settle_and_measure(hz, fs2);
    std::vector<float> out;
    for (std::size_t n = 0; n < settle + count; ++n) {
        const double q = std::fmod(static_cast<double>(n) * hz / fs2, 1.0);
        const Lanes x = Lanes::splat(static_cast<float>(2.0 * std::abs(2.0 * q - 1.0) - 1.0));
        const float y = lowpass(lp, highpass(hp, x, hp_g), lp_g).get(0);
        if (n >= settle) out.push_back(y);
    }
    return amplitude_at(out, hz, fs2);
}

// The fundamental lane 1 sounds playing a triangle at hz with these settings.
double heard_triangle(LaneParams p, double hz, double env_level) {
    p.wave = 0;
    p.balance = 0.0;
    Bank bank = make_bank(48000.0);
    const double pitch = std::log2(hz / curves::C2_HZ);
    const auto [settle, count] = settle_and_measure(hz, 48000.0);
    std::vector<float> out;
    for (std::size_t n = 0; n < settle + count; ++n) {
        if (n % 32 == 0) bank.set_lane(1, pitch, 0.0, 0.0, env_level, 1.0, p);
        const float y = render_one(bank)[1];
        if (n >= settle) out.push_back(y);
    }
    return amplitude_at(out, hz, 48000.0);
}

// The cutoffs and resonance a lane's filters take, heard: a tone at each cutoff (up to 8 kHz)
// comes through as it does through the two filters at those cutoffs and Qs.
TEST(Bank, FilterTargets) {
    struct Case {
        double high_pass, low_pass, reso, env_amount, env_level;
        bool stop;
        double hp_hz, lp_hz, hp_q, lp_q;
    };
    const double q0 = 0.7071067811865476;
    const double hp_top = 3.7043124362790016, lp_top = 4.745516424600006;
    const Case cases[] = {
        {0.0, 10.0, 0.0, 0.0, 0.0, true, 20.0, 20480.0, q0, q0},
        {0.0, 10.0, 1.0, 0.0, 0.0, true, 20.0, 20480.0, hp_top, lp_top},
        {0.0, 10.0, 5.0, 0.0, 0.0, true, 20.0, 20480.0, hp_top, lp_top},
        {5.0, 10.0, 1.0, 0.0, 0.0, true, 640.0, 20480.0, hp_top, lp_top},
        {0.0, 5.0, 1.0, 0.0, 0.0, true, 20.0, 640.0, hp_top, lp_top},
        {5.0, 2.0, 0.0, 0.0, 0.0, true, 640.0, 640.0, q0,
         q0},  // Stop: low-pass held at the high-pass
        {5.0, 2.0, 0.0, 0.0, 0.0, false, 640.0, 80.0, q0, q0},
        {1.0, 3.0, 0.0, 1.0, 1.0, true, 640.0, 2560.0, q0, q0},  // envelope: +4 octaves on both
        {1.0, 3.0, 0.0, 2.0, 0.5, true, 160.0, 640.0, q0, q0},
        {-4.0, 14.0, -1.0, 0.0, 0.0, true, 20.0, 20480.0, q0, q0},
    };
    for (const Case& c : cases) {
        LaneParams p;
        p.high_pass = c.high_pass;
        p.low_pass = c.low_pass;
        p.reso = c.reso;
        p.env = c.env_amount;
        p.stop = c.stop;
        for (const double hz : {c.hp_hz, std::min(c.lp_hz, 2560.0)}) {
            const double want = filtered_triangle(hz, c.hp_hz, c.hp_q, c.lp_hz, c.lp_q);
            const double got = heard_triangle(p, hz, c.env_level);
            EXPECT_NEAR(20.0 * std::log10(got / want), 0.0, 0.1)
                << c.high_pass << " " << c.low_pass << " reso " << c.reso << " at " << hz << " Hz";
        }
    }
}

// Cutoff changes glide in octaves with a 5 ms time constant at the tick rate: a lane whose
// cutoffs both step down two octaves sounds as one already set there with an offset, which takes
// effect at once, decaying as the glide must.
TEST(Bank, CutoffSmoothing) {
    const double coefficient = 1.0 - std::exp(-1.0 / (0.005 * 96000.0 / 64.0));
    LaneParams from = params_with(2, 0, 0.0);
    from.stop = false;
    from.high_pass = 2.0;
    from.low_pass = 8.0;
    LaneParams to = from;
    to.high_pass = 0.0;
    to.low_pass = 6.0;
    Bank gliding = make_bank(48000.0), offset = make_bank(48000.0);
    double remaining = 2.0;
    for (int tick = 0; tick < 60; ++tick) {
        gliding.set_lane(0, 1.0, 0.0, 0.0, 0.0, 1.0, tick == 0 ? from : to);
        offset.set_lane(0, 1.0, 0.0, remaining, 0.0, 1.0, to);
        remaining -= remaining * coefficient;
        for (int i = 0; i < 32; ++i) {
            const float a = render_one(gliding)[0], b = render_one(offset)[0];
            ASSERT_NEAR(a, b, 1e-5f) << "tick " << tick << " sample " << i;
        }
    }
}

// Over a tick the filter coefficients glide from the last target to the new one, so a cutoff
// that moves every tick makes no zipper noise: a tone through a filter whose cutoff swings a
// quarter octave up and down on alternate ticks takes sidebands of the swing's odd harmonics
// that fall as a triangle's do (1/9 at the third), not as a square's (1/3).
TEST(Bank, CutoffChangesGlideOverTheTick) {
    const double tone = 3000.0, swing = 48000.0 / 64.0;
    for (const bool high_pass : {false, true}) {
        LaneParams p = params_with(0, 0, 0.0);
        p.stop = false;
        (high_pass ? p.high_pass : p.low_pass) = std::log2(tone / 20.0);
        Bank bank = make_bank(48000.0);
        std::vector<float> out;
        for (int tick = 0; tick < 1500; ++tick) {
            bank.set_lane(0, std::log2(tone / curves::C2_HZ), 0.0, tick % 2 == 0 ? 0.25 : -0.25,
                          0.0, 1.0, p);
            for (int i = 0; i < 32; ++i) {
                const float y = render_one(bank)[0];
                if (tick >= 300) out.push_back(y);
            }
        }
        const auto sidebands = [&](double n) {
            return amplitude_at(out, tone + n * swing, 48000.0) +
                   amplitude_at(out, tone - n * swing, 48000.0);
        };
        EXPECT_GT(sidebands(1.0), 0.01 * amplitude_at(out, tone, 48000.0)) << "the swing is heard";
        EXPECT_LT(sidebands(3.0) / sidebands(1.0), 0.15) << (high_pass ? "high-pass" : "low-pass");
    }
}

// Settings made before the first tick after a reset are in place from the first sample, not
// glided to from the reset cutoffs: a lane that starts with its low-pass at 640 Hz is dull from
// its start (no step between samples larger than its settled sawtooth's edges make), one that
// starts with its high-pass at 5 kHz is thin from its start (no sample larger than its settled
// triangle's); so again after a reset.
TEST(Bank, FirstTickAfterAResetStartsAtTheCutoffs) {
    struct Case {
        const char* name;
        uint8_t wave;
        uint32_t start_phase;  // where the wave is 0, so the start itself makes no edge
        double high_pass, low_pass;
        bool steps;  // measures the steps between samples, or else the samples
    };
    const Case cases[] = {
        {"dull", 2, 0x80000000u, 0.0, 5.0, true},
        {"thin", 0, 0x40000000u, 8.0, 10.0, false},
    };
    for (const Case& c : cases) {
        for (const bool after_reset : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (after_reset ? " after a reset" : ""));
            Bank bank = make_bank(48000.0);
            if (after_reset) {
                for (int i = 0; i < 32 * 20; ++i) {
                    if (i % 32 == 0) bank.set_lane(0, 1.0, 0.0, 0.0, 0.0, 1.0, LaneParams{});
                    render_one(bank);
                }
                bank.reset_lane(0);
            }
            bank.set_osc_phases(0, c.start_phase);
            LaneParams p = params_with(c.wave, 0, 0.0);
            p.high_pass = c.high_pass;
            p.low_pass = c.low_pass;
            float last = 0.0f, start = 0.0f, settled = 0.0f;
            for (int tick = 0; tick < 400; ++tick) {
                bank.set_lane(0, 2.5, 0.0, 0.0, 0.0, 1.0, p);
                for (int i = 0; i < 32; ++i) {
                    const float y = render_one(bank)[0];
                    const float m = c.steps ? std::abs(y - last) : std::abs(y);
                    last = y;
                    if (tick < 12) start = std::max(start, m);
                    if (tick >= 300) settled = std::max(settled, m);
                }
            }
            EXPECT_GT(settled, 0.01f);
            EXPECT_LT(start, 1.25f * settled);
        }
    }
}

// The level a lane sounds at for an amp: silent up to 0.01, then (amp - 0.01) / 0.99 of the full
// level.
TEST(Bank, VcaLevel) {
    struct Case {
        double amp;
        float level;
    };
    Player full(48000.0);
    full.pitch = {1.0, 1.0, 1.0, 1.0};
    const std::vector<float> reference = full.run(32 * 8, 0);
    for (const Case& c : {Case{1.0, 1.0f}, Case{0.01, 0.0f}, Case{0.005, 0.0f}, Case{0.505, 0.5f},
                          Case{std::nan(""), 0.0f}}) {
        Player player(48000.0);
        player.pitch = full.pitch;
        player.amp = c.amp;
        const std::vector<float> out = player.run(32 * 8, 0);
        // Once the ramp and the decimation filter behind it are through: the level times the full
        // one.
        for (std::size_t i = 32 * 3; i < out.size(); ++i)
            ASSERT_NEAR(out[i], c.level * reference[i], 1e-5f) << c.amp << " at " << i;
        float peak = 0.0f;
        for (std::size_t i = 32 * 3; i < out.size(); ++i)
            peak = std::max(peak, std::abs(reference[i]));
        EXPECT_GT(peak, 0.05f) << "the reference sounds";
    }
}

TEST(Bank, LaneLfo) {
    Bank bank = make_bank(48000.0);
    struct Case {
        uint32_t phase;
        double triangle;
    };
    for (const Case& c :
         {Case{0, -1.0}, Case{0x40000000u, 0.0}, Case{0x80000000u, 1.0}, Case{0xC0000000u, 0.0}}) {
        bank.set_lfo_phase(2, c.phase);
        EXPECT_EQ(bank.lfo_phase(2), c.phase);
        EXPECT_DOUBLE_EQ(bank.chorus_lfo(2), c.triangle);
    }
    // Chorus II sweeps at 5 Hz, everything else at 0.8 Hz: 96000 steps make one second.
    for (const auto& [wave, cycles] : {std::pair{4, 5.0}, std::pair{3, 0.8}, std::pair{0, 0.8}}) {
        Player player(48000.0, params_with(static_cast<uint8_t>(wave), 0, 0.0));
        player.bank.set_lfo_phase(0, 0);
        uint64_t total = 0;
        uint32_t last = 0;
        for (int i = 0; i < 48000; ++i) {
            player.step();
            const uint32_t now = player.bank.lfo_phase(0);
            total += static_cast<uint32_t>(now - last);
            last = now;
        }
        // The increment is a whole number of phase units.
        EXPECT_NEAR(static_cast<double>(total) / TWO_32, cycles, 2e-5) << wave;
    }
}

TEST(Bank, EffectOffSoundsOnlyTheFirstOscillator) {
    for (uint8_t select = 0; select < 6; ++select) {
        Player reference(48000.0, params_with(2, 0, 0.0));
        LaneParams p = params_with(2, select, 1.0);
        p.effect = false;
        Player off(48000.0, p);
        off.pitch = reference.pitch = {0.5, 1.0, 1.5, 2.0};
        for (int i = 0; i < 4000; ++i) {
            const auto a = reference.step();
            const auto b = off.step();
            ASSERT_EQ(a, b) << int(select) << " at " << i;
        }
    }
}

TEST(Bank, ReplayAfterResetIsBitIdentical) {
    LaneParams p = params_with(3, 4, 0.7);
    p.reso = 0.8;
    p.low_pass = 6.0;
    Player player(44100.0, p);
    player.pitch = {0.0, 0.3, 1.7, 2.9};
    auto take = [&] {
        std::vector<std::array<float, LANE_COUNT>> out;
        for (int i = 0; i < 3000; ++i) {
            if (i == 1500) player.params.select = 5;
            out.push_back(player.step());
        }
        return out;
    };
    const auto first = take();
    for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) player.bank.reset_lane(lane);
    player.counter = 0;
    player.params.select = 4;
    const auto second = take();
    EXPECT_EQ(first, second);
}

// Oscillator 2's streams are made only while a lane hears them, and rebuilt from the oscillator's
// history when one starts to: the lanes must sound as in a bank where another lane kept them made
// all along, as they start to hear them and as they fade out. Lane 3 of the reference bank hears
// them from the start; lane 0 of both banks starts to at a tick soon after the reset (the rings
// still hold cleared frames) or long after.
TEST(Bank, StreamsMadeLateMatchStreamsMadeAllAlong) {
    for (const uint8_t select : std::initializer_list<uint8_t>{0, 1, 2, 3, 4}) {
        for (const int late_tick : {1, 3, 40}) {
            std::array<Bank, 2> banks{seeded_bank(), seeded_bank()};
            for (int i = 0; i < 32 * 60; ++i) {
                if (i % 32 == 0) {
                    for (std::size_t which = 0; which < 2; ++which) {
                        for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) {
                            double balance = 0.0;
                            // Heard from the late tick, faded out ten ticks on: the fade is heard
                            // to its end.
                            if (lane == 0 && i / 32 >= late_tick && i / 32 < late_tick + 10)
                                balance = 0.6;
                            if (lane == 3 && which == 0) balance = 0.5;
                            const LaneParams p = params_with(2, select, balance);
                            banks[which].set_lane(lane, 0.4 + 0.7 * static_cast<double>(lane), 0.1,
                                                  0.0, 0.0, 1.0, p);
                        }
                    }
                }
                const auto all_along = render_one(banks[0]);
                const auto late = render_one(banks[1]);
                for (std::size_t lane = 0; lane < 3; ++lane) {
                    ASSERT_EQ(std::bit_cast<uint32_t>(late[lane]),
                              std::bit_cast<uint32_t>(all_along[lane]))
                        << "select " << int(select) << ", audible from tick " << late_tick
                        << ", lane " << lane << ", sample " << i;
                }
            }
        }
    }
}

// The settle check compares what control ticks write member by member: two banks built alike
// match whatever bytes their padding holds (nothing writes it), and a change to any lane's
// control state is seen.
TEST(Bank, ControlImagesCompareMembersNotPadding) {
    const std::array<NoiseSource, LANE_COUNT> noise{NoiseSource(1), NoiseSource(2), NoiseSource(3),
                                                    NoiseSource(4)};
    alignas(Bank) std::array<std::byte, sizeof(Bank)> zeros, ones;
    zeros.fill(std::byte{0x00});
    ones.fill(std::byte{0xFF});
    const Bank& a = *new (zeros.data()) Bank(48000.0, noise);
    Bank& b = *new (ones.data()) Bank(48000.0, noise);
    BankControl image;
    a.save_control(image);
    EXPECT_TRUE(b.control_equals(image));
    for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) {
        SCOPED_TRACE(lane);
        Bank changed = b;
        LaneParams p;
        p.vco2.tuning = 1;
        changed.set_lane(lane, 0.0, 0.0, 0.0, 0.0, 0.0, p);
        EXPECT_FALSE(changed.control_equals(image));
        changed = b;
        changed.set_lfo_phase(lane, 1);
        EXPECT_FALSE(changed.control_equals(image));
    }
}

// Extreme settings on every wave and mixer: output stays finite and bounded.
struct Extreme {
    const char* name;
    double pitch;
    uint8_t scale;
    double reso, low_pass, vco2;
};

class BankExtremes : public ::testing::TestWithParam<Extreme> {};

TEST_P(BankExtremes, FiniteAndBounded) {
    const Extreme e = GetParam();
    for (uint8_t wave = 0; wave < 5; ++wave) {
        for (uint8_t select = 0; select < 6; ++select) {
            LaneParams p = params_with(wave, select, 1.0);
            p.scale = e.scale;
            p.reso = e.reso;
            p.low_pass = e.low_pass;
            p.vco2.vco2 = e.vco2;
            Player player(48000.0, p);
            player.pitch = {e.pitch, e.pitch - 0.02, e.pitch + 0.5, 0.0};
            player.env_level = 1.0;
            float peak = 0.0f;
            for (int i = 0; i < 6000; ++i) {
                if (i == 3000) player.params.balance = 0.5;
                for (float y : player.step()) {
                    ASSERT_TRUE(std::isfinite(y))
                        << e.name << " wave " << int(wave) << " select " << int(select);
                    peak = std::max(peak, std::abs(y));
                }
            }
            EXPECT_LT(peak, 8.0f) << e.name << " wave " << int(wave) << " select " << int(select);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, BankExtremes,
                         ::testing::Values(Extreme{"reso1_lp0", 0.0, 2, 1.0, 0.0, 0.5},
                                           Extreme{"reso1_lp10", 2.0, 2, 1.0, 10.0, 0.5},
                                           Extreme{"vco2_min", 1.0, 2, 0.5, 10.0, 0.0},
                                           Extreme{"vco2_max", 5.0, 4, 0.5, 10.0, 1.0},
                                           Extreme{"scale2_key127", key_pitch(127), 4, 1.0, 10.0,
                                                   1.0},
                                           Extreme{"scale32_key0", key_pitch(0), 0, 1.0, 5.0, 0.0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Power of the output in the low audio band, through two one-poles at 1 kHz.
double low_band_power(double rate) {
    Player player(rate, params_with(2, 5, 1.0));
    const std::size_t n = static_cast<std::size_t>(rate * 2.0);
    double power = 0.0;
    const double c = dsp::tpt_one_pole_coefficient(1000.0, rate);
    for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) {
        for (std::size_t k = 0; k < LANE_COUNT; ++k) player.bank.reset_lane(k);
        player.counter = 0;
        double s1 = 0.0, s2 = 0.0;
        const std::vector<float> out = player.run(n, lane);
        for (std::size_t i = 0; i < n; ++i) {
            const double y =
                dsp::tpt_one_pole_step(dsp::tpt_one_pole_step(double(out[i]), s1, c), s2, c);
            if (i > n / 10) power += y * y;
        }
    }
    return power / (static_cast<double>(LANE_COUNT) * static_cast<double>(n - n / 10));
}

TEST(Bank, NoiseLevelDoesNotDependOnTheRate) {
    const double at_44 = low_band_power(44100.0);
    const double at_96 = low_band_power(96000.0);
    EXPECT_GT(at_44, 0.0);
    EXPECT_NEAR(10.0 * std::log10(at_96 / at_44), 0.0, 0.3);
}

struct AliasCase {
    uint8_t wave;
    double hz;
    double worst_db;  // largest component away from the harmonics, relative to the fundamental
    uint8_t select = 0;
    double balance = 0.0;  // 1 with Duet: oscillator 2 alone, in unison
};

class BankAliasing : public ::testing::TestWithParam<AliasCase> {};

TEST_P(BankAliasing, PitchAndBandLimit) {
    const AliasCase c = GetParam();
    const double rate = 48000.0;
    LaneParams p = params_with(c.wave, c.select, c.balance);
    Player player(rate, p);
    player.pitch[0] = std::log2(c.hz / curves::C2_HZ);
    // A sweeping pulse width spreads the harmonics; hold it still at an uneven width.
    player.held_lfo = 0x4CCCCCCCu;
    const std::size_t n = 1 << 16;
    player.run(4096, 0);
    const std::vector<float> out = player.run(n, 0);
    const std::vector<double> spectrum = dsp::testing::magnitude_spectrum(out, 0, n);
    const double bin_hz = rate / static_cast<double>(n);
    auto magnitude = [&](std::size_t k) { return spectrum[k]; };
    std::size_t peak = 1;
    for (std::size_t k = 1; k < n / 2; ++k)
        if (magnitude(k) > magnitude(peak)) peak = k;
    EXPECT_NEAR(static_cast<double>(peak) * bin_hz, c.hz, bin_hz) << "pitch";

    // Everything below 18 kHz that is no harmonic counts as aliasing.
    double worst = 0.0;
    for (std::size_t k = 8; k < static_cast<std::size_t>(18000.0 / bin_hz); ++k) {
        const double f = static_cast<double>(k) * bin_hz;
        const double harmonic = std::round(f / c.hz) * c.hz;
        if (std::abs(f - harmonic) < 6.0 * bin_hz) continue;
        worst = std::max(worst, magnitude(k));
    }
    EXPECT_LT(20.0 * std::log10(worst / magnitude(peak)), c.worst_db) << "aliasing";
}

INSTANTIATE_TEST_SUITE_P(Waves, BankAliasing,
                         ::testing::Values(AliasCase{2, 1234.5, -85.0},
                                           AliasCase{2, 3520.0 * 1.01, -75.0},
                                           AliasCase{1, 1234.5, -85.0}, AliasCase{0, 2345.6, -85.0},
                                           AliasCase{3, 987.6, -85.0}, AliasCase{4, 1975.3, -85.0},
                                           AliasCase{2, 1234.5, -85.0, 0, 1.0}));

// Through the whole engine: a held key sounds at its pitch, shifted by the footage.
TEST(BankInEngine, HeldKeyPitchByFootage) {
    struct Case {
        uint8_t wave, scale, key;
        double hz;
    };
    const Case cases[] = {
        {2, 2, 69, 440.0}, {2, 3, 69, 880.0},  {2, 1, 69, 220.0},
        {2, 0, 81, 220.0}, {0, 4, 57, 880.0},  {1, 2, 60, 261.6255653005986},
        {3, 2, 45, 110.0}, {4, 2, 93, 1760.0},
    };
    const double rate = 48000.0;
    for (const Case& c : cases) {
        auto eng = std::make_unique<PolyEngine>(rate);
        eng->set_param(curves::SCALE, c.scale);
        eng->set_param(curves::WAVE, c.wave);
        eng->set_param(curves::mod_param(0, curves::SLOT_ON),
                       0.0f);  // no pan route: the left channel carries the voice alone
        eng->reset();
        eng->handle_event({static_cast<uint8_t>(EngineEventKind::NoteOn), 0, c.key, 0, 1.0f});
        const std::size_t n = 1 << 16;
        std::vector<float> left(n + 4096), right(n + 4096);
        for (std::size_t at = 0; at < left.size(); at += 256) {
            float* channels[2] = {left.data() + at, right.data() + at};
            eng->render(channels, 2, 256);
        }
        const std::vector<double> spectrum = dsp::testing::magnitude_spectrum(left, 4096, n);
        std::size_t peak = 1;
        for (std::size_t k = 1; k < n / 2; ++k)
            if (spectrum[k] > spectrum[peak]) peak = k;
        const double bin_hz = rate / static_cast<double>(n);
        EXPECT_NEAR(static_cast<double>(peak) * bin_hz, c.hz, bin_hz)
            << int(c.wave) << " " << int(c.scale) << " " << int(c.key);
    }
}

}  // namespace
}  // namespace engine
