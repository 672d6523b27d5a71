/*
 * Drives an EditorView over a StateRig, feeding it timed input, ticks and renders. The tests check
 * what the view repaints, what reaches the bindings and the bridge, and how tooltips, status
 * toasts and modal overlays behave. ViewRig owns the state, the view and a pixmap of the frame
 * size; its now field stamps every input, and tick moves it forward. EditorViewAccess reads the
 * view's tooltip, toast, compositor and modal stack. FakeOverlay and SpyBinding log each event
 * that reaches them for exact sequence checks, while TelemetryRig and ScriptedIo feed in audio
 * data and preset service events at chosen ticks.
 */
#include "tessiline/src/editor_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline/src/preset_io.hpp"
#include "tessiline/src/presets.hpp"
#include "tessiline/tests/view_access.hpp"
#include "tessiline/tests/view_fixture.hpp"

namespace tessiline {
namespace {

using namespace testing;
using core::DeviceRect;
using core::InputEvent;
using core::Key;
using core::Modifiers;
using core::NamedKey;
using core::Point;
using core::PointerButton;
using Access = EditorViewAccess;

// Builds a state and opens a view on it at once. open can be called again after view.reset() to
// reopen on the same state.
struct ViewRig {
    core::Layout layout = small_layout();
    StateRig rig{layout, small_bindings()};
    EditorState& state = *rig.state;
    std::unique_ptr<EditorView> view;
    text::Pixmap target;
    // The timestamp given to each input. tick updates it, and some tests set it directly before an
    // input.
    double now = 0.0;

    ViewRig() { open(); }
    void open() {
        // The pixmap is sized from the view's frame, so a render can cover the whole faceplate.
        view = std::make_unique<EditorView>(state, core::FaceplateSource::create(&BACKGROUND));
        target = text::Pixmap(static_cast<int32_t>(view->frame_size().width),
                              static_cast<int32_t>(view->frame_size().height));
    }
    void input(InputEvent::Data data) { view->handle_input(state, {now, std::move(data)}); }
    void press(Point p, Modifiers m = {}) { input(InputEvent::Press{m, p, {}}); }
    void release(Point p, Modifiers m = {}) { input(InputEvent::Release{m, p, {}}); }
    void move(Point p, Modifiers m = {}) { input(InputEvent::Move{m, p}); }
    void click(Point p) {
        press(p);
        release(p);
    }
    void key(NamedKey k, bool pressed = true) {
        input(InputEvent::KeyInput{Key::named(k), {}, pressed});
    }
    void tick(double t) {
        now = t;
        view->tick(state, t);
    }
    // render returns the device rectangles it repainted, and is empty when nothing was damaged.
    std::vector<DeviceRect> render() { return view->render(state, target); }
    // Renders away whatever is damaged now.
    void settle() { render(); }
    // The centre of a control in layout points. device gives the control's rectangle at scale 1,
    // for comparing with render output.
    Point at(ControlId id) const { return centre_of(layout, id); }
    const core::ControlState& look(ControlId id) const { return Access::control_state(*view, id); }
    DeviceRect device(ControlId id) const {
        return core::to_device_rect(layout.controls.at(id).rect, 1.0f);
    }
};

// ---- damage ----

TEST(EditorViewDamage, AFrameRepaintsOnlyWhatChanged) {
    ViewRig v;
    // The first frame is damaged whole: one rectangle covering the full 300 by 200 faceplate.
    const auto first = v.render();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (DeviceRect{0, 0, 300, 200}));
    EXPECT_TRUE(v.render().empty());
    // Ticks with nothing new from the link or the audio side damage nothing.
    v.tick(16);
    v.tick(32);
    EXPECT_TRUE(v.render().empty());
    EXPECT_FALSE(v.view->has_damage());

    // A host change of one value repaints exactly its control.
    v.rig.link->host_changes = {{CUT, 0.9f}};
    // The tick pulls the host change and damages only the control that shows CUT.
    v.tick(48);
    EXPECT_TRUE(v.view->has_damage());
    EXPECT_EQ(v.render(), (std::vector<DeviceRect>{v.device(C_CUT)}));
    EXPECT_FLOAT_EQ(v.look(C_CUT).value, 0.9f);

