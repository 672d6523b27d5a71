/*
 * Preset names and identities are checked, ordered and turned into messages here. The store
 * interface gets default operations built from the pure virtual ones. MemoryPresetStore keeps a
 * map from folders to maps of names. Each write gets a new number that serves as its version, and
 * each change bumps the counter that change_stamp returns. Its mutations make their checks before
 * touching the maps, so a failing call leaves them as they were. SharedPresetStore forwards every
 * call to the store in a shared cell: const queries take a read guard and the rest take a write
 * guard. If the guard cannot be had, it throws instead of waiting.
 */
#include "tessiline/src/presets.hpp"

#include <algorithm>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline/src/text_lines.hpp"
#include "tessiline/src/unicode.hpp"
#include "tessiline/src/utf8.hpp"

namespace tessiline {
namespace {

// check_folder_name refuses this as a folder name in any ASCII case, for example "Uncategorised"
// or "UNCATEGORISED".
constexpr std::string_view ROOT_NAME = "uncategorised";
// The base name new_folder tries first; after it come "New Folder 2", "New Folder 3" and so on.
constexpr std::string_view NEW_FOLDER = "New Folder";

// The rule both kinds of name share; `kind` is "preset" or "folder". The length is checked
// here, before any store writes, so a name the file system would refuse never gets that far.
Outcome<std::string> check_name(std::string_view name, std::string_view kind, size_t max_bytes) {
    // Trimming first means "  Pad " is judged and returned as "Pad", and a name made only of white
    // space fails as empty.
    const std::string_view trimmed = trim_white_space(name);
    if (trimmed.empty()) return fail(concat("a ", kind, " needs a name"));
    const bool forbidden = trimmed.find_first_of("/\\:") != std::string_view::npos ||
                           trimmed.front() == '.' || !is_valid_utf8(trimmed) ||
                           has_control_char(trimmed);
    if (forbidden)
        return fail(
            concat("\"", trimmed, "\" can't be a ", kind, " name (no / \\ : or leading dot)"));
    // Not quoted: a name this long would crowd the reason out of a dialog's two lines.
    if (trimmed.size() > max_bytes)
        return fail(concat("a ", kind, " name can have at most ", std::to_string(max_bytes),
                           " bytes of UTF-8; this one has ", std::to_string(trimmed.size())));
    // The owned copy is the trimmed form, which is what callers store and key by.
    return std::string(trimmed);
}

}  // namespace

// For example, folder "Bass" and name "Sub" give "Bass/Sub"; a root preset "Sub" gives "Sub".
std::string PresetId::shown() const { return folder ? concat(*folder, "/", name) : name; }

Outcome<std::string> check_preset_name(std::string_view name) {
    // The limit is 255 - 1 - 6 = 248 bytes, which leaves room for "." and "preset" within one file
    // name.
    return check_name(name, "preset", MAX_PRESET_NAME_BYTES);
}

Outcome<std::string> check_folder_name(std::string_view name) {
    auto checked = check_name(name, "folder", MAX_FOLDER_NAME_BYTES);
    // This runs only after the general rule passed, so its message quotes the trimmed name. The
    // comparison ignores ASCII case only.
    if (checked && equals_ascii_case(*checked, ROOT_NAME))
        return fail(concat("\"", *checked, "\" is the root's name; choose another"));
    return checked;
}

// The folder is checked first, so when both parts are bad the folder's message is the one
// returned. The result holds the trimmed forms, which the memory store then uses as keys.
Outcome<PresetId> check_preset_id(const PresetId& id) {
    std::optional<std::string> folder;
    if (id.folder) {
        auto checked = check_folder_name(*id.folder);
        if (!checked) return fail(checked.error());
        folder = std::move(*checked);
    }
    auto name = check_preset_name(id.name);
    if (!name) return fail(name.error());
    return PresetId(std::move(folder), std::move(*name));
}

bool is_preset_file_name(std::string_view file_name) {
    const std::string lower = unicode_lower(file_name);
    // The size test demands a stem: ".preset" alone is refused, while "Pad.PRESET" passes once
    // lower-cased.
    for (const std::string_view ending : {".preset", ".presetbank"})
        if (lower.size() > ending.size() && lower.ends_with(ending)) return true;
    return false;
}

bool name_less(std::string_view a, std::string_view b) {
    const std::string la = unicode_lower(a);
    const std::string lb = unicode_lower(b);
    // Ties on the lower-case form fall back to raw bytes, so two distinct names never compare
    // equal. "Pad" and "pad" share "pad", and "Pad" sorts first because 'P' is below 'p' in ASCII.
    if (la != lb) return la < lb;
    return a < b;
}

bool folder_entry_less(const PresetFolder& a, const PresetFolder& b) {
    // If either side is the root, the result is true only for root before folder. Two roots
    // compare equal, and so does a folder against the root.
    if (!a.folder || !b.folder) return !a.folder && b.folder;
    return name_less(*a.folder, *b.folder);
}

void sort_listing(std::vector<PresetFolder>& listing) {
    // Lower-case forms once per name, not once per comparison.
    const auto by_name = [](std::vector<std::string>& names) {
        std::vector<std::pair<std::string, std::string>> keyed;
        keyed.reserve(names.size());
        // Each pair holds the lower-case form and the original name. Pair order compares the lower
        // form first and then the original, which gives the same order as name_less.
        for (std::string& name : names) keyed.emplace_back(unicode_lower(name), std::move(name));
        std::stable_sort(keyed.begin(), keyed.end());
        // The names were moved into keyed, so the vector is emptied before it is refilled in
        // sorted order.
        names.clear();
        for (auto& [lower, name] : keyed) names.push_back(std::move(name));
    };
    for (PresetFolder& entry : listing) by_name(entry.names);
    // A stable sort keeps entries that compare equal, such as two roots, in their input order.
    std::stable_sort(listing.begin(), listing.end(), folder_entry_less);
}

std::vector<std::string> folder_names(const std::vector<PresetFolder>& listing) {
    std::vector<std::string> names;
    for (const PresetFolder& entry : listing)
        if (entry.folder) names.push_back(*entry.folder);
    return names;
}

std::string preset_exists_message(const PresetId& id) {
    return concat("a preset called \"", id.shown(), "\" already exists");
}
std::string no_preset_message(const PresetId& id) {
    return concat("no preset \"", id.shown(), "\"");
}
std::string folder_exists_message(std::string_view name) {
    return concat("a folder called \"", name, "\" already exists");
}
std::string no_folder_message(std::string_view name) { return concat("no folder \"", name, "\""); }

// ---- interface defaults ----

std::optional<std::string> PresetStore::note() const { return std::nullopt; }

// Reads the whole preset to answer, so the result is true exactly when read succeeds.
bool PresetStore::exists(const PresetId& id) const { return read(id).ok(); }

// The static counter is shared by every store that does not override this. It returns a new value
// on each call, so a poller lists again every time.
uint64_t PresetStore::change_stamp() const {
    // Main thread only, like every store call.
    static uint64_t calls = 0;
    return ++calls;
}

Outcome<std::string> PresetStore::new_folder() {
    const std::vector<std::string> taken = folder_names(list());
    std::vector<std::string> taken_lower;
    taken_lower.reserve(taken.size());
    // Candidates are compared in lower case. If "New Folder" and "new folder 2" are taken, the
    // result is "New Folder 3".
    for (const std::string& name : taken) taken_lower.push_back(unicode_lower(name));
    // The loop ends at the first free candidate; a failure of create_folder is passed on as it is.
    for (size_t n = 1;; ++n) {
        const std::string candidate =
            n > 1 ? concat(NEW_FOLDER, " ", std::to_string(n)) : std::string(NEW_FOLDER);
        const std::string lower = unicode_lower(candidate);
        if (std::find(taken_lower.begin(), taken_lower.end(), lower) != taken_lower.end()) continue;
        if (Status created = create_folder(candidate); !created) return fail(created.error());
        return candidate;
    }
}

// With nothing buffered by default, there is nothing to make durable.
Status PresetStore::flush() { return {}; }

std::vector<std::string> PresetStore::unlisted() const { return {}; }

Outcome<std::string> PresetStore::read_text(const PresetId& id) const {
    Outcome<StoredPreset> stored = read(id);
    if (!stored) return fail(stored.error());
    // The version is dropped; callers that need Over must use read.
    return std::move(stored->text);
}

std::optional<std::string> PresetStore::load(const PresetId& id) const {
    Outcome<std::string> text = read_text(id);
    // Any failure becomes none, and its message is lost.
    if (!text) return std::nullopt;
    return std::move(*text);
}

Status PresetStore::save(const PresetId& id, std::string_view text) {
    // Replace writes over whatever is there. Only the outcome's error matters here; the SaveResult
    // is discarded.
    const Outcome<SaveResult> written = write(id, text, SaveMode::replacing());
    if (!written) return fail(written.error());
    return {};
}

// ---- memory store ----

MemoryPresetStore::MemoryPresetStore() { folders_.emplace(std::nullopt, Folder{}); }

std::vector<PresetFolder> MemoryPresetStore::list() const {
    std::vector<PresetFolder> listing;
    // The root comes first because nullopt orders before every string. A folder with no presets
    // still gets an entry with an empty names list.
    for (const auto& [folder, presets] : folders_) {
        PresetFolder entry{folder, {}};
        for (const auto& [name, text] : presets) entry.names.push_back(name);
        listing.push_back(std::move(entry));
    }
    // The maps yield raw byte order, and this re-sorts the entries and names into name order.
    sort_listing(listing);
    return listing;
}

const MemoryPresetStore::Entry* MemoryPresetStore::find(const PresetId& id) const {
    const auto folder = folders_.find(id.folder);
    if (folder == folders_.end()) return nullptr;
    const auto preset = folder->second.find(id.name);
    // The result points into the map and stays valid only until that folder is changed.
    return preset == folder->second.end() ? nullptr : &preset->second;
}

PresetVersion MemoryPresetStore::version_of(const Entry& entry) {
    // The write number goes in the first word and the others stay zero. writes_ only grows, so no
    // two writes share a version.
    return PresetVersion{{entry.write, 0, 0, 0}};
}

Outcome<StoredPreset> MemoryPresetStore::read(const PresetId& id) const {
    const Entry* entry = find(id);
    if (!entry) return fail(no_preset_message(id));
    return StoredPreset{entry->text, version_of(*entry)};
}

Outcome<SaveResult> MemoryPresetStore::write(const PresetId& id, std::string_view text,
                                             SaveMode how) {
    // The id is checked first, so a write to " Pad " stores under "Pad".
    auto checked = check_preset_id(id);
    if (!checked) return fail(checked.error());
    // Replace always goes on to write. New refuses any existing preset, and Over needs exactly the
    // given version. An Over with nothing there gives Gone, so a deleted preset is not brought
    // back.
    if (const Entry* there = find(*checked)) {
        if (how.kind == SaveMode::Kind::New) return SaveResult{SaveResult::Kind::Taken, {}};
        if (how.kind == SaveMode::Kind::Over && version_of(*there) != how.version)
            return SaveResult{SaveResult::Kind::Changed, version_of(*there)};
    } else if (how.kind == SaveMode::Kind::Over) {
        return SaveResult{SaveResult::Kind::Gone, {}};
    }
    // operator[] creates the folder entry when it is missing, so a write into an unknown folder
    // adds it to the listing.
    Entry& entry = folders_[checked->folder][checked->name];
    // Numbering the write here gives the new text a version no earlier text had.
    entry = {std::string(text), ++writes_};
    ++changes_;
    return SaveResult{SaveResult::Kind::Saved, version_of(entry)};
}

Status MemoryPresetStore::delete_preset(const PresetId& id) {
    const auto folder = folders_.find(id.folder);
    // No name check is made here; a missing folder or a zero erase count both mean the preset is
    // absent.
    if (folder == folders_.end() || folder->second.erase(id.name) == 0)
        return fail(no_preset_message(id));
    ++changes_;
    return {};
}

Status MemoryPresetStore::rename_preset(const PresetId& id, std::string_view new_name) {
    auto name = check_preset_name(new_name);
    if (!name) return fail(name.error());
    // The new name is trimmed and checked; the folder is kept as the id gives it.
    return move_to(id, PresetId(id.folder, std::move(*name)));
}

Status MemoryPresetStore::move_preset(const PresetId& id,
                                      const std::optional<std::string>& folder) {
    // The root needs no folder check.
    if (!folder) return move_to(id, PresetId(std::nullopt, id.name));
    auto checked = check_folder_name(*folder);
    if (!checked) return fail(checked.error());
    return move_to(id, PresetId(std::move(*checked), id.name));
}

Status MemoryPresetStore::move_to(const PresetId& from, const PresetId& to) {
    // Moving a preset onto itself succeeds without counting a change.
    if (from == to) return {};
    // The destination is checked before extraction, so a failure leaves the source in place.
    if (find(to)) return fail(preset_exists_message(to));
    const auto folder = folders_.find(from.folder);
    if (folder == folders_.end()) return fail(no_preset_message(from));
    // extract keeps the Entry, text and write number together, so the preset keeps its version.
    auto entry = folder->second.extract(from.name);
    if (entry.empty()) return fail(no_preset_message(from));
    entry.key() = to.name;
    // The destination folder entry is created when it is missing.
    folders_[to.folder].insert(std::move(entry));
    ++changes_;
    return {};
}

Status MemoryPresetStore::create_folder(std::string_view name) {
    auto checked = check_folder_name(name);
    if (!checked) return fail(checked.error());
    // Duplicates are found by exact bytes, so "Bass" and "bass" can both exist in this store.
    if (folders_.contains(*checked)) return fail(folder_exists_message(*checked));
    folders_.emplace(std::move(*checked), Folder{});
    ++changes_;
    return {};
}

Status MemoryPresetStore::rename_folder(std::string_view old_name, std::string_view new_name) {
    auto checked = check_folder_name(new_name);
    if (!checked) return fail(checked.error());
    // The old name is looked up as given, while the new one is in its trimmed form. A string never
    // matches the root's nullopt key, so the root cannot be renamed.
    const auto old = folders_.find(std::string(old_name));
    if (old == folders_.end()) return fail(no_folder_message(old_name));
    // Renaming to the same name succeeds without a change.
    if (*checked == old_name) return {};
    if (folders_.contains(*checked)) return fail(folder_exists_message(*checked));
    // The presets are moved out before erase destroys the node.
    auto presets = std::move(old->second);
    folders_.erase(old);
    folders_.emplace(std::move(*checked), std::move(presets));
    ++changes_;
    return {};
}

Status MemoryPresetStore::delete_folder(std::string_view name) {
    // The root's nullopt key never matches a string, so the root cannot be deleted; any other
    // folder goes with all its presets.
    const auto folder = folders_.find(std::string(name));
    if (folder == folders_.end()) return fail(no_folder_message(name));
    folders_.erase(folder);
    ++changes_;
    return {};
}

// ---- shared store ----

SharedPresetStore::SharedPresetStore(std::shared_ptr<PresetStoreCell> cell)
    : cell_(std::move(cell)) {}

PresetStoreCell::ReadGuard SharedPresetStore::reading() const {
    // try_read fails only while a writer holds the cell. The guard lives until the end of the
    // caller's full expression, which covers the forwarded call.
    auto guard = cell_->try_read();
    if (!guard) throw base::RuleError("the preset store is in use; it is never borrowed twice");
    return std::move(*guard);
}

PresetStoreCell::WriteGuard SharedPresetStore::writing() const {
    // try_write fails while anyone holds the cell, including a read guard held further up the
    // stack.
    auto guard = cell_->try_write();
    if (!guard) throw base::RuleError("the preset store is in use; it is never borrowed twice");
    return std::move(*guard);
}

std::vector<PresetFolder> SharedPresetStore::list() const { return reading()->list(); }
Outcome<StoredPreset> SharedPresetStore::read(const PresetId& id) const {
    return reading()->read(id);
}
Outcome<SaveResult> SharedPresetStore::write(const PresetId& id, std::string_view text,
                                             SaveMode how) {
    return writing()->write(id, text, how);
}
Status SharedPresetStore::delete_preset(const PresetId& id) { return writing()->delete_preset(id); }
Status SharedPresetStore::create_folder(std::string_view name) {
    return writing()->create_folder(name);
}
Status SharedPresetStore::rename_folder(std::string_view old_name, std::string_view new_name) {
    return writing()->rename_folder(old_name, new_name);
}
Status SharedPresetStore::delete_folder(std::string_view name) {
    return writing()->delete_folder(name);
}
std::optional<std::string> SharedPresetStore::note() const { return reading()->note(); }
bool SharedPresetStore::exists(const PresetId& id) const { return reading()->exists(id); }
Status SharedPresetStore::rename_preset(const PresetId& id, std::string_view new_name) {
    return writing()->rename_preset(id, new_name);
}
Status SharedPresetStore::move_preset(const PresetId& id,
                                      const std::optional<std::string>& folder) {
    return writing()->move_preset(id, folder);
}
// The inner store's new_folder calls its own list and create_folder directly, not through the
// cell, so the cell is borrowed only once.
Outcome<std::string> SharedPresetStore::new_folder() { return writing()->new_folder(); }
Status SharedPresetStore::flush() { return writing()->flush(); }
std::vector<std::string> SharedPresetStore::unlisted() const { return reading()->unlisted(); }
// Forwarding lets a poller see the inner store's own counter rather than the default one.
uint64_t SharedPresetStore::change_stamp() const { return reading()->change_stamp(); }

}  // namespace tessiline
