/*
 * Runs the polyphonic engine: note and controller state become per-voice modulation sources,
 * control ticks advance voices, smoothers and banks, and render mixes the banks' lane outputs
 * through the effects into the caller's channels. render splits each chunk into segments that end
 * at control ticks. Each control_tick runs the global smoother, the repeat clock and the vibrato
 * LFO, then every bank's lanes. An idle bank whose tick left its control state unchanged is marked
 * settled and skipped; a lane of a running bank can likewise replay a saved fixed point. Both stay
 * valid only while epoch_, pitches and the masked sources keep their bits, and every parameter
 * write bumps epoch_.
 */
#include "engine/src/poly_engine.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "curves/src/control_curves.hpp"
#include "curves/src/param_index.hpp"
#include "dsp/src/page_touch.hpp"

namespace engine {

using curves::clamp_unit;
using curves::step_index;
using curves::toggle_on;
using enum curves::ParamIndex;

namespace {
// Returning the path lets the constructor check it inside its member initializer list, before
// groups_ is built from it. An unsupported path throws std::invalid_argument naming the path.
SimdPath check_simd_path(SimdPath path) {
    if (!cpu_supports(path)) {
        throw std::invalid_argument("this CPU cannot run the " + std::string(simd_path_name(path)) +
                                    " SIMD path");
    }
    return path;
}
}  // namespace

// The path from simd_path() goes through the same check as one passed in.
PolyEngine::PolyEngine(double sample_rate) : PolyEngine(sample_rate, simd_path()) {}

PolyEngine::PolyEngine(double sample_rate, SimdPath path)
    : fx_(check_sample_rate(sample_rate)),
      banks_(make_banks<BANK_COUNT>(sample_rate)),
      groups_(check_simd_path(path)) {
    // cr is the control rate, in ticks per second.
    const double cr = sample_rate / CONTROL_PERIOD;
    for (Voice& voice : voices_) {
        voice = Voice(sample_rate, true);
    }
    // Each coefficient is 1 - exp(-1 / (tau x cr)), with tau = 1.3 ms for the pitch stages and 5
    // ms for the other destinations. If cr were 1500, a = 1 - exp(-1/1.95), about 0.40, and b = 1
    // - exp(-1/7.5), about 0.125.
    const double a = 1.0 - std::exp(-1.0 / (0.0013 * cr));
    const double b = 1.0 - std::exp(-1.0 / (0.005 * cr));
    for (DestSmoother& smoother : smoothers_) {
        smoother.set_coefficients(a, b);
    }
    global_smoother_.set_coefficients(a, b);
    vibrato_lfo_.cr = cr;
    repeat_.cr = cr;
    // reset does not touch the smoother coefficients set above, so they survive it and every later
    // reset.
    reset();
}

void PolyEngine::prefault() {
    // Touches the pages of the whole engine object, then lets the effects do the same for their
    // own memory.
    dsp::touch_pages(this, sizeof *this);
    fx_.prefault();
}

void PolyEngine::reset() {
    alloc_.reset();
    poly_pressure_.fill(0.0);
    for (ModSources& sources : base_sources_) {
        sources.fill(0.0);
    }
    for (ModSources& sources : full_sources_) {
        sources.fill(0.0);
    }
    mod_wheel_ = 0.0;
    channel_pressure_ = 0.0;
    gate_request_.fill(0);
    retrigger_request_.fill(0);
    first_tick_.fill(0);
    stack_gain_.fill(1.0);

    vibrato_lfo_.phase = 0.0;
    vibrato_lfo_.output = 0.0;
    repeat_.phase = 0.0;
    repeat_.gate_high = false;
    repeat_.wrapped = false;
    repeat_.previous_any_gate = false;

    for (Voice& voice : voices_) {
        voice.reset();
    }
    groups_.release_all(banks_.data());
    for (Bank& bank : banks_) {
        for (uint32_t lane = 0; lane < LANES_PER_BANK; ++lane) {
            bank.reset_lane(lane);
        }
    }

    // Smoothers restart at exact zeros, and every bank and lane rest is cleared, so no tick is
    // skipped on state saved before the reset.
    const DestSums zero{};
    for (DestSmoother& smoother : smoothers_) {
        smoother.start(zero);
    }
    global_smoother_.start(zero);
    control_counter_ = 0;
    for (BankRest& rest : rest_) {
        rest.settled = false;
    }
    for (LaneRest& rest : lane_rest_) {
        rest.saved = false;
        rest.steady = false;
    }
    fx_.reset();
}

void PolyEngine::set_param(uint32_t index, float value) {
    // A non-finite value is dropped without bumping epoch_ or changing any state.
    if (!std::isfinite(value)) {
        return;
    }
    // Every accepted write bumps epoch_, even one that stores the same value, so all settled banks
    // and resting lanes tick again.
    ++epoch_;
    // Parameters that params_ or the effects accept stop here; the switch handles only the rest.
    if (params_.set(index, value) || fx_.set_param(index, value)) {
        return;
    }
    const uint32_t r = step_index(value);
    switch (index) {
        case SYNC:
            sync_ = toggle_on(value);
            break;
        case GAIN:
            gain_ = value;
            break;
        case WIDTH:
            // The step index r maps to a stack of r + 1 voices, capped at MAX_STACK. For example,
            // r = 0 gives a single voice.
            stack_size_ = static_cast<uint8_t>(std::min<uint32_t>(r, MAX_STACK - 1) + 1);
            break;
        case MODE:
            solo_ = toggle_on(value);
            break;
        case LEGATO:
            legato_ = toggle_on(value);
            break;
        case DETUNE:
            detune_ = value;
            break;
        case SPREAD:
            spread_ = value;
            break;
        case PHASE:
            phase_ = value;
            break;
        case DIST:
            // DIST keeps steps 0, 1 and 2; any higher step becomes 2.
            dist_ = static_cast<uint8_t>(std::min<uint32_t>(r, 2));
            break;
        default:
            // Mod-matrix parameters run from MOD_FIRST up to, but not including, TRIM, laid out
            // slot by slot with SLOT_FIELD_COUNT fields each. If there were 5 fields, MOD_FIRST +
            // 7 would be slot 1, field 2.
            if (index >= MOD_FIRST && index < TRIM) {
                matrix_.set_field((index - MOD_FIRST) / SLOT_FIELD_COUNT,
                                  (index - MOD_FIRST) % SLOT_FIELD_COUNT, value);
            }
            break;
    }
}

void PolyEngine::set_tempo(double bpm) {
    // Zero, negative and non-finite tempos leave the previous tempo in place.
    if (bpm > 0.0 && std::isfinite(bpm)) {
        tempo_ = bpm;
    }
}

void PolyEngine::update_base_sources() {
    const double bend = alloc_.bend;
    for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
        const double position = alloc_.spread_position[v];
        // pitch_ is in octaves above key 36, so key 48 with no bend and position 0 gives 1.0.
        // detune_ times the stack position is divided by 1200, which treats it as cents.
        pitch_[v] = (alloc_.key[v] - 36.0 + bend) / 12.0 + detune_ * position / 1200.0;
        ModSources& x = base_sources_[v];
        // SRC_KEY is octaves from key 60, so key 72 reads 1.0 and key 48 reads -1.0.
        x[SRC_KEY] = (alloc_.key[v] - 60.0) / 12.0;
        x[SRC_MOD_WHEEL] = mod_wheel_;
        // Aftertouch is the larger of channel pressure and this voice's poly pressure.
        x[SRC_AFTERTOUCH] = std::max(channel_pressure_, poly_pressure_[v]);
        x[SRC_SPREAD] = spread_ * position;
        x[SRC_STACK_POS] = position;
        x[SRC_PITCH_BEND] = 0.5 * bend;
        x[SRC_CONSTANT] = 1.0;
    }
}

