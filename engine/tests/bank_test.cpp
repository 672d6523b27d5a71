#include "engine/src/bank.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "curves/src/control_curves.hpp"
#include "dsp/src/tpt_one_pole.hpp"
#include "dsp/tests/spectrum.hpp"
#include "engine/src/poly_engine.hpp"
#include "engine/tests/bank_probe.hpp"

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

// Drives a bank as the engine does: lane targets every 32 samples.
struct Player {
  Bank bank;
  LaneParams params;
  std::array<double, LANE_COUNT> pitch{0.0, 0.0, 0.0, 0.0};
  double amp = 1.0;
  double env_level = 0.0;
  double vco2_pitch = 0.0;
  int counter = 0;
  bool frozen_lfo = false;

  explicit Player(double rate, LaneParams p = {}) : bank(make_bank(rate)), params(p) {}

  std::array<float, LANE_COUNT> step() {
    if (counter == 0) {
      for (std::size_t lane = 0; lane < LANE_COUNT; ++lane)
        bank.set_lane(lane, pitch[lane], vco2_pitch, 0.0, env_level, amp, params);
      if (frozen_lfo) BankProbe::stop_lfo(bank);
    }
    counter = (counter + 1) % 32;
    return BankProbe::render_one(bank);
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

TEST(NoiseSource, BanksGetDistinctLaneSeeds) {
  const Bank a = make_bank(48000.0);
  const Bank b = make_bank(48000.0);
  std::vector<uint64_t> seeds;
  for (const Bank* bank : {&a, &b})
    for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) seeds.push_back(BankProbe::noise_state(*bank, lane));
  std::sort(seeds.begin(), seeds.end());
  EXPECT_EQ(std::adjacent_find(seeds.begin(), seeds.end()), seeds.end());
}

TEST(Bank, RefusesRatesThatAreNotPositive) {
  for (double rate : {0.0, -44100.0, std::nan("")}) {
    try {
      (void)make_bank(rate);
      ADD_FAILURE() << rate;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind("sample rate must be positive, not ", 0), 0u) << e.what();
    }
  }
  try {
    (void)make_bank(-2.5);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "sample rate must be positive, not -2.5");
  }
}

TEST(Bank, RendererByWaveAndSelect) {
  // Each lane setting picks the renderer of its wave row and mixer.
  Bank bank = make_bank(48000.0);
  EXPECT_EQ(BankProbe::block_fn(bank), bank_block_fn(Wave::Sawtooth, Select::Duet));
  for (uint8_t wave = 0; wave <= 4; ++wave) {
    for (uint8_t select = 0; select <= 5; ++select) {
      bank.set_lane(0, 0.0, 0.0, 0.0, 0.0, 1.0, params_with(wave, select, 0.5));
      EXPECT_EQ(BankProbe::block_fn(bank), bank_block_fn(static_cast<Wave>(wave), static_cast<Select>(select)))
          << int(wave) << " " << int(select);
    }
  }
  // Out-of-range bytes hold at the last entries.
  bank.set_lane(0, 0.0, 0.0, 0.0, 0.0, 1.0, params_with(9, 9, 0.5));
  EXPECT_EQ(BankProbe::block_fn(bank), bank_block_fn(Wave::ChorusII, Select::WhiteNoise));

  // Sixteen renderers: the two chorus waves share a row, the three ring mixers share one.
  const Select selects[] = {Select::Duet, Select::RingLo, Select::PitchedNoise, Select::WhiteNoise};
  const Wave waves[] = {Wave::Triangle, Wave::Square, Wave::Sawtooth, Wave::ChorusI};
  std::vector<BlockFn> seen;
  for (const Wave w : waves)
    for (const Select s : selects) seen.push_back(bank_block_fn(w, s));
  std::sort(seen.begin(), seen.end(), std::less<BlockFn>());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(bank_block_fn(Wave::ChorusI, Select::RingHi), bank_block_fn(Wave::ChorusII, Select::RingFix));
  EXPECT_EQ(bank_block_fn(Wave::Square, Select::RingLo), bank_block_fn(Wave::Square, Select::RingHi));
}

