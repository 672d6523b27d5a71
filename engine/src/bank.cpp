/*
 * Renders four voices per bank at twice the sample rate, driven by set_lane once per control tick
 * for each lane. Each tick turns pitch, balance, cutoff, resonance and amplitude into per-lane
 * targets. Ramped values (increments, balance, VCA, filter coefficients) then move from the
 * previous target toward the new one in RAMP_STEPS equal steps while rendering, and the first tick
 * after reset_lane jumps instead. The wave and mixer settings pick a renderer from a constant
 * kernel table, which render_block calls with the bank itself. save_lane and restore_moved copy
 * one lane's tick output as bits.
 */
#include "engine/src/bank.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#include "curves/src/control_curves.hpp"
#include "dsp/src/tpt_one_pole.hpp"
#include "engine/src/bank_groups.hpp"
#include "engine/src/bank_pass.hpp"
#include "tessiline-base/src/number_text.hpp"

namespace engine {

using curves::clamp_octave;
using curves::clamp_unit;
using curves::octave_to_hz;

namespace {

// Process-wide; each create takes the next value, so noise sources made in one process get
// distinct counter values.
std::atomic<uint64_t> noise_seed_counter{0};

constexpr double TWO_32 = 4294967296.0;
// Phases are 32-bit fractions of a cycle, so increment = Hz / fs2 x 2^32; the cap holds an
// oscillator to 0.45 cycle per oversampled sample, which is 43200 Hz when fs2 is 96000.
constexpr double INCREMENT_CAP = 0.45 * TWO_32;
constexpr double C4_HZ = 261.6255653005986;
constexpr double NOISE1_HZ = 1058.2110577918575;
constexpr double NOISE2_HZ = 7.218893413702332;
constexpr double CUTOFF_TIME_CONSTANT = 0.005;
// Each tick's change is spread over 64 equal ramp steps; the cutoff smoother is also set up for
// fs2 / 64 updates per second.
constexpr double RAMP_STEPS = 64.0;
constexpr float RESET_K = 1.5857865f;

using namespace pass;

// Rounded half away from zero and held inside the 32-bit unsigned range; NaN gives 0.
uint32_t to_increment(double x) { return curves::saturating_round<uint32_t>(x); }

void smooth(double& current, double target, double coefficient) {
    // Snaps to the target when within 1e-9, so the value settles exactly; otherwise it moves by
    // the coefficient's share of the gap: current 0, target 10 and coefficient 0.1 give 1.
    if (std::abs(target - current) < 1e-9)
        current = target;
    else
        current += (target - current) * coefficient;
}

}  // namespace

NoiseSource NoiseSource::create() {
    // Relaxed ordering is enough here, because only the uniqueness of each counter value matters.
    return NoiseSource(seed_for(noise_seed_counter.fetch_add(1, std::memory_order_relaxed)));
}

// Starts on the sawtooth and duet renderer, which are the LaneParams defaults.
Bank::Bank(double sample_rate, const std::array<NoiseSource, LANE_COUNT>& noise)
    : noise_sources_(noise),
      block_fn_(bank_block_fn(Wave::Sawtooth, Select::Duet)),
      block_index_(SAWTOOTH * MIX_COUNT + DUET) {
    osc2_mask_ = Lanes::all_ones();
    shaped_mask_ = Lanes::all_ones();
    // The rate is set before the lanes are reset, because reset_lane derives its cutoff
    // coefficients from fs2_.
    set_sample_rate(sample_rate);
    for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) reset_lane(lane);
}

double check_sample_rate(double sample_rate) {
    if (sample_rate > 0.0 && std::isfinite(sample_rate)) return sample_rate;
    throw std::invalid_argument("sample rate must be positive, not " +
                                tessiline::base::shortest_text(sample_rate));
}