void PolyEngine::render(float* const* channels, uint32_t channel_count, uint32_t frames) {
    if (channels == nullptr || channel_count == 0 || frames == 0) {
        return;
    }
    // The synced repeat rate is recomputed once per block from the tempo. Only a change in its
    // bits bumps epoch_, so a steady tempo lets settled banks stay settled.
    const double synced_rate = sync_ ? curves::sync_rate_hz(params_.repeat_speed, tempo_) : 0.0;
    if (!same_bits(synced_rate, params_.synced_repeat_rate)) {
        params_.synced_repeat_rate = synced_rate;
        ++epoch_;
    }
    // Base sources change only here and at repeat wraps, so they stay fixed for the whole block.
    update_base_sources();
    fx_.update_tempo(static_cast<float>(tempo_));
    fx_.apply_if_dirty();

    // The requests do not change within a slice, so after its first frame the edges repeat
    // themselves: applying them once up front is the same as once per frame.
    apply_gate_edges();

    for (uint32_t pos = 0; pos < frames;) {
        const uint32_t n = std::min(frames - pos, CHUNK_FRAMES);
        double left[CHUNK_FRAMES] = {};
        double right[CHUNK_FRAMES] = {};
        double mono[CHUNK_FRAMES] = {};
        // Segments between control ticks: nothing a bank reads changes inside one, so each bank
        // renders a segment in one pass.
        for (uint32_t t = 0; t < n;) {
            uint32_t len = 0;
            // A due tick runs first and starts a new period of control_reload_ frames. A segment
            // never crosses a tick or the chunk end, and control_counter_ carries the remainder
            // into the next chunk or block. With a reload of 32 and 10 frames left, the tick runs,
            // 10 frames render, and the counter is left at 22.
            if (control_counter_ == 0) {
                control_tick();
                len = std::min(control_reload_, n - t);
                control_counter_ = control_reload_ - len;
            } else {
                len = std::min(control_counter_, n - t);
                control_counter_ -= len;
            }
            mix_segment(len, left + t, right + t, mono + t);
            t += len;
        }

        float out_left[CHUNK_FRAMES];
        float out_right[CHUNK_FRAMES];
        float out_mono[CHUNK_FRAMES];
        fx_.process(left, right, mono, n, gain_, out_left, out_right, out_mono);
        for (uint32_t c = 0; c < channel_count; ++c) {
            float* dst = channels[c];
            if (dst == nullptr) {
                continue;
            }
            // A single channel gets the mono mix. Otherwise channel 0 is left, channel 1 is right,
            // and any further channel gets mono.
            const float* src = channel_count == 1 ? out_mono
                               : c == 0           ? out_left
                               : c == 1           ? out_right
                                                  : out_mono;
            // Null channel pointers are skipped; each other channel receives n frames at offset
            // pos.
            std::copy(src, src + n, dst + pos);
        }
        pos += n;
    }
    sweep();
}

