#pragma once
// A real full disk for tests: a tmpfs of a few pages mounted on a scratch folder for the test's
// length. Only root may mount; elsewhere `mounted()` is false and `why_not()` says why, so the
// test can skip with that message.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tessiline-base/tests/scratch_dir.hpp"

namespace tessiline::testing {

class SmallDisk {
public:
    explicit SmallDisk(size_t bytes) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            why_not_ = std::string("cannot mount a small tmpfs to fill (") + std::strerror(errno) +
                       "); run the tests as root to include the full-disk cases";
        else
            mounted_ = true;
    }
    // Unmounted before the folder goes.
    ~SmallDisk() {
        if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::filesystem::path& path() const { return dir_.path(); }

    // Takes every byte left, so that the next write runs out of space.
    void fill() const {
        const int fd = ::open((path() / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0) return;
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }

private:
    ScratchDir dir_{"disk"};
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace tessiline::testing
