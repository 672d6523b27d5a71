#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/src/effect_vco.hpp"
#include "engine/src/fir.hpp"
#include "engine/src/lanes.hpp"
#include "engine/src/memo.hpp"
#include "engine/src/path.hpp"
#include "engine/src/random.hpp"
#include "engine/src/same_bits.hpp"

namespace engine {

inline constexpr std::size_t LANE_COUNT = 4;

enum class Wave : uint8_t { Triangle = 0, Square = 1, Sawtooth = 2, ChorusI = 3, ChorusII = 4 };
enum class Select : uint8_t {
    Duet = 0,
    RingLo = 1,
    RingHi = 2,
    RingFix = 3,
    PitchedNoise = 4,
    WhiteNoise = 5
};

// The voice parameters a lane reads at a control tick, with the voice's modulation offsets
// already added (balance, reso, env, VCO 1 pitch offset, cutoff offsets).
struct LaneParams {
    double vco1_pitch_offset = 0.0;  // octaves
    uint8_t scale = 2;               // 0..4, 32' to 2'
    uint8_t wave = 2;                // Wave
    uint8_t select = 0;              // Select
    bool effect = true;
    bool stop = true;
    double balance = 0.0;
    Vco2Settings vco2;
    double high_pass = 0.0;  // octaves above 20 Hz
    double low_pass = 10.0;
    double high_pass_offset = 0.0;
    double low_pass_offset = 0.0;
    double reso = 0.0;
    double env = 0.0;
};

// Per-lane white and coloured noise seed; the generator state itself lives in the bank.
class NoiseSource {
public:
    // Any thread. Takes the next value of the process-wide seed counter.
    static NoiseSource create();
    // Seed for counter value n: (n + 1) x golden-ratio constant, wrapping. The one zero product
    // (n = 2^64 - 1) would stall xorshift for good, so it takes the constant itself.
    static constexpr uint64_t seed_for(uint64_t n) {
        const uint64_t seed = (n + 1) * 0x9E3779B97F4A7C15ull;
        return seed != 0 ? seed : 0x9E3779B97F4A7C15ull;
    }

    // Seed 0 until given one (a bank's control image starts so).
    NoiseSource() = default;
    explicit NoiseSource(uint64_t seed) : seed_(seed) {}
    uint64_t seed() const { return seed_; }

    auto bit_fields() const { return std::tie(seed_); }

private:
    uint64_t seed_ = 0;
};

class Bank;
// n base-rate samples per lane in a row, into out[0..n).
using BlockFn = void (*)(Bank&, Lanes* out, uint32_t n);

// A bank's oscillator and ramp state in a lane type: one bank's four lanes (Lanes), or several
// banks side by side while a wide renderer runs them together.
template <typename L>
struct OscillatorT {
    typename L::Ints phase, inc, inc_step;
    L finc, finc_step;

    auto bit_fields() const { return std::tie(phase, inc, inc_step, finc, finc_step); }
};
template <typename L>
struct RampT {
    L current, step;

    auto bit_fields() const { return std::tie(current, step); }
};

// Oscillator 2's phase and increment at each of the last FirRing::LENGTH steps, newest at pos,
// so the streams made from them can be rebuilt when they are needed again. A cleared lane holds a
// NaN increment: its stream frames are zeros.
template <typename L>
struct PhaseHistoryT {
    static constexpr std::size_t LENGTH = FirRingT<L>::LENGTH;
    std::array<typename L::Ints, LENGTH> phase;
    std::array<L, LENGTH> finc;
    std::size_t pos = 0;

    void clear_lane(std::size_t lane) {
        for (auto& p : phase) p.set(lane, 0);
        for (L& f : finc) f.set(lane, std::numeric_limits<float>::quiet_NaN());
    }
};

// The band-limiting and decimation rings of one bank, or of several side by side. The streams
// of oscillator 2 are made only while something hears them; a ring that missed frames is not
// valid, and is rebuilt from the history before it is read again.
template <typename L>
struct BankRingsT {
    FirRingT<L> osc1, osc2, shaped;
    DecimationRingT<L> decimation;
    PhaseHistoryT<L> osc2_history;
    bool osc2_valid = true, shaped_valid = true;
};
using BankRings = BankRingsT<Lanes>;
using PhaseHistory = PhaseHistoryT<Lanes>;

// The renderer for a wave and mixer: one per wave row (Chorus I and II share one) and mixer
// (the three ring modes share one). Any thread.
BlockFn bank_block_fn(Wave wave, Select select);

// Main thread. The rate when it is finite and positive; otherwise throws
// std::invalid_argument("sample rate must be positive, not {}").
double check_sample_rate(double sample_rate);

// Four voices rendered together at twice the sample rate.
class Bank {
public:
    // Main thread. Throws std::invalid_argument for a rate that is not positive.
    Bank(double sample_rate, const std::array<NoiseSource, LANE_COUNT>& noise);