void Bank::set_sample_rate(double sample_rate) {
    const double fs2 = 2.0 * check_sample_rate(sample_rate);
    fs2_ = fs2;
    // The white-noise gain grows with the square root of fs2 and equals 2^-52 at fs2 96000.
    noise_scaled_gain_ = Lanes::splat(static_cast<float>(std::sqrt(fs2 / 96000.0)) *
                                      2.220446049250313e-16f);  // 2^-52
    noise_c1_ = Lanes::splat(static_cast<float>(dsp::tpt_one_pole_coefficient(NOISE1_HZ, fs2)));
    noise_c2_ = Lanes::splat(static_cast<float>(dsp::tpt_one_pole_coefficient(NOISE2_HZ, fs2)));
    cutoff_coefficient_ = dsp::smoothing_coefficient(CUTOFF_TIME_CONSTANT, fs2 / RAMP_STEPS);
    // The cutoff coefficients depend on fs2, so the lanes' stored ones are cleared; the feedback
    // values do not use the rate and are kept.
    for (LaneControl& c : lanes_) {
        c.hp_coefficient = {};
        c.lp_coefficient = {};
    }
}

void Bank::reset_lane(std::size_t lane) {
    // Lane indices wrap to 0..3 because LANE_COUNT is a power of two, so lane 5 addresses lane 1.
    lane &= LANE_COUNT - 1;
    for (Oscillator* osc : {&osc1_, &osc2_}) {
        osc->phase.set(lane, 0);
        osc->inc.set(lane, 0);
        osc->inc_step.set(lane, 0);
        osc->finc.set(lane, 0.0f);
        osc->finc_step.set(lane, 0.0f);
    }
    lfo_phase_.set(lane, 0);
    for (Ramp* r : {&balance_, &vca_}) {
        r->current.set(lane, 0.0f);
        r->step.set(lane, 0.0f);
    }
    rings_.osc1.clear_lane(lane);
    rings_.osc2.clear_lane(lane);
    rings_.shaped.clear_lane(lane);
    rings_.decimation.clear_lane(lane);
    rings_.osc2_history.clear_lane(lane);

    // The lane's noise restarts from its own fixed seed, so a lane replays the same noise after
    // every reset.
    noise_state_[lane].x = noise_sources_[lane].seed();
    for (Lanes* s : {&noise_s1_, &noise_s2_}) s->set(lane, 0.0f);

    for (Lanes* s : {&hp_.s1, &hp_.s2, &hp_.u, &hp_.h_prev, &hp_.kh_prev, &lp_.s1, &lp_.s2, &lp_.u,
                     &lp_.v, &lp_.kh})
        s->set(lane, 0.0f);
    // Feedback starts at the value set_lane computes for reso 0.
    hp_.k.set(lane, RESET_K);
    lp_.k.set(lane, RESET_K);

    // Control state returns to its defaults with the started flags false, so the next set_lane
    // jumps to its targets; cutoffs start at octaves 0 and 10, with matching coefficients.
    LaneControl& c = lanes_[lane];
    c.osc1 = {};
    c.osc2 = {};
    c.balance = 0.0f;
    c.balance_started = false;
    c.vca = 0.0f;
    c.hp_octave = {0.0, 0.0};
    c.lp_octave = {10.0, 10.0};
    c.cutoffs_started = false;
    c.hp_g = static_cast<float>(prewarp(octave_to_hz(0.0), fs2_));
    c.lp_g = static_cast<float>(prewarp(octave_to_hz(10.0), fs2_));
    hp_g_.current.set(lane, c.hp_g);
    hp_g_.step.set(lane, 0.0f);
    lp_g_.current.set(lane, c.lp_g);
    lp_g_.step.set(lane, 0.0f);
}

void Bank::set_osc_target(Oscillator& osc, OscTarget& target, std::size_t lane, uint32_t inc) {
    const float finc = static_cast<float>(inc);
    // The first target after a reset is taken at once, with no ramp.
    if (!target.started) {
        osc.inc.set(lane, inc);
        osc.inc_step.set(lane, 0);
        osc.finc.set(lane, finc);
        osc.finc_step.set(lane, 0.0f);
        target = {inc, finc, true};
        return;
    }
    // Later targets ramp from the previous one in 64 steps: going from 1000000 to 1006400 steps by
    // 100. Going down, a step of -100 is stored as 4294967196, which wrapping unsigned addition
    // turns into a decrement.
    const double diff = (static_cast<double>(inc) - static_cast<double>(target.inc)) / RAMP_STEPS;
    osc.inc.set(lane, target.inc);
    osc.inc_step.set(lane, static_cast<uint32_t>(curves::saturating_round<int32_t>(diff)));
    osc.finc.set(lane, target.finc);
    osc.finc_step.set(lane, static_cast<float>(diff));
    target.inc = inc;
    target.finc = finc;
}

