/*
 * Tests a single-line text field: key edits, paste, pointer presses and drags, horizontal scroll,
 * editing through a native prompt, and painting. Each test builds a FieldRig, which owns an editor
 * state from the view fixture and a TextField whose commit callback records the committed text and
 * returns a reply the test picks. Events reach the field through handle_event at time 0. The edit
 * test replays scripted steps and checks text, caret, anchor and the last reply. The prompt tests
 * install FakePrompt as the prompt service, deliver answers through its slots and then poll the
 * field.
 */
#include "tessiline/src/textfield.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "tessiline-core/src/widget.hpp"
#include "tessiline-text/src/lib.hpp"
#include "tessiline/tests/view_fixture.hpp"

namespace tessiline {
namespace {

using namespace testing;
using core::InputEvent;
using core::Key;
using core::Modifiers;
using core::NamedKey;
using Kind = OverlayReply::Kind;

// Each constant sets one modifier in the aggregate's field order: shift first, control third,
// command fourth.
constexpr Modifiers SHIFT{true, false, false, false};
// Control without the command flag triggers no shortcut in these tests: select-all is sent with
// COMMAND and paste with CONTROL_KEY.
constexpr Modifiers CONTROL{false, false, true, false};
constexpr Modifiers COMMAND{false, false, false, true};
// What the Control key gives through the window on this platform.
constexpr Modifiers CONTROL_KEY{false, false, true, true};

// Records every prompt it opens and counts closes. Each open makes a fresh PromptSlot that is
// shared by the record and the returned handle, so a test can answer through opened[i].slot. The
// handle's close action increments closed.
class FakePrompt final : public TextPrompt {
public:
    struct Opened {
        std::string label, initial;
        // The same slot the field's handle holds, so a value delivered here is what the field's
        // next poll sees.
        std::shared_ptr<PromptSlot> slot;
    };
    std::vector<Opened> opened;
    int closed = 0;
    PromptHandle open(std::string_view label, std::string_view initial) override {
        auto slot = std::make_shared<PromptSlot>();
        opened.push_back({std::string(label), std::string(initial), slot});
        // The close action captures this, so the FakePrompt must outlive every handle; the last
        // prompt test creates it before the rig for that reason.
        return PromptHandle(slot, [this] { ++closed; });
    }
};

// Member order matters: layout is built before rig, which takes it, and state is bound only after
// rig has made its state.
struct FieldRig {
    core::Layout layout = small_layout();
    StateRig rig{layout, small_bindings()};
    EditorState& state = *rig.state;
    std::vector<std::string> commits;
    // Picks the commit callback's reply: Close returns close(), any other kind returns none().
    OverlayReply::Kind commit_reply = Kind::None;
    TextField field;

    // The default rect puts the text 6 points in from x = 10, so it starts at x = 16, as the
    // painting test relies on.
    explicit FieldRig(std::string_view initial, core::Rect rect = {10, 10, 200, 22})
        : field(rect, initial, [this](std::string text, EditorState&) {
              commits.push_back(std::move(text));
              return commit_reply == Kind::Close ? OverlayReply::close() : OverlayReply::none();
          }) {}

