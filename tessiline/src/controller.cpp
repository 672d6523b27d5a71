/*
 * Small helpers for the controller: packing an EditorAction, sending a parameter change as one
 * complete gesture, and checking a binding against the param table or the control's kind. Each
 * check returns nullopt when the binding fits, or a sentence fragment describing the mismatch.
 */
#include "tessiline/src/controller.hpp"

#include <string>

namespace tessiline {

using core::control_kind_name;
using core::ControlKind;

model::EditorAction make_action(ActionKind kind, ControlId control, uint8_t flag, int32_t arg,
                                float value, uint64_t data) {
    // Aggregate order differs from the parameter order: kind, then flag, control, arg, value,
    // data.
    return {static_cast<uint8_t>(kind), flag, control, arg, value, data};
}

void gesture_plain(model::ParamModel& model, uint32_t param, float plain) {
    auto editor = model.handle(model::EditSource::Editor);
    // The change is wrapped in a begin and end, so it reaches the model as one whole gesture.
    editor.begin_gesture(param);
    editor.set(param, plain);
    editor.end_gesture(param);
}

void gesture_normalized(model::ParamModel& model, uint32_t param, float normalized) {
    auto editor = model.handle(model::EditSource::Editor);
    editor.begin_gesture(param);
    editor.set_normalized(param, normalized);
    editor.end_gesture(param);
}

std::optional<std::string> check_param_index(std::span<const model::ParamSpec> table,
                                             uint32_t index) {
    // Valid indexes are 0 to size − 1; with four entries, index 4 gets the message.
    if (index < table.size()) return std::nullopt;
    return "is bound to param " + std::to_string(index) + " but the param table has only " +
           std::to_string(table.size()) + " entries";
}

std::optional<std::string> check_control_kind(std::string_view binding,
                                              const core::ControlSpec& control,
                                              ControlKind expected, std::string_view group_name,
                                              uint16_t group_index) {
    bool fits = control.kind == expected;
    // Radios and tabs must also have the binding's group name and index.
    if (fits && (expected == ControlKind::Radio || expected == ControlKind::Tab))
        fits = control.group_name == group_name && control.group_index == group_index;
    if (fits) return std::nullopt;
    const std::string kind(control_kind_name(control.kind));
    return "is a " + kind + " but is bound with " + std::string(binding) + ", which drives " +
           std::string(control_kind_name(expected)) + "s. Use the " + kind + "'s own binding";
}

std::string control_path(const core::ControlSpec& control) {
    // A radio path uses its group and index instead of its name; group "wave", index 2 gives
    // "radio.wave.2".
    if (control.kind == ControlKind::Radio)
        return "radio." + control.group_name + "." + std::to_string(control.group_index);
    return std::string(control_kind_name(control.kind)) + "." + control.name;
}

}  // namespace tessiline
