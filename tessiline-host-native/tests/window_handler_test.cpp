// The window handler and state against a recording shell and view: no display needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessiline-host-native/src/window.hpp"
#include "tessiline-host-native/tests/fakes.hpp"
#include "tessiline-host-native/tests/native_probes.hpp"
#include "tessiline-model/src/model.hpp"

namespace tessiline::host_native {
namespace {

using core::InputEvent;
using testing::FakeBuilder;
using testing::FakeShell;
using testing::ViewLog;

// Drives the window handler from `build_window` through a fake shell and a fake view builder, with
// no display. The `Window` fixture builds the handler and then swaps the state's clock for its own
// `now`, so the tests step time by hand. Holding a write guard from `try_write` makes the state
// busy, and the tests check that frames, repaints, resizes and history requests then wait for a
// later tick. Table-driven cases cover the first frame's size, how shell events become editor
// input, where undo and redo keys go, and the tick throttle. The free functions `key_from_name`,
// `cursor_shape`, `window_set_zoom` and `window_set_badge` get their own cases. `BASE_W` and
// `BASE_H` are the editor's size at zoom 1, so zoom 2 gives 1684 × 896.
constexpr float BASE_W = 842.0f, BASE_H = 448.0f;

// Members are built in declaration order, so `builder` gets a live `log` pointer. `handler` comes
// last, so it is destroyed before the shell, log and builder it was built from.
struct Window {
    FakeShell shell;
    ViewLog log;
    FakeBuilder builder{&log, BASE_W, BASE_H};
    // Filled by `build_window`; it expires once `handler` is reset, which is how the ops tests see
    // a dropped state.
    std::weak_ptr<WindowCell> weak;
    std::unique_ptr<WindowHandler> handler;
    // Read by the clock lambda, which captures `this`, so the fixture must stay where it was
    // built.
    double now = 1000.0;

    // A zero `base_width` counts as unset, and both base sizes then take the defaults; a caller
    // that sets a width must also set the height.
    explicit Window(WindowOptions options = {}, double shell_scale = 1.0) {
        shell.shell_scale = shell_scale;
        if (options.base_width == 0.0f) {
            options.base_width = BASE_W;
            options.base_height = BASE_H;
        }
        Error error;
        // A failed build leaves `handler` empty and sets `error`; the expectation prints the
        // message.
        handler = build_window(shell, builder, options, weak, error);
        EXPECT_FALSE(error) << *error;
        // Runs after `build_window`, so only reads of the clock after the build see `now`. The
        // clock is swapped only when the cell still lives.
        if (auto cell = weak.lock()) (*cell->try_write())->clock = [this] { return now; };
    }
    std::shared_ptr<WindowCell> cell() { return weak.lock(); }
    // Dereferences the write result without a check, so this is only valid while no other guard on
    // the cell is held.
    WindowState& state() { return **cell()->try_write(); }
    testing::FakeView& view() { return *builder.built; }
    EventStatus send(ShellEvent::Data data) { return handler->event(ShellEvent{std::move(data)}); }
};

// Defaults to a press with no modifiers held.
ShellEvent::KeyEvent key_char(const char* text, bool pressed = true, ShellModifiers mods = {}) {
    return {ShellKey::character(text), pressed, mods};
}

TEST(WindowBuild, FirstFrameIsWholeAtTheDeviceScale) {
    struct Case {
        float zoom;
        double shell_scale;
        uint32_t w, h;
    };
    // Sizes are base × zoom × shell scale, rounded to whole pixels: 842 × 2 × 1.5 = 2526, and 842
    // × 0.75 = 631.5 gives 632.
    const Case cases[] = {{1.0f, 1.0, 842, 448},
                          {2.0f, 1.0, 1684, 896},
                          {2.0f, 1.5, 2526, 1344},
                          {0.75f, 1.0, 632, 336}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.zoom) + " x " + std::to_string(c.shell_scale));
        WindowOptions o;
        o.zoom = c.zoom;
        Window w(o, c.shell_scale);
        ASSERT_TRUE(w.handler);
        // Building must size the presenter once and present once, whole.
        ASSERT_EQ(w.shell.presenter_sizes.size(), 1u);
        EXPECT_EQ(w.shell.presenter_sizes[0], std::make_pair(c.w, c.h));
        ASSERT_EQ(w.shell.presents.size(), 1u);
        EXPECT_TRUE(w.shell.presents[0].full);
        // Building arms exactly one idle timer of 16 ms.
        EXPECT_EQ(w.shell.idle_timers, std::vector<uint32_t>{16});
        EXPECT_EQ(w.builder.attached, 1);
        EXPECT_DOUBLE_EQ(w.state().device_scale(), c.zoom * c.shell_scale);
        EXPECT_EQ(WindowProbe::redraw_level(w.state()), 0);
        // Before any move the pointer lies at (-1, -1), and later cases use that as the press
        // position.
        EXPECT_EQ(w.state().pointer(), (core::Point{-1.0f, -1.0f}));
    }
}