// The engine renders a control period or less in one pass; it must give the very bits of as many
// single-sample calls, for every renderer and however the period is cut.
TEST(Bank, BlocksRenderAsSingleSamples) {
  const std::array<uint8_t, 4> waves{0, 1, 2, 4};
  for (const uint8_t wave : waves) {
    for (uint8_t select = 0; select <= 5; ++select) {
      Bank single = make_bank(48000.0);
      Bank blocked = make_bank(48000.0);
      for (Bank* b : {&single, &blocked}) {
        for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) {
          BankProbe::set_noise_seed(*b, lane, NoiseSource::seed_for(lane));
          b->reset_lane(lane);
        }
      }
      const std::array<uint32_t, 5> cuts{1, 3, 28, 32, 7};
      for (int period = 0; period < 12; ++period) {
        for (Bank* b : {&single, &blocked}) {
          for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) {
            LaneParams p = params_with(wave, select, period % 3 == 0 ? 0.0 : 0.6);
            p.reso = 0.8;
            b->set_lane(lane, key_pitch(30 + 17 * static_cast<int>(lane) + period), 0.01 * period, 0.0, 0.7, 0.9, p);
          }
        }
        const uint32_t n = cuts[static_cast<std::size_t>(period) % cuts.size()];
        std::array<Lanes, 32> out;
        blocked.render_block(out.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
          const std::array<float, LANE_COUNT> want = BankProbe::render_one(single);
          for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) {
            ASSERT_EQ(std::bit_cast<uint32_t>(out[i].get(lane)), std::bit_cast<uint32_t>(want[lane]))
                << int(wave) << " " << int(select) << " period " << period << " sample " << i;
          }
        }
      }
    }
  }
}

TEST(Bank, OscillatorIncrements) {
  struct Case {
    double pitch;
    uint8_t scale;
    double expect;  // increment in 2^-32 cycles per oversampled step
  };
  const double fs2 = 96000.0;
  const double c2 = curves::C2_HZ;
  const double cap = 0.45 * TWO_32;
  const Case cases[] = {
      {0.0, 2, c2 / fs2 * TWO_32},
      {1.0, 2, 2.0 * c2 / fs2 * TWO_32},
      {0.0, 0, c2 / 4.0 / fs2 * TWO_32},
      {0.0, 4, 4.0 * c2 / fs2 * TWO_32},
      {key_pitch(127), 4, cap},         // capped before the footage division
      {key_pitch(127), 0, cap / 16.0},
      {key_pitch(127), 2, cap / 4.0},
      {std::nan(""), 2, c2 / fs2 * TWO_32},
      {-2000.0, 2, 0.0},
      {2000.0, 4, cap},
  };
  for (const Case& c : cases) {
    Bank bank = make_bank(48000.0);
    LaneParams p;
    p.scale = c.scale;
    bank.set_lane(1, c.pitch, 0.0, 0.0, 0.0, 1.0, p);
    EXPECT_NEAR(BankProbe::osc1_target(bank, 1), c.expect, 0.5) << c.pitch << " " << int(c.scale);
  }
}

TEST(Bank, SecondOscillatorFollowsSelect) {
  struct Case {
    uint8_t select;
    double pitch;
    double hz;
  };
  const double c2 = curves::C2_HZ;
  const Case cases[] = {
      {0, 0.0, 2.0 * c2},       {1, 1.0, 4.0 * c2},       {2, 0.0, 8.0 * c2},
      {4, 0.0, 8.0 * c2},       {3, 0.0, 220.0},          {3, 3.0, 220.0},
      {5, 0.0, 2.0 * c2},
  };
  for (const Case& c : cases) {
    Bank bank = make_bank(48000.0);
    LaneParams p = params_with(2, c.select, 0.5);
    p.vco2.vco2 = 1.0 / 3.0;  // ratio 2
    bank.set_lane(2, c.pitch, 0.0, 0.0, 0.0, 1.0, p);
    EXPECT_NEAR(BankProbe::osc2_target(bank, 2), c.hz / 96000.0 * TWO_32, 0.5) << int(c.select) << " " << c.pitch;
  }
}

TEST(Bank, IncrementRampStartsAtThePreviousTarget) {
  Bank bank = make_bank(48000.0);
  const LaneParams p;
  bank.set_lane(0, 0.0, 0.0, 0.0, 0.0, 1.0, p);
  const uint32_t first = BankProbe::osc1_target(bank, 0);
  EXPECT_EQ(BankProbe::osc1_inc(bank, 0), first);
  EXPECT_EQ(BankProbe::osc1_inc_step(bank, 0), 0);

  bank.set_lane(0, 1.0, 0.0, 0.0, 0.0, 1.0, p);
  const uint32_t second = BankProbe::osc1_target(bank, 0);
  // Not rendered in between (an idle bank): the next ramp still starts at the last target.
  bank.set_lane(0, 2.0, 0.0, 0.0, 0.0, 1.0, p);
  const uint32_t third = BankProbe::osc1_target(bank, 0);
  EXPECT_EQ(BankProbe::osc1_inc(bank, 0), second);
  EXPECT_EQ(BankProbe::osc1_inc_step(bank, 0), static_cast<int32_t>(std::round((double(third) - second) / 64.0)));
  for (int i = 0; i < 32; ++i) BankProbe::render_one(bank);
  EXPECT_NEAR(BankProbe::osc1_inc(bank, 0), third, 64.0);
}

