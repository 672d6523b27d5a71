#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "curves/src/param_index.hpp"
#include "curves/src/param_rows.hpp"
#include "engine/src/poly_engine.hpp"
#include "engine/tests/test_rate.hpp"

namespace engine {

// The product's default plain values by index, from its parameter rows, for tests that play the
// engine as the plug-in does.
inline constexpr std::array<float, curves::PARAM_INDEX_COUNT> PRODUCT_DEFAULTS = [] {
    std::array<float, curves::PARAM_INDEX_COUNT> d{};
    for (uint32_t i = 0; i < d.size(); ++i) d[i] = curves::PARAM_ROWS[i].default_value;
    return d;
}();

// Every parameter at its product default. Audio thread, as the processor does at activation.
inline void set_product_defaults(PolyEngine& e) {
    for (uint32_t i = 0; i < PRODUCT_DEFAULTS.size(); ++i) e.set_param(i, PRODUCT_DEFAULTS[i]);
}

// An engine at RATE with the product's defaults and then the given values, reset.
inline std::unique_ptr<PolyEngine> engine_with(
    const std::vector<std::pair<uint32_t, float>>& params) {
    auto e = std::make_unique<PolyEngine>(RATE);
    set_product_defaults(*e);
    for (const auto& [index, value] : params) e->set_param(index, value);
    e->reset();
    return e;
}

}  // namespace engine
