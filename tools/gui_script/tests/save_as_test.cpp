// Save Preset As as a user meets it: the SAVE AS button, the name typed into the native
// prompt, the folder menu, the Replace confirmation, and what lands in the user preset folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "src/src/factory_presets.hpp"
#include "src/src/plugin_definition.hpp"
#include "tessiline-host-native/src/preset_io.hpp"
#include "tessiline/tests/overlay_points.hpp"
#include "tools/gui_script/src/driver.hpp"
#include "tools/gui_script/tests/script_rig.hpp"
#include "tools/gui_script/tests/user_folder_rig.hpp"

namespace polymobbet::gui_script {
namespace {

namespace fs = std::filesystem;

// Where the dialog's parts lie in the product's editor (logical points).
constexpr const char* SAVE_AS = testing::SAVE_AS_BUTTON;
// SAVE and SAVE_AS each click a preset bar button and then wait 20 ms, the tick on which a dialog
// opens its prompt, so text typed next goes into that prompt.
constexpr const char* SAVE = testing::SAVE_BUTTON;
// The dialog's own buttons as raw script lines. Both lie inside the box that `print overlays`
// reports as [281 159 280 130], which spans x 281..561 and y 159..289.
constexpr const char* DIALOG_SAVE = "click 515 268\n";
constexpr const char* DIALOG_CANCEL = "click 437 268\n";
constexpr const char* FOLDER_MENU = "click 447 207\n";
// The Replace confirmation is reported as [291 187 260 74], which spans y 187..261. Its two
// buttons share the row at y 240.
constexpr const char* CONFIRM_CANCEL = "click 427 240\n";
constexpr const char* CONFIRM_REPLACE = "click 505 240\n";
// This turns the Fine control by three lines, so the sound no longer matches the loaded preset. In
// saved_once the second turn makes the pending sound differ from the first save, which lets
// Replace change the file's bytes.
constexpr const char* TURN_FINE = "wheel 233 218 3\n";  // the sound differs from the preset

// Types a name into the open prompt and answers it.
std::string named(const std::string& name) { return "type \"" + name + "\"\nkey Enter\nwait 20\n"; }
// Row i of the folder menu, which opens just below the folder button, its top at y 218.
std::string menu_row(int row) {
    // Row 0 is the first row of the menu. In the folder cases, row 0 is the root
    // ("Uncategorised"). With folders Bass and Keys, menu_row(2) picks Keys. With only Keys,
    // menu_row(1) picks Keys.
    return "click 447 " +
           tessiline::number_text(
               tessiline::testing::list_row_middle(218, static_cast<uint64_t>(row))) +
           "\n";
}

// The product's editor over a user preset folder of its own, with Cheery Potato open.
struct SaveAsRig : testing::ScriptRig {
    // Each rig gets a scratch folder of its own, so cases cannot see one another's files.
    testing::TempAppData data{"save-as"};
    // This must be declared after `data`, because members are initialised in declaration order and
    // `root` copies `data.root`.
    fs::path root = data.root;

    // The user store is attached together with the factory list. Then the case's folders are
    // created so they appear in the folder menu, and factory Cheery Potato is loaded. Every case
    // therefore starts from an unmodified factory preset.
    explicit SaveAsRig(const std::vector<std::string>& folders) {
        editor.state().set_presets(data.open_store(), factory_presets());
        for (const std::string& f : folders) fs::create_directories(root / f);
        const tessiline::PresetEntry cheery{tessiline::PresetPlace::factory("Keys"),
                                            "Cheery Potato"};
        // The load is expected to report no error (std::nullopt). Any message it returns fails the
        // case.
        EXPECT_EQ(editor.state().load_preset_entry(cheery), std::nullopt);
    }