    OverlayReply send(InputEvent::Data data) { return field.handle_event({0.0, data}, state); }
    // The true flag marks a key press; the release sent later with false is ignored by the field.
    OverlayReply key(NamedKey k, Modifiers m = {}) {
        return send(InputEvent::KeyInput{Key::named(k), m, true});
    }
    OverlayReply type(char32_t c, Modifiers m = {}) {
        return send(InputEvent::KeyInput{Key::character(c), m, true});
    }
    // y = 20 lies inside the default rect's band from 10 to 32.
    OverlayReply press(float x, Modifiers m = {}) {
        return send(InputEvent::Press{m, {x, 20}, {}});
    }
};

// n copies of s joined together; n = 0 gives an empty string.
std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// One step of an edit script.
struct Step {
    // A char32_t is sent as a typed key, a NamedKey as a named key, and a string goes straight to
    // paste() without an event.
    std::variant<char32_t, NamedKey, std::string> input;  // typed, a named key, or pasted
    Modifiers mods{};
};

// A new field holds its initial text wholly selected, with the caret at the end and the anchor at
// 0, so the first typed character replaces all of it. Caret and anchor count scalar values, and
// the text is capped at 64 of them.
TEST(TextFieldEdits, KeysInTextCaretAndSelectionOut) {
    const std::string a64 = repeat("a", 64);
    const std::string e_acute = "e\xCC\x81";  // e + combining acute: two characters
    // Two scalar values in eight bytes: shift+left selects only the second one, and '!' replaces
    // it, leaving 5 bytes with the caret at 2.
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up + skin tone
    struct Case {
        const char* what;
        std::string initial;
        std::vector<Step> steps;
        std::string text;
        uint64_t caret, anchor;
        // Repaint unless set; only steps that change nothing expect None.
        Kind last = Kind::Repaint;
    };
    // Worked cut: 62 a's leave room for 2 of the five three-byte characters, so the text ends at
    // 64 characters and never at half a sequence.
    const Case cases[] = {
        {"typing replaces the whole initial text", "Hello", {{U'X'}}, "X", 1, 1},
        {"a full field refuses a character", a64, {{NamedKey::End}, {U'b'}}, a64, 64, 64},
        {"a selection in a full field is replaced", a64, {{U'b'}}, "b", 1, 1},
        {"a control character is refused but repaints", "", {{U'\t'}, {char32_t{0x85}}}, "", 0, 0},
        {"backspace at 0 does nothing",
         "ab",
         {{NamedKey::Home}, {NamedKey::Backspace}},
         "ab",
         0,
         0},
        {"delete at the end does nothing", "ab", {{NamedKey::End}, {NamedKey::Delete}}, "ab", 2, 2},
        {"backspace deletes the selection", "abc", {{NamedKey::Backspace}}, "", 0, 0},
        {"delete after the caret", "abc", {{NamedKey::Home}, {NamedKey::Delete}}, "bc", 0, 0},
        {"left on a whole selection goes to its start",
         "abc",
         {{NamedKey::ArrowLeft}},
         "abc",
         0,
         0},
        {"shift+left extends from the caret", "abc", {{NamedKey::ArrowLeft, SHIFT}}, "abc", 2, 0},
        {"right on a whole selection goes to its end",
         "abc",
         {{NamedKey::ArrowRight}},
         "abc",
         3,
         3},
        {"right stops at the end", "ab", {{NamedKey::End}, {NamedKey::ArrowRight}}, "ab", 2, 2},
        {"left stops at 0", "ab", {{NamedKey::Home}, {NamedKey::ArrowLeft}}, "ab", 0, 0},
        {"up is home, shift keeps the anchor",
         "abc",
         {{NamedKey::End}, {NamedKey::ArrowUp, SHIFT}},
         "abc",
         0,
         3},
        {"down is end", "abc", {{NamedKey::Home}, {NamedKey::ArrowDown}}, "abc", 3, 3},
        {"typing in the middle",
         "ac",
         {{NamedKey::Home}, {NamedKey::ArrowRight}, {U'b'}},
         "abc",
         2,
         2},
        {"command+a selects all", "abc", {{NamedKey::End}, {U'a', COMMAND}}, "abc", 3, 0},
        {"control alone does not select all",
         "abc",
         {{NamedKey::End}, {U'a', CONTROL}},
         "abc",
         3,
         3,
         Kind::None},
        {"other shortcuts do nothing",
         "abc",
         {{NamedKey::End}, {U'x', CONTROL_KEY}},
         "abc",
         3,
         3,
         Kind::None},
        {"named keys without an edit do nothing",
         "abc",
         {{NamedKey::Tab}},
         "abc",
         3,
         0,
         Kind::None},
        {"a combining mark is a character of its own",
         e_acute + "x",
         {{NamedKey::End}, {NamedKey::Backspace}, {NamedKey::Backspace}},
         "e",
         1,
         1},
        {"stepping over a combining mark",
         e_acute,
         {{NamedKey::Home}, {NamedKey::ArrowRight}},
         e_acute,
         1,
         1},
        {"characters outside the BMP count one each",
         thumbs,
         {{NamedKey::End}, {NamedKey::ArrowLeft, SHIFT}, {U'!'}},
         "\xF0\x9F\x91\x8D!",
         2,
         2},
        {"the limit counts scalar values",
         repeat("a", 63),
         {{NamedKey::End}, {char32_t{0x1F44D}}, {U'b'}},
         repeat("a", 63) + "\xF0\x9F\x91\x8D",
         64,
         64},
        {"a code point that is no scalar value is refused", "", {{char32_t{0xD800}}}, "", 0, 0},
        {"paste trims and turns controls into spaces",
         "",
         {{std::string(" \t hello\tworld \n")}},
         "hello world",
         11,
         11},
        {"paste replaces the selection", "old", {{std::string("new")}}, "new", 3, 3},
        {"paste is cut at the limit", "", {{repeat("x", 100)}}, repeat("x", 64), 64, 64},
        {"paste is cut at a scalar boundary",
         repeat("a", 62),
         {{NamedKey::End}, {repeat("\xE2\x82\xAC", 5)}},
         repeat("a", 62) + "\xE2\x82\xAC\xE2\x82\xAC",
         64,
         64},
        {"invalid UTF-8 pastes as U+FFFD",
         "",
         {{std::string("a\xFF"
                       "b")}},
         "a\xEF\xBF\xBD"
         "b",
         3,
         3},
    };
    // Each case gets a fresh rig, so no case inherits text, selection or scroll from another.
    for (const Case& c : cases) {
        FieldRig r(c.initial);
        OverlayReply last;
        for (const Step& step : c.steps) {
            if (const auto* ch = std::get_if<char32_t>(&step.input))
                last = r.type(*ch, step.mods);
            else if (const auto* k = std::get_if<NamedKey>(&step.input))
                last = r.key(*k, step.mods);
            else {
                // paste() returns no reply, so a paste step counts as a repaint.
                r.field.paste(std::get<std::string>(step.input));
                last = OverlayReply::repaint();
            }
        }
        EXPECT_EQ(r.field.text(), c.text) << c.what;
        EXPECT_EQ(r.field.caret(), c.caret) << c.what;
        EXPECT_EQ(r.field.anchor(), c.anchor) << c.what;
        EXPECT_EQ(last.kind, c.last) << c.what;
        // No script presses Enter, so no case may commit.
        EXPECT_TRUE(r.commits.empty()) << c.what;
    }
}

TEST(TextFieldEdits, PasteReadsTheClipboardServiceAndEnterCommits) {
    FieldRig r("Name");
    // No service, then no text: nothing happens.
    EXPECT_EQ(r.type(U'v', CONTROL_KEY).kind, Kind::None);
    // The clipboard is empty at first, so the next paste has nothing to insert.
    auto clipboard = std::make_shared<FakeClipboard>();
    r.state.set_clipboard(clipboard);
    // The text stays the same, because the clipboard holds nothing yet.
    EXPECT_EQ(r.type(U'V', CONTROL).kind, Kind::None);
    EXPECT_EQ(r.field.text(), "Name");
    // Paste trims the outer spaces and turns the control byte into a space, giving "Pad One" in
    // place of the selected "Name".
    clipboard->text = "  Pad\x01One ";
    EXPECT_EQ(r.type(U'v', CONTROL_KEY).kind, Kind::Repaint);
    EXPECT_EQ(r.field.text(), "Pad One");

    EXPECT_EQ(r.key(NamedKey::Enter).kind, Kind::None);  // the commit's reply
    r.commit_reply = Kind::Close;
    EXPECT_EQ(r.key(NamedKey::Enter).kind, Kind::Close);
    // Enter commits the whole text each time and leaves it in the field, so both commits carry the
    // same string.
    EXPECT_EQ(r.commits, (std::vector<std::string>{"Pad One", "Pad One"}));
    // Key releases are not edits.
    EXPECT_EQ(r.send(InputEvent::KeyInput{Key::character(U'z'), {}, false}).kind, Kind::None);
    EXPECT_EQ(r.field.text(), "Pad One");
}

// set_text keeps 64 of the 70 two-byte characters, drops the trailing invalid byte with the rest,
// and selects everything with the scroll reset.
TEST(TextFieldEdits, SetTextKeepsTheFirst64CharactersWhollySelected) {
    FieldRig r("x");
    r.field.set_text(repeat("\xC3\xA9", 70) + "\xFF");
    EXPECT_EQ(r.field.text(), repeat("\xC3\xA9", 64));
    EXPECT_EQ(r.field.caret(), 64u);
    EXPECT_EQ(r.field.anchor(), 0u);
    EXPECT_FLOAT_EQ(r.field.scroll(), 0);
    // The initial text is kept whole (only made valid).
    EXPECT_EQ(FieldRig(repeat("b", 80)).field.char_count(), 80u);
    // An invalid byte in the initial text becomes the replacement character, as it does in a
    // paste.
    EXPECT_EQ(FieldRig("a\xC0z").field.text(), "a\xEF\xBF\xBDz");
}

TEST(TextFieldPointer, PressesFindTheNearestBoundaryAndDragsSelect) {
    // The text starts at x + 6 = 0, so pointer x is the text position.
    FieldRig r("abcd", {-6, 10, 200, 22});
    // a and b are the x positions of the boundaries after the first and second characters.
    const float a = r.field.caret_x(1), b = r.field.caret_x(2);
    // Exactly halfway picks the earlier boundary; a hundredth further picks the later one.
    EXPECT_EQ(r.press(a / 2).kind, Kind::Repaint);  // halfway: the left boundary
    EXPECT_EQ(r.field.caret(), 0u);
    EXPECT_EQ(r.field.anchor(), 0u);
    r.press(a / 2 + 0.01f);
    EXPECT_EQ(r.field.caret(), 1u);
    r.press((a + b) / 2 + 0.2f, SHIFT);  // shift extends from the anchor
    EXPECT_EQ(r.field.caret(), 2u);
    EXPECT_EQ(r.field.anchor(), 1u);
    EXPECT_TRUE(r.field.selecting());

    // A drag past the end puts the caret at the last boundary (4) with the anchor kept at 1, and
    // damages the whole field rect.
    OverlayReply dragged = r.send(InputEvent::Move{{}, {500, 20}});
    ASSERT_EQ(dragged.kind, Kind::Damage);
    EXPECT_EQ(dragged.damage, std::vector<core::Rect>{r.field.rect()});
    EXPECT_EQ(r.field.caret(), 4u);
    EXPECT_EQ(r.field.anchor(), 1u);
    // A NaN position moves nothing and asks for no repaint.
    EXPECT_EQ(r.send(InputEvent::Move{{}, {NAN, 20}}).kind, Kind::None);
    // The release ends the selecting drag without a repaint; later moves leave the caret alone.
    EXPECT_EQ(r.send(InputEvent::Release{{}, {500, 20}, {}}).kind, Kind::None);
    EXPECT_FALSE(r.field.selecting());
    EXPECT_EQ(r.send(InputEvent::Move{{}, {0, 20}}).kind, Kind::None);  // no longer selecting
    EXPECT_EQ(r.field.caret(), 4u);

    // Numbers that are no points move nothing; a huge one is the end.
    EXPECT_EQ(r.press(NAN).kind, Kind::None);
    EXPECT_EQ(r.field.caret(), 4u);
    // A huge negative x goes to boundary 0 and a huge positive one to the end.
    r.press(-1e30f);
    EXPECT_EQ(r.field.caret(), 0u);
    r.press(1e30f);
    EXPECT_EQ(r.field.caret(), 4u);
    EXPECT_EQ(r.field.cursor_at(0, 0), 7);
    EXPECT_EQ(r.field.opaque_rect(), std::nullopt);
    // Wheel, leave and file drops are not edits and get no reply.
    for (const InputEvent::Data& d :
         {InputEvent::Data{InputEvent::Wheel{{}, {0, 20}, {0, 1}}},
          InputEvent::Data{InputEvent::Leave{}}, InputEvent::Data{InputEvent::DropFiles{}}})
        EXPECT_EQ(r.send(d).kind, Kind::None);
}

TEST(TextFieldScroll, ALongTextKeepsTheCaretInTheVisibleWidth) {
    // The visible width is twelve points less than the 80-point rect.
    FieldRig r(repeat("W", 40), {0, 0, 80, 22});  // visible width 68
    const float end = r.field.caret_x(40);
    ASSERT_GT(end, 68.0f);
    r.key(NamedKey::End);
    // At the end the scroll puts the caret on the right edge: caret_x(40) - 68.
    EXPECT_FLOAT_EQ(r.field.scroll(), end - 68);
    r.key(NamedKey::Home);
    EXPECT_FLOAT_EQ(r.field.scroll(), 0);
    // Thirty steps right from home scroll just enough to keep caret 30 on the right edge.
    for (int i = 0; i < 30; ++i) r.key(NamedKey::ArrowRight);
    EXPECT_FLOAT_EQ(r.field.scroll(), r.field.caret_x(30) - 68);
    // Deleting the end pulls the scroll back: never past what the text allows.
    r.key(NamedKey::End);
    // 35 backspaces leave 5 W's, which fit, so the scroll returns to 0.
    for (int i = 0; i < 35; ++i) r.key(NamedKey::Backspace);
    EXPECT_FLOAT_EQ(r.field.scroll(), 0);
    // A short text never scrolls.
    FieldRig short_text("abc", {0, 0, 80, 22});
    short_text.key(NamedKey::End);
    EXPECT_FLOAT_EQ(short_text.field.scroll(), 0);
}

TEST(TextFieldPrompt, APolledFieldEditsThroughTheNativePrompt) {
    FieldRig r("Old");
    r.field.set_label("Preset Name");
    // Without a prompt service the field edits in place.
    EXPECT_EQ(r.field.poll(r.state).kind, Kind::None);
    EXPECT_TRUE(r.field.takes_keys());

    auto prompt = std::make_shared<FakePrompt>();
    r.state.set_prompt(prompt);
    // With a service, polling opens one prompt carrying the field's label and current text, and
    // from then on the field stops taking keys.
    EXPECT_EQ(r.field.poll(r.state).kind, Kind::None);
    ASSERT_EQ(prompt->opened.size(), 1u);
    EXPECT_EQ(prompt->opened[0].label, "Preset Name");
    EXPECT_EQ(prompt->opened[0].initial, "Old");
    EXPECT_FALSE(r.field.takes_keys());
    EXPECT_EQ(r.type(U'x').kind, Kind::None);  // the keys are the prompt's
    EXPECT_EQ(r.field.text(), "Old");
    EXPECT_EQ(r.field.poll(r.state).kind, Kind::None);  // still waiting: no second prompt
    EXPECT_EQ(prompt->opened.size(), 1u);

    // An answer is committed once; a commit that keeps the field open gets a fresh prompt.
    prompt->opened[0].slot->deliver("  New name");
    // The poll after an answer commits it as delivered, leading spaces included, closes the handle
    // and puts the answer in the field.
    EXPECT_EQ(r.field.poll(r.state).kind, Kind::Repaint);
    EXPECT_EQ(r.commits, std::vector<std::string>{"  New name"});
    EXPECT_EQ(prompt->closed, 1);
    EXPECT_EQ(r.field.text(), "  New name");
    // The commit replied none, so the field stays open and the next poll opens a new prompt that
    // starts from the committed text.
    EXPECT_EQ(r.field.poll(r.state).kind, Kind::None);
    ASSERT_EQ(prompt->opened.size(), 2u);
    EXPECT_EQ(prompt->opened[1].initial, "  New name");

    // A cancelled prompt closes the field without a commit.
    prompt->opened[1].slot->deliver(std::nullopt);
    // A nullopt answer returns Close and does not call the commit callback.
    EXPECT_EQ(r.field.poll(r.state).kind, Kind::Close);
    EXPECT_EQ(r.commits.size(), 1u);
    // The flag stays for the life of the field, even without the service.
    r.state.set_prompt(nullptr);
    EXPECT_FALSE(r.field.takes_keys());
}

TEST(TextFieldPrompt, ACommitThatClosesIsReturnedAndDroppingClosesThePrompt) {
    auto prompt = std::make_shared<FakePrompt>();
    {
        FieldRig r("a");
        r.state.set_prompt(prompt);
        // This commit returns close, and that reply is what poll passes back.
        r.commit_reply = Kind::Close;
        r.field.poll(r.state);
        // The answer is cut to 64 characters before the commit, so the trailing invalid byte never
        // reaches it.
        prompt->opened[0].slot->deliver(std::string(200, 'z') + "\xFF");
        EXPECT_EQ(r.field.poll(r.state).kind, Kind::Close);
        EXPECT_EQ(r.commits, std::vector<std::string>{std::string(64, 'z')});
        r.field.poll(r.state);  // a prompt the field never hears back from
        // Only the answered prompt has been closed so far; the second one is still open.
        EXPECT_EQ(prompt->closed, 1);
    }
    // Leaving the scope destroys the field, whose open handle then closes the second prompt.
    EXPECT_EQ(prompt->closed, 2);
}

TEST(TextFieldPainting, CaretAndSelectionInTheThemeColours) {
    const core::Theme theme = core::Theme::defaults();
    const core::ThemeScope scope(theme);
    // The pixmap is sized in points times the scale, and the field paints with that scale and no
    // offset.
    const auto paint = [&](TextField& field, float s) {
        const text::Pixmap target(static_cast<int32_t>(240 * s), static_cast<int32_t>(60 * s));
        target.fill({0, 0, 0, 255});
        cairo_t* cr = cairo_create(target.surface());
        field.paint(cr, {s, 0, 0});
        cairo_destroy(cr);
        return target;
    };
    const auto& c = theme.colours;
    // An empty field: the caret is one device pixel at x + 6, across the line box.
    FieldRig empty("", {10, 10, 200, 22});
    const text::Pixmap one = paint(empty.field, 1);
    // At scale 1 the caret is the single device column at x 16; the next column and the rest of
    // the line show the panel colour c[0].
    EXPECT_EQ(one.pixel(16, 21), (text::Rgba8{c[2].r, c[2].g, c[2].b, 255}));
    EXPECT_EQ(one.pixel(17, 21), (text::Rgba8{c[0].r, c[0].g, c[0].b, 255}));
    EXPECT_EQ(one.pixel(100, 21), (text::Rgba8{c[0].r, c[0].g, c[0].b, 255}));
    // Left of the field the black canvas stays untouched.
    EXPECT_EQ(one.pixel(5, 21), (text::Rgba8{0, 0, 0, 255}));

    // A selected text is backed by the accent; painting at a new scale measures again.
    FieldRig selected(repeat("W", 40), {10, 10, 80, 22});
    const float at_one = selected.field.scroll();
    const text::Pixmap two = paint(selected.field, 2);
    // Painting at scale 2 measures the text again, and the scroll is recomputed to caret_x(40) -
    // 68.
    EXPECT_NE(selected.field.scroll(), at_one);
    EXPECT_FLOAT_EQ(selected.field.scroll(), selected.field.caret_x(40) - 68);
    // Inside the selection: the accent (or a glyph over it), never the bare panel.
    const text::Rgba8 inside = two.pixel(2 * 16, 2 * 21);
    // A red channel more than 20 above the panel's shows that the pixel is accent or glyph, not
    // bare panel.
    EXPECT_GT(inside.r, c[0].r + 20);
}

}  // namespace
}  // namespace tessiline
