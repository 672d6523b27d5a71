#include "tools/gui_script/src/driver.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "src/src/factory_presets.hpp"
#include "src/src/skin.hpp"
#include "tessiline-base/tests/scratch_dir.hpp"
#include "tessiline-host-native/src/preset_io.hpp"
#include "tessiline-model/src/model.hpp"
#include "tessiline/src/textfield.hpp"
#include "tessiline/tests/overlay_points.hpp"
#include "tools/gui_script/tests/script_rig.hpp"

namespace polymobbet::gui_script {
namespace {

namespace fs = std::filesystem;
using tessiline::OverlayReply;
using tessiline::TextField;
using tessiline::host_native::FilePresetStore;

struct ScriptRig : testing::ScriptRig {
    // Pushes a text field over the faceplate, as a rename does; its commit shows the text in
    // the status and keeps the field open.
    TextField* push_field(std::string_view initial) {
        auto field =
            std::make_unique<TextField>(tessiline::core::Rect{300, 60, 200, 22}, initial,
                                        [](std::string text, tessiline::EditorState& state) {
                                            state.set_status("Renamed to " + text);
                                            return OverlayReply::none();
                                        });
        field->set_label("Preset Name");
        TextField* shown = field.get();
        editor.view().push_modal(editor.state(), std::move(field));
        return shown;
    }
};

// Where row i of the value menu below a faceplate control lies.
std::string menu_row(std::string_view control, int row) {
    for (const auto& c : product_layout().controls) {
        if (c.name != control) continue;
        // The menu opens 2 points below the control.
        const float x = c.rect.x + 10, y = tessiline::testing::list_row_middle(
                                           c.rect.y + c.rect.h + 2, static_cast<uint64_t>(row));
        return std::to_string(x) + " " + std::to_string(y);
    }
    return "?";
}

TEST(ScriptedValueMenu, ChoosingIsOneGestureAndUndoRestores) {
    ScriptRig r;
    r.run(
        "print param Wave\n"
        "menu wave\n"
        "print overlays\n"
        "move " +
        menu_row("wave", 3) +
        "\n"
        "click " +
        menu_row("wave", 3) +
        "\n"
        "print param Wave\n"
        "print overlays\n"
        "print preset\n"
        "undo\n"
        "print param Wave\n"
        "redo\n"
        "print param Wave\n");
    EXPECT_EQ(r.printed(), (std::vector<std::string>{
                               "param\tWave\t2\tSawtooth",
                               "overlay\tlist 5 rows [59 228.26 70.044 96] selected 2",
                               "param\tWave\t3\tChorus I",
                               "overlay\t(none)",
                               "preset\t(none)\tmodified",
                               "param\tWave\t2\tSawtooth",
                               "param\tWave\t3\tChorus I",
                           }));
    EXPECT_FALSE(r.editor.state().undo() && r.editor.state().undo());  // one step only
}

TEST(ScriptedValueMenu, AMenuLongerThanItsSpaceOpensAboveAndScrolls) {
    ScriptRig r;
    // Width's 16 labels over the selector near the faceplate's bottom: 12 rows above it. The
    // wheel scrolls only over the menu; the thumb drags to the end; the state's pairs are the
    // page and, once chosen, the modified flag.
    r.run(
        "menu width\nwheel 40 150 -2\nwheel 500 150 -2\nprint overlays\n"
        "press 58 120\nmove 58 500\nrelease 58 500\nprint overlays\n"
        "click 40 270\nprint param Width\nprint pairs\n");
    EXPECT_EQ(r.printed(), (std::vector<std::string>{
                               "overlay\tlist 16 rows [26.26 65 38.133 222] selected 0 scroll 36",
                               "overlay\tlist 16 rows [26.26 65 38.133 222] selected 0 scroll 72",
                               "param\tWidth\t15\t16",
                               "pair\tpage.fx\t0",
                               "pair\tpreset.modified\t1",
                           }));
}

TEST(ScriptedValueMenu, KeysReachTheMenuOnlyWithoutPassThrough) {
    ScriptRig r;
    // In a host the menu takes no keys: they are the host's, and the menu stays.
    r.run(
        "menu wave\nkey ArrowDown\nkey Enter\nprint overlays\nprint param Wave\n"
        "pass-through off\nkey ArrowDown\nkey Enter\nprint overlays\nprint param Wave\n"
        "menu wave\nkey Escape\nprint overlays\nprint param Wave\n");
    EXPECT_EQ(r.printed(), (std::vector<std::string>{
                               "overlay\tlist 5 rows [59 228.26 70.044 96] selected 2",
                               "param\tWave\t2\tSawtooth",
                               "overlay\t(none)",
                               "param\tWave\t3\tChorus I",
                               "overlay\t(none)",
                               "param\tWave\t3\tChorus I",
                           }));
}

TEST(ScriptedHistoryKeys, CtrlZUndoesAtTheNextTickAndTheRedoKeysRedo) {
    ScriptRig r;
    // The Reso knob dragged up 40 points; the window's timer runs each key's request.
    r.run(
        "print param Reso\npress 339 218\nmove 339 198\nmove 339 178\nrelease 339 178\n"
        "print param Reso\nkey ctrl z\nprint param Reso\nwait 16\nprint param Reso\n"
        "key ctrl shift z\nwait 16\nprint param Reso\nkey ctrl z\nwait 16\nkey ctrl y\n"
        "wait 16\nprint param Reso\n");
    const std::vector<std::string> printed = r.printed();
    ASSERT_EQ(printed.size(), 6u);
    const std::string& before = printed[0];
    const std::string& dragged = printed[1];
    EXPECT_NE(dragged, before);
    EXPECT_EQ(printed[2], dragged) << "the request waits for the timer";
    EXPECT_EQ(printed[3], before);
    EXPECT_EQ(printed[4], dragged);
    EXPECT_EQ(printed[5], dragged);
    // Each key made one step: the drag is the one group left to undo, nothing to redo.
    EXPECT_FALSE(r.editor.state().redo());
    EXPECT_TRUE(r.editor.state().undo());
    EXPECT_FALSE(r.editor.state().undo());
}

// Between two timer ticks the keys queue as many requests as the history holds groups, as in
// the window: a redo pressed after that many undos is dropped, and once the timer has run them
// the keys queue again.
TEST(ScriptedHistoryKeys, BetweenTwoTicksTheQueueHoldsTheHistorysWorthOfKeys) {
    ScriptRig r;
    std::string undos;
    for (size_t i = 0; i < tessiline::model::UndoHistory::LIMIT; ++i) undos += "key ctrl z\n";
    r.run("print param Reso\npress 339 218\nmove 339 178\nrelease 339 178\nprint param Reso\n" +
          undos + "key ctrl y\nwait 16\nprint param Reso\nkey ctrl y\nwait 16\nprint param Reso\n");
    const std::vector<std::string> printed = r.printed();
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_NE(printed[1], printed[0]);
    EXPECT_EQ(printed[2], printed[0]) << "the redo past the queue's end is dropped";
    EXPECT_EQ(printed[3], printed[1]);
}

// Bright pixels (text and caret) inside a logical rectangle of the frame at scale 1.
int bright_pixels(const tessiline::text::Pixmap& frame, tessiline::core::Rect r) {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x)
            if (frame.pixel(x, y).g > 200) ++n;
    return n;
}

TEST(ScriptedTextField, TypedTextReachesTheFieldThroughThePromptAndShows) {
    ScriptRig r;
    TextField* field = r.push_field("");
    const tessiline::testing::ScratchDir dir("text-field");
    const std::filesystem::path png = dir / "scripted_text_field.png";
    r.run(
        "print prompt\n"
        "wait 16\n"  // the field opens its prompt on the next tick
        "print prompt\n"
        "type Brass\n"
        "type \" Pad\"\n"
        "key Backspace\n"
        "type d\n"
        "print prompt\n"
        "key Enter\n"
        "wait 16\n"
        "print prompt\n"
        "print status\n"
        "print overlays\n"
        "png " +
        png.string() + "\n");
    EXPECT_EQ(r.printed(),
              (std::vector<std::string>{
                  "prompt\t(none)",
                  "prompt\tPreset Name\t",
                  "prompt\tPreset Name\tBrass Pad",
                  "prompt\t(none)",
                  "status\tRenamed to Brass Pad",
                  "overlay\ttext field [300 60 200 22] \"Brass Pad\" caret 9 anchor 0 prompt",
                  "wrote\t" + png.string() + "\t842 x 448",
              }));
    EXPECT_EQ(field->text(), "Brass Pad");
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
    // The picture shows the text: far more bright pixels than a lone caret.
    EXPECT_GT(bright_pixels(r.editor.frame(), field->rect()), 60);
    // The commit kept the field open, so a fresh prompt comes with the new text.
    r.run("wait 16\nprint prompt\nkey Escape\nwait 16\nprint overlays\n");
    EXPECT_EQ(r.printed(),
              (std::vector<std::string>{"prompt\tPreset Name\tBrass Pad", "overlay\t(none)"}));
}

TEST(ScriptedTextField, PressingIntoTheEditorCancelsThePrompt) {
    ScriptRig r;
    r.push_field("Old");
    r.run("wait 16\ntype New\nclick 400 71\nwait 16\nprint overlays\nprint status\n");
    EXPECT_EQ(r.printed(), (std::vector<std::string>{"overlay\t(none)", "status\t(none)"}));
}

TEST(ScriptedTextField, WithoutPassThroughTheFieldEditsInPlace) {
    ScriptRig r;
    TextField* field = r.push_field("Old");
    r.run(
        "pass-through off\n"
        "wait 16\n"
        "print prompt\n"
        "type Pad\n"
        "key shift ArrowLeft\n"
        "key shift ArrowLeft\n"
        "clipboard \" ink\\x01well \"\n"
        "key ctrl v\n"
        "key End\n"
        "type \"\\u{1F44D}\"\n"
        "print overlays\n"
        "key Enter\n"
        "print status\n");
    EXPECT_EQ(field->text(), "Pink well\xF0\x9F\x91\x8D");
    EXPECT_EQ(r.printed(),
              (std::vector<std::string>{
                  "prompt\t(none)",
                  "overlay\ttext field [300 60 200 22] \"Pink well\xF0\x9F\x91\x8D\" caret 10 "
                  "anchor 10",
                  "status\tRenamed to Pink well\xF0\x9F\x91\x8D",
              }));
}

TEST(ScriptTime, WaitingRunsTheTimerSoToastsAndTooltipsCome) {
    ScriptRig r;
    // A message shows for 1500 ms from the first update that sees it (the tick at 16 ms).
    r.editor.state().set_status("Hello");
    r.run(
        "print status\nwait 1480\nprint status\nwait 40\nprint status\n"
        "move 67 150\nwait 480\nprint tooltip\nwait 40\nprint tooltip\nprint cursor\n");
    EXPECT_EQ(r.printed(), (std::vector<std::string>{
                               "status\tHello",
                               "status\tHello",
                               "status\t(none)",
                               "tooltip\t(none)",
                               "tooltip\tWave  Sawtooth",
                               "cursor\t3",
                           }));
    EXPECT_DOUBLE_EQ(r.driver.now(), 2040);
}

TEST(ScriptTime, PointerInputThatIsNoNumberMovesNothing) {
    ScriptRig r;
    r.run(
        "press 67 150\nmove 67 nan\nmove inf -inf\nmove 67 1e38\nrelease nan nan\n"
        "wheel 67 150 nan\nprint param Wave\nprint overlays\n");
    const std::vector<std::string> printed = r.printed();
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[1], "overlay\t(none)");
    EXPECT_FALSE(r.editor.state().model().any_gesture_open());
}

