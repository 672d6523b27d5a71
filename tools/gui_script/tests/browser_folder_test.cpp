// The preset browser over a real user preset folder, as a user meets it through the scripted
// editor: refused renames and moves keep every file, files changed under an open browser give a
// message and a rebuilt list, two editors on one folder see each other's changes and never
// overwrite each other's files, the current preset follows what another writer did to it (SAVE
// then asks for a name), and a drag carries the preset pressed while another writer changes the
// folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "src/src/factory_presets.hpp"
#include "src/src/skin.hpp"
#include "src/tests/plugin_fixture.hpp"
#include "tessiline-clap/src/instance.hpp"
#include "tessiline-host-native/src/atomic_file.hpp"
#include "tessiline-host-native/tests/no_permission_override.hpp"
#include "tessiline/tests/overlay_points.hpp"
#include "tools/gui_script/tests/user_folder_rig.hpp"

namespace polymobbet::gui_script {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

using tessiline::core::Point;

// Where the browser's parts lie in the product's editor: it opens from the preset bar's name.
const tessiline::testing::BrowserPoints& product_browser() {
    static const tessiline::testing::BrowserPoints points(product_layout());
    return points;
}
std::string point_text(Point p) {
    return tessiline::number_text(p.x) + " " + tessiline::number_text(p.y);
}
std::string folder_row(int row) {
    return "click " + point_text(product_browser().folder_row(static_cast<uint64_t>(row))) + "\n";
}
std::string preset_row(int row) {
    return "click " + point_text(product_browser().preset_row(static_cast<uint64_t>(row))) + "\n";
}
// A right click at a row and a click on choice `choice` of the menu it opens there.
std::string menu_at(Point row, int choice) {
    return "click right " + point_text(row) + "\nclick " +
           point_text(tessiline::testing::menu_row(row, static_cast<uint64_t>(choice))) + "\n";
}
// A choice of the context menu of preset row `row` (0 Rename, 1 Move to…, 2 Delete).
std::string menu_choice(int row, int choice) {
    return menu_at(product_browser().preset_row(static_cast<uint64_t>(row)), choice);
}
std::string renamed(int row, const std::string& name) {
    return menu_choice(row, 0) + "wait 20\ntype \"" + name + "\"\nkey Enter\nwait 20\n";
}
// Row t of the "Move to…" menu of preset row `row`, which opens where the first menu did.
std::string moved(int row, int target) {
    const Point p = tessiline::testing::menu_row(
        product_browser().preset_row(static_cast<uint64_t>(row)), static_cast<uint64_t>(target));
    return menu_choice(row, 1) + "click " + point_text(p) + "\n";
}

// A choice of the context menu of folder row `row` (0 Rename, 1 Delete).
std::string folder_choice(int row, int choice) {
    return menu_at(product_browser().folder_row(static_cast<uint64_t>(row)), choice);
}
std::string folder_renamed(int row, const std::string& name) {
    return folder_choice(row, 0) + "wait 20\ntype \"" + name + "\"\nkey Enter\nwait 20\n";
}

void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The browser's status message in what the script printed last, if any.
std::optional<std::string> browser_message(const std::vector<std::string>& printed) {
    std::optional<std::string> message;
    for (const std::string& line : printed) {
        if (!line.starts_with("overlay\tbrowser")) continue;
        const size_t at = line.find(" message \"");
        message.reset();
        if (at != std::string::npos) message = line.substr(at + 10, line.size() - at - 11);
    }
    return message;
}

std::string overlays_text(const std::vector<std::string>& printed) {
    std::string out;
    for (const std::string& line : printed) out += line + "\n";
    return out;
}

using LogLines = std::vector<std::pair<clap_log_severity, std::string>>;

// Runs the scripts in turn in the product's editor of a plug-in instance over the folder, each
// followed by its action on the folder (when it has one): what the host's log got meanwhile.
LogLines host_log_of(const testing::TempAppData& data,
                     const std::vector<std::pair<std::string, std::function<void()>>>& steps) {
    polymobbet::testing::Instance p;
    EXPECT_TRUE(p->init(p.get()));
    const size_t logged_before = p.host().log_entries().size();
    {
        auto state =
            tessiline::clap::PluginInstance::from(p.get())->main()->editor_state.try_write();
        if (!state) {
            ADD_FAILURE() << "the editor state is in use";
            return {};
        }
        (*state)->set_presets(data.open_store(), factory_presets());
        OffscreenEditor editor(**state);
        std::ostringstream out;
        ScriptDriver driver(editor, out);
        for (const auto& [script, then] : steps) {
            const tessiline::Status ran = driver.run_script(script);
            EXPECT_TRUE(ran) << ran.error();
            if (then) then();
        }
    }
    LogLines logged;
    const auto entries = p.host().log_entries();
    for (size_t i = logged_before; i < entries.size(); ++i)
        logged.emplace_back(entries[i].severity, entries[i].message);
    return logged;
}

const std::string TEXT_A = "name = A\np1 = 0.25\n";
const std::string TEXT_B = "name = B\np1 = 0.75\n";

TEST(BrowserOverAFolder, RefusedRenamesAndMovesKeepEveryFile) {
    struct Case {
        const char* what;
        std::string script;   // after opening the root
        std::string message;  // the end of the browser's message
        bool read_only = false;
    };
    const Case cases[] = {
        {"a rename to a taken name", renamed(0, "B"), "a preset called \"B\" already exists"},
        {"a rename with a separator", renamed(0, "../A"),
         "\"../A\" can't be a preset name (no / \\ : or leading dot)"},
        {"a rename to a control character", renamed(0, "x\\ty"),
         // (printed with the tab escaped)
         "\"x\\x09y\" can't be a preset name (no / \\ : or leading dot)"},
        {"a move onto a folder that holds the name", moved(0, 0),
         "a preset called \"Pads/A\" already exists"},
        {"a rename in a read-only folder", renamed(0, "C"), "Permission denied (os error 13)",
         true},
        {"a delete in a read-only folder", menu_choice(0, 2) + "click 505 240\nwait 20\n",
         "Permission denied (os error 13)", true},
        {"a folder renamed to a taken name", folder_renamed(11, "Strings"),
         "a folder called \"Strings\" already exists"},
        {"a folder renamed to the root's name", folder_renamed(11, "uncategorised"),
         "\"uncategorised\" is the root's name; choose another"},
        {"a folder renamed in a read-only folder", folder_renamed(11, "Keys"),
         "Permission denied (os error 13)", true},
        {"a folder deleted in a read-only folder",
         folder_choice(11, 1) + "click 505 240\nwait 20\n", "Permission denied (os error 13)",
         true},
    };
    for (const Case& c : cases) {
        testing::TempAppData data("browser-refusals");
        put(data.root / "A.preset", TEXT_A);
        put(data.root / "B.preset", TEXT_B);
        put(data.root / "Pads" / "A.preset", TEXT_B);
        fs::create_directories(data.root / "Strings");
        const Files before = data.files();
        testing::UserFolderRig rig(data);
        // Root row 10, Pads 11, Strings 12 (the factory's 8 categories above).
        rig.run(std::string(testing::OPEN_BROWSER) + folder_row(10));
        std::optional<tessiline::testing::NoPermissionOverride> as_a_user;
        if (c.read_only) {
            fs::permissions(data.root, fs::perms::owner_read | fs::perms::owner_exec);
            as_a_user.emplace();
        }
        rig.run(c.script + "print overlays\n");
        as_a_user.reset();
        fs::permissions(data.root, fs::perms::owner_all, fs::perm_options::add);
        const std::vector<std::string> printed = rig.printed();
        const std::optional<std::string> message = browser_message(printed);
        ASSERT_TRUE(message.has_value()) << c.what << "\n" << overlays_text(printed);
        EXPECT_TRUE(message->ends_with(c.message)) << c.what << ": " << *message;
        EXPECT_EQ(data.files(), before) << c.what;
        EXPECT_TRUE(fs::is_directory(data.root / "Strings")) << c.what;
        EXPECT_EQ(rig.editor.state().presets().origin().name, std::nullopt) << c.what;
    }
}

TEST(BrowserOverAFolder, FilesChangedUnderTheBrowserGiveAMessageAndARebuiltList) {
    testing::TempAppData data("browser-changed");
    put(data.root / "A.preset", TEXT_A);
    put(data.root / "B.preset", TEXT_B);
    put(data.root / "C.preset", TEXT_B);
    put(data.root / "Pads" / "D.preset", TEXT_B);
    testing::UserFolderRig rig(data);
    tessiline::EditorState& state = rig.editor.state();
    rig.run(std::string(testing::OPEN_BROWSER) + folder_row(10) + "print overlays\n");
    EXPECT_NE(overlays_text(rig.printed()).find("at User · Uncategorised folders 13 presets 3"),
              std::string::npos);

    struct Case {
        const char* what;
        std::function<void()> change;
        int row;
        std::string message;
        std::string after;  // the browser's line after the next poll
    };
    const Case cases[] = {
        {"a preset deleted", [&] { fs::remove(data.root / "A.preset"); }, 0, "“A” has gone",
         "presets 2"},
        {"a preset made unreadable",
         [&] { fs::permissions(data.root / "B.preset", fs::perms::none); }, 0,
         "“B”: it can't be read: Permission denied (os error 13)", "presets 2"},
        {"a preset replaced by a folder",
         [&] {
             fs::remove(data.root / "C.preset");
             fs::create_directory(data.root / "C.preset");
         },
         1, "“C”: it is not a regular file", "presets 1"},
    };
    for (const Case& c : cases) {
        c.change();
        const tessiline::testing::NoPermissionOverride as_a_user;
        rig.run(preset_row(c.row) + "print overlays\nwait 600\nprint overlays\n");
        const std::vector<std::string> printed = rig.printed();
        ASSERT_EQ(printed.size(), 2u) << c.what;
        EXPECT_EQ(browser_message({printed[0]}), c.message) << c.what;
        EXPECT_NE(printed[1].find(c.after), std::string::npos) << c.what << ": " << printed[1];
        EXPECT_EQ(state.presets().origin().name, std::nullopt) << c.what;
    }
    fs::permissions(data.root / "B.preset", fs::perms::owner_all);

    // The selected folder goes: the root is selected at the next poll, nothing else changes.
    rig.run(folder_row(12) + "print overlays\n");  // Pads, below the folder "C.preset"
    EXPECT_NE(overlays_text(rig.printed()).find("at User · Pads folders 14 presets 1"),
              std::string::npos);
    fs::remove_all(data.root / "Pads");
    rig.run("wait 600\nprint overlays\n");
    EXPECT_NE(overlays_text(rig.printed()).find("at User · Uncategorised folders 13"),
              std::string::npos);
}

TEST(BrowserOverAFolder, TwoEditorsOnOneFolderSeeEachOtherAndOverwriteNothing) {
    testing::TempAppData data("browser-two");
    put(data.root / "Mine.preset", TEXT_A);
    testing::UserFolderRig first(data), second(data);
    first.run(std::string(testing::OPEN_BROWSER) + folder_row(10));
    second.run(std::string(testing::OPEN_BROWSER) + folder_row(10));

    // The second editor saves a preset: the first lists it at its next poll.
    ASSERT_TRUE(second.editor.state().save_preset_as("Theirs", std::nullopt));
    first.run("wait 600\nprint overlays\n");
    EXPECT_NE(overlays_text(first.printed()).find("presets 2"), std::string::npos);

    // The first renames its preset to a name the second has just taken (its browser has not
    // listed it yet): refused, both files as they were.
    second.run("wait 600\n");
    ASSERT_TRUE(second.editor.state().save_preset_as("Taken", std::nullopt));
    const Files before = data.files();
    first.run(renamed(0, "Taken") + "print overlays\n");
    EXPECT_EQ(browser_message(first.printed()), "a preset called \"Taken\" already exists");
    EXPECT_EQ(data.files(), before);
    // A rename the second sees at its next poll, its row gone and the new one there.
    // (Escape cancels the field's fresh prompt, and the field closes at the next tick.)
    first.run("key Escape\nwait 20\n" + renamed(0, "Ours") + "print overlays\n");
    EXPECT_EQ(browser_message(first.printed()), std::nullopt);
    second.run("wait 600\nprint presets\n");
    const std::vector<std::string> listed = second.printed();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_TRUE(listed[0].starts_with("user\tOurs\t"));
    EXPECT_TRUE(listed[1].starts_with("user\tTaken\t"));
    EXPECT_TRUE(listed[2].starts_with("user\tTheirs\t"));
    EXPECT_EQ(data.files().at("Ours.preset"), before.at("Mine.preset"));
}

// Alpha and Beta in the root, and an empty folder Dest.
void put_alpha_beta_and_dest(const fs::path& root) {
    put(root / "Alpha.preset", TEXT_A);
    put(root / "Beta.preset", TEXT_B);
    fs::create_directories(root / "Dest");
}

// Whether the printed pairs place the current preset anywhere.
bool placed(const std::vector<std::string>& printed) {
    return std::any_of(printed.begin(), printed.end(), [](const std::string& line) {
        return line.starts_with("pair\tpreset.place\t");
    });
}

// Whoever takes the current preset away (a script, a file manager, another editor on the
// folder), SAVE writes nothing: it asks for a name, as after a delete in this editor's browser,
// and the name given is the one written. Also after an undo brings back a preset renamed
// meanwhile.
TEST(BrowserOverAFolder, ASaveOverAPresetAnotherWriterTookAwayAsksForANameAndWritesNothing) {
    struct Case {
        const char* what;
        std::string load;  // from the faceplate, the browser left closed
        std::function<void(const fs::path& root, testing::UserFolderRig& other)> change;
        std::string before_save = {};
    };
    // Root rows: Alpha 0, Beta 1; folder rows: the root 10, Dest 11.
    const std::string load_beta =
        std::string(testing::OPEN_BROWSER) + folder_row(10) + preset_row(1) + "key Escape\n";
    const std::string load_alpha_then_beta = std::string(testing::OPEN_BROWSER) + folder_row(10) +
                                             preset_row(0) + preset_row(1) + "key Escape\n";
    const std::string in_root = std::string(testing::OPEN_BROWSER) + folder_row(10);
    const Case cases[] = {
        {"deleted by a script", load_beta,
         [](const fs::path& root, auto&) { fs::remove(root / "Beta.preset"); }},
        {"moved by a file manager", load_beta,
         [](const fs::path& root, auto&) {
             fs::rename(root / "Beta.preset", root / "Dest" / "Beta.preset");
         }},
        {"renamed by a file manager", load_beta,
         [](const fs::path& root, auto&) {
             fs::rename(root / "Beta.preset", root / "Gamma.preset");
         }},
        {"deleted in another editor's browser", load_beta,
         [&](const fs::path&, testing::UserFolderRig& other) {
             other.run(in_root + menu_choice(1, 2) + "click 505 240\nwait 20\n");
         }},
        {"moved in another editor's browser", load_beta,
         [&](const fs::path&, testing::UserFolderRig& other) {
             other.run(in_root + moved(1, 0) + "wait 20\n");
         }},
        {"renamed, then brought back by an undo", load_alpha_then_beta,
         [](const fs::path& root, auto&) {
             fs::rename(root / "Alpha.preset", root / "Gamma.preset");
         },
         "key ctrl z\nwait 16\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempAppData data("save-taken-away");
        put_alpha_beta_and_dest(data.root);
        testing::UserFolderRig rig(data), other(data);
        rig.run(c.load + "print pairs\n");
        ASSERT_TRUE(placed(rig.printed()));
        const Files loaded = data.files();
        c.change(data.root, other);
        const Files changed = data.files();
        ASSERT_NE(changed, loaded);

        rig.run(c.before_save + testing::SAVE_BUTTON + "print overlays\nprint pairs\n");
        const std::vector<std::string> printed = rig.printed();
        ASSERT_FALSE(printed.empty());
        EXPECT_TRUE(printed[0].starts_with("overlay\tsave as ")) << printed[0];
        EXPECT_FALSE(placed(printed)) << overlays_text(printed);
        EXPECT_EQ(data.files(), changed);

        // The name typed is where the sound goes; nothing comes back under the old one.
        rig.run("type Fresh\nkey Enter\nwait 20\nprint status\n");
        EXPECT_EQ(rig.printed(), std::vector<std::string>{"status\tSaved “Fresh”"});
        const Files now = data.files();
        const auto fresh = now.find("Fresh.preset");
        EXPECT_NE(fresh, now.end());
        Files expected = changed;
        if (fresh != now.end()) expected.insert(*fresh);
        EXPECT_EQ(now, expected);
    }
}

// The mode bits of a file, or 0 when nothing is there.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}

// Another file put at the name in one step, as sync tools do: written beside it, renamed over.
void replace_atomically(const fs::path& path, const std::string& text) {
    put(path.parent_path() / "x.tmp", text);
    fs::rename(path.parent_path() / "x.tmp", path);
}

// Clears the atomic-file test seams when it goes.
struct Seams {
    tessiline::host_native::PublishSeams& seams = tessiline::host_native::publish_seams();
    ~Seams() { seams = {}; }
};

const std::string TEXT_C = "name = C\np1 = 0.5\n";
// The Save As dialog as SAVE opens it over the faceplate, with its message.
std::string save_as_line(const std::string& error) {
    std::string line = "overlay\tsave as [281 159 280 130] name \"Alpha\" folder \"Uncategorised\"";
    if (!error.empty()) line += " error \"" + error + "\"";
    return line + " prompt";
}

// SAVE writes only over the file it loaded or last wrote: another file at the name (whoever put
// it there, also found only after an undo, or between the save's look and its publish, with or
// without the file system's exchange) opens Save As with the reason and writes nothing; a
// read-only preset is refused by SAVE and by a confirmed Replace, a replaced one keeps its mode,
// and an old file another writer's sweep took after the exchange still counts as saved.
TEST(BrowserOverAFolder, SaveWritesOnlyOverTheFileItLoadedOrLastWrote) {
    using tessiline::host_native::PublishMoment;
    using Hook = std::function<void(PublishMoment, int, const std::string&)>;
    enum class Then { Saved, SaveAsWhy, SaveAs, ReadOnly };
    struct Case {
        const char* what;
        std::function<void(const fs::path& root, testing::UserFolderRig& other)> change;
        std::string before_save = {};
        bool without_exchange = false;
        Hook hook = {};
        Then then = Then::SaveAsWhy;
        unsigned mode = 0644;  // Alpha's mode before, kept after
    };
    const testing::TempAppData* data_of_case = nullptr;
    const auto alpha = [&] { return data_of_case->root / "Alpha.preset"; };
    // What is there before the save's publish, and Alpha's mode then.
    Files before;
    unsigned mode_before = 0;
    // A fault between the save's look and its publish.
    const auto at_look = [&](std::function<void()> fault) -> Hook {
        return [&, fault](PublishMoment m, int, const std::string&) {
            if (m != PublishMoment::Looked) return;
            fault();
            // The save's own temporary file is no one else's.
            before = data_of_case->files();
            std::erase_if(before, [](const auto& f) { return f.first.starts_with(".save-"); });
            mode_before = mode_of(alpha());
        };
    };
    const Hook sweep = [](PublishMoment m, int dir, const std::string& old_name) {
        if (m == PublishMoment::OldAside) {
            ASSERT_EQ(::unlinkat(dir, old_name.c_str(), 0), 0);
        }
    };
    const std::string in_root = std::string(testing::OPEN_BROWSER) + folder_row(10);
    const std::string to_beta = in_root + preset_row(1) + "key Escape\n";
    const auto no_change = [](const fs::path&, auto&) {};
    const Case cases[] = {
        {"another editor deleted it and saved a new Alpha",
         [&](const fs::path&, testing::UserFolderRig& other) {
             other.run(in_root + menu_choice(0, 2) + "click 505 240\nwait 20\n");
             ASSERT_TRUE(other.editor.state().save_preset_as("Alpha", std::nullopt));
         }},
        {"mv Beta.preset Alpha.preset",
         [](const fs::path& root, auto&) {
             fs::rename(root / "Beta.preset", root / "Alpha.preset");
         }},
        {"a sync tool's atomic replace",
         [](const fs::path& root, auto&) { replace_atomically(root / "Alpha.preset", TEXT_C); }},
        {"written in place",
         [](const fs::path& root, auto&) {
             std::ofstream(root / "Alpha.preset", std::ios::app) << "p2 = 0.5\n";
         }},
        {"replaced, then brought back by an undo",
         [](const fs::path& root, auto&) { replace_atomically(root / "Alpha.preset", TEXT_C); },
         to_beta + "key ctrl z\nwait 16\n"},
        {"replaced between the look and the exchange", no_change, "", false,
         at_look([&] { replace_atomically(alpha(), TEXT_C); })},
        {"replaced between the look and the publish, without the exchange", no_change, "", true,
         at_look([&] { replace_atomically(alpha(), TEXT_C); })},
        {"deleted between the look and the publish, without the exchange", no_change, "", true,
         at_look([&] { fs::remove(alpha()); }), Then::SaveAs},
        {"deleted between the look and the exchange", no_change, "", false,
         at_look([&] { fs::remove(alpha()); }), Then::SaveAs},
        {"its old file swept away after the exchange", no_change, "", false, sweep, Then::Saved},
        {"its old file swept away once set aside, without the exchange", no_change, "", true, sweep,
         Then::Saved},
        {"read-only", no_change, "", false, {}, Then::ReadOnly, 0444},
        {"private", no_change, "", false, {}, Then::Saved, 0600},
        {"private, without the exchange", no_change, "", true, {}, Then::Saved, 0600},
        {"read-only, saved over by a confirmed Replace",
         no_change,
         std::string(testing::SAVE_AS_BUTTON) + "type Alpha\nkey Enter\nwait 20\nclick 505 240\n",
         false,
         {},
         Then::ReadOnly,
         0444},
        {"private, saved over by a confirmed Replace",
         no_change,
         std::string(testing::SAVE_AS_BUTTON) + "type Alpha\nkey Enter\nwait 20\nclick 505 240\n",
         false,
         {},
         Then::Saved,
         0600},
    };
    const std::string why = "\u201cAlpha\u201d was changed or replaced elsewhere";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempAppData data("save-over");
        data_of_case = &data;
        put_alpha_beta_and_dest(data.root);
        ASSERT_EQ(::chmod(alpha().c_str(), c.mode), 0);
        testing::UserFolderRig rig(data), other(data);
        // Loaded, and turned so that the sound differs from the file.
        rig.run(in_root + preset_row(0) + "key Escape\nwheel 233 218 3\n");
        c.change(data.root, other);
        before = data.files();
        mode_before = mode_of(alpha());

        Seams seams;
        seams.seams.without_exchange = c.without_exchange;
        seams.seams.at = c.hook;
        // A confirmed Replace takes the place of SAVE.
        const bool replace = c.before_save.find("Enter") != std::string::npos;
        rig.run(c.before_save + (replace ? "" : testing::SAVE_BUTTON) +
                "print overlays\nprint status\n");
        const std::vector<std::string> printed = rig.printed();
        std::vector<std::string> expected;
        switch (c.then) {
            case Then::Saved:
                expected = {"overlay\t(none)", "status\tSaved \u201cAlpha\u201d"};
                break;
            case Then::SaveAsWhy:
                expected = {save_as_line(why), "status\t(none)"};
                break;
            case Then::SaveAs:
                expected = {save_as_line(""), "status\t(none)"};
                break;
            case Then::ReadOnly:
                expected = {"overlay\t(none)",
                            "status\t\u201cAlpha\u201d is read-only; nothing was saved"};
                break;
        }
        EXPECT_EQ(printed, expected);
        const Files after = data.files();
        if (c.then == Then::Saved) {
            Files written = before;
            written.erase("Alpha.preset");
            Files rest = after;
            const auto saved = rest.extract("Alpha.preset");
            EXPECT_EQ(rest, written);
            ASSERT_FALSE(saved.empty());
            EXPECT_NE(saved.mapped(), TEXT_A);
            EXPECT_NE(saved.mapped().find("name = Alpha\n"), std::string::npos);
        } else {
            // Whatever another writer left at the name, or its absence, stays as it was.
            EXPECT_EQ(after, before);
        }
        EXPECT_EQ(mode_of(alpha()), mode_before);
        if (c.then == Then::Saved || c.then == Then::ReadOnly) {
            EXPECT_EQ(mode_before, c.mode);
        }
    }
}

// Why SAVE wrote nothing reaches the host's log too: the line the Save As dialog opens with,
// and the refusal of a read-only preset.
TEST(BrowserOverAFolder, WhySaveWroteNothingReachesTheHostsLog) {
    testing::TempAppData data("save-over-log");
    put_alpha_beta_and_dest(data.root);
    ASSERT_EQ(::chmod((data.root / "Beta.preset").c_str(), 0444), 0);
    const std::string in_root = std::string(testing::OPEN_BROWSER) + folder_row(10);
    // Alpha, replaced elsewhere, then SAVE, its Save As cancelled (Escape for the prompt, then
    // Cancel); Beta, then SAVE.
    const LogLines logged = host_log_of(
        data, {{in_root + preset_row(0) + "key Escape\n",
                [&] { replace_atomically(data.root / "Alpha.preset", TEXT_C); }},
               {std::string(testing::SAVE_BUTTON) + "key Escape\nwait 20\nclick 437 268\n" +
                    in_root + preset_row(1) + "key Escape\n" + testing::SAVE_BUTTON,
                {}}});
    const LogLines expected = {
        {CLAP_LOG_WARNING, "\u201cAlpha\u201d was changed or replaced elsewhere"},
        {CLAP_LOG_WARNING, "\u201cBeta\u201d is read-only; nothing was saved"},
    };
    EXPECT_EQ(logged, expected);
    EXPECT_EQ(data.files().at("Alpha.preset"), TEXT_C);
    EXPECT_EQ(data.files().at("Beta.preset"), TEXT_B);
}

// The browser's listing is what the editor follows too: the current preset that another writer
// deleted, moved or renamed is no longer stored once the browser reads the folder again (at its
// next poll, or when it opens), as after a delete in the browser itself.
TEST(BrowserOverAFolder, TheCurrentPresetFollowsTheFolderWhenTheBrowserReadsItAgain) {
    struct Case {
        const char* what;
        std::string load;
        std::function<void(const fs::path& root)> change;
        std::string read_again;
        bool stored;
    };
    const std::string load_beta =
        std::string(testing::OPEN_BROWSER) + folder_row(10) + preset_row(1);
    const std::string closed = "key Escape\n";
    const std::string poll = "wait 600\n";
    const std::string open = std::string(testing::OPEN_BROWSER);
    const Case cases[] = {
        {"deleted", load_beta, [](const fs::path& root) { fs::remove(root / "Beta.preset"); }, poll,
         false},
        {"moved", load_beta,
         [](const fs::path& root) {
             fs::rename(root / "Beta.preset", root / "Dest" / "Beta.preset");
         },
         poll, false},
        {"renamed", load_beta,
         [](const fs::path& root) { fs::rename(root / "Beta.preset", root / "Gamma.preset"); },
         poll, false},
        {"another preset deleted", load_beta,
         [](const fs::path& root) { fs::remove(root / "Alpha.preset"); }, poll, true},
        {"deleted with the browser closed, then opened", load_beta + closed,
         [](const fs::path& root) { fs::remove(root / "Beta.preset"); }, open, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempAppData data("follow-listing");
        put_alpha_beta_and_dest(data.root);
        testing::UserFolderRig rig(data);
        rig.run(c.load + "print pairs\n");
        ASSERT_TRUE(placed(rig.printed()));
        c.change(data.root);
        const Files changed = data.files();
        rig.run(c.read_again + "print preset\nprint pairs\n");
        const std::vector<std::string> printed = rig.printed();
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(printed[0], "preset\tBeta\tnot modified");
        EXPECT_EQ(placed(printed), c.stored) << overlays_text(printed);
        EXPECT_EQ(data.files(), changed);
    }
}

// A drag carries the preset pressed while another writer changes its folder: the browser lists
// the folder again during the drag, so other rows come under the point pressed, and the release
// on a folder moves the preset itself, or nothing once it has gone.
TEST(BrowserOverAFolder, ADragMovesThePresetPressedWhileAnotherWriterChangesTheFolder) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> change;
        int listed;  // presets the browser lists after its next poll
        bool moves;  // Q03 lands in Dest
    };
    const Case cases[] = {
        {"two presets saved above it",
         [](const fs::path& q) {
             put(q / "A1.preset", TEXT_A);
             put(q / "A2.preset", TEXT_B);
         },
         18, true},
        {"it deleted", [](const fs::path& q) { fs::remove(q / "Q03.preset"); }, 15, false},
        {"it renamed", [](const fs::path& q) { fs::rename(q / "Q03.preset", q / "Q99.preset"); },
         16, false},
    };
    const std::string dest = point_text(product_browser().folder_row(11));
    for (const Case& c : cases) {
        testing::TempAppData data("browser-drag-writer");
        const fs::path q = data.root / "Q";
        for (int i = 0; i < 16; ++i) {
            const std::string name = (i < 10 ? "Q0" : "Q") + std::to_string(i);
            put(q / (name + ".preset"), "name = " + name + "\np1 = 0.25\n");
        }
        fs::create_directories(data.root / "Dest");
        testing::UserFolderRig rig(data);
        // Folder rows: the root 10, Dest 11, Q 12; Q03 is preset row 3.
        const Point q03 = product_browser().preset_row(3);
        rig.run(std::string(testing::OPEN_BROWSER) + folder_row(12) + "press " + point_text(q03) +
                "\nmove " + point_text({q03.x, q03.y + 20}) + "\nmove 300 250\n");
        c.change(q);
        Files expected = data.files();
        rig.run("wait 600\nprint overlays\nmove " + dest + "\nrelease " + dest + "\n");
        const std::string listed = overlays_text(rig.printed());
        EXPECT_NE(listed.find("at User · Q folders 14 presets " + std::to_string(c.listed)),
                  std::string::npos)
            << c.what << ": " << listed;
        if (c.moves) expected["Dest/Q03.preset"] = expected.extract("Q/Q03.preset").mapped();
        EXPECT_EQ(data.files(), expected) << c.what;
    }
}

