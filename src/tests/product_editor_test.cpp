/*
 * Tests the product's editor: the faceplate layout table's geometry, which controls each parameter
 * is bound to and with what binding kind, the state the builder sets up, the Delay Time knob's
 * synced walk, paging of the effect controls, the matrix button and the help-text functions.
 * Faceplate wraps an OffscreenEditor and feeds its view timestamped input events, so tests can
 * click and drag by control id and then read values back from the state's model. expect_texts
 * builds a fresh ParamModel for each case, sets the case's values through a Host edit handle, and
 * compares the output of one text function.
 */
#include "src/src/product_editor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "curves/src/param_index.hpp"
#include "curves/src/vco2_ratio.hpp"
#include "src/src/faceplate_layout.hpp"
#include "src/src/flavours.hpp"
#include "src/src/linked_fader.hpp"
#include "src/src/mod_page.hpp"
#include "src/src/offscreen_editor.hpp"
#include "src/src/param_table.hpp"
#include "src/src/repeat.hpp"
#include "src/src/skin.hpp"
#include "src/src/vco2.hpp"
#include "src/src/width.hpp"
#include "tessiline/src/binding.hpp"

namespace polymobbet {
namespace {

using tessiline::EditorState;
using tessiline::core::ControlId;
using tessiline::core::ControlKind;
using tessiline::core::ControlSpec;
using tessiline::core::InputEvent;
using tessiline::core::Point;
using tessiline::core::Rect;
using tessiline::model::EditSource;
using tessiline::model::ParamModel;

// Half-open test, so rectangles that only touch along an edge do not overlap. Example: a at x 0, w
// 10 and b at x 10: 0 < 20 holds, but 10 < 10 fails, so adjacent controls pass.
bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Two controls can be seen together unless they sit on different pages of "fx".
bool shown_together(const ControlSpec& a, const ControlSpec& b) {
    // True when either control has no page, so pageless controls are checked against every other
    // control. Controls on different pages may share space, as chorus_on and delay_on do.
    return !a.page || !b.page || a.page->page == b.page->page;
}

// Turns a type test into a plain function, so the Kind table can hold one checker per row. A
// binding of a type derived from T also passes.
template <typename T>
bool is_a(const tessiline::Controller& c) {
    return dynamic_cast<const T*>(&c) != nullptr;
}

// The midpoint of the control's rectangle, where clicks and drags are aimed.
Point centre(const ControlSpec& c) { return {c.rect.x + c.rect.w / 2, c.rect.y + c.rect.h / 2}; }

// The product's editor with a window's worth of input.
struct Faceplate {
    // Holds the state and the view that every helper below routes through.
    OffscreenEditor editor;
    // Event clock: each input advances it by 10, so events carry strictly increasing stamps.
    double now = 1000.0;

