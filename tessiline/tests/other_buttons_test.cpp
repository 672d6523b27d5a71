// Only the primary button activates anything in an overlay. Right, middle and other buttons,
// pressed and released on every button, row, cell and box of the dialogs, lists, tables and text
// fields, change nothing, while a left click on the same points does what it should; nor does a
// release of another button end or complete the primary button's press.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tessiline/src/dialog.hpp"
#include "tessiline/src/list.hpp"
#include "tessiline/src/table.hpp"
#include "tessiline/src/textfield.hpp"
#include "tessiline/tests/view_fixture.hpp"

// Named apart: the test programs compile in unity batches, where anonymous names meet.
namespace tessiline::other_buttons_test {
namespace {

using namespace testing;
using core::InputEvent;
using core::Point;
using core::PointerButton;
using Kind = OverlayReply::Kind;

const PointerButton OTHER_BUTTONS[] = {
    {PointerButton::Right, 0}, {PointerButton::Middle, 0}, {PointerButton::Other, 8}};

std::vector<std::string> rows(size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) out.push_back("Row " + std::to_string(i));
    return out;
}

// An editor state and a count of what the overlay under test did through its callbacks.
struct Rig {
    core::Layout layout = small_layout();
    StateRig rig{layout, small_bindings()};
    EditorState& state = *rig.state;
    int acted = 0;

