/*
 * Tests the no-replace rename, temporary files and replacing writes against real scratch folders.
 * The code under test works through a folder descriptor and names, while each test checks the
 * result by path with put, contents and names_in. The publish_over cases use the publish seams to
 * run another writer at a chosen moment and to record what the name holds at each moment. SeamsSet
 * resets those seams when a case ends. Tests that need an exchanging file system or a small disk
 * skip when the machine cannot provide one.
 */
#include "tessiline-host-native/src/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tessiline-base/tests/scratch_dir.hpp"
#include "tessiline-host-native/tests/small_disk.hpp"
#include "tessiline-host-native/tests/test_files.hpp"

namespace tessiline::host_native {
namespace {

namespace fs = std::filesystem;

// A scratch folder and a descriptor of it.
class OpenScratchDir {
public:
    // The initializer reads dir_'s path, which works because dir_ is declared before fd_ and so is
    // built first; O_DIRECTORY makes the open fail on anything but a folder.
    OpenScratchDir() : fd_(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY)) {}
    const fs::path& path() const { return dir_.path(); }
    int fd() const { return fd_.get(); }

private:
    // Must stay declared above fd_, whose initializer reads this path.
    testing::ScratchDir dir_{"atomic"};
    Fd fd_;
};

using testing::contents;
using testing::names_in;
using testing::put;

TEST(RenameNoReplace, EveryWayMovesToAFreeNameAndNeverReplaces) {
    // Each way gets a fresh folder, so what one way leaves cannot change the next way's results;
    // SCOPED_TRACE tags failures with the way as an integer.
    for (const NoReplaceWay way : {NoReplaceWay::Rename, NoReplaceWay::Link, NoReplaceWay::Claim}) {
        SCOPED_TRACE(static_cast<int>(way));
        OpenScratchDir dir;
        put(dir.path() / "a", "a");
        put(dir.path() / "taken", "theirs");
        fs::create_directory(dir.path() / "folder");
        fs::create_directory(dir.path() / "taken folder");
        // A taken name gives EEXIST whatever the kinds are: file onto file here, then folder onto
        // folder, then folder onto file.
        EXPECT_EQ(rename_no_replace(dir.fd(), "a", dir.fd(), "taken", way), EEXIST);
        EXPECT_EQ(rename_no_replace(dir.fd(), "folder", dir.fd(), "taken folder", way), EEXIST);
        EXPECT_EQ(rename_no_replace(dir.fd(), "folder", dir.fd(), "taken", way), EEXIST);
        // After the three refusals all four names are unchanged, and "taken" still holds the other
        // writer's text.
        EXPECT_EQ(names_in(dir.path()),
                  (std::vector<std::string>{"a", "folder", "taken", "taken folder"}));
        EXPECT_EQ(contents(dir.path() / "taken"), "theirs");

        EXPECT_EQ(rename_no_replace(dir.fd(), "a", dir.fd(), "b", way), 0);
        EXPECT_EQ(rename_no_replace(dir.fd(), "folder", dir.fd(), "moved", way), 0);
        EXPECT_EQ(names_in(dir.path()),
                  (std::vector<std::string>{"b", "moved", "taken", "taken folder"}));
        EXPECT_EQ(contents(dir.path() / "b"), "a");
        // A missing source gives ENOENT, not EEXIST, because "c" is free.
        EXPECT_EQ(rename_no_replace(dir.fd(), "gone", dir.fd(), "c", way), ENOENT);
    }
}

TEST(TempFile, FreshNamesThatFitWhereverTheTargetFitsAndNothingLeftBehind) {
    OpenScratchDir dir;
    // 255 - 7 = 248 'n's, and the 7 bytes of ".preset" bring the target name to exactly 255 bytes;
    // the temporary names made with the ".preset.tmp" suffix are checked below to stay within 255
    // as well.
    const std::string longest(255 - 7, 'n');  // a 248-byte preset name: "{name}.preset" fits
    TempFile first, second;
    ASSERT_EQ(first.create(dir.fd(), ".preset.tmp"), 0);
    ASSERT_EQ(second.create(dir.fd(), ".preset.tmp"), 0);
    // Two creates in one folder with the same suffix must never share a name.
    EXPECT_NE(first.name(), second.name());
    EXPECT_TRUE(first.name().starts_with(TEMP_PREFIX));
    EXPECT_LE(first.name().size(), 255u);
    ASSERT_EQ(first.write("whole"), 0);
    ASSERT_EQ(first.finish(true), 0);
    ASSERT_EQ(first.publish(longest + ".preset", false), 0);
    EXPECT_EQ(contents(dir.path() / (longest + ".preset")), "whole");
    // Published or dropped, no temporary name stays.
    {
        // This scope ends without finish or publish, so the destructor alone must remove the
        // temporary name, as the final listing checks.
        TempFile dropped;
        ASSERT_EQ(dropped.create(dir.fd(), ".tmp"), 0);
        ASSERT_EQ(dropped.write("half"), 0);
    }
    ASSERT_EQ(second.finish(false), 0);
    // The long name now belongs to first, so publish refuses with EEXIST and never replaces it;
    // discard then removes second's temporary.
    EXPECT_EQ(second.publish(longest + ".preset", false), EEXIST);
    second.discard();
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{longest + ".preset"});
}

