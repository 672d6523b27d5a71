#pragma once
// A cheap fingerprint of the user preset folder's tree, so an open browser notices presets
// saved, imported or deleted by anyone (another plug-in instance on the same folder included)
// without listing every file. Main thread; a few system calls per folder.
#include <cstdint>
#include <filesystem>

namespace tessiline::host_native {

// Mixes the identity, modification and change times of the root and of every folder directly
// under it. Adding, removing or renaming an entry changes its folder's modification time, so
// the value moves whenever a listing could differ. While a folder was changed within the last
// two seconds (a second change could share its time stamp) every call gives a new value. A root
// that cannot be opened gives a value that depends only on why.
uint64_t folder_tree_stamp(const std::filesystem::path& root);

}  // namespace tessiline::host_native
