#include "tessiline-host-native/src/folder_stamp.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tessiline-base/tests/scratch_dir.hpp"
#include "tessiline-host-native/src/preset_io.hpp"
#include "tessiline/tests/editor_fixture.hpp"

namespace tessiline::host_native {
namespace {

namespace fs = std::filesystem;

// A preset root in a scratch folder.
struct Root {
    testing::ScratchDir base{"stamp"};
    fs::path root = base / "Presets";

    void write(const std::string& rel, const std::string& text = "name = x\n") const {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    }
};

int64_t now_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// An hour from now every change is long past.
const int64_t LATER = now_ns() + int64_t{3600} * 1'000'000'000;

TEST(FolderStamp, MovesWithEveryChangeAListingCouldShowAndOnlyThen) {
    Root r;
    struct Step {
        const char* what;
        std::function<void()> change;
        bool moves;
    };
    const Step steps[] = {
        {"the root made", [&] { fs::create_directories(r.root); }, true},
        {"a preset saved in the root", [&] { r.write("Lead.preset"); }, true},
        {"a preset rewritten in place", [&] { r.write("Lead.preset", "name = y\n"); }, false},
        {"a preset saved in a new folder", [&] { r.write("Bass/Deep.preset"); }, true},
        {"a preset saved in that folder", [&] { r.write("Bass/Low.preset"); }, true},
        {"a preset renamed in it",
         [&] { fs::rename(r.root / "Bass/Low.preset", r.root / "Bass/Lower.preset"); }, true},
        {"a preset deleted", [&] { fs::remove(r.root / "Bass/Deep.preset"); }, true},
        {"an empty folder made", [&] { fs::create_directory(r.root / "Pads"); }, true},
        {"a folder renamed", [&] { fs::rename(r.root / "Pads", r.root / "Keys"); }, true},
        {"a folder made unreadable", [&] { fs::permissions(r.root / "Keys", fs::perms::none); },
         true},
        {"a folder put in place of a preset",
         [&] {
             fs::remove(r.root / "Lead.preset");
             fs::create_directory(r.root / "Lead.preset");
         },
         true},
        {"a preset saved in it, a folder inside folders", [&] { r.write("Lead.preset/X.preset"); },
         true},
        {"a folder removed", [&] { fs::remove_all(r.root / "Bass"); }, true},
    };
    // One that keeps what it read of the root gives what a new one gives.
    FolderTreeStamp kept;
    uint64_t before = folder_tree_stamp(r.root, LATER);
    EXPECT_EQ(folder_tree_stamp(r.root, LATER), before) << "no root: steady";
    EXPECT_EQ(kept.take(r.root, LATER), before);
    for (const Step& s : steps) {
        s.change();
        const uint64_t stamp = folder_tree_stamp(r.root, LATER);
        EXPECT_EQ(folder_tree_stamp(r.root, LATER), stamp) << s.what << ": steady after";
        EXPECT_EQ(stamp != before, s.moves) << s.what;
        EXPECT_EQ(kept.take(r.root, LATER), stamp) << s.what;
        EXPECT_EQ(kept.take(r.root, LATER), stamp) << s.what;
        before = stamp;
    }
    fs::permissions(r.root / "Keys", fs::perms::owner_all);
}

// Sets a folder's modification time (nanoseconds since 1970).
void set_mtime(const fs::path& dir, int64_t ns) {
    const timespec times[2] = {{0, UTIME_OMIT}, {ns / 1'000'000'000, ns % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

// While a folder's time is so recent that another change could leave it as it is, no value
// can stand for the tree: each one differs from the next and from the settled one. How long
// that lasts depends on what the time shows of the file system's resolution.
TEST(FolderStamp, ARecentChangeMakesEveryValueNewUntilTheTimeCanTellAnotherChange) {
    Root r;
    r.write("Bass/Deep.preset");
    const int64_t t = int64_t{1'700'000'000} * 1'000'000'000;  // a whole second
    const int64_t ms = 1'000'000;
    struct Case {
        const char* what;
        const char* folder;  // whose time is set; the other's is long past
        int64_t mtime, now;
        bool recent;
    };
    const Case cases[] = {
        {"a fine time just now", "", t + 123'456'789, t + 123'456'789 + 50 * ms, true},
        {"a fine time 150 ms ago", "", t + 123'456'789, t + 123'456'789 + 150 * ms, false},
        {"a fine subfolder time just now", "Bass", t + 5'432'101, t + 5'432'101 + 99 * ms, true},
        {"whole seconds 1.5 s ago", "", t, t + 1'500 * ms, true},
        {"whole seconds 2 s ago", "", t, t + 2'000 * ms, false},
        {"exFAT's hundredths 1 s ago", "Bass", t + 20 * ms, t + 1'020 * ms, true},
        {"a time not reached yet", "", t + 123'456'789, t, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_mtime(r.root, t - 3'600'000 * ms);
        set_mtime(r.root / "Bass", t - 3'600'000 * ms);
        set_mtime(r.root / c.folder, c.mtime);
        const uint64_t stamp = folder_tree_stamp(r.root, c.now);
        const uint64_t again = folder_tree_stamp(r.root, c.now);
        const uint64_t settled = folder_tree_stamp(r.root, c.mtime + 3'600'000 * ms);
        EXPECT_EQ(stamp != again, c.recent);
        EXPECT_EQ(stamp != settled, c.recent);
        EXPECT_EQ(folder_tree_stamp(r.root, c.mtime + 3'600'000 * ms), settled);
    }
    // The store's stamp is the root's.
    set_mtime(r.root, t);
    set_mtime(r.root / "Bass", t);
    EXPECT_EQ(FilePresetStore(r.root).change_stamp(), folder_tree_stamp(r.root, now_ns()));
}

// The store on disk, counting its listings.
class CountingFileStore final : public PresetStore {
public:
    explicit CountingFileStore(fs::path root) : inner(std::move(root)) {}
    std::vector<PresetFolder> list() const override {
        ++lists;
        return inner.list();
    }
    Outcome<StoredPreset> read(const PresetId& id) const override { return inner.read(id); }
    Outcome<SaveResult> write(const PresetId& id, std::string_view text, SaveMode how) override {
        return inner.write(id, text, how);
    }
    Status delete_preset(const PresetId& id) override { return inner.delete_preset(id); }
    Status create_folder(std::string_view name) override { return inner.create_folder(name); }
    Status rename_folder(std::string_view a, std::string_view b) override {
        return inner.rename_folder(a, b);
    }
    Status delete_folder(std::string_view name) override { return inner.delete_folder(name); }
    Status rename_preset(const PresetId& id, std::string_view name) override {
        return inner.rename_preset(id, name);
    }
    Status move_preset(const PresetId& id, const std::optional<std::string>& folder) override {
        return inner.move_preset(id, folder);
    }
    uint64_t change_stamp() const override { return inner.change_stamp(); }

    FilePresetStore inner;
    mutable int lists = 0;
};

// Over a real folder, an undo or redo lists nothing while the folder stays as it was, and one
// that another writer deleted, renamed or moved a preset in follows it.
TEST(FolderStamp, UndoAndRedoOverAnUnchangedFolderListNothingAndFollowAnotherWriter) {
    Root r;
    for (const char* rel : {"A.preset", "B.preset", "Keys/C.preset"}) r.write(rel);
    // Long after the last change.
    const int64_t long_ago = now_ns() - int64_t{3600} * 1'000'000'000;
    const auto settle = [&] {
        set_mtime(r.root, long_ago);
        set_mtime(r.root / "Keys", long_ago);
    };
    settle();
    core::Layout layout;
    layout.width = 300;
    layout.height = 200;
    tessiline::testing::StateRig rig(layout, {});
    EditorState& state = *rig.state;
    auto owned = std::make_unique<CountingFileStore>(r.root);
    const CountingFileStore& store = *owned;
    state.set_presets(std::move(owned), {});
    const PresetPlace root = PresetPlace::user(std::nullopt);
    for (const PresetEntry& e : {PresetEntry{root, "A"}, PresetEntry{root, "B"},
                                 PresetEntry{PresetPlace::user("Keys"), "C"}})
        ASSERT_EQ(state.load_preset_entry(e), std::nullopt);
    // Back and forth where the history is.
    const auto steps = [&] {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(state.undo());
            ASSERT_TRUE(state.redo());
        }
    };
    const auto place_of = [&](int position) {
        while (state.model().history().position() > static_cast<uint64_t>(position))
            EXPECT_TRUE(state.undo());
        while (state.model().history().position() < static_cast<uint64_t>(position))
            EXPECT_TRUE(state.redo());
        return state.presets().origin().place;
    };
    steps();
    EXPECT_EQ(store.lists, 1);  // the first look
    steps();
    EXPECT_EQ(store.lists, 1);

    struct Case {
        const char* what;
        std::function<void()> change;
        int position;  // in the history: 1 A, 2 B, 3 C
    };
    const Case cases[] = {
        {"deleted", [&] { fs::remove(r.root / "A.preset"); }, 1},
        {"renamed", [&] { fs::rename(r.root / "Keys/C.preset", r.root / "Keys/D.preset"); }, 3},
        {"moved", [&] { fs::rename(r.root / "B.preset", r.root / "Keys/B.preset"); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = store.lists;
        c.change();
        steps();
        EXPECT_GT(store.lists, before);
        EXPECT_TRUE(place_of(c.position).is_none());
        // Once the folder's times are past, one more look, then none.
        settle();
        steps();
        const int settled = store.lists;
        steps();
        EXPECT_EQ(store.lists, settled);
    }
}

}  // namespace
}  // namespace tessiline::host_native