    // Every control of a parameter, also those on a page that is not shown.
    v.rig.link->host_changes = {{ON, 1.0f}, {GAIN, 2.0f}};
    v.tick(64);
    const auto rects = v.render();
    // ON is shown by the tab's lamp and by the ON toggle on a page that is not shown. Both repaint
    // along with C_GAIN, three rectangles in all.
    EXPECT_EQ(rects.size(), 3u);
    for (ControlId id : {C_TAB0, C_ON, C_GAIN})
        EXPECT_NE(std::find(rects.begin(), rects.end(), v.device(id)), rects.end()) << id;
    EXPECT_EQ(v.look(C_TAB0).value, 1.0f);
    // Host changes are not echoed back, so only the page selection from construction is left.
    EXPECT_TRUE(v.rig.sent().size() == 1);  // only the construction's page selection
}

TEST(EditorViewDamage, ADragDamagesItsControlAndSendsOneGesture) {
    ViewRig v;
    v.settle();
    v.rig.sent();
    const Point c = v.at(C_CUT);
    v.press(c);
    // The press alone already sets the knob's cursor.
    EXPECT_EQ(v.view->cursor_at(v.state), 3);
    EXPECT_EQ(v.render(), (std::vector<DeviceRect>{v.device(C_CUT)}));  // pressed and focused
    EXPECT_TRUE(v.look(C_CUT).pressed);
    // Moving 5 points up takes CUT from 0.5 to 0.525 at 0.005 per point, and the later move to -25
    // gives 0.625.
    v.move({c.x, c.y - 5});
    // The knob, the preset bar (its "*": the sound is modified now) and the tooltip of the
    // dragged knob.
    const DeviceRect tip = core::to_device_rect(Access::tooltip_bounds(*v.view), 1.0f);
    // The preset bar repaints only on the first edit, when its modified mark appears.
    EXPECT_EQ(v.render(), (std::vector<DeviceRect>{v.device(C_CUT), v.device(C_PROGRAM), tip}));
    v.move({c.x, c.y - 25});
    // The bar is already marked, so only the knob and the tooltip repaint.
    EXPECT_EQ(v.render(), (std::vector<DeviceRect>{v.device(C_CUT), tip}));
    v.release({c.x, c.y - 25});
    EXPECT_EQ(v.rig.sent(),
              (std::vector<bridge::BridgeEvent>{begin_event(CUT), value_event(CUT, 0.525f),
                                                value_event(CUT, 0.625f), end_event(CUT)}));
    v.render();
    EXPECT_FALSE(v.look(C_CUT).pressed);
    // After the release the knob keeps its focus, and the whole drag makes one undo group.
    EXPECT_TRUE(v.look(C_CUT).focused);
    EXPECT_EQ(v.state.model().history().group_count(), 1u);
    EXPECT_TRUE(v.state.presets().modified());
}

TEST(EditorViewDamage, HoverMovesAloneDoNotUpdate) {
    ViewRig v;
    // A hover followed by small moves inside the same control changes nothing that needs
    // repainting.
    v.move(v.at(C_CUT));
    v.settle();
    v.move({v.at(C_CUT).x + 1, v.at(C_CUT).y});
    v.move({v.at(C_CUT).x + 2, v.at(C_CUT).y});
    EXPECT_TRUE(v.render().empty());
    v.move({290, 190});  // off the control: its hover look goes
    EXPECT_EQ(v.render(), (std::vector<DeviceRect>{v.device(C_CUT)}));
    EXPECT_FALSE(v.look(C_CUT).hover);
}

TEST(EditorViewPages, ATabClickShowsItsPage) {
    ViewRig v;
    v.settle();
    v.rig.sent();
    // A tab click sends one page selection, and the compositor then shows the new page.
    v.click(v.at(C_TAB1));
    EXPECT_EQ(v.rig.sent(),
              (std::vector<bridge::BridgeEvent>{bridge::BridgeEvent::make_page_select(0, 1)}));
    EXPECT_EQ(v.state.pages()[0], 1);
    EXPECT_EQ(Access::compositor(*v.view).shown_pages()[0], 1);
    v.render();
    EXPECT_TRUE(v.look(C_TAB1).selected);
    EXPECT_FALSE(v.look(C_TAB0).selected);
    // The page's own controls now take the input.
    v.rig.sent();
    // The wheel now reaches GAIN on page 1. One notch moves it from 1.0 to 1.02, and ON stays at
    // 0.
    v.input(InputEvent::Wheel{{}, v.at(C_GAIN), {0, 1}});
    EXPECT_FLOAT_EQ(v.state.model().value(GAIN), 1.02f);
    EXPECT_EQ(v.state.model().value(ON), 0.0f);
}

// Two factory presets for the preset bar's commands.
const FactoryPreset TWO_PRESETS[] = {{"Bass", "Deep", "name = Deep\np1 = 0.2\n"},
                                     {"Keys", "Bright", "name = Bright\np1 = 0.9\n"}};

TEST(EditorViewPages, OnlyTheLeftButtonClicksAControl) {
    // Right and middle clicks must do nothing anywhere, each tried in a fresh rig.
    for (const PointerButton::Kind button : {PointerButton::Right, PointerButton::Middle}) {
        ViewRig v;
        v.state.set_presets(std::make_unique<MemoryPresetStore>(), TWO_PRESETS);
        v.settle();
        v.rig.sent();
        const auto values = [&] {
            std::vector<float> out;
            for (uint32_t i = 0; i < v.state.table().size(); ++i)
                out.push_back(v.state.model().value(i));
            return out;
        };
        const std::vector<float> before = values();
        // Every control, and the preset bar's arrows beside its name.
        std::vector<Point> points = {{20, 159}, {145, 159}};
        for (const core::ControlSpec& c : v.layout.controls) points.push_back(v.at(c.id));
        for (const Point p : points) {
            v.input(InputEvent::Press{{}, p, {button, 0}});
            v.input(InputEvent::Release{{}, p, {button, 0}});
        }
        // For the other buttons nothing is sent, and no page, value, preset, status or modal
        // changes.
        EXPECT_TRUE(v.rig.sent().empty()) << int(button);
        EXPECT_EQ(v.state.pages()[0], 0) << int(button);
        EXPECT_EQ(values(), before) << int(button);
        EXPECT_EQ(v.state.presets().origin().name, std::nullopt) << int(button);
        EXPECT_EQ(v.state.status(), std::nullopt) << int(button);
        EXPECT_FALSE(v.view->has_modal()) << int(button);
        // The left button on the same points steps the presets, shows a page and browses.
        v.click({20, 159});
        // The left button on the previous arrow steps from Init to the last preset, "Bright".
        EXPECT_EQ(v.state.presets().origin().name, "Bright");
        v.click(v.at(C_TAB1));
        EXPECT_EQ(v.state.pages()[0], 1);
        // The program name opens the browser, since a store is set.
        v.click(v.at(C_PROGRAM));
        EXPECT_TRUE(v.view->has_modal());
    }
}

// ---- tooltips and toasts ----

TEST(EditorViewTooltip, ShowsAfterAHoverHoldAndFollowsADrag) {
    ViewRig v;
    // The hover hold is measured from tick time. The pointer rests from 0, so the tooltip appears
    // at 500 and not at 499.
    v.tick(0);
    v.move(v.at(C_CUT));
    v.tick(499);
    EXPECT_EQ(Access::tooltip(*v.view), std::nullopt);
    v.tick(500);
    EXPECT_EQ(Access::tooltip(*v.view), "Cut  0.50");
    const core::Rect box = Access::tooltip_bounds(*v.view);
    EXPECT_EQ(box.y, 44.0f);  // 4 points below the knob
    EXPECT_EQ(box.x, 2.0f);   // centred on the knob, but kept 2 points inside the faceplate
    // Moving inside the control ends the hold; the wait starts again.
    v.move({v.at(C_CUT).x + 1, v.at(C_CUT).y});
    EXPECT_EQ(Access::tooltip(*v.view), std::nullopt);
    // The move happened at time 500, so the wait restarts from there: nothing at 999, the text at
    // 1000.
    v.tick(999);
    EXPECT_EQ(Access::tooltip(*v.view), std::nullopt);
    v.tick(1000);
    EXPECT_EQ(Access::tooltip(*v.view), "Cut  0.50");
    // A value change rebuilds the text.
    v.rig.link->host_changes = {{CUT, 0.25f}};
    // The host changed the value to 0.25, and the next tick rebuilds the shown text.
    v.tick(1016);
    EXPECT_EQ(Access::tooltip(*v.view), "Cut  0.25");
    // A drag shows the dragged control's text at once.
    const Point c = v.at(C_CUT);
    v.press(c);
    // A press hides the tooltip, and the drag then shows it at once with the dragged value: 0.25
    // plus 50 points at 0.005 gives 0.50.
    EXPECT_EQ(Access::tooltip(*v.view), std::nullopt);
    v.move({c.x, c.y - 50});
    EXPECT_EQ(Access::tooltip(*v.view), "Cut  0.50");
    v.release({c.x, c.y - 50});
    // The release hides it again.
    EXPECT_EQ(Access::tooltip(*v.view), std::nullopt);
    // A scale change drops it.
    v.move(c);
    v.tick(2000);
    ASSERT_TRUE(Access::tooltip(*v.view));
    // Changing the scale drops a tooltip that is shown.
    v.view->set_scale(2.0f);
    EXPECT_EQ(Access::tooltip(*v.view), std::nullopt);
}

TEST(EditorViewTooltip, TheWheelShowsTheValueAtEveryNotchUntilItRests) {
    ViewRig v;
    // Sets the time first, so the wheel input is stamped with t.
    const auto wheel = [&](double t, float notches, Point at) {
        v.now = t;
        v.input(InputEvent::Wheel{{}, at, {0, notches}});
    };
    v.tick(0);
    v.move(v.at(C_CUT));
    // Turned before the hover hold and again after it: each notch shows the new value.
    wheel(100, 1, v.at(C_CUT));
    // One notch adds 0.01 to CUT, and the text shows before the hover hold would have ended.
    EXPECT_EQ(Access::tooltip(*v.view), "Cut  0.51");
    v.tick(550);
    EXPECT_EQ(Access::tooltip(*v.view), "Cut  0.51");
    wheel(560, 1, v.at(C_CUT));
    EXPECT_EQ(Access::tooltip(*v.view), "Cut  0.52");
    // Three notches down from 0.52 give 0.49.
    wheel(600, -3, v.at(C_CUT));
    EXPECT_EQ(Access::tooltip(*v.view), "Cut  0.49");
    // Once the wheel rests for the hover delay it goes, and the pointer resting there brings
    // no hold back until it moves.
    v.tick(1099);
    EXPECT_EQ(Access::tooltip(*v.view), "Cut  0.49");
    // The last notch came at 600, so the text stays until 1099 and goes at 1100, 500 later.
    v.tick(1100);
    EXPECT_EQ(Access::tooltip(*v.view), std::nullopt);
    // The pointer still rests on the knob, but no new hold starts until it moves.
    v.tick(3000);
    EXPECT_EQ(Access::tooltip(*v.view), std::nullopt);

    // Wheeling one control and moving on to another drops it at once, as a press does.
    wheel(3100, 1, v.at(C_CUT));
    ASSERT_TRUE(Access::tooltip(*v.view));
    // Moving to another control drops the wheel's text at once, and a press does the same.
    v.move(v.at(C_GAIN));
    EXPECT_EQ(Access::tooltip(*v.view), std::nullopt);
    wheel(3200, 1, v.at(C_GAIN));
    ASSERT_TRUE(Access::tooltip(*v.view));
    v.press(v.at(C_GAIN));
    EXPECT_EQ(Access::tooltip(*v.view), std::nullopt);
}

TEST(EditorViewToast, ShowsAStatusFor1500MsFromItsFirstUpdate) {
    ViewRig v;
    // A status shows from the first tick after it is set: 1016 + 1500 gives an expiry of 2516.
    v.tick(1000);
    v.state.set_status("Saved \u201cPad\u201d");
    v.tick(1016);
    EXPECT_EQ(Access::toast(*v.view), "Saved \u201cPad\u201d");
    EXPECT_EQ(Access::toast_expiry(*v.view), 2516.0);
    v.state.set_status("Saved \u201cPad\u201d");  // the same text does not extend it
    v.tick(2000);
    EXPECT_EQ(Access::toast_expiry(*v.view), 2516.0);
    v.tick(2515);
    // At the expiry tick the status is cleared from the state as well as from the toast.
    EXPECT_TRUE(v.state.status());
    v.tick(2516);
    EXPECT_FALSE(v.state.status());
    EXPECT_FALSE(Access::toast(*v.view));

    // Another text restarts the time.
    v.state.set_status("one");
    // "one" shows from 3000; "two" replaces it at 3100 with an expiry of 3100 + 1500 = 4600.
    v.tick(3000);
    v.state.set_status("two");
    v.tick(3100);
    EXPECT_EQ(Access::toast(*v.view), "two");
    EXPECT_EQ(Access::toast_expiry(*v.view), 4600.0);
}

TEST(EditorViewToast, AFailureStaysFourSecondsAndANewMessageReplacesIt) {
    ViewRig v;
    v.tick(1000);
    v.state.set_failure("Couldn't import: line 1: expected `key = value`");
    v.tick(1016);
    // A failure lasts 4000, so 1016 + 4000 = 5016.
    EXPECT_EQ(Access::toast_expiry(*v.view), 5016.0);
    v.tick(5015);
    EXPECT_TRUE(v.state.status());
    v.tick(5016);
    EXPECT_FALSE(v.state.status());
    // The next action's message takes its place at once, with its own time.
    v.state.set_failure("No presets yet");
    // A status set after a failure takes its place at the next tick, 6016, and lasts 1500 from
    // there, to 7516.
    v.tick(6000);
    v.state.set_status("Saved \u201cPad\u201d");
    v.tick(6016);
    EXPECT_EQ(Access::toast(*v.view), "Saved \u201cPad\u201d");
    EXPECT_EQ(Access::toast_expiry(*v.view), 7516.0);
}

// A preset service that finishes one export at a chosen tick.
class ScriptedIo final : public PresetIo {
public:
    // The events that poll hands out, oldest first. A test pushes one before the tick that should
    // see it.
    std::vector<PresetIoEvent> queue;
    void export_text(std::string_view, std::string_view) override {}
    void import() override {}
    bool take_drop(std::span<const uint32_t>) override { return false; }
    bool can_share() const override { return false; }
    Status share(std::string_view) override { return fail("no"); }
    // Returns and removes the front event, or nothing when the queue is empty.
    std::optional<PresetIoEvent> poll() override {
        if (queue.empty()) return std::nullopt;
        PresetIoEvent e = queue.front();
        queue.erase(queue.begin());
        return e;
    }
};

TEST(EditorViewToast, ANewMessageInTheTickThatEndsTheOldOneStays) {
    ViewRig v;
    auto io = std::make_shared<ScriptedIo>();
    v.state.set_preset_io(io);
    v.state.set_status("old");
    v.tick(0);
    io->queue.push_back({PresetIoEvent::Kind::Exported, "Pad.preset"});
    // "old", shown from tick 0, expires at 1500 in the same tick that polls the export. The new
    // message takes over with its own 1500, to 3000.
    v.tick(1500);
    EXPECT_EQ(v.state.status(), "Exported \u201cPad.preset\u201d");
    EXPECT_EQ(Access::toast(*v.view), "Exported \u201cPad.preset\u201d");
    EXPECT_EQ(Access::toast_expiry(*v.view), 3000.0);
    io->queue.push_back({PresetIoEvent::Kind::Failed, "Couldn't export: disk full"});
    // A failure polled at the next tick replaces the status at once.
    v.tick(1516);
    EXPECT_EQ(v.state.status(), "Couldn't export: disk full");
}

TEST(EditorViewToast, AMessageSetWhileClosedShowsWhenTheWindowOpens) {
    ViewRig v;
    // With the view closed the status waits, and it is timed from the first tick after reopening:
    // 5000 + 1500 = 6500.
    v.view.reset();
    v.state.set_status("Random presets aren't available yet");
    v.open();
    v.tick(5000);
    EXPECT_EQ(Access::toast_expiry(*v.view), 6500.0);
    v.tick(6500);
    EXPECT_FALSE(v.state.status());
}

// ---- modals ----

struct OverlayLog {
    // "press", "release", "move", ... ("other press" for a button but the primary one).
    std::vector<std::string> events;
};

// An overlay at a fixed rectangle that logs each event it is handed. When reply and polled are
// set, they decide what it answers.
class FakeOverlay final : public Overlay {
public:
    FakeOverlay(core::Rect rect, OverlayLog& log, std::optional<core::Rect> opaque = {})
        : rect_(rect), opaque_(opaque), log_(log) {}
    std::function<OverlayReply(const InputEvent&)> reply;
    std::function<OverlayReply()> polled;
    bool keys = false;

