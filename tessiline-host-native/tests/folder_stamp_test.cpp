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
    };
    uint64_t before = folder_tree_stamp(r.root, LATER);
    EXPECT_EQ(folder_tree_stamp(r.root, LATER), before) << "no root: steady";
    for (const Step& s : steps) {
        s.change();
        const uint64_t stamp = folder_tree_stamp(r.root, LATER);
        EXPECT_EQ(folder_tree_stamp(r.root, LATER), stamp) << s.what << ": steady after";
        EXPECT_EQ(stamp != before, s.moves) << s.what;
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

}  // namespace
}  // namespace tessiline::host_native
