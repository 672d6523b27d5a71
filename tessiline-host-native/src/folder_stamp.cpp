#include "tessiline-host-native/src/folder_stamp.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessiline-host-native/src/preset_io.hpp"

namespace tessiline::host_native {

namespace {

// A time whose nanoseconds are a whole number of 10 ms may come from a file system that keeps
// no finer (whole seconds, FAT's 2 s, exFAT's 10 ms): a second change within 2 s could leave it
// as it was. A finer time comes from a clock that steps at least every few milliseconds (a
// kernel tick, a Windows server's 15.6 ms), so a change 100 ms later gets another.
constexpr int64_t COARSE_STEP_NS = 10'000'000;
constexpr int64_t COARSE_RECENT_NS = 2'000'000'000;
constexpr int64_t FINE_RECENT_NS = 100'000'000;

uint64_t splitmix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t mix(uint64_t h, uint64_t v) { return splitmix(h ^ splitmix(v)); }

int64_t ns_of(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

uint64_t stat_hash(const struct stat& st) {
    uint64_t h = mix(st.st_dev, st.st_ino);
    h = mix(h, static_cast<uint64_t>(ns_of(st.st_mtim)));
    return mix(h, static_cast<uint64_t>(ns_of(st.st_ctim)));
}

uint64_t name_hash(std::string_view name) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return h;
}

bool is_recent(const struct stat& st, int64_t now) {
    const int64_t changed = ns_of(st.st_mtim);
    const bool coarse = st.st_mtim.tv_nsec % COARSE_STEP_NS == 0;
    return now - changed < (coarse ? COARSE_RECENT_NS : FINE_RECENT_NS);
}

// Told apart every value marked recent, in every thread.
std::atomic<uint64_t> recent_values{0};

int64_t now_ns() {
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    return ns_of(clock);
}

// The folders directly under an open directory (never through a link), or why they cannot be
// read.
std::optional<std::vector<std::string>> folders_in(int dir_fd, int& error) {
    const int fd = ::dup(dir_fd);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        error = errno;
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        struct stat child {};
        if (::fstatat(dir_fd, entry->d_name, &child, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(child.st_mode))
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace

uint64_t FolderTreeStamp::take(const std::filesystem::path& root) { return take(root, now_ns()); }

uint64_t FolderTreeStamp::take(const std::filesystem::path& root, int64_t now) {
    const Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        folders_.reset();
        return splitmix(static_cast<uint64_t>(errno) + 1);
    }
    uint64_t h = stat_hash(st);
    bool recent = is_recent(st, now);
    // A root as it was when its folders were read, and settled then, still holds those
    // folders: an entry added, removed or renamed since would have given it another time.
    const RootKey key{st.st_dev, st.st_ino, ns_of(st.st_mtim), ns_of(st.st_ctim)};
    if (!folders_ || folders_->root != key) {
        folders_.reset();
        int error = 0;
        std::optional<std::vector<std::string>> names = folders_in(fd.get(), error);
        if (!names) return mix(h, static_cast<uint64_t>(error));
        folders_ = Folders{key, std::move(*names), recent};
    }
    // Summed, so the order of the names does not count.
    uint64_t folders = 0;
    for (const std::string& name : folders_->names) {
        // Opened as the listing opens it, not only looked at: a network file system checks an
        // opened folder with the server, where a look may give times it cached a minute ago.
        struct stat child {};
        const Fd opened(
            ::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const bool seen = opened.valid()
                              ? ::fstat(opened.get(), &child) == 0
                              : ::fstatat(fd.get(), name.c_str(), &child, AT_SYMLINK_NOFOLLOW) == 0;
        if (!seen || !S_ISDIR(child.st_mode)) continue;
        folders += mix(name_hash(name), stat_hash(child));
        recent = recent || is_recent(child, now);
    }
    // Read while the root's time was recent, the names may miss a change that left it as is.
    if (folders_->read_recent) folders_.reset();
    h = mix(h, folders);
    // While a time is so recent that a second change could leave it as it is, no value may
    // vouch for the tree staying as listed: each one differs from every other, and the first
    // once the tree has settled is new too, which makes the listing be read once more then.
    if (recent) h = mix(h, mix(0x7265636E74ull, ++recent_values));
    return h;
}

uint64_t folder_tree_stamp(const std::filesystem::path& root) {
    return FolderTreeStamp().take(root);
}

uint64_t folder_tree_stamp(const std::filesystem::path& root, int64_t now) {
    return FolderTreeStamp().take(root, now);
}

uint64_t FilePresetStore::change_stamp() const { return stamp_.take(root_); }

}  // namespace tessiline::host_native
