#pragma once
// The binding of one faceplate control: which parameters it shows, how its widget events become
// model gestures or editor actions, its visual value and help text, and the check that it fits
// its control. Bindings never talk to the host or the audio side. Main thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessiline-core/src/layout.hpp"
#include "tessiline-model/src/model.hpp"
#include "tessiline-model/src/param.hpp"

namespace tessiline {

using core::ControlId;

// The value part of a control's state; hover, press, focus and selection are the view's.
struct ControlVisual {
    float value = 0.0f;   // normalised 0..1
    float origin = 0.0f;  // start of a knob's value arc
    uint16_t steps = 0;   // 0: continuous
    friend bool operator==(const ControlVisual&, const ControlVisual&) = default;
};

// The kinds of queued editor actions (model::EditorAction::kind).
enum class ActionKind : uint8_t {
    ValueMenu = 0,  // control, arg = its parameter
    Browser = 1,
    Panel = 2,       // the panel registered for the control
    TabClick = 3,    // control
    StepPreset = 4,  // flag 0 previous, 1 next
    SavePreset = 5,
    SavePresetAs = 6,
    Init = 7,
    RandomPreset = 8,
    LevelMatch = 9,  // arg = parameter, value = target dB, data = meter pair
};

model::EditorAction make_action(ActionKind kind, ControlId control, uint8_t flag = 0,
                                int32_t arg = 0, float value = 0.0f, uint64_t data = 0);

// A cursor answer meaning "the control kind's default".
inline constexpr uint8_t CURSOR_KIND_DEFAULT = 8;

class Controller {
public:
    virtual ~Controller() = default;

    // An event addressed to the control; effects go to the model (edits with the editor source,
    // actions onto its queue).
    virtual void on_event(const core::WidgetEvent& event, model::ParamModel& model) = 0;
    virtual ControlVisual visual(const model::ParamModel& model) const = 0;
    // The parameter indices the control shows.
    virtual std::span<const uint32_t> params() const = 0;
    virtual std::optional<std::string> tooltip(const model::ParamModel& /*model*/) const {
        return std::nullopt;
    }
    virtual uint8_t cursor() const { return CURSOR_KIND_DEFAULT; }
    // None when the binding fits its control, else the message.
    virtual std::optional<std::string> bind(const core::ControlSpec& control,
                                            std::span<const model::ParamSpec> table,
                                            const core::Layout& layout) = 0;
};

// One editor gesture (begin, set, end) that sets a plain value or a normalised position.
void gesture_plain(model::ParamModel& model, uint32_t param, float plain);
void gesture_normalized(model::ParamModel& model, uint32_t param, float normalized);

// "is bound to param {} but the param table has only {} entries"
std::optional<std::string> check_param_index(std::span<const model::ParamSpec> table,
                                             uint32_t index);

// Whether the control is of the kind a binding drives (radios and tabs also by group); else
// "is a {} but is bound with {}, which drives {}s. Use the {}'s own binding".
std::optional<std::string> check_control_kind(std::string_view binding,
                                              const core::ControlSpec& control,
                                              core::ControlKind expected,
                                              std::string_view group_name = {},
                                              uint16_t group_index = 0);

// "radio.{group}.{index}" for a radio, else "{kind}.{name}" (knob.fine).
std::string control_path(const core::ControlSpec& control);

}  // namespace tessiline