TEST(Bank, BalanceAndTheOscillatorTwoFilters) {
  struct Case {
    uint8_t select;
    bool effect;
    double balance;
    float expect_balance;
    bool osc2_filtered, shaped_filtered;
  };
  const Case cases[] = {
      {0, true, 0.5, 0.5f, true, false},   {1, true, 0.5, 0.5f, false, true},  {2, true, 0.5, 0.5f, false, true},
      {3, true, 0.5, 0.5f, false, true},   {4, true, 0.5, 0.5f, false, true},  {5, true, 0.5, 0.5f, false, false},
      {0, false, 0.5, 0.0f, false, false}, {1, false, 1.0, 0.0f, false, false}, {0, true, 0.0, 0.0f, false, false},
      {0, true, 3.0, 1.0f, true, false},   {1, true, -1.0, 0.0f, false, false},
  };
  for (const Case& c : cases) {
    Bank bank = make_bank(48000.0);
    LaneParams p = params_with(2, c.select, c.balance);
    p.effect = c.effect;
    bank.set_lane(3, 0.0, 0.0, 0.0, 0.0, 1.0, p);  // first call: jumps
    EXPECT_EQ(BankProbe::balance(bank, 3), c.expect_balance) << int(c.select);
    EXPECT_EQ(BankProbe::balance_step(bank, 3), 0.0f);
    EXPECT_EQ(BankProbe::osc2_filtered(bank, 3), c.osc2_filtered) << int(c.select);
    EXPECT_EQ(BankProbe::shaped_filtered(bank, 3), c.shaped_filtered) << int(c.select);
  }

  // Fading out keeps the filter on until the ramp has reached 0.
  Bank bank = make_bank(48000.0);
  LaneParams p = params_with(2, 0, 0.5);
  bank.set_lane(0, 0.0, 0.0, 0.0, 0.0, 1.0, p);
  p.balance = 0.0;
  bank.set_lane(0, 0.0, 0.0, 0.0, 0.0, 1.0, p);
  EXPECT_EQ(BankProbe::balance(bank, 0), 0.5f);
  EXPECT_EQ(BankProbe::balance_step(bank, 0), -0.5f / 64.0f);
  EXPECT_TRUE(BankProbe::osc2_filtered(bank, 0));
  bank.set_lane(0, 0.0, 0.0, 0.0, 0.0, 1.0, p);
  EXPECT_FALSE(BankProbe::osc2_filtered(bank, 0));
}

TEST(Bank, FilterTargets) {
  struct Case {
    double high_pass, low_pass, reso, env_amount, env_level;
    bool stop;
    double hp_hz, lp_hz, hp_q, lp_q;
  };
  const double q0 = 0.7071067811865476;
  const Case cases[] = {
      {0.0, 10.0, 0.0, 0.0, 0.0, true, 20.0, 20480.0, q0, q0},
      {0.0, 10.0, 1.0, 0.0, 0.0, true, 20.0, 20480.0, 3.7043124362790016, 4.745516424600006},
      {0.0, 10.0, 5.0, 0.0, 0.0, true, 20.0, 20480.0, 3.7043124362790016, 4.745516424600006},
      {5.0, 2.0, 0.0, 0.0, 0.0, true, 640.0, 640.0, q0, q0},   // Stop: low-pass held at the high-pass
      {5.0, 2.0, 0.0, 0.0, 0.0, false, 640.0, 80.0, q0, q0},
      {1.0, 3.0, 0.0, 1.0, 1.0, true, 640.0, 2560.0, q0, q0},  // envelope: +4 octaves on both
      {1.0, 3.0, 0.0, 2.0, 0.5, true, 160.0, 640.0, q0, q0},
      {-4.0, 14.0, -1.0, 0.0, 0.0, true, 20.0, 20480.0, q0, q0},
  };
  for (const Case& c : cases) {
    Bank bank = make_bank(48000.0);
    LaneParams p;
    p.high_pass = c.high_pass;
    p.low_pass = c.low_pass;
    p.reso = c.reso;
    p.env = c.env_amount;
    p.stop = c.stop;
    // Let the cutoff smoothers settle.
    for (int tick = 0; tick < 2000; ++tick) bank.set_lane(1, 0.0, 0.0, 0.0, c.env_level, 1.0, p);
    const double fs2 = 96000.0;
    EXPECT_NEAR(BankProbe::hp_g_target(bank, 1), prewarp(c.hp_hz, fs2), 1e-6) << c.high_pass << " " << c.low_pass;
    EXPECT_NEAR(BankProbe::lp_g_target(bank, 1), prewarp(c.lp_hz, fs2), 1e-6) << c.high_pass << " " << c.low_pass;
    EXPECT_FLOAT_EQ(BankProbe::hp_k(bank, 1), static_cast<float>(3.0 - 1.0 / c.hp_q));
    EXPECT_FLOAT_EQ(BankProbe::lp_k(bank, 1), static_cast<float>(3.0 - 1.0 / c.lp_q));
  }
}