    OverlayReply send(Overlay& o, InputEvent::Data data) {
        return o.handle_event({0, data}, state);
    }
    std::vector<float> values() const {
        std::vector<float> out;
        for (uint32_t i = 0; i < state.table().size(); ++i) out.push_back(state.model().value(i));
        return out;
    }
};

struct Case {
    const char* what;
    std::function<std::unique_ptr<Overlay>(Rig&)> make;
    std::vector<Point> points;  // every place that answers a left click
    // What the overlay shows of itself beyond its description (a text field's caret).
    std::function<std::string(const Overlay&)> more = [](const Overlay&) { return std::string(); };
};

std::unique_ptr<Overlay> confirm(Rig& r) {
    return open_confirm_dialog({10, 20, 260, 74}, "Delete \u201cPad\u201d?", "Delete",
                               [&r](EditorState&) {
                                   ++r.acted;
                                   return OverlayReply::close();
                               });
}

std::unique_ptr<Overlay> save_as(Rig& r) {
    return std::make_unique<SaveAsDialog>(
        core::Rect{10, 20, 280, 130}, "Pad", std::vector<std::string>{"F1", "F2"}, std::nullopt,
        300, 200, [&r](std::string, std::optional<std::string>, EditorState&) {
            ++r.acted;
            return Outcome<OverlayReply>(OverlayReply::close());
        });
}

// Ten rows in six rows' room: a bar with its thumb at the top and track below it.
std::unique_ptr<Overlay> menu(Rig& r) {
    return std::make_unique<List>(core::Rect{20, 30, 100, 114}, rows(10),
                                  [&r](uint64_t, EditorState&) {
                                      ++r.acted;
                                      return OverlayReply::close();
                                  });
}

// A toggle, a value menu, a slider and a reset button in one row, and the close box.
std::unique_ptr<Overlay> table(Rig& r) {
    std::vector<TableRow> rs(1);
    rs[0].cells = {TableCell::toggle(ON), TableCell::menu(WAVE), TableCell::slider(PAN),
                   TableCell::button("\u00d7", [&r](EditorState&) { ++r.acted; })};
    auto t = std::make_unique<Table>(
        core::Rect{10, 10, 280, 82},
        std::vector<TableColumn>{{"On", 30}, {"Wave", 100}, {"Level", 100}, {"", 48}},
        std::move(rs), r.state);
    t->set_close_box(true);
    return t;
}

std::unique_ptr<Overlay> field(Rig&) {
    return std::make_unique<TextField>(
        core::Rect{10, 10, 200, 22}, "Quokka Lantern",
        [](std::string, EditorState&) { return OverlayReply::close(); });
}

std::string caret_of(const Overlay& o) {
    const auto& f = static_cast<const TextField&>(o);
    return "caret " + std::to_string(f.caret()) + " anchor " + std::to_string(f.selection_start());
}

Point cell(size_t column) {
    const float left[] = {11, 41, 141, 241}, width[] = {30, 100, 100, 48};
    return {left[column] + width[column] / 2, 41};
}

const Case CASES[] = {
    {"the confirmation's Cancel and Delete", confirm, {{146, 73}, {224, 73}}},
    {"Save As's Cancel, Save, folder button and name field",
     save_as,
     {{166, 129}, {244, 129}, {150, 68}, {150, 42}}},
    {"a menu's row, its thumb and its track", menu, {{50, 42}, {114, 60}, {114, 138}}},
    {"the table's toggle, value menu, slider, reset button and close box",
     table,
     {cell(0), cell(1), cell(2), cell(3), {288, 12}}},
    {"a text field", field, {{60, 21}}, caret_of},
};

TEST(OtherButtons, ActivateNothingThatTheLeftButtonActivates) {
    for (const Case& c : CASES) {
        for (const Point p : c.points) {
            for (const PointerButton b : OTHER_BUTTONS) {
                Rig r;
                const auto o = c.make(r);
                const std::string before = o->describe() + c.more(*o);
                const std::vector<float> values = r.values();
                EXPECT_EQ(r.send(*o, InputEvent::Press{{}, p, b}).kind, Kind::None)
                    << c.what << " at " << p.x << ", " << p.y << " button " << int(b.kind);
                EXPECT_EQ(r.send(*o, InputEvent::Release{{}, p, b}).kind, Kind::None) << c.what;
                EXPECT_EQ(r.acted, 0) << c.what;
                EXPECT_EQ(o->describe() + c.more(*o), before) << c.what;
                EXPECT_EQ(r.values(), values) << c.what;
            }
            // The same point answers the left button, so the test above pressed something.
            Rig r;
            const auto o = c.make(r);
            const std::string before = o->describe() + c.more(*o);
            const Kind pressed = r.send(*o, InputEvent::Press{{}, p, {}}).kind;
            const Kind released = r.send(*o, InputEvent::Release{{}, p, {}}).kind;
            EXPECT_TRUE(pressed != Kind::None || released != Kind::None || r.acted > 0 ||
                        o->describe() + c.more(*o) != before)
                << c.what << " at " << p.x << ", " << p.y << " does nothing for the left button";
        }
    }
}

TEST(OtherButtons, AReleaseOfAnotherButtonNeitherChoosesNorEndsTheLeftPress) {
    // A menu row pressed with the left button chooses only at the left button's release.
    {
        Rig r;
        const auto o = menu(r);
        r.send(*o, InputEvent::Press{{}, {50, 42}, {}});
        EXPECT_EQ(r.send(*o, InputEvent::Release{{}, {50, 42}, OTHER_BUTTONS[0]}).kind, Kind::None);
        EXPECT_EQ(r.acted, 0);
        EXPECT_EQ(r.send(*o, InputEvent::Release{{}, {50, 42}, {}}).kind, Kind::Close);
        EXPECT_EQ(r.acted, 1);
    }
    // A thumb drag goes on through a right click and ends at the left release.
    {
        Rig r;
        const auto o = menu(r);
        auto& list = static_cast<List&>(*o);
        r.send(*o, InputEvent::Press{{}, {114, 60}, {}});
        r.send(*o, InputEvent::Press{{}, {114, 60}, OTHER_BUTTONS[0]});
        r.send(*o, InputEvent::Release{{}, {114, 60}, OTHER_BUTTONS[0]});
        EXPECT_TRUE(list.thumb_dragging());
        r.send(*o, InputEvent::Move{{}, {114, 1000}});
        EXPECT_EQ(list.scroll(), list.max_scroll());
        r.send(*o, InputEvent::Release{{}, {114, 1000}, {}});
        EXPECT_FALSE(list.thumb_dragging());
    }
    // A slider drag goes on through a middle click, and ends as one gesture at the left release.
    {
        Rig r;
        const auto o = table(r);
        auto& t = static_cast<Table&>(*o);
        r.send(*o, InputEvent::Press{{}, cell(2), {}});
        r.send(*o, InputEvent::Press{{}, cell(0), OTHER_BUTTONS[1]});
        r.send(*o, InputEvent::Release{{}, cell(0), OTHER_BUTTONS[1]});
        EXPECT_TRUE(t.dragging());
        EXPECT_TRUE(r.state.model().gesture_open(PAN));
        EXPECT_EQ(r.state.model().value(ON), 0.0f);
        r.send(*o, InputEvent::Release{{}, cell(2), {}});
        EXPECT_FALSE(t.dragging());
        EXPECT_FALSE(r.state.model().gesture_open(PAN));
    }
}

}  // namespace
}  // namespace tessiline::other_buttons_test