// Every status message reaches the host's log whole with its kind, through the plug-in instance
// as a host runs it: the browser's own (a refused rename and move, a row whose file has gone, a
// preset and a folder deleted), the preset bar's and the Save As dialog's.
TEST(BrowserOverAFolder, EveryStatusMessageReachesTheHostsLog) {
    testing::TempAppData data("browser-host-log");
    put(data.root / "A.preset", TEXT_A);
    put(data.root / "B.preset", TEXT_B);
    put(data.root / "C.preset", TEXT_B);
    put(data.root / "Pads" / "A.preset", TEXT_B);
    // Root row 10, Pads 11; the root's presets A 0, B 1, C 2. A click beside the field of a
    // refused rename closes it.
    const std::string script = std::string(testing::OPEN_BROWSER) + folder_row(10) +
                               renamed(0, "B") + folder_row(10) + moved(0, 0) + menu_choice(1, 2) +
                               "click 505 240\nwait 20\n" + folder_choice(11, 1) +
                               "click 505 240\nwait 20\n";
    const LogLines logged = host_log_of(
        data, {{script, [&] { fs::remove(data.root / "C.preset"); }},
               {folder_row(10) + preset_row(1) + preset_row(0) +
                    "key Escape\nclick 205 42\nwait 20\nclick 279 42\nwait 20\ntype ../x\nkey "
                    "Enter\nwait 20\n",
                {}}});
    const LogLines expected = {
        {CLAP_LOG_WARNING, "a preset called \"B\" already exists"},
        {CLAP_LOG_WARNING, "a preset called \"Pads/A\" already exists"},
        {CLAP_LOG_INFO, "Deleted “B”"},
        {CLAP_LOG_INFO, "Deleted “Pads”"},
        {CLAP_LOG_WARNING, "“C” has gone"},
        {CLAP_LOG_INFO, "Saved “A”"},
        {CLAP_LOG_WARNING, "\"../x\" can't be a preset name (no / \\ : or leading dot)"},
    };
    EXPECT_EQ(logged, expected);
}

}  // namespace
}  // namespace polymobbet::gui_script
