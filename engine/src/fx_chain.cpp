/*
 * Runs the stereo effect chain (chorus, delay, reverb, then limiter) and meters it. set_param and
 * update_tempo only store values in params_ and mark the chain dirty; apply_if_dirty or
 * apply_params must run to push them into the effects and to start the trim ramp. process records
 * input peaks, advances the chorus depth glide by one step, runs the effects only when one of them
 * is audible, and tracks a decaying output level. take_peak reads the input peaks and clears them.
 */
#include "engine/src/fx_chain.hpp"

#include <algorithm>
#include <cmath>

#include "curves/src/control_curves.hpp"
#include "curves/src/param_index.hpp"
#include "dsp/src/fx/fx_math.hpp"

namespace engine {

using curves::clamp_unit;
using curves::step_index;
using curves::toggle_on;
using enum curves::ParamIndex;

namespace {

// Largest of a and |x|, passing over values that are not numbers.
double raise_level(double level, double x) {
    const double m = std::fabs(x);
    return m > level ? m : level;
}

}  // namespace

FxChain::FxChain(double sample_rate)
    : delay_(sample_rate),
      limiter_(dsp::fx::Limiter::new_smoothed(sample_rate)),
      reverb_(sample_rate),
      chorus_(sample_rate) {
    // The trim ramp lasts 20 ms of samples, at least 1 so the increment never divides by zero; at
    // 48000 Hz that is 960.
    trim_.length =
        std::max<uint32_t>(1, curves::saturating_round<uint32_t>(std::floor(0.02 * sample_rate)));
    // Per-sample decay of the output level: after three seconds of samples the level has fallen by
    // a factor of e.
    level_decay_ = std::exp(-1.0 / (3.0 * sample_rate));
    // One-pole coefficient for the depth glide, stepped once per process call; the 0.05 s time
    // constant is counted in 64-frame blocks, at least one. At 48000 Hz that is 37.5 steps, a
    // coefficient of about 0.026.
    chorus_depth_.coefficient = 1.0 - std::exp(-1.0 / std::max(sample_rate / 64.0 * 0.05, 1.0));
    // Depth starts settled, so no glide runs on the first block.
    chorus_depth_.current = params_.chorus_depth;
    chorus_depth_.target = params_.chorus_depth;
    apply_params();
}

bool FxChain::set_param(uint32_t index, float value) {
    // Out-of-range indices return false and change nothing; in-range indices return true even when
    // the switch has no case for them.
    if (index < FX_FIRST_PARAM || index > FX_LAST_PARAM) {
        return false;
    }
    FxParams& p = params_;
    switch (index) {
        case TRIM:
            p.trim_db = static_cast<float>(clamp_unit(value, -24.0, 12.0));
            break;
        case CHORUS_ON:
            p.chorus_on = toggle_on(value);
            break;
        case CHORUS_MODE:
            // Chorus mode is two-valued: a step of 0 gives false, and any value that rounds to 1
            // or more gives true.
            p.chorus_mode = step_index(value) != 0;
            break;
        case CHORUS_RATE:
            p.chorus_rate = value;
            break;
        case CHORUS_DEPTH:
            p.chorus_depth = value;
            break;
        case CHORUS_MIX:
            p.chorus_mix = value;
            break;
        case CHORUS_HISS:
            p.chorus_hiss = value;
            break;
        case CHORUS_DRIFT:
            p.chorus_drift = value;
            break;
        case CHORUS_RIPPLE:
            p.chorus_ripple = value;
            break;
        case DELAY_ON:
            p.delay_on = toggle_on(value);
            break;
        case DELAY_TIME:
            p.delay_time = value;
            break;
        case DELAY_SYNC:
            p.delay_sync = toggle_on(value);
            break;
        case DELAY_DIVISION:
            // Division steps above 17 are held at 17.
            p.delay_division = std::min<uint32_t>(step_index(value), 17);
            break;
        case DELAY_FEEDBACK:
            p.delay_feedback = value;
            break;
        case DELAY_MIX:
            p.delay_mix = value;
            break;
        case DELAY_PING_PONG:
            p.delay_ping_pong = toggle_on(value);
            break;
        case REVERB_ON:
            p.reverb_on = toggle_on(value);
            break;
        case REVERB_SIZE:
            p.reverb_size = value;
            break;
        case REVERB_DECAY:
            p.reverb_decay = static_cast<float>(curves::reverb_decay_seconds(value));
            break;
        case REVERB_DAMP:
            p.reverb_damp = value;
            break;
        case REVERB_MIX:
            p.reverb_mix = value;
            break;
        case LIMIT:
            p.limit = toggle_on(value);
            break;
        case REVERB_LOW_CUT:
            p.reverb_low_cut = static_cast<float>(curves::low_cut_hz(value));
            break;
        case DELAY_COLOUR:
            p.delay_colour = value;
            break;
        default:
            break;
    }
    // Values are only stored here; the effects see them once apply_if_dirty runs.
    dirty_ = true;
    return true;
}

void FxChain::apply_if_dirty() {
    if (dirty_) {
        apply_params();
    }
}

void FxChain::apply_chorus() {
    const FxParams& p = params_;
    chorus_.set_params({p.chorus_rate_mode, p.chorus_free_rate, p.chorus_rate,
                        static_cast<float>(chorus_depth_.current), p.chorus_mix, p.chorus_hiss,
                        p.chorus_drift, p.chorus_ripple, p.chorus_on != 0, p.chorus_mode,
                        p.chorus_saturation_mode});
}

void FxChain::apply_params() {
    const FxParams& p = params_;
    // A chorus that can be heard glides to a new depth; a silent one takes it at once.
    if (!(p.chorus_on != 0 || chorus_.audible())) chorus_depth_.current = p.chorus_depth;
    chorus_depth_.target = p.chorus_depth;
    apply_chorus();
    delay_.set_params({p.delay_division, p.delay_time, p.tempo, p.delay_feedback, p.delay_mix,
                       p.delay_colour, p.delay_on != 0, p.delay_sync != 0, p.delay_ping_pong != 0});
    reverb_.set_params({p.reverb_size, p.reverb_decay, p.reverb_damp, p.reverb_mix,
                        p.reverb_low_cut, p.reverb_on != 0});
    limiter_.set_limit(p.limit != 0);
    const double g = curves::db_to_gain(params_.trim_db);
    // A new trim target restarts a linear ramp from the current gain; going from 1 to 0.5 over 960
    // samples steps by about -0.00052 per sample. An unchanged target leaves a running ramp alone.
    if (g != trim_.target) {
        trim_.target = g;
        trim_.remaining = trim_.length;
        trim_.increment = (g - trim_.gain) / trim_.length;
    }
    dirty_ = false;
}

void FxChain::reset() {
    chorus_.reset();
    delay_.reset();
    reverb_.reset();
    limiter_.reset();
    limiter_.clear_stage();
    // Depth and trim snap straight to their targets, so nothing glides after a reset.
    chorus_depth_.current = params_.chorus_depth;
    const double g = curves::db_to_gain(params_.trim_db);
    trim_.gain = g;
    trim_.target = g;
    trim_.increment = 0.0;
    trim_.remaining = 0;
    dirty_ = false;
    apply_params();
    peak_left_ = 0.0f;
    peak_right_ = 0.0f;
    output_level_ = 0.0;
}

void FxChain::prefault() {
    chorus_.prefault();
    delay_.prefault();
    reverb_.prefault();
    limiter_.prefault();
}

void FxChain::update_tempo(float bpm) {
    // While the delay is not synced, a new tempo is stored without marking dirty, so it reaches
    // the delay only with the next apply.
    if (bpm != params_.tempo) {
        params_.tempo = bpm;
        if (params_.delay_sync != 0) {
            dirty_ = true;
        }
    }
}

void FxChain::process(const double* left, const double* right, const double* mono, uint32_t frames,
                      double gain, float* out_left, float* out_right, float* out_mono) {
    for (uint32_t t = 0; t < frames; ++t) {
        // Peaks come from the input before any effect and build up across calls until take_peak
        // clears them.
        peak_left_ = std::max(peak_left_, std::fabs(static_cast<float>(left[t])));
        peak_right_ = std::max(peak_right_, std::fabs(static_cast<float>(right[t])));
    }
    DepthSmoother& depth = chorus_depth_;
    // One glide step per call, each one reapplying the chorus. The step snaps to the target within
    // 1e-6, or when rounding stops it moving, so the glide always ends.
    if (depth.current != params_.chorus_depth) {
        const double next = depth.current + (depth.target - depth.current) * depth.coefficient;
        depth.current =
            std::fabs(depth.target - next) <= 1e-6 || next == depth.current ? depth.target : next;
        apply_chorus();
    }

    // With no effect audible, the whole effect stage is skipped and the input is copied straight
    // out with gain.
    const bool audible = chorus_.audible() || delay_.audible() || reverb_.audible();
    if (audible) {
        for (uint32_t t = 0; t < frames; ++t) {
            out_left[t] = static_cast<float>(left[t]);
            out_right[t] = static_cast<float>(right[t]);
        }
        chorus_.process(out_left, out_right, frames);
        delay_.process(out_left, out_right, frames);
        reverb_.process(out_left, out_right, frames);
        for (uint32_t t = 0; t < frames; ++t) {
            // The level is taken before gain is applied; it holds the largest magnitude and decays
            // by level_decay_ each sample.
            output_level_ =
                raise_level(raise_level(output_level_ * level_decay_, out_left[t]), out_right[t]);
            out_left[t] = static_cast<float>(out_left[t] * gain);
            out_right[t] = static_cast<float>(out_right[t] * gain);
        }
    } else {
        for (uint32_t t = 0; t < frames; ++t) {
            output_level_ =
                raise_level(raise_level(output_level_ * level_decay_, left[t]), right[t]);
            out_left[t] = static_cast<float>(left[t] * gain);
            out_right[t] = static_cast<float>(right[t] * gain);
        }
    }

    // A decaying level would stand on the smallest double without flush-to-zero.
    output_level_ = dsp::fx::flush_quiet(output_level_);

    // Both idle: mono is the given mono input times gain. Otherwise the limiter runs on the stereo
    // output, and mono becomes the average of its two channels.
    if (!(audible || limiter_.running())) {
        for (uint32_t t = 0; t < frames; ++t) out_mono[t] = static_cast<float>(mono[t] * gain);
        return;
    }
    limiter_.process_block(out_left, out_right, frames);
    for (uint32_t t = 0; t < frames; ++t) out_mono[t] = (out_left[t] + out_right[t]) * 0.5f;
}

std::pair<float, float> FxChain::take_peak() {
    // Returns the peaks since the last call and restarts metering from zero.
    const std::pair<float, float> peak{peak_left_, peak_right_};
    peak_left_ = 0.0f;
    peak_right_ = 0.0f;
    return peak;
}

}  // namespace engine