namespace {
int wave_row(Wave w) {
    switch (w) {
        case Wave::Triangle:
            return TRIANGLE;
        case Wave::Square:
            return SQUARE;
        case Wave::Sawtooth:
            return SAWTOOTH;
        default:
            return CHORUS;
    }
}

int mix_of(Select s) {
    switch (s) {
        case Select::Duet:
            return DUET;
        case Select::PitchedNoise:
            return PITCHED_NOISE;
        case Select::WhiteNoise:
            return WHITE_NOISE;
        default:
            // The three ring modes share one mixer column.
            return RING;
    }
}
}  // namespace

void Bank::set_lane(std::size_t lane, double pitch, double vco2_pitch, double cutoff_vibrato,
                    double env_level, double amp, const LaneParams& params) {
    lane &= LANE_COUNT - 1;
    LaneControl& c = lanes_[lane];
    // Out-of-range settings are clamped: scale to 4, wave to Chorus II, select to white noise.
    const uint8_t scale = std::min<uint8_t>(params.scale, 4);
    const Wave wave = static_cast<Wave>(std::min<uint8_t>(params.wave, 4));
    const Select select = static_cast<Select>(std::min<uint8_t>(params.select, 5));

    // Oscillator 1: the cap applies before the footage division.
    const double f1 = c.osc1_hz(params.vco1_pitch_offset + pitch, [](double e) {
        // A NaN pitch plays C4_HZ; otherwise each octave doubles the frequency, so e = 1 gives
        // twice C4_HZ.
        return std::isnan(e) ? C4_HZ : C4_HZ * std::exp2(e);
    });
    // The cap applies first, then the footage divides by 2^(4 - scale): scale 4 keeps the
    // increment, scale 2 divides it by 4, and scale 0 by 16.
    const double inc1 =
        std::min(f1 / fs2_ * TWO_32, INCREMENT_CAP) / static_cast<double>(1u << (4 - scale));
    set_osc_target(osc1_, c.osc1, lane, to_increment(inc1));

    // Pulse-width LFO, shared by the bank.
    const bool fast = wave == Wave::ChorusII;
    // The LFO rate and depth are bank-wide, so the lane set last decides them: rate 5 with depth
    // 0.2 for Chorus II, otherwise 0.8 with depth 0.7, converted at fs2 like the oscillators.
    lfo_inc_ = to_increment((fast ? 5.0 : 0.8) / fs2_ * TWO_32);
    pulse_depth_ = fast ? 0.2f : 0.7f;

    // Oscillator 2.
    const bool times_four = select == Select::RingHi || select == Select::PitchedNoise;
    const bool fixed_base = select == Select::RingFix;
    Vco2Cached& v2 = c.osc2_hz;
    const double p2 = pitch + vco2_pitch;
    // Oscillator 2's frequency is recomputed only when its pitch or any setting changes; the NaN
    // pitch left by a reset fails the equality test, so the first tick always computes it.
    if (!(v2.pitch == p2) || v2.settings.vco2 != params.vco2.vco2 ||
        v2.settings.fine != params.vco2.fine || v2.settings.tuning != params.vco2.tuning ||
        v2.times_four != times_four || v2.fixed_base != fixed_base) {
        v2 = {p2, params.vco2, times_four, fixed_base,
              vco2_frequency(p2, params.vco2, times_four, fixed_base)};
    }
    const double f2 = v2.hz;
    set_osc_target(osc2_, c.osc2, lane, to_increment(std::min(f2 / fs2_ * TWO_32, INCREMENT_CAP)));

    // The renderer and its index also follow whichever lane was set last.
    block_index_ = static_cast<uint8_t>(wave_row(wave) * MIX_COUNT + mix_of(select));
    block_fn_ = bank_block_fn(wave, select);

    // Balance; the oscillator-2 streams are band-limited only while they can be heard.
    const float b = params.effect ? static_cast<float>(clamp_unit(params.balance)) : 0.0f;
    float b_step = 0.0f;
    // Balance jumps on its first tick and otherwise ramps from the last target over 64 steps.
    if (!c.balance_started) {
        c.balance = b;
        c.balance_started = true;
    } else {
        b_step = (b - c.balance) / static_cast<float>(RAMP_STEPS);
    }
    balance_.current.set(lane, c.balance);
    balance_.step.set(lane, b_step);
    c.balance = b;
    // A lane counts as audible while the target or the ramp is nonzero, so a lane ramping down to
    // 0 keeps filtering until the tick after it arrives.
    const bool audible = b != 0.0f || b_step != 0.0f;
    c.osc2_filtered = audible && select == Select::Duet;
    c.shaped_filtered = audible && (select == Select::RingLo || select == Select::RingHi ||
                                    select == Select::RingFix || select == Select::PitchedNoise);
    // A lane with all 32 bits set is marked for the renderers' bitwise selects; 0.0f has all bits
    // clear.
    const float on = std::bit_cast<float>(0xFFFFFFFFu);
    osc2_mask_.set(lane, c.osc2_filtered ? on : 0.0f);
    shaped_mask_.set(lane, c.shaped_filtered ? on : 0.0f);

    // Cutoffs in octaves, smoothed per tick.
    const double hp_oct = clamp_octave(params.high_pass + params.high_pass_offset);
    double lp_oct = clamp_octave(params.low_pass + params.low_pass_offset);
    // With stop set, the low-pass cutoff never goes below the high-pass cutoff.
    if (params.stop && lp_oct < hp_oct) lp_oct = hp_oct;
    c.hp_octave.target = hp_oct;
    c.lp_octave.target = lp_oct;
    // The first tick after a reset starts at the settings already made (a loaded project, a
    // bounce from its first frame) instead of gliding there from the reset cutoffs.
    const bool first_cutoffs = !c.cutoffs_started;
    c.cutoffs_started = true;
    if (first_cutoffs) {
        c.hp_octave.current = hp_oct;
        c.lp_octave.current = lp_oct;
    } else {
        smooth(c.hp_octave.current, hp_oct, cutoff_coefficient_);
        smooth(c.lp_octave.current, lp_oct, cutoff_coefficient_);
    }
    const double x = c.hp_octave.current;
    const double z = c.lp_octave.current;
    // Vibrato and envelope shift both cutoffs in octaves: env_level 0.5 with env 1 adds 2 octaves.
    const double mod = cutoff_vibrato + env_level * 4.0 * clamp_unit(params.env);
    const auto coefficient = [this](double octaves) {
        return prewarp(octave_to_hz(octaves), fs2_);
    };
    const float hp_g = static_cast<float>(c.hp_coefficient(x + mod, coefficient));
    const float lp_g =
        static_cast<float>(c.lp_coefficient((params.stop ? std::max(x, z) : z) + mod, coefficient));
    // On the first tick the coefficient ramps start at their targets, so the steps below come out
    // zero.
    if (first_cutoffs) {
        c.hp_g = hp_g;
        c.lp_g = lp_g;
    }
    hp_g_.current.set(lane, c.hp_g);
    hp_g_.step.set(lane, (hp_g - c.hp_g) / static_cast<float>(RAMP_STEPS));
    lp_g_.current.set(lane, c.lp_g);
    lp_g_.step.set(lane, (lp_g - c.lp_g) / static_cast<float>(RAMP_STEPS));
    c.hp_g = hp_g;
    c.lp_g = lp_g;

    // Resonance takes effect at once.
    const double r = clamp_unit(params.reso);
    const auto feedback = [](double top_q) {
        return [top_q](double reso) {
            constexpr double Q0 = 0.7071067811865476;
            // q moves geometrically from Q0 at reso 0 to top_q at reso 1, clamped to 0.5..40, and
            // the feedback is 3 - 1/q. Reso 0 gives about 1.586, the RESET_K that reset_lane uses;
            // the high-pass at reso 1 gives about 2.730.
            const double q = std::clamp(Q0 * std::pow(top_q / Q0, reso), 0.5, 40.0);
            return 3.0 - 1.0 / q;
        };
    };
    hp_.k.set(lane, static_cast<float>(c.hp_k(r, feedback(3.7043124362790016))));
    lp_.k.set(lane, static_cast<float>(c.lp_k(r, feedback(4.745516424600006))));

    // VCA.
    const float vca = amp > 0.01 ? static_cast<float>((amp - 0.01) / 0.99) : 0.0f;
    vca_.current.set(lane, c.vca);
    vca_.step.set(lane, (vca - c.vca) / static_cast<float>(RAMP_STEPS));
    c.vca = vca;
}