TEST(TempFile, StaleLeftoversGoAndFreshOnesAndLinksStay) {
    OpenScratchDir dir;
    // Writes a file and sets both its access and modification times minutes_old minutes back
    // through the folder descriptor; 60 makes an hour-old file.
    const auto make = [&](const std::string& name, int minutes_old) {
        put(dir.path() / name, "x");
        const timespec times[2] = {{::time(nullptr) - minutes_old * 60, 0},
                                   {::time(nullptr) - minutes_old * 60, 0}};
        ::utimensat(dir.fd(), name.c_str(), times, 0);
    };
    make(".save-1.preset.tmp", 60);
    make(".Old.preset.tmp", 6);
    make(".save-2.preset.tmp", 1);
    make(".notes", 60);
    make("Visible.preset.tmp", 60);
    fs::create_symlink(dir.path() / ".save-1.preset.tmp", dir.path() / ".link.preset.tmp");
    // By the listing, with this suffix the hour-old and the six-minute-old dot-named temporaries
    // go, the one-minute-old one stays, ".notes" (another suffix) and "Visible.preset.tmp" (no
    // leading dot) stay, and the link stays though its name matches and its target was removed.
    remove_stale_temps(dir.fd(), ".preset.tmp");
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{".link.preset.tmp", ".notes", ".save-2.preset.tmp",
                                        "Visible.preset.tmp"}));
}

// Clears the publish seams when it goes.
struct SeamsSet {
    // A reference to the shared seams, so a test sets hooks through it; the destructor assigns an
    // empty set, so no hook reaches a later test.
    PublishSeams& seams = publish_seams();
    ~SeamsSet() { seams = {}; }
};

// Whether this file system exchanges two names in one step.
bool exchange_works(const OpenScratchDir& dir) {
    put(dir.path() / "x1", "1");
    put(dir.path() / "x2", "2");
    // RENAME_EXCHANGE swaps the two names in one step; any failure makes the exchange test skip,
    // and both probe files are removed either way.
    const bool works = ::renameat2(dir.fd(), "x1", dir.fd(), "x2", RENAME_EXCHANGE) == 0;
    fs::remove(dir.path() / "x1");
    fs::remove(dir.path() / "x2");
    return works;
}