TEST(ScriptCommand, AFailureNamesTheScriptAndLineAndExitsNonZero) {
    OffscreenEditor editor;
    std::ostringstream out, err;
    EXPECT_EQ(run_script_command(editor, "leave\nkey Foo\n", "s.txt", out, err), 1);
    EXPECT_EQ(err.str().rfind("error: s.txt: line 2: unknown key \"Foo\"", 0), 0u) << err.str();
    EXPECT_EQ(out.str(), "");  // nothing ran

    err.str({});
    EXPECT_EQ(run_script_command(editor, "print status\npng /nonexistent-dir/x.png\nleave\n",
                                 "s.txt", out, err),
              1);
    EXPECT_EQ(out.str(), "status\t(none)\n");
    EXPECT_EQ(err.str(),
              "error: s.txt: line 2: cannot write /nonexistent-dir: No such file or directory "
              "(os error 2)\n");
    out.str({});
    err.str({});
    EXPECT_EQ(run_script_command(editor, "# nothing\n", "s.txt", out, err), 0);
    EXPECT_EQ(err.str(), "");
}

// ---- the preset browser ----

// The script rig over a user preset folder of its own.
struct BrowserScriptRig : ScriptRig {
    tessiline::testing::ScratchDir base{"browser"};
    fs::path root = base / "Presets";

