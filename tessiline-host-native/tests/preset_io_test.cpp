/*
 * Tests for FilePresetStore and the preset-root helpers, run against real directories on disk.
 * TempTree builds a layout under a scratch base, and snapshot() records every entry under it, so a
 * test can compare the whole tree before and after an operation. The large table test pairs a
 * set-up, an operation, the expected message and the expected change to the snapshot, then runs
 * each row in a fresh tree. The other tests cover listing and its left-out reasons, loading
 * limits, the name length rules, reports about the root, two forked writers sharing one folder,
 * and how the root is chosen from environment variables.
 */
#include "tessiline-host-native/src/preset_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "tessiline-base/tests/scratch_dir.hpp"

namespace tessiline {

// gtest finds a PrintTo overload by argument-dependent lookup and uses it to show a value in a
// failure message. The folder "Bass" holding "Deep" prints as `Bass: "Deep"`, and the folder-less
// entry prints as "(root)".
void PrintTo(const PresetFolder& entry, std::ostream* os) {
    *os << (entry.folder ? *entry.folder : "(root)") << ":";
    for (const std::string& name : entry.names) *os << " \"" << name << "\"";
}

}  // namespace tessiline

namespace tessiline::host_native {
namespace {

namespace fs = std::filesystem;

// The preset root's path relative to the scratch base. root(), at() and every snapshot key for an
// entry inside the root start with it.
constexpr const char* R = "Orvane Labs/Poly-Mobbet/Presets";

// A scratch folder with the user folder's layout under it.
class TempTree {
public:
    const fs::path& base() const { return base_; }
    const fs::path& root() const { return root_; }