    core::Rect bounds() const override { return rect_; }
    void paint(cairo_t*, const text::Transform&) const override {}
    // Every point reports cursor 7, so cursor_at shows when this overlay is the one answering.
    CursorKind cursor_at(float, float) const override { return 7; }
    OverlayReply handle_event(const InputEvent& e, EditorState&) override {
        // The names are indexed by the alternative index of InputEvent::Data, so this list must
        // follow that variant's order.
        static const char* const NAMES[] = {"drop",  "data",  "press", "release", "move",
                                            "leave", "wheel", "key",   "cancel"};
        // Events of a button other than the primary one are logged with "other " in front.
        log_.events.push_back(std::string(is_other_button(e) ? "other " : "") +
                              NAMES[e.data.index()]);
        return reply ? reply(e) : OverlayReply::none();
    }
    std::optional<core::Rect> opaque_rect() const override { return opaque_; }
    bool takes_keys() const override { return keys; }
    OverlayReply poll(EditorState&) override { return polled ? polled() : OverlayReply::none(); }

private:
    core::Rect rect_;
    std::optional<core::Rect> opaque_;
    OverlayLog& log_;
};

TEST(EditorViewModal, APressOutsideClosesItAndIsNotDelivered) {
    ViewRig v;
    OverlayLog log;
    v.view->push_modal(v.state, std::make_unique<FakeOverlay>(core::Rect{150, 100, 100, 60}, log));
    EXPECT_TRUE(v.view->has_modal());
    // The press outside the overlay closes it, and neither the press nor its release reaches the
    // overlay or the knob, so CUT stays at 0.5.
    v.press(v.at(C_CUT));
    v.release(v.at(C_CUT));
    EXPECT_FALSE(v.view->has_modal());
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(v.state.model().value(CUT), 0.5f);
    // The next press reaches the control.
    v.press(v.at(C_CUT), {false, false, true, true});
    v.release(v.at(C_CUT));
    v.state.set_param(CUT, 0.9f);
    v.input(InputEvent::Wheel{{}, v.at(C_CUT), {0, -1}});
    EXPECT_FLOAT_EQ(v.state.model().value(CUT), 0.89f);
}

TEST(EditorViewModal, RoutesInputToTheTopOverlayOnly) {
    ViewRig v;
    OverlayLog bottom_log, top_log;
    v.view->push_modal(v.state,
                       std::make_unique<FakeOverlay>(core::Rect{0, 0, 300, 200}, bottom_log));
    auto top = std::make_unique<FakeOverlay>(core::Rect{100, 50, 100, 60}, top_log);
    top->keys = true;
    v.view->push_modal(v.state, std::move(top));
    EXPECT_TRUE(v.view->top_takes_keys());
    // Inside the top overlay its cursor 7 shows. Outside it the answer is 0, not the lower
    // overlay's 7.
    v.move({150, 80});
    EXPECT_EQ(v.view->cursor_at(v.state), 7);
    v.move({10, 10});
    EXPECT_EQ(v.view->cursor_at(v.state), 0);
    v.press({150, 80});
    v.release({10, 10});                                // a release anywhere
    v.input(InputEvent::Wheel{{}, {10, 10}, {0, 1}});   // outside: not delivered
    v.input(InputEvent::Wheel{{}, {150, 80}, {0, 1}});  // inside
    v.key(NamedKey::Enter);
    v.input(InputEvent::Leave{});
    v.press({150, 80});
    v.input(InputEvent::Cancel{});  // delivered: it ends the press the overlay holds
    // The top overlay gets both moves, the press, the release made anywhere, the wheel inside, the
    // key, the second press and the cancel. Leave and the outside wheel do not reach it, and the
    // bottom overlay gets nothing.
    EXPECT_EQ(top_log.events, (std::vector<std::string>{"move", "move", "press", "release", "wheel",
                                                        "key", "press", "cancel"}));
    EXPECT_TRUE(bottom_log.events.empty());
    // Escape closes only the top one.
    v.key(NamedKey::Escape);
    // Escape pops only the top overlay, leaving one that does not take keys.
    EXPECT_EQ(Access::modal_depth(*v.view), 1u);
    EXPECT_FALSE(v.view->top_takes_keys());
    v.key(NamedKey::Escape, false);  // a release is the overlay's
    // The key release after Escape goes to the remaining overlay and is logged as "key".
    EXPECT_EQ(bottom_log.events, (std::vector<std::string>{"key"}));
    v.key(NamedKey::Escape);
    EXPECT_FALSE(v.view->has_modal());
}

TEST(EditorViewModal, PushingTheFirstModalEndsHoverAndTooltip) {
    // Hover and tooltip are set up on the knob before the modal opens.
    ViewRig v;
    v.tick(0);
    v.move(v.at(C_CUT));
    v.tick(500);
    ASSERT_EQ(Access::tooltip(*v.view), "Cut  0.50");
    v.render();
    ASSERT_TRUE(v.look(C_CUT).hover);
    OverlayLog log;
    v.view->push_modal(v.state, std::make_unique<FakeOverlay>(core::Rect{150, 100, 100, 60}, log));
    // Pushing the first modal drops the tooltip and repaints the knob without its hover look.
    EXPECT_EQ(Access::tooltip(*v.view), std::nullopt);
    const auto rects = v.render();
    EXPECT_NE(std::find(rects.begin(), rects.end(), v.device(C_CUT)), rects.end());
    EXPECT_FALSE(v.look(C_CUT).hover);
}

TEST(EditorViewModal, PushingDuringADragEndsTheGesture) {
    ViewRig v;
    const Point c = v.at(C_CUT);
    // Dragging 20 points up puts CUT at 0.6 with its gesture open.
    v.press(c);
    v.move({c.x, c.y - 20});
    ASSERT_TRUE(v.state.model().gesture_open(CUT));
    OverlayLog log;
    v.view->push_modal(v.state, std::make_unique<FakeOverlay>(core::Rect{150, 100, 100, 60}, log));
    // The push closes the gesture. Later moves and the release change nothing, so CUT stays at
    // 0.6.
    EXPECT_FALSE(v.state.model().gesture_open(CUT));
    v.move({c.x, c.y - 40});
    v.release({c.x, c.y - 40});
    EXPECT_FLOAT_EQ(v.state.model().value(CUT), 0.6f);
}

using Events = std::vector<std::string>;

// A faceplate-sized overlay with a smaller one on top, each logging what reaches it; setup
// readies the top one before it opens.
struct StackRig {
    // The top overlay sits inside the base one, so a point such as (150, 80) hits the top and (20,
    // 20) hits only the base.
    ViewRig v;
    OverlayLog base_log, top_log;
    explicit StackRig(const std::function<void(FakeOverlay&)>& setup = {}) {
        v.view->push_modal(v.state,
                           std::make_unique<FakeOverlay>(core::Rect{0, 0, 300, 200}, base_log));
        auto top = std::make_unique<FakeOverlay>(core::Rect{100, 50, 100, 60}, top_log);
        // setup runs before the push, so reply and polled are in place from the first event.
        if (setup) setup(*top);
        v.view->push_modal(v.state, std::move(top));
    }
};

// Whatever is stacked over the overlay that holds the primary press (a menu an action opens, one
// the overlay's own step opens, one its poll opens at a tick) ends the press there: the owner
// gets a Cancel, the overlay under it nothing, and the rest of the press reaches no one, the
// owner included once it is on top again.
TEST(EditorViewModal, AnOverlayStackedOverThePressOwnerCancelsItsPress) {
    // How the menu gets stacked over the top overlay while that overlay holds the press.
    enum class How { Action, Reply, Poll };
    struct Case {
        const char* what;
        How how;
        Events owner;
    };
    // In the Reply case the owner logs one more move, because the move that makes it push the menu
    // reaches it first.
    const Case cases[] = {
        {"an action pushes a menu", How::Action, {"press", "move", "cancel", "move"}},
        {"the owner's step pushes one", How::Reply, {"press", "move", "move", "cancel", "move"}},
        {"the owner's poll pushes one", How::Poll, {"press", "move", "cancel", "move"}},
    };
    for (const Case& c : cases) {
        OverlayLog menu_log;
        const auto menu = [&] {
            return std::make_unique<FakeOverlay>(core::Rect{120, 60, 40, 40}, menu_log);
        };
        bool open_menu = false;
        StackRig r([&](FakeOverlay& owner) {
            owner.reply = [&](const InputEvent& e) {
                const bool move = std::holds_alternative<InputEvent::Move>(e.data);
                // Pushes a menu only in its own case and only while open_menu is set, so exactly
                // one push happens.
                return c.how == How::Reply && open_menu && move ? OverlayReply::push(menu())
                                                                : OverlayReply::none();
            };
            owner.polled = [&] {
                return c.how == How::Poll && open_menu ? OverlayReply::push(menu())
                                                       : OverlayReply::none();
            };
        });
        ViewRig& v = r.v;
        v.press({150, 80});
        v.move({150, 85});
        // open_menu is set only for the one step that stacks the menu.
        open_menu = true;
        if (c.how == How::Action) v.view->push_modal(v.state, menu());
        if (c.how == How::Reply) v.move({150, 90});
        if (c.how == How::Poll) v.tick(16);
        open_menu = false;
        // Base, owner and menu are now stacked.
        ASSERT_EQ(Access::modal_depth(*v.view), 3u) << c.what;
        // The menu's hover, then the release of the press it covered: nowhere.
        v.move({140, 70});
        v.release({140, 70});
        // Escape pops the menu. The owner is on top again and gets the next move, but not the
        // release of its ended press.
        v.key(NamedKey::Escape);
        ASSERT_EQ(Access::modal_depth(*v.view), 2u) << c.what;
        v.move({150, 80});
        v.release({150, 80});
        // The expected owner log ends with the cancel and that one later move.
        EXPECT_EQ(r.top_log.events, c.owner) << c.what;
        EXPECT_EQ(menu_log.events, Events{"move"}) << c.what;
        EXPECT_TRUE(r.base_log.events.empty()) << c.what;
    }
}

// A primary press that ends without its release ends at its owner alone, with a Cancel: the
// pointer lost, the owner popped, the view closed, a move with the button up or a second press.
// Under the press no other button's press reaches anything; the release that never came, when
// it comes, reaches nothing either.
TEST(EditorViewModal, ThePressOwnerAloneGetsTheEndOfItsPress) {
    struct Case {
        const char* what;
        std::function<void(ViewRig&)> end;
        Events owner;
    };
    // What the owner logs in every case up to the end: its press and move, the other button's
    // release and the cancel. The other button's press is not delivered.
    const Events held = {"press", "move", "other release", "cancel"};
    // Appends what reaches the owner after the cancel in a given case.
    const auto then = [&](const Events& more) {
        Events e = held;
        e.insert(e.end(), more.begin(), more.end());
        return e;
    };
    const Case cases[] = {
        {"the pointer lost", [](ViewRig& v) { v.input(InputEvent::Cancel{}); }, held},
        {"the owner closed by Escape", [](ViewRig& v) { v.key(NamedKey::Escape); }, held},
        {"the view closed", [](ViewRig& v) { v.view->close(v.state); }, held},
        {"a move with the button up",
         [](ViewRig& v) {
             // A move that reports the button up ends the press, and the move itself is then
             // delivered.
             v.input(InputEvent::Move{{}, {150, 85}, true});
         },
         then({"move"})},
        {"a second press",
         [](ViewRig& v) {
             // A second primary press ends the first; the new press and the later release are
             // delivered as usual.
             v.press({150, 85});
         },
         then({"press", "release"})},
    };
    for (const Case& c : cases) {
        StackRig r;
        ViewRig& v = r.v;
        v.press({150, 80});
        v.move({150, 85});
        // A right-button press and release while the primary press is held.
        v.input(InputEvent::Press{{}, {150, 85}, {PointerButton::Right, 0}});
        v.input(InputEvent::Release{{}, {150, 85}, {PointerButton::Right, 0}});
        c.end(v);
        // Sends the release that never came, if an overlay is still open to receive it.
        if (v.view->has_modal()) v.release({150, 85});
        EXPECT_EQ(r.top_log.events, c.owner) << c.what;
        EXPECT_TRUE(r.base_log.events.empty()) << c.what;
    }

    // A press beside the top overlay closes it and is no one's: its release reaches nothing.
    StackRig r;
    // A press beside the top overlay pops it, and the base under it gets neither the press nor its
    // release.
    r.v.press({20, 20});
    EXPECT_EQ(Access::modal_depth(*r.v.view), 1u);
    r.v.release({20, 20});
    EXPECT_TRUE(r.base_log.events.empty());
    EXPECT_TRUE(r.top_log.events.empty());
}

TEST(EditorViewModal, RepliesDamagePushReplaceAndClose) {
    ViewRig v;
    OverlayLog log;
    auto first = std::make_unique<FakeOverlay>(core::Rect{100, 50, 50, 40}, log);
    OverlayLog second_log;
    // Wheel asks for two small damage rectangles, Move asks for a repaint of the whole overlay,
    // and any other event pushes a second overlay.
    first->reply = [&](const InputEvent& e) {
        if (std::holds_alternative<InputEvent::Wheel>(e.data))
            return OverlayReply::damage_rects({{110, 60, 5, 5}, {120, 60, 5, 5}});
        if (std::holds_alternative<InputEvent::Move>(e.data)) return OverlayReply::repaint();
        return OverlayReply::push(
            std::make_unique<FakeOverlay>(core::Rect{10, 10, 20, 20}, second_log));
    };
    v.view->push_modal(v.state, std::move(first));
    v.settle();
    // The two 5 by 5 rectangles at x 110 and x 120 come back as one rectangle 15 wide.
    v.input(InputEvent::Wheel{{}, {120, 70}, {0, 1}});
    EXPECT_EQ(v.render(), (std::vector<DeviceRect>{{110, 60, 15, 5}}));  // merged under it
    v.move({120, 70});
    // A repaint damages the overlay's whole bounds.
    EXPECT_EQ(v.render(), (std::vector<DeviceRect>{{100, 50, 50, 40}}));
    v.press({120, 70});
    // The press reply pushed the second overlay.
    EXPECT_EQ(Access::modal_depth(*v.view), 2u);
    // The overlay it pushed covers the press, which ends there.
    EXPECT_EQ(log.events, (std::vector<std::string>{"wheel", "move", "press", "cancel"}));
    // The new top polls; a Close pops it.
    int polls = 0;
    // Pushed as a third overlay. Its poll answers Close, which pops it back to a depth of 2.
    auto replaced = std::make_unique<FakeOverlay>(core::Rect{20, 20, 20, 20}, second_log);
    replaced->polled = [&] {
        ++polls;
        return OverlayReply::close();
    };
    v.view->push_modal(v.state, std::move(replaced));
    v.tick(16);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(Access::modal_depth(*v.view), 2u);
    // Closing the view pops every modal. Neither overlay gets a cancel, because neither holds a
    // press.
    v.view->close(v.state);
    // Neither holds a press that closing would end.
    EXPECT_EQ(log.events.size(), 4u);
    EXPECT_TRUE(second_log.events.empty());
    EXPECT_FALSE(v.view->has_modal());
}

TEST(EditorViewModal, OpaqueOverlaysAbsorbDamageUntilThePanelTurnsTranslucent) {
    ViewRig v;
    OverlayLog log;
    // The overlay says it is opaque over its whole rectangle, so the CUT change under it repaints
    // nothing.
    v.view->push_modal(v.state, std::make_unique<FakeOverlay>(core::Rect{0, 0, 60, 60}, log,
                                                              core::Rect{0, 0, 60, 60}));
    v.settle();
    v.rig.link->host_changes = {{CUT, 0.9f}};
    v.tick(16);
    EXPECT_TRUE(v.render().empty());

    Palette p = v.state.palette();
    // Makes palette entry 0 translucent so that the opaque region no longer hides the faceplate;
    // the next render repaints the whole 300 by 200 frame.
    p[0].a = 200;
    v.state.set_palette(p);
    v.tick(32);
    EXPECT_EQ(v.render(), (std::vector<DeviceRect>{{0, 0, 300, 200}}));
    v.rig.link->host_changes = {{CUT, 0.1f}};
    v.tick(48);
    // From then on, damage under the panel reaches the screen again.
    EXPECT_EQ(v.render(), (std::vector<DeviceRect>{v.device(C_CUT)}));
}

TEST(OverlayReplyMerge, ActionsWinThenNoneYieldsThenDamageJoins) {
    struct Case {
        const char* what;
        std::function<OverlayReply()> a, b;
        OverlayReply::Kind kind;
        size_t rects;
    };
    // Builds a reply that damages one unit rectangle at x, so the merged order can be read back.
    const auto damage = [](float x) {
        return [x] { return OverlayReply::damage_rects({{x, 0, 1, 1}}); };
    };
    // Wraps a no-argument reply factory such as close or none.
    const auto of = [](OverlayReply (*f)()) { return [f] { return f(); }; };
    // Close wins over damage on either side and drops its rectangles. None yields to the other
    // side, and repaint wins over damage.
    const Case cases[] = {
        {"damage then close", damage(1), of(OverlayReply::close), OverlayReply::Kind::Close, 0},
        {"close then damage", of(OverlayReply::close), damage(1), OverlayReply::Kind::Close, 0},
        {"two damage lists", damage(1), damage(2), OverlayReply::Kind::Damage, 2},
        {"none then damage", of(OverlayReply::none), damage(2), OverlayReply::Kind::Damage, 1},
        {"damage then none", damage(1), of(OverlayReply::none), OverlayReply::Kind::Damage, 1},
        {"repaint then damage", of(OverlayReply::repaint), damage(1), OverlayReply::Kind::Repaint,
         0},
        {"none then none", of(OverlayReply::none), of(OverlayReply::none), OverlayReply::Kind::None,
         0},
    };
    for (const Case& c : cases) {
        const OverlayReply r = OverlayReply::merge(c.a(), c.b());
        EXPECT_EQ(r.kind, c.kind) << c.what;
        EXPECT_EQ(r.damage.size(), c.rects) << c.what;
    }
    // Joined damage keeps the first reply's rectangles ahead of the second's.
    const OverlayReply joined = OverlayReply::merge(damage(1)(), damage(2)());
    EXPECT_EQ(joined.damage[0].x, 1.0f);
    EXPECT_EQ(joined.damage[1].x, 2.0f);
}

// ---- actions ----

TEST(EditorViewActions, CommandsWithNothingBehindThemSayWhy) {
    ViewRig v;
    // Without presets the arrow reports why in the status. The program name opens nothing when
    // there is no user store.
    v.click({20, 159});  // the preset bar's previous arrow
    EXPECT_EQ(v.state.status(), "No presets yet");
    v.click(v.at(C_PROGRAM));  // its name: without a user store there is nothing to browse
    EXPECT_FALSE(v.view->has_modal());
    // Actions queued on the model run in process_events. SavePreset without a store fails with "no
    // presets".
    v.state.model().actions().push_back(make_action(ActionKind::SavePreset, C_PROGRAM));
    v.view->process_events(v.state);
    EXPECT_EQ(v.state.status(), "no presets");
    // The value menu is served even though no binding asks for it.
    v.state.model().actions().push_back(make_action(ActionKind::ValueMenu, C_ON, 0, ON));
    v.view->process_events(v.state);
    const std::vector<std::string> modals = v.view->describe_modals();
    ASSERT_EQ(modals.size(), 1u);
    EXPECT_EQ(modals[0].rfind("list 2 rows [100 77 ", 0), 0u) << modals[0];
    EXPECT_TRUE(modals[0].ends_with(" 42] selected 0")) << modals[0];
    v.input(InputEvent::KeyInput{Key::named(NamedKey::Escape), {}, true});
    EXPECT_FALSE(v.view->has_modal());
    v.state.set_param(CUT, 1.0f);
    // Init returns CUT to its 0.5 default and clears modified.
    v.state.model().actions().push_back(make_action(ActionKind::Init, C_PROGRAM));
    v.view->process_events(v.state);
    EXPECT_EQ(v.state.model().value(CUT), 0.5f);
    EXPECT_FALSE(v.state.presets().modified());
}

TEST(EditorViewActions, PresetCommandsRunThroughTheState) {
    ViewRig v;
    v.state.set_presets(std::make_unique<MemoryPresetStore>(), TWO_PRESETS);
    // Stepping back from Init wraps to the last factory preset.
    v.click({20, 159});  // previous from Init: the last preset
    EXPECT_EQ(v.state.presets().origin().name, "Bright");
    EXPECT_EQ(v.state.status(), std::nullopt);
    // Next wraps to the first preset, "Deep", whose text sets CUT to 0.2.
    v.click({145, 159});  // next, wrapping
    EXPECT_EQ(v.state.presets().origin().name, "Deep");
    EXPECT_EQ(v.state.model().value(CUT), 0.2f);

    // SAVE replaces the user preset of its name, which the store holds.
    ASSERT_TRUE(
        SharedPresetStore(v.state.presets().store()).save({std::nullopt, "Deep"}, "name = x\n"));
    // With a user place and a stored preset of the same name, SavePreset replaces that preset and
    // reports its name.
    v.state.presets().set_place(PresetPlace::user(std::nullopt));
    v.state.model().actions().push_back(make_action(ActionKind::SavePreset, C_PROGRAM));
    v.view->process_events(v.state);
    EXPECT_EQ(v.state.status(),
              "Saved \u201c"
              "Deep\u201d");

    // The random preset gets the name "Random" and no place.
    v.state.model().actions().push_back(make_action(ActionKind::RandomPreset, C_PROGRAM));
    v.view->process_events(v.state);
    EXPECT_EQ(v.state.presets().origin().name, "Random");
    EXPECT_TRUE(v.state.presets().origin().place.is_none());
}

TEST(EditorViewActions, APanelOpensFromItsRegisteredFactory) {
    ViewRig v;
    OverlayLog log;
    int made = 0;
    v.state.set_panel(C_HEADROOM, [&](EditorState&, ControlId) -> std::unique_ptr<Overlay> {
        ++made;
        return std::make_unique<FakeOverlay>(core::Rect{0, 0, 10, 10}, log);
    });
    // Only the control with a registered factory opens a panel: one factory call and one modal.
    v.state.model().actions().push_back(make_action(ActionKind::Panel, C_HEADROOM));
    v.state.model().actions().push_back(make_action(ActionKind::Panel, C_CUT));  // none registered
    v.view->process_events(v.state);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(Access::modal_depth(*v.view), 1u);
}

TEST(EditorViewActions, TheLevelCommandMatchesTheLastTickedPeak) {
    ViewRig v;
    // The link gets telemetry and a writer, and the peak of 0.5 for pair 1 is taken in at the next
    // tick.
    v.rig.link->telemetry.emplace(0u);
    bridge::TelemetryWriter writer = v.rig.link->telemetry->writer();
    writer.meter_max(1, 0.5f, 0.5f);
    v.tick(16);
    v.rig.sent();
    // The headroom command reads that peak and matches it to -3 dB, about 1.416 as worked in the
    // state test, sending begin, value and end.
    v.click(v.at(C_HEADROOM));
    EXPECT_NEAR(v.state.model().value(GAIN), std::pow(10.0f, -3.0f / 20.0f) / 0.5f, 1e-6f);
    EXPECT_EQ(v.rig.sent().size(), 3u);
}

// ---- bad and odd input ----

TEST(EditorViewInput, PointerInputThatIsNotANumberOrHugeNeverLeavesAGestureOpen) {
    ViewRig v;
    const Point c = v.at(C_CUT);
    // NaN and huge points hit no control, and a NaN wheel anywhere changes nothing.
    for (Point p : {Point{NAN, NAN}, Point{1e30f, -1e30f}, Point{-3e38f, 3e38f}}) {
        v.press(p);
        v.move(p);
        v.release(p);
        v.input(InputEvent::Wheel{{}, p, {NAN, NAN}});
    }
    // A NaN wheel on the knob is ignored, and a huge notch count clamps CUT to 1.0.
    v.input(InputEvent::Wheel{{}, c, {NAN, NAN}});
    v.input(InputEvent::Wheel{{}, c, {0, 3e38f}});
    EXPECT_EQ(v.state.model().value(CUT), 1.0f);
    v.press(c);
    // A drag through huge and NaN positions ends at 0.0, and the release closes the gesture.
    v.move({c.x, 3e38f});
    v.move({NAN, NAN});
    v.move({c.x, -3e38f});
    v.release({NAN, NAN});
    EXPECT_EQ(v.state.model().value(CUT), 0.0f);
    EXPECT_FALSE(v.state.model().any_gesture_open());
    // Rendering after such input must still work.
    v.render();
}

TEST(EditorViewInput, LosingTheFocusOrClosingEndsADrag) {
    for (bool close : {false, true}) {
        ViewRig v;
        // C_PAN is a fader, and a 20-point drag opens PAN's gesture.
        const Point c = v.at(C_PAN);
        v.press(c);
        v.move({c.x, c.y - 20});
        ASSERT_TRUE(v.state.model().gesture_open(PAN));
        v.rig.sent();
        if (close)
            v.view->close(v.state);
        else
            v.input(InputEvent::Cancel{});
        EXPECT_FALSE(v.state.model().gesture_open(PAN));
        // Either way, the open gesture ends with a single end event.
        EXPECT_EQ(v.rig.sent(), (std::vector<bridge::BridgeEvent>{end_event(PAN)}));
    }
}

// A drag whose release went elsewhere (the window was hidden meanwhile) ends at the first sign
// of it, its gesture closed at the value it reached; the moves after it change nothing.
TEST(EditorViewInput, ADragWhoseReleaseWentElsewhereEndsAtTheFirstSignOfIt) {
    struct Case {
        const char* what;
        InputEvent::Data sign;
    };
    const Case cases[] = {
        {"a move with the primary button up", InputEvent::Move{{}, {150, 100}, true}},
        {"a second primary press (on no control)", InputEvent::Press{{}, {150, 100}, {}}},
    };
    for (const Case& c : cases) {
        ViewRig v;
        const Point knob = v.at(C_CUT);
        v.press(knob);
        v.move({knob.x, knob.y - 20});
        ASSERT_FLOAT_EQ(v.state.model().value(CUT), 0.6f) << c.what;
        v.rig.sent();
        // The sign ends the gesture at 0.6 and sends only its end.
        v.input(c.sign);
        EXPECT_FALSE(v.state.model().gesture_open(CUT)) << c.what;
        EXPECT_EQ(v.rig.sent(), (std::vector<bridge::BridgeEvent>{end_event(CUT)})) << c.what;
        // The rest of the lost drag is ignored: CUT stays at 0.6 and nothing is sent.
        v.move({knob.x, knob.y - 60});
        v.release({knob.x, knob.y - 60});
        EXPECT_FLOAT_EQ(v.state.model().value(CUT), 0.6f) << c.what;
        EXPECT_TRUE(v.rig.sent().empty()) << c.what;
    }
}

TEST(EditorViewInput, TheFirstTickMixesTheTimeIntoTheRandomState) {
    ViewRig v;
    v.state.set_random_state(5);
    v.tick(1234.5);
    // The first tick XORs the bit pattern of its time into the random state, and later ticks leave
    // it alone.
    EXPECT_EQ(v.state.random_state(), 5 ^ std::bit_cast<uint64_t>(1234.5));
    v.tick(2000);
    EXPECT_EQ(v.state.random_state(), 5 ^ std::bit_cast<uint64_t>(1234.5));
}

// ---- the framework with spy bindings ----

// Records the kinds of the events its control receives, and the paths of files dropped on it.
class SpyBinding final : public Controller {
public:
    // seen collects the variant index of each event. dropped, when given, collects the paths of
    // FilesDropped events.
    explicit SpyBinding(std::vector<size_t>& seen, std::vector<std::string>* dropped = nullptr)
        : seen_(seen), dropped_(dropped) {}
    void on_event(const core::WidgetEvent& e, model::ParamModel&) override {
        seen_.push_back(e.data.index());
        if (const auto* files = std::get_if<core::WidgetEvent::FilesDropped>(&e.data);
            files && dropped_)
            dropped_->insert(dropped_->end(), files->paths.begin(), files->paths.end());
    }
    ControlVisual visual(const model::ParamModel&) const override { return {}; }
    std::span<const uint32_t> params() const override { return {}; }
    std::optional<std::string> tooltip(const model::ParamModel&) const override { return "spy"; }
    // A cursor of its own, 5, so tests can tell when the binding answered cursor_at.
    uint8_t cursor() const override { return 5; }
    // Accepts any control it is bound to.
    std::optional<std::string> bind(const core::ControlSpec&, std::span<const model::ParamSpec>,
                                    const core::Layout&) override {
        return std::nullopt;
    }

private:
    std::vector<size_t>& seen_;
    std::vector<std::string>* dropped_;
};

// A canvas with a spy binding and its own live widget, beside a spy button.
struct SpyRig {
    std::vector<size_t> canvas_seen, button_seen;
    std::vector<std::string> canvas_dropped, button_dropped;
    int synced = 0;
    core::Layout layout;
    std::unique_ptr<StateRig> rig;
    std::unique_ptr<EditorView> view;

