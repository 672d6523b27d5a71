#pragma once
// A small faceplate with one control of most kinds, its bindings, and an editor view over it
// drawing into an off-screen pixmap, for the editor's tests and benchmarks.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessiline-core/src/raster.hpp"
#include "tessiline/src/binding.hpp"
#include "tessiline/src/editor_view.hpp"
#include "tessiline/src/services.hpp"
#include "tessiline/tests/editor_fixture.hpp"

namespace tessiline::testing {

enum Control : ControlId {
    C_CUT,
    C_PAN,
    C_TAB0,
    C_TAB1,
    C_ON,
    C_LEVEL,
    C_PROGRAM,
    C_HEADROOM,
    C_TIME,
    C_GAIN,
    C_SCOPE,
    CONTROL_COUNT
};

inline const core::ImageSpec PAGE_IMAGE{core::ImageSpec::Kind::Embedded, {}, 300, 200};
inline const core::ImageSpec BACKGROUND{core::ImageSpec::Kind::Embedded, {}, 300, 200};

// 300 x 200 points: a knob, a fader, the two tabs of group "fx", a toggle on page 0 and a knob
// on page 1 of fx, a meter, a preset bar, a level command, a synced knob and a scope.
inline core::Layout small_layout() {
    core::Layout l;
    l.width = 300;
    l.height = 200;
    l.controls = {
        control(C_CUT, ControlKind::Knob, "cut", {10, 10, 30, 30}),
        control(C_PAN, ControlKind::Fader, "pan", {50, 10, 16, 100}),
        tab(C_TAB0, "fx_0", {100, 10, 40, 14}, "fx", 0),
        tab(C_TAB1, "fx_1", {140, 10, 40, 14}, "fx", 1),
        control(C_ON, ControlKind::Toggle, "on", {100, 40, 17, 35}, core::PageCondition{0, 0}),
        control(C_LEVEL, ControlKind::Meter, "level", {200, 40, 16, 100}),
        control(C_PROGRAM, ControlKind::Preset, "program", {10, 150, 140, 18}),
        control(C_HEADROOM, ControlKind::Action, "headroom", {160, 150, 30, 20}),
        control(C_TIME, ControlKind::Knob, "time", {230, 10, 30, 30}),
        control(C_GAIN, ControlKind::Knob, "gain", {100, 40, 30, 30}, core::PageCondition{0, 1}),
        control(C_SCOPE, ControlKind::Scope, "scope", {10, 60, 30, 20}),
    };
    l.page_groups = {core::PageGroup{"fx", {&PAGE_IMAGE, &PAGE_IMAGE}, {100, 24, 100, 100}}};
    return l;
}

inline Bindings small_bindings() {
    return bindings_of(
        std::make_unique<ParamKnob>(CUT), std::make_unique<ParamFader>(PAN),
        std::make_unique<TabButton>(std::optional<uint32_t>(ON)),
        std::make_unique<TabButton>(std::nullopt), std::make_unique<ParamToggle>(ON),
        std::make_unique<Unbound>(), std::make_unique<PresetButton>(),
        std::make_unique<LevelCommand>(uint64_t{1}, GAIN, -3.0f),
        std::make_unique<SyncedKnob>(TIME, DIVISION, SYNC, std::vector<float>{1, 0.5f, 2, 0.25f}),
        std::make_unique<ParamKnob>(GAIN), std::make_unique<Unbound>());
}

// A clipboard that hands out the text it is given and keeps nothing written to it.
class FakeClipboard final : public Clipboard {
public:
    std::optional<std::string> text;
    std::optional<std::string> read_text() override { return text; }
    void write_text(std::string_view) override {}
};

// The centre of a control of the small layout.
inline core::Point centre_of(const core::Layout& layout, ControlId id) {
    const core::Rect r = layout.controls.at(id).rect;
    return {r.x + r.w / 2, r.y + r.h / 2};
}

}  // namespace tessiline::testing
