#include "tessiline-host-native/src/folder_stamp.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "tessiline-host-native/src/preset_io.hpp"

namespace tessiline::host_native {

namespace {

// Two time stamps this close may stand for two changes the file system could not tell apart.
constexpr int64_t RECENT_NS = 2'000'000'000;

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

bool is_recent(const struct stat& st, int64_t now) { return now - ns_of(st.st_mtim) < RECENT_NS; }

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
        struct stat child {};
        if (::fstatat(::dirfd(dir), entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(child.st_mode))
            continue;
        folders += mix(name_hash(name), stat_hash(child));
        recent = recent || is_recent(child, now);
    }
    ::closedir(dir);
    h = mix(h, folders);
    // A second change within a time stamp's granularity would not move the value: a value
    // marked recent differs from the same tree's once it has settled, which makes the
    // listing be read once more then.
    if (recent) h = mix(h, 0x7265636E74ull);
    return h;
}

uint64_t FilePresetStore::change_stamp() const { return folder_tree_stamp(root_); }

}  // namespace tessiline::host_native
