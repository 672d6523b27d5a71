#pragma once
// User preset stores: the store interface, preset identities, the name rules and name order,
// the in-memory store and the shared handle that lends one store to several users.
// Everything here runs on the main thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessiline/src/outcome.hpp"
#include "tessiline/src/shared_cell.hpp"

namespace tessiline {

// A user preset: its name and its folder (none for the root). Built without checks.
struct PresetId {
    std::string name;
    std::optional<std::string> folder;

    PresetId() = default;
    PresetId(std::optional<std::string> folder_name, std::string preset_name)
        : name(std::move(preset_name)), folder(std::move(folder_name)) {}

    // "folder/name", or the name alone in the root.
    std::string shown() const;
    bool operator==(const PresetId&) const = default;
};

// One entry of a listing: a folder (none for the root) and its preset names.
struct PresetFolder {
    std::optional<std::string> folder;
    std::vector<std::string> names;

    bool operator==(const PresetFolder&) const = default;
};

// A built-in preset: constant texts that live as long as the program.
struct FactoryPreset {
    std::string_view category;
    std::string_view name;
    std::string_view text;
};

// Which stored text of a preset a writer has seen: equal exactly while the store still holds
// that same file (or, in memory, that same write) under the preset's name. Only the store that
// gave it compares it. The file store takes the file's device, inode, size and modification
// time to the nanosecond; the memory store numbers its writes.
struct PresetVersion {
    std::array<uint64_t, 4> words{};

    bool operator==(const PresetVersion&) const = default;
};

// A preset's text as the store holds it, and which version that is.
struct StoredPreset {
    std::string text;
    PresetVersion version;
};

// How a save meets what is at the preset's name. New writes only where nothing is, so a name
// another writer took meanwhile is never replaced. Replace writes over whatever preset is there
// (the user confirmed it). Over writes only while the very version given (the one loaded or last
// written) is there, so a preset deleted, renamed, moved or replaced by anyone meanwhile is
// neither overwritten nor brought back. A preset replaced keeps its permissions, and a read-only
// one is never written.
struct SaveMode {
    enum class Kind : uint8_t { New, Replace, Over };
    Kind kind = Kind::New;
    PresetVersion version;  // Over

    static SaveMode new_preset() { return {Kind::New, {}}; }
    static SaveMode replacing() { return {Kind::Replace, {}}; }
    static SaveMode over(PresetVersion version) { return {Kind::Over, version}; }
};

// What a save did: Saved (`version` is the new text's), or why it wrote nothing: Taken (New
// found the name taken), Gone (Over found no preset there), Changed (Over found another version
// there: `version` is that one's).
struct SaveResult {
    enum class Kind : uint8_t { Saved, Taken, Gone, Changed };
    Kind kind;
    PresetVersion version;
};

// The store of user presets. Every failing operation gives one message; a failure changes
// nothing. The operations keep this order.
class PresetStore {
public:
    virtual ~PresetStore() = default;

    // The root first, then every folder in name order; names in name order.
    virtual std::vector<PresetFolder> list() const = 0;
    // The preset's text and version, or why it cannot be had.
    virtual Outcome<StoredPreset> read(const PresetId& id) const = 0;
    // Saves the text under the id as `how` says. What a New save writes may reach the disk only
    // at the next flush.
    virtual Outcome<SaveResult> write(const PresetId& id, std::string_view text, SaveMode how) = 0;
    // The store's delete.
    virtual Status delete_preset(const PresetId& id) = 0;
    virtual Status create_folder(std::string_view name) = 0;
    virtual Status rename_folder(std::string_view old_name, std::string_view new_name) = 0;
    // Removes the folder with its presets.
    virtual Status delete_folder(std::string_view name) = 0;
    // A text for the browser's status line when it has no message.
    virtual std::optional<std::string> note() const;
    virtual bool exists(const PresetId& id) const;
    // Same folder, new name; the preset keeps its version.
    virtual Status rename_preset(const PresetId& id, std::string_view new_name) = 0;
    // Same name, another folder (none = the root); the preset keeps its version.
    virtual Status move_preset(const PresetId& id, const std::optional<std::string>& folder) = 0;
    // Creates "New Folder" (or "New Folder 2", ...) and gives its name.
    virtual Outcome<std::string> new_folder();
    // Makes every save so far durable.
    virtual Status flush();
    // What the listing leaves out and why, one message per entry ("“{}”: {}").
    virtual std::vector<std::string> unlisted() const;
    // A number that differs from the one given before whenever the listing may have changed
    // since, by this store or by anyone else on the same folder; far cheaper than list, so a
    // browser can poll it and list again only after a change. The default is new at every call.
    virtual uint64_t change_stamp() const;

