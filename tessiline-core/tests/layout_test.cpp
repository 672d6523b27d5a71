/*
 * Tests the layout queries and the input tracker against one fixture of overlapping, paged
 * controls. Hit testing, page visibility, device-rectangle rounding and page-group lookups are
 * checked with case tables. The tracker is driven by scripts of steps: run hands each step to
 * handle_event, tick, sync_pages or cancel_drag on a fresh InputTracker, and the widget events
 * that come out are compared, in order, with an expected list. PrintTo gives gtest a readable form
 * of those events when the lists differ.
 */
#include "tessiline-core/src/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace tessiline::core {

// Readable failures for the event tables.
void PrintTo(const WidgetEvent& e, std::ostream* os) {
    // NAMES is indexed by the data variant's index, so its order must match the order of
    // WidgetEvent's alternatives. A new alternative needs a name here at the same position.
    static const char* const NAMES[] = {
        "files",    "data",  "press",       "release",    "click",       "drag start", "drag move",
        "drag end", "wheel", "hover enter", "hover move", "hover leave", "hover hold", "key"};
    *os << "{" << e.target << " " << NAMES[e.data.index()];
    // The count goes through int so that a uint8_t prints as a number rather than as a character.
    if (auto* c = std::get_if<WidgetEvent::Click>(&e.data)) *os << " x" << int(c->count);
    if (auto* m = std::get_if<WidgetEvent::DragMove>(&e.data))
        *os << " d(" << m->delta.x << "," << m->delta.y << ")";
    // An empty drop target prints as none, which is how a drag ended by a Cancel input shows.
    if (auto* d = std::get_if<WidgetEvent::DragEnd>(&e.data))
        *os << " on " << (d->drop_target ? std::to_string(*d->drop_target) : "none");
    *os << "}";
}