void PolyEngine::mix_segment(uint32_t len, double* left, double* right, double* mono) {
    // Per running bank, its lanes' stack gains and pan ramps side by side for the segment.
    struct BankMix {
        std::array<double, LANES_PER_BANK> gain, pan_left, pan_right, step_left, step_right;
    };
    std::array<BankMix, BANK_COUNT> mixes;
    std::array<uint32_t, BANK_COUNT> running_banks;
    std::array<Lanes*, BANK_COUNT> outs;
    uint32_t running = 0;
    // A bank runs when its first voice's bank_idle is clear; control_tick sets that flag to the
    // same value on every lane of a bank.
    for (uint32_t b = 0; b < BANK_COUNT; ++b) {
        if (!voices_[b * LANES_PER_BANK].bank_idle) {
            outs[running] = bank_out_[running].data();
            running_banks[running++] = b;
        }
    }
    // bank_out_ and mixes are indexed by running position, not by bank number. That holds because
    // the fill loop and the write-back loop both walk the running banks in ascending order.
    groups_.render(banks_.data(), running_banks.data(), running, outs.data(), len);
    for (uint32_t i = 0; i < running; ++i) {
        const uint32_t b = running_banks[i];
        BankMix& mix = mixes[i];
        for (uint32_t lane = 0; lane < LANES_PER_BANK; ++lane) {
            const Voice& voice = voices_[b * LANES_PER_BANK + lane];
            mix.gain[lane] = stack_gain_[b * LANES_PER_BANK + lane];
            mix.pan_left[lane] = voice.pan_left_;
            mix.pan_right[lane] = voice.pan_right_;
            mix.step_left[lane] = voice.left_ramp_.increment;
            mix.step_right[lane] = voice.right_ramp_.increment;
        }
    }
    // An idle bank adds exact zeros to sums that start at +0, which changes nothing, and its pan
    // ramps restart from their targets at the next tick before anyone reads them.
    TrimRamp& trim = fx_.trim();
    for (uint32_t t = 0; t < len; ++t) {
        double l = 0.0;
        double r = 0.0;
        double m = 0.0;
        for (uint32_t i = 0; i < running; ++i) {
            BankMix& mix = mixes[i];
            for (uint32_t lane = 0; lane < LANES_PER_BANK; ++lane) {
                // The pan ramps step before the frame is weighted, so frame t uses the pan t + 1
                // steps past the tick's start value.
                mix.pan_left[lane] += mix.step_left[lane];
                mix.pan_right[lane] += mix.step_right[lane];
            }
            const std::array<float, LANES_PER_BANK> out = bank_out_[i][t].to_array();
            std::array<double, LANES_PER_BANK> g, gl, gr;
            // Each lane's products are formed first and then summed lane by lane, bank by bank,
            // which fixes the order of the floating-point additions.
            for (uint32_t lane = 0; lane < LANES_PER_BANK; ++lane) {
                g[lane] = out[lane] * mix.gain[lane];
                gl[lane] = g[lane] * mix.pan_left[lane];
                gr[lane] = g[lane] * mix.pan_right[lane];
            }
            for (uint32_t lane = 0; lane < LANES_PER_BANK; ++lane) {
                m += g[lane];
                l += gl[lane];
                r += gr[lane];
            }
        }
        // The trim gain advances once per frame even when no bank is running.
        const double gain = trim.advance();
        // The 0.25 scale is applied to the sum over all running lanes.
        left[t] = l * 0.25 * gain;
        right[t] = r * 0.25 * gain;
        mono[t] = m * 0.25 * gain;
    }
    // Walks bank numbers and skips idle ones until every running bank is matched, then stores the
    // advanced pan values back into its voices.
    for (uint32_t i = 0, b = 0; i < running; ++b) {
        if (voices_[b * LANES_PER_BANK].bank_idle) {
            continue;
        }
        for (uint32_t lane = 0; lane < LANES_PER_BANK; ++lane) {
            Voice& voice = voices_[b * LANES_PER_BANK + lane];
            voice.pan_left_ = mixes[i].pan_left[lane];
            voice.pan_right_ = mixes[i].pan_right[lane];
        }
        ++i;
    }
}

