#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "curves/src/param_index.hpp"
#include "tessiline-model/src/param.hpp"

namespace polymobbet {

// One row per name of the index list.
inline constexpr uint32_t PARAM_COUNT = curves::PARAM_INDEX_COUNT;

// The product's parameters in id order; the position is the parameter index (id − 1).
extern const std::array<tessiline::model::ParamSpec, PARAM_COUNT> PARAM_TABLE;

// Any thread.
std::span<const tessiline::model::ParamSpec> param_table();

// Display pairs: plain value → displayed number and back. Any thread; no allocation.
float percent_to_display(float x);
float percent_from_display(float y);
float cents_to_display(float x);
float cents_from_display(float y);
float filter_to_display(float x);
float filter_from_display(float y);
float attack_to_display(float x);
float attack_from_display(float y);
float decay_to_display(float x);
float decay_from_display(float y);
float vibrato_speed_to_display(float x);
float vibrato_speed_from_display(float y);
float gain_to_display(float x);
float gain_from_display(float y);
float vco2_to_display(float x);
float vco2_from_display(float y);
float glide_to_display(float x);
float glide_from_display(float y);
float vibrato_depth_to_display(float x);
float vibrato_depth_from_display(float y);
float repeat_speed_to_display(float x);
float repeat_speed_from_display(float y);
float reverb_decay_to_display(float x);
float reverb_decay_from_display(float y);
float low_cut_to_display(float x);
float low_cut_from_display(float y);

}  // namespace polymobbet
