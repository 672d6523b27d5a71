/*
 * Checks the controller bindings against a fixed param table and a fresh param model, with no
 * editor on screen. `bind` is checked first, for each control kind, against the message it must
 * return or its absence. The rest send widget events straight to `on_event` and read back the
 * model's values, open gestures, undo groups and queued editor actions. Each case builds its own
 * controller through a `Make` factory and its own `Rig`, so no binding or model state carries over
 * between cases.
 */
#include "tessiline/src/binding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessiline-core/src/raster.hpp"
#include "tessiline/tests/editor_fixture.hpp"

namespace tessiline {
namespace {

using namespace testing;
using core::Modifiers;
using core::Point;
using core::PointerButton;
using core::WidgetEvent;
using model::ParamModel;

// The modifier sets are built positionally: `SHIFT_HELD` sets only the first flag and selects fine
// mode, and `CONTROL_HELD` sets the last two flags and acts as the command click in the reset
// cases.
const Modifiers NONE{};
const Modifiers SHIFT_HELD{true, false, false, false};
const Modifiers CONTROL_HELD{false, false, true, true};

using Make = std::function<std::unique_ptr<Controller>()>;

// The returned factory holds copies of the arguments, so each call builds a new, unbound
// controller. Case tables can then be reused and every rig starts from scratch.
template <typename B, typename... A>
Make make(A... args) {
    return [=] { return std::make_unique<B>(args...); };
}

// ---- bind checks ----

struct BindCase {
    // Printed alongside failures so the case that failed can be named.
    const char* what;
    Make binding;
    ControlKind kind;
    // The exact text `bind` must return; nullopt means the binding must be accepted.
    std::optional<std::string> message;
    // Optional skin for the control; null leaves the spec's art unset.
    const core::Art* art = nullptr;
};

// Only the name and the frame count matter here. The images stay default-constructed, because the
// toggle checks compare the number of frames with the param's positions.
core::Art art_of(const char* name, size_t frames) {
    core::Art art;
    art.name = name;
    art.images.resize(frames);
    return art;
}

// The param table has 9 entries, so index 9 is the first out of range. CUT is continuous, ON a
// toggle, WAVE stepped with 3 positions, and OFFSET bipolar, as the expected messages show.
TEST(BindChecks, EachKindRefusesWhatItCannotDriveWithItsMessage) {
    const std::vector<float> lengths4 = {1, 0.5f, 2, 0.25f};
    const core::Art two = art_of("toggle", 2), three = art_of("toggle_3way", 3);
    // The SyncedKnob on a fader is refused with the message that names ParamKnob. WithTooltip
    // passes its inner binding's refusal through unchanged.
    const BindCase cases[] = {
        {"knob beyond the table", make<ParamKnob>(9u), ControlKind::Knob,
         "is bound to param 9 but the param table has only 9 entries"},
        {"knob on a fader", make<ParamKnob>(CUT), ControlKind::Fader,
         "is a fader but is bound with ParamKnob, which drives knobs. Use the fader's own "
         "binding"},
        {"knob over a toggle", make<ParamKnob>(ON), ControlKind::Knob,
         "uses ParamKnob on param \"On\", which is discrete (a toggle). ParamKnob needs a "
         "continuous param; use a selector, toggle or radio control for discrete ones"},
        {"knob over a stepped param", make<ParamKnob>(WAVE), ControlKind::Knob, std::nullopt},
        {"fader on a knob", make<ParamFader>(CUT), ControlKind::Knob,
         "is a knob but is bound with ParamFader, which drives faders. Use the knob's own "
         "binding"},
        {"fader over a toggle", make<ParamFader>(ON), ControlKind::Fader,
         "uses ParamFader on param \"On\", which is discrete (a toggle). ParamFader needs a "
         "continuous param; use a selector, toggle or radio control for discrete ones"},
        {"selector on a knob", make<ParamSelector>(WAVE), ControlKind::Knob,
         "is a knob but is bound with ParamSelector, which drives selectors. Use the knob's own "
         "binding"},
        {"selector over a continuous param", make<ParamSelector>(CUT), ControlKind::Selector,
         "uses ParamSelector on param \"Cut\", which is not stepped. Make it "
         "ParamSpec::stepped(..), or use a fader for a continuous param"},
        {"selector on a three-way toggle", make<ParamSelector>(WAVE), ControlKind::Toggle,
         std::nullopt},
        {"toggle on a knob", make<ParamToggle>(ON), ControlKind::Knob,
         "is a knob but is bound with ParamToggle, which drives toggles and buttons. Use the "
         "knob's own binding"},
        {"toggle over a continuous param", make<ParamToggle>(CUT), ControlKind::Button,
         "uses ParamToggle on param \"Cut\", which is not a toggle. Make it "
         "ParamSpec::toggle(..)"},
        {"toggle on a button", make<ParamToggle>(ON), ControlKind::Button, std::nullopt},
        {"toggle with two frames", make<ParamToggle>(ON), ControlKind::Toggle, std::nullopt, &two},
        {"toggle with three frames", make<ParamToggle>(ON), ControlKind::Toggle,
         "has skin \"toggle_3way\" of 3 frames, a 3-way switch, but is bound with ParamToggle, "
         "which flips between two. Bind it with ParamSelector to a stepped param",
         &three},
        {"selector on a three-frame toggle", make<ParamSelector>(WAVE), ControlKind::Toggle,
         std::nullopt, &three},
        {"selector on a two-frame toggle", make<ParamSelector>(WAVE), ControlKind::Toggle,
         "is a toggle with skin \"toggle\" of 2 frames, but param \"Wave\" has 3 positions. Give "
         "the skin one frame per position, foot first (down, middle, up)",
         &two},
        {"tab button on a button", make<TabButton>(std::optional<uint32_t>{}), ControlKind::Button,
         "is a button but is bound with TabButton, which drives tabs. Use the button's own "
         "binding"},
        {"panel button on a knob",
         [] { return std::make_unique<PanelButton>(std::vector<uint32_t>{}, nullptr); },
         ControlKind::Knob,
         "is a knob but is bound with PanelButton, which opens a panel from a button or action. "
         "Make it button.<name> or action.<name>"},
        {"panel button on an action",
         [] { return std::make_unique<PanelButton>(std::vector<uint32_t>{}, nullptr); },
         ControlKind::Action, std::nullopt},
        {"synced knob without lengths",
         make<SyncedKnob>(TIME, DIVISION, SYNC, std::vector<float>{}), ControlKind::Knob,
         "is bound with SyncedKnob over Division, which must be a stepped param with at least one "
         "division, given one length each"},
        {"synced knob over a continuous division", make<SyncedKnob>(TIME, CUT, SYNC, lengths4),
         ControlKind::Knob,
         "is bound with SyncedKnob over Cut, which must be a stepped param with at least one "
         "division, given one length each"},
        {"synced knob with a length short",
         make<SyncedKnob>(TIME, DIVISION, SYNC, std::vector<float>{1, 2, 3}), ControlKind::Knob,
         "is bound with SyncedKnob over Division, which has 4 positions but 3 lengths were given. "
         "Give one length per division"},
        {"synced knob over a division beyond the table",
         make<SyncedKnob>(TIME, 12u, SYNC, lengths4), ControlKind::Knob,
         "is bound to param 12 but the param table has only 9 entries"},
        {"synced knob on a fader", make<SyncedKnob>(TIME, DIVISION, SYNC, lengths4),
         ControlKind::Fader,
         "is a fader but is bound with ParamKnob, which drives knobs. Use the fader's own "
         "binding"},
        {"synced knob", make<SyncedKnob>(TIME, DIVISION, SYNC, lengths4), ControlKind::Knob,
         std::nullopt},
        {"unbound knob", make<Unbound>(), ControlKind::Knob,
         "is a knob but is bound with Unbound, which binds only display controls (scope, meter, "
         "canvas). Use the knob's own binding"},
        {"unbound canvas", make<Unbound>(), ControlKind::Canvas, std::nullopt},
        {"preset button on an action", make<PresetButton>(), ControlKind::Action,
         "is a action but is bound with PresetButton, which drives presets. Use the action's own "
         "binding"},
        {"preset command on a button", make<PresetCommand>(PresetCommand::Save),
         ControlKind::Button,
         "is a button but is bound with PresetCommand, which drives actions. Use the button's "
         "own binding"},
        {"level command on a knob", make<LevelCommand>(uint64_t{1}, GAIN, -3.0f), ControlKind::Knob,
         "is a knob but is bound with LevelCommand, which drives actions. Use the knob's own "
         "binding"},
        {"level command beyond the table", make<LevelCommand>(uint64_t{1}, 20u, -3.0f),
         ControlKind::Action,
         "sets param 20, which isn't in the table. Give LevelCommand a param of this plugin's"},
        {"level command over a bipolar param", make<LevelCommand>(uint64_t{1}, OFFSET, -3.0f),
         ControlKind::Action,
         "sets Offset, which isn't a linear gain (continuous, from 0 up). Give LevelCommand a "
         "gain param"},
        {"level command over a stepped param", make<LevelCommand>(uint64_t{1}, WAVE, -3.0f),
         ControlKind::Action,
         "sets Wave, which isn't a linear gain (continuous, from 0 up). Give LevelCommand a gain "
         "param"},
        {"tooltip over a fader on a knob",
         [] {
             // The tooltip function never returns text. Only the wrapped ParamFader's check is
             // under test.
             return std::make_unique<WithTooltip>(std::make_unique<ParamFader>(CUT),
                                                  [](const ParamModel&) { return std::nullopt; });
         },
         ControlKind::Knob,
         "is a knob but is bound with ParamFader, which drives faders. Use the knob's own "
         "binding"},
    };
    // An empty layout is enough for these checks, since none of the cases depends on other
    // controls.
    const core::Layout layout;
    for (const BindCase& c : cases) {
        // Control id 0 with a 20 by 20 rect. Only the kind and, for toggles, the skin vary between
        // cases.
        ControlSpec spec = control(0, c.kind, "x", {0, 0, 20, 20});
        spec.art = c.art;
        // Each case builds a fresh binding, so earlier binds cannot affect this one.
        EXPECT_EQ(c.binding()->bind(spec, TABLE, layout), c.message) << c.what;
    }
}

// ---- event sequences ----

// A binding bound to a control over a fresh model, fed widget events.
struct Rig {
    // A fresh model over the shared table, so every value starts at its table default.
    ParamModel model{TABLE};
    std::unique_ptr<Controller> binding;
    ControlSpec spec;

