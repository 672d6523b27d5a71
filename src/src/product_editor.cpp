/*
 * Builds the product's editor. Each faceplate row gets one controller, chosen by its binding kind
 * and wrapped with a tooltip when the row names help text. build_product_editor puts these
 * controllers into an editor state over the layout and parameter table. It then sets the scope and
 * meter styles, the FX input meter source, the random hooks, the product name and the modulation
 * page as the matrix button's panel. The plugin definition and the offscreen editor both use it as
 * their editor factory.
 */
#include "src/src/product_editor.hpp"

#include <numeric>

#include "curves/src/param_index.hpp"
#include "dsp/src/fx/delay.hpp"
#include "src/src/faceplate_layout.hpp"
#include "src/src/flavours.hpp"
#include "src/src/linked_fader.hpp"
#include "src/src/mod_page.hpp"
#include "src/src/mod_slots.hpp"
#include "src/src/plugin_definition.hpp"
#include "src/src/repeat.hpp"
#include "src/src/skin.hpp"
#include "src/src/vco2.hpp"
#include "src/src/width.hpp"
#include "tessiline/src/binding.hpp"

namespace polymobbet {

using tessiline::Controller;
using tessiline::core::rgba_bytes;

namespace {

std::vector<uint32_t> modulation_params() {
    // The range is every parameter index from MOD_FIRST up to, but not including, TRIM, filled
    // consecutively by iota. It relies on TRIM coming after MOD_FIRST.
    std::vector<uint32_t> params(curves::TRIM - curves::MOD_FIRST);
    std::iota(params.begin(), params.end(), uint32_t{curves::MOD_FIRST});
    return params;
}

// The Delay Division labels' lengths in beats, in label order, as 32-bit floats.
std::vector<float> delay_division_lengths() {
    // Converted element by element to float, keeping label order so the index of a division label
    // finds its length.
    return {dsp::fx::DELAY_DIVISION_BEATS.begin(), dsp::fx::DELAY_DIVISION_BEATS.end()};
}

std::unique_ptr<Controller> make_binding(const FaceplateControl& row) {
    const auto param = static_cast<uint32_t>(row.param);
    // Each Binding value returns here; a value outside the enum falls through to Unbound.
    switch (row.binding) {
        case Binding::Knob:
            return std::make_unique<tessiline::ParamKnob>(param);
        case Binding::Fader:
            return std::make_unique<tessiline::ParamFader>(param);
        case Binding::Selector:
            return std::make_unique<tessiline::ParamSelector>(param);
        case Binding::Toggle:
            return std::make_unique<tessiline::ParamToggle>(param);
        case Binding::Linked:
            // arg 0 picks High Pass; any other arg picks Low Pass.
            return std::make_unique<LinkedFader>(row.arg == 0 ? LinkedFader::HighPass
                                                              : LinkedFader::LowPass);
        case Binding::Tab:
            // A negative param gives a tab with no parameter.
            return std::make_unique<tessiline::TabButton>(
                row.param >= 0 ? std::optional<uint32_t>(param) : std::nullopt);
        case Binding::Panel:
            // The panel button tracks every modulation parameter, and its lamp lights while some
            // slot acts.
            return std::make_unique<tessiline::PanelButton>(modulation_params(), mod_slots_active);
        case Binding::Synced:
            return std::make_unique<tessiline::SyncedKnob>(
                param, curves::DELAY_DIVISION, curves::DELAY_SYNC, delay_division_lengths());
        case Binding::Unbound:
            return std::make_unique<tessiline::Unbound>();
        case Binding::PresetBar:
            return std::make_unique<tessiline::PresetButton>();
        case Binding::Command:
            return std::make_unique<tessiline::PresetCommand>(
                static_cast<tessiline::PresetCommand::Command>(row.arg));
        case Binding::Level:
            return std::make_unique<tessiline::LevelCommand>(row.arg, param, HEADROOM_TARGET_DB);
    }
    return std::make_unique<tessiline::Unbound>();
}

// None yields a null text, which makes build_product_controllers skip the tooltip wrapper.
tessiline::WithTooltip::Text help_text(HelpText help) {
    switch (help) {
        case HelpText::Vco2:
            return vco2_text;
        case HelpText::Width:
            return width_text;
        case HelpText::RepeatSpeed:
            return repeat_speed_text;
        case HelpText::Matrix:
            return matrix_tooltip;
        case HelpText::None:
            break;
    }
    return nullptr;
}

}  // namespace

tessiline::core::ScopeStyle product_scope_style() {
    tessiline::core::ScopeStyle style;
    style.centre_line = tessiline::core::ScopeStyle::Line{rgba_bytes(220, 220, 220, 191), 0.6f};
    style.trace = rgba_bytes(143, 20, 26, 255);
    // The scope trace is refreshed every 50 ms over a range of 1.4.
    style.interval_ms = 50.0;
    style.range = 1.4f;
    style.threshold = 0.01f;
    style.trace_width = 1.0f;
    return style;
}

tessiline::core::MeterStyle product_meter_style() {
    tessiline::core::MeterStyle style;
    style.gap = 0.8f;
    return style;
}

std::vector<std::unique_ptr<Controller>> build_product_controllers() {
    std::vector<std::unique_ptr<Controller>> bindings;
    // Controllers are pushed in FACEPLATE_CONTROLS order, one per row.
    bindings.reserve(FACEPLATE_CONTROLS.size());
    for (const FaceplateControl& row : FACEPLATE_CONTROLS) {
        std::unique_ptr<Controller> binding = make_binding(row);
        // Only a non-null text wraps the binding; the wrapper then owns the original controller.
        if (auto text = help_text(row.help))
            binding = std::make_unique<tessiline::WithTooltip>(std::move(binding), std::move(text));
        bindings.push_back(std::move(binding));
    }
    return bindings;
}

std::unique_ptr<tessiline::EditorState> build_product_editor(
    std::span<const tessiline::model::ParamSpec> table,
    std::unique_ptr<tessiline::bridge::EditorLink> link) {
    auto state = std::make_unique<tessiline::EditorState>(
        product_layout(), table, build_product_controllers(), std::move(link));
    // The styles, meter source and hooks are set on the new state before it is returned, so every
    // caller gets them.
    state->live().scope_style = product_scope_style();
    state->live().meter_style = product_meter_style();
    state->set_meter_source(FX_IN_METER, FX_IN_METER_PAIR);
    state->set_random_hooks(random_patch_hook, random_flavour);
    state->set_product(PRODUCT_NAME, PLUGIN_VERSION);
    // The matrix button opens the modulation page as its panel.
    state->set_panel(MATRIX_BUTTON, open_mod_matrix);
    return state;
}

}  // namespace polymobbet
