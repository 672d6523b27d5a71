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

TEST(FolderStamp, AChangeJustNowMovesTheValueOnceMoreWhenItSettles) {
    Root r;
    r.write("Bass/Deep.preset");
    const uint64_t recent = folder_tree_stamp(r.root);
    EXPECT_EQ(folder_tree_stamp(r.root), recent);
    EXPECT_NE(folder_tree_stamp(r.root, LATER), recent);
    // The store's stamp is the root's.
    EXPECT_EQ(FilePresetStore(r.root).change_stamp(), folder_tree_stamp(r.root, now_ns()));
}

}  // namespace
}  // namespace tessiline::host_native
