#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "engine/src/effect_vco.hpp"
#include "engine/src/memo.hpp"
#include "engine/src/mod_matrix.hpp"
#include "engine/src/same_bits.hpp"

namespace engine {

class Bank;

// The engine's copy of the voice parameters (indices 0..27 except 24) and the synced repeat rate.
struct VoiceParams {
    uint8_t scale = 2;
    uint8_t wave = 2;
    double repeat_speed = 0.5;
    double synced_repeat_rate = 0.0;
    uint8_t repeat = 0;
    double glide_time = 0.5;
    uint8_t portamento = 0;
    double low_pass = 10.0;
    double high_pass = 0.0;
    double reso = 0.0;
    double env = 0.0;
    uint8_t stop = 1;
    double attack = 0.0;
    double decay = 1.0;
    uint8_t sustain = 0;
    uint8_t long_env = 0;
    double balance = 0.0;
    uint8_t select = 0;
    uint8_t effect = 1;
    double vibrato_speed = 0.5;
    double vibrato_depth = 0.5;
    uint8_t vibrato = 0;
    uint8_t delay_vibrato = 0;
    uint8_t cutoff_vibrato = 0;
    Vco2Settings vco2{};
    uint8_t bender = 0;

    // Takes one voice parameter; returns whether the index was one. Audio thread.
    bool set(uint32_t index, float value);
};

struct EnvelopeSettings {
    double attack;
    double decay;
    bool sustain;
    bool long_env;
};

enum class EnvStage : uint8_t { Attack = 0, Decay = 1, Release = 2 };

struct Envelope {
    double dt = 0.0;
    double level = 0.0;
    double ln3 = 1.0986122886681098;
    EnvStage stage = EnvStage::Release;
    Memo attack_time{};  // seconds for an Attack value
    Memo factor{};       // exp of a tick's exponent

    // One control tick. Audio thread.
    void tick(bool gate, bool trigger, const EnvelopeSettings& settings);

    auto bit_fields() const { return std::tie(dt, level, ln3, stage, attack_time, factor); }
};

struct Glide {
    double cr = 0.0;
    double cached_time = 0.0;
    double coefficient = 1.0;
    double scale = 1.0;
    double output = 0.0;
    bool has_output = false;

    // Forgets the cached Glide Time so the coefficient is recomputed at the next tick.
    void clear_cache();
    // One control tick towards x Hz. Audio thread.
    void tick(double x, double glide_time, bool portamento);

    auto bit_fields() const {
        return std::tie(cr, cached_time, coefficient, scale, output, has_output);
    }
};

// A per-sample linear ramp set once per control period.
struct ControlRamp {
    double step = 1.0 / 32.0;
    double start = 1.0;
    double target = 1.0;
    double increment = 0.0;

    auto bit_fields() const { return std::tie(step, start, target, increment); }
};

class Voice {
public:
    Voice() = default;
    // Main thread.
    Voice(double sample_rate, bool finishable);

    // Back to silence. Audio thread.
    void reset();

    // Gate, envelope, vibrato fade, Bender and glide for one control tick. Audio thread.
    void control_tick(double pitch, bool repeat_high, bool repeat_wrapped,
                      const VoiceParams& params, const DestSums* pre_sums);
    // Turns the tick's state and the smoothed sums into lane targets, pan and the done flag. Audio
    // thread.
    void update_lane(double lfo, const DestSums& sums, bool first_tick, const VoiceParams& params,
                     Bank& bank, std::size_t lane);

    // Starts the 5 ms steal fade unless one runs already. Audio thread.
    void begin_steal();
    // A stolen voice taken by a new note continues from its faded level. Audio thread.
    void take_over_steal();

    const Envelope& envelope() const { return env_; }
    Glide& glide() { return glide_; }
    const Glide& glide() const { return glide_; }
    double vibrato_fade() const { return vibrato_fade_; }

    // Flags kept by the renderer.
    bool gate = false;
    bool gate_rise = false;
    bool retrigger = false;
    bool retrigger_rise = false;
    bool effective_gate = false;
    bool repeat_latch = false;
    bool stealing = false;
    bool finishable = false;
    bool done = true;
    bool bank_idle = true;
    bool bank_woke = false;

    // Every member, for the settled-bank check (same_bits).
    auto bit_fields() const {
        return std::tie(gate, gate_rise, retrigger, retrigger_rise, effective_gate, repeat_latch,
                        stealing, finishable, done, bank_idle, bank_woke, left_ramp_, right_ramp_,
                        env_, bender_coefficient_, bender_offset_, pan_left_, pan_right_,
                        vibrato_fade_, vibrato_hz_, vibrato_gain_, cr_, pitch_, amp_,
                        steal_multiplier_, amp_at_steal_, glide_, done_counter_, target_hz_, depth_,
                        pitch_octaves_);
    }

private:
    friend class PolyEngine;
    friend struct VoiceProbe;  // tests

    ControlRamp left_ramp_{};
    ControlRamp right_ramp_{};
    Envelope env_{};
    double bender_coefficient_ = 0.0;
    double bender_offset_ = 0.0;
    double pan_left_ = 1.0;
    double pan_right_ = 1.0;
    double vibrato_fade_ = 0.0;
    double vibrato_hz_ = 0.0;
    double vibrato_gain_ = 0.0;
    double cr_ = 0.0;
    double pitch_ = 0.0;
    double amp_ = 0.0;
    double steal_multiplier_ = 1.0;
    double amp_at_steal_ = 0.0;
    Glide glide_{};
    uint32_t done_counter_ = 3;
    Memo target_hz_{};      // C2 x 2^pitch
    Memo depth_{};          // taper81 of the vibrato depth
    Memo pitch_octaves_{};  // log2 of the frequency over C2
};

static_assert(std::is_trivially_copyable_v<Voice> && lists_every_member<Voice>());

// The engine-wide vibrato triangle.
struct VibratoLfo {
    double cr = 0.0;
    double phase = 0.0;
    double output = 0.0;
    Memo rate_hz{};

    // Returns the triangle of the phase before advancing it. Audio thread.
    double tick(double speed);
};

struct RepeatSettings {
    double speed;
    double synced_rate;
};

// The engine-wide repeat clock: a square gate and a wrap flag per tick.
struct RepeatClock {
    double cr = 0.0;
    double phase = 0.0;
    bool gate_high = false;
    bool wrapped = false;
    bool previous_any_gate = false;
    Memo free_rate_hz{};

    // Audio thread.
    void tick(bool any_gate_rise, bool any_gate, const RepeatSettings& settings);
};

}  // namespace engine