// Each failure returns no handler and a message; a refused timer also lets the cell go, so `weak`
// is expired.
TEST(WindowBuild, FailuresAreReported) {
    {
        FakeShell shell;
        shell.refuse_timer = true;
        ViewLog log;
        FakeBuilder builder(&log, BASE_W, BASE_H);
        std::weak_ptr<WindowCell> weak;
        Error error;
        WindowOptions o{"PolyMobbet", BASE_W, BASE_H};
        EXPECT_FALSE(build_window(shell, builder, o, weak, error));
        EXPECT_EQ(error, "the host refused a timer for the editor window");
        EXPECT_TRUE(weak.expired());
    }
    {
        FakeShell shell;
        ViewLog log;
        FakeBuilder builder(&log, BASE_W, BASE_H);
        // A busy builder stands for a state whose write guard cannot be taken during the build.
        builder.busy = true;
        std::weak_ptr<WindowCell> weak;
        Error error;
        WindowOptions o{"PolyMobbet", BASE_W, BASE_H};
        EXPECT_FALSE(build_window(shell, builder, o, weak, error));
        EXPECT_EQ(error, "the editor state was busy while the window opened");
    }
}

TEST(WindowHandler, KeyPassThrough) {
    struct Case {
        const char* name;
        bool pass_through;
        bool modal;
        bool takes_keys;
        EventStatus status;
        bool reaches_view;
    };
    // With pass-through on, the host keeps the key unless a modal overlay that takes keys is on
    // top. Turning pass-through off captures every key for the view.
    const Case cases[] = {
        {"no overlay: the host keeps the key", true, false, false, EventStatus::Ignored, false},
        {"an overlay that takes no keys", true, true, false, EventStatus::Ignored, false},
        {"an overlay that takes keys", true, true, true, EventStatus::Captured, true},
        {"pass-through off", false, false, false, EventStatus::Captured, true},
    };
    for (const Case& c : cases) {
        // Presses and releases must follow the same route.
        for (bool pressed : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (pressed ? " press" : " release"));
            WindowOptions o;
            o.key_pass_through = c.pass_through;
            Window w(o);
            w.view().modal = c.modal;
            w.view().takes_keys = c.takes_keys;
            EXPECT_EQ(w.send(ShellEvent::KeyEvent{ShellKey::named("Escape"), pressed, {}}),
                      c.status);
            ASSERT_EQ(w.log.inputs.size(), c.reaches_view ? 1u : 0u);
            if (c.reaches_view) {
                const auto& k = std::get<InputEvent::KeyInput>(w.log.inputs[0].data);
                EXPECT_EQ(k.key, core::Key::named(core::NamedKey::Escape));
                EXPECT_EQ(k.pressed, pressed);
            }
        }
    }
}