    // Main thread. Throws as check_sample_rate does.
    void set_sample_rate(double sample_rate);
    // Audio thread. Back to silence: phases, ramps, rings, noise and filters of one lane.
    void reset_lane(std::size_t lane);
    // Audio thread, once per control tick per lane. pitch in octaves above C2; vco2_pitch is the
    // oscillator-2 pitch offset in octaves; cutoff_vibrato in octaves; env_level and amp 0..1.
    void set_lane(std::size_t lane, double pitch, double vco2_pitch, double cutoff_vibrato,
                  double env_level, double amp, const LaneParams& params);

    // Audio thread. n samples (at most one control period) into out.
    void render_block(Lanes* out, uint32_t n) { block_fn_(*this, out, n); }
    // The renderer's index in every kernel table: wave row x 4 + mixer.
    uint8_t block_index() const { return block_index_; }

    // Audio thread. The lane LFO that drives the pulse width; waking banks copy a running phase.
    uint32_t lfo_phase(std::size_t lane) const { return lfo_phase_.get(lane); }
    void set_lfo_phase(std::size_t lane, uint32_t phase) { lfo_phase_.set(lane, phase); }
    // Audio thread. The lane LFO as a triangle, 1 - 2|2q - 1| in -1..1.
    double chorus_lfo(std::size_t lane) const;
    // Audio thread. Start phases of both oscillators of a lane (random phases of new stacks).
    void set_osc_phases(std::size_t lane, uint32_t phase);

    double oversampled_rate() const { return fs2_; }

    // The members control ticks and note handling write: everything but the FIR rings and taps,
    // which only rendering writes; in the order they are declared.
    auto control_fields() const {
        return std::tie(osc1_, osc2_, lfo_phase_, lfo_inc_, pulse_depth_, balance_, vca_, hp_g_,
                        lp_g_, osc2_mask_, shaped_mask_, hp_, lp_, cutoff_coefficient_,
                        noise_sources_, noise_state_, noise_scaled_gain_, noise_s1_, noise_s2_,
                        noise_c1_, noise_c2_, lanes_, block_fn_, block_index_, fs2_);
    }
    // Bytes from the bank's start up to the FIR rings, which the control members fill.
    static constexpr std::size_t control_size();
    // Whether every record among the control members lists all of its own in bit_fields().
    static constexpr bool lists_control_members();
    // A copy of the control members (a BankControl, declared below the class), compared member by
    // member so that padding, which nothing writes, never counts. Audio thread.
    template <typename Image>
    void save_control(Image& image) const {
        image = control_fields();
    }
    template <typename Image>
    bool control_equals(const Image& image) const {
        return same_elements(image, control_fields());
    }

private:
    friend struct BankAccess;  // the renderers (bank_pass.hpp)

    using Oscillator = OscillatorT<Lanes>;
    using Ramp = RampT<Lanes>;
    struct OscTarget {
        uint32_t inc = 0;
        float finc = 0.0f;
        bool started = false;

        auto bit_fields() const { return std::tie(inc, finc, started); }
    };
    struct Smoothed {
        double target = 0.0;
        double current = 0.0;

        auto bit_fields() const { return std::tie(target, current); }
    };
    struct Vco2Cached {
        double pitch = std::numeric_limits<double>::quiet_NaN();
        Vco2Settings settings;
        bool times_four = false, fixed_base = false;
        double hz = 0.0;