    // A live widget for the canvas that counts its syncs; only the first sync reports a change.
    class Drawn final : public LiveWidget {
    public:
        explicit Drawn(int& synced) : synced_(synced) {}
        bool sync(const EditorState&) override { return ++synced_ == 1; }
        void draw(cairo_t*, const core::Rect&, const text::Transform&,
                  const core::ControlState&) const override {}

    private:
        int& synced_;
    };

    // A 100 by 100 layout with the canvas at (0, 0, 50, 50) and the spy button at (60, 0, 20, 20).
    // register_widget decides whether the canvas gets a widget.
    explicit SpyRig(bool register_widget) {
        layout.width = 100;
        layout.height = 100;
        layout.controls = {control(0, ControlKind::Canvas, "pad", {0, 0, 50, 50}),
                           control(1, ControlKind::Button, "spy", {60, 0, 20, 20})};
        rig = std::make_unique<StateRig>(
            layout, bindings_of(std::make_unique<SpyBinding>(canvas_seen, &canvas_dropped),
                                std::make_unique<SpyBinding>(button_seen, &button_dropped)));
        if (register_widget)
            rig->state->set_widget(
                0, [this](EditorState&) { return std::make_unique<Drawn>(synced); });
    }
    // Opens a view with no faceplate background.
    void open() {
        view = std::make_unique<EditorView>(*rig->state, core::FaceplateSource::create(nullptr));
    }
    void input(double t, InputEvent::Data d) { view->handle_input(*rig->state, {t, std::move(d)}); }
};

TEST(EditorViewFramework, ACanvasWithoutAWidgetStopsWhenTheWindowOpens) {
    // The state accepts a canvas without a widget, and the view stops when it opens.
    SpyRig bare(false);  // the state itself is fine
    try {
        bare.open();
        ADD_FAILURE() << "no stop";
    } catch (const base::RuleError& e) {
        EXPECT_STREQ(e.what(),
                     "control \"canvas.pad\" has nothing to paint it: give it a widget with "
                     "EditorState::set_widget");
    }
    SpyRig drawn(true);
    drawn.open();
    // The first tick syncs the registered widget.
    drawn.view->tick(*drawn.rig->state, 0);
    EXPECT_GE(drawn.synced, 1);
}

TEST(EditorViewFramework, TheTrackersEventsReachTheBindingsInOrder) {
    SpyRig s(true);
    s.open();
    s.input(0, InputEvent::Move{{}, {10, 10}});
    EXPECT_EQ(s.view->cursor_at(*s.rig->state), 5);  // the binding's own cursor
    // Tick 500 is past the hover hold, so the canvas gets HoverHold before the press.
    s.view->tick(*s.rig->state, 500);
    s.input(510, InputEvent::Press{{}, {10, 10}, {}});
    s.input(520, InputEvent::Move{{}, {10, 20}});
    s.input(530, InputEvent::Release{{}, {10, 20}, {}});
    s.input(540, InputEvent::KeyInput{Key::character(U'a'), {}, true});
    // The move to (70, 10) leaves the canvas and enters the button.
    s.input(550, InputEvent::Move{{}, {70, 10}});
    using W = core::WidgetEvent;
    // Turns a WidgetEvent alternative into its variant index, to compare with what the spies
    // recorded.
    const auto kind = [](auto alternative) { return W::Data(std::move(alternative)).index(); };
    EXPECT_EQ(s.canvas_seen,
              (std::vector<size_t>{kind(W::HoverEnter{}), kind(W::HoverMove{}),
                                   kind(W::HoverHold{}), kind(W::Press{}), kind(W::DragStart{}),
                                   kind(W::DragMove{}), kind(W::Release{}), kind(W::DragEnd{}),
                                   kind(W::KeyInput{}), kind(W::HoverLeave{})}));
    EXPECT_EQ(s.button_seen, (std::vector<size_t>{kind(W::HoverEnter{}), kind(W::HoverMove{})}));
}

// Files that are not presets go to the control under the drop, whole; a preset file is the
// editor's own: it reaches no control, and a failed read says why.
TEST(EditorViewFramework, ADropThatIsNotAPresetGoesToTheControlUnderIt) {
    SpyRig s(true);
    s.open();
    EditorState& state = *s.rig->state;
    // Both non-preset files go together to the canvas under (10, 10), and no status is set.
    s.input(0, InputEvent::DropFiles{{"/tmp/notes.txt", "/tmp/take.wav"}, {10, 10}});
    EXPECT_EQ(s.canvas_dropped, (std::vector<std::string>{"/tmp/notes.txt", "/tmp/take.wav"}));
    EXPECT_TRUE(s.button_dropped.empty());
    EXPECT_FALSE(state.status());

    // At (70, 10) the drop goes to the button instead.
    s.input(10, InputEvent::DropFiles{{"/tmp/notes.txt"}, {70, 10}});
    EXPECT_EQ(s.button_dropped, (std::vector<std::string>{"/tmp/notes.txt"}));
    EXPECT_EQ(s.canvas_dropped.size(), 2u);

    // A preset path is read by the editor rather than handed to a control, and its failure shows
    // in the status.
    s.input(20, InputEvent::DropFiles{{"/nonexistent/x.preset"}, {10, 10}});
    EXPECT_EQ(state.status(), "Couldn't import: No such file or directory (os error 2)");
    EXPECT_EQ(s.canvas_dropped.size(), 2u);
    EXPECT_EQ(s.button_dropped.size(), 1u);
}

// ---- telemetry ----

struct TelemetryRig : ViewRig {
    std::optional<bridge::TelemetryWriter> writer;
    // One block of 256 frames per channel, refilled on each publish.
    std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);
    uint32_t phase = 0;

