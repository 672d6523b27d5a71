#pragma once
// The faceplate described as data, the queries the compositor, the widgets and the editor ask of
// it, and the input tracker that turns window input into events addressed to controls.
// GUI thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessiline::core {

struct Art;        // skin art of a control (raster)
struct ImageSpec;  // one image of the skin (raster)

using ControlId = uint16_t;

// Logical points.
struct Point {
    float x = 0.0f, y = 0.0f;
    friend bool operator==(const Point&, const Point&) = default;
};
struct Rect {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    friend bool operator==(const Rect&, const Rect&) = default;
};
// Device pixels.
struct DeviceRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const DeviceRect&, const DeviceRect&) = default;
};

// floor of the near edges, ceiling of the far edges at the scale, in 32-bit floats, converted
// with saturation (NaN gives 0); never a negative width or height.
DeviceRect to_device_rect(const Rect& r, float scale);

enum class ControlKind : uint16_t {
    Knob = 0,
    Fader = 1,
    Selector = 2,
    Toggle = 3,
    Button = 4,
    Dropdown = 5,
    Preset = 6,
    Action = 7,
    Scope = 8,
    Meter = 9,
    Canvas = 10,
    Radio = 11,
    Tab = 12,
};

// "knob", "fader", ... as messages name the kinds.
std::string_view control_kind_name(ControlKind kind);

struct PageCondition {
    uint16_t group = 0;
    uint16_t page = 0;
    friend bool operator==(const PageCondition&, const PageCondition&) = default;
};

struct ControlSpec {
    Rect rect;
    std::string name;
    const Art* art = nullptr;  // none: a built-in vector widget
    ControlKind kind = ControlKind::Knob;
    // Tabs and radios: the index within their group and the group's name.
    uint16_t group_index = 0;
    std::string group_name;
    ControlId id = 0;
    std::optional<PageCondition> page;
};

struct PageGroup {
    std::string name;
    std::vector<const ImageSpec*> pages;  // one faceplate-sized image per page
    Rect rect;
};

// Shown pages: one page number per page group, kept by the editor.
using ShownPages = std::span<const uint16_t>;

struct Layout {
    std::vector<ControlSpec> controls;  // drawing order: later controls lie on top
    std::vector<PageGroup> page_groups;
    float width = 0.0f, height = 0.0f;

    std::optional<uint16_t> find_page_group(std::string_view name) const;
    // The topmost visible control under the point, scopes and meters excepted.
    std::optional<ControlId> hit_test(Point p, ShownPages shown) const;
    // The tab controls of a group, in layout order stably sorted by tab index.
    std::vector<const ControlSpec*> page_group_controls(size_t group) const;
    // The control with that id, or null.
    const ControlSpec* find_control(ControlId id) const;
};

// Whether a control exists under the shown pages (a group beyond the list shows page 0).
bool is_visible(const ControlSpec& control, ShownPages shown);

// A fader's thumb geometry, shared by the fader widgets and the bindings' hit tests.
Rect fader_thumb_rect(const Rect& rect, float thumb, float value);
float fader_value_at(const Rect& rect, float thumb, float pointer_y);
// The thumb height the fader widgets and bindings use.
float fader_thumb_height(const Rect& rect);

struct Modifiers {
    bool shift = false, alt = false, control = false, command = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct PointerButton {
    enum Kind : uint8_t { Left, Right, Middle, Other };
    Kind kind = Left;
    uint8_t number = 0;  // for Other
    friend bool operator==(const PointerButton&, const PointerButton&) = default;
};

enum class NamedKey : uint32_t {
    Enter,
    Escape,
    Backspace,
    Delete,
    Tab,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    Home,
    End,
    PageUp,
    PageDown,
    Other,
};

// A character (its code point) or a named key (0x110000 plus its position), in one value.
struct Key {
    uint32_t code = 0;
    static constexpr uint32_t NAMED_BASE = 0x110000;
    static Key character(char32_t c) { return {static_cast<uint32_t>(c)}; }
    static Key named(NamedKey k) { return {NAMED_BASE + static_cast<uint32_t>(k)}; }
    bool is_named() const { return code >= NAMED_BASE; }
    friend bool operator==(const Key&, const Key&) = default;
};

// Window input, positions in logical points, time in milliseconds.
struct InputEvent {
    struct DropFiles {
        std::vector<std::string> paths;
        Point pos;
        friend bool operator==(const DropFiles&, const DropFiles&) = default;
    };
    struct DropData {
        std::vector<uint32_t> items;
        Point pos;
        friend bool operator==(const DropData&, const DropData&) = default;
    };
    struct Press {
        Modifiers mods;
        Point pos;
        PointerButton button;
        friend bool operator==(const Press&, const Press&) = default;
    };
    struct Release {
        Modifiers mods;
        Point pos;
        PointerButton button;
        friend bool operator==(const Release&, const Release&) = default;
    };
    struct Move {
        Modifiers mods;
        Point pos;
        // The window reports the primary button up with this move: a press of it whose release
        // went elsewhere has ended. False where the window says nothing of its buttons.
        bool primary_up = false;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Leave {
        friend bool operator==(const Leave&, const Leave&) = default;
    };
    struct Wheel {
        Modifiers mods;
        Point pos;
        Point delta;  // lines
        friend bool operator==(const Wheel&, const Wheel&) = default;
    };
    struct KeyInput {
        Key key;
        Modifiers mods;
        bool pressed = true;
        friend bool operator==(const KeyInput&, const KeyInput&) = default;
    };
    // The window lost the pointer (hidden, or another client took the grab): every press and
    // drag ends with nothing dropped or chosen.
    struct Cancel {
        friend bool operator==(const Cancel&, const Cancel&) = default;
    };
    // In code order 0..8.
    using Data =
        std::variant<DropFiles, DropData, Press, Release, Move, Leave, Wheel, KeyInput, Cancel>;