TEST(WindowHandler, UndoAndRedoKeysQueueRequestsForTheTimer) {
    // The modifier fields run shift, control, alt, meta, judging by `shift_ctrl` setting the first
    // two.
    const ShellModifiers none, ctrl{false, true, false, false},
        shift_ctrl{true, true, false, false}, ctrl_alt{false, true, true, false};
    // Where a key goes: an undo or a redo request, the host, or the editor's input.
    enum class To { Undo, Redo, Host, Editor };
    enum class Top { None, NoKeys, TakesKeys };
    struct Case {
        const char* name;
        const char* text;
        ShellModifiers mods;
        bool pass_through;
        Top top;
        To to;
    };
    // Undo is Ctrl+Z in either letter case, so Caps Lock still undoes. Redo is Ctrl+Shift+Z or
    // Ctrl+Y. Ctrl+Shift+Y and any Alt combination go to the host. Undo and redo keys become
    // history requests even over an overlay that takes no keys, or with pass-through off; only an
    // overlay that takes keys keeps them as input.
    const Case cases[] = {
        {"Ctrl+Z undoes", "z", ctrl, true, Top::None, To::Undo},
        {"Ctrl+Shift+Z redoes", "Z", shift_ctrl, true, Top::None, To::Redo},
        {"Ctrl+Y redoes", "y", ctrl, true, Top::None, To::Redo},
        {"Caps Lock: Z without Shift undoes", "Z", ctrl, true, Top::None, To::Undo},
        {"Caps Lock: Y redoes", "Y", ctrl, true, Top::None, To::Redo},
        {"Ctrl+Shift+Y", "Y", shift_ctrl, true, Top::None, To::Host},
        {"Ctrl+Alt+Z", "z", ctrl_alt, true, Top::None, To::Host},
        {"z alone", "z", none, true, Top::None, To::Host},
        {"Ctrl+X", "x", ctrl, true, Top::None, To::Host},
        {"over an overlay that takes no keys", "z", ctrl, true, Top::NoKeys, To::Undo},
        {"an overlay that takes keys keeps them", "z", ctrl, true, Top::TakesKeys, To::Editor},
        {"pass-through off", "z", ctrl, false, Top::None, To::Undo},
        {"pass-through off, Ctrl+X", "x", ctrl, false, Top::None, To::Editor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowOptions o;
        o.key_pass_through = c.pass_through;
        Window w(o);
        w.view().modal = c.top != Top::None;
        w.view().takes_keys = c.top == Top::TakesKeys;
        // Every route but the host captures the key; only the editor route records an input.
        const EventStatus status = c.to == To::Host ? EventStatus::Ignored : EventStatus::Captured;
        const size_t inputs = c.to == To::Editor ? 1 : 0;
        std::vector<HistoryStep> queued;
        if (c.to == To::Undo) queued.push_back(HistoryStep::Undo);
        if (c.to == To::Redo) queued.push_back(HistoryStep::Redo);

        EXPECT_EQ(w.send(key_char(c.text, true, c.mods)), status);
        EXPECT_EQ(w.log.inputs.size(), inputs);
        EXPECT_TRUE(w.log.history.empty()) << "the request waits for the timer";
        // A history request runs only from `tick`, never inside `event`.
        w.handler->tick();
        EXPECT_EQ(w.log.history, queued);
        // The key's release goes where its press went.
        w.log.inputs.clear();
        EXPECT_EQ(w.send(key_char(c.text, false, c.mods)), status);
        EXPECT_EQ(w.log.inputs.size(), inputs);
    }
}

TEST(WindowHandler, HistoryRequestsRunInOrderOnEveryTimerTickAndWaitOutABusyState) {
    const ShellModifiers ctrl{false, true, false, false}, shift_ctrl{true, true, false, false};
    Window w;
    // The first tick at 1000 sets the throttle's reference, so the later ticks at +20 and +21 land
    // where the test means them to.
    w.handler->tick();
    // Auto-repeat: one request a press. The releases of keys taken, with Ctrl let go first, go
    // nowhere; a release of z with nothing held is the host's.
    w.send(key_char("z", true, ctrl));
    // Auto-repeat: each press queues its own request, so two presses give two undos.
    w.send(key_char("z", true, ctrl));
    // The first release with no modifiers still matches a taken press and is captured. The second
    // matches nothing held and goes back to the host.
    EXPECT_EQ(w.send(key_char("z", false)), EventStatus::Captured);
    EXPECT_EQ(w.send(key_char("z", false)), EventStatus::Ignored);
    w.send(key_char("Z", true, shift_ctrl));
    // The view is busy: nothing runs and nothing is lost.
    w.view().busy = true;
    // 20 ms later the throttle allows a tick, but the busy view blocks the history, and the
    // requests stay queued.
    w.now += 20;
    w.handler->tick();
    EXPECT_TRUE(w.log.history.empty());
    // A tick the throttle skips still runs the requests.
    w.view().busy = false;
    // Only 1 ms after the busy tick, which counts for the throttle, so the editor tick is skipped;
    // the queued requests run anyway, in the order they were queued.
    w.now += 1;
    w.handler->tick();
    const std::vector<HistoryStep> expected{HistoryStep::Undo, HistoryStep::Undo,
                                            HistoryStep::Redo};
    EXPECT_EQ(w.log.history, expected);
    w.handler->tick();
    EXPECT_EQ(w.log.history, expected) << "each request runs once";
    // A timer that stalls keeps as many requests as the history has groups.
    for (int i = 0; i < 150; ++i) w.send(key_char("y", true, ctrl));
    w.log.history.clear();
    w.handler->tick();
    EXPECT_EQ(w.log.history.size(), model::UndoHistory::LIMIT);
    // With pass-through on, none of these keys reached the editor as input.
    EXPECT_TRUE(w.log.inputs.empty());
}

TEST(WindowHandler, EventsBecomeEditorInput) {
    struct Case {
        const char* name;
        double shell_scale;
        float zoom;
        std::vector<ShellEvent::Data> before;
        ShellEvent::Data event;
        std::optional<InputEvent::Data> expected;
        EventStatus status;
    };
    const ShellModifiers shift_control{true, true, false, false};
    const ShellModifiers alt_meta{false, false, true, true};
    DropData files{{"/tmp/a.preset", "/tmp/b c.presetbank"}, true};
    // Pointer positions are divided by the device scale (zoom × shell scale): 100,50 at 2 gives
    // 50,25, and 30,60 at 1.5 gives 20,40. A press takes the last move's position. Back, Forward
    // and a numbered button map to Other 3, 4 and the button's number. Pixel wheels are turned
    // into lines, while line wheels pass as they are. Control also sets command, and meta sets
    // nothing. Drags are answered as copies without input; only a drop carrying files becomes
    // input, at 300,150 ÷ 3 = 100,50. Modifier keys alone are dropped.
    const Case cases[] = {
        {"a move at device scale 2",
         1.0,
         2.0f,
         {},
         ShellEvent::PointerMoved{100, 50, {}},
         InputEvent::Move{{}, {50, 25}},
         EventStatus::Captured},
        {"a press before any move lies at (-1, -1)",
         1.0,
         1.0f,
         {},
         ShellEvent::ButtonPressed{ShellButton::Left, 1, {}},
         InputEvent::Press{{}, {-1, -1}, {core::PointerButton::Left, 0}},
         EventStatus::Captured},
        {"a press at the last move",
         1.5,
         1.0f,
         {ShellEvent::PointerMoved{30, 60, {}}},
         ShellEvent::ButtonPressed{ShellButton::Right, 3, {}},
         InputEvent::Press{{}, {20, 40}, {core::PointerButton::Right, 0}},
         EventStatus::Captured},
        {"back is other 3",
         1.0,
         1.0f,
         {},
         ShellEvent::ButtonReleased{ShellButton::Back, 8, {}},
         InputEvent::Release{{}, {-1, -1}, {core::PointerButton::Other, 3}},
         EventStatus::Captured},
        {"forward is other 4",
         1.0,
         1.0f,
         {},
         ShellEvent::ButtonPressed{ShellButton::Forward, 9, {}},
         InputEvent::Press{{}, {-1, -1}, {core::PointerButton::Other, 4}},
         EventStatus::Captured},
        {"button 12 is other 12",
         1.0,
         1.0f,
         {},
         ShellEvent::ButtonPressed{ShellButton::Other, 12, {}},
         InputEvent::Press{{}, {-1, -1}, {core::PointerButton::Other, 12}},
         EventStatus::Captured},
        {"middle",
         1.0,
         1.0f,
         {},
         ShellEvent::ButtonPressed{ShellButton::Middle, 2, {}},
         InputEvent::Press{{}, {-1, -1}, {core::PointerButton::Middle, 0}},
         EventStatus::Captured},
        {"pixel wheel at shell scale 1.5: 24 pixels are one line",
         1.5,
         1.0f,
         {},
         ShellEvent::Wheel{ShellEvent::Wheel::Unit::Pixels, 0, 24, {}},
         InputEvent::Wheel{{}, {-1, -1}, {0, 1}},
         EventStatus::Captured},
        {"line wheel as it is",
         2.0,
         1.0f,
         {},
         ShellEvent::Wheel{ShellEvent::Wheel::Unit::Lines, -1, 2, {}},
         InputEvent::Wheel{{}, {-1, -1}, {-1, 2}},
         EventStatus::Captured},
        {"shift and control give command too",
         1.0,
         1.0f,
         {},
         ShellEvent::PointerMoved{1, 1, shift_control},
         InputEvent::Move{{true, false, true, true}, {1, 1}},
         EventStatus::Captured},
        {"alt; meta is no modifier of the editor",
         1.0,
         1.0f,
         {},
         ShellEvent::PointerMoved{1, 1, alt_meta},
         InputEvent::Move{{false, true, false, false}, {1, 1}},
         EventStatus::Captured},
        {"leave",
         1.0,
         1.0f,
         {},
         ShellEvent::PointerLeft{},
         InputEvent::Leave{},
         EventStatus::Captured},
        {"the pointer lost cancels",
         1.0,
         1.0f,
         {},
         ShellEvent::PointerLost{},
         InputEvent::Cancel{},
         EventStatus::Captured},
        {"a move with the left button up says so",
         1.0,
         2.0f,
         {},
         ShellEvent::PointerMoved{8, 4, {}, true},
         InputEvent::Move{{}, {4, 2}, true},
         EventStatus::Captured},
        {"enter is nothing",
         1.0,
         1.0f,
         {},
         ShellEvent::PointerEntered{},
         std::nullopt,
         EventStatus::Captured},
        {"a drag entering is accepted as a copy",
         1.0,
         2.0f,
         {},
         ShellEvent::DragEntered{10, 10, files},
         std::nullopt,
         EventStatus::AcceptDropCopy},
        {"a drag moving is accepted as a copy",
         1.0,
         1.0f,
         {},
         ShellEvent::DragMoved{10, 10, {}},
         std::nullopt,
         EventStatus::AcceptDropCopy},
        {"a drag leaving",
         1.0,
         1.0f,
         {},
         ShellEvent::DragLeft{},
         std::nullopt,
         EventStatus::Captured},
        {"a drop of files at device scale 3",
         1.5,
         2.0f,
         {},
         ShellEvent::Dropped{300, 150, files},
         InputEvent::DropFiles{files.files, {100, 50}},
         EventStatus::Captured},
        {"a drop of something else",
         1.0,
         1.0f,
         {},
         ShellEvent::Dropped{3, 3, {}},
         std::nullopt,
         EventStatus::Captured},
        {"a modifier key is dropped",
         1.0,
         1.0f,
         {},
         ShellEvent::KeyEvent{ShellKey::named("Shift"), true, {true, false, false, false}},
         std::nullopt,
         EventStatus::Captured},
        {"a key with shift and control",
         1.0,
         1.0f,
         {},
         key_char("X", true, shift_control),
         InputEvent::KeyInput{core::Key::character(U'X'), {true, false, true, true}, true},
         EventStatus::Captured},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowOptions o;
        o.zoom = c.zoom;
        // Pass-through off, so key cases reach the editor rather than the host.
        o.key_pass_through = false;
        Window w(o, c.shell_scale);
        for (const auto& b : c.before) w.send(b);
        // The `before` events only set up the pointer, so their inputs are cleared before the
        // event under test.
        w.log.inputs.clear();
        w.now = 1234.5;
        EXPECT_EQ(w.send(c.event), c.status);
        if (c.expected) {
            ASSERT_EQ(w.log.inputs.size(), 1u);
            EXPECT_EQ(w.log.inputs[0].data, *c.expected);
            // Each input is stamped with the clock's time at the moment it was sent.
            EXPECT_EQ(w.log.inputs[0].time, 1234.5);
        } else {
            EXPECT_TRUE(w.log.inputs.empty());
        }
    }
}

TEST(WindowHandler, KeyNames) {
    struct Case {
        ShellKey key;
        std::optional<core::Key> expected;
    };
    using core::Key;
    using core::NamedKey;
    // Known names map one to one. Modifier keys, Caps Lock and Fn give nothing, so they are
    // dropped. Any other name, even the empty one, is Other. A character string gives a key only
    // when it decodes as one code point, and the two- and four-byte UTF-8 cases check multi-byte
    // decoding; two characters give Other.
    const Case cases[] = {
        {ShellKey::named("Enter"), Key::named(NamedKey::Enter)},
        {ShellKey::named("Escape"), Key::named(NamedKey::Escape)},
        {ShellKey::named("Backspace"), Key::named(NamedKey::Backspace)},
        {ShellKey::named("Delete"), Key::named(NamedKey::Delete)},
        {ShellKey::named("Tab"), Key::named(NamedKey::Tab)},
        {ShellKey::named("ArrowUp"), Key::named(NamedKey::ArrowUp)},
        {ShellKey::named("ArrowDown"), Key::named(NamedKey::ArrowDown)},
        {ShellKey::named("ArrowLeft"), Key::named(NamedKey::ArrowLeft)},
        {ShellKey::named("ArrowRight"), Key::named(NamedKey::ArrowRight)},
        {ShellKey::named("Home"), Key::named(NamedKey::Home)},
        {ShellKey::named("End"), Key::named(NamedKey::End)},
        {ShellKey::named("PageUp"), Key::named(NamedKey::PageUp)},
        {ShellKey::named("PageDown"), Key::named(NamedKey::PageDown)},
        {ShellKey::named("Shift"), std::nullopt},
        {ShellKey::named("Control"), std::nullopt},
        {ShellKey::named("Alt"), std::nullopt},
        {ShellKey::named("AltGraph"), std::nullopt},
        {ShellKey::named("Meta"), std::nullopt},
        {ShellKey::named("CapsLock"), std::nullopt},
        {ShellKey::named("Fn"), std::nullopt},
        {ShellKey::named("F5"), Key::named(NamedKey::Other)},
        {ShellKey::named(""), Key::named(NamedKey::Other)},
        {ShellKey::character("a"), Key::character(U'a')},
        {ShellKey::character("\xc3\xa9"), Key::character(U'\u00e9')},
        {ShellKey::character("\xf0\x9f\x8e\xb9"), Key::character(U'\U0001F3B9')},
        {ShellKey::character("ab"), Key::named(NamedKey::Other)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.value);
        EXPECT_EQ(key_from_name(c.key), c.expected);
    }
}

TEST(WindowHandler, CursorFollowsTheView) {
    Window w;
    w.view().cursor_kind = 3;
    w.send(ShellEvent::PointerMoved{5, 5, {}});
    // Two moves under the same kind tell the shell once: the cursor is only set when the shape
    // changes.
    w.send(ShellEvent::PointerMoved{6, 5, {}});
    EXPECT_EQ(w.shell.cursors, std::vector<CursorShape>{CursorShape::ResizeNorthSouth});
    w.view().cursor_kind = 9;  // beyond the kinds: the arrow
    w.send(ShellEvent::PointerMoved{7, 5, {}});
    EXPECT_EQ(w.shell.cursors.back(), CursorShape::Arrow);
    const CursorShape shapes[] = {CursorShape::Arrow,
                                  CursorShape::Hand,
                                  CursorShape::Grabbing,
                                  CursorShape::ResizeNorthSouth,
                                  CursorShape::ResizeEastWest,
                                  CursorShape::ResizeNorthWestSouthEast,
                                  CursorShape::ResizeNorthEastSouthWest,
                                  CursorShape::Text};
    // Kinds 0 to 7 index this table in order.
    for (uint8_t k = 0; k < 8; ++k) {
        EXPECT_EQ(cursor_shape(k), shapes[k]);
    }
}

TEST(WindowHandler, BusyFrameIsMadeUpByAFullRedraw) {
    Window w;
    const size_t presents = w.shell.presents.size();
    {
        // While the guard is held, `frame` reports no error but renders nothing and marks a render
        // pending. Events come back Ignored, and a tick does nothing.
        auto held = w.cell()->try_write();
        EXPECT_FALSE(w.handler->frame());
        EXPECT_TRUE(WindowProbe::render_pending(*w.handler));
        EXPECT_EQ(w.send(ShellEvent::PointerMoved{1, 1, {}}), EventStatus::Ignored);
        w.handler->tick();  // nothing at all
        EXPECT_TRUE(WindowProbe::render_pending(*w.handler));
    }
    EXPECT_EQ(w.shell.presents.size(), presents);
    EXPECT_TRUE(w.log.inputs.empty());
    // After the guard is dropped, a tick turns the pending render into redraw level 2 and asks for
    // one frame.
    w.now += 100;
    w.shell.frame_requests = 0;
    w.handler->tick();
    EXPECT_FALSE(WindowProbe::render_pending(*w.handler));
    EXPECT_EQ(WindowProbe::redraw_level(w.state()), 2);
    EXPECT_EQ(w.shell.frame_requests, 1);
    // At level 2 the view's small dirty rectangle is overridden by a whole present, and the level
    // then drops to 0.
    w.view().next_rects = {{1, 1, 2, 2}};
    EXPECT_FALSE(w.handler->frame());
    ASSERT_EQ(w.shell.presents.size(), presents + 1);
    EXPECT_TRUE(w.shell.presents.back().full);
    EXPECT_EQ(WindowProbe::redraw_level(w.state()), 0);
}

TEST(WindowHandler, BusyRepaintIsMadeUpByAFullRedraw) {
    Window w;
    {
        auto held = w.cell()->try_write();
        // A repaint asked for while busy is kept as pending rather than lost.
        w.handler->invalidate();
    }
    EXPECT_TRUE(WindowProbe::render_pending(*w.handler));
    w.now += 100;
    w.handler->tick();
    // As with a busy frame, the tick raises it to level 2, so the next frame is whole.
    EXPECT_EQ(WindowProbe::redraw_level(w.state()), 2);
    w.handler->frame();
    EXPECT_TRUE(w.shell.presents.back().full);
}

TEST(WindowHandler, RepaintPresentsAgainAndBusyEditorRendersNothing) {
    Window w;
    // A repaint sets level 1; the frame presents the view's rectangles again, not whole.
    w.handler->invalidate();
    EXPECT_EQ(WindowProbe::redraw_level(w.state()), 1);
    w.view().next_rects = {{0, 0, 4, 4}};
    w.handler->frame();
    EXPECT_TRUE(w.shell.presents.back().again);
    EXPECT_FALSE(w.shell.presents.back().full);
    EXPECT_EQ(w.shell.presents.back().rects.size(), 1u);
    // The editor state busy: an empty list, which the presenter shows whole.
    w.view().busy = true;
    w.view().next_rects = {{0, 0, 4, 4}};
    w.handler->frame();
    // The handler gets an empty rectangle list while the view is busy.
    EXPECT_TRUE(w.shell.presents.back().rects.empty());
    // A present error fails the frame and keeps what is owed.
    w.view().busy = false;
    w.handler->invalidate();
    w.shell.fail_present = std::string("the X server closed the connection");
    // The present error comes back from `frame`, and level 1 stays owed for the next frame.
    EXPECT_EQ(w.handler->frame(), "the X server closed the connection");
    EXPECT_EQ(WindowProbe::redraw_level(w.state()), 1);
}

TEST(WindowHandler, ResizeWhileBusyWaitsForTheTick) {
    Window w;
    {
        auto held = w.cell()->try_write();
        // While busy, `resized` reports no error and stores the resize; a second call overwrites
        // the first, so only scale 2.0 and 1684 × 896 take effect.
        EXPECT_FALSE(w.handler->resized({1263, 672, 2526, 1344, 1.5}));
        EXPECT_FALSE(w.handler->resized({842, 448, 1684, 896, 2.0}));  // replaces the first
    }
    ASSERT_TRUE(WindowProbe::pending_resize(*w.handler));
    w.now += 100;
    // The tick applies the stored resize: scale, presenter size, a level 2 redraw and a frame
    // request.
    w.handler->tick();
    EXPECT_FALSE(WindowProbe::pending_resize(*w.handler));
    EXPECT_DOUBLE_EQ(w.state().device_scale(), 2.0);
    EXPECT_EQ(w.shell.presenter_sizes.back(), std::make_pair(1684u, 896u));
    EXPECT_EQ(WindowProbe::redraw_level(w.state()), 2);
    EXPECT_GE(w.shell.frame_requests, 1);
    // A resize resets the pointer.
    w.send(ShellEvent::PointerMoved{8, 8, {}});
    // A resize sets the pointer back to (-1, -1), so a press right after it lies there and not at
    // the last move.
    w.handler->resized({842, 448, 842, 448, 1.0});
    EXPECT_EQ(w.state().pointer(), (core::Point{-1, -1}));
}

TEST(WindowHandler, TicksAreThrottled) {
    // A host may fire the window's timer faster than its period; the editor ticks at most once
    // in TICK_THROTTLE_MS.
    Window w;
    struct Step {
        double at;
        bool runs;
    };
    // The period here is 8 ms from the last tick that ran: 1008 runs after 1000, 1007.9 does not,
    // 1016 runs after 1008, and 1023 waits for 1024.
    const Step steps[] = {{1000.0, true},  {1005.0, false}, {1007.9, false}, {1008.0, true},
                          {1010.0, false}, {1016.0, true},  {1023.0, false}, {1024.0, true}};
    size_t expected = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        w.now = s.at;
        w.handler->tick();
        if (s.runs) ++expected;
        ASSERT_EQ(w.log.ticks.size(), expected);
        if (s.runs) {
            EXPECT_EQ(w.log.ticks.back(), s.at);
        }
    }
    // A skipped editor tick (state busy) still counts for the throttle.
    w.view().busy = true;
    w.now = 2000.0;
    w.handler->tick();
    w.view().busy = false;
    w.now = 2004.0;
    w.handler->tick();
    EXPECT_EQ(w.log.ticks.size(), expected);
    EXPECT_EQ(WindowProbe::last_tick(w.state()), 2000.0);
}

