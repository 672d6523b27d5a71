#pragma once
// A cheap fingerprint of the user preset folder's tree, so an open browser notices presets
// saved, imported or deleted by anyone (another plug-in instance on the same folder included)
// without listing every file. Main thread; a few system calls per folder.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessiline::host_native {

// Mixes the identity, modification and change times of the root and of every folder directly
// under it (the listing reads no deeper). Adding, removing or renaming an entry changes its
// folder's modification time, so the value moves whenever a listing could differ. While a
// folder's modification time is so recent that a second change could share it (100 ms, or 2 s
// for a time in whole hundredths of a second, as FAT and exFAT keep them), every value differs
// from every other, so an unchanged value always means an unchanged listing. A root that
// cannot be opened gives a value that depends only on why.
uint64_t folder_tree_stamp(const std::filesystem::path& root);
// The same at a given wall-clock time (nanoseconds since 1970).
uint64_t folder_tree_stamp(const std::filesystem::path& root, int64_t now_ns);

// folder_tree_stamp for one root again and again: the folders under the root are read again
// only when the root changed, so a stamp costs the same however many presets the root holds.
class FolderTreeStamp {
public:
    uint64_t take(const std::filesystem::path& root);
    uint64_t take(const std::filesystem::path& root, int64_t now_ns);

private:
    struct RootKey {
        dev_t dev;
        ino_t ino;
        int64_t mtime, ctime;
        bool operator==(const RootKey&) const = default;
    };
    struct Folders {
        RootKey root;
        std::vector<std::string> names;
        bool read_recent;
    };
    std::optional<Folders> folders_;
};

}  // namespace tessiline::host_native