    // The map goes from each file's path, relative to the folder, to its bytes. std::map keeps the
    // paths sorted, so "Deep Pad.preset" comes before "Keys/Deep Pad.preset", the order the
    // expected lists use.
    std::map<std::string, std::string> files() const { return data.files(); }
};

const std::string OVERLAYS_NONE = "overlay\t(none)";
// This builds the record that `print overlays` gives for the open Save As dialog with its prompt:
// the box, the name text exactly as typed (untrimmed), the folder, and an error part only when one
// is shown.
std::string dialog_line(const std::string& name, const std::string& folder,
                        const std::string& error = "") {
    std::string line =
        "overlay\tsave as [281 159 280 130] name \"" + name + "\" folder \"" + folder + "\"";
    // An empty `error` adds nothing, so a dialog without a message prints no error part at all.
    if (!error.empty()) line += " error \"" + error + "\"";
    return line + " prompt";
}

// Each case builds a fresh rig and runs `first`. It then drops what that printed, snapshots the
// files, and runs `then`. Finally it checks the printed records, the complete sorted file list,
// and whether each earlier file kept its bytes.
TEST(ScriptedSaveAs, OutcomesOfSavingAnEditedFactoryPreset) {
    struct Case {
        const char* what;
        // These folders are created under the rig's root before either script runs.
        std::vector<std::string> folders;  // there before
        // Run first; its files are remembered. Then `then` runs and prints.
        std::string first;
        // Only the records printed by this script are compared with `printed`.
        std::string then;
        std::vector<std::string> printed;
        std::vector<std::string> files;  // every file afterwards
        // This flag is compared for every file that existed before `then`. It should be true when
        // the file must be unchanged and false when it must have been rewritten. A case with no
        // earlier files checks nothing here.
        bool first_files_kept;           // byte for byte
    };
    // These are three records taken after an action: the open overlays, the status line, and the
    // current preset with its modified flag.
    const std::string print = "print overlays\nprint status\nprint preset\n";
    // This saves Deep Pad, turns Fine again, and then asks to save under the same name, which
    // leaves the Replace confirmation open. The cases built on it answer that confirmation.
    const std::string saved_once = std::string(TURN_FINE) + SAVE_AS + named("Deep Pad") +
                                   TURN_FINE + SAVE_AS + named("Deep Pad");
    // In the cases where a name is refused or the dialog is cancelled, the expected file list is
    // empty: nothing is written while the dialog stays open.
    const Case cases[] = {
        {"a new name lands in the root",
         {},
         "",
         std::string(TURN_FINE) + SAVE_AS + named("Deep Pad") + print + "print pairs\n",
         {OVERLAYS_NONE, "status\tSaved \u201cDeep Pad\u201d", "preset\tDeep Pad\tnot modified",
          "pair\tpage.fx\t0", "pair\tpreset.name\tDeep Pad",
          "pair\tpreset.comment\tRandom Keys, seed 78SM8", "pair\tpreset.place\tuser:"},
         {"Deep Pad.preset"},
         true},
        {"the name is saved trimmed",
         {},
         "",
         std::string(SAVE_AS) + named("  Lead 1  ") + print,
         {OVERLAYS_NONE, "status\tSaved \u201cLead 1\u201d", "preset\tLead 1\tnot modified"},
         {"Lead 1.preset"},
         true},
        {"a taken name asks, and Cancel keeps the first file",
         {},
         saved_once,
         "print overlays\n" + std::string(CONFIRM_CANCEL) + "wait 1600\n" + print,
         {"overlay\tconfirm [291 187 260 74] \"Replace \u201cDeep Pad\u201d?\" Replace",
          OVERLAYS_NONE, "status\t(none)", "preset\tDeep Pad\tmodified"},
         {"Deep Pad.preset"},
         true},
        {"Replace writes over the first file",
         {},
         saved_once,
         std::string(CONFIRM_REPLACE) + print,
         {OVERLAYS_NONE, "status\tSaved \u201cDeep Pad\u201d", "preset\tDeep Pad\tnot modified"},
         {"Deep Pad.preset"},
         false},
        {"Enter in the confirmation does not reach it in a host",
         {},
         saved_once,
         "key Enter\nprint overlays\n",
         {"overlay\tconfirm [291 187 260 74] \"Replace \u201cDeep Pad\u201d?\" Replace"},
         {"Deep Pad.preset"},
         true},
        {"an empty name keeps the dialog open with the rule's message",
         {},
         "",
         std::string(SAVE_AS) + "key Backspace\nkey Enter\nwait 20\nprint overlays\n",
         {dialog_line("", "Uncategorised", "a preset needs a name")},
         {},
         true},
        {"a blank name too, and the text stays as typed",
         {},
         "",
         std::string(SAVE_AS) + named("   ") + "print overlays\n",
         {dialog_line("   ", "Uncategorised", "a preset needs a name")},
         {},
         true},
        {"a name with a separator is refused",
         {},
         "",
         std::string(SAVE_AS) + named("a/b") + "print overlays\n",
         {dialog_line("a/b", "Uncategorised",
                      "\"a/b\" can't be a preset name (no / \\ : or leading dot)")},
         {},
         true},
        {"a hidden name is refused",
         {},
         "",
         std::string(SAVE_AS) + named(".x") + "print overlays\n",
         {dialog_line(".x", "Uncategorised",
                      "\".x\" can't be a preset name (no / \\ : or leading dot)")},
         {},
         true},
        {"a refused name, mended, saves",
         {},
         "",
         std::string(SAVE_AS) + named("a:b") + "click 447 179\nwait 20\n" + named("a-b") + print,
         {OVERLAYS_NONE, "status\tSaved \u201ca-b\u201d", "preset\ta-b\tnot modified"},
         {"a-b.preset"},
         true},
        {"another folder from the menu",
         {"Bass", "Keys"},
         "",
         std::string(SAVE_AS) + "key Escape\nwait 20\n" + FOLDER_MENU + "print overlays\n" +
             menu_row(2) + "print overlays\n" + DIALOG_SAVE + print + "print pairs\n",
         {"overlay\tsave as [281 159 280 130] name \"Cheery Potato\" folder \"Uncategorised\" "
          "prompt",
          "overlay\tlist 3 rows [343 218 208 60] selected 0", dialog_line("Cheery Potato", "Keys"),
          OVERLAYS_NONE, "status\tSaved \u201cCheery Potato\u201d",
          "preset\tCheery Potato\tnot modified", "pair\tpage.fx\t0",
          "pair\tpreset.name\tCheery Potato", "pair\tpreset.comment\tRandom Keys, seed 78SM8",
          "pair\tpreset.place\tuser:Keys"},
         {"Keys/Cheery Potato.preset"},
         true},
        {"the same name in another folder is no clash",
         {"Keys"},
         std::string(SAVE_AS) + named("Deep Pad"),
         std::string(SAVE_AS) + "key Escape\nwait 20\n" + FOLDER_MENU + menu_row(1) + DIALOG_SAVE +
             print,
         {OVERLAYS_NONE, "status\tSaved \u201cDeep Pad\u201d", "preset\tDeep Pad\tnot modified"},
         {"Deep Pad.preset", "Keys/Deep Pad.preset"},
         true},
        {"Save of the saved preset writes over it without asking",
         {},
         std::string(SAVE_AS) + named("Deep Pad"),
         std::string(TURN_FINE) + SAVE + print,
         {OVERLAYS_NONE, "status\tSaved \u201cDeep Pad\u201d", "preset\tDeep Pad\tnot modified"},
         {"Deep Pad.preset"},
         false},
        {"Save of a factory preset opens Save As",
         {},
         "",
         std::string(TURN_FINE) + SAVE + "print overlays\n" + DIALOG_CANCEL + print,
         {dialog_line("Cheery Potato", "Uncategorised"), OVERLAYS_NONE, "status\t(none)",
          "preset\tCheery Potato\tmodified"},
         {},
         true},
        {"a cancelled prompt leaves the dialog, Cancel closes it",
         {},
         "",
         std::string(SAVE_AS) + "type Nope\nkey Escape\nwait 20\nprint overlays\n" + DIALOG_CANCEL +
             "print overlays\n",
         {dialog_line("Cheery Potato", "Uncategorised"), OVERLAYS_NONE},
         {},
         true},
    };
    for (const Case& c : cases) {
        // Every failure inside this iteration is tagged with the case's description.
        SCOPED_TRACE(c.what);
        SaveAsRig r(c.folders);
        r.run(c.first);
        // printed() also empties the buffer, so whatever `first` printed is dropped here.
        r.printed();
        const std::map<std::string, std::string> before = r.files();
        r.run(c.then);
        EXPECT_EQ(r.printed(), c.printed);
        const std::map<std::string, std::string> after = r.files();
        std::vector<std::string> names;
        // Iterating the map yields the names already sorted, which matches the order of `c.files`.
        for (const auto& [name, bytes] : after) names.push_back(name);
        EXPECT_EQ(names, c.files);
        for (const auto& [name, bytes] : before) {
            // In a TEST body, ASSERT returns from the whole test, so a vanished file also skips
            // the cases after this one.
            ASSERT_TRUE(after.count(name)) << name;
            // With `first_files_kept` false, each earlier file must have changed. Example: Replace
            // after saved_once rewrites Deep Pad.preset with the second Fine value.
            EXPECT_EQ(after.at(name) == bytes, c.first_files_kept) << name;
        }
    }
}

// The test saves after a Fine turn and records the printed Fine value. It then resets and steps
// from the last factory preset onto the saved one, expecting the same value back.
TEST(ScriptedSaveAs, TheSavedFileIsTheEditedSoundAndLoadsBack) {
    SaveAsRig r({});
    r.run(std::string(TURN_FINE) + "print param Fine\n" + SAVE_AS + named("Deep Pad"));
    const std::vector<std::string> fine = r.printed();
    // There must be exactly one record, the Fine value printed before the save.
    ASSERT_EQ(fine.size(), 1u);
    const std::string text = r.files().at("Deep Pad.preset");
    // The chosen name must be stored in the file as a line of its own, "name = Deep Pad".
    EXPECT_NE(text.find("\nname = Deep Pad\n"), std::string::npos) << text;
    // Init, then the next preset after the last factory row is the saved one, as it was.
    r.editor.state().reset_to_init();
    const tessiline::FactoryPreset& last = factory_presets().back();
    // The current place and name are set to the last factory entry, so the next-preset step goes
    // past the factory list into the user presets, where Deep Pad is the only one.
    r.editor.state().presets().set_place(
        tessiline::PresetPlace::factory(std::string(last.category)));
    r.editor.state().presets().set_name(std::string(last.name));
    // Per the comment above, this click on the preset bar steps to the next preset. The two prints
    // show which preset loaded and its Fine value.
    r.run("click 305 20\nprint preset\nprint param Fine\n");
    EXPECT_EQ(r.printed(), (std::vector<std::string>{"preset\tDeep Pad\tnot modified", fine[0]}));
}

TEST(ScriptedSaveAs, KeysReachTheNameFieldWithoutPassThrough) {
    SaveAsRig r({});
    // With pass-through off, the typed name and Enter still reach the prompt. Unlike named(),
    // there is no wait after Enter, yet the dialog has already closed and saved.
    r.run("pass-through off\n" + std::string(SAVE_AS) +
          "type Solo\nkey Enter\nprint overlays\nprint status\n");
    EXPECT_EQ(r.printed(),
              (std::vector<std::string>{OVERLAYS_NONE, "status\tSaved \u201cSolo\u201d"}));
    // The save wrote Solo.preset into the root folder.
    EXPECT_TRUE(r.files().count("Solo.preset"));
}

}  // namespace
}  // namespace polymobbet::gui_script
