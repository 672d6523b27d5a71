#pragma once

#include <array>
#include <cstdint>

#include "curves/src/param_index.hpp"
#include "engine/src/poly_engine.hpp"

namespace engine {

// The product's default plain values by index, for tests that play the engine as the plug-in
// does. The product's own tests hold it to the parameter table.
inline constexpr std::array<float, curves::PARAM_INDEX_COUNT> PRODUCT_DEFAULTS = [] {
    using namespace curves;
    std::array<float, PARAM_INDEX_COUNT> d{};
    d[SCALE] = 2;
    d[WAVE] = 2;
    d[EFFECT] = 1;
    d[LOW_PASS] = 10;
    d[STOP] = 1;
    d[DECAY] = 1;
    d[VIBRATO_SPEED] = 0.5f;
    d[VIBRATO_DEPTH] = 0.5f;
    d[REPEAT_SPEED] = 0.5f;
    d[GLIDE_TIME] = 0.5f;
    d[GAIN] = 1;
    d[DETUNE] = 12;
    d[PHASE] = 1;
    // Slot 1: Spread to Pan at depth 1.
    d[mod_param(0, SLOT_ON)] = 1;
    d[mod_param(0, SLOT_SOURCE)] = 7;
    d[mod_param(0, SLOT_DEST)] = 8;
    d[mod_param(0, SLOT_DEPTH)] = 1;
    d[CHORUS_RATE] = 1;
    d[CHORUS_DEPTH] = 1;
    d[CHORUS_MIX] = 0.5f;
    d[DELAY_TIME] = 0.375f;
    d[DELAY_DIVISION] = 10;
    d[DELAY_FEEDBACK] = 0.45f;
    d[DELAY_MIX] = 0.25f;
    d[DELAY_PING_PONG] = 1;
    d[REVERB_SIZE] = 0.5f;
    d[REVERB_DECAY] = 0.5693234f;
    d[REVERB_DAMP] = 0.4f;
    d[REVERB_MIX] = 0.3f;
    d[REVERB_LOW_CUT] = 0.515054f;
    return d;
}();

// Every parameter at its product default. Audio thread, as the processor does at activation.
inline void set_product_defaults(PolyEngine& e) {
    for (uint32_t i = 0; i < PRODUCT_DEFAULTS.size(); ++i) e.set_param(i, PRODUCT_DEFAULTS[i]);
}

}  // namespace engine