    // The default rect is 16 wide and 100 high. The fader and selector arithmetic below depends on
    // it, with a thumb of 9.6 points and travel of 90.4. Every rig binding must be accepted.
    Rig(std::unique_ptr<Controller> b, ControlKind kind, Rect rect = {0, 0, 16, 100})
        : binding(std::move(b)), spec(control(7, kind, "x", rect)) {
        const core::Layout layout;
        EXPECT_EQ(binding->bind(spec, TABLE, layout), std::nullopt);
    }
    // Every event names the rig's control id 7, which the queued actions must carry back.
    void send(WidgetEvent::Data data) { binding->on_event({spec.id, std::move(data)}, model); }
    // Edits come from the host side. The undo counts in the tests below assume that these seeds
    // add no undo group.
    void set(uint32_t i, float v) { model.handle(model::EditSource::Host).set(i, v); }
    // Each entry is the vertical step of one move, not an absolute position, and negative means
    // up. The drag always ends, so any gesture it opened is closed.
    void drag(std::initializer_list<float> dys, Modifiers mods = NONE) {
        send(WidgetEvent::DragStart{mods, {0, 0}});
        for (float dy : dys) send(WidgetEvent::DragMove{mods, {0, dy}, {0, 0}});
        send(WidgetEvent::DragEnd{std::nullopt, mods});
    }
    // A click without a press, so no jump from a pressed position is pending.
    void click(uint8_t count = 1, Modifiers mods = NONE) { send(WidgetEvent::Click{mods, count}); }
    // x 8 is the horizontal middle of the default 16-wide rect. Press, Release and then Click are
    // sent in that order, so the click can act on the pressed position.
    void press_click(float y, Modifiers mods = NONE, uint8_t count = 1) {
        send(WidgetEvent::Press{mods, {8, y}, {}});
        send(WidgetEvent::Release{mods, {8, y}, {}});
        click(count, mods);
    }
    void wheel(float notches, Modifiers mods = NONE) {
        // Notches go in the vertical component of the wheel delta. Positive means up.
        send(WidgetEvent::Wheel{mods, {0, notches}});
    }
    size_t undo_groups() const { return model.history().group_count(); }
};

struct DragCase {
    const char* what;
    float start;
    std::vector<float> moves;
    Modifiers mods;
    // The expected value is normalized, unlike WheelCase, which uses plain values.
    float expected;
};

// The full range is 200 points, or 2000 in fine mode, clamped after each move. Clamping at 1
// mid-drag means a later downward move of 20 leaves 0.9 rather than first undoing the overshoot. A
// NaN move is skipped, so 0.5 followed by -20 gives 0.6.
TEST(KnobDrag, ClampsAfterEveryMoveAndMakesOneUndoGroup) {
    const DragCase cases[] = {
        {"200 points up from 0 reaches exactly 1", 0, {-50, -50, -50, -50}, NONE, 1.0f},
        {"further up does not overshoot, and down starts at once", 0, {-200, -100, 20}, NONE, 0.9f},
        {"fine mode takes 2000 points", 0, {-1000, -1000}, SHIFT_HELD, 1.0f},
        {"fine mode halfway", 0, {-1000}, SHIFT_HELD, 0.5f},
        {"below 0 clamps and turns back at once", 0.5f, {300, -40}, NONE, 0.2f},
        {"a move that is not a number changes nothing", 0.5f, {NAN, -20}, NONE, 0.6f},
        {"a huge move just clamps", 0.5f, {-3e38f, 20}, NONE, 0.9f},
    };
    // Each case gets a new rig, so the undo count reflects this drag alone.
    for (const DragCase& c : cases) {
        Rig rig(std::make_unique<ParamKnob>(CUT), ControlKind::Knob);
        rig.set(CUT, c.start);
        rig.send(WidgetEvent::DragStart{c.mods, {0, 0}});
        for (float dy : c.moves) rig.send(WidgetEvent::DragMove{c.mods, {0, dy}, {0, 0}});
        // The gesture must stay open through the moves and close only at DragEnd.
        EXPECT_TRUE(rig.model.gesture_open(CUT)) << c.what;
        rig.send(WidgetEvent::DragEnd{std::nullopt, c.mods});
        EXPECT_NEAR(rig.model.normalized(CUT), c.expected, 1e-6f) << c.what;
        EXPECT_FALSE(rig.model.gesture_open(CUT)) << c.what;
        // A drag that ends where it began, such as the fine-mode halfway case, opens one group at
        // most; none is expected unless the value moved.
        EXPECT_EQ(rig.undo_groups(), c.expected != c.start ? 1u : 0u) << c.what;
    }
}

TEST(FaderAndSelectorDrag, TravelIsTheTrackLessTheThumb) {
    // Track 100 high, thumb min(0.6 x 16, 0.25 x 100) = 9.6: 90.4 points for the full range.
    Rig fader(std::make_unique<ParamFader>(CUT), ControlKind::Fader);
    // Starting at 0, a move of 45.2 up is half of the 90.4-point travel, giving 0.5.
    fader.set(CUT, 0);
    fader.drag({-45.2f});
    EXPECT_NEAR(fader.model.normalized(CUT), 0.5f, 1e-6f);
    // In fine mode the same 45.2 points move a tenth as far, 0.05, so the value goes from 0.5 to
    // 0.55.
    fader.drag({-45.2f}, SHIFT_HELD);
    EXPECT_NEAR(fader.model.normalized(CUT), 0.55f, 1e-6f);

    // The selector has no fine mode and lands on whole steps.
    Rig selector(std::make_unique<ParamSelector>(WAVE), ControlKind::Selector);
    // Shift is ignored. 40 of 90.4 points is about 0.88 of a step over WAVE's two-step span, and
    // it lands on 1.
    selector.drag({-40.0f}, SHIFT_HELD);
    EXPECT_EQ(selector.model.value(WAVE), 1.0f);
    // A full travel from 1 would pass the last position, so it stops at 2. The two drags give two
    // undo groups.
    selector.drag({-90.4f});
    EXPECT_EQ(selector.model.value(WAVE), 2.0f);
    EXPECT_EQ(selector.undo_groups(), 2u);
}

struct WheelCase {
    const char* what;
    uint32_t param;
    float start;  // plain
    float notches;
    Modifiers mods;
    float expected;  // plain
};

// For CUT a notch is 0.01 in plain units, and 0.001 in fine mode, clamped at 1. A stepped param
// moves exactly one step in the sign's direction, however big the delta, and stays put at either
// end. Zero and NaN change nothing.
TEST(KnobWheel, ContinuousMovesByTheStepAndSteppedByOneWholeStep) {
    const WheelCase cases[] = {
        {"one notch up", CUT, 0.5f, 1, NONE, 0.51f},
        {"one fine notch down", CUT, 0.5f, -1, SHIFT_HELD, 0.499f},
        {"three notches", CUT, 0.5f, 3, NONE, 0.53f},
        {"past the end clamps", CUT, 0.995f, 1, NONE, 1.0f},
        {"no delta", CUT, 0.5f, 0, NONE, 0.5f},
        {"a delta that is not a number", CUT, 0.5f, NAN, NONE, 0.5f},
        {"stepped: a big delta is still one step", WAVE, 0, 3.7f, NONE, 1},
        {"stepped: a small delta down is one step", WAVE, 2, -0.2f, NONE, 1},
        {"stepped: below the first step stays", WAVE, 0, -1, NONE, 0},
    };
    // A fresh rig per case. Its knob is bound to the case's param, so CUT and WAVE go through the
    // same binding type.
    for (const WheelCase& c : cases) {
        Rig rig(std::make_unique<ParamKnob>(c.param), ControlKind::Knob);
        rig.set(c.param, c.start);
        rig.wheel(c.notches, c.mods);
        EXPECT_NEAR(rig.model.value(c.param), c.expected, 1e-6f) << c.what;
        // A wheel turn is one undo group only when the value changes. The next line shows it opens
        // no gesture that stays open.
        EXPECT_EQ(rig.undo_groups(), c.expected != c.start ? 1u : 0u) << c.what;
        EXPECT_FALSE(rig.model.any_gesture_open()) << c.what;
    }
    // Faders wheel like knobs; selectors step by one position.
    Rig fader(std::make_unique<ParamFader>(CUT), ControlKind::Fader);
    // One notch down from CUT's start of 0.5 gives 0.49, the same step as a knob.
    fader.wheel(-1);
    EXPECT_NEAR(fader.model.value(CUT), 0.49f, 1e-6f);
    Rig selector(std::make_unique<ParamSelector>(WAVE), ControlKind::Selector);
    // Even 0.1 of a notch moves the selector one position. Two turns of 5 from 1 reach 2 and then
    // stop at the last of WAVE's 3 positions.
    selector.wheel(0.1f);
    EXPECT_EQ(selector.model.value(WAVE), 1.0f);
    selector.wheel(5);
    selector.wheel(5);
    EXPECT_EQ(selector.model.value(WAVE), 2.0f);
}

struct ClickCase {
    const char* what;
    ControlKind kind;
    uint8_t count;
    Modifiers mods;
    bool resets;
};

// Seeded away from the default, at 2 for WAVE and 0.8 for CUT, a reset is one undo group back to
// the table default. Otherwise the value stays and no group is made. Selectors ignore the click
// count and reset only on a command click.
TEST(Clicks, DoubleClickResetsKnobsAndFadersButOnlyCommandClickResetsSelectors) {
    const ClickCase cases[] = {
        {"knob double click", ControlKind::Knob, 2, NONE, true},
        {"knob triple click", ControlKind::Knob, 3, NONE, true},
        {"knob command click", ControlKind::Knob, 1, CONTROL_HELD, true},
        {"knob single click", ControlKind::Knob, 1, NONE, false},
        {"fader double click", ControlKind::Fader, 2, NONE, true},
        {"fader command click", ControlKind::Fader, 1, CONTROL_HELD, true},
        {"selector double click", ControlKind::Selector, 2, NONE, false},
        {"selector command click", ControlKind::Selector, 1, CONTROL_HELD, true},
    };
    for (const ClickCase& c : cases) {
        // Selectors need a stepped param, so they get WAVE; the others get the continuous CUT.
        const uint32_t param = c.kind == ControlKind::Selector ? WAVE : CUT;
        std::unique_ptr<Controller> b;
        if (c.kind == ControlKind::Knob) b = std::make_unique<ParamKnob>(param);
        if (c.kind == ControlKind::Fader) b = std::make_unique<ParamFader>(param);
        if (c.kind == ControlKind::Selector) b = std::make_unique<ParamSelector>(param);
        Rig rig(std::move(b), c.kind);
        // Both seeds differ from the table defaults; otherwise the reset cases would pass without
        // a reset.
        const float moved = c.kind == ControlKind::Selector ? 2.0f : 0.8f;
        rig.set(param, moved);
        // Clicks without a press: no pending jump, so only the reset rule can act.
        rig.click(c.count, c.mods);
        EXPECT_EQ(rig.model.value(param), c.resets ? TABLE[param].default_value : moved) << c.what;
        EXPECT_EQ(rig.undo_groups(), c.resets ? 1u : 0u) << c.what;
        EXPECT_FALSE(rig.model.any_gesture_open()) << c.what;
    }
}

// With travel 90.4 and half a thumb at 4.8, y maps to 1 - (y - 4.8) / 90.4. At 0.5 the thumb
// centre is 50 and it spans 45.2 to 54.8, so a press at 50 hits the thumb and logs nothing.
TEST(FaderPress, OnTheThumbChangesNothingBesideItJumpsAsOneGesture) {
    Rig rig(std::make_unique<ParamFader>(CUT), ControlKind::Fader);
    // Cut 0.5: the thumb covers 45.2 .. 54.8.
    rig.press_click(50.0f);
    EXPECT_EQ(rig.model.value(CUT), 0.5f);
    EXPECT_EQ(rig.model.log().size(), 0u);
    // y 10 is above the thumb, so the fader jumps to 1 - 5.2 / 90.4, about 0.942, in one undo
    // group.
    rig.press_click(10.0f);
    EXPECT_NEAR(rig.model.normalized(CUT), 1.0f - (10.0f - 4.8f) / 90.4f, 1e-6f);
    EXPECT_EQ(rig.undo_groups(), 1u);
    // A press beside the thumb followed by a drag drags from the old value instead of jumping.
    rig.set(CUT, 0.5f);
    rig.send(WidgetEvent::Press{NONE, {8, 95}, {}});
    // Starting from 0.5 rather than from the pressed position at 95, 9.04 points up adds 0.1 and
    // gives 0.6.
    rig.drag({-9.04f});
    rig.send(WidgetEvent::Release{NONE, {8, 95}, {}});
    rig.click();
    EXPECT_NEAR(rig.model.normalized(CUT), 0.6f, 1e-6f);
    // A press with a pointer that is not a number does not jump.
    rig.send(WidgetEvent::Press{NONE, {8, NAN}, {}});
    rig.click();
    EXPECT_NEAR(rig.model.normalized(CUT), 0.6f, 1e-6f);
}

TEST(SelectorPress, ClickSetsThePositionUnderThePointer) {
    // Top at 4.8 maps to the last step and the midpoint 50 to the middle one. The repeated double
    // click sets the same position again, so only two undo groups result.
    Rig rig(std::make_unique<ParamSelector>(WAVE), ControlKind::Selector);
    rig.press_click(4.8f);  // the top of the track: the last step
    EXPECT_EQ(rig.model.value(WAVE), 2.0f);
    rig.press_click(50.0f);
    EXPECT_EQ(rig.model.value(WAVE), 1.0f);
    rig.press_click(50.0f, NONE, 2);  // a double click sets, it does not reset
    EXPECT_EQ(rig.model.value(WAVE), 1.0f);
    EXPECT_EQ(rig.undo_groups(), 2u);
    // Only the height counts: a sideways coordinate that is not a number still sets; a fader,
    // which must tell its thumb, does not jump on it.
    rig.send(WidgetEvent::Press{NONE, {NAN, 4.8f}, {}});
    rig.click();
    EXPECT_EQ(rig.model.value(WAVE), 2.0f);
    Rig fader(std::make_unique<ParamFader>(CUT), ControlKind::Fader);
    fader.send(WidgetEvent::Press{NONE, {NAN, 10.0f}, {}});
    fader.click();
    EXPECT_EQ(fader.model.value(CUT), 0.5f);
}

TEST(ToggleClick, FlipsAsOneGesture) {
    // A click flips the toggle whatever the count, so a double click flips it once more. Wheels
    // and drags do nothing, and only the two flips make undo groups.
    Rig rig(std::make_unique<ParamToggle>(ON), ControlKind::Toggle);
    rig.click();
    EXPECT_EQ(rig.model.value(ON), 1.0f);
    rig.click(2);
    EXPECT_EQ(rig.model.value(ON), 0.0f);
    rig.wheel(1);  // wheels and drags do nothing on a toggle
    rig.drag({-100});
    EXPECT_EQ(rig.model.value(ON), 0.0f);
    EXPECT_EQ(rig.undo_groups(), 2u);
}

TEST(SyncedKnob, WalksDivisionsShortestFirstWhileSynced) {
    // Lengths of 1, 0.5, 2 and 0.25 sort to the order 3, 1, 0, 2, from shortest to longest. That
    // order, not the index, is the direction the knob walks.
    Rig rig(
        std::make_unique<SyncedKnob>(TIME, DIVISION, SYNC, std::vector<float>{1, 0.5f, 2, 0.25f}),
        ControlKind::Knob);
    auto& synced = static_cast<SyncedKnob&>(*rig.binding);
    EXPECT_EQ(synced.order(), (std::vector<uint32_t>{3, 1, 0, 2}));

    // Sync off: the free time, no tooltip.
    rig.drag({-20});
    // With sync off the knob drives TIME like a plain knob: 20 points of 200 add 0.1 of the range.
    // There is no tooltip, and the visual is TIME's normalized value.
    EXPECT_NEAR(rig.model.value(TIME), 0.35f, 1e-6f);
    EXPECT_EQ(rig.binding->tooltip(rig.model), std::nullopt);
    EXPECT_EQ(rig.binding->visual(rig.model).value, rig.model.normalized(TIME));

    // Sync on: from the shortest division upwards in length order.
    rig.set(SYNC, 1);
    rig.set(DIVISION, 3);
    // Division 3 is first in the length order, so the visual value is 0, with origin 0 and no step
    // count.
    EXPECT_EQ(rig.binding->visual(rig.model), (ControlVisual{0.0f, 0.0f, 0}));
    std::vector<float> walked;
    rig.send(WidgetEvent::DragStart{NONE, {0, 0}});
    for (int i = 0; i < 4; ++i) {
        // Each move of 200/3 points advances one place in the length order: 3, then 1, 0 and 2.
        // The fourth move is past the last entry and stays at 2. TIME is untouched throughout.
        rig.send(WidgetEvent::DragMove{NONE, {0, -200.0f / 3}, {0, 0}});
        walked.push_back(rig.model.value(DIVISION));
    }
    rig.send(WidgetEvent::DragEnd{std::nullopt, NONE});
    EXPECT_EQ(walked, (std::vector<float>{1, 0, 2, 2}));
    EXPECT_EQ(rig.model.value(TIME), 0.35f);
    EXPECT_EQ(rig.binding->tooltip(rig.model), "Division  1/2");
    // The last entry of the order shows as a visual value of 1.
    EXPECT_EQ(rig.binding->visual(rig.model).value, 1.0f);

    // The wheel steps one division in length order and stops at both ends.
    rig.wheel(1);
    EXPECT_EQ(rig.model.value(DIVISION), 2.0f);
    rig.wheel(-1);
    EXPECT_EQ(rig.model.value(DIVISION), 0.0f);
    rig.set(DIVISION, 3);
    rig.wheel(-1);
    EXPECT_EQ(rig.model.value(DIVISION), 3.0f);

    // A double click resets the division, not the time.
    rig.set(DIVISION, 2);
    // The reset closes its own gesture and leaves TIME where the free drag put it.
    rig.click(2);
    EXPECT_EQ(rig.model.value(DIVISION), 0.0f);
    EXPECT_EQ(rig.model.value(TIME), 0.35f);
    EXPECT_FALSE(rig.model.any_gesture_open());
}

// The drag starts with sync off, so it keeps driving TIME even after SYNC turns on partway. TIME
// gains the same 0.1 and DIVISION stays at 0.
TEST(SyncedKnob, AFreeDragKeepsGoingToTheTimeWhenSyncTurnsOnMidway) {
    Rig rig(
        std::make_unique<SyncedKnob>(TIME, DIVISION, SYNC, std::vector<float>{1, 0.5f, 2, 0.25f}),
        ControlKind::Knob);
    rig.send(WidgetEvent::DragStart{NONE, {0, 0}});
    rig.set(SYNC, 1);
    rig.send(WidgetEvent::DragMove{NONE, {0, -20}, {0, 0}});
    rig.send(WidgetEvent::DragEnd{std::nullopt, NONE});
    EXPECT_NEAR(rig.model.value(TIME), 0.35f, 1e-6f);
    EXPECT_EQ(rig.model.value(DIVISION), 0.0f);
    EXPECT_FALSE(rig.model.any_gesture_open());
}

// ---- actions ----

model::EditorAction only_action(ParamModel& model) {
    // Exactly one action is expected. The queue is cleared afterwards so the next check in the
    // same rig starts empty.
    EXPECT_EQ(model.actions().size(), 1u);
    // Without an action this returns a default one, so the caller's field checks fail rather than
    // reading an empty queue.
    if (model.actions().empty()) return {};
    const model::EditorAction a = model.actions().front();
    model.actions().clear();
    return a;
}

// The zone is a quarter of the width, capped at 16. A press left of it steps back, with flag 0. A
// press at or beyond width minus the zone steps forward, with flag 1. Anything between opens the
// browser. At width 40 the edges are 10 and 30; at 200 they are 16 and 184.
TEST(PresetButton, ArrowZonesAreAQuarterOfTheWidthAtMost16Points) {
    EXPECT_EQ(PresetButton::arrow_zone(40), 10.0f);
    EXPECT_EQ(PresetButton::arrow_zone(200), 16.0f);
    struct Case {
        float width, x;
        ActionKind kind;
        uint8_t flag;
    };
    const Case cases[] = {
        {40, 9.9f, ActionKind::StepPreset, 0},   {40, 10, ActionKind::Browser, 0},
        {40, 29.9f, ActionKind::Browser, 0},     {40, 30, ActionKind::StepPreset, 1},
        {200, 15.9f, ActionKind::StepPreset, 0}, {200, 100, ActionKind::Browser, 0},
        {200, 184, ActionKind::StepPreset, 1},
    };
    for (const Case& c : cases) {
        Rig rig(std::make_unique<PresetButton>(), ControlKind::Preset, {0, 0, c.width, 18});
        // The press places the pointer and the click then queues the action for that zone.
        rig.send(WidgetEvent::Press{NONE, {c.x, 9}, {}});
        rig.click();
        const model::EditorAction a = only_action(rig.model);
        EXPECT_EQ(a.kind, static_cast<uint8_t>(c.kind)) << c.width << " at " << c.x;
        EXPECT_EQ(a.flag, c.flag) << c.width << " at " << c.x;
        // 7 is the rig's control id, carried into the action.
        EXPECT_EQ(a.control, 7);
    }
}

TEST(PresetCommand, EachCommandQueuesItsActionAndHasItsHelpText) {
    struct Case {
        PresetCommand::Command command;
        ActionKind kind;
        uint8_t flag;
        const char* tooltip;
    };
    const Case cases[] = {
        {PresetCommand::Save, ActionKind::SavePreset, 0, "Save preset"},
        {PresetCommand::SaveAs, ActionKind::SavePresetAs, 0, "Save preset as\u2026"},
        {PresetCommand::Init, ActionKind::Init, 0, "Init: every control to its default"},
        {PresetCommand::Random, ActionKind::RandomPreset, 0, "Random: a new sound from scratch"},
        {PresetCommand::Previous, ActionKind::StepPreset, 0, "Previous preset"},
        {PresetCommand::Next, ActionKind::StepPreset, 1, "Next preset"},
        {PresetCommand::Browse, ActionKind::Browser, 0, "Browse presets"},
    };
    for (const Case& c : cases) {
        Rig rig(std::make_unique<PresetCommand>(c.command), ControlKind::Action);
        // A press alone queues nothing; the command acts on the click.
        rig.send(WidgetEvent::Press{NONE, {1, 1}, {}});
        EXPECT_TRUE(rig.model.actions().empty());
        rig.click();
        const model::EditorAction a = only_action(rig.model);
        EXPECT_EQ(a.kind, static_cast<uint8_t>(c.kind));
        // Previous and Next share StepPreset and differ only in the flag, 0 and 1.
        EXPECT_EQ(a.flag, c.flag);
        EXPECT_EQ(rig.binding->tooltip(rig.model), c.tooltip);
    }
}

TEST(LevelCommand, QueuesTheMatchAndNamesItsParamAndTarget) {
    struct Case {
        float target;
        const char* tooltip;
    };
    const Case cases[] = {
        {-3, "Gain so the loudest of the last few seconds peaks at \u22123 dB"},
        {1.5f, "Gain so the loudest of the last few seconds peaks at +1.5 dB"},
        {0, "Gain so the loudest of the last few seconds peaks at 0 dB"},
        {-4.5f, "Gain so the loudest of the last few seconds peaks at \u22124.5 dB"},
    };
    for (const Case& c : cases) {
        Rig rig(std::make_unique<LevelCommand>(uint64_t{1}, GAIN, c.target), ControlKind::Action);
        EXPECT_EQ(rig.binding->tooltip(rig.model), c.tooltip);
        rig.click();
        // The action carries the param index in arg, the target in value and the constructor's
        // first argument, 1 here, in data.
        const model::EditorAction a = only_action(rig.model);
        EXPECT_EQ(a.kind, static_cast<uint8_t>(ActionKind::LevelMatch));
        EXPECT_EQ(a.arg, static_cast<int32_t>(GAIN));
        EXPECT_EQ(a.value, c.target);
        EXPECT_EQ(a.data, 1u);
    }
    // An instance that was never bound writes Level where a bound one writes the param's name.
    EXPECT_EQ(LevelCommand(1, GAIN, -3).tooltip(ParamModel(TABLE)),
              "Level so the loudest of the last few seconds peaks at \u22123 dB");
}

TEST(TabAndPanelButtons, QueueTheirActionsOnlyOnceBound) {
    Rig tab_rig(std::make_unique<TabButton>(std::optional<uint32_t>(ON)), ControlKind::Tab);
    // The tab queues its action on the press itself, without waiting for a click.
    tab_rig.send(WidgetEvent::Press{NONE, {1, 1}, {}});
    EXPECT_EQ(only_action(tab_rig.model).kind, static_cast<uint8_t>(ActionKind::TabClick));
    // The tab's lamp follows ON: 0 while off, 1 once the host sets it.
    EXPECT_EQ(tab_rig.binding->visual(tab_rig.model).value, 0.0f);
    tab_rig.set(ON, 1);
    EXPECT_EQ(tab_rig.binding->visual(tab_rig.model).value, 1.0f);

    // Counts lamp calls. Only the two visual queries call it, not bind or the click.
    int lamp_calls = 0;
    Rig panel_rig(std::make_unique<PanelButton>(std::vector<uint32_t>{CUT, PAN},
                                                [&](const ParamModel& m) {
                                                    ++lamp_calls;
                                                    return m.value(CUT) > 0.7f;
                                                }),
                  ControlKind::Button);
    // The panel button reports the params it was given, CUT and PAN here.
    EXPECT_EQ(panel_rig.binding->params().size(), 2u);
    panel_rig.click();
    EXPECT_EQ(only_action(panel_rig.model).kind, static_cast<uint8_t>(ActionKind::Panel));
    EXPECT_EQ(panel_rig.binding->visual(panel_rig.model).value, 0.0f);
    // CUT above 0.7 lights the lamp, so the visual goes from 0 to 1.
    panel_rig.set(CUT, 0.9f);
    EXPECT_EQ(panel_rig.binding->visual(panel_rig.model).value, 1.0f);
    EXPECT_EQ(lamp_calls, 2);

    // Never bound: no control id to name, so nothing is queued.
    ParamModel model(TABLE);
    // These controllers are used without ever being bound. They have no control id to put in an
    // action, so neither event queues one.
    TabButton loose(std::nullopt);
    loose.on_event({3, WidgetEvent::Press{NONE, {1, 1}, {}}}, model);
    PresetCommand loose_command(PresetCommand::Save);
    loose_command.on_event({3, WidgetEvent::Click{NONE, 1}}, model);
    EXPECT_TRUE(model.actions().empty());
}

TEST(Visuals, ValueOriginAndStepsByKind) {
    struct Case {
        const char* what;
        Make binding;
        ControlKind kind;
        ControlVisual expected;
    };
    // A visual holds value, origin and step count. A bipolar knob centres its origin at 0.5, but a
    // bipolar fader keeps it at 0. The step count is the number of positions for discrete params
    // and 0 for continuous ones, and an unbound display gets the default visual.
    const Case cases[] = {
        {"continuous knob", make<ParamKnob>(CUT), ControlKind::Knob, {0.5f, 0.0f, 0}},
        {"bipolar knob", make<ParamKnob>(PAN), ControlKind::Knob, {0.5f, 0.5f, 0}},
        {"stepped knob", make<ParamKnob>(WAVE), ControlKind::Knob, {0.0f, 0.0f, 3}},
        {"bipolar fader", make<ParamFader>(PAN), ControlKind::Fader, {0.5f, 0.0f, 0}},
        {"selector", make<ParamSelector>(WAVE), ControlKind::Selector, {0.0f, 0.0f, 3}},
        {"toggle", make<ParamToggle>(ON), ControlKind::Toggle, {0.0f, 0.0f, 2}},
        {"display", make<Unbound>(), ControlKind::Scope, {}},
    };
    for (const Case& c : cases) {
        Rig rig(c.binding(), c.kind);
        EXPECT_EQ(rig.binding->visual(rig.model), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace tessiline
