#pragma once
// A cheap fingerprint of the user preset folder's tree, so an open browser notices presets
// saved, imported or deleted by anyone (another plug-in instance on the same folder included)
// without listing every file. Main thread; a few system calls per folder.
#include <cstdint>
#include <filesystem>

namespace tessiline::host_native {

// Mixes the identity, modification and change times of the root and of every folder directly
// under it. Adding, removing or renaming an entry changes its folder's modification time, so
// the value moves whenever a listing could differ. While a folder's modification time lies
// within the last two seconds (a second change could share it) the value is marked recent, so
// it moves once more when the tree settles. A root
// that cannot be opened gives a value that depends only on why.
uint64_t folder_tree_stamp(const std::filesystem::path& root);
// The same at a given wall-clock time (nanoseconds since 1970).
uint64_t folder_tree_stamp(const std::filesystem::path& root, int64_t now_ns);

}  // namespace tessiline::host_native