    BrowserScriptRig() {
        fs::create_directories(root);
        editor.state().set_presets(std::make_unique<FilePresetStore>(root), factory_presets());
    }
    void file(const std::string& rel, const std::string& text = "name = x\n") const {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    }
};

TEST(ScriptedBrowser, ListsWhatTheFolderHoldsAndNothingTheListingRefuses) {
    BrowserScriptRig r;
    r.file("Mine.preset");
    r.file("Bass/Deep.preset");
    // Refused: another extension or case, hidden files and folders, the root's own name, a
    // name the folder rule refuses, and a folder name with spaces around it.
    r.file("x.PRESET");
    r.file(".hidden.preset");
    r.file("notes.txt");
    r.file(".git/config.preset");
    r.file("Uncategorised/Lost.preset");
    r.file("bad:name/Odd.preset");
    r.file(" Spaced /Far.preset");
    r.editor.state().presets().set_place(tessiline::PresetPlace::user(std::nullopt));
    r.run(std::string(testing::OPEN_BROWSER) +
          "print overlays\ntype hidden\nprint overlays\n"
          "key Backspace\nkey Backspace\nkey Backspace\nkey Backspace\nkey Backspace\n"
          "key Backspace\ntype deep\nprint overlays\n");
    EXPECT_EQ(r.printed(),
              (std::vector<std::string>{
                  // FACTORY, 8 categories, USER, the root, Bass, + New Folder.
                  "overlay\tbrowser [161 64 520 320] at User \u00b7 Uncategorised folders 13 "
                  "presets 1",
                  "overlay\tbrowser [161 64 520 320] at User \u00b7 Uncategorised folders 13 "
                  "presets 0 search \"hidden\"",
                  "overlay\tbrowser [161 64 520 320] at User \u00b7 Uncategorised folders 13 "
                  "presets 1 search \"deep\"",
              }));
}