void PolyEngine::apply_gate_edges() {
    for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
        Voice& voice = voices_[v];
        if (gate_request_[v] != 0) {
            // The OR keeps a rise that has not yet been cleared. A new rise needs the request to
            // be on while the gate is off.
            voice.gate_rise = voice.gate_rise || !voice.gate;
            voice.gate = true;
            // A retrigger rise needs the gate request on, the retrigger request on, and the
            // previous retrigger off. With the gate request off, no rise is taken, but retrigger
            // still follows its request.
            voice.retrigger_rise =
                voice.retrigger_rise || (retrigger_request_[v] != 0 && !voice.retrigger);
        } else {
            voice.gate = false;
        }
        voice.retrigger = retrigger_request_[v] != 0;
    }
}

void PolyEngine::voice_tick(uint32_t v, double lfo, bool envelope_mod) {
    Voice& voice = voices_[v];
    // voice_index spans 0..1: the first voice gives 0 and the last gives 1.
    const double voice_index = static_cast<double>(v) / (VOICE_COUNT - 1);
    const double chorus_lfo = bank_of(v).chorus_lfo(v % LANES_PER_BANK);

    DestSums pre{};
    // When the matrix routes to attack, decay or envelope length, the voice needs this tick's sums
    // before its envelope runs. This first pass uses the envelope, gate and delay values carried
    // over from the previous tick.
    if (envelope_mod) {
        ModSources x = base_sources_[v];
        x[SRC_ENV] = full_sources_[v][SRC_ENV];
        x[SRC_GATE] = full_sources_[v][SRC_GATE];
        x[SRC_DELAY] = full_sources_[v][SRC_DELAY];
        x[SRC_LFO] = lfo;
        x[SRC_VOICE_INDEX] = voice_index;
        x[SRC_CHORUS_LFO] = chorus_lfo;
        const bool active = voice.gate || voice.envelope().level > 0.0 || voice.stealing;
        pre = matrix_.voice_sums(x, active);
    }
    // The voice receives pre only when envelope modulation is on; otherwise it gets null.
    voice.control_tick(pitch_[v], repeat_.gate_high, repeat_.wrapped, params_,
                       envelope_mod ? &pre : nullptr);

    // After the voice has ticked, its sources are rebuilt from its new envelope, gate and vibrato
    // fade, and the matrix is evaluated again for the lane.
    set_full_sources(v, lfo, chorus_lfo);
    const ModSources& x = full_sources_[v];
    const bool active = voice.gate || voice.envelope().level > 0.0 || voice.stealing;
    const DestSums sums = matrix_.voice_sums(x, active);

    const bool first = first_tick_[v] != 0;
    const DestSums* smoothed = &sums;
    // A voice's first tick jumps its smoother to this tick's sums instead of gliding towards them
    // from earlier values.
    if (first) {
        first_tick_[v] = 0;
        smoothers_[v].start(sums);
    } else {
        smoothed = &smoothers_[v].update(sums);
    }
    voice.update_lane(lfo, *smoothed, first, params_, bank_of(v), v % LANES_PER_BANK);
}