    // Parent directories are made first, so one call can name a deep path. The stream is binary,
    // so text such as "exact\ntext" reaches disk byte for byte and snapshot() reads back the same
    // bytes.
    void file(const std::string& rel, const std::string& text) const {
        fs::create_directories((base_ / rel).parent_path());
        std::ofstream(base_ / rel, std::ios::binary) << text;
    }
    void dir(const std::string& rel) const { fs::create_directories(base_ / rel); }
    // The target may lie outside the root, or not exist at all, which is how the tests make links
    // that lead out and dangling links.
    void link(const std::string& rel, const fs::path& target) const {
        fs::create_directories((base_ / rel).parent_path());
        fs::create_symlink(target, base_ / rel);
    }
    // A failed ASSERT in a void helper returns only from the helper, and the calling test keeps
    // running.
    void fifo(const std::string& rel) const {
        fs::create_directories((base_ / rel).parent_path());
        ASSERT_EQ(::mkfifo((base_ / rel).c_str(), 0644), 0);
    }
    // Last changed that many minutes ago.
    void age(const std::string& rel, int minutes) const {
        // Access and modification times are both set back by minutes × 60 seconds, so 60 minutes
        // is 3600 s. AT_SYMLINK_NOFOLLOW ages a link itself rather than its target, as the row
        // with a link at a temporary name needs.
        const timespec times[2] = {{::time(nullptr) - minutes * 60, 0},
                                   {::time(nullptr) - minutes * 60, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (base_ / rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    // Everything under the base, links not followed: path → what it is (and holds).
    std::map<std::string, std::string> snapshot() const {
        // Keys are paths relative to the base. Values are "dir", "file <contents>", "link
        // <target>" or "other" (a FIFO, for one). A sorted map makes two snapshots compare equal
        // whatever order the iterator visits entries in.
        std::map<std::string, std::string> out;
        // By default the iterator does not descend into symlinked directories, so a link to
        // "elsewhere" shows up only as its own "link" entry.
        for (auto it = fs::recursive_directory_iterator(base_); it != fs::end(it); ++it) {
            const fs::path rel = fs::relative(it->path(), base_);
            // symlink_status, not status, so a link is classed as a link and not as whatever it
            // leads to.
            const auto status = fs::symlink_status(it->path());
            if (fs::is_symlink(status)) {
                out[rel.string()] = "link " + fs::read_symlink(it->path()).string();
            } else if (fs::is_directory(status)) {
                out[rel.string()] = "dir";
            } else if (fs::is_regular_file(status)) {
                std::ifstream in(it->path(), std::ios::binary);
                std::stringstream text;
                text << in.rdbuf();
                out[rel.string()] = "file " + text.str();
            } else {
                out[rel.string()] = "other";
            }
        }
        return out;
    }

private:
    // Members are initialised in declaration order: scratch_ must come first because base_ reads
    // its path, and root_ is built from base_. The root itself is not created here.
    testing::ScratchDir scratch_{"presets"};
    fs::path base_ = scratch_.path();
    fs::path root_ = base_ / R;
};

// For example, at("Bass/Deep.preset") gives R + "/Bass/Deep.preset", a base-relative path in the
// same form that file(), dir() and snapshot keys use.
std::string at(const std::string& rel) { return std::string(R) + "/" + rel; }

// A null folder gives a preset at the root level. The expected messages show such a preset as
// plain "F" and a preset in a folder as "Bass/Gone".
PresetId id(const char* folder, const char* name) {
    return PresetId(folder ? std::optional<std::string>(folder) : std::nullopt, name);
}

using Snapshot = std::map<std::string, std::string>;

// One row of the table test. set_up runs in a fresh tree before the store exists, and change edits
// the snapshot taken before the operation into the state expected after it.
struct Situation {
    const char* what;
    std::function<void(const TempTree&)> set_up;
    std::function<Status(FilePresetStore&)> operation;
    // The message expected ("" for success); "{root}" stands for the root path.
    std::string message;
    // What the operation changes on disk, applied to the snapshot taken before it.
    std::function<void(Snapshot&)> change;
};

// Every occurrence is replaced. For example, "{root}/X.preset: Is a directory (os error 21)"
// becomes the scratch root's absolute path followed by "/X.preset: …".
std::string replace_root(std::string text, const fs::path& root) {
    const std::string key = "{root}";
    for (size_t p; (p = text.find(key)) != std::string::npos;) text.replace(p, key.size(), root);
    return text;
}

// The change for rows whose operation must leave the disk exactly as set up, whether or not it
// succeeded.
void nothing(Snapshot&) {}

// A save over the version there (any, when none can be read), as a status: "nothing
// replaced" when nothing was there.
Status replaced(FilePresetStore& store, const PresetId& preset, std::string_view text) {
    // When the read fails, a default PresetVersion is passed. The rows for a missing preset,
    // folder or root, and for a directory, FIFO or link, all expect the result "nothing replaced".
    const Outcome<StoredPreset> there = store.read(preset);
    const Outcome<SaveResult> done =
        store.write(preset, text, SaveMode::over(there ? there->version : PresetVersion{}));
    if (!done) return fail(done.error());
    return done->kind == SaveResult::Kind::Saved ? Status{} : fail("nothing replaced");
}

// A new preset: true when saved, false when the name was taken.
Outcome<bool> save_new(FilePresetStore& store, const PresetId& preset, std::string_view text) {
    // Saved means the file was created. Any other kind means the name was already taken. An error
    // message is passed through unchanged.
    const Outcome<SaveResult> done = store.write(preset, text, SaveMode::new_preset());
    if (!done) return fail(done.error());
    return done->kind == SaveResult::Kind::Saved;
}

TEST(FilePresetStore, FileSystemSituations) {
    // "pad" is lower case on purpose: the case-only rename rows move it to "Pad" next to "Deep".
    const auto some_presets = [](const TempTree& t) {
        t.file(at("Root.preset"), "root text");
        t.file(at("Bass/pad.preset"), "pad text");
        t.file(at("Bass/Deep.preset"), "deep text");
    };
    // No write bits, which even root obeys here.
    const auto read_only_root = [](const TempTree& t) {
        t.file(at("Root.preset"), "root text");
        ASSERT_EQ(::chmod((t.base() / at("Root.preset")).c_str(), 0444), 0);
    };
    // A directory, a FIFO and a link named like the presets D, F and L.
    const auto no_presets_named_d_f_l = [](const TempTree& t) {
        t.dir(at("D.preset"));
        t.fifo(at("F.preset"));
        t.file("outside.preset", "outside");
        t.link(at("L.preset"), t.base() / "outside.preset");
    };
    const std::vector<Situation> situations = {
        {"a save creates the folder and leaves no temporary file", [](const TempTree&) {},
         [](FilePresetStore& s) { return s.save(id("Bass", "Deep"), "exact\ntext"); }, "",
         [](Snapshot& s) {
             // Saving into an empty base is expected to create both ancestors of the root, the
             // root and Bass. Because snapshots are compared whole, any leftover temporary file
             // would also make the row fail.
             s["Orvane Labs"] = s["Orvane Labs/Poly-Mobbet"] = s[R] = s[at("Bass")] = "dir";
             s[at("Bass/Deep.preset")] = "file exact\ntext";
         }},
        {"a save replaces the old text", some_presets,
         [](FilePresetStore& s) { return s.save(id("Bass", " Deep "), "new"); }, "",
         [](Snapshot& s) { s[at("Bass/Deep.preset")] = "file new"; }},
        {"another writer's save in progress is left alone",
         [](const TempTree& t) {
             // These are fresh temporary files, not aged, and the expected change keeps both of
             // them.
             t.file(at(".Root.preset.tmp"), "half");
             t.file(at(".save-0123456789abcdef.preset.tmp"), "half");
         },
         [](FilePresetStore& s) { return s.save(id(nullptr, "Root"), "whole"); }, "",
         [](Snapshot& s) { s[at("Root.preset")] = "file whole"; }},
        {"what stopped writers left long ago goes with the next save in its folder",
         [](const TempTree& t) {
             // Only the aged ".Root.preset.tmp" is expected to go. The aged one in Bass stays
             // because the save is in the root folder, and ".notes.tmp" stays because the change
             // does not erase it.
             t.file(at(".Root.preset.tmp"), "half");
             t.age(at(".Root.preset.tmp"), 60);
             t.file(at("Bass/.save-0123456789abcdef.preset.tmp"), "half");
             t.age(at("Bass/.save-0123456789abcdef.preset.tmp"), 60);
             t.file(at(".notes.tmp"), "not ours");
             t.age(at(".notes.tmp"), 60);
         },
         [](FilePresetStore& s) { return s.save(id(nullptr, "Root"), "whole"); }, "",
         [](Snapshot& s) {
             s.erase(at(".Root.preset.tmp"));
             s[at("Root.preset")] = "file whole";
         }},
        {"a link at a temporary name is never written through nor removed",
         [](const TempTree& t) {
             t.file("outside.txt", "outside");
             // The expected snapshot keeps both the link and outside.txt as they were, so the save
             // wrote neither through the link nor over it.
             t.link(at(".Root.preset.tmp"), t.base() / "outside.txt");
             t.age(at(".Root.preset.tmp"), 60);
         },
         [](FilePresetStore& s) { return s.save(id(nullptr, "Root"), "whole"); }, "",
         [](Snapshot& s) { s[at("Root.preset")] = "file whole"; }},
        {"a save over a preset that links out replaces the link, not what it leads to",
         [](const TempTree& t) {
             // After the save, L.preset is a plain file holding "mine", and outside.preset still
             // holds "outside".
             t.file("outside.preset", "outside");
             t.link(at("L.preset"), t.base() / "outside.preset");
         },
         [](FilePresetStore& s) { return s.save(id(nullptr, "L"), "mine"); }, "",
         [](Snapshot& s) { s[at("L.preset")] = "file mine"; }},
        {"an empty name", some_presets,
         [](FilePresetStore& s) { return s.save(id(nullptr, "  "), "x"); }, "a preset needs a name",
         nothing},
        {"a dot name", some_presets,
         [](FilePresetStore& s) { return s.save(id(nullptr, "."), "x"); },
         "\".\" can't be a preset name (no / \\ : or leading dot)", nothing},
        {"a dot-dot name", some_presets,
         [](FilePresetStore& s) { return s.save(id("Bass", ".."), "x"); },
         "\"..\" can't be a preset name (no / \\ : or leading dot)", nothing},
        {"a separator in a name", some_presets,
         [](FilePresetStore& s) { return s.save(id(nullptr, "../x"), "x"); },
         "\"../x\" can't be a preset name (no / \\ : or leading dot)", nothing},
        {"a separator in a folder", some_presets,
         [](FilePresetStore& s) { return s.save(id("../../..", "x"), "x"); },
         "\"../../..\" can't be a folder name (no / \\ : or leading dot)", nothing},
        {"a control character in a name", some_presets,
         [](FilePresetStore& s) { return s.save(id(nullptr, "a\x1b[2Jb"), "x"); },
         "\"a\x1b[2Jb\" can't be a preset name (no / \\ : or leading dot)", nothing},
        {"a folder that links out of the root",
         [](const TempTree& t) {
             t.dir("elsewhere");
             t.link(at("Out"), t.base() / "elsewhere");
         },
         [](FilePresetStore& s) { return s.save(id("Out", "x"), "x"); }, "\"Out\" is not a folder",
         nothing},
        {"a file where a folder should be", [](const TempTree& t) { t.file(at("Bass"), "a file"); },
         [](FilePresetStore& s) { return s.save(id("Bass", "x"), "x"); },
         "\"Bass\" is not a folder", nothing},
        {"a directory where the preset file should be",
         [](const TempTree& t) { t.dir(at("X.preset")); },
         [](FilePresetStore& s) { return s.save(id(nullptr, "X"), "x"); },
         "{root}/X.preset: Is a directory (os error 21)", nothing},
        {"a file where the root should be",
         [](const TempTree& t) { t.file("Orvane Labs/Poly-Mobbet", "not a folder"); },
         [](FilePresetStore& s) { return s.save(id(nullptr, "X"), "x"); },
         "{root}: Not a directory (os error 20)", nothing},
        {"delete of a FIFO named like a preset", [](const TempTree& t) { t.fifo(at("F.preset")); },
         [](FilePresetStore& s) { return s.delete_preset(id(nullptr, "F")); }, "no preset \"F\"",
         nothing},
        {"delete of a missing preset", some_presets,
         [](FilePresetStore& s) { return s.delete_preset(id("Bass", " Gone ")); },
         "no preset \"Bass/Gone\"", nothing},
        {"delete of a link named like a preset: links are no presets",
         [](const TempTree& t) {
             t.file("outside.preset", "outside");
             t.link(at("L.preset"), t.base() / "outside.preset");
         },
         [](FilePresetStore& s) { return s.delete_preset(id(nullptr, "L")); }, "no preset \"L\"",
         nothing},
        {"delete of a folder named empty", some_presets,
         [](FilePresetStore& s) { return s.delete_folder(""); }, "a folder needs a name", nothing},
        {"delete of the folder \".\"", some_presets,
         [](FilePresetStore& s) { return s.delete_folder("."); },
         "\".\" can't be a folder name (no / \\ : or leading dot)", nothing},
        {"delete of the folder \"..\"", some_presets,
         [](FilePresetStore& s) { return s.delete_folder(".."); },
         "\"..\" can't be a folder name (no / \\ : or leading dot)", nothing},
        {"delete of a folder path", some_presets,
         [](FilePresetStore& s) { return s.delete_folder("Bass/.."); },
         "\"Bass/..\" can't be a folder name (no / \\ : or leading dot)", nothing},
        {"delete of a folder that links out",
         [](const TempTree& t) {
             // keep.preset under "elsewhere" must survive, so a folder reached through a link is
             // refused rather than emptied.
             t.file("elsewhere/keep.preset", "keep");
             t.link(at("Out"), t.base() / "elsewhere");
         },
         [](FilePresetStore& s) { return s.delete_folder("Out"); }, "\"Out\" is not a folder",
         nothing},
        {"delete of a folder with presets and a leftover save",
         [](const TempTree& t) {
             // The leftover temporary file is aged an hour, and the expected change removes it
             // together with the preset and the folder.
             t.file(at("Bass/a.preset"), "a");
             t.file(at("Bass/.a.preset.tmp"), "half");
             t.age(at("Bass/.a.preset.tmp"), 60);
         },
         [](FilePresetStore& s) { return s.delete_folder("Bass"); }, "",
         [](Snapshot& s) {
             s.erase(at("Bass/a.preset"));
             s.erase(at("Bass/.a.preset.tmp"));
             s.erase(at("Bass"));
         }},
        {"delete of a folder while a save into it is in progress",
         [](const TempTree& t) {
             // A fresh temporary file makes the folder removal fail with "Directory not empty".
             // The change still erases a.preset, so the presets go before the failure.
             t.file(at("Bass/a.preset"), "a");
             t.file(at("Bass/.save-0123456789abcdef.preset.tmp"), "half");
         },
         [](FilePresetStore& s) { return s.delete_folder("Bass"); },
         "{root}/Bass: Directory not empty (os error 39)",
         [](Snapshot& s) { s.erase(at("Bass/a.preset")); }},
        {"delete of a folder that holds other files",
         [](const TempTree& t) {
             t.file(at("Bass/a.preset"), "a");
             // A file that is not a preset stops the removal in the same way, after the preset has
             // already gone.
             t.file(at("Bass/notes.txt"), "mine");
         },
         [](FilePresetStore& s) { return s.delete_folder("Bass"); },
         "{root}/Bass: Directory not empty (os error 39)",
         [](Snapshot& s) { s.erase(at("Bass/a.preset")); }},
        {"a case-only preset rename onto another file", some_presets,
         [](FilePresetStore& s) {
             // The save status is discarded on purpose. It creates Bass/Pad.preset next to
             // pad.preset, which the expected snapshot keeps, so the tree tells case apart.
             static_cast<void>(s.save(id("Bass", "Pad"), "other pad"));
             return s.rename_preset(id("Bass", "pad"), "Pad");
         },
         "a preset called \"Bass/Pad\" already exists",
         [](Snapshot& s) { s[at("Bass/Pad.preset")] = "file other pad"; }},
        {"a case-only preset rename", some_presets,
         [](FilePresetStore& s) { return s.rename_preset(id("Bass", "pad"), "Pad"); }, "",
         [](Snapshot& s) {
             // With no "Pad" present, the case-only rename moves the file and keeps its text.
             s.erase(at("Bass/pad.preset"));
             s[at("Bass/Pad.preset")] = "file pad text";
         }},
        {"a rename onto a FIFO",
         [](const TempTree& t) {
             // A FIFO at the target name counts as taken, and the expected snapshot keeps both A
             // and F.
             t.file(at("A.preset"), "a");
             t.fifo(at("F.preset"));
         },
         [](FilePresetStore& s) { return s.rename_preset(id(nullptr, "A"), "F"); },
         "a preset called \"F\" already exists", nothing},
        {"a move into a missing folder", some_presets,
         [](FilePresetStore& s) { return s.move_preset(id(nullptr, "Root"), "Nope"); },
         "no folder \"Nope\"", nothing},
        {"a move into a folder that links out",
         [](const TempTree& t) {
             t.file(at("A.preset"), "a");
             t.dir("elsewhere");
             t.link(at("Out"), t.base() / "elsewhere");
         },
         [](FilePresetStore& s) { return s.move_preset(id(nullptr, "A"), "Out"); },
         "\"Out\" is not a folder", nothing},
        {"a move out of a folder", some_presets,
         [](FilePresetStore& s) { return s.move_preset(id("Bass", "Deep"), std::nullopt); }, "",
         [](Snapshot& s) {
             s.erase(at("Bass/Deep.preset"));
             s[at("Deep.preset")] = "file deep text";
         }},
        {"a case-only folder rename onto another folder",
         [](const TempTree& t) {
             // Two folders whose names differ only in case. Renaming one onto the other must be
             // refused and change nothing.
             t.file(at("bass/a.preset"), "a");
             t.file(at("Bass/b.preset"), "b");
         },
         [](FilePresetStore& s) { return s.rename_folder("bass", "Bass"); },
         "a folder called \"Bass\" already exists", nothing},
        {"a case-only folder rename", [](const TempTree& t) { t.file(at("bass/a.preset"), "a"); },
         [](FilePresetStore& s) { return s.rename_folder("bass", "Bass"); }, "",
         [](Snapshot& s) {
             // Folder contents travel with the rename: "bass/a.preset" reappears as
             // "Bass/a.preset" with the same text.
             s.erase(at("bass/a.preset"));
             s.erase(at("bass"));
             s[at("Bass")] = "dir";
             s[at("Bass/a.preset")] = "file a";
         }},
        {"a folder rename onto a file",
         [](const TempTree& t) {
             t.file(at("bass/a.preset"), "a");
             // A plain file named "Keys", with no suffix, is enough to block a folder of that
             // name.
             t.file(at("Keys"), "a file");
         },
         [](FilePresetStore& s) { return s.rename_folder("bass", "Keys"); },
         "a folder called \"Keys\" already exists", nothing},
        {"a rename of the root", some_presets,
         [](FilePresetStore& s) { return s.rename_folder(".", "X"); },
         "\".\" can't be a folder name (no / \\ : or leading dot)", nothing},
        {"a new folder where a file is", [](const TempTree& t) { t.file(at("Keys"), "a file"); },
         [](FilePresetStore& s) { return s.create_folder("Keys"); },
         "a folder called \"Keys\" already exists", nothing},
        {"a new folder where a link is says why",
         [](const TempTree& t) {
             t.dir("elsewhere");
             t.link(at("Out"), t.base() / "elsewhere");
         },
         [](FilePresetStore& s) { return s.create_folder("Out"); },
         "\"Out\" is a link; presets are kept only in real folders inside the preset folder "
         "(rename or remove the link)",
         nothing},
        {"a new preset where a file of its name is",
         [](const TempTree& t) { t.file(at("Root.preset"), "mine"); },
         [](FilePresetStore& s) -> Status {
             // An error passes through. A false result turns into "taken", the expected message,
             // so the row checks that a new save refuses the existing file and leaves "mine" in
             // place.
             const auto saved = save_new(s, id(nullptr, "Root"), "theirs");
             if (!saved) return fail(saved.error());
             return *saved ? Status{} : fail("taken");
         },
         "taken", nothing},
        {"a new preset where a directory, a FIFO or a link of its name is", no_presets_named_d_f_l,
         [](FilePresetStore& s) -> Status {
             // Each of the three must come back as taken. True means a directory, FIFO or link was
             // written over.
             for (const char* name : {"D", "F", "L"}) {
                 const auto saved = save_new(s, id(nullptr, name), "theirs");
                 if (!saved) return fail(saved.error());
                 if (*saved) return fail(std::string(name) + " was replaced");
             }
             return {};
         },
         "", nothing},
        {"a new preset in a new folder",
         [](const TempTree& t) { t.file(at("Root.preset"), "mine"); },
         [](FilePresetStore& s) -> Status {
             // A new save into a missing folder is expected to create the folder. flush() is
             // called after it, and its status becomes the row's result.
             const auto saved = save_new(s, id("Bass", "Root"), "new");
             if (!saved) return fail(saved.error());
             return *saved ? s.flush() : fail("taken");
         },
         "",
         [](Snapshot& s) {
             s[at("Bass")] = "dir";
             s[at("Bass/Root.preset")] = "file new";
         }},
        {"a replace over a listed preset", some_presets,
         [](FilePresetStore& s) { return replaced(s, id("Bass", " Deep "), "new"); }, "",
         [](Snapshot& s) { s[at("Bass/Deep.preset")] = "file new"; }},
        {"a replace where the preset has gone", some_presets,
         [](FilePresetStore& s) { return replaced(s, id("Bass", "Gone"), "new"); },
         "nothing replaced", nothing},
        {"a replace in a folder that has gone makes no folder", some_presets,
         [](FilePresetStore& s) { return replaced(s, id("Keys", "Deep"), "new"); },
         "nothing replaced", nothing},
        {"a replace without a root makes no root", [](const TempTree& t) { t.dir("Orvane Labs"); },
         [](FilePresetStore& s) { return replaced(s, id(nullptr, "Root"), "new"); },
         "nothing replaced", nothing},
        {"a replace where a directory, a FIFO or a link of its name is", no_presets_named_d_f_l,
         [](FilePresetStore& s) -> Status {
             // Each entry must give exactly "nothing replaced". A success or any other error fails
             // the row and names the entry.
             for (const char* name : {"D", "F", "L"})
                 if (Status done = replaced(s, id(nullptr, name), "theirs");
                     done || done.error() != "nothing replaced")
                     return fail(std::string(name) + ": " + (done ? "replaced" : done.error()));
             return {};
         },
         "", nothing},
        {"a save over a read-only preset", read_only_root,
         [](FilePresetStore& s) { return s.save(id(nullptr, "Root"), "new"); },
         "\u201cRoot\u201d is read-only; nothing was saved", nothing},
        {"a replace over a read-only preset", read_only_root,
         [](FilePresetStore& s) { return replaced(s, id(nullptr, "Root"), "new"); },
         "\u201cRoot\u201d is read-only; nothing was saved", nothing},
        {"a new folder named like the root", some_presets,
         [](FilePresetStore& s) { return s.create_folder("uncategorised"); },
         "\"uncategorised\" is the root's name; choose another", nothing},
    };
    // Each row gets its own fresh tree. The snapshot is taken after set-up and before the store
    // opens, so the expected result is that snapshot plus the row's change. An empty message
    // stands for success.
    for (const Situation& situation : situations) {
        SCOPED_TRACE(situation.what);
        TempTree tree;
        situation.set_up(tree);
        Snapshot expected = tree.snapshot();
        FilePresetStore store(tree.root());
        const Status status = situation.operation(store);
        EXPECT_EQ(status.ok() ? std::string() : status.error(),
                  replace_root(situation.message, tree.root()));
        situation.change(expected);
        EXPECT_EQ(tree.snapshot(), expected);
    }
}

TEST(FilePresetStore, ListsOnlyWhatItCanAddress) {
    TempTree tree;
    tree.file("outside.preset", "outside");
    tree.file(at("Root.preset"), "r");
    tree.file(at("root.preset"), "r2");
    tree.file(at("a.b.preset"), "dotted");
    tree.file(at("x.PRESET"), "");
    tree.file(at("x.preset.bak"), "");
    tree.file(at(".hidden.preset"), "");
    tree.file(at(" spaced.preset"), "");
    tree.file(at("bad\xff.preset"), "");
    tree.file(at("tab\t.preset"), "");
    tree.fifo(at("F.preset"));
    tree.dir(at("D.preset"));
    tree.link(at("Linked.preset"), tree.base() / "outside.preset");
    tree.link(at("Dangling.preset"), tree.base() / "missing");
    tree.file(at("Bass/Deep.preset"), "d");
    tree.dir(at("empty"));
    tree.dir(at(".git"));
    tree.dir(at("Uncategorised"));
    tree.dir(at(" Pad"));
    tree.dir("elsewhere");
    tree.link(at("Out"), tree.base() / "elsewhere");
    // Bass/Deeper is made after the store is built, yet unlisted() reports it. The listing
    // therefore reflects the disk when it is called.
    FilePresetStore store(tree.root());
    tree.file(at("Bass/Deeper/x.preset"), "too deep");
    // "a.b" comes before "Root", so names are not in plain byte order (where 'R', 0x52, would come
    // before 'a', 0x61). Only the ".preset" suffix is cut, so the inner dot stays. x.PRESET and
    // x.preset.bak are not presets.
    const std::vector<PresetFolder> expected = {
        {std::nullopt, {"a.b", "Root", "root"}},
        {std::string("Bass"), {"Deep"}},
        {std::string("D.preset"), {}},  // a directory is a folder, whatever its name says
        {std::string("empty"), {}},
    };
    EXPECT_EQ(store.list(), expected);
    // Everything named like a preset or standing where a folder could, that the listing
    // leaves out, with why; hidden entries and other files are nobody's business.
    const std::string link =
        "it is a link; only files and folders inside the preset folder are read";
    // These reasons are in byte order: space, then 'B', 'D', 'F', 'L', 'O', 'U', and then lower
    // case. The byte that is not valid UTF-8 is shown as the replacement character U+FFFD.
    // "Uncategorised" is refused although only "uncategorised" is the root's name.
    const std::vector<std::string> left_out = {
        "\u201c Pad\u201d: its name begins or ends with white space",
        "\u201c spaced.preset\u201d: its name begins or ends with white space",
        "\u201cBass/Deeper\u201d: folders inside folders are not read",
        "\u201cDangling.preset\u201d: " + link,
        "\u201cF.preset\u201d: it is not a regular file",
        "\u201cLinked.preset\u201d: " + link,
        "\u201cOut\u201d: " + link,
        "\u201cUncategorised\u201d: \"Uncategorised\" is the root's name; choose another",
        "\u201cbad\uFFFD.preset\u201d: its name is not valid UTF-8",
        "\u201ctab\t.preset\u201d: its name begins or ends with white space",
    };
    EXPECT_EQ(store.unlisted(), left_out);
}

TEST(FilePresetStore, WithoutARootListsAnEmptyRoot) {
    // Without a root, listing gives one empty root entry and loading gives nothing, and neither
    // call creates the root.
    TempTree tree;
    FilePresetStore store(tree.root());
    EXPECT_EQ(store.list(), (std::vector<PresetFolder>{{std::nullopt, {}}}));
    EXPECT_EQ(store.load(id(nullptr, "X")), std::nullopt);
    EXPECT_FALSE(fs::exists(tree.root()));
}

TEST(FilePresetStore, LoadsOnlyReadableTextFiles) {
    TempTree tree;
    tree.file(at("Good.preset"), "name = Good\n");
    tree.file(at("Bad.preset"), "name = \xff\n");
    tree.file("outside.preset", "outside");
    tree.link(at("Linked.preset"), tree.base() / "outside.preset");
    tree.fifo(at("F.preset"));
    tree.dir(at("D.preset"));
    tree.dir("elsewhere");
    tree.file("elsewhere/Inner.preset", "outside");
    tree.link(at("Out"), tree.base() / "elsewhere");
    tree.file(at("Huge.preset"), "");
    // 64 << 20 is 67108864 bytes, so one byte more puts the file just over the limit.
    fs::resize_file(tree.root() / "Huge.preset", (64u << 20) + 1);  // sparse: costs no disk
    FilePresetStore store(tree.root());
    // The name is trimmed, so " Good " finds Good.preset.
    EXPECT_EQ(store.load(id(nullptr, " Good ")), "name = Good\n");
    // read_text gives the reason for each refusal, while load only returns nothing. Out/Inner is
    // reported as missing rather than as a link, because folders that lead out are not searched.
    const std::pair<PresetId, std::string> refused[] = {
        {id(nullptr, "Linked"),
         "it is a link; only files and folders inside the preset folder are read"},
        {id("Out", "Inner"), "no preset \"Out/Inner\""},
        {id(nullptr, "Bad"), "it is not valid UTF-8 text"},
        {id(nullptr, "D"), "it is not a regular file"},
        {id(nullptr, "F"), "it is not a regular file"},  // and it does not wait for a writer
        {id(nullptr, "Huge"), "it is larger than 64 MiB, the most a preset may hold"},
        {id(nullptr, "Gone"), "no preset \"Gone\""},
        {id(nullptr, ".."), "\"..\" can't be a preset name (no / \\ : or leading dot)"},
    };
    for (const auto& [preset, reason] : refused) {
        const auto text = store.read_text(preset);
        ASSERT_FALSE(text.ok()) << preset.shown();
        EXPECT_EQ(text.error(), reason);
        EXPECT_EQ(store.load(preset), std::nullopt);
    }

    // Anything at the path exists, so nothing unreadable is replaced without asking.
    EXPECT_TRUE(store.exists(id(nullptr, "F")));
    EXPECT_TRUE(store.exists(id(nullptr, "D")));
    EXPECT_TRUE(store.exists(id(nullptr, "Bad")));
    EXPECT_FALSE(store.exists(id(nullptr, "Nothing")));
}

TEST(FilePresetStore, NewFolderAndRoundTrip) {
    TempTree tree;
    FilePresetStore store(tree.root());
    // With "new folder" already present, new_folder() returns "New Folder 2". A name that differs
    // only in case counts as taken.
    ASSERT_TRUE(store.create_folder("new folder").ok());
    const auto made = store.new_folder();
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(*made, "New Folder 2");
    const std::string text = "# tessiline preset\nformat = 1\nname = \xc3\x9c\n";
    ASSERT_TRUE(store.save(id("New Folder 2", "\xc3\x9c"), text).ok());
    EXPECT_EQ(store.load(id("New Folder 2", "\xc3\x9c")), text);
    // back() is "New Folder 2", since "new folder 2" sorts after "new folder" when case is
    // ignored.
    EXPECT_EQ(store.list().back().names, std::vector<std::string>{"\xc3\x9c"});
}

// The longest names the rule takes make the longest file names the disk takes; one byte more
// is refused by the rule before anything is written, whichever operation meets it.
TEST(FilePresetStore, NamesUpToTheLongestFileNameSaveListAndLoad) {
    TempTree tree;
    FilePresetStore store(tree.root());
    // 248 + 7 for ".preset" = 255 bytes.
    const std::string longest(255 - 7, 'n');  // "{name}.preset" is 255 bytes
    const std::string folder(255, 'f');       // a folder's file name is its name
    // 64 × 4 = 256 bytes, one over both the 248-byte preset limit and the 255-byte folder limit.
    const std::string clefs = [] {            // 64 four-byte characters: 256 bytes
        std::string out;
        for (int i = 0; i < 64; ++i) out += "\xf0\x9d\x84\x9e";
        return out;
    }();
    // Both the root level and the longest allowed folder must take the longest name.
    for (const std::optional<std::string>& in :
         std::vector<std::optional<std::string>>{std::nullopt, folder}) {
        ASSERT_TRUE(store.save(PresetId(in, longest), "name = long\n").ok());
        EXPECT_EQ(store.load(PresetId(in, longest)), "name = long\n");
    }
    const std::string too_long = "a preset name can have at most 248 bytes of UTF-8; this one has ";
    const std::string folder_too_long =
        "a folder name can have at most 255 bytes of UTF-8; this one has 256";
    // Taken after the two long saves, so the refusals below must leave the disk exactly as it is
    // here.
    const auto before = tree.snapshot();
    const auto saved_new = [&](const PresetId& id) -> Status {
        auto saved = save_new(store, id, "x");
        return saved ? Status{} : Status(fail(saved.error()));
    };
    // The statuses are produced in array order before the loop checks them. Each preset message
    // reports the real length: 248 + 1 = 249, and 64 × 4 = 256. The folder message gives 256 both
    // for folder + "f" and for the four-byte string.
    const std::pair<Status, std::string> refused[] = {
        {saved_new(PresetId(std::nullopt, longest + "x")), too_long + "249"},
        {store.save(PresetId(folder, clefs), "x"), too_long + "256"},
        {store.save(PresetId(folder + "f", "x"), "x"), folder_too_long},
        {store.rename_preset(PresetId(std::nullopt, longest), longest + "x"), too_long + "249"},
        {store.move_preset(PresetId(std::nullopt, longest), folder + "f"), folder_too_long},
        {store.create_folder(clefs), folder_too_long},
        {store.rename_folder(folder, folder + "f"), folder_too_long},
    };
    for (const auto& [status, message] : refused) {
        ASSERT_FALSE(status.ok()) << message;
        EXPECT_EQ(status.error(), message);
    }
    EXPECT_EQ(tree.snapshot(), before);
    EXPECT_EQ(store.list(),
              (std::vector<PresetFolder>{{std::nullopt, {longest}}, {folder, {longest}}}));
    // Both long entries are listed normally, so none of them is left out.
    EXPECT_EQ(store.unlisted(), std::vector<std::string>{});
}

TEST(FilePresetStore, TheRootsProblemIsNamed) {
    TempTree tree;
    FilePresetStore store(tree.root());
    // A missing root is no problem, because it reads as an empty store.
    EXPECT_EQ(store.root_problem(), std::nullopt);  // not there yet: an empty store
    tree.file(R, "a file");
    EXPECT_EQ(store.root_problem(), tree.root().string() + " is a file, not a folder");
    fs::remove(tree.root());
    // The file at the root is removed along with its ancestor tree, and a file is put where the
    // first ancestor was. The report then names that ancestor instead of the root.
    fs::remove_all(tree.base() / "Orvane Labs");
    tree.file("Orvane Labs", "a file");
    EXPECT_EQ(store.root_problem(), tree.root().string() + " can't be the preset folder: " +
                                        (tree.base() / "Orvane Labs").string() +
                                        " is a file, not a folder");
}

// Two processes (two plug-in instances, say) write one folder at once: new saves never replace
// each other, replacing saves leave one whole text, and no temporary file is left.
TEST(FilePresetStore, TwoWritersAtOnceLoseNothing) {
    // Each child tries 300 new names, with odd ones in Bass, and also replaces "Shared" at i = 0,
    // 20, …, 280, which is 15 times per child.
    constexpr int NAMES = 300;
    constexpr int ROUNDS = 3;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        TempTree tree;
        tree.dir(R);
        pid_t writers[2];
        for (int w = 0; w < 2; ++w) {
            writers[w] = ::fork();
            ASSERT_GE(writers[w], 0);
            // The parent goes on to fork the second child. The child falls through and runs the
            // writer.
            if (writers[w] != 0) continue;
            FilePresetStore store(tree.root());
            int saved = 0;
            const std::string body(3000, static_cast<char>('a' + w));
            for (int i = 0; i < NAMES; ++i) {
                const auto made = save_new(
                    store, id(i % 2 ? "Bass" : nullptr, ("Pad " + std::to_string(i)).c_str()),
                    body);
                // Exit codes 2, 3 and 4 tell which step failed. The parent sees them in
                // WEXITSTATUS. _exit ends the child without running exit handlers or destructors.
                if (!made) ::_exit(2);
                saved += *made ? 1 : 0;
                if (i % 20 == 0 && !store.save(id(nullptr, "Shared"), body).ok()) ::_exit(3);
            }
            if (!store.flush().ok()) ::_exit(4);
            // The count goes to a file in the base, because the children's memory is not shared
            // with the parent.
            std::ofstream(tree.base() / ("saved" + std::to_string(w))) << saved;
            ::_exit(0);
        }
        for (const pid_t writer : writers) {
            int status = 0;
            ASSERT_EQ(::waitpid(writer, &status, 0), writer);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        int saved_total = 0;
        for (int w = 0; w < 2; ++w) {
            int saved = 0;
            std::ifstream(tree.base() / ("saved" + std::to_string(w))) >> saved;
            saved_total += saved;
        }
        // The two counts must add up to exactly 300, so no new save replaced another writer's file
        // and none was lost.
        EXPECT_EQ(saved_total, NAMES);  // every name once, by one writer or the other
        FilePresetStore store(tree.root());
        size_t listed = 0;
        for (const PresetFolder& folder : store.list()) {
            for (const std::string& name : folder.names) {
                ++listed;
                const auto text = store.load(PresetId(folder.folder, name));
                ASSERT_TRUE(text);
                // Each text must be entirely one writer's body of 3000 bytes, never a mix of both.
                EXPECT_TRUE(*text == std::string(3000, 'a') || *text == std::string(3000, 'b'))
                    << name;
            }
        }
        // 300 new names plus "Shared".
        EXPECT_EQ(listed, static_cast<size_t>(NAMES) + 1);
        // No entry whose name starts with a dot may remain, so no temporary file was left.
        for (const auto& entry : fs::recursive_directory_iterator(tree.root()))
            EXPECT_FALSE(entry.path().filename().string().starts_with('.')) << entry.path();
    }
}

TEST(PresetRoot, FollowsTheEnvironment) {
    using Env = std::map<std::string, std::string>;
    // APPDATA is used first when it is absolute. Empty or relative values are skipped, then
    // XDG_DATA_HOME is tried, then HOME with ".local/share". An empty HOME, or no variables at
    // all, gives no root.
    const std::pair<Env, std::optional<std::string>> cases[] = {
        {{{"APPDATA", "/a"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}},
         "/a/Orvane Labs/Poly-Mobbet/Presets"},
        {{{"APPDATA", ""}, {"XDG_DATA_HOME", "/x"}}, "/x/Orvane Labs/Poly-Mobbet/Presets"},
        {{{"APPDATA", "rel"}, {"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}},
         "/h/.local/share/Orvane Labs/Poly-Mobbet/Presets"},
        {{{"HOME", ""}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [env_pairs, expected] : cases) {
        const auto& env = env_pairs;  // clang 14 cannot capture a structured binding
        // Unset names give nullptr, which is distinct from an empty value such as APPDATA = "".
        const EnvLookup lookup = [&env](const char* name) -> const char* {
            const auto found = env.find(name);
            return found == env.end() ? nullptr : found->second.c_str();
        };
        const auto root = preset_root("Orvane Labs", "Poly-Mobbet", lookup);
        EXPECT_EQ(root ? std::optional<std::string>(root->string()) : std::nullopt, expected);
        const auto store = open_user_preset_store("Orvane Labs", "Poly-Mobbet", lookup);
        // A FilePresetStore is returned exactly when a root was found. Otherwise the result is not
        // a FilePresetStore.
        EXPECT_EQ(dynamic_cast<FilePresetStore*>(store.get()) != nullptr, expected.has_value());
    }
}

TEST(PresetRoot, SystemErrorText) {
    // This format, the system text followed by "(os error N)", is what the messages above show for
    // errors 20, 21 and 39.
    EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tessiline::host_native
