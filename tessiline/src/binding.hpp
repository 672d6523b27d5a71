#pragma once
// The framework's binding kinds: knobs, faders, selectors, toggles, tabs, panel buttons, the
// tempo-synced knob, display controls, the preset bar and preset commands, the level command,
// and a wrapper that adds a help text. Main thread.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessiline/src/controller.hpp"

namespace tessiline {

// A vertical drag over one parameter's normalised value: one gesture from start to end, the
// value clamped to 0..1 after every move (not from the start value).
class VerticalDrag {
public:
    void start(model::ParamModel& model, uint32_t param);
    // Upwards increases: dy points over `span` points for the whole range.
    void move(model::ParamModel& model, uint32_t param, float dy, float span);
    void end(model::ParamModel& model, uint32_t param);
    bool active() const { return active_; }

private:
    bool active_ = false;
    float value_ = 0.0f;
};

// The pointer input a fader and a selector share: a press that jumps the value where its click
// lands, a vertical drag over the slot's travel, and a click that resets to the default. The
// wheel is each control's own.
class SliderInput {
public:
    struct Rules {
        bool press_on_thumb_jumps;  // else a press on the thumb leaves it for a drag
        bool double_click_resets;   // else only a command-click resets
        float fine;                 // drag scale with Shift (1: no fine mode)
    };

    void bind(const core::ControlSpec& control);
    bool bound() const { return rect_.has_value(); }
    // Every event but the wheel.
    void on_event(const core::WidgetEvent& event, model::ParamModel& model, uint32_t param,
                  const Rules& rules);

private:
    std::optional<core::Rect> rect_;
    float thumb_ = 0.0f;
    VerticalDrag drag_;
    std::optional<float> jump_;
};

class ParamKnob final : public Controller {
public:
    explicit ParamKnob(uint32_t param);

    void on_event(const core::WidgetEvent& event, model::ParamModel& model) override;
    ControlVisual visual(const model::ParamModel& model) const override;
    std::span<const uint32_t> params() const override { return {&param_, 1}; }
    std::optional<std::string> bind(const core::ControlSpec& control,
                                    std::span<const model::ParamSpec> table,
                                    const core::Layout& layout) override;

    bool dragging() const { return drag_.active(); }
    uint16_t steps() const { return steps_; }

    static constexpr float DRAG_SPAN = 200.0f;  // points for the full range
    static constexpr float FINE = 0.1f;         // with Shift
    static constexpr float WHEEL_STEP = 0.01f;

private:
    VerticalDrag drag_;
    uint32_t param_;
    uint16_t steps_ = 0;
};

// A fader or a selector: one param over a vertical slot, with the shared pointer input.
class SliderBinding : public Controller {
public:
    std::span<const uint32_t> params() const override { return {&param_, 1}; }

protected:
    explicit SliderBinding(uint32_t param) : param_(param) {}

    SliderInput input_;
    uint32_t param_;
    uint16_t steps_ = 0;
};

class ParamFader final : public SliderBinding {
public:
    explicit ParamFader(uint32_t param) : SliderBinding(param) {}

    void on_event(const core::WidgetEvent& event, model::ParamModel& model) override;
    ControlVisual visual(const model::ParamModel& model) const override;
    std::optional<std::string> bind(const core::ControlSpec& control,
                                    std::span<const model::ParamSpec> table,
                                    const core::Layout& layout) override;

    static constexpr float FINE = 0.1f;
    static constexpr float WHEEL_STEP = 0.01f;
};

class ParamSelector final : public SliderBinding {
public:
    explicit ParamSelector(uint32_t param) : SliderBinding(param) {}

    void on_event(const core::WidgetEvent& event, model::ParamModel& model) override;
    ControlVisual visual(const model::ParamModel& model) const override;
    std::optional<std::string> bind(const core::ControlSpec& control,
                                    std::span<const model::ParamSpec> table,
                                    const core::Layout& layout) override;
};

class ParamToggle final : public Controller {
public:
    explicit ParamToggle(uint32_t param);

    void on_event(const core::WidgetEvent& event, model::ParamModel& model) override;
    ControlVisual visual(const model::ParamModel& model) const override;
    std::span<const uint32_t> params() const override { return {&param_, 1}; }
    std::optional<std::string> bind(const core::ControlSpec& control,
                                    std::span<const model::ParamSpec> table,
                                    const core::Layout& layout) override;

private:
    uint32_t param_;
};

// A tab of a page group; its lamp shows a parameter when given.
class TabButton final : public Controller {
public:
    explicit TabButton(std::optional<uint32_t> lamp);

    void on_event(const core::WidgetEvent& event, model::ParamModel& model) override;
    ControlVisual visual(const model::ParamModel& model) const override;
    std::span<const uint32_t> params() const override;
    std::optional<std::string> bind(const core::ControlSpec& control,
                                    std::span<const model::ParamSpec> table,
                                    const core::Layout& layout) override;

private:
    std::optional<uint32_t> lamp_;
    std::optional<ControlId> id_;
};

// Opens the panel registered for its control; its lamp is a callback over the model.
class PanelButton final : public Controller {
public:
    using Lamp = std::function<bool(const model::ParamModel&)>;
    PanelButton(std::vector<uint32_t> params, Lamp lamp);

