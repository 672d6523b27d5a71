#pragma once
// A folder of a test's own under the system's temporary folder: named by the process and a
// count, so tests running side by side never share one, and removed with everything in it.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace tessiline::testing {

class ScratchDir {
public:
    // Makes <temp>/pm-<tag>-<pid>-<n>, replacing what an earlier process of the same id left
    // there. A folder that cannot be made throws: the test fails with the path and the reason.
    explicit ScratchDir(std::string_view tag) {
        static std::atomic<unsigned> count{0};
        std::error_code ec;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
        if (ec)
            throw std::runtime_error("no temporary folder for a scratch folder: " + ec.message());
        path_ = temp / ("pm-" + std::string(tag) + "-" + std::to_string(::getpid()) + "-" +
                        std::to_string(count++));
        const auto make = [this] { return ::mkdir(path_.c_str(), 0700) == 0 ? 0 : errno; };
        int error = make();
        if (error == EEXIST) {
            remove_everything(path_);
            error = make();
        }
        if (error != 0)
            throw std::runtime_error("cannot make the scratch folder " + path_.string() + ": " +
                                     std::system_category().message(error));
    }
    // Entries a test made unwritable or unreadable are opened up first so they go too; a folder
    // that still stays is said on stderr (it fails no test: the test's own checks are done).
    ~ScratchDir() {
        if (remove_everything(path_)) return;
        std::fprintf(stderr, "scratch folder %s left behind\n", path_.c_str());
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }
    // A path in the folder as text, for command lines and the environment.
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    // Whether nothing is left at `path`.
    static bool remove_everything(const std::filesystem::path& path) {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(path, ec))) {
            ::chmod(path.c_str(), 0700);
            for (auto it = fs::recursive_directory_iterator(path, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                std::error_code entry;
                if (fs::is_directory(it->symlink_status(entry))) ::chmod(it->path().c_str(), 0700);
            }
        }
        fs::remove_all(path, ec);
        return !fs::exists(fs::symlink_status(path, ec));
    }

    std::filesystem::path path_;
};

}  // namespace tessiline::testing