    double time = 0.0;
    Data data;
};

// An event addressed to one control.
struct WidgetEvent {
    struct FilesDropped {
        std::vector<std::string> paths;
        friend bool operator==(const FilesDropped&, const FilesDropped&) = default;
    };
    struct DataDropped {
        std::vector<uint32_t> items;
        friend bool operator==(const DataDropped&, const DataDropped&) = default;
    };
    // The pointer and key payloads are the input's own.
    using Press = InputEvent::Press;
    using Release = InputEvent::Release;
    using KeyInput = InputEvent::KeyInput;
    struct Click {
        Modifiers mods;
        uint8_t count = 1;
        friend bool operator==(const Click&, const Click&) = default;
    };
    struct DragStart {
        Modifiers mods;
        Point press_pos;
        friend bool operator==(const DragStart&, const DragStart&) = default;
    };
    struct DragMove {
        Modifiers mods;
        Point delta;  // since the previous drag position
        Point pos;
        friend bool operator==(const DragMove&, const DragMove&) = default;
    };
    struct DragEnd {
        std::optional<ControlId> drop_target;
        Modifiers mods;
        friend bool operator==(const DragEnd&, const DragEnd&) = default;
    };
    struct Wheel {
        Modifiers mods;
        Point delta;
        friend bool operator==(const Wheel&, const Wheel&) = default;
    };
    struct HoverEnter {
        friend bool operator==(const HoverEnter&, const HoverEnter&) = default;
    };
    struct HoverMove {
        Point pos;
        friend bool operator==(const HoverMove&, const HoverMove&) = default;
    };
    struct HoverLeave {
        friend bool operator==(const HoverLeave&, const HoverLeave&) = default;
    };
    struct HoverHold {
        friend bool operator==(const HoverHold&, const HoverHold&) = default;
    };
    // In code order 0..13.
    using Data =
        std::variant<FilesDropped, DataDropped, Press, Release, Click, DragStart, DragMove, DragEnd,
                     Wheel, HoverEnter, HoverMove, HoverLeave, HoverHold, KeyInput>;

    ControlId target = 0;
    Data data;
    friend bool operator==(const WidgetEvent&, const WidgetEvent&) = default;
};

using WidgetEvents = std::vector<WidgetEvent>;

// Turns window input into widget events: presses, releases, counted clicks, drags with a drop
// target, hover enter, move, leave and hold, wheel, keys to the focused control, and drops.
// GUI thread.
class InputTracker {
public:
    static constexpr double DOUBLE_CLICK_MS = 400.0;
    static constexpr double HOVER_DELAY_MS = 500.0;
    static constexpr float DRAG_THRESHOLD = 3.0f;

    InputTracker(double double_click_ms = DOUBLE_CLICK_MS, double hover_delay_ms = HOVER_DELAY_MS,
                 float drag_threshold = DRAG_THRESHOLD);

    // Appends the events the input gives to out.
    void handle_event(const Layout& layout, const InputEvent& event, WidgetEvents& out);
    // May append one hover hold.
    void tick(double now, WidgetEvents& out);
    // Moves the hover to a control (or to none).
    void set_hover(std::optional<ControlId> hit, double now, WidgetEvents& out);
    // Ends a drag in progress (drag end without target); any press is forgotten.
    void cancel_drag(WidgetEvents& out);
    // After a page change: hover and focus on controls no longer shown are cleared silently.
    void sync_pages(const Layout& layout, ShownPages shown);

    std::optional<ControlId> focus() const { return focus_; }
    std::optional<ControlId> hover() const { return hover_; }
    bool is_dragging() const { return state_ == State::Dragging; }
    // The control under a left press in progress or being dragged.
    std::optional<ControlId> pressed_control() const {
        if (state_ != State::Pressed && state_ != State::Dragging) return std::nullopt;
        return pressed_control_;
    }
    bool is_idle() const { return state_ == State::Idle; }

private:
    enum class State { Idle, PressedElsewhere, Pressed, Dragging };

    void press(const Layout& layout, double time, const InputEvent::Press& e, WidgetEvents& out);
    void release(const Layout& layout, double time, const InputEvent::Release& e,
                 WidgetEvents& out);
    void move(const Layout& layout, double time, const InputEvent::Move& e, WidgetEvents& out);
    std::optional<ControlId> hit(const Layout& layout, Point p) const;

    double double_click_ms_, hover_delay_ms_;
    float drag_threshold_;
    std::vector<uint16_t> shown_pages_;
    State state_ = State::Idle;
    PointerButton pressed_button_;
    std::optional<ControlId> pressed_control_;
    Point press_pos_;  // the last drag position while dragging
    double press_time_ = 0.0;
    struct LastClick {
        bool valid = false;
        double time = 0.0;
        ControlId control = 0;
        uint8_t count = 0;
    } last_click_;
    std::optional<ControlId> hover_;
    bool hover_armed_ = false;
    double hover_start_ = 0.0;
    std::optional<ControlId> focus_;
};

}  // namespace tessiline::core
