#pragma once
// The product's editor: one binding per faceplate control, and the editor state each plug-in
// instance builds once over the faceplate, with the product's scope and meter looks, the fx_in
// meter's source, the random hooks and the name and version its presets carry. Main thread.
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tessiline-bridge/src/native.hpp"
#include "tessiline-core/src/telemetry.hpp"
#include "tessiline-model/src/param.hpp"
#include "tessiline/src/controller.hpp"
#include "tessiline/src/editor_state.hpp"

namespace polymobbet {

inline constexpr tessiline::core::ControlId MATRIX_BUTTON = 34;
inline constexpr tessiline::core::ControlId LEVEL_METER = 40;
inline constexpr tessiline::core::ControlId FX_IN_METER = 44;
inline constexpr tessiline::core::ControlId SCOPE = 69;

// The meter pair the fx_in meter shows (the effect chain's input); the level meter shows the
// output channel peaks.
inline constexpr uint32_t FX_IN_METER_PAIR = 0;
// The level the headroom button brings the output to.
inline constexpr float HEADROOM_TARGET_DB = -3.0f;

tessiline::core::ScopeStyle product_scope_style();
tessiline::core::MeterStyle product_meter_style();

// One binding per row of the faceplate table, in layout order.
std::vector<std::unique_ptr<tessiline::Controller>> build_product_controllers();

// The instance's editor state (the plug-in definition's editor builder), the matrix button's
// modulation page installed. RuleError when a binding does not fit its control.
std::unique_ptr<tessiline::EditorState> build_product_editor(
    std::span<const tessiline::model::ParamSpec> table,
    std::unique_ptr<tessiline::bridge::EditorLink> link);

}  // namespace polymobbet