void PolyEngine::set_full_sources(uint32_t v, double lfo, double chorus_lfo) {
    const Voice& voice = voices_[v];
    ModSources& x = full_sources_[v];
    x = base_sources_[v];
    x[SRC_ENV] = voice.envelope().level;
    x[SRC_LFO] = lfo;
    // The gate source reads effective_gate, not the gate request.
    x[SRC_GATE] = voice.effective_gate ? 1.0 : 0.0;
    x[SRC_VOICE_INDEX] = static_cast<double>(v) / (VOICE_COUNT - 1);
    x[SRC_DELAY] = voice.vibrato_fade();
    x[SRC_CHORUS_LFO] = chorus_lfo;
}

// A lane of a running bank may rest where its tick reads nothing that moves on its own: no LFO
// (vibrato, cutoff vibrato, a route from the LFO or the lane's own chorus LFO, which runs while
// the bank renders; TickInputs::lanes_may_rest), no delayed vibrato fading in, no repeat clock on
// a gated voice, and no edge or first tick still to take.
bool PolyEngine::lane_can_rest(uint32_t v) const {
    const Voice& voice = voices_[v];
    return !voice.gate_rise && !voice.retrigger_rise && !voice.stealing && first_tick_[v] == 0 &&
           !(params_.delay_vibrato != 0 && voice.vibrato_fade() != 0.0) &&
           !(params_.repeat != 0 && voice.gate);
}

bool PolyEngine::lane_inputs_same(uint32_t v, uint32_t source_mask) const {
    const LaneRest& rest = lane_rest_[v];
    // A parameter change, a different source mask, or a pitch with different bits all disqualify
    // the saved rest.
    if (rest.epoch != epoch_ || rest.source_mask != source_mask ||
        !same_bits(pitch_[v], rest.pitch)) {
        return false;
    }
    // Checks only the masked sources, clearing the lowest set bit on each pass; mask 0b1010 checks
    // sources 1 and 3.
    for (uint32_t mask = source_mask; mask != 0; mask &= mask - 1) {
        const int i = std::countr_zero(mask);
        if (!same_bits(base_sources_[v][i], rest.sources[i])) {
            return false;
        }
    }
    return true;
}