    void on_event(const core::WidgetEvent& event, model::ParamModel& model) override;
    ControlVisual visual(const model::ParamModel& model) const override;
    std::span<const uint32_t> params() const override { return params_; }
    std::optional<std::string> bind(const core::ControlSpec& control,
                                    std::span<const model::ParamSpec> table,
                                    const core::Layout& layout) override;

private:
    std::vector<uint32_t> params_;
    Lamp lamp_;
    std::optional<ControlId> id_;
};

// A knob over a free time that, while its sync parameter is on, walks a stepped division
// parameter in order of the divisions' lengths instead.
class SyncedKnob final : public Controller {
public:
    // One length per division, in the division parameter's label order.
    SyncedKnob(uint32_t free, uint32_t division, uint32_t sync, std::vector<float> lengths);

    void on_event(const core::WidgetEvent& event, model::ParamModel& model) override;
    ControlVisual visual(const model::ParamModel& model) const override;
    std::span<const uint32_t> params() const override { return params_; }
    std::optional<std::string> tooltip(const model::ParamModel& model) const override;
    std::optional<std::string> bind(const core::ControlSpec& control,
                                    std::span<const model::ParamSpec> table,
                                    const core::Layout& layout) override;

    // Division indices, shortest first.
    const std::vector<uint32_t>& order() const { return order_; }

private:
    bool synced(const model::ParamModel& model) const;
    float position_of_current(const model::ParamModel& model) const;
    uint32_t division_at(float position) const;

    std::vector<uint32_t> order_;
    bool synced_dragging_ = false;
    float position_ = 0.0f;
    ParamKnob inner_;
    std::array<uint32_t, 3> params_;  // free, division, sync
};

// Display controls (scope, meter, canvas): no parameters, no input.
class Unbound final : public Controller {
public:
    void on_event(const core::WidgetEvent&, model::ParamModel&) override {}
    ControlVisual visual(const model::ParamModel&) const override { return {}; }
    std::span<const uint32_t> params() const override { return {}; }
    std::optional<std::string> bind(const core::ControlSpec& control,
                                    std::span<const model::ParamSpec> table,
                                    const core::Layout& layout) override;
};

// The preset bar: its arrow zones step presets, its name opens the browser.
class PresetButton final : public Controller {
public:
    void on_event(const core::WidgetEvent& event, model::ParamModel& model) override;
    ControlVisual visual(const model::ParamModel&) const override { return {}; }
    std::span<const uint32_t> params() const override { return {}; }
    std::optional<std::string> bind(const core::ControlSpec& control,
                                    std::span<const model::ParamSpec> table,
                                    const core::Layout& layout) override;

    // Arrow zone width of a bar: min(0.25 w, 16).
    static float arrow_zone(float width);

private:
    std::optional<ControlId> id_;
    core::Rect rect_;
    int8_t zone_ = 0;  // -1 previous arrow, 0 name, 1 next arrow
};

class PresetCommand final : public Controller {
public:
    enum Command : uint8_t { Save, SaveAs, Init, Random, Previous, Next, Browse };
    explicit PresetCommand(Command command);

    void on_event(const core::WidgetEvent& event, model::ParamModel& model) override;
    ControlVisual visual(const model::ParamModel&) const override { return {}; }
    std::span<const uint32_t> params() const override { return {}; }
    std::optional<std::string> tooltip(const model::ParamModel& model) const override;
    std::optional<std::string> bind(const core::ControlSpec& control,
                                    std::span<const model::ParamSpec> table,
                                    const core::Layout& layout) override;

private:
    std::optional<ControlId> id_;
    Command command_;
};

// Sets a gain parameter so that the loudest recent peak of a meter pair lands on a target level.
class LevelCommand final : public Controller {
public:
    LevelCommand(uint64_t meter_pair, uint32_t param, float target_db);

    void on_event(const core::WidgetEvent& event, model::ParamModel& model) override;
    ControlVisual visual(const model::ParamModel&) const override { return {}; }
    // None: the button is not redrawn by value changes.
    std::span<const uint32_t> params() const override { return {}; }
    std::optional<std::string> tooltip(const model::ParamModel& model) const override;
    std::optional<std::string> bind(const core::ControlSpec& control,
                                    std::span<const model::ParamSpec> table,
                                    const core::Layout& layout) override;

private:
    std::optional<std::string> param_name_;
    uint64_t meter_pair_;
    uint32_t param_;
    float target_db_;
    std::optional<ControlId> id_;
};

// Another binding with a help text from a callback; everything else is the wrapped binding's.
class WithTooltip final : public Controller {
public:
    using Text = std::function<std::optional<std::string>(const model::ParamModel&)>;
    WithTooltip(std::unique_ptr<Controller> inner, Text text);

    void on_event(const core::WidgetEvent& event, model::ParamModel& model) override {
        inner_->on_event(event, model);
    }
    ControlVisual visual(const model::ParamModel& model) const override {
        return inner_->visual(model);
    }
    std::span<const uint32_t> params() const override { return inner_->params(); }
    std::optional<std::string> tooltip(const model::ParamModel& model) const override {
        return text_(model);
    }
    uint8_t cursor() const override { return inner_->cursor(); }
    std::optional<std::string> bind(const core::ControlSpec& control,
                                    std::span<const model::ParamSpec> table,
                                    const core::Layout& layout) override {
        return inner_->bind(control, table, layout);
    }

private:
    std::unique_ptr<Controller> inner_;
    Text text_;
};

// Whether a point lies on the thumb of a fader or selector drawn at a value.
bool on_slider_thumb(const core::Rect& rect, float thumb, float value, core::Point p);

// "−3" (U+2212 for negatives), "+1.5", "0": a level in its shortest decimal form.
std::string signed_level_text(float db);

}  // namespace tessiline