    EditorState& state() { return editor.state(); }
    const ControlSpec& control(ControlId id) { return product_layout().controls.at(id); }
    void input(InputEvent::Data data) {
        // The increment happens before the event is built, so the first event is stamped 1010.
        editor.view().handle_input(state(), {now += 10.0, std::move(data)});
    }
    void click(Point p) {
        // The pointer moves onto the spot before pressing, as a real pointer would.
        input(InputEvent::Move{{}, p});
        input(InputEvent::Press{{}, p, {}});
        input(InputEvent::Release{{}, p, {}});
        now += 1000.0;  // no double click with the next one
    }
    void click(ControlId id) { click(centre(control(id))); }
    // Reads the parameter's current value from the state's model.
    float value(uint32_t param) { return state().model().value(param); }
};

TEST(FaceplateTable, RowsKeepTheLayoutsInvariants) {
    const tessiline::core::Layout& layout = product_layout();
    ASSERT_EQ(layout.controls.size(), 73u);
    EXPECT_EQ(layout.width, 842.0f);
    EXPECT_EQ(layout.height, 448.0f);
    for (size_t i = 0; i < layout.controls.size(); ++i) {
        const ControlSpec& c = layout.controls[i];
        // The id equals the index, which lets Faceplate::control look a control up with at(id).
        EXPECT_EQ(c.id, i);
        // Art is drawn at the control's size: its first image is as large as the control.
        if (c.art) {
            EXPECT_FLOAT_EQ(c.art->images.at(0).width, c.rect.w) << c.name;
            EXPECT_FLOAT_EQ(c.art->images.at(0).height, c.rect.h) << c.name;
        }
        EXPECT_LE(c.rect.x + c.rect.w, layout.width) << c.name;
        EXPECT_LE(c.rect.y + c.rect.h, layout.height) << c.name;
        // Page controls lie inside the group they belong to.
        if (c.page) {
            // A page control's bounding group is found through the group index in its page
            // reference.
            const Rect& g = layout.page_groups[c.page->group].rect;
            EXPECT_TRUE(c.rect.x >= g.x && c.rect.y >= g.y && c.rect.x + c.rect.w <= g.x + g.w &&
                        c.rect.y + c.rect.h <= g.y + g.h)
                << c.name;
        }
        // Each pair is checked once (j < i). Pairs on different pages of the group are skipped.
        for (size_t j = 0; j < i; ++j) {
            const ControlSpec& d = layout.controls[j];
            if (shown_together(c, d)) {
                EXPECT_FALSE(overlaps(c.rect, d.rect)) << c.name << " and " << d.name;
            }
        }
    }
}

TEST(ProductEditor, EveryParameterIsBoundWhereTheFaceplateShowsIt) {
    // create returns the editor end and the processor end. Only the editor end goes to the
    // builder, and the audio end is unused in this test.
    auto [link, audio] = tessiline::bridge::ParamBridge::create(
        tessiline::model::default_values(param_table()), 1024, 0);
    const auto state = build_product_editor(param_table(), std::move(link));

    // Besides its own control, a parameter is shown by the tab whose lamp it is, and Delay Sync
    // by the Delay Time knob it switches.
    const std::map<uint32_t, std::vector<ControlId>> shared = {
        {curves::CHORUS_ON, {45, 48}},  {curves::DELAY_ON, {46, 56}},
        {curves::REVERB_ON, {47, 63}},  {curves::DELAY_SYNC, {57, 58}},
        {curves::DELAY_DIVISION, {58}},
    };
    // Every parameter falls into one of three cases. Modulation-slot parameters, from MOD_FIRST up
    // to but not including TRIM, are reached only through the matrix button. Those in `shared`
    // list exactly those controls, in that order. Every other parameter has one control, and that
    // control's table row names the parameter.
    for (uint32_t p = 0; p < PARAM_COUNT; ++p) {
        const auto controls = state->controls_for_param(p);
        // Copied into a vector so EXPECT_EQ compares contents and order by value.
        const std::vector<ControlId> got(controls.begin(), controls.end());
        if (p >= curves::MOD_FIRST && p < curves::TRIM) {
            EXPECT_EQ(got, std::vector<ControlId>{MATRIX_BUTTON}) << p;
        } else if (auto it = shared.find(p); it != shared.end()) {
            EXPECT_EQ(got, it->second) << p;
        } else {
            ASSERT_EQ(got.size(), 1u) << param_table()[p].name;
            // The table stores the parameter as int16_t, so p is cast to that type for the
            // comparison.
            EXPECT_EQ(FACEPLATE_CONTROLS[got[0]].param, static_cast<int16_t>(p));
        }
    }

    // The binding kinds the table asks for.
    struct Kind {
        ControlId control;
        bool (*is)(const tessiline::Controller&);
    };
    const Kind kinds[] = {
        {5, is_a<LinkedFader>},
        {6, is_a<LinkedFader>},
        {4, is_a<tessiline::WithTooltip>},
        {27, is_a<tessiline::WithTooltip>},
        {11, is_a<tessiline::WithTooltip>},
        {34, is_a<tessiline::WithTooltip>},
        {58, is_a<tessiline::SyncedKnob>},
        {39, is_a<tessiline::LevelCommand>},
        {41, is_a<tessiline::ParamSelector>},
        {45, is_a<tessiline::TabButton>},
        {69, is_a<tessiline::Unbound>},
        {70, is_a<tessiline::PresetButton>},
        {71, is_a<tessiline::PresetCommand>},
    };
    // Each listed control's binding is checked by its dynamic type.
    for (const Kind& k : kinds) EXPECT_TRUE(k.is(state->binding(k.control))) << k.control;
}

TEST(ProductEditor, ConfiguresTheStateItBuilds) {
    auto [link, audio] = tessiline::bridge::ParamBridge::create(
        tessiline::model::default_values(param_table()), 1024, 0);
    const auto state = build_product_editor(param_table(), std::move(link));

    // The processor side starts on page 0 of "fx" and hears nothing else.
    const auto first = audio.pop();
    // Building queues exactly one message: PageSelect for group 0, page 0. The second pop finding
    // nothing shows that no other event was pushed.
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->kind, tessiline::bridge::BridgeEventKind::PageSelect);
    EXPECT_EQ(first->group, 0u);
    EXPECT_EQ(first->index, 0u);
    EXPECT_FALSE(audio.pop().has_value());