TEST(ScriptedBrowser, TakesTheUndoKeyWhileOpen) {
    BrowserScriptRig r;
    // The browser takes keys for its search: Ctrl+Z is its key, and the wheel's step stays.
    r.run("wheel 339 218 5\nprint param Reso\n" + std::string(testing::OPEN_BROWSER) +
          "key ctrl z\nwait 16\nprint overlays\nprint param Reso\nkey Escape\nkey ctrl z\n"
          "wait 16\nprint overlays\nprint param Reso\n");
    const std::vector<std::string> printed = r.printed();
    ASSERT_EQ(printed.size(), 5u);
    EXPECT_EQ(printed[1].rfind("overlay\tbrowser ", 0), 0u) << printed[1];
    EXPECT_EQ(printed[2], printed[0]);
    EXPECT_EQ(printed[3], "overlay\t(none)");
    EXPECT_EQ(printed[4], "param\tReso\t0\t0 %") << "with the browser closed, Ctrl+Z undoes";
}

TEST(ScriptedBrowser, APresetSavedByAnotherInstanceShowsWithoutReopening) {
    BrowserScriptRig r;
    r.file("Mine.preset");
    r.editor.state().presets().set_place(tessiline::PresetPlace::user(std::nullopt));
    r.run(std::string(testing::OPEN_BROWSER) + "print overlays\n");
    // Another plug-in instance on the same folder saves one preset and deletes another.
    FilePresetStore other(r.root);
    ASSERT_TRUE(other.save(tessiline::PresetId(std::nullopt, "Theirs"), "name = Theirs\n"));
    ASSERT_TRUE(other.save(tessiline::PresetId("Pads", "Warm"), "name = Warm\n"));
    ASSERT_TRUE(other.delete_preset(tessiline::PresetId(std::nullopt, "Mine")));
    r.run("wait 600\nprint overlays\nprint status\n");
    EXPECT_EQ(r.printed(),
              (std::vector<std::string>{
                  "overlay\tbrowser [161 64 520 320] at User \u00b7 Uncategorised folders 12 "
                  "presets 1",
                  "overlay\tbrowser [161 64 520 320] at User \u00b7 Uncategorised folders 13 "
                  "presets 1",
                  "status\t(none)",
              }));
}

}  // namespace
}  // namespace polymobbet::gui_script