namespace {

// These are the zoom levels at which the centres of device rectangles are mapped back and
// hit-tested.
constexpr float ZOOM_STEPS[] = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

// The spec's name is its id in decimal. With no page condition, the control is visible whatever
// pages are shown.
ControlSpec control(ControlId id, ControlKind kind, Rect r,
                    std::optional<PageCondition> page = {}) {
    ControlSpec c;
    c.id = id;
    c.kind = kind;
    c.rect = r;
    c.name = std::to_string(id);
    c.page = page;
    return c;
}

// 0 knob; 1 a meter over it; 2 a button overlapping the knob's corner; 3 and 4 share a rect on
// pages 1 and 0 of group 0; 5 a scope over everything; 6 a lone toggle.
Layout fixture() {
    Layout l;
    l.width = 200;
    l.height = 100;
    l.controls = {control(0, ControlKind::Knob, {10, 10, 20, 20}),
                  control(1, ControlKind::Meter, {10, 10, 20, 20}),
                  control(2, ControlKind::Button, {25, 25, 10, 10}),
                  control(3, ControlKind::Toggle, {50, 10, 10, 10}, PageCondition{0, 1}),
                  control(4, ControlKind::Toggle, {50, 10, 10, 10}, PageCondition{0, 0}),
                  control(5, ControlKind::Scope, {0, 0, 200, 100}),
                  control(6, ControlKind::Toggle, {100, 50, 20, 20})};
    // The single page group has index 0 and the name fx. The conditions of controls 3 and 4 and
    // the fx tabs in PageGroupQueries refer to it.
    l.page_groups = {PageGroup{"fx", {}, {40, 0, 40, 40}}};
    return l;
}

// The later of two overlapping hit-testable controls wins. Left and top edges are inside, right
// and bottom edges outside. Meter 1 and scope 5 never count, which is why (24.9, 24.9) gives knob
// 0 and (150, 90) gives nothing. NaN and huge coordinates hit nothing.
TEST(Layout, HitTestFindsTheTopmostVisibleControl) {
    const Layout l = fixture();
    const std::vector<uint16_t> page0 = {0}, page1 = {1}, none = {};
    struct Case {
        Point p;
        // A reference works here because every case names one of the vectors above, and those
        // outlive the table.
        const std::vector<uint16_t>& shown;
        std::optional<ControlId> hit;
    };
    const Case cases[] = {
        {{10, 10}, page0, 0},        // left and top edges are inside
        {{29.9f, 29.9f}, page0, 2},  // the later of two overlapping controls
        {{24.9f, 24.9f}, page0, 0},
        {{30, 15}, page0, std::nullopt},  // right edge is outside
        {{15, 30}, page0, std::nullopt},  // bottom edge is outside
        {{35, 30}, page0, std::nullopt},
        {{55, 15}, page0, 4},
        {{55, 15}, page1, 3},
        {{55, 15}, none, 4},               // no list: page 0 shows
        {{150, 90}, page0, std::nullopt},  // under the scope only
        {{NAN, 15}, page0, std::nullopt},
        {{1e30f, -1e30f}, page0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(l.hit_test(c.p, c.shown), c.hit) << c.p.x << "," << c.p.y;
}

TEST(Layout, VisibilityFollowsTheShownPages) {
    const Layout l = fixture();
    const std::vector<uint16_t> page0 = {0}, page1 = {1}, none = {};
    // A page-1 control needs 1 in the shown list. An empty list still shows page-0 controls and
    // controls with no condition, so it behaves like page 0 being shown.
    EXPECT_FALSE(is_visible(l.controls[3], page0));
    EXPECT_TRUE(is_visible(l.controls[3], page1));
    EXPECT_FALSE(is_visible(l.controls[3], none));
    EXPECT_TRUE(is_visible(l.controls[4], none));
    EXPECT_TRUE(is_visible(l.controls[0], none));
}

TEST(Layout, DeviceRectanglesAtTheZoomSteps) {
    struct Case {
        Rect r;
        float scale;
        DeviceRect d;
    };
    // The scaled origin is floored and the scaled far edge is raised to the next whole pixel, so
    // the result covers every device pixel the control touches. At 0.75, x 10.2 becomes 7.65,
    // floored to 7; the right edge 30.2 becomes 22.65, raised to 23, giving width 16. The bottom
    // 15.5 becomes 11.625, raised to 12, minus y 4 gives height 8. A NaN anywhere gives an
    // all-zero rect, and values beyond int32 stop at its limits.
    const Case cases[] = {
        {{10.2f, 5.5f, 20, 10}, 0.75f, {7, 4, 16, 8}},
        {{10.2f, 5.5f, 20, 10}, 1.0f, {10, 5, 21, 11}},
        {{10.2f, 5.5f, 20, 10}, 1.25f, {12, 6, 26, 14}},
        {{10.2f, 5.5f, 20, 10}, 1.5f, {15, 8, 31, 16}},
        {{10.2f, 5.5f, 20, 10}, 2.0f, {20, 11, 41, 20}},
        {{0, 0, 842, 448}, 1.5f, {0, 0, 1263, 672}},
        {{5, 5, -3, 2}, 1.0f, {5, 5, 0, 2}},  // never a negative width
        {{NAN, NAN, NAN, NAN}, 1.0f, {0, 0, 0, 0}},
        {{1, 1, 1, 1}, NAN, {0, 0, 0, 0}},
        {{-1e30f, 0, 2e30f, 1}, 1.0f, {INT32_MIN, 0, INT32_MAX, 1}},
    };
    for (const Case& c : cases) {
        const DeviceRect d = to_device_rect(c.r, c.scale);
        EXPECT_EQ(d, c.d) << c.r.x << " at " << c.scale << ": " << d.x << "," << d.y << "," << d.w
                          << "," << d.h;
    }
}

// Outward rounding moves each edge by less than one device pixel, so the centre of the device
// rect, divided back by the zoom, must still land inside the control at every step.
TEST(Layout, DeviceRectCentresHitTheirControlAtEveryZoom) {
    const Layout l = fixture();
    const std::vector<uint16_t> page0 = {0};
    for (float zoom : ZOOM_STEPS)
        for (ControlId id : std::initializer_list<ControlId>{0, 4, 6}) {
            const DeviceRect d = to_device_rect(l.controls[id].rect, zoom);
            const Point centre{(static_cast<float>(d.x) + static_cast<float>(d.w) / 2.0f) / zoom,
                               (static_cast<float>(d.y) + static_cast<float>(d.h) / 2.0f) / zoom};
            EXPECT_EQ(l.hit_test(centre, page0), id == 0 ? std::optional<ControlId>(0) : id)
                << zoom;
        }
}

TEST(Layout, PageGroupQueries) {
    Layout l = fixture();
    l.page_groups.push_back(PageGroup{"other", {}, {}});
    const auto tab = [](ControlId id, uint16_t index, std::string group) {
        ControlSpec c = control(id, ControlKind::Tab, {0, 0, 1, 1});
        c.group_index = index;
        c.group_name = std::move(group);
        return c;
    };
    l.controls.push_back(tab(7, 2, "fx"));
    l.controls.push_back(tab(8, 0, "fx"));
    l.controls.push_back(tab(9, 0, "other"));
    l.controls.push_back(tab(10, 1, "fx"));
    l.controls.push_back(tab(11, 0, "fx"));  // same index as 8: stays after it
    std::vector<ControlId> fx;
    for (const ControlSpec* c : l.page_group_controls(0)) fx.push_back(c->id);
    // Tabs of a group come back ordered by group_index, and equal indexes keep their insertion
    // order, hence 8 before 11. Group 1 has only tab 9. An index past the last group gives an
    // empty list. Group names must match exactly, case included.
    EXPECT_EQ(fx, (std::vector<ControlId>{8, 11, 10, 7}));
    EXPECT_EQ(l.page_group_controls(1).size(), 1u);
    EXPECT_TRUE(l.page_group_controls(2).empty());
    EXPECT_EQ(l.find_page_group("fx"), 0);
    EXPECT_EQ(l.find_page_group("other"), 1);
    EXPECT_EQ(l.find_page_group("FX"), std::nullopt);
}

// One row of a tracker script: window input, a tick, a page change or a drag cancel.
struct Tick {
    // Time in the same units as the input time stamps, passed to tick, which is what fires hover
    // holds.
    double now;
};
struct Pages {
    // Page indexes handed to sync_pages. It emits nothing, but it drops hover and focus from
    // controls the new pages hide.
    std::vector<uint16_t> shown;
};
struct CancelDrag {};
using Step = std::variant<InputEvent, Tick, Pages, CancelDrag>;

const Modifiers NONE{};
const Modifiers SHIFT{.shift = true};
const PointerButton LEFT{PointerButton::Left, 0};
const PointerButton RIGHT{PointerButton::Right, 0};
// Other buttons carry a number, and a release matches a press only when the numbers agree as well.
const PointerButton OTHER4{PointerButton::Other, 4};
const PointerButton OTHER5{PointerButton::Other, 5};

InputEvent press(double t, Point p, PointerButton b = LEFT, Modifiers m = NONE) {
    return {t, InputEvent::Press{m, p, b}};
}
InputEvent release(double t, Point p, PointerButton b = LEFT, Modifiers m = NONE) {
    return {t, InputEvent::Release{m, p, b}};
}
InputEvent move(double t, Point p, Modifiers m = NONE) { return {t, InputEvent::Move{m, p}}; }
InputEvent key(double t, Key k, Modifiers m = NONE, bool pressed = true) {
    return {t, InputEvent::KeyInput{k, m, pressed}};
}
InputEvent wheel(double t, Point p, Point d, Modifiers m = NONE) {
    return {t, InputEvent::Wheel{m, p, d}};
}
// Wraps data that has no helper of its own, such as Leave, Cancel and the drop events.
InputEvent input(double t, InputEvent::Data d) { return {t, std::move(d)}; }

WidgetEvent w_press(ControlId id, Point p, PointerButton b = LEFT, Modifiers m = NONE) {
    return {id, WidgetEvent::Press{m, p, b}};
}
WidgetEvent w_release(ControlId id, Point p, PointerButton b = LEFT, Modifiers m = NONE) {
    return {id, WidgetEvent::Release{m, p, b}};
}
WidgetEvent click(ControlId id, uint8_t n, Modifiers m = NONE) {
    return {id, WidgetEvent::Click{m, n}};
}
WidgetEvent enter(ControlId id) { return {id, WidgetEvent::HoverEnter{}}; }
WidgetEvent leave(ControlId id) { return {id, WidgetEvent::HoverLeave{}}; }
WidgetEvent hover_move(ControlId id, Point p) { return {id, WidgetEvent::HoverMove{p}}; }
WidgetEvent hold(ControlId id) { return {id, WidgetEvent::HoverHold{}}; }

// Each script pairs a name for SCOPED_TRACE with its steps and every widget event expected from
// them, in order.
struct Script {
    const char* name;
    std::vector<Step> steps;
    std::vector<WidgetEvent> expected;
};

// Every tracker call appends to the same list, so the expected lists interleave events from input,
// ticks and cancels in step order.
WidgetEvents run(const Layout& layout, InputTracker& tracker, const std::vector<Step>& steps) {
    WidgetEvents out;
    for (const Step& step : steps) {
        if (auto* e = std::get_if<InputEvent>(&step)) tracker.handle_event(layout, *e, out);
        if (auto* t = std::get_if<Tick>(&step)) tracker.tick(t->now, out);
        if (auto* p = std::get_if<Pages>(&step)) tracker.sync_pages(layout, p->shown);
        if (std::holds_alternative<CancelDrag>(step)) tracker.cancel_drag(out);
    }
    return out;
}

TEST(InputTracker, TurnsInputIntoWidgetEvents) {
    // K lies in knob 0 and under meter 1, T lies in toggle 6, and OFF lies over scope 5 only, so a
    // press or move at OFF finds no control.
    const Point K{15, 15}, T{110, 60}, OFF{180, 5};
    const Key ENTER = Key::named(NamedKey::Enter);
    // The scripts pin these rules. Hover starts on a move or at a release, never during a press. A
    // second press at 450 still makes a double click, one at 451 does not. A drag starts once the
    // pointer is more than 3 units from the press point; its first DragMove is measured from the
    // press point and later ones from the previous move. A drag ends with DragEnd instead of a
    // Click, and the next click counts from 1. A right or other-button release gives no Click, and
    // a second press while one is held is ignored.
    const Script scripts[] = {
        {"click",
         {move(0, K), press(10, K), release(50, K)},
         {enter(0), hover_move(0, K), w_press(0, K), w_release(0, K), click(0, 1)}},
        {"double click within the time",
         {press(0, K), release(50, K), press(450, K), release(500, K, LEFT, SHIFT)},
         {w_press(0, K), w_release(0, K), click(0, 1), enter(0), w_press(0, K),
          w_release(0, K, LEFT, SHIFT), click(0, 2, SHIFT)}},
        {"second click beyond the time",
         {press(0, K), release(50, K), press(451, K), release(500, K)},
         {w_press(0, K), w_release(0, K), click(0, 1), enter(0), w_press(0, K), w_release(0, K),
          click(0, 1)}},
        {"second click on another control",
         {press(0, K), release(50, K), press(100, T), release(120, T)},
         {w_press(0, K), w_release(0, K), click(0, 1), enter(0), w_press(6, T), w_release(6, T),
          click(6, 1), leave(0), enter(6)}},
        {"drag beyond the threshold, dropped on another control",
         {press(0, K), move(10, {18, 15}), move(20, {18.01f, 15}), move(30, {20, 17}, SHIFT),
          release(40, T)},
         {w_press(0, K),
          {0, WidgetEvent::DragStart{NONE, K}},
          {0, WidgetEvent::DragMove{NONE, {18.01f - 15, 0}, {18.01f, 15}}},
          {0, WidgetEvent::DragMove{SHIFT, {20 - 18.01f, 2}, {20, 17}}},
          w_release(0, T),
          {0, WidgetEvent::DragEnd{6, NONE}},
          enter(6)}},
        {"a drag clears the click count",
         {press(0, K), release(10, K), press(20, K), move(30, {25, 15}), release(40, {25, 15}),
          press(60, K), release(70, K)},
         {w_press(0, K),
          w_release(0, K),
          click(0, 1),
          enter(0),
          w_press(0, K),
          {0, WidgetEvent::DragStart{NONE, K}},
          {0, WidgetEvent::DragMove{NONE, {10, 0}, {25, 15}}},
          w_release(0, {25, 15}),
          {0, WidgetEvent::DragEnd{0, NONE}},
          w_press(0, K),
          w_release(0, K),
          click(0, 1)}},
        {"right press, left release ignored, right release",
         {press(0, K, RIGHT), release(10, K), move(15, {19, 19}), release(20, K, RIGHT)},
         {w_press(0, K, RIGHT), w_release(0, K, RIGHT), enter(0)}},
        {"other buttons match by number",
         {press(0, K, OTHER4), release(10, K, OTHER5), release(20, K, OTHER4)},
         {w_press(0, K, OTHER4), w_release(0, K, OTHER4), enter(0)}},
        {"a press while another is in force is ignored",
         {press(0, K), press(5, T, RIGHT), release(10, K)},
         {w_press(0, K), w_release(0, K), click(0, 1), enter(0)}},
        {"press on nothing clears the focus",
         {press(0, K), release(5, K), press(10, OFF), release(20, OFF), key(30, ENTER)},
         {w_press(0, K), w_release(0, K), click(0, 1), enter(0), leave(0)}},
        {"keys go to the focused control",
         {key(0, ENTER), press(10, T), release(20, T), key(30, Key::character(U'a'), SHIFT, false)},
         {w_press(6, T),
          w_release(6, T),
          click(6, 1),
          enter(6),
          {6, WidgetEvent::KeyInput{Key::character(U'a'), SHIFT, false}}}},
        {"hover hold after the delay, once; moving restarts the wait",
         {move(0, T), Tick{499}, Tick{500}, Tick{900}, move(1000, {111, 61}), Tick{1499},
          Tick{1500}},
         {enter(6), hover_move(6, T), hold(6), hover_move(6, {111, 61}), hold(6)}},
        {"no hover hold while pressed, nor after a press",
         {move(0, T), press(100, T), Tick{700}, release(800, T), Tick{1299}, Tick{1300}},
         {enter(6), hover_move(6, T), w_press(6, T), w_release(6, T), click(6, 1)}},
        {"hover moves between controls and leaves the window",
         {move(0, K), move(10, T), move(20, OFF), move(30, T), input(40, InputEvent::Leave{}),
          Tick{1000}},
         {enter(0), hover_move(0, K), leave(0), enter(6), hover_move(6, T), leave(6), enter(6),
          hover_move(6, T), leave(6)}},
        {"losing the pointer ends a drag without a target",
         {press(0, K), move(10, {25, 25}), input(20, InputEvent::Cancel{}), release(30, K),
          key(40, ENTER)},
         {w_press(0, K),
          {0, WidgetEvent::DragStart{NONE, K}},
          {0, WidgetEvent::DragMove{NONE, {10, 10}, {25, 25}}},
          {0, WidgetEvent::DragEnd{std::nullopt, NONE}}}},
        {"cancel_drag from a plain press sends nothing",
         {press(0, K), CancelDrag{}, release(10, K)},
         {w_press(0, K)}},
        {"wheel goes to the control under it, pressed or not",
         {wheel(0, T, {0, -1}, SHIFT), press(5, K), wheel(10, T, {1, 0}), wheel(20, OFF, {1, 0})},
         {{6, WidgetEvent::Wheel{SHIFT, {0, -1}}},
          w_press(0, K),
          {6, WidgetEvent::Wheel{NONE, {1, 0}}}}},
        {"drops go to the control under them",
         {input(0, InputEvent::DropFiles{{"/a.txt"}, T}), input(1, InputEvent::DropData{{7, 8}, K}),
          input(2, InputEvent::DropFiles{{"/b.txt"}, OFF})},
         {{6, WidgetEvent::FilesDropped{{"/a.txt"}}}, {0, WidgetEvent::DataDropped{{7, 8}}}}},
        {"meters and scopes never receive pointer events",
         {move(0, {150, 90}), press(10, {150, 90}), release(20, {150, 90})},
         {}},
        {"a page change clears hover and focus on hidden controls silently",
         {Pages{{0}}, press(0, {55, 15}), release(10, {55, 15}), Pages{{1}}, Tick{1000},
          key(1100, ENTER), move(1200, {55, 15})},
         {w_press(4, {55, 15}), w_release(4, {55, 15}), click(4, 1), enter(4), enter(3),
          hover_move(3, {55, 15})}},
    };
    const Layout layout = fixture();
    // The scripts also pin these. A hover hold fires once, 500 after the last move (499 is too
    // early), and not during or after a press. A Cancel input or cancel_drag ends the press, so
    // the later release sends nothing. Wheel and drop events go to the control under the point,
    // even during another control's press, and are lost over nothing. Keys go only to the control
    // focused by a click. A page change clears hover and focus without leave events.
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.name);
        // A fresh tracker per script keeps click counts, hover and focus from carrying over
        // between scripts.
        InputTracker tracker;
        EXPECT_EQ(run(layout, tracker, s.steps), s.expected);
        // No script may leave a drag in force when it ends.
        EXPECT_TRUE(tracker.is_idle() || !tracker.is_dragging());
    }
}

TEST(InputTracker, ClickCountSaturatesAt255) {
    const Layout layout = fixture();
    InputTracker tracker;
    WidgetEvents out;
    uint8_t last = 0;
    // Gaps of ten keep every press within the double-click time, so each release raises the count
    // by one. The 255th click, at i == 254, reaches 255, and the 45 clicks after it must not wrap
    // the count to 0.
    for (int i = 0; i < 300; ++i) {
        out.clear();
        tracker.handle_event(layout, press(i * 10.0, {15, 15}), out);
        tracker.handle_event(layout, release(i * 10.0 + 5, {15, 15}), out);
        for (const WidgetEvent& e : out)
            if (auto* c = std::get_if<WidgetEvent::Click>(&e.data)) last = c->count;
        if (i == 254) {
            EXPECT_EQ(last, 255);
        }
    }
    EXPECT_EQ(last, 255);
}

}  // namespace
}  // namespace tessiline::core