        auto bit_fields() const { return std::tie(pitch, settings, times_four, fixed_base, hz); }
    };
    // Per-lane control-rate state.
    struct LaneControl {
        OscTarget osc1, osc2;
        float balance = 0.0f;
        bool balance_started = false;
        float vca = 0.0f;
        float hp_g = 0.0f, lp_g = 0.0f;
        Smoothed hp_octave, lp_octave;
        // False until the first tick after a reset, which starts the cutoffs at their targets.
        bool cutoffs_started = false;
        bool osc2_filtered = true, shaped_filtered = true;
        Memo osc1_hz, hp_coefficient, lp_coefficient, hp_k, lp_k;
        Vco2Cached osc2_hz;

        auto bit_fields() const {
            return std::tie(osc1, osc2, balance, balance_started, vca, hp_g, lp_g, hp_octave,
                            lp_octave, cutoffs_started, osc2_filtered, shaped_filtered, osc1_hz,
                            hp_coefficient, lp_coefficient, hp_k, lp_k, osc2_hz);
        }
    };

public:
    // What a control tick writes for one lane (its increments, ramps, masks, feedback and
    // control-rate state), as bits. Rendering moves some of it by the ramps' steps, which are zero
    // where a lane's ticks have come to rest: a tick that would write the same again can be
    // replaced by writing the image back. Audio thread.
    struct LaneImage {
        std::array<uint32_t, 20> values;
        std::array<std::byte, sizeof(LaneControl)> control;
    };
    void save_lane(std::size_t lane, LaneImage& image) const;
    // Writes back the image's values of what rendering moves: the increments and the ramps.
    void restore_moved(std::size_t lane, const LaneImage& image);

private:
    void set_osc_target(Oscillator& osc, OscTarget& target, std::size_t lane, uint32_t inc);

    // Oscillators, lane LFO and mixer ramps.
    Oscillator osc1_{}, osc2_{};
    LaneInts lfo_phase_{};
    uint32_t lfo_inc_ = 0;
    float pulse_depth_ = 0.7f;
    Ramp balance_{}, vca_{}, hp_g_{}, lp_g_{};
    Lanes osc2_mask_{}, shaped_mask_{};

    // Filters.
    HighPassState hp_{};
    LowPassState lp_{};
    double cutoff_coefficient_ = 1.0;

    // Noise: xorshift state per lane, white gain (times 2^-52) and two one-pole low-passes.
    std::array<NoiseSource, LANE_COUNT> noise_sources_;
    std::array<RandomState, LANE_COUNT> noise_state_{};
    Lanes noise_scaled_gain_{}, noise_s1_{}, noise_s2_{}, noise_c1_{}, noise_c2_{};

    std::array<LaneControl, LANE_COUNT> lanes_{};
    BlockFn block_fn_;
    uint8_t block_index_ = 0;  // wave row x 4 + mixer, the renderer's index in every kernel table
    double fs2_ = 0.0;

    // Band-limiting and decimation; last, so everything before them is the bank's control image.
    BankRings rings_{};
};

static_assert(std::is_standard_layout_v<Bank> && std::is_trivially_copyable_v<Bank>);

constexpr std::size_t Bank::control_size() { return offsetof(Bank, rings_); }

constexpr bool Bank::lists_control_members() {
    return lists_every_member<Lanes>() && lists_every_member<LaneInts>() &&
           lists_every_member<Oscillator>() && lists_every_member<Ramp>() &&
           lists_every_member<HighPassState>() && lists_every_member<LowPassState>() &&
           lists_every_member<NoiseSource>() && lists_every_member<RandomState>() &&
           lists_every_member<LaneControl>() && lists_every_member<OscTarget>() &&
           lists_every_member<Smoothed>() && lists_every_member<Memo>() &&
           lists_every_member<Vco2Cached>() && lists_every_member<Vco2Settings>();
}

// A copy of a bank's control members.
using BankControl = ValuesOf<decltype(std::declval<const Bank&>().control_fields())>;
// Every control member is in the lists (short of one hiding in padding).
static_assert(listed_size<BankControl>(alignof(Bank)) == Bank::control_size() &&
              Bank::lists_control_members());

// Main thread. A bank built from four fresh noise sources.
Bank make_bank(double sample_rate);

// Main thread. N banks, built in order.
template <std::size_t N>
std::array<Bank, N> make_banks(double sample_rate) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Bank, N>{((void)I, make_bank(sample_rate))...};
    }
    (std::make_index_sequence<N>{});
}

}  // namespace engine
