#pragma once
// A plain 0..1 continuous parameter row with a given id, for small test tables.
#include <cstdint>

#include "tessiline-model/src/param.hpp"

namespace tessiline::clap::testing {

constexpr model::ParamSpec continuous_row(uint32_t id) {
    model::ParamSpec spec{};
    spec.kind = model::ParamKind::Continuous;
    spec.scale = model::ParamScale::Linear;
    spec.name = "P";
    spec.min = 0.0f;
    spec.max = 1.0f;
    spec.default_value = 0.0f;
    spec.id = id;
    spec.automatable = true;
    spec.decimals = 2;
    return spec;
}

}  // namespace tessiline::clap::testing