TEST(Bank, CutoffSmoothingAndCoefficientRamp) {
  Bank bank = make_bank(48000.0);
  LaneParams p;
  bank.set_lane(0, 0.0, 0.0, 0.0, 0.0, 1.0, p);
  EXPECT_EQ(BankProbe::lp_octave(bank, 0), 10.0);
  p.low_pass = 0.0;
  bank.set_lane(0, 0.0, 0.0, 0.0, 0.0, 1.0, p);
  // 5 ms time constant at 1500 ticks per second.
  const double coefficient = 1.0 - std::exp(-1.0 / (0.005 * 96000.0 / 64.0));
  EXPECT_NEAR(BankProbe::lp_octave(bank, 0), 10.0 - 10.0 * coefficient, 1e-12);

  // The high-pass coefficient starts from the last target and reaches the new one in 64 steps.
  p.high_pass = 8.0;
  bank.set_lane(0, 0.0, 0.0, 0.0, 0.0, 1.0, p);
  const float start = static_cast<float>(prewarp(20.0, 96000.0));
  EXPECT_EQ(BankProbe::hp_g(bank, 0), start);
  for (int i = 0; i < 32; ++i) BankProbe::render_one(bank);
  EXPECT_NEAR(BankProbe::hp_g(bank, 0), BankProbe::hp_g_target(bank, 0), 1e-6);
}

// Settings made before the first tick after a reset are in place at once, not glided to.
TEST(Bank, FirstTickAfterAResetStartsAtTheCutoffs) {
  Bank bank = make_bank(48000.0);
  LaneParams p;
  p.high_pass = 2.0;
  p.low_pass = 5.0;
  bank.set_lane(0, 0.0, 0.0, 0.0, 0.0, 1.0, p);
  EXPECT_EQ(BankProbe::lp_octave(bank, 0), 5.0);
  EXPECT_EQ(BankProbe::hp_g(bank, 0), BankProbe::hp_g_target(bank, 0));
  EXPECT_NEAR(BankProbe::hp_g_target(bank, 0), prewarp(80.0, 96000.0), 1e-7);
  // Later changes glide as before, and a reset starts over.
  p.low_pass = 4.0;
  bank.set_lane(0, 0.0, 0.0, 0.0, 0.0, 1.0, p);
  EXPECT_GT(BankProbe::lp_octave(bank, 0), 4.0);
  bank.reset_lane(0);
  p.high_pass = 0.0;
  p.low_pass = 1.0;
  bank.set_lane(0, 0.0, 0.0, 0.0, 0.0, 1.0, p);
  EXPECT_EQ(BankProbe::lp_octave(bank, 0), 1.0);
}

TEST(Bank, VcaTarget) {
  struct Case {
    double amp;
    float target;
  };
  for (const Case& c : {Case{1.0, 1.0f}, Case{0.01, 0.0f}, Case{0.005, 0.0f}, Case{0.505, 0.5f},
                        Case{std::nan(""), 0.0f}}) {
    Bank bank = make_bank(48000.0);
    bank.set_lane(0, 0.0, 0.0, 0.0, 0.0, c.amp, LaneParams{});
    EXPECT_EQ(BankProbe::vca(bank, 0), 0.0f);
    EXPECT_NEAR(BankProbe::vca_step(bank, 0), c.target / 64.0f, 1e-7) << c.amp;
  }
}

