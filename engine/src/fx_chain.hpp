#pragma once

#include <cstdint>
#include <utility>

#include "curves/src/param_index.hpp"
#include "dsp/src/fx/chorus.hpp"
#include "dsp/src/fx/delay.hpp"
#include "dsp/src/fx/limiter.hpp"
#include "dsp/src/fx/reverb.hpp"

namespace engine {

// The voice mix's trim ramp: linear over 20 ms towards a new gain.
struct TrimRamp {
    double gain = 1.0;
    double target = 1.0;
    double increment = 0.0;
    uint32_t remaining = 0;
    uint32_t length = 1;

    // One sample of the ramp; returns the gain to apply. Audio thread.
    double advance() {
        if (remaining != 0) {
            --remaining;
            gain = remaining == 0 ? target : gain + increment;
        }
        return gain;
    }
};

// The effect chain's plain parameter record.
struct FxParams {
    uint64_t delay_division = 10;
    float delay_time = 0.375f;
    float tempo = 120.0f;
    float delay_feedback = 0.45f;
    float delay_mix = 0.25f;
    float delay_colour = 0.0f;
    uint8_t delay_on = 0;
    uint8_t delay_sync = 0;
    uint8_t delay_ping_pong = 1;
    float reverb_size = 0.5f;
    float reverb_decay = 2.5f;
    float reverb_damp = 0.4f;
    float reverb_mix = 0.3f;
    float reverb_low_cut = 150.0f;
    uint8_t reverb_on = 0;
    float trim_db = 0.0f;
    uint32_t chorus_rate_mode = 0;
    float chorus_free_rate = 0.0f;
    float chorus_rate = 1.0f;
    float chorus_depth = 1.0f;
    float chorus_mix = 0.5f;
    float chorus_hiss = 0.0f;
    float chorus_drift = 0.0f;
    float chorus_ripple = 0.0f;
    uint8_t chorus_on = 0;
    uint8_t chorus_mode = 0;
    uint8_t chorus_saturation_mode = 0;
    uint8_t limit = 0;
};

inline constexpr uint32_t FX_FIRST_PARAM = curves::TRIM;
inline constexpr uint32_t FX_LAST_PARAM = curves::DELAY_COLOUR;

// The chain's 50 ms smoother of the chorus depth, stepped once per chunk.
struct DepthSmoother {
    double current = 1.0;
    double target = 1.0;
    double coefficient = 1.0;
};

class FxChain {
public:
    // Main thread: builds every stage for the rate.
    explicit FxChain(double sample_rate);

    // Takes indices 92..115; returns whether it took the index. Audio thread.
    bool set_param(uint32_t index, float value);
    // Audio thread.
    void apply_if_dirty();
    void apply_params();
    void reset();
    // Gives every page of the stages' rings a frame, the state unchanged. Main thread, while the
    // audio thread does not use the chain.
    void prefault();
    // A new host tempo; re-applies the parameters when the delay follows it. Audio thread.
    void update_tempo(float bpm);

    // One chunk of at most 64 frames through the stages in order (chorus, delay, reverb, then
    // the limiter); Gain is the output factor, applied before the limiter. Audio thread.
    void process(const double* left, const double* right, const double* mono, uint32_t frames,
                 double gain, float* out_left, float* out_right, float* out_mono);

    // The dry-mix peak pair since the last take; clears it. Audio thread.
    std::pair<float, float> take_peak();
    double output_level() const { return output_level_; }
    float stored_tempo() const { return params_.tempo; }
    const FxParams& params() const { return params_; }

    TrimRamp& trim() { return trim_; }
    const dsp::fx::Limiter& limiter() const { return limiter_; }
    const dsp::fx::Delay& delay() const { return delay_; }
    const dsp::fx::Reverb& reverb() const { return reverb_; }
    const dsp::fx::Chorus& chorus() const { return chorus_; }
    double chorus_depth() const { return chorus_depth_.current; }

private:
    // The chorus settings with the smoothed depth.
    void apply_chorus();

    FxParams params_{};
    dsp::fx::Delay delay_;
    dsp::fx::Limiter limiter_;
    dsp::fx::Reverb reverb_;
    dsp::fx::Chorus chorus_;
    TrimRamp trim_{};
    float peak_left_ = 0.0f;
    float peak_right_ = 0.0f;
    double output_level_ = 0.0;
    double level_decay_ = 0.0;
    DepthSmoother chorus_depth_{};
    bool dirty_ = true;
};

}  // namespace engine