    const auto& live = state->live();
    ASSERT_TRUE(live.scope_style.centre_line.has_value());
    // The alpha is given as a byte and stored as a fraction: 191 / 255 ≈ 0.749.
    EXPECT_FLOAT_EQ(live.scope_style.centre_line->colour.a, 191.0f / 255.0f);
    EXPECT_FLOAT_EQ(live.scope_style.centre_line->width, 0.6f);
    EXPECT_EQ(live.scope_style.trace, tessiline::core::rgba_bytes(143, 20, 26));
    EXPECT_EQ(live.scope_style.interval_ms, 50.0);
    EXPECT_FLOAT_EQ(live.scope_style.range, 1.4f);
    // A default MeterStyle with only the gap changed, so every other field must stay at its
    // default.
    tessiline::core::MeterStyle meters;
    meters.gap = 0.8f;
    EXPECT_EQ(live.meter_style, meters);

    ASSERT_EQ(live.meters.size(), 2u);
    // The level meter has no source index, while the fx-in meter reads source 0.
    EXPECT_EQ(live.meter_for(LEVEL_METER)->source, std::nullopt);
    EXPECT_EQ(live.meter_for(FX_IN_METER)->source, std::optional<uint32_t>(0));

    EXPECT_EQ(state->product_name(), "Poly-Mobbet");
    EXPECT_EQ(state->product_version(), "0.1.7");
    // These compare function addresses, so the hooks must be exactly these functions.
    EXPECT_EQ(state->random_patch_hook(), &random_patch_hook);
    EXPECT_EQ(state->random_flavour_hook(), &random_flavour);
    // The matrix button opens the modulation page.
    EXPECT_NE(state->panel_factory(MATRIX_BUTTON), nullptr);
}

TEST(ProductEditor, TheDelayTimeKnobWalksTheDivisionsByLength) {
    const auto controllers = build_product_controllers();
    const auto* knob = dynamic_cast<const tessiline::SyncedKnob*>(controllers.at(58).get());
    ASSERT_NE(knob, nullptr);
    std::vector<std::string> order;
    const auto& division = param_table()[curves::DELAY_DIVISION];
    // order() gives division indices in the sequence the knob steps through. The labels show it
    // sorts by length. Example: 1/16T (1/24 ≈ 0.042) lies between 1/32 (0.031) and 1/32. (3/64 ≈
    // 0.047).
    for (uint32_t i : knob->order()) order.emplace_back(division.label(i));
    EXPECT_EQ(order, (std::vector<std::string>{"1/32T", "1/32", "1/16T", "1/32.", "1/16", "1/8T",
                                               "1/16.", "1/8", "1/4T", "1/8.", "1/4", "1/2T",
                                               "1/4.", "1/2", "1/1T", "1/2.", "1/1", "1/1."}));

    // Dragged all the way up with Delay Sync on it walks to the longest; its help text then
    // names the division; with Delay Sync off it edits the free time and says nothing.
    Faceplate f;
    // Clicking the delay tab shows page 1, so control 58 takes input.
    f.click(46);  // the delay page
    // Sync is set through the state directly, not by a click.
    f.state().set_param(curves::DELAY_SYNC, 1.0f);
    const Point p = centre(f.control(58));
    f.input(InputEvent::Move{{}, p});
    f.input(InputEvent::Press{{}, p, {}});
    // Sixty moves of 5 units each end 300 above the press point. That is far enough to pass all 18
    // divisions and clamp at the last.
    for (int i = 1; i <= 60; ++i)
        f.input(InputEvent::Move{{}, {p.x, p.y - 5.0f * static_cast<float>(i)}});
    f.input(InputEvent::Release{{}, {p.x, p.y - 300}, {}});
    // The division is stored as its index in float form, so it is cast back before looking up the
    // label.
    EXPECT_EQ(division.label(static_cast<uint32_t>(f.value(curves::DELAY_DIVISION))), "1/1.");
    EXPECT_EQ(f.state().tooltip_text(58), "Delay Division  1/1.");
    f.state().set_param(curves::DELAY_SYNC, 0.0f);
    // The free time is recorded so the wheel step can be shown to raise it.
    const float free = f.value(curves::DELAY_TIME);
    EXPECT_EQ(f.state().binding(58).tooltip(f.state().model()), std::nullopt);
    // One wheel notch up over the knob; with sync off it must move the free time rather than the
    // division.
    f.input(InputEvent::Wheel{{}, p, {0, 1}});
    EXPECT_GT(f.value(curves::DELAY_TIME), free);
}

TEST(ProductEditor, OnlyTheShownEffectPageTakesInput) {
    Faceplate f;
    const ControlSpec& chorus_on = f.control(48);
    // Both controls share an x position, so only paging decides which one a click at this point
    // reaches.
    ASSERT_EQ(chorus_on.rect.x, f.control(56).rect.x);  // delay_on shares its rectangle
    // The editor starts on the chorus page, so this click toggles Chorus On and leaves Delay On
    // alone.
    f.click(centre(chorus_on));
    EXPECT_EQ(f.value(curves::CHORUS_ON), 1.0f);
    EXPECT_EQ(f.value(curves::DELAY_ON), 0.0f);
    f.click(46);
    // After the delay tab is clicked, only page 1 is listed as shown.
    EXPECT_EQ(f.state().pages(), std::vector<uint16_t>{1});
    // The same point now reaches delay_on, and Chorus On keeps its earlier value.
    f.click(centre(chorus_on));
    EXPECT_EQ(f.value(curves::CHORUS_ON), 1.0f);
    EXPECT_EQ(f.value(curves::DELAY_ON), 1.0f);
}

TEST(ProductEditor, TheMatrixButtonShowsActiveSlotsAndOpensThePageAboveIt) {
    Faceplate f;
    ParamModel& model = f.state().model();
    // The defaults route slot 1 (Spread to Pan) only.
    EXPECT_EQ(count_active_slots(model), 1u);
    EXPECT_EQ(f.state().tooltip_text(MATRIX_BUTTON), "Matrix  1 slot active");
    // The button lights with a value of 1 while a slot counts, and goes to 0 when none does.
    EXPECT_EQ(f.state().binding(MATRIX_BUTTON).visual(model).value, 1.0f);

    f.click(MATRIX_BUTTON);
    EXPECT_EQ(f.state().status(), std::nullopt);
    // Pins the one open modal's description exactly, so any change to the page's rows or placement
    // shows up here.
    EXPECT_EQ(f.editor.view().describe_modals(),
              std::vector<std::string>{"table 8 rows [108 199 626 182] dim 1 2 3 4 5 6 7"});

    // Values are set as the host would set them, not through editor input.
    auto host = model.handle(EditSource::Host);
    // Slot 0 stays on with zero depth and stops counting, so a slot needs both on and a nonzero
    // depth to count.
    host.set(curves::mod_param(0, curves::SLOT_DEPTH), 0.0f);  // on, but no depth
    EXPECT_EQ(count_active_slots(model), 0u);
    EXPECT_EQ(matrix_tooltip(model), "Matrix  0 slots active");
    EXPECT_EQ(f.state().binding(MATRIX_BUTTON).visual(model).value, 0.0f);

    // Two valid slots; a third that gives an engine-wide destination a per-voice source counts
    // for nothing.
    for (uint32_t n : {0u, 3u, 5u}) {
        host.set(curves::mod_param(n, curves::SLOT_ON), 1.0f);
        host.set(curves::mod_param(n, curves::SLOT_DEPTH), 0.5f);
        // Source and destination are enum values, stored as floats.
        host.set(curves::mod_param(n, curves::SLOT_SOURCE), float(curves::SRC_VELOCITY));
        host.set(curves::mod_param(n, curves::SLOT_DEST),
                 float(n == 5 ? curves::DEST_REPEAT_RATE : curves::DEST_CUTOFF));
    }
    EXPECT_EQ(matrix_tooltip(model), "Matrix  2 slots active");
    // Agrees with the count being nonzero.
    EXPECT_TRUE(mod_slots_active(model));
}

// ---- help texts ----

struct EditorTextCase {
    // An ordered map, so values are set in ascending parameter index.
    std::map<uint32_t, float> values;
    // nullopt when the function is expected to give no text.
    std::optional<std::string> text;
};

void expect_texts(std::optional<std::string> (*text)(const ParamModel&),
                  const std::vector<EditorTextCase>& cases) {
    for (const EditorTextCase& c : cases) {
        // A fresh model per case, so earlier cases leave nothing behind and unset parameters keep
        // their defaults.
        ParamModel model{param_table()};
        auto host = model.handle(EditSource::Host);
        std::string where;
        for (const auto& [index, value] : c.values) {
            host.set(index, value);
            where += std::string(param_table()[index].name) + "=" + std::to_string(value) + " ";
        }
        // `where` lists the values that were set, to identify the case in a failure message.
        EXPECT_EQ(text(model), c.text) << where;
    }
}

TEST(HelpTexts, Width) {
    using curves::MODE;
    using curves::WIDTH;
    // WIDTH w gives w+1 voices per stack; stacks are 16 / (w+1), and leftover voices are dark.
    // Example: WIDTH 5 gives 6 voices and 2 stacks, with 16 − 12 = 4 dark. SOLO forces one stack:
    // WIDTH 3 gives 4 voices and 12 dark.
    expect_texts(width_text,
                 {
                     {{{WIDTH, 3}}, "Width  4 stacks of 4 voices"},
                     {{{WIDTH, 5}}, "Width  2 stacks of 6 voices, 4 dark"},
                     {{{WIDTH, 0}}, "Width  16 stacks of 1 voice"},
                     {{{WIDTH, 15}}, "Width  1 stack of 16 voices"},
                     {{{WIDTH, 10}}, "Width  1 stack of 11 voices, 5 dark"},
                     {{{WIDTH, 15}, {MODE, 1}}, "Width  1 stack of 16 voices (SOLO)"},
                     {{{WIDTH, 0}, {MODE, 1}}, "Width  1 stack of 1 voice, 15 dark (SOLO)"},
                     {{{WIDTH, 3}, {MODE, 1}}, "Width  1 stack of 4 voices, 12 dark (SOLO)"},
                 });
}

TEST(HelpTexts, Vco2FollowsTheTuning) {
    using curves::TUNING;
    using curves::VCO2;
    // The expected text reuses vco2_ratio_text, so the cases check the prefix and that TUNING 0, 1
    // and 2 choose Free, Just and Equal.
    const auto ratio = [](float x, curves::Tuning t) {
        return "VCO 2  " + curves::vco2_ratio_text(x, t);
    };
    expect_texts(vco2_text, {
                                {{{VCO2, 0.0f}}, ratio(0.0f, curves::Tuning::Free)},
                                {{{VCO2, 0.3f}}, ratio(0.3f, curves::Tuning::Free)},
                                {{{VCO2, 0.3f}, {TUNING, 1}}, ratio(0.3f, curves::Tuning::Just)},
                                {{{VCO2, 0.3f}, {TUNING, 2}}, ratio(0.3f, curves::Tuning::Equal)},
                                {{{VCO2, 1.0f}, {TUNING, 2}}, ratio(1.0f, curves::Tuning::Equal)},
                            });
    ParamModel model{param_table()};
    // rfind with position 0 is a starts-with test: the default model's text begins "VCO 2
    // x1.000".
    EXPECT_EQ(vco2_text(model).value().rfind("VCO 2  x1.000", 0), 0u) << *vco2_text(model);
}

TEST(HelpTexts, RepeatSpeedNamesTheDivisionOnlyWhileSynced) {
    using curves::REPEAT_SPEED;
    using curves::SYNC;
    // Without sync there is no text. With sync, 0 maps to the slowest division (4/1) and 1 to the
    // fastest (1/32T).
    expect_texts(repeat_speed_text, {
                                        {{{REPEAT_SPEED, 0.5f}}, std::nullopt},
                                        {{{REPEAT_SPEED, 0.0f}, {SYNC, 1}}, "Repeat Speed  4/1"},
                                        {{{REPEAT_SPEED, 0.5f}, {SYNC, 1}}, "Repeat Speed  1/8."},
                                        {{{REPEAT_SPEED, 1.0f}, {SYNC, 1}}, "Repeat Speed  1/32T"},
                                    });
}

}  // namespace
}  // namespace polymobbet
