// The scratch folder every test folder makes its files in.
#include "tessiline-base/tests/scratch_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tessiline::testing {
namespace {

namespace fs = std::filesystem;

// Two folders of one process and one tag are apart, each is empty when made, and each goes
// whole, with folders a test locked, files without permissions and links out of it; what a link
// names stays.
TEST(ScratchDir, EachIsFreshAndGoesWithEverythingInIt) {
    const ScratchDir outside("scratch-test");
    std::ofstream(outside / "kept") << "kept";
    ::chmod(outside.path().c_str(), S_IRUSR | S_IXUSR);
    fs::path first, second;
    {
        const ScratchDir a("scratch-test"), b("scratch-test");
        first = a.path();
        second = b.path();
        EXPECT_NE(first, second);
        for (const ScratchDir* d : {&a, &b}) {
            EXPECT_TRUE(fs::is_directory(d->path()));
            EXPECT_TRUE(fs::is_empty(d->path()));
            EXPECT_EQ(d->path().parent_path(), fs::temp_directory_path());
            EXPECT_TRUE(d->path().filename().string().starts_with(
                "pm-scratch-test-" + std::to_string(::getpid()) + "-"));
        }
        EXPECT_EQ(a.file("x"), (first / "x").string());

        fs::create_directories(a / "locked" / "deeper");
        std::ofstream(a / "locked" / "deeper" / "f") << "f";
        std::ofstream(a / "bare") << "b";
        fs::create_symlink(outside / "kept", a / "link");
        fs::create_directory_symlink(outside.path(), a / "folder link");
        ::chmod((a / "bare").c_str(), 0);
        ::chmod((a / "locked" / "deeper").c_str(), 0);
        ::chmod((a / "locked").c_str(), 0);
        ::chmod(first.c_str(), S_IRUSR | S_IXUSR);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(first)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(second)));
    EXPECT_TRUE(fs::is_regular_file(outside / "kept"));
    EXPECT_EQ(fs::status(outside.path()).permissions() & fs::perms::owner_all,
              fs::perms::owner_read | fs::perms::owner_exec);
}

// A folder that cannot be made fails the test that asked for it, naming the folder and why.
TEST(ScratchDir, AFolderThatCannotBeMadeSaysWhereAndWhy) {
    const std::string tag(300, 'x');  // longer than a file name may be
    std::optional<std::string> refused;
    try {
        const ScratchDir dir(tag);
    } catch (const std::runtime_error& e) {
        refused = e.what();
    }
    ASSERT_TRUE(refused.has_value());
    const std::string path =
        (fs::temp_directory_path() / ("pm-" + tag + "-" + std::to_string(::getpid()) + "-"))
            .string();
    EXPECT_TRUE(refused->starts_with("cannot make the scratch folder " + path)) << *refused;
    EXPECT_TRUE(refused->ends_with(": File name too long")) << *refused;
}

}  // namespace
}  // namespace tessiline::testing