namespace {
uint32_t bits_of(float x) { return std::bit_cast<uint32_t>(x); }
float float_of(uint32_t x) { return std::bit_cast<float>(x); }
}  // namespace

void Bank::save_lane(std::size_t lane, LaneImage& image) const {
    lane &= LANE_COUNT - 1;
    // Twenty words: four per oscillator, two per ramp, then the two masks and two feedbacks.
    // Floats are stored as bits, so mask patterns and NaN come back exactly.
    std::size_t k = 0;
    for (const Oscillator* osc : {&osc1_, &osc2_}) {
        image.values[k++] = osc->inc.get(lane);
        image.values[k++] = osc->inc_step.get(lane);
        image.values[k++] = bits_of(osc->finc.get(lane));
        image.values[k++] = bits_of(osc->finc_step.get(lane));
    }
    for (const Ramp* r : {&balance_, &vca_, &hp_g_, &lp_g_}) {
        image.values[k++] = bits_of(r->current.get(lane));
        image.values[k++] = bits_of(r->step.get(lane));
    }
    for (const Lanes* x : {&osc2_mask_, &shaped_mask_, &hp_.k, &lp_.k})
        image.values[k++] = bits_of(x->get(lane));
    // The lane's control-rate state is copied as raw bytes, padding included.
    std::memcpy(image.control.data(), static_cast<const void*>(&lanes_[lane]), sizeof(LaneControl));
}

