#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "curves/src/param_index.hpp"
#include "tessiline-model/src/param.hpp"

namespace polymobbet {

// One row per name of the index list.
inline constexpr uint32_t PARAM_COUNT = curves::PARAM_INDEX_COUNT;

// The product's parameters in id order; the position is the parameter index (id − 1). Each is
// a row of curves::PARAM_ROWS with its display functions.
extern const std::array<tessiline::model::ParamSpec, PARAM_COUNT> PARAM_TABLE;

// Any thread.
std::span<const tessiline::model::ParamSpec> param_table();

}  // namespace polymobbet
