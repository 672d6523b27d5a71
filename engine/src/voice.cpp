/*
 * Control-rate logic of a voice. It covers parameter storage, the attack/decay/release envelope,
 * glide smoothing, the Bender dive, the vibrato fade, the steal fade, pan ramps and done
 * detection, plus the engine-wide vibrato triangle and repeat clock. The control rate is the
 * sample rate over 32. On each tick control_tick consumes the gate and rise flags the renderer
 * sets, advances the envelope and feeds the glide. update_lane then reads what control_tick left
 * (glide output, vibrato gain, envelope level), combines it with modulation sums and writes the
 * lane's targets into a Bank. The Memo members are called with an argument and the function to
 * apply.
 */
#include "engine/src/voice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "curves/src/control_curves.hpp"
#include "curves/src/param_index.hpp"
#include "dsp/src/fx/fx_math.hpp"
#include "engine/src/bank.hpp"

namespace engine {

using curves::C2_HZ;
using curves::clamp_unit;
using curves::step_index;
using curves::taper81;
using curves::toggle_on;
using enum curves::ParamIndex;

namespace {

uint8_t stepped(float value, uint32_t last) {
    // The step index is capped at last, so SCALE (last 4) yields only 0..4 however large value is.
    return static_cast<uint8_t>(std::min(step_index(value), last));
}

// NaN compares unequal to everything, so after clear_cache the next Glide::tick always recomputes
// its coefficient.
constexpr double NOT_CACHED = std::numeric_limits<double>::quiet_NaN();

// A new pan target: jumps on the voice's first tick, else ramps over one control period.
void set_pan_ramp(ControlRamp& ramp, double& current, double target, bool jump) {
    // The ramp starts from the previous target rather than the value reached, and spreads the
    // difference over 1/step samples. Example: previous target 1.0, new target 0.5, step 1/32
    // gives increment -0.015625, which reaches 0.5 after 32 samples.
    ramp.start = jump ? target : ramp.target;
    ramp.target = target;
    ramp.increment = jump ? 0.0 : (target - ramp.start) * ramp.step;
    current = ramp.start;
}

}  // namespace

// Toggles are stored as 0 or 1 and stepped values are capped. Any index not listed, including one
// that belongs to another parameter group, returns false without changing anything.
bool VoiceParams::set(uint32_t index, float value) {
    switch (index) {
        case SCALE:
            scale = stepped(value, 4);
            break;
        case WAVE:
            wave = stepped(value, 4);
            break;
        case SELECT:
            select = stepped(value, 5);
            break;
        case BALANCE:
            balance = value;
            break;
        case VCO2:
            vco2.vco2 = value;
            break;
        case EFFECT:
            effect = toggle_on(value);
            break;
        case FINE:
            vco2.fine = value;
            break;
        case TUNING:
            vco2.tuning = stepped(value, 2);
            break;
        case HIGH_PASS:
            high_pass = value;
            break;
        case LOW_PASS:
            low_pass = value;
            break;
        case STOP:
            stop = toggle_on(value);
            break;
        case RESO:
            reso = value;
            break;
        case ENV:
            env = value;
            break;
        case ATTACK:
            attack = value;
            break;
        case DECAY:
            decay = value;
            break;
        case SUSTAIN:
            sustain = toggle_on(value);
            break;
        case LONG:
            long_env = toggle_on(value);
            break;
        case VIBRATO_SPEED:
            vibrato_speed = value;
            break;
        case VIBRATO_DEPTH:
            vibrato_depth = value;
            break;
        case VIBRATO:
            vibrato = toggle_on(value);
            break;
        case DELAY_VIBRATO:
            delay_vibrato = toggle_on(value);
            break;
        case CUTOFF_VIBRATO:
            cutoff_vibrato = toggle_on(value);
            break;
        case REPEAT_SPEED:
            repeat_speed = value;
            break;
        case REPEAT:
            repeat = toggle_on(value);
            break;
        case GLIDE_TIME:
            glide_time = value;
            break;
        case PORTAMENTO:
            portamento = toggle_on(value);
            break;
        case BENDER:
            bender = toggle_on(value);
            break;
        default:
            return false;
    }
    return true;
}

void Envelope::tick(bool gate, bool trigger, const EnvelopeSettings& settings) {
    // Long stretches every envelope time constant except the 0.01 s release by 11.
    const double m = settings.long_env ? 11.0 : 1.0;
    // A trigger restarts the attack from the current level, not from zero.
    if (trigger) {
        stage = EnvStage::Attack;
    }
    const auto exp_of = [](double x) { return std::exp(x); };
    if (trigger || (gate && stage == EnvStage::Attack)) {
        const double d = attack_time(settings.attack, curves::attack_seconds);
        // The attack aims at 1.5 and is clipped at 1.0. With time constant tau = d/ln3, starting
        // from 0 gives 1.5(1 - e^(-t/tau)) = 1 when e^(-t/tau) = 1/3, that is t = tau x ln3 = d.
        // So the level reaches full after exactly the attack time, times 11 for Long.
        level = 1.5 + (level - 1.5) * factor(-dt / (d / ln3 * m), exp_of);
        if (level >= 1.0) {
            level = 1.0;
            stage = EnvStage::Decay;
        }
        return;
    }
    double time_constant = 0.0;
    // Decay falls exponentially toward zero with a time constant of the decay seconds.
    if (gate && stage == EnvStage::Decay) {
        const double seconds = curves::decay_seconds(settings.decay);
        if (std::isinf(seconds)) {
            return;  // the longest decay holds the level
        }
        time_constant = seconds * m;
    } else {
        // A voice still gated but not in Attack or Decay also lands here, without its stage
        // changing.
        if (!gate) {
            stage = EnvStage::Release;
        }
        // Sustain gives a 0.3 s release (3.3 s with Long); without it the release is 0.01 s.
        time_constant = settings.sustain ? 0.3 * m : 0.01;
    }
    // Flushed, so the level cannot stand on the smallest value (1 x 2^-1074 times any factor
    // above 0.5 rounds back to itself) and keep the voice active.
    level = dsp::fx::flush_quiet(level * factor(-dt / time_constant, exp_of));
}

void Glide::clear_cache() { cached_time = NOT_CACHED; }

void Glide::tick(double x, double glide_time, bool portamento) {
    // With portamento off, or on the first tick after reset, the output jumps straight to the
    // target.
    if (!portamento || !has_output) {
        output = x;
        has_output = true;
        return;
    }
    // The exponential is recomputed only when Glide Time changes. tau is in control ticks, so a
    // tau of one tick or less gives coefficient 1, an instant jump.
    if (glide_time != cached_time) {
        cached_time = glide_time;
        const double tau = curves::glide_seconds(glide_time) * scale * cr;
        coefficient = tau > 1.0 ? 1.0 - std::exp(-1.0 / tau) : 1.0;
    }
    // The output snaps once it is within 1e-6 Hz, so it settles exactly on x.
    output = std::fabs(x - output) < 1e-6 ? x : output + coefficient * (x - output);
}

Voice::Voice(double sample_rate, bool finishable_voice) {
    // At 48000 Hz this gives 1500 control ticks per second and dt = 1/1500 s.
    cr_ = sample_rate / 32.0;
    env_.dt = 1.0 / cr_;
    glide_.cr = cr_;
    glide_.clear_cache();
    // This is a per-tick decay for a 0.08 s time constant: 120 ticks at 48 kHz, so the factor is
    // exp(-1/120).
    bender_coefficient_ = 0.08 * cr_ > 1.0 ? std::exp(-1.0 / (0.08 * cr_)) : 0.0;
    // finishable must be set before reset, which copies it into done and bank_idle.
    finishable = finishable_voice;
    reset();
}

void Voice::reset() {
    env_.level = 0.0;
    env_.stage = EnvStage::Release;
    glide_.output = 0.0;
    glide_.has_output = false;
    for (ControlRamp* ramp : {&left_ramp_, &right_ramp_}) {
        ramp->start = 1.0;
        ramp->target = 1.0;
        ramp->increment = 0.0;
    }
    pan_left_ = 1.0;
    pan_right_ = 1.0;
    bender_offset_ = 0.0;
    vibrato_fade_ = 0.0;
    vibrato_hz_ = 0.0;
    pitch_ = 0.0;
    amp_ = 0.0;
    steal_multiplier_ = 1.0;
    // Starting at 3 lets a finishable voice report done after a single quiet tick.
    done_counter_ = 3;
    gate = false;
    gate_rise = false;
    retrigger = false;
    retrigger_rise = false;
    effective_gate = false;
    repeat_latch = false;
    stealing = false;
    done = finishable;
    bank_idle = finishable;
    bank_woke = false;
}

void Voice::control_tick(double pitch, bool repeat_high, bool repeat_wrapped,
                         const VoiceParams& params, const DestSums* pre_sums) {
    bool trigger = gate_rise || retrigger_rise;
    if (params.repeat != 0) {
        // With Repeat on, a trigger latches the gate open until the clock next wraps, so a note
        // struck while the clock is low still sounds at once. Every wrap while gated retriggers.
        repeat_latch = gate && !repeat_wrapped && (repeat_latch || trigger);
        effective_gate = gate && (repeat_high || repeat_latch);
        trigger = trigger || (gate && repeat_wrapped);
    } else {
        repeat_latch = false;
        effective_gate = gate;
    }

    // While a steal fade runs the envelope is frozen, and update_lane fades the amplitude instead.
    if (!stealing) {
        EnvelopeSettings settings{params.attack, params.decay, params.sustain != 0,
                                  params.long_env != 0};
        if (pre_sums != nullptr) {
            const DestSums& s = *pre_sums;
            // Envelope-length modulation lengthens both the attack and the decay.
            settings.attack += s[DEST_ATTACK] + s[DEST_ENV_LENGTH];
            settings.decay += s[DEST_DECAY] + s[DEST_ENV_LENGTH];
        }
        env_.tick(effective_gate, trigger, settings);
    }

    if (gate_rise) {
        vibrato_fade_ = 0.0;
    } else if (gate) {
        // The fade rises linearly while gated and reaches 1 after 0.6 s, which is 900 ticks at 48
        // kHz.
        vibrato_fade_ = std::min(1.0, vibrato_fade_ + 1.0 / (0.6 * cr_));
    }
    vibrato_gain_ = params.vibrato != 0 ? 1.0 : params.delay_vibrato != 0 ? vibrato_fade_ : 0.0;

    if (params.bender != 0) {
        if (gate_rise) {
            // The dive starts 20 Hz below the target, shrinks by bender_coefficient_ each tick,
            // and snaps to 0 once above -0.001 Hz.
            bender_offset_ = -20.0;
        } else {
            bender_offset_ *= bender_coefficient_;
            if (bender_offset_ > -0.001) {
                bender_offset_ = 0.0;
            }
        }
    } else {
        bender_offset_ = 0.0;
    }

    // A NaN pitch becomes 0 and the clamp keeps exp2 finite.
    const double p = std::isnan(pitch) ? 0.0 : std::clamp(pitch, -1000.0, 1000.0);
    // The target is C2 times 2^p Hz. The Bender offset is added before the glide, so the glide
    // smooths it too.
    glide_.tick(bender_offset_ + target_hz_(p, [](double x) { return C2_HZ * std::exp2(x); }),
                params.glide_time, params.portamento != 0);

    // The rise flags are consumed here; the renderer raises them again on the next gate edge.
    gate_rise = false;
    retrigger_rise = false;
}

void Voice::update_lane(double lfo, const DestSums& s, bool first_tick, const VoiceParams& params,
                        Bank& bank, std::size_t lane) {
    const double depth = depth_(params.vibrato_depth + s[DEST_VIBRATO_DEPTH], taper81);
    vibrato_hz_ = vibrato_gain_ * curves::VIBRATO_DEPTH_HZ * depth * lfo;
    const double cutoff_vibrato =
        params.cutoff_vibrato != 0 ? curves::CUTOFF_VIBRATO_OCTAVES * depth * lfo : 0.0;

    // Negative vibrato swings are floored at 1 Hz so log2 stays finite.
    const double ratio = std::max(glide_.output + vibrato_hz_, 1.0) / C2_HZ;
    pitch_ = pitch_octaves_(ratio, [](double r) { return std::log2(r); }) + s[DEST_PITCH] / 12.0;

    const double env = env_.level;
    // A voice with no envelope level, no gate and no steal is silent.
    if (!(env > 0.0 || gate || stealing)) {
        amp_ = 0.0;
    } else if (stealing) {
        // The steal fade is linear over 5 ms: 7.5 ticks at 48 kHz, so the multiplier hits 0 on the
        // eighth tick. The voice is then left fully released.
        steal_multiplier_ = std::max(0.0, steal_multiplier_ - 1.0 / (0.005 * cr_));
        amp_ = amp_at_steal_ * steal_multiplier_;
        if (steal_multiplier_ <= 0.0) {
            env_.level = 0.0;
            env_.stage = EnvStage::Release;
            stealing = false;
            steal_multiplier_ = 1.0;
        }
    } else {
        amp_ = clamp_unit(s[DEST_AMP]);
    }

    LaneParams lp;
    lp.vco1_pitch_offset = s[DEST_VCO1_PITCH] / 12.0;
    lp.scale = params.scale;
    lp.wave = params.wave;
    lp.select = params.select;
    lp.effect = params.effect != 0;
    lp.stop = params.stop != 0;
    lp.balance = params.balance + s[DEST_BALANCE];
    lp.vco2 = params.vco2;
    lp.high_pass = params.high_pass;
    lp.low_pass = params.low_pass;
    lp.high_pass_offset = s[DEST_HIGH_PASS] + s[DEST_CUTOFF];
    lp.low_pass_offset = s[DEST_LOW_PASS] + s[DEST_CUTOFF];
    lp.reso = params.reso + s[DEST_RESO];
    lp.env = params.env + s[DEST_FILTER_ENV];
    bank.set_lane(lane, pitch_, s[DEST_VCO2_PITCH] / 12.0, cutoff_vibrato, env, amp_, lp);

    double left = 1.0;
    double right = 1.0;
    if (s[DEST_PAN] != 0.0) {
        // Equal-power pan scaled by sqrt2 so the centre gives 1 on each side: -1 gives left sqrt2
        // and right 0. A zero sum skips the trigonometry.
        const double a = (clamp_unit(s[DEST_PAN], -1.0, 1.0) + 1.0) * (std::numbers::pi / 4.0);
        left = std::numbers::sqrt2 * std::cos(a);
        right = std::numbers::sqrt2 * std::sin(a);
    }
    // On the first tick the gains jump; afterwards they ramp over one control period.
    set_pan_ramp(left_ramp_, pan_left_, left, first_tick);
    set_pan_ramp(right_ramp_, pan_right_, right, first_tick);

    // A finishable voice is done after four consecutive ticks at or below 0.01 that follow a
    // louder tick. The counter is held at 3, so further quiet ticks keep done true; any louder
    // tick clears it.
    if (amp_ > 0.01) {
        done_counter_ = 0;
        done = false;
    } else if (finishable) {
        ++done_counter_;
        if (done_counter_ >= 4) {
            done_counter_ = 3;
            done = true;
        }
    }
}

void Voice::begin_steal() {
    // A second call does not restart the fade or overwrite the captured amplitude.
    if (!stealing) {
        amp_at_steal_ = amp_;
        stealing = true;
    }
}

void Voice::take_over_steal() {
    if (stealing) {
        // The envelope level is scaled by the remaining fade fraction before the voice resumes
        // normal envelope ticks.
        env_.level *= steal_multiplier_;
        stealing = false;
        steal_multiplier_ = 1.0;
    }
}

double VibratoLfo::tick(double speed) {
    const double p = phase;
    // A triangle from the phase: 0 gives 0, 0.25 gives 1, 0.75 gives -1 and 1 returns to 0.
    output = p < 0.25 ? 4.0 * p : p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0;
    const double rate = rate_hz(speed, curves::vibrato_rate_hz);
    phase += rate / cr;
    // Wraps the phase into [0, 1), even when rate/cr exceeds 1.
    phase -= std::floor(phase);
    return output;
}

void RepeatClock::tick(bool any_gate_rise, bool any_gate, const RepeatSettings& settings) {
    // Only a gate rise after every gate was off restarts the cycle and reports a wrap; a new key
    // while another is held joins the running clock.
    if (any_gate_rise && !previous_any_gate) {
        phase = 0.0;
        wrapped = true;
        gate_high = true;
        previous_any_gate = any_gate;
        return;
    }
    previous_any_gate = any_gate;
    // A positive synced rate overrides the free-running Repeat Speed.
    const double rate = settings.synced_rate > 0.0 ? settings.synced_rate
                                                   : free_rate_hz(settings.speed, [](double x) {
                                                         return curves::free_repeat_rate(x, 0.0);
                                                     });
    // The step is capped at a quarter cycle, so a cycle spans at least 4 ticks, there is at most
    // one wrap per tick, and both gate halves are seen.
    phase += std::min(rate / cr, 0.25);
    wrapped = phase >= 1.0;
    if (wrapped) {
        phase -= 1.0;
    }
    // The square gate is high for the first half of each cycle.
    gate_high = phase < 0.5;
}

}  // namespace engine