TEST(WindowHandler, FramesAreRequestedOnlyWhenSomethingIsOwed) {
    Window w;
    w.shell.frame_requests = 0;
    // A move with no damage from the view asks for no frame.
    w.send(ShellEvent::PointerMoved{1, 1, {}});
    EXPECT_EQ(w.shell.frame_requests, 0);
    w.view().damage = true;
    w.send(ShellEvent::PointerMoved{2, 1, {}});
    EXPECT_EQ(w.shell.frame_requests, 1);
    w.now += 20;
    // With damage still reported, a tick asks for a frame as well.
    w.handler->tick();
    EXPECT_EQ(w.shell.frame_requests, 2);
}

TEST(NativeWindowOps, ZoomAndBadge) {
    Window w;
    w.shell.frame_requests = 0;
    // Setting the current zoom, or NaN, changes nothing and asks for no frame.
    window_set_zoom(w.weak, w.shell, 1.0f);  // the current zoom: nothing
    EXPECT_TRUE(w.shell.resizes.empty());
    EXPECT_EQ(w.shell.frame_requests, 0);
    window_set_zoom(w.weak, w.shell, std::nanf(""));
    EXPECT_TRUE(w.shell.resizes.empty());
    // The shell is asked for base × zoom: 842 × 1.5 = 1263 and 448 × 1.5 = 672, plus one frame.
    window_set_zoom(w.weak, w.shell, 1.5f);
    ASSERT_EQ(w.shell.resizes.size(), 1u);
    EXPECT_DOUBLE_EQ(w.shell.resizes[0].first, 1263.0);
    EXPECT_DOUBLE_EQ(w.shell.resizes[0].second, 672.0);
    EXPECT_EQ(w.shell.frame_requests, 1);
    // The shell answers with the new size: the frame follows.
    w.handler->resized({1263, 672, 1263, 672, 1.0});
    EXPECT_EQ(w.shell.presenter_sizes.back(), std::make_pair(1263u, 672u));

    // The badge reaches the view and asks for a frame, the third after the zoom's and the
    // resize's.
    window_set_badge(w.weak, w.shell, std::string("v0.1.7 abc1234"));
    EXPECT_EQ(w.log.badges.back(), "v0.1.7 abc1234");
    EXPECT_EQ(w.shell.frame_requests, 3);
    {
        // While the state is busy, a badge or zoom call is dropped, not queued: neither the badge
        // log nor the resize list grows.
        auto held = w.cell()->try_write();
        window_set_badge(w.weak, w.shell, std::string("dropped"));
        window_set_zoom(w.weak, w.shell, 2.0f);
    }
    EXPECT_EQ(w.log.badges.size(), 1u);
    EXPECT_EQ(w.shell.resizes.size(), 1u);
}

TEST(NativeWindowOps, DroppingTheStateDetachesTheViewAndLaterCallsDoNothing) {
    Window w;
    // Destroying the handler lets go of the cell, detaching the view exactly once; later ops find
    // `weak` expired and do nothing.
    w.handler.reset();
    EXPECT_EQ(w.log.detaches, 1);
    EXPECT_TRUE(w.weak.expired());
    window_set_zoom(w.weak, w.shell, 2.0f);
    window_set_badge(w.weak, w.shell, std::string("x"));
    EXPECT_TRUE(w.shell.resizes.empty());
}

}  // namespace
}  // namespace tessiline::host_native