    // The text alone, or why it cannot be had; load gives none then.
    Outcome<std::string> read_text(const PresetId& id) const;
    std::optional<std::string> load(const PresetId& id) const;
    // write with Replace, as a status.
    Status save(const PresetId& id, std::string_view text);
};

// What a preset's file name ends in, after a ".".
inline constexpr std::string_view PRESET_EXTENSION = "preset";
// The longest file name the file systems take, in bytes: NAME_MAX on Linux. Windows counts 255
// UTF-16 units, and no UTF-8 name has more units than bytes. A name that works in one store
// works in every store, so the memory store keeps these limits too.
inline constexpr size_t MAX_FILE_NAME_BYTES = 255;
// A preset's file is its name, "." and the extension; a folder's is its name.
inline constexpr size_t MAX_PRESET_NAME_BYTES = MAX_FILE_NAME_BYTES - 1 - PRESET_EXTENSION.size();
inline constexpr size_t MAX_FOLDER_NAME_BYTES = MAX_FILE_NAME_BYTES;

// The name rules. Each gives the trimmed name or the message saying why it cannot be one.
Outcome<std::string> check_preset_name(std::string_view name);
Outcome<std::string> check_folder_name(std::string_view name);
// The folder (when set) by the folder rule, then the name by the preset rule.
Outcome<PresetId> check_preset_id(const PresetId& id);

// Whether a file name ends in ".preset" or ".presetbank" in any case (with a stem).
bool is_preset_file_name(std::string_view file_name);

// The name order: lower-case forms byte by byte, then the names themselves byte by byte.
bool name_less(std::string_view a, std::string_view b);
// The root before every folder, folders by name_less.
bool folder_entry_less(const PresetFolder& a, const PresetFolder& b);
// Sorts a listing in place: entries by folder_entry_less and names by name_less, stably.
void sort_listing(std::vector<PresetFolder>& listing);
// The folder names of a listing (the root left out), in listing order.
std::vector<std::string> folder_names(const std::vector<PresetFolder>& listing);

// "a preset called \"{}\" already exists" and the other store messages shared by the stores.
std::string preset_exists_message(const PresetId& id);
std::string no_preset_message(const PresetId& id);
std::string folder_exists_message(std::string_view name);
std::string no_folder_message(std::string_view name);

// User presets in memory, for an editor without a user preset folder.
class MemoryPresetStore final : public PresetStore {
public:
    MemoryPresetStore();

    std::vector<PresetFolder> list() const override;
    Outcome<StoredPreset> read(const PresetId& id) const override;
    Outcome<SaveResult> write(const PresetId& id, std::string_view text, SaveMode how) override;
    Status delete_preset(const PresetId& id) override;
    Status create_folder(std::string_view name) override;
    Status rename_folder(std::string_view old_name, std::string_view new_name) override;
    Status delete_folder(std::string_view name) override;
    Status rename_preset(const PresetId& id, std::string_view new_name) override;
    Status move_preset(const PresetId& id, const std::optional<std::string>& folder) override;
    // Counts the changes.
    uint64_t change_stamp() const override { return changes_; }

private:
    // A text and the number of the write that made it.
    struct Entry {
        std::string text;
        uint64_t write = 0;
    };
    using Folder = std::map<std::string, Entry>;

    const Entry* find(const PresetId& id) const;
    static PresetVersion version_of(const Entry& entry);
    // Moves one entry with its version: no change to itself, no overwrite.
    Status move_to(const PresetId& from, const PresetId& to);

    // None is the root and sorts first.
    std::map<std::optional<std::string>, Folder> folders_;
    uint64_t changes_ = 0;
    uint64_t writes_ = 0;
};

// The cell that holds the editor's store: several readers or one writer at a time.
using PresetStoreCell = SharedCell<PresetStore>;

// A store that forwards every call to the store in a shared cell. list, read, note, exists,
// unlisted and change_stamp read the cell; the others write it. Finding the cell taken
// the other way breaks a rule.
class SharedPresetStore final : public PresetStore {
public:
    explicit SharedPresetStore(std::shared_ptr<PresetStoreCell> cell);

    std::vector<PresetFolder> list() const override;
    Outcome<StoredPreset> read(const PresetId& id) const override;
    Outcome<SaveResult> write(const PresetId& id, std::string_view text, SaveMode how) override;
    Status delete_preset(const PresetId& id) override;
    Status create_folder(std::string_view name) override;
    Status rename_folder(std::string_view old_name, std::string_view new_name) override;
    Status delete_folder(std::string_view name) override;
    std::optional<std::string> note() const override;
    bool exists(const PresetId& id) const override;
    Status rename_preset(const PresetId& id, std::string_view new_name) override;
    Status move_preset(const PresetId& id, const std::optional<std::string>& folder) override;
    Outcome<std::string> new_folder() override;
    Status flush() override;
    std::vector<std::string> unlisted() const override;
    uint64_t change_stamp() const override;

private:
    PresetStoreCell::ReadGuard reading() const;
    PresetStoreCell::WriteGuard writing() const;

    std::shared_ptr<PresetStoreCell> cell_;
};

}  // namespace tessiline
