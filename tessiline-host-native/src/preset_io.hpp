#pragma once
// User presets on disk: the user preset folder and the store that keeps one file per preset in
// it, in the root or in one level of folders. Nothing is cached: every listing reads the disk.
// Every operation runs on the main thread and blocks on the file system.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tessiline/src/outcome.hpp"
#include "tessiline/src/presets.hpp"

namespace tessiline::host_native {

inline constexpr std::string_view PRESET_EXTENSION = "preset";

// The environment as the preset root reads it; the default reads the process environment.
using EnvLookup = std::function<const char*(const char* name)>;

// {data}/{vendor}/{product}/Presets, where data is $APPDATA, else $XDG_DATA_HOME, else
// $HOME/.local/share; an empty or relative value counts as unset. None without any of them.
std::optional<std::filesystem::path> preset_root(std::string_view vendor, std::string_view product,
                                                 const EnvLookup& env = {});

// A FilePresetStore at the user preset folder, or a MemoryPresetStore when it cannot be named.
std::unique_ptr<PresetStore> open_user_preset_store(std::string_view vendor,
                                                    std::string_view product,
                                                    const EnvLookup& env = {});

// "{system message} (os error {errno})".
std::string system_error_text(int error);

// Saves write a temporary file beside the target, created exclusively and never through a
// link, flush it and rename it over the target, so a failed save leaves the old file. Before
// anything is written, renamed or removed in a directory, that directory must lie inside the
// canonical root, and every change is made relative to the directory found there.
class FilePresetStore final : public PresetStore {
public:
    // The root is created by the first save or new folder, not here.
    explicit FilePresetStore(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    std::vector<PresetFolder> list() const override;
    std::optional<std::string> load(const PresetId& id) const override;
    Status save(const PresetId& id, std::string_view text) override;
    Status delete_preset(const PresetId& id) override;
    Status create_folder(std::string_view name) override;
    Status rename_folder(std::string_view old_name, std::string_view new_name) override;
    // Removes the presets it lists (and leftover temporary files), then the folder when
    // nothing else is left in it.
    Status delete_folder(std::string_view name) override;
    // True when anything is at the preset's path, so nothing unreadable is replaced unasked.
    bool exists(const PresetId& id) const override;
    Status rename_preset(const PresetId& id, std::string_view new_name) override;
    Status move_preset(const PresetId& id, const std::optional<std::string>& folder) override;
    // folder_tree_stamp of the root.
    uint64_t change_stamp() const override;

    // The root with its parents created; its canonical path.
    Outcome<std::filesystem::path> ensure_root() const;
    // The canonical path, when it lies inside the canonical root.
    Outcome<std::filesystem::path> check_inside(const std::filesystem::path& path) const;
    // root/folder when it is a directory and not a link, inside the root.
    Outcome<std::filesystem::path> check_folder(std::string_view folder) const;
    std::filesystem::path preset_path(const PresetId& id) const;

private:
    Status move_file(const PresetId& from, const PresetId& to);
    // The name of a listed folder: the folder rule holds and the name is already clean.
    Outcome<std::string> listed_folder_name(std::string_view name) const;
    std::filesystem::path folder_path(const std::optional<std::string>& folder) const;

    std::filesystem::path root_;
};

}  // namespace tessiline::host_native