void Bank::restore_moved(std::size_t lane, const LaneImage& image) {
    lane &= LANE_COUNT - 1;
    std::size_t k = 0;
    for (Oscillator* osc : {&osc1_, &osc2_}) {
        // Only the increments and the ramp currents are written back, at k and k + 2 for each
        // oscillator and at k for each ramp; steps, masks and feedback stay as they are.
        osc->inc.set(lane, image.values[k]);
        osc->finc.set(lane, float_of(image.values[k + 2]));
        k += 4;
    }
    for (Ramp* r : {&balance_, &vca_, &hp_g_, &lp_g_}) {
        r->current.set(lane, float_of(image.values[k]));
        k += 2;
    }
}

double Bank::chorus_lfo(std::size_t lane) const {
    // The 32-bit phase as a fraction of a cycle: q = 0 gives -1, 0.25 gives 0 and 0.5 gives 1.
    const double q = static_cast<double>(lfo_phase_.get(lane)) / TWO_32;
    return 1.0 - 2.0 * std::abs(2.0 * q - 1.0);
}

void Bank::set_osc_phases(std::size_t lane, uint32_t phase) {
    // Both oscillators of the lane get the same phase.
    osc1_.phase.set(lane, phase);
    osc2_.phase.set(lane, phase);
}

namespace {
// An empty type local to this file, passed to Renderers as its first template argument.
struct Here {};
}  // namespace

// Built at compile time and indexed by wave row x MIX_COUNT + mixer, the same index that
// block_index_ holds.
constinit const SingleKernels SSE2_SINGLE_KERNELS = Renderers<Here, Lanes>::single_kernels();

BlockFn bank_block_fn(Wave wave, Select select) {
    return SSE2_SINGLE_KERNELS[wave_row(wave) * MIX_COUNT + mix_of(select)];
}

Bank make_bank(double sample_rate) {
    // Braced initialisation keeps the lanes' seeds in order.
    const std::array<NoiseSource, LANE_COUNT> noise{NoiseSource::create(), NoiseSource::create(),
                                                    NoiseSource::create(), NoiseSource::create()};
    // Each call takes four new counter values, so no two banks built in one process share a noise
    // seed.
    return Bank(sample_rate, noise);
}

}  // namespace engine
