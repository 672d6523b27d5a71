/*
 * Checks parse_script, which turns a script's text into numbered lines each holding one Action
 * alternative, resolving parameter and control names through an editor's state. The first test
 * parses each kind of line and inspects the fields it fills. The second feeds scripts the parser
 * cannot read and expects the whole parse to fail with a "line N: ..." message naming the problem.
 */
#include "tools/gui_script/src/script.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "src/src/offscreen_editor.hpp"

namespace polymobbet::gui_script {
namespace {

using tessiline::core::NamedKey;

// One editor for every parse: parsing only reads its layout and table.
const tessiline::EditorState& state() {
    // The editor is a function-local static, so it is built on first use and shared by every parse
    // in both tests.
    static const auto editor = std::make_unique<OffscreenEditor>();
    return editor->state();
}

// A failed parse, or one that yields a line count other than one, is reported and returns Leave{}.
// The caller's std::get for any other alternative then throws std::bad_variant_access, which gtest
// reports as a failure.
Action one(std::string_view line) {
    auto lines = parse_script(line, state());
    EXPECT_TRUE(lines) << line << ": " << (lines ? "" : lines.error());
    if (!lines || lines->size() != 1) return Leave{};
    return lines->front().action;
}

TEST(ScriptParse, EachLineIsOneAction) {
    // Coordinates may be fractional or negative.
    const auto move = std::get<Move>(one("move 10.5 -3"));
    EXPECT_EQ(move.pos, (Point{10.5f, -3}));
    // Modifiers come before the button and then X and Y. Here "ctrl" sets both control and
    // command.
    const auto press = std::get<Press>(one("press shift ctrl right 1 2"));
    EXPECT_TRUE(press.mods.shift && press.mods.control && press.mods.command && !press.mods.alt);
    EXPECT_EQ(press.button.kind, PointerButton::Right);
    // When no button is named, the left button is used.
    EXPECT_EQ(std::get<Release>(one("release 1 2")).button.kind, PointerButton::Left);
    EXPECT_EQ(std::get<Click>(one("double-click middle 1 2")).count, 2);
    EXPECT_EQ(std::get<Click>(one("click alt 5 6")).button.kind, PointerButton::Left);
    // A single count is the vertical delta. With two counts after X and Y, the first is vertical
    // and the second horizontal: "1 0.5" gives (0.5, 1), and shift does not swap them.
    const auto wheel = std::get<Wheel>(one("wheel 5 6 -1"));
    EXPECT_EQ(wheel.delta, (Point{0, -1}));
    EXPECT_EQ(std::get<Wheel>(one("wheel shift 5 6 1 0.5")).delta, (Point{0.5f, 1}));
    // nan and inf are accepted as coordinates by the parse.
    EXPECT_TRUE(std::isnan(std::get<Move>(one("move nan inf")).pos.x));
    EXPECT_TRUE(std::isinf(std::get<Move>(one("move 0 inf")).pos.y));

    // Named keys are matched in any case ("pagedown"), while Space becomes the character key ' '.
    EXPECT_EQ(std::get<KeyPress>(one("key Enter")).key, Key::named(NamedKey::Enter));
    EXPECT_EQ(std::get<KeyPress>(one("key pagedown")).key, Key::named(NamedKey::PageDown));
    EXPECT_EQ(std::get<KeyPress>(one("key Space")).key, Key::character(U' '));
    // The letter stays lowercase, and only the control modifier is added.
    const auto paste = std::get<KeyPress>(one("key ctrl v"));
    EXPECT_EQ(paste.key, Key::character(U'v'));
    EXPECT_TRUE(paste.mods.control);
    // A two-byte UTF-8 é is read as one character key.
    EXPECT_EQ(std::get<KeyPress>(one("key \xC3\xA9")).key, Key::character(U'\u00E9'));

    EXPECT_EQ(std::get<TypeText>(one("type  Brass Pad  ")).text, "Brass Pad");
    EXPECT_EQ(std::get<TypeText>(one(R"(type " a\"b\\ \t\x41\xFF\u{1F44D} ")")).text,
              " a\"b\\ \tA\xFF\xF0\x9F\x91\x8D ");
    // A bare "clipboard" gives no text (std::nullopt), which is different from an empty string.
    EXPECT_EQ(std::get<OfferClipboard>(one("clipboard")).text, std::nullopt);
    EXPECT_EQ(std::get<OfferClipboard>(one("clipboard \"  x \"")).text, "  x ");
    EXPECT_EQ(std::get<Wait>(one("wait 16")).ms, 16.0);
    // The png path is the rest of the line, spaces included.
    EXPECT_EQ(std::get<WritePng>(one("png out dir/a b.png")).path, "out dir/a b.png");
    EXPECT_EQ(std::get<Print>(one("print param wave")).param, 1u);
    // The name "wave" and the id 2 resolve to the same stored value, 1, so the field does not hold
    // the id as written.
    EXPECT_EQ(std::get<Print>(one("print param 2")).param, 1u);  // by id
    EXPECT_EQ(std::get<Print>(one("print param \"Low Pass\"")).what, Print::What::Param);
    EXPECT_EQ(std::get<Print>(one("print overlays")).what, Print::What::Overlays);
    EXPECT_TRUE(std::get<History>(one("redo")).redo);
    const auto menu = std::get<OpenValueMenu>(one("menu Wave"));
    EXPECT_EQ(menu.control, 1);
    EXPECT_EQ(menu.param, 1u);
    EXPECT_FALSE(std::get<PassThrough>(one("pass-through off")).on);

    // Blank lines and comments are skipped, and lines keep their numbers.
    auto lines = parse_script("\n# a comment\n  \r\nleave\r\n   # indented\nundo", state());
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0].number, 4u);
    EXPECT_EQ((*lines)[1].number, 6u);
}

TEST(ScriptParse, ALineItCannotReadStopsTheScriptWithItsNumberAndWhy) {
    struct Case {
        std::string script;
        std::string error;
    };
    // Unknown parameter and control names are answered with the three closest names. A control
    // that exists but has no parameter gets its own message. wait accepts 0 to 3600000, and nan
    // fails that range too.
    const Case cases[] = {
        {"leave\nfrob 1 2",
         "line 2: unknown action \"frob\"; actions are move, press, release, click, "
         "double-click, wheel, leave, hide, key, type, clipboard, wait, png, print, undo, redo, "
         "menu and pass-through"},
        {"move 1", "line 1: move needs X and Y"},
        {"click left", "line 1: click needs X and Y"},
        {"press 1 two", "line 1: Y must be a number, got \"two\""},
        {"move 1 2 3", "line 1: unexpected \"3\" at the end"},
        {"wheel 1 2", "line 1: wheel needs X, Y and the lines turned"},
        {"key", "line 1: key needs a key name"},
        {"key shift", "line 1: key needs a key name"},
        {"key F13",
         "line 1: unknown key \"F13\"; keys are one character, Space, Enter, Escape, Backspace, "
         "Delete, Tab, ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Home, End, PageUp or PageDown"},
        {"key \xFF",
         "line 1: unknown key \"\xFF\"; keys are one character, Space, Enter, "
         "Escape, Backspace, Delete, Tab, ArrowUp, ArrowDown, ArrowLeft, ArrowRight, "
         "Home, End, PageUp or PageDown"},
        {"type", "line 1: type needs a text"},
        {"type \"abc", "line 1: the quoted text has no closing quote"},
        {"type \"a\" b", "line 1: nothing may follow the quoted text"},
        {"type \"\\q\"", "line 1: unknown escape \\q"},
        {"type \"\\x4\"", "line 1: \\x needs two hex digits"},
        {"type \"\\u{D800}\"", "line 1: \\u{D800} is no Unicode scalar value"},
        {"wait -1", "line 1: wait takes 0 to 3600000 milliseconds"},
        {"wait nan", "line 1: wait takes 0 to 3600000 milliseconds"},
        {"png", "line 1: png needs a file name"},
        {"print", "line 1: print needs what to print"},
        {"print everything",
         "line 1: print needs status, preset, pairs, param NAME, overlays, tooltip, prompt, "
         "cursor or presets, got \"everything\""},
        {"print param Wav",
         "line 1: no parameter is named \"Wav\" or has that id; the closest are \"Wave\", "
         "\"Env\", \"Gain\""},
        {"menu wav",
         "line 1: no control is named \"wav\"; the closest are \"wave\", \"env\", "
         "\"save\""},
        {"menu save", "line 1: control \"save\" has no parameter to offer"},
        {"pass-through maybe", "line 1: pass-through needs on or off"},
    };
    // ASSERT_FALSE returns from the test at the first script that parses, so the cases after it go
    // unchecked.
    for (const Case& c : cases) {
        auto lines = parse_script(c.script, state());
        ASSERT_FALSE(lines) << c.script;
        EXPECT_EQ(lines.error(), c.error) << c.script;
    }
}

}  // namespace
}  // namespace polymobbet::gui_script