// Two worked-out ticks in a row from the same inputs that leave the same state show a fixed
// point: rendering only adds the ramps' zero steps in between, so every later tick from those
// inputs would leave that state again. A resting lane writes back what rendering moves (a zero
// step turns a -0 into +0), which gives the bits the tick would.
void PolyEngine::lane_tick(uint32_t v, const TickInputs& in) {
    LaneRest& rest = lane_rest_[v];
    Bank& bank = bank_of(v);
    const std::size_t lane = v % LANES_PER_BANK;
    // A lane that cannot rest always ticks and drops any saved state.
    if (!in.lanes_may_rest || !lane_can_rest(v)) {
        rest.saved = false;
        rest.steady = false;
        voice_tick(v, in.lfo, in.envelope_mod);
        return;
    }
    const bool same_inputs = rest.saved && lane_inputs_same(v, in.source_mask);
    // A steady lane with the same inputs replays its fixed point without calling voice_tick. It
    // restores the pan values and the bank state that rendering moves, then rebuilds full_sources_
    // as the tick would.
    if (same_inputs && rest.steady) {
        Voice& voice = voices_[v];
        voice.pan_left_ = rest.voice.pan_left_;
        voice.pan_right_ = rest.voice.pan_right_;
        bank.restore_moved(lane, rest.bank);
        set_full_sources(v, in.lfo, bank.chorus_lfo(lane));
        return;
    }
    voice_tick(v, in.lfo, in.envelope_mod);
    Bank::LaneImage now;
    bank.save_lane(lane, now);
    // The lane becomes steady only if this tick ran from the saved inputs and left the voice, the
    // smoother, the carried sources and the bank's lane image bit for bit equal to the saved copy.
    rest.steady = same_inputs && same_bits(voices_[v], rest.voice) &&
                  same_bits(smoothers_[v], rest.smoother) &&
                  same_bits(carried_sources(v), rest.carried) &&
                  std::memcmp(&now, &rest.bank, sizeof now) == 0;
    // A tick that is not steady becomes the new saved state, so a lane needs two matching ticks in
    // a row before it rests. Once steady, the saved copy is kept unchanged.
    if (!rest.steady) {
        rest.saved = true;
        rest.epoch = epoch_;
        rest.source_mask = in.source_mask;
        rest.pitch = pitch_[v];
        rest.sources = base_sources_[v];
        rest.voice = voices_[v];
        rest.smoother = smoothers_[v];
        rest.carried = carried_sources(v);
        rest.bank = now;
    }
}

// A tick that leaves a bank's whole control state as it found it does so again for as long as
// nothing it reads changes. For voices that are silent, ungated and in an idle bank that is the
// parameters (counted by epoch_), the voices' pitches and the sources the matrix may read; the
// LFO reaches them only through vibrato, cutoff vibrato or the matrix, which can_settle rules out.
bool PolyEngine::can_settle(uint32_t b) const {
    if (params_.vibrato != 0 || params_.cutoff_vibrato != 0 ||
        (matrix_.voice_source_mask() >> SRC_LFO) & 1u) {
        return false;
    }
    for (uint32_t v = b * LANES_PER_BANK; v < (b + 1) * LANES_PER_BANK; ++v) {
        const Voice& voice = voices_[v];
        // Every lane of the bank must be idle, ungated, free of pending edges, stealing and first
        // ticks, and have no delayed vibrato still fading.
        if (!voice.bank_idle || voice.gate || voice.gate_rise || voice.retrigger_rise ||
            voice.stealing || first_tick_[v] != 0 ||
            (params_.delay_vibrato != 0 && voice.vibrato_fade() != 0.0)) {
            return false;
        }
    }
    return true;
}

