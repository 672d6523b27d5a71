/*
 * Exercises EditorState directly, without a window, through a StateRig built from the small test
 * layout and its bindings. Each test drives the state with control events, setters, host changes
 * from the rig's link or dropped files. It then drains rig.sent() to compare the bridge events
 * that reached the processor side, and reads the model, its undo history, the preset origin and
 * the status text. Construction rules are checked by catching RuleError and comparing its exact
 * message. The drop tests add a scratch directory whose files are written per case.
 */
#include "tessiline/src/editor_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-base/tests/scratch_dir.hpp"
#include "tessiline/src/binding.hpp"
#include "tessiline/src/library.hpp"
#include "tessiline/src/overlay.hpp"
#include "tessiline/tests/store_fixture.hpp"
#include "tessiline/tests/view_fixture.hpp"

namespace tessiline {
namespace {

using namespace testing;
using base::RuleError;
using core::Modifiers;
using core::WidgetEvent;
using model::EditSource;

// Members are initialised in declaration order, so the layout is built before the rig that uses
// it. state is a reference into the rig's own EditorState.
struct EditorStateTest : ::testing::Test {
    core::Layout layout = small_layout();
    StateRig rig{layout, small_bindings()};
    EditorState& state = *rig.state;

    // Delivers one widget event to the control's binding and then flushes, so the edits the
    // binding queued become bridge events before the test reads rig.sent().
    void send(ControlId id, WidgetEvent::Data data) {
        dispatch_control_event(state, id, {id, std::move(data)});
        state.flush_edits();
    }
    // Each dy is a move relative to the previous one, not to the start. On the cut knob {-25, -25}
    // yields 0.625 and then 0.75 from 0.5, which is 0.005 per point upward.
    void drag(ControlId id, std::initializer_list<float> dys) {
        send(id, WidgetEvent::DragStart{{}, {0, 0}});
        for (float dy : dys) send(id, WidgetEvent::DragMove{{}, {0, dy}, {0, 0}});
        send(id, WidgetEvent::DragEnd{std::nullopt, {}});
    }
};

// ---- construction ----

TEST(EditorStateConstruction, StopsAtTheFirstBindingThatDoesNotFit) {
    // One way to break the layout or the bindings, and the exact RuleError text that construction
    // must give for it.
    struct Case {
        const char* what;
        std::function<void(core::Layout&, Bindings&)> change;
        std::string message;
    };
    // The small layout has 11 controls and its param table has 9 entries. Each case alters one of
    // these counts or one binding.
    const Case cases[] = {
        {"one binding too many",
         [](core::Layout&, Bindings& b) { b.push_back(std::make_unique<Unbound>()); },
         "one binding per control is required (the layout has 11 controls, 12 bindings were "
         "given)"},
        {"one control too many",
         [](core::Layout& l, Bindings&) {
             // An extra control with id 11 leaves the bindings one short.
             l.controls.push_back(control(11, ControlKind::Scope, "scope", {0, 0, 1, 1}));
         },
         "one binding per control is required (the layout has 12 controls, 11 bindings were "
         "given)"},
        {"a parameter beyond the table",
         [](core::Layout& l, Bindings& b) {
             // The new name shows up in the message as "knob.fine", so the message names a control
             // by its kind and its name.
             l.controls[C_CUT].name = "fine";
             b[C_CUT] = std::make_unique<ParamKnob>(9u);
         },
         "control \"knob.fine\" is bound to param 9 but the param table has only 9 entries"},
        {"a panel reporting a parameter beyond the table",
         [](core::Layout&, Bindings& b) {
             // The panel button reports CUT and 40, and the stop names only 40, the entry that is
             // out of range.
             b[C_HEADROOM] = std::make_unique<PanelButton>(std::vector<uint32_t>{CUT, 40}, nullptr);
         },
         "control \"action.headroom\" is bound to param 40 but the param table has only 9 "
         "entries"},
        {"a kind mismatch",
         [](core::Layout&, Bindings& b) { b[C_PAN] = std::make_unique<ParamKnob>(PAN); },
         "control \"fader.pan\" is a fader but is bound with ParamKnob, which drives knobs. Use "
         "the fader's own binding"},
        {"a radio is named by its group",
         [](core::Layout& l, Bindings&) {
             // A radio's name in the message comes from its group and index rather than its own
             // name, here "radio.mode.2".
             l.controls[C_ON].kind = ControlKind::Radio;
             l.controls[C_ON].group_name = "mode";
             l.controls[C_ON].group_index = 2;
         },
         "control \"radio.mode.2\" is a radio but is bound with ParamToggle, which drives toggles "
         "and buttons. Use the radio's own binding"},
    };
    // Every case starts from a fresh layout and fresh bindings, so no change leaks into the next
    // case.
    for (const Case& c : cases) {
        core::Layout layout = small_layout();
        Bindings bindings = small_bindings();
        c.change(layout, bindings);
        try {
            // Building the rig must throw; reaching the next line counts as a failure for that
            // case.
            StateRig rig(layout, std::move(bindings));
            ADD_FAILURE() << c.what << ": no stop";
        } catch (const RuleError& e) {
            EXPECT_EQ(e.what(), c.message) << c.what;
        }
    }
}

// A new state sends exactly one page selection, for group 0 and page 0. It has no status, name,
// comment, place or modified flag.
TEST_F(EditorStateTest, StartsInStepWithTheProcessorSide) {
    EXPECT_EQ(rig.sent(),
              (std::vector<bridge::BridgeEvent>{bridge::BridgeEvent::make_page_select(0, 0)}));
    EXPECT_EQ(state.pages(), (std::vector<uint16_t>{0}));
    EXPECT_EQ(state.palette(), default_palette());
    EXPECT_EQ(state.palette()[0], (text::Rgba8{24, 24, 27, 255}));
    EXPECT_FALSE(state.status() || state.presets().origin().name ||
                 state.presets().origin().comment || state.presets().modified());
    EXPECT_TRUE(state.presets().origin().place.is_none());
    // The small layout has one meter control, C_LEVEL, so exactly one meter slot exists, and the
    // scope buffer holds 4096 samples.
    EXPECT_EQ(state.live().meters.size(), 1u);
    EXPECT_EQ(state.live().meters[0].control, C_LEVEL);
    EXPECT_EQ(state.live().scope_buffer.size(), 4096u);
}

// controls_for_param returns the controls bound to a parameter, in the order they appear in the
// layout.
TEST_F(EditorStateTest, ListsTheControlsOfEachParameterInLayoutOrder) {
    const auto list = [&](uint32_t i) {
        auto s = state.controls_for_param(i);
        return std::vector<ControlId>(s.begin(), s.end());
    };
    EXPECT_EQ(list(ON), (std::vector<ControlId>{C_TAB0, C_ON}));  // the tab's lamp first
    EXPECT_EQ(list(CUT), (std::vector<ControlId>{C_CUT}));
    EXPECT_EQ(list(TIME), (std::vector<ControlId>{C_TIME}));
    // One control can serve two parameters: C_TIME is listed under both TIME and DIVISION.
    EXPECT_EQ(list(DIVISION), (std::vector<ControlId>{C_TIME}));
    EXPECT_EQ(list(GAIN), (std::vector<ControlId>{C_GAIN}));  // not the level command
    // An index outside the table gives an empty list rather than a stop.
    EXPECT_TRUE(state.controls_for_param(500).empty());
}

// set_panel keeps the last factory registered for a control, while set_widget keeps the first one.
// A control with no panel gives a null factory.
TEST_F(EditorStateTest, RegistriesKeepTheLastPanelAndTheFirstWidget) {
    int opened = 0;
    state.set_panel(C_HEADROOM, [&](EditorState&, ControlId) {
        opened = 1;
        return nullptr;
    });
    state.set_panel(C_HEADROOM, [&](EditorState&, ControlId) {
        opened = 2;
        return nullptr;
    });
    ASSERT_NE(state.panel_factory(C_HEADROOM), nullptr);
    (*state.panel_factory(C_HEADROOM))(state, C_HEADROOM);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(state.panel_factory(C_CUT), nullptr);

    int made = 0;
    state.set_widget(C_LEVEL, [&](EditorState&) {
        made = 1;
        return nullptr;
    });
    state.set_widget(C_LEVEL, [&](EditorState&) {
        made = 2;
        return nullptr;
    });
    ASSERT_NE(state.widget_factory(C_LEVEL), nullptr);
    (*state.widget_factory(C_LEVEL))(state);
    EXPECT_EQ(made, 1);
}

TEST_F(EditorStateTest, MeterSourcesBelongToMeterControlsOnly) {
    MeterSlot& slot = state.live().meters[0];
    // Puts a nonzero level into the slot so that the reset done by set_meter_source can be seen.
    slot.state.update(1, {1.0f, 0.0f}, 0.0, state.live().meter_style);
    slot.version = 5;
    state.set_meter_source(C_LEVEL, 2u);
    EXPECT_EQ(slot.source, 2u);
    // Changing the source clears the meter's levels but leaves its version at 5.
    EXPECT_EQ(slot.state.levels(), core::MeterLevels{});
    EXPECT_EQ(slot.version, 5u);
    try {
        // C_CUT has id 0 and is not a meter, so naming it as one stops with its numeric id.
        state.set_meter_source(C_CUT, 0u);
        ADD_FAILURE();
    } catch (const RuleError& e) {
        EXPECT_STREQ(e.what(), "control 0 is not a meter");
    }
}

// ---- the edit flow ----

TEST_F(EditorStateTest, ADragSendsOneBeginTheValuesAndOneEndAndSetsModified) {
    // rig.sent() drains the events sent so far, here the page selection made at construction.
    rig.sent();
    drag(C_CUT, {-25, -25});
    EXPECT_EQ(rig.sent(),
              (std::vector<bridge::BridgeEvent>{begin_event(CUT), value_event(CUT, 0.625f),
                                                value_event(CUT, 0.75f), end_event(CUT)}));
    EXPECT_TRUE(state.presets().modified());
    // take_edits_pending returns the flag and clears it; edits_pending only reads it.
    EXPECT_TRUE(state.take_edits_pending());
    EXPECT_FALSE(state.edits_pending());
    EXPECT_EQ(state.model().history().group_count(), 1u);

    // Undo replays the group as one gesture and counts as an edit.
    state.presets().set_modified(false);
    // Undo replays the start value of the gesture, 0.5, and sets modified again after the flag was
    // cleared.
    EXPECT_TRUE(state.undo());
    EXPECT_EQ(rig.sent(), (std::vector<bridge::BridgeEvent>{
                              begin_event(CUT), value_event(CUT, 0.5f), end_event(CUT)}));
    EXPECT_TRUE(state.presets().modified());
    EXPECT_TRUE(state.redo());
    EXPECT_EQ(state.model().value(CUT), 0.75f);
}

TEST_F(EditorStateTest, EditsWhileLoadingDoNotSetModified) {
    // While loading is set, edits still reach the processor side but leave modified unset.
    state.set_loading(true);
    drag(C_CUT, {-20});
    state.set_loading(false);
    EXPECT_FALSE(state.presets().modified());
    EXPECT_EQ(rig.sent().size(), 4u);  // the page selection, begin, value, end
}

TEST_F(EditorStateTest, HostChangesReachTheModelWithoutEchoOrUndo) {
    rig.sent();
    // The entry for param 500 is outside the table and is dropped. The NaN for PAN leaves PAN at
    // its value of 0.0.
    rig.link->host_changes = {{GAIN, 1.5f}, {CUT, 0.9f}, {500, 1.0f}, {PAN, NAN}};
    state.pull_link_changes();
    EXPECT_EQ(state.model().value(CUT), 0.9f);
    EXPECT_EQ(state.model().value(GAIN), 1.5f);
    EXPECT_EQ(state.model().value(PAN), 0.0f);
    // Host changes are applied to the model only. Nothing is echoed back, nothing marks the preset
    // modified or pending, and no undo group is made.
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_FALSE(state.presets().modified());
    EXPECT_FALSE(state.edits_pending());
    EXPECT_EQ(state.model().history().group_count(), 0u);
    EXPECT_FALSE(state.undo());
}

TEST_F(EditorStateTest, WithoutAViewTheLinkAloneTrimsTheLog) {
    // A thousand edits with no view attached fill the log, and pulling link changes on its own
    // trims it to empty.
    for (int i = 0; i < 1000; ++i) state.set_param(CUT, static_cast<float>(i % 10) / 10.0f);
    rig.link->host_changes = {{GAIN, 1.5f}};
    state.pull_link_changes();
    EXPECT_EQ(state.model().log().size(), 0u);

    // With a view attached, records wait until the view has read them.
    auto view = state.attach_view();
    state.set_param(CUT, 0.25f);
    // With a view attached, the single set_param leaves three records. They stay until the view
    // reads them and trim_log runs.
    EXPECT_EQ(state.model().log().size(), 3u);
    EXPECT_TRUE(state.view_behind());
    const auto runs = state.read_view_changes();
    // The changes come back as two runs whose sizes add up to the three records.
    EXPECT_EQ(runs.first.size() + runs.second.size(), 3u);
    state.trim_log();
    EXPECT_EQ(state.model().log().size(), 0u);
    state.set_param(CUT, 0.5f);
    EXPECT_EQ(state.model().log().size(), 3u);
    view.reset();  // the view is gone: the link trims alone again
    // Flushing with the view gone trims the log again.
    state.flush_edits();
    EXPECT_EQ(state.model().log().size(), 0u);
}

TEST_F(EditorStateTest, AStateLoadReplacesTheValuesWithoutHostEvents) {
    drag(C_CUT, {-20});
    rig.sent();
    const std::pair<uint32_t, float> pairs[] = {{GAIN, 2.0f}, {WAVE, 1.6f}};
    // A state load sends no gesture events. The link gets one full replacement vector with a value
    // for every parameter.
    state.load_values(pairs);
    EXPECT_TRUE(rig.sent().empty());
    ASSERT_EQ(rig.link->replacements.size(), 1u);
    const std::vector<float>& values = rig.link->replacements[0];
    EXPECT_EQ(values.size(), size_t{PARAM_COUNT});
    EXPECT_EQ(values[GAIN], 2.0f);
    // The loaded value is not kept as given: the 1.6 passed for WAVE reads back as 2.0.
    EXPECT_EQ(values[WAVE], 2.0f);
    EXPECT_EQ(values[CUT], 0.5f);  // not in the state: its default
    // A load sets edits pending but makes no undo group, so undo has nothing to do.
    EXPECT_TRUE(state.edits_pending());
    EXPECT_FALSE(state.undo());
}

TEST_F(EditorStateTest, GestureHelpersFlushAndIgnoreIndicesOutsideTheTable) {
    rig.sent();
    // Each of these helpers sends its own begin, value and end at once. set_param and reset_param
    // with index 900 send nothing.
    state.set_param_normalized(PAN, 1.0f);
    state.reset_param(PAN);
    state.begin_param_gesture(CUT);
    state.set_param(900, 1.0f);
    state.reset_param(900);
    EXPECT_EQ(rig.sent(),
              (std::vector<bridge::BridgeEvent>{
                  begin_event(PAN), value_event(PAN, 1.0f), end_event(PAN), begin_event(PAN),
                  value_event(PAN, 0.0f), end_event(PAN), begin_event(CUT)}));
    EXPECT_FALSE(state.undo());  // a gesture is open

    // A grouped setter's edits undo as one step.
    state.model().handle(EditSource::Editor).end_gesture(CUT);
    // A grouped setter runs its own gestures on the model, and every edit it makes lands in one
    // undo group.
    const EditorState::GroupedSetter both = [](model::ParamModel& m, float v) {
        auto editor = m.handle(EditSource::Editor);
        for (uint32_t i : {CUT, GAIN}) {
            editor.begin_gesture(i);
            editor.set(i, v);
            editor.end_gesture(i);
        }
    };
    // The third argument names the parameter. With a null setter the value goes to that parameter
    // alone, here ON.
    state.set_param_grouped(both, 0.125f, 0);
    state.set_param_grouped(nullptr, 1.0f, ON);
    EXPECT_EQ(state.model().history().group_count(), 4u);
    // The first undo removes ON's group. The second removes the CUT and GAIN pair together, back
    // to 0.5 and 1.0.
    EXPECT_TRUE(state.undo());
    EXPECT_EQ(state.model().value(ON), 0.0f);
    EXPECT_TRUE(state.undo());
    EXPECT_EQ(state.model().value(CUT), 0.5f);
    EXPECT_EQ(state.model().value(GAIN), 1.0f);
}

TEST_F(EditorStateTest, SelectingAPageTellsTheProcessorSideOnce) {
    rig.sent();
    // Selecting the page that is already shown sends nothing and leaves pages_changed unset.
    state.select_page(0, 0);
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_FALSE(state.pages_changed());
    state.select_page(0, 1);
    EXPECT_EQ(rig.sent(),
              (std::vector<bridge::BridgeEvent>{bridge::BridgeEvent::make_page_select(0, 1)}));
    // take_pages_changed returns the flag set by the real change and clears it.
    EXPECT_TRUE(state.take_pages_changed());
    EXPECT_EQ(state.pages()[0], 1);
    const auto stop = [&](uint16_t g, uint16_t p) {
        try {
            state.select_page(g, p);
        } catch (const RuleError& e) {
            return std::string(e.what());
        }
        return std::string("no stop");
    };
    // A known group is named in the stop, so group 0 appears as "fx"; an unknown group is named by
    // its number.
    EXPECT_EQ(stop(0, 2), "page group fx has no page 2");
    EXPECT_EQ(stop(3, 0), "page group 3 has no page 0");
}

TEST_F(EditorStateTest, LevelMatchSetsTheGainFromTheLatestPeak) {
    struct Case {
        const char* what;
        uint64_t pair;
        std::pair<float, float> peaks;
        uint32_t param;
        float target;
        float expected;
    };
    // Worked number: -3 dB is 10^(-3/20), about 0.708. Divided by the peak of 0.5, that gives a
    // gain of about 1.416.
    const float match = std::pow(10.0f, -3.0f / 20.0f) / 0.5f;
    // Cases that leave the gain at 1.0 must also send nothing. In the clamping case a target of 0
    // dB over a peak of 0.01 asks for a gain of 100, which is clamped to GAIN's top of 2.0.
    const Case cases[] = {
        {"peak 0.5, target -3 dB", 1, {0.5f, 0.25f}, GAIN, -3, match},
        {"the larger channel counts", 1, {0.25f, 0.5f}, GAIN, -3, match},
        {"a first value that is not a number yields the second", 1, {NAN, 0.5f}, GAIN, -3, match},
        {"clamped to the range", 1, {0.01f, 0.01f}, GAIN, 0, 2.0f},
        {"a peak of 0.0005 is too quiet", 1, {0.0005f, 0.0005f}, GAIN, -3, 1.0f},
        {"silence", 1, {0, 0}, GAIN, -3, 1.0f},
        {"a pair beyond the four", 4, {0.5f, 0.5f}, GAIN, -3, 1.0f},
        {"a parameter beyond the table", 1, {0.5f, 0.5f}, 99, -3, 1.0f},
        {"a target that is not a number", 1, {0.5f, 0.5f}, GAIN, NAN, 1.0f},
    };
    for (const Case& c : cases) {
        // A fresh rig per case, with only meter pair 1 filled, so match_level reads that pair's
        // peaks.
        StateRig r(layout, small_bindings());
        r.state->live().meter_pairs[1] = c.peaks;
        r.sent();
        r.state->match_level(c.pair, c.param, c.target);
        EXPECT_NEAR(r.state->model().value(GAIN), c.expected, 1e-6f) << c.what;
        const size_t sent = r.sent().size();
        // A changed gain sends begin, value and end, three events; an unchanged gain sends none.
        EXPECT_EQ(sent, c.expected != 1.0f ? 3u : 0u) << c.what;
    }
}

TEST_F(EditorStateTest, TooltipTextsComeFromTheBindingTheCommentOrTheFirstValue) {
    // The binding's text separates the parameter name from its formatted value with two spaces.
    EXPECT_EQ(state.tooltip_text(C_CUT), "Cut  0.50");
    EXPECT_EQ(state.tooltip_text(C_ON), "On  Off");
    EXPECT_EQ(state.tooltip_text(C_HEADROOM),
              "Gain so the loudest of the last few seconds peaks at \u22123 dB");
    // The program control has no text until the preset has a comment, and it then shows that
    // comment as is.
    EXPECT_EQ(state.tooltip_text(C_PROGRAM), std::nullopt);
    state.presets().set_comment("Warm pad");
    EXPECT_EQ(state.tooltip_text(C_PROGRAM), "Warm pad");
    EXPECT_EQ(state.tooltip_text(C_LEVEL), std::nullopt);
    EXPECT_EQ(state.tooltip_text(C_TAB1), std::nullopt);
    // With SYNC on, C_TIME's text shows DIVISION, its second parameter, instead of TIME.
    state.set_param(SYNC, 1);
    EXPECT_EQ(state.tooltip_text(C_TIME), "Division  1/4");
}

TEST_F(EditorStateTest, InitSetsEveryDefaultAsOneUndoGroupBehindTheLoadMarker) {
    drag(C_CUT, {-20});
    state.set_param(GAIN, 2.0f);
    state.presets().set_name("Pad");
    state.presets().set_comment("warm");
    state.presets().set_place(PresetPlace::factory("Pad"));
    state.presets().set_generated_category("Pad");
    rig.sent();
    // reset_to_init sends the load marker first, then one begin, value and end for each parameter
    // that differs from its default. Here only CUT and GAIN did.
    state.reset_to_init();
    EXPECT_EQ(rig.sent(),
              (std::vector<bridge::BridgeEvent>{
                  bridge::BridgeEvent::make_preset_load(), begin_event(CUT), value_event(CUT, 0.5f),
                  end_event(CUT), begin_event(GAIN), value_event(GAIN, 1.0f), end_event(GAIN)}));
    EXPECT_FALSE(state.presets().modified());
    EXPECT_FALSE(state.presets().origin().name || state.presets().origin().comment ||
                 state.presets().origin().generated_category);
    EXPECT_TRUE(state.presets().origin().place.is_none());
    // The drag, the GAIN edit and the init make three groups, and one undo removes the whole init.
    EXPECT_EQ(state.model().history().group_count(), 3u);
    EXPECT_TRUE(state.undo());
    EXPECT_EQ(state.model().value(CUT), 0.6f);
    EXPECT_EQ(state.model().value(GAIN), 2.0f);
}

TEST_F(EditorStateTest, InitFlushesAnOpenGestureBeforeTheMarker) {
    rig.sent();
    send(C_CUT, WidgetEvent::DragStart{{}, {0, 0}});
    // Dispatched without a flush, so the move to 0.6 is still queued when reset_to_init runs.
    dispatch_control_event(state, C_CUT, {C_CUT, WidgetEvent::DragMove{{}, {0, -20}, {0, 0}}});
    state.reset_to_init();
    const auto sent = rig.sent();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], begin_event(CUT));
    // The queued value and the open gesture are sent ahead of the load marker.
    EXPECT_EQ(sent[1], value_event(CUT, 0.6f));
    EXPECT_EQ(sent[2], bridge::BridgeEvent::make_preset_load());
}

