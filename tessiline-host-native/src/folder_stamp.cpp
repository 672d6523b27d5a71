#include "tessiline-host-native/src/folder_stamp.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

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

}  // namespace

uint64_t folder_tree_stamp(const std::filesystem::path& root) {
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    return folder_tree_stamp(root, ns_of(clock));
}

uint64_t folder_tree_stamp(const std::filesystem::path& root, int64_t now) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return splitmix(static_cast<uint64_t>(errno) + 1);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return splitmix(static_cast<uint64_t>(errno) + 1);
    }
    uint64_t h = stat_hash(st);
    bool recent = is_recent(st, now);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return mix(h, static_cast<uint64_t>(errno));
    }
    // Summed, so the order readdir gives does not count.
    uint64_t folders = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        // Opened as the listing opens it, not only looked at: a network file system checks an
        // opened folder with the server, where a look may give times it cached a minute ago.
        struct stat child {};
        const Fd opened(
            ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const bool seen = opened.valid() ? ::fstat(opened.get(), &child) == 0
                                         : ::fstatat(::dirfd(dir), entry->d_name, &child,
                                                     AT_SYMLINK_NOFOLLOW) == 0;
        if (!seen || !S_ISDIR(child.st_mode)) continue;
        folders += mix(name_hash(name), stat_hash(child));
        recent = recent || is_recent(child, now);
    }
    ::closedir(dir);
    h = mix(h, folders);
    // While a time is so recent that a second change could leave it as it is, no value may
    // vouch for the tree staying as listed: each one differs from every other, and the first
    // once the tree has settled is new too, which makes the listing be read once more then.
    if (recent) h = mix(h, mix(0x7265636E74ull, ++recent_values));
    return h;
}

uint64_t FilePresetStore::change_stamp() const { return folder_tree_stamp(root_); }

}  // namespace tessiline::host_native
