#include "engine/src/fx_chain.hpp"

#include <algorithm>
#include <cmath>

#include "engine/src/control_curves.hpp"

namespace engine {

namespace {

// Largest of a and |x|, passing over values that are not numbers.
double raise_level(double level, double x) {
    const double m = std::fabs(x);
    return m > level ? m : level;
}

}  // namespace

FxChain::FxChain(double sample_rate) {
    trim_.length = std::max<uint32_t>(1, static_cast<uint32_t>(std::min(std::floor(0.02 * sample_rate), 4294967295.0)));
    level_decay_ = std::exp(-1.0 / (3.0 * sample_rate));
    apply_params();
}

bool FxChain::set_param(uint32_t index, float value) {
    if (index < FX_FIRST_PARAM || index > FX_LAST_PARAM) {
        return false;
    }
    const double u = clamp_unit(value);
    FxParams& p = params_;
    switch (index) {
        case 92: p.trim_db = static_cast<float>(clamp_unit(value, -24.0, 12.0)); break;
        case 93: p.chorus_on = toggle_on(value); break;
        case 94: p.chorus_mode = step_index(value) != 0; break;
        case 95: p.chorus_rate = value; break;
        case 96: p.chorus_depth = value; break;
        case 97: p.chorus_mix = value; break;
        case 98: p.chorus_hiss = value; break;
        case 99: p.chorus_drift = value; break;
        case 100: p.chorus_ripple = value; break;
        case 101: p.delay_on = toggle_on(value); break;
        case 102: p.delay_time = value; break;
        case 103: p.delay_sync = toggle_on(value); break;
        case 104: p.delay_division = std::min<uint32_t>(step_index(value), 17); break;
        case 105: p.delay_feedback = value; break;
        case 106: p.delay_mix = value; break;
        case 107: p.delay_ping_pong = toggle_on(value); break;
        case 108: p.reverb_on = toggle_on(value); break;
        case 109: p.reverb_size = value; break;
        case 110:
            p.reverb_decay = static_cast<float>(u <= 0.5 ? 0.2 * std::pow(10.0, 2.0 * u) : 2.0 * std::pow(5.0, 2.0 * u - 1.0));
            break;
        case 111: p.reverb_damp = value; break;
        case 112: p.reverb_mix = value; break;
        case 113: p.limit = toggle_on(value); break;
        case 114: p.reverb_low_cut = static_cast<float>(20.0 * std::pow(50.0, u)); break;
        case 115: p.delay_colour = value; break;
        default: break;
    }
    dirty_ = true;
    return true;
}

void FxChain::apply_if_dirty() {
    if (dirty_) {
        apply_params();
    }
}

void FxChain::apply_params() {
    const double g = std::pow(10.0, params_.trim_db / 20.0);
    if (g != trim_.target) {
        trim_.target = g;
        trim_.remaining = trim_.length;
        trim_.increment = (g - trim_.gain) / trim_.length;
    }
    dirty_ = false;
}

void FxChain::reset() {
    const double g = std::pow(10.0, params_.trim_db / 20.0);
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

void FxChain::update_tempo(float bpm) {
    if (bpm != params_.tempo) {
        params_.tempo = bpm;
        if (params_.delay_sync != 0) {
            dirty_ = true;
        }
    }
}

void FxChain::process(const double* left, const double* right, const double* mono, uint32_t frames, double gain,
                      float* out_left, float* out_right, float* out_mono) {
    for (uint32_t t = 0; t < frames; ++t) {
        peak_left_ = std::max(peak_left_, std::fabs(static_cast<float>(left[t])));
        peak_right_ = std::max(peak_right_, std::fabs(static_cast<float>(right[t])));
    }
    for (uint32_t t = 0; t < frames; ++t) {
        output_level_ = raise_level(raise_level(output_level_ * level_decay_, left[t]), right[t]);
        out_left[t] = static_cast<float>(left[t] * gain);
        out_right[t] = static_cast<float>(right[t] * gain);
        out_mono[t] = static_cast<float>(mono[t] * gain);
    }
}

std::pair<float, float> FxChain::take_peak() {
    const std::pair<float, float> peak{peak_left_, peak_right_};
    peak_left_ = 0.0f;
    peak_right_ = 0.0f;
    return peak;
}

}  // namespace engine
