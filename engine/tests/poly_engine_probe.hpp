#pragma once

#include <array>
#include <string>
#include <vector>

#include "curves/src/param_index.hpp"
#include "engine/src/poly_engine.hpp"

namespace engine {

using enum curves::ParamIndex;

// Read access to the engine's voices and allocator for the tests.
struct PolyEngineProbe {
    static const Voice& voice(const PolyEngine& e, uint32_t v) { return e.voices_[v]; }
    static VoiceState state(const PolyEngine& e, uint32_t v) { return e.alloc_.state[v]; }
    static uint8_t key(const PolyEngine& e, uint32_t v) { return e.alloc_.key[v]; }
    static uint64_t note_id(const PolyEngine& e, uint32_t v) { return e.alloc_.note_id[v]; }
    static double spread_position(const PolyEngine& e, uint32_t v) {
        return e.alloc_.spread_position[v];
    }
    static double stack_gain(const PolyEngine& e, uint32_t v) { return e.stack_gain_[v]; }
    static double poly_pressure(const PolyEngine& e, uint32_t v) { return e.poly_pressure_[v]; }
    static double bend(const PolyEngine& e) { return e.alloc_.bend; }
    static double mod_wheel(const PolyEngine& e) { return e.mod_wheel_; }
    static double channel_pressure(const PolyEngine& e) { return e.channel_pressure_; }
    static bool retrigger_request(const PolyEngine& e, uint32_t v) {
        return e.retrigger_request_[v] != 0;
    }
    static bool gate_request(const PolyEngine& e, uint32_t v) { return e.gate_request_[v] != 0; }
    static uint32_t stack_size(const PolyEngine& e) { return e.stack_size_; }
    static const VoiceParams& params(const PolyEngine& e) { return e.params_; }
    static const FxChain& fx(const PolyEngine& e) { return e.fx_; }
    static const ModSlot& slot(const PolyEngine& e, uint32_t s) { return e.matrix_.slot(s); }
    static double lfo_phase(const PolyEngine& e) { return e.vibrato_lfo_.phase; }
    static double lfo_output(const PolyEngine& e) { return e.vibrato_lfo_.output; }
    static double repeat_phase(const PolyEngine& e) { return e.repeat_.phase; }
    // The smoothed sums a voice's lane took at the last tick, and the sources they came from.
    static const DestSums& smoothed(const PolyEngine& e, uint32_t v) {
        return e.smoothers_[v].output();
    }
    static const DestSums& global_smoothed(const PolyEngine& e) {
        return e.global_smoother_.output();
    }
    static const ModSources& full_sources(const PolyEngine& e, uint32_t v) {
        return e.full_sources_[v];
    }
    static double gain(const PolyEngine& e) { return e.gain_; }
    static const ModSources& base_sources(const PolyEngine& e, uint32_t v) {
        return e.base_sources_[v];
    }
    static uint32_t sounding_count(const PolyEngine& e) { return e.sounding_count(); }
    static Bank& bank(PolyEngine& e, uint32_t b) { return e.banks_[b]; }
    // Rebuilds every bank with the noise seeds of counter values 0 to 15 in voice order, so that
    // what a fresh engine renders does not depend on the engines built before it. Before the
    // engine's parameters are set and it is reset.
    static void fix_noise_seeds(PolyEngine& e, double sample_rate) {
        for (uint32_t b = 0; b < BANK_COUNT; ++b) {
            std::array<NoiseSource, LANE_COUNT> noise;
            for (uint32_t lane = 0; lane < LANES_PER_BANK; ++lane)
                noise[lane] = NoiseSource(NoiseSource::seed_for(b * LANES_PER_BANK + lane));
            e.banks_[b] = Bank(sample_rate, noise);
        }
    }

    // One character per voice: '.' free, 'G' gated, 'R' released, 'S' stolen.
    static std::string states(const PolyEngine& e) {
        std::string out;
        for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
            out += ".GRS"[static_cast<int>(e.alloc_.state[v])];
        }
        return out;
    }
    // Keys of the voices that are not free, in voice order.
    static std::vector<int> busy_keys(const PolyEngine& e) {
        std::vector<int> out;
        for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
            if (e.alloc_.state[v] != VoiceState::Free) {
                out.push_back(e.alloc_.key[v]);
            }
        }
        return out;
    }
};

// Event builders.
inline EngineEvent note_on_event(uint8_t key, float velocity = 0.8f, uint8_t channel = 0) {
    return {static_cast<uint8_t>(EngineEventKind::NoteOn), channel, key, 0, velocity};
}
inline EngineEvent note_off_event(uint8_t key, uint8_t channel = 0) {
    return {static_cast<uint8_t>(EngineEventKind::NoteOff), channel, key, 0, 0.0f};
}
inline EngineEvent bend_event(float value) {
    return {static_cast<uint8_t>(EngineEventKind::PitchBend), 0, 0, 0, value};
}
inline EngineEvent channel_event(uint8_t status, uint8_t d1, uint8_t d2) {
    return {static_cast<uint8_t>(EngineEventKind::ChannelMessage), status, d1, d2, 0.0f};
}

// Renders frames in slices of at most 256 into scratch stereo buffers.
inline void render_frames(PolyEngine& e, uint32_t frames) {
    float left[256];
    float right[256];
    float* channels[] = {left, right};
    while (frames > 0) {
        const uint32_t n = frames < 256 ? frames : 256;
        e.render(channels, 2, n);
        frames -= n;
    }
}

// One control period: after a reset the first frame runs a tick, so every 32 frames run one.
inline void tick(PolyEngine& e, uint32_t ticks = 1) { render_frames(e, ticks * CONTROL_PERIOD); }

}  // namespace engine