TEST(Bank, LaneLfo) {
  Bank bank = make_bank(48000.0);
  struct Case {
    uint32_t phase;
    double triangle;
  };
  for (const Case& c : {Case{0, -1.0}, Case{0x40000000u, 0.0}, Case{0x80000000u, 1.0}, Case{0xC0000000u, 0.0}}) {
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
// all along. Lane 3 of the reference bank hears them from the start; lane 0 of both banks starts
// to at a tick soon after the reset (the rings still hold cleared frames) or long after.
TEST(Bank, StreamsMadeLateMatchStreamsMadeAllAlong) {
  for (const uint8_t select : {0, 1, 2, 4}) {
    for (const int late_tick : {1, 3, 40}) {
      std::array<Bank, 2> banks{make_bank(48000.0), make_bank(48000.0)};
      for (Bank& b : banks) {
        for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) {
          BankProbe::set_noise_seed(b, lane, NoiseSource::seed_for(lane));
          b.reset_lane(lane);
        }
      }
      for (int i = 0; i < 32 * 60; ++i) {
        if (i % 32 == 0) {
          for (std::size_t which = 0; which < 2; ++which) {
            for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) {
              double balance = 0.0;
              if (lane == 0 && i / 32 >= late_tick) balance = 0.6;
              if (lane == 3 && which == 0) balance = 0.5;
              const LaneParams p = params_with(2, select, balance);
              banks[which].set_lane(lane, 0.4 + 0.7 * static_cast<double>(lane), 0.1, 0.0, 0.0, 1.0, p);
            }
          }
        }
        const auto all_along = BankProbe::render_one(banks[0]);
        const auto late = BankProbe::render_one(banks[1]);
        for (std::size_t lane = 0; lane < 3; ++lane) {
          ASSERT_EQ(std::bit_cast<uint32_t>(late[lane]), std::bit_cast<uint32_t>(all_along[lane]))
              << "select " << int(select) << ", audible from tick " << late_tick << ", lane " << lane << ", sample "
              << i;
        }
      }
    }
  }
}

// The settle check compares what control ticks write member by member: two banks built alike
// match whatever bytes their padding holds (nothing writes it), and a change to any lane's
// control state is seen.
TEST(Bank, ControlImagesCompareMembersNotPadding) {
  const std::array<NoiseSource, LANE_COUNT> noise{NoiseSource(1), NoiseSource(2), NoiseSource(3), NoiseSource(4)};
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
          ASSERT_TRUE(std::isfinite(y)) << e.name << " wave " << int(wave) << " select " << int(select);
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
                                           Extreme{"scale2_key127", key_pitch(127), 4, 1.0, 10.0, 1.0},
                                           Extreme{"scale32_key0", key_pitch(0), 0, 1.0, 5.0, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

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
      const double y = dsp::tpt_one_pole_step(dsp::tpt_one_pole_step(double(out[i]), s1, c), s2, c);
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
};

class BankAliasing : public ::testing::TestWithParam<AliasCase> {};

TEST_P(BankAliasing, PitchAndBandLimit) {
  const AliasCase c = GetParam();
  const double rate = 48000.0;
  LaneParams p = params_with(c.wave, 0, 0.0);
  Player player(rate, p);
  player.pitch[0] = std::log2(c.hz / curves::C2_HZ);
  // A sweeping pulse width spreads the harmonics; hold it still at an uneven width.
  player.frozen_lfo = true;
  player.bank.set_lfo_phase(0, 0x4CCCCCCCu);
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
                         ::testing::Values(AliasCase{2, 1234.5, -85.0}, AliasCase{2, 3520.0 * 1.01, -75.0},
                                           AliasCase{1, 1234.5, -85.0}, AliasCase{0, 2345.6, -85.0},
                                           AliasCase{3, 987.6, -85.0}, AliasCase{4, 1975.3, -85.0}));

// Through the whole engine: a held key sounds at its pitch, shifted by the footage.
TEST(BankInEngine, HeldKeyPitchByFootage) {
  struct Case {
    uint8_t wave, scale, key;
    double hz;
  };
  const Case cases[] = {
      {2, 2, 69, 440.0}, {2, 3, 69, 880.0}, {2, 1, 69, 220.0}, {2, 0, 81, 220.0},
      {0, 4, 57, 880.0}, {1, 2, 60, 261.6255653005986}, {3, 2, 45, 110.0}, {4, 2, 93, 1760.0},
  };
  const double rate = 48000.0;
  for (const Case& c : cases) {
    auto eng = std::make_unique<PolyEngine>(rate);
    eng->set_param(curves::SCALE, c.scale);
    eng->set_param(curves::WAVE, c.wave);
    eng->set_param(curves::mod_param(0, curves::SLOT_ON), 0.0f);  // no pan route: the left channel carries the voice alone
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
    EXPECT_NEAR(static_cast<double>(peak) * bin_hz, c.hz, bin_hz) << int(c.wave) << " " << int(c.scale) << " "
                                                                  << int(c.key);
  }
}

}  // namespace
}  // namespace engine
