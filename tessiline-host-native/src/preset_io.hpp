#pragma once
// User presets on disk: the user preset folder and the store that keeps one file per preset in
// it, in the root or in one level of folders. Nothing is cached: every listing reads the disk.
// Every operation runs on the main thread and blocks on the file system.
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessiline-host-native/src/atomic_file.hpp"
#include "tessiline-host-native/src/file_dialog.hpp"
#include "tessiline-host-native/src/folder_stamp.hpp"
#include "tessiline/src/outcome.hpp"
#include "tessiline/src/preset_io.hpp"
#include "tessiline/src/presets.hpp"

namespace tessiline::host_native {

// {data}/{vendor}/{product}/Presets, where data is $APPDATA, else $XDG_DATA_HOME, else
// $HOME/.local/share; an empty or relative value counts as unset. None without any of them.
std::optional<std::filesystem::path> preset_root(std::string_view vendor, std::string_view product,
                                                 const EnvLookup& env = {});

// A FilePresetStore at the user preset folder, or a MemoryPresetStore when it cannot be named.
std::unique_ptr<PresetStore> open_user_preset_store(std::string_view vendor,
                                                    std::string_view product,
                                                    const EnvLookup& env = {});

// Saves write a temporary file beside the target under a name of their own, created
// exclusively and never through a link, and rename it to the target only once complete: a save
// that replaces flushes it first and renames over the old file; a new preset is published by a
// rename that never replaces, so several processes can write one folder at once and none
// overwrites another. Before anything is written, renamed or removed in a directory, that
// directory must lie inside the canonical root, and every change is made relative to the
// directory found there. Only regular files and folders inside the root count: links, FIFOs and
// devices are never listed or read (`unlisted` says which entries were left out and why).
class FilePresetStore final : public PresetStore {
public:
    // The root is created by the first save or new folder, not here.
    explicit FilePresetStore(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    std::vector<PresetFolder> list() const override;
    // The version is the identity of the file read (FileIdentity).
    Outcome<StoredPreset> read(const PresetId& id) const override;
    // A new preset reaches the disk at the next flush (one flush for a whole import); a
    // replaced one before it takes the name. Over exchanges the new file with the old one in
    // one step where the file system can (TempFile::publish_over), and never creates its
    // folder. A replaced preset keeps its permission bits; a read-only one is refused.
    Outcome<SaveResult> write(const PresetId& id, std::string_view text, SaveMode how) override;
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
    Status flush() override;
    std::vector<std::string> unlisted() const override;

    // Why the root cannot serve as the preset folder (a file, or unreadable); none when it is a
    // folder or is not there yet.
    std::optional<std::string> root_problem() const;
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
    struct Scan {
        std::vector<PresetFolder> listing;
        std::vector<std::string> left_out;
    };
    Scan scan() const;
    Status move_file(const PresetId& from, const PresetId& to);
    // The root with its parents created, opened for changes.
    Outcome<Fd> open_root() const;
    // The name of a listed folder: the folder rule holds and the name is already clean.
    Outcome<std::string> listed_folder_name(std::string_view name) const;
    std::filesystem::path folder_path(const std::optional<std::string>& folder) const;

    std::filesystem::path root_;
    mutable FolderTreeStamp stamp_;
    // Folders (none = the root) already cleared of stale temporary files by this store.
    std::set<std::optional<std::string>> swept_;
    // New presets not flushed yet; past a handful, the whole file system is flushed instead.
    std::vector<PresetId> unflushed_;
    bool many_unflushed_ = false;
};

// ---- importing and exporting through the native file dialogs ----

// The dialog of an export: "Export User Presets" with the "Preset library" filter for a file
// name whose extension is exactly "presetbank", else "Export Preset" with the "Preset" filter;
// the file name made safe by export_file_name.
FileDialogRequest export_request(std::string_view suggested_name);
// "Import Presets" with the "Preset or library" filter.
FileDialogRequest import_request();
// A suggested file name a dialog can offer: "/", "\\", ":" and control characters become "_"
// and leading dots go, in the name before a ".preset" or ".presetbank" ending; an empty name
// becomes "Preset". Invalid UTF-8 is replaced.
std::string export_file_name(std::string_view suggested);

// The editor's import and export service on Linux: native file dialogs (zenity, else kdialog),
// one at a time, polled on the editor tick; the chosen file is read or written on the main
// thread. An export writes beside the chosen file and renames over it, so a failure leaves
// whatever was there. Main thread.
class NativePresetIo final : public PresetIo {
public:
    // The X11 window the dialogs are transient for (the host's top-level window), asked when a
    // dialog starts; none when there is none.
    using ParentWindow = std::function<std::optional<uint32_t>()>;

    explicit NativePresetIo(ParentWindow parent = {}, EnvLookup env = {});
    // A dialog still open is ended and reaped; its answer is lost.
    ~NativePresetIo() override;
    NativePresetIo(const NativePresetIo&) = delete;
    NativePresetIo& operator=(const NativePresetIo&) = delete;

    void export_text(std::string_view suggested_name, std::string_view text) override;
    void import() override;
    // The editor window delivers only file drops.
    bool take_drop(std::span<const uint32_t>) override { return false; }
    bool can_share() const override { return false; }
    Status share(std::string_view) override;
    // Asks the open dialog once, without waiting; then the oldest event.
    std::optional<PresetIoEvent> poll() override;

    // The editor window is closing: a dialog still open is ended and reaped, nothing it would
    // have done happens, events are dropped and later requests are ignored.
    void close();

private:
    friend struct PresetIoProbe;  // tests
    struct Pending {
        FileDialog dialog;
        std::optional<std::string> export_text;  // none: an import
    };

    void start(FileDialogRequest request, std::optional<std::string> export_text);
    void finish(Pending& done, std::optional<std::filesystem::path> path);
    void failed(bool is_export, std::string_view message);

    ParentWindow parent_;
    EnvLookup env_;
    std::optional<Pending> pending_;
    std::deque<PresetIoEvent> events_;
    bool attach_refused_ = false;
    bool closed_ = false;
};

}  // namespace tessiline::host_native