// publish_over with another writer acting on the folder after the look (a delete, another file
// put at the name by a rename or in place) or after the old file left the name (a sweep of stale
// temporary files removing it): what another writer did is never undone nor overwritten, and a
// swept old file still counts as replaced. With the exchange the name never stands empty: each
// moment finds a file there, the old or the new.
void publish_over_meets_another_writer(bool without_exchange) {
    using Kind = OverOutcome::Kind;
    struct Case {
        const char* what;
        PublishMoment when;
        // The other writer, in the folder at that moment; the old file's name then.
        std::function<void(const fs::path& dir, const std::string& old_name)> other;
        Kind kind;
        std::vector<std::string> names;  // in the folder afterwards
        std::string text;                // of "Alpha" afterwards, when there
    };
    // Every case acts at the Looked moment except the sweep, which acts after the old file has
    // left Alpha and sits under old_name.
    const Case cases[] = {
        {"nobody",
         PublishMoment::Looked,
         [](const fs::path&, const std::string&) {},
         Kind::Replaced,
         {"Alpha", "Beta"},
         "new"},
        {"a delete",
         PublishMoment::Looked,
         [](const fs::path& d, const std::string&) { fs::remove(d / "Alpha"); },
         Kind::Gone,
         {"Beta"},
         ""},
        {"mv Beta Alpha",
         PublishMoment::Looked,
         [](const fs::path& d, const std::string&) { fs::rename(d / "Beta", d / "Alpha"); },
         Kind::Changed,
         {"Alpha"},
         "beta"},
        {"a replace by rename",
         PublishMoment::Looked,
         [](const fs::path& d, const std::string&) {
             put(d / "x.tmp", "theirs");
             fs::rename(d / "x.tmp", d / "Alpha");
         },
         Kind::Changed,
         {"Alpha", "Beta"},
         "theirs"},
        {"a write in place",
         PublishMoment::Looked,
         [](const fs::path& d, const std::string&) { std::ofstream(d / "Alpha") << "theirs"; },
         Kind::Changed,
         {"Alpha", "Beta"},
         "theirs"},
        {"a sweep of the old file",
         PublishMoment::OldAside,
         [](const fs::path& d, const std::string& old_name) { fs::remove(d / old_name); },
         Kind::Replaced,
         {"Alpha", "Beta"},
         "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenScratchDir dir;
        put(dir.path() / "Alpha", "old");
        put(dir.path() / "Beta", "beta");
        // This identity is what publish_over compares with the file at Alpha; a change after this
        // look must give Changed or Gone, never a replace.
        const std::optional<RegularFile> looked = regular_file_at(dir.fd(), "Alpha");
        ASSERT_TRUE(looked);
        TempFile temp;
        ASSERT_EQ(temp.create(dir.fd(), ".tmp"), 0);
        ASSERT_EQ(temp.write("new"), 0);
        ASSERT_EQ(temp.finish(false), 0);
        SeamsSet set;
        set.seams.without_exchange = without_exchange;
        std::vector<std::string> at_name;  // what each moment finds at the name
        // At each moment the hook first records Alpha's text, or "(nothing)" when Alpha is not a
        // regular file, and only then runs the case's writer, so a writer's effect shows from the
        // next moment on.
        set.seams.at = [&](PublishMoment m, int, const std::string& old_name) {
            at_name.push_back(regular_file_at(dir.fd(), "Alpha") ? contents(dir.path() / "Alpha")
                                                                 : "(nothing)");
            if (m == c.when) c.other(dir.path(), old_name);
        };
        const OverOutcome out = temp.publish_over("Alpha", looked->identity);
        temp.discard();  // what is left of it when publish_over fails
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(names_in(dir.path()), c.names);
        if (!c.text.empty()) {
            EXPECT_EQ(contents(dir.path() / "Alpha"), c.text);
        }
        if (c.kind == Kind::Changed) {
            // For Changed, found must be the identity of the file now at Alpha, that is, the other
            // writer's file.
            EXPECT_EQ(out.found, regular_file_at(dir.fd(), "Alpha")->identity);
        }
        // A delete at the look leaves no old file to set aside.
        EXPECT_EQ(at_name.size(), c.kind == Kind::Gone ? 1u : 2u);
        if (!at_name.empty()) {
            // The first moment always sees "old", since the hook records before the writer acts.
            EXPECT_EQ(at_name[0], "old");
        }
        if (at_name.size() > 1) {
            // The second moment finds the name empty without the exchange, because the old file
            // left before the new one arrived, and finds "new" with it.
            EXPECT_EQ(at_name[1], without_exchange ? "(nothing)" : "new");
        }
    }
}

TEST(TempFile, PublishOverWithTheExchangeNeverUndoesNorOverwritesAnotherWriter) {
    OpenScratchDir probe;
    if (!exchange_works(probe)) GTEST_SKIP() << "the scratch folder's file system cannot exchange";
    publish_over_meets_another_writer(false);
}

TEST(TempFile, PublishOverWithoutTheExchangeNeverUndoesNorOverwritesAnotherWriter) {
    publish_over_meets_another_writer(true);
}

TEST(ReplacingWrite, TheTargetChangesOnlyWhenTheWholeFileIsThere) {
    OpenScratchDir dir;
    const fs::path target = dir.path() / "out.bin";
    put(target, "old");
    ::chmod(target.c_str(), 0640);
    const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
    {
        // Nothing changes until the commit, and a write dropped without one leaves nothing.
        auto write = ReplacingWrite::open(target);
        ASSERT_TRUE(write.ok()) << write.error();
        ASSERT_TRUE(write->write(bytes).ok());
        EXPECT_EQ(contents(target), "old");
    }
    EXPECT_EQ(contents(target), "old");
    // The dropped write left no temporary file in the folder.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.bin"});

    auto write = ReplacingWrite::open(target);
    ASSERT_TRUE(write.ok()) << write.error();
    ASSERT_TRUE(write->write(bytes).ok());
    ASSERT_TRUE(write->commit().ok());
    EXPECT_EQ(contents(target), "new");
    // The target was set to 0640 before the commit, and the replaced file keeps that mode: owner
    // read and write, group read.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.bin"});

    // A link is written where it leads and stays a link.
    fs::create_symlink(target, dir.path() / "link.bin");
    // The write follows the link: the target gets "v3", and link.bin stays a link and is not
    // replaced by a regular file.
    auto through = ReplacingWrite::open(dir.path() / "link.bin");
    ASSERT_TRUE(through.ok()) << through.error();
    ASSERT_TRUE(through->write(std::vector<uint8_t>{'v', '3'}).ok());
    ASSERT_TRUE(through->commit().ok());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.bin"));
    EXPECT_EQ(contents(target), "v3");

    // A device is written in place.
    auto device = ReplacingWrite::open("/dev/null");
    ASSERT_TRUE(device.ok()) << device.error();
    EXPECT_TRUE(device->write(bytes).ok());
    EXPECT_TRUE(device->commit().ok());
}

TEST(ReplacingWrite, RefusesWhatCannotTakeAFile) {
    OpenScratchDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0644), 0);
    // A fifo is refused with its own wording; a folder and a missing parent get the system's
    // message and errno, and for the missing parent the message names that parent folder, not the
    // target.
    const std::pair<fs::path, std::string> cases[] = {
        {dir.path() / "fifo", (dir.path() / "fifo").string() + ": it is not a regular file"},
        {dir.path(), dir.path().string() + ": Is a directory (os error 21)"},
        {dir.path() / "missing" / "out.wav",
         (dir.path() / "missing").string() + ": No such file or directory (os error 2)"},
    };
    for (const auto& [path, message] : cases) {
        const auto write = ReplacingWrite::open(path);
        ASSERT_FALSE(write.ok()) << path;
        EXPECT_EQ(write.error(), message);
    }
}

TEST(ReplacingWrite, AFullDiskLeavesTheOldFileAsItWas) {
    // A 64 KiB disk; fill takes up its free space before the write begins.
    testing::SmallDisk disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const fs::path target = disk.path() / "library.presetbank";
    put(target, std::string(10000, 'o'));
    disk.fill();
    auto write = ReplacingWrite::open(target);
    ASSERT_TRUE(write.ok()) << write.error();
    // 200000 bytes cannot fit on a 64 KiB disk, so the write fails with ENOSPC (28) and the target
    // keeps its 10000 'o's.
    const Status written = write->write(std::vector<uint8_t>(200000, 'n'));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), target.string() + ": No space left on device (os error 28)");
    EXPECT_EQ(contents(target), std::string(10000, 'o'));
    // Only the filler and the target remain, so the failed write left no temporary file.
    EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{"filler", "library.presetbank"}));
}

}  // namespace
}  // namespace tessiline::host_native