TEST_F(EditorStateTest, SaveWithoutAUserPlaceAsksForSaveAs) {
    // Without a place, or with a factory place, saving asks for Save As.
    EXPECT_EQ(state.save_preset().kind, SaveOutcome::Kind::NeedsSaveAs);
    state.presets().set_name("Mine");
    state.presets().set_place(PresetPlace::factory("Bass"));
    EXPECT_EQ(state.save_preset().kind, SaveOutcome::Kind::NeedsSaveAs);
    state.presets().set_place(PresetPlace::user(std::nullopt));
    const SaveOutcome saved = state.save_preset();
    // A user place with no store fails, and stepping or browsing presets has nothing to work on.
    EXPECT_EQ(saved.kind, SaveOutcome::Kind::Failed);
    EXPECT_EQ(saved.message, "no presets");
    EXPECT_EQ(state.step_preset(true), "No presets yet");
    EXPECT_EQ(state.open_browser(), nullptr);
}

// ---- drops ----

struct DropTest : EditorStateTest {
    // Each test gets its own scratch directory. file writes text into it and returns the full
    // path.
    testing::ScratchDir scratch{"editor-drop"};
    std::filesystem::path dir = scratch.path();
    std::string file(const std::string& name, const std::string& text) {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // Drops the paths at point (5, 5) and returns whether the state took the drop.
    bool drop(std::vector<std::string> paths) {
        return state.handle_drop({0.0, core::InputEvent::DropFiles{std::move(paths), {5, 5}}});
    }
};

TEST_F(DropTest, PresetFilesAreReadAndEverythingElseIsLeftToTheControls) {
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        bool handled;
        std::optional<std::string> status;
    };
    std::filesystem::create_directory(dir / "folder");
    const std::string huge = file("huge.presetbank", "");
    std::filesystem::resize_file(huge, MAX_LIBRARY_BYTES + 1);  // sparse: costs no disk
    const std::string bad = file("bad.preset", "\xff\xfe");
    // Opening a FIFO for reading blocks until a writer appears, so this case checks that the pipe
    // is refused before any read.
    ASSERT_EQ(mkfifo((dir / "pipe.preset").c_str(), 0600), 0);
    const Case cases[] = {
        {"a folder and an upper-case .PRESET",
         {(dir / "folder").string(), file("A.PRESET", "name = Dropped\n")},
         true,
         "Imported \u201cDropped\u201d"},
        {"a library, without a store",
         {file("lib.presetbank", "# tessiline preset library\nlibrary = 1\n")},
         true,
         "Couldn't import: this editor keeps no user presets"},
        {"a text that is no preset",
         {file("notes.preset", "x")},
         true,
         "Couldn't import: line 1: expected `key = value`, found \"x\""},
        {"only a text file", {file("notes.txt", "x")}, false, std::nullopt},
        {"a bare extension", {file(".preset", "x")}, false, std::nullopt},
        {"a missing file",
         {(dir / "gone.preset").string()},
         true,
         "Couldn't import: No such file or directory (os error 2)"},
        {"a folder with a preset name",
         {(dir / "folder.preset").string()},
         true,
         "Couldn't import: Is a directory (os error 21)"},
        {"a file over the limit",
         {huge},
         true,
         "Couldn't import: the file is larger than 64 MiB, the most a preset library may hold"},
        {"a file that is not UTF-8",
         {bad},
         true,
         "Couldn't import: stream did not contain valid UTF-8"},
        {"a pipe is never read",
         {(dir / "pipe.preset").string()},
         true,
         "Couldn't import: it is not a regular file (a FIFO, a device or a socket)"},
    };
    // Created after the case list is built but before any drop, so "folder.preset" is a directory
    // by the time its case runs.
    std::filesystem::create_directory(dir / "folder.preset");
    for (const Case& c : cases) {
        // The status is cleared before each drop so that each case sees only its own message.
        state.clear_status();
        EXPECT_EQ(drop(c.paths), c.handled) << c.what;
        EXPECT_EQ(state.status(), c.status) << c.what;
    }
    // Other data goes to the preset service, and without one it is not handled.
    EXPECT_FALSE(state.handle_drop({0.0, core::InputEvent::DropData{{1, 2}, {5, 5}}}));
}

// A dropped library is read as the Import dialog reads one, under the same limit.
TEST_F(DropTest, ALibraryOfSomeMegabytesImports) {
    // A memory store makes user presets possible, so a library can be imported.
    state.set_presets(std::make_unique<MemoryPresetStore>(), {});
    // A library of about 5 MiB, well under the 64 MiB limit. It holds two presets, one of them
    // without a folder.
    EXPECT_TRUE(drop({file("big.presetbank", sized_library(size_t{5} << 20))}));
    EXPECT_EQ(state.status(), "Imported 2 presets");
    auto store = state.presets().store()->try_read();
    ASSERT_TRUE(store);
    EXPECT_EQ((*store)->list(), (std::vector<PresetFolder>{{std::nullopt, {"Big"}},
                                                           {std::string("Bass"), {"Small"}}}));
}

}  // namespace
}  // namespace tessiline