bool PolyEngine::still_settled(uint32_t b) const {
    const BankRest& rest = rest_[b];
    // A settled bank stays settled only while epoch_ is unchanged, can_settle still holds, and
    // every lane's pitch and masked sources keep the bits recorded by settle.
    if (rest.epoch != epoch_ || !can_settle(b)) {
        return false;
    }
    for (uint32_t lane = 0; lane < LANES_PER_BANK; ++lane) {
        const uint32_t v = b * LANES_PER_BANK + lane;
        if (!same_bits(pitch_[v], rest.pitch[lane])) {
            return false;
        }
        for (uint32_t mask = rest.source_mask; mask != 0; mask &= mask - 1) {
            const int i = std::countr_zero(mask);
            if (!same_bits(base_sources_[v][i], rest.sources[lane][i])) {
                return false;
            }
        }
    }
    return true;
}

void PolyEngine::save_image(uint32_t b) {
    for (uint32_t lane = 0; lane < LANES_PER_BANK; ++lane) {
        const uint32_t v = b * LANES_PER_BANK + lane;
        // image_ is one scratch copy shared by all banks. save_image and image_matches must
        // bracket a single bank's tick, with no other bank saved in between.
        image_.voices[lane] = voices_[v];
        image_.smoothers[lane] = smoothers_[v];
        image_.carried[lane] = carried_sources(v);
    }
    banks_[b].save_control(image_.bank);
}

// These are the three sources that voice_tick's envelope pre-pass reads from the previous tick, so
// they belong to the state a repeated tick must reproduce.
std::array<double, 3> PolyEngine::carried_sources(uint32_t v) const {
    const ModSources& x = full_sources_[v];
    return {x[SRC_ENV], x[SRC_GATE], x[SRC_DELAY]};
}

bool PolyEngine::image_matches(uint32_t b) const {
    for (uint32_t lane = 0; lane < LANES_PER_BANK; ++lane) {
        const uint32_t v = b * LANES_PER_BANK + lane;
        if (!same_bits(image_.voices[lane], voices_[v]) ||
            !same_bits(image_.smoothers[lane], smoothers_[v]) ||
            !same_bits(image_.carried[lane], carried_sources(v))) {
            return false;
        }
    }
    return banks_[b].control_equals(image_.bank);
}

void PolyEngine::settle(uint32_t b) {
    BankRest& rest = rest_[b];
    rest.settled = true;
    rest.epoch = epoch_;
    // Records exactly what still_settled later compares: the epoch, the source mask, and each
    // lane's pitch and base sources.
    rest.source_mask = matrix_.voice_source_mask();
    for (uint32_t lane = 0; lane < LANES_PER_BANK; ++lane) {
        const uint32_t v = b * LANES_PER_BANK + lane;
        rest.pitch[lane] = pitch_[v];
        rest.sources[lane] = base_sources_[v];
    }
}

