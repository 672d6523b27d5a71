// The one bounded reader behind dropped files, the preset store and imports.
#include "tessiline/src/file_text.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "tessiline-base/tests/scratch_dir.hpp"

namespace tessiline {
namespace {

namespace fs = std::filesystem;
using Fault = FileText::Fault;

// Each test gets its own scratch directory; dir is set after scratch because members initialise in
// declaration order.
struct FileTextTest : ::testing::Test {
    testing::ScratchDir scratch{"file-text"};
    fs::path dir = scratch.path();

    // Binary mode keeps the bytes untranslated, and the temporary stream closes at the end of the
    // statement, so the file is complete before its path is returned.
    fs::path write(const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    static FileText read(const fs::path& path, size_t max_bytes) {
        // O_NONBLOCK lets the open of a FIFO with no writer return at once instead of waiting; the
        // helper closes the descriptor itself after the read.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        FileText got = read_text_file(fd, max_bytes);
        ::close(fd);
        return got;
    }
};

TEST_F(FileTextTest, ReadsUpToTheLimitAndSaysWhyNot) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* what;
        fs::path path;
        Fault fault;
        std::string text;
    };
    // With a limit of 8, exactly 8 bytes read whole and 9 give TooLarge; a multi-byte UTF-8
    // sequence is accepted, and every fault case expects empty text.
    const Case cases[] = {
        {"text", write("a", "B\xC3\xA4ss\n"), Fault::None, "B\xC3\xA4ss\n"},
        {"empty", write("b", ""), Fault::None, ""},
        {"at the limit", write("c", std::string(8, 'x')), Fault::None, std::string(8, 'x')},
        {"one byte over", write("d", std::string(9, 'x')), Fault::TooLarge, ""},
        {"malformed", write("e", "ok\xC0\x80"), Fault::NotUtf8, ""},
        {"a directory", dir, Fault::Directory, ""},
        {"a FIFO, without blocking", dir / "fifo", Fault::NotRegular, ""},
        {"a device", "/dev/null", Fault::NotRegular, ""},
    };
    for (const Case& c : cases) {
        const FileText got = read(c.path, 8);
        EXPECT_EQ(got.fault, c.fault) << c.what;
        EXPECT_EQ(got.text, c.text) << c.what;
        // Only a System fault carries an errno, so every case here keeps error at 0.
        EXPECT_EQ(got.error, 0) << c.what;
    }
}

TEST_F(FileTextTest, AReadErrorKeepsItsErrno) {
    // A write-only descriptor is valid, so the failure comes from the read itself and reports
    // EBADF.
    const int fd = ::open(write("w", "x").c_str(), O_WRONLY | O_CLOEXEC);  // not readable
    ASSERT_GE(fd, 0);
    const FileText got = read_text_file(fd, 8);
    ::close(fd);
    EXPECT_EQ(got.fault, Fault::System);
    EXPECT_EQ(got.error, EBADF);
    EXPECT_EQ(os_error_text(EBADF), "Bad file descriptor (os error 9)");
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tessiline