    TelemetryRig() {
        rig.link->telemetry.emplace(0u);
        writer.emplace(rig.link->telemetry->writer());
    }
    // Fills both channels with the same sine at the given amplitude, continuing its phase, and
    // publishes the block with that amplitude as the channel peaks.
    void publish(float amplitude) {
        for (size_t i = 0; i < left.size(); ++i, ++phase)
            left[i] = right[i] = amplitude * std::sin(static_cast<float>(phase) * 0.05f);
        const float* channels[] = {left.data(), right.data()};
        writer->publish(channels, 2, 256, {amplitude, amplitude}, amplitude);
    }
};

TEST(EditorViewTelemetry, MetersAndScopeFollowTheAudioSide) {
    TelemetryRig v;
    // Sets no source for the meter.
    v.state.set_meter_source(C_LEVEL, std::nullopt);
    v.settle();
    v.publish(0.5f);
    v.tick(16);
    const MeterSlot& slot = v.state.live().meters[0];
    EXPECT_EQ(slot.version, 1u);
    EXPECT_EQ(slot.published.channels, 2u);
    // A peak of 0.5 is 20·log10(0.5), about -6.02 dB.
    EXPECT_NEAR(slot.published.level[0], 20 * std::log10(0.5f), 0.01f);
    EXPECT_EQ(v.state.live().scope_generation, 1u);
    // The scope snapshot holds 1024 samples, and pair 1 takes the published peaks.
    EXPECT_EQ(v.state.live().scope_snapshot.size(), 1024u);
    EXPECT_EQ(v.state.live().meter_pairs[1], std::make_pair(0.5f, 0.5f));
    const auto rects = v.render();
    // Both the meter and the scope repaint after the tick.
    for (ControlId id : {C_LEVEL, C_SCOPE})
        EXPECT_NE(std::find(rects.begin(), rects.end(), v.device(id)), rects.end()) << id;
}

TEST(EditorViewTelemetry, AScopeIntervalOf50MsTakesAtMostEveryFourthTick) {
    TelemetryRig v;
    // Ticks come every 16 ms. A scope taken at 0 is followed by the next at 64, the first tick 50
    // ms or more later, and then at 128.
    v.state.live().scope_style.interval_ms = 50;
    std::vector<uint64_t> taken;
    for (int i = 0; i < 12; ++i) {
        v.publish(0.5f);
        v.tick(16.0 * i);
        taken.push_back(v.state.live().scope_generation);
    }
    // Four ticks per generation, as traced above.
    EXPECT_EQ(taken, (std::vector<uint64_t>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
}

TEST(EditorViewTelemetry, AnIdleTickChangesNothing) {
    TelemetryRig v;
    v.settle();
    // With nothing published, four ticks leave no damage, no scope snapshot and no meter version.
    for (int i = 1; i < 5; ++i) v.tick(16.0 * i);
    EXPECT_FALSE(v.view->has_damage());
    EXPECT_TRUE(v.render().empty());
    EXPECT_EQ(v.state.live().scope_generation, 0u);
    EXPECT_EQ(v.state.live().meters[0].version, 0u);
}

}  // namespace
}  // namespace tessiline