void PolyEngine::control_tick() {
    // The LFO entry holds the previous tick's output, since vibrato_lfo_ ticks further down.
    // Sources not set here stay at 0.
    ModSources global{};
    global[SRC_LFO] = vibrato_lfo_.output;
    global[SRC_MOD_WHEEL] = mod_wheel_;
    global[SRC_PITCH_BEND] = 0.5 * alloc_.bend;
    global[SRC_CONSTANT] = 1.0;
    // The global smoother updates on every tick, before the repeat clock and the LFO read its
    // sums.
    const DestSums& global_mod = global_smoother_.update(matrix_.global_sums(global));

    bool any_gate_rise = false;
    bool any_gate = false;
    for (const Voice& voice : voices_) {
        any_gate_rise = any_gate_rise || voice.gate_rise;
        any_gate = any_gate || voice.gate;
    }

    RepeatSettings repeat{params_.repeat_speed, params_.synced_repeat_rate};
    // Repeat-rate modulation adds to the speed. When the repeat is synced (synced_rate > 0), the
    // speed goes through clamp_unit and is converted back to a rate from the tempo.
    if (global_mod[DEST_REPEAT_RATE] != 0.0) {
        repeat.speed += global_mod[DEST_REPEAT_RATE];
        if (repeat.synced_rate > 0.0) {
            repeat.speed = clamp_unit(repeat.speed);
            repeat.synced_rate = curves::sync_rate_hz(repeat.speed, tempo_);
        }
    }
    repeat_.tick(any_gate_rise, any_gate, repeat);

    // While repeat is on, each wrap draws a new sample-and-hold value for every voice. That
    // changes base_sources_, which wakes any bank or lane whose mask includes SRC_SAMPLE_HOLD.
    if (params_.repeat != 0 && repeat_.wrapped) {
        for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
            base_sources_[v][SRC_SAMPLE_HOLD] = alloc_.sample_hold[v].next_unit();
        }
    }

    const double lfo = vibrato_lfo_.tick(params_.vibrato_speed + global_mod[DEST_VIBRATO_SPEED]);
    const bool envelope_mod = matrix_.modulates_envelope();
    const uint32_t source_mask = matrix_.voice_source_mask();
    // Lanes of a running bank may rest only when no vibrato, cutoff vibrato or route reads the LFO
    // or the chorus LFO.
    const TickInputs inputs{lfo, envelope_mod, source_mask,
                            params_.vibrato == 0 && params_.cutoff_vibrato == 0 &&
                                ((source_mask >> SRC_LFO) & 1u) == 0 &&
                                ((source_mask >> SRC_CHORUS_LFO) & 1u) == 0};

    for (uint32_t b = 0; b < BANK_COUNT; ++b) {
        BankRest& rest = rest_[b];
        if (rest.settled && still_settled(b)) {
            continue;
        }
        rest.settled = false;
        // Lanes of a running bank go through lane_tick's rest check; an idle bank ticks every
        // voice and may settle.
        if (!voices_[b * LANES_PER_BANK].bank_idle) {
            for (uint32_t lane = 0; lane < LANES_PER_BANK; ++lane) {
                lane_tick(b * LANES_PER_BANK + lane, inputs);
            }
            continue;
        }
        // The image is taken before the tick and compared after it; a match skips the bank from
        // the next tick on.
        const bool candidate = can_settle(b);
        if (candidate) {
            save_image(b);
        }
        for (uint32_t lane = 0; lane < LANES_PER_BANK; ++lane) {
            // This path bypasses lane_tick, so the lane rests are cleared to keep stale saves from
            // being replayed later.
            lane_rest_[b * LANES_PER_BANK + lane].saved = false;
            lane_rest_[b * LANES_PER_BANK + lane].steady = false;
            voice_tick(b * LANES_PER_BANK + lane, lfo, envelope_mod);
        }
        if (candidate && image_matches(b)) {
            settle(b);
        }
    }

    for (uint32_t b = 0; b < BANK_COUNT; ++b) {
        // A bank is idle only when every one of its voices is done. bank_woke marks the tick on
        // which an idle bank starts running.
        bool idle = true;
        for (uint32_t lane = 0; lane < LANES_PER_BANK; ++lane) {
            idle = idle && voices_[b * LANES_PER_BANK + lane].done;
        }
        for (uint32_t lane = 0; lane < LANES_PER_BANK; ++lane) {
            Voice& voice = voices_[b * LANES_PER_BANK + lane];
            voice.bank_woke = voice.bank_idle && !idle;
            voice.bank_idle = idle;
        }
    }

    // Waking banks take the LFO phase of a running lane so the pulse-width sweeps stay together.
    int source = -1;
    // The source is the first lane that was already running. If there is none, the first waking
    // lane becomes the source, and every later waking lane copies its phase.
    for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
        if (!voices_[v].bank_woke && !voices_[v].bank_idle) {
            source = static_cast<int>(v);
            break;
        }
    }
    for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
        if (!voices_[v].bank_woke) {
            continue;
        }
        if (source < 0) {
            source = static_cast<int>(v);
        } else {
            const auto from = static_cast<uint32_t>(source);
            bank_of(v).set_lfo_phase(v % LANES_PER_BANK,
                                     bank_of(from).lfo_phase(from % LANES_PER_BANK));
        }
    }
}

}  // namespace engine
