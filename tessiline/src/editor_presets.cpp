/*
 * Implements EditorState's preset actions and the preset part of its saved string pairs. Stepping
 * builds one list of factory rows followed by the user store's folders, finds the loaded preset in
 * it by place and name, and loads the neighbouring entry, wrapping at either end. Loads, init,
 * random seeds and imports all go through load_preset_sound, which flushes earlier edits, applies
 * the clamped values as one undo group and reports the new origin to the preset session.
 * save_extras and restore_extras turn pages and the preset origin into key/value pairs and back.
 * note_extras_seen keeps a snapshot, so take_extras_changed reports only real changes.
 */
#include "tessiline/src/editor_presets.hpp"

#include <algorithm>

#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/library.hpp"
#include "tessiline/src/preset_number.hpp"
#include "tessiline/src/presets.hpp"
#include "tessiline/src/text_lines.hpp"

namespace tessiline {
namespace {

constexpr std::string_view FACTORY_PREFIX = "factory:";
constexpr std::string_view USER_PREFIX = "user:";
constexpr std::string_view NO_PRESETS = "No presets yet";

}  // namespace

std::optional<uint16_t> parse_page_number(std::string_view text) {
    const std::optional<uint32_t> number = read_preset_unsigned(text);
    // Numbers above 65535 are rejected rather than truncated, as is any text the preset number
    // reader refuses.
    if (!number || *number > UINT16_MAX) return std::nullopt;
    return static_cast<uint16_t>(*number);
}

std::optional<std::string> place_pair_value(const PresetPlace& place) {
    switch (place.kind) {
        case PresetPlace::Kind::Factory:
            // A factory place with category "Bass" becomes "factory:Bass".
            return concat(FACTORY_PREFIX, place.category);
        case PresetPlace::Kind::User:
            // A user place in the root folder (no folder) becomes "user:", which restore_extras
            // reads back as the root.
            return concat(USER_PREFIX, place.folder.value_or(""));
        case PresetPlace::Kind::None:
            break;
    }
    return std::nullopt;
}

// ---- the store and the step list ----

void EditorState::set_presets(std::unique_ptr<PresetStore> store,
                              std::span<const FactoryPreset> factory) {
    presets_.set_store(std::move(store), factory);
}

std::vector<PresetEntry> EditorState::all_preset_entries() const {
    std::vector<PresetEntry> entries;
    // Only the factory count is reserved; user entries grow the vector as they are appended.
    entries.reserve(presets_.factory().size());
    for (const FactoryPreset& row : presets_.factory())
        entries.push_back({PresetPlace::factory(std::string(row.category)), std::string(row.name)});
    if (presets_.store()) {
        for (PresetFolder& folder : SharedPresetStore(presets_.store()).list())
            for (std::string& name : folder.names)
                entries.push_back({PresetPlace::user(folder.folder), std::move(name)});
    }
    return entries;
}

std::optional<std::string> EditorState::step_preset(bool next) {
    // Without a user store, stepping only reports the no-presets text and loads nothing, even when
    // factory rows exist.
    if (!presets_.store()) return std::string(NO_PRESETS);
    const std::vector<PresetEntry> entries = all_preset_entries();
    if (entries.empty()) return std::string(NO_PRESETS);
    const size_t n = entries.size();
    std::optional<size_t> current;
    // The loaded preset can be found only when the origin has both a place and a name; the first
    // entry matching both is used.
    if (!presets_.origin().place.is_none() && presets_.origin().name) {
        for (size_t i = 0; i < n && !current; ++i)
            if (entries[i].place == presets_.origin().place &&
                entries[i].name == *presets_.origin().name)
                current = i;
    }
    // With no current entry, next starts at the first entry and previous at the last.
    size_t chosen = next ? 0 : n - 1;
    // Stepping wraps: with n = 5, next from index 4 gives (4 + 1) % 5 = 0, and previous from index
    // 0 gives (0 + 5 − 1) % 5 = 4.
    if (current) chosen = next ? (*current + 1) % n : (*current + n - 1) % n;
    return load_preset_entry(entries[chosen]);
}

std::optional<std::string> EditorState::load_preset_entry(const PresetEntry& entry) {
    // loaded owns a user preset's text, so the string_view in text stays valid until parsing is
    // done.
    std::optional<std::string> loaded;
    std::optional<std::string_view> text;
    std::optional<PresetVersion> version;
    if (entry.place.kind == PresetPlace::Kind::Factory) {
        for (const FactoryPreset& row : presets_.factory())
            if (row.category == entry.place.category && row.name == entry.name) {
                text = row.text;
                break;
            }
    } else if (entry.place.kind == PresetPlace::Kind::User && presets_.store()) {
        const SharedPresetStore store(presets_.store());
        const PresetId id(entry.place.folder, entry.name);
        // A failed read of a preset that no longer exists falls through to the "has gone" message.
        Outcome<StoredPreset> read = store.read(id);
        if (read) {
            loaded = std::move(read->text);
            text = *loaded;
            version = read->version;
        } else if (store.exists(id)) {
            // Still there but unreadable (no permission, a folder in its place): say why.
            return concat(typographic_quote(entry.name), ": ", read.error());
        }
    }
    // An empty optional means success; any message returned is for the status bar.
    if (!text) return concat(typographic_quote(entry.name), " has gone");
    Outcome<Preset> preset = read_preset_text(*text);
    if (!preset) return concat(typographic_quote(entry.name), ": ", preset.error());
    // The listed name is the one shown and remembered, whatever the text says; SAVE writes
    // only over the version read.
    preset->name = entry.name;
    // The origin records the place and the version read, so a later save can compare against that
    // version.
    load_preset_sound(*preset,
                      {preset->name, preset->comment, entry.place, std::nullopt, {}, version});
    return std::nullopt;
}

// ---- saving ----

SaveOutcome EditorState::save_preset() {
    // The preset is named after the loaded origin, or left unnamed when there is none.
    return presets_.save(preset_from_model(presets_.origin().name.value_or("")));
}

Status EditorState::save_preset_as(std::string_view name, const std::optional<std::string>& folder,
                                   SaveMode mode) {
    return presets_.save_as(preset_from_model(std::string(name)), name, folder, mode);
}

Preset EditorState::preset_from_model(std::string name) const {
    // Product name and version are stamped only when a product has been set; otherwise they stay
    // as from_model leaves them.
    Preset preset = Preset::from_model(std::move(name), table(), model_.values());
    if (!product_name_.empty()) {
        preset.product = product_name_;
        preset.version = product_version_;
    }
    // The origin's comment is carried into saved and exported presets.
    preset.comment = presets_.origin().comment;
    return preset;
}

std::pair<std::string, std::string> EditorState::preset_text() const {
    // Without a loaded name, the exported text and its name use "Init".
    std::string name = presets_.origin().name.value_or("Init");
    std::string text = write_preset_text(preset_from_model(name), table());
    return {std::move(name), std::move(text)};
}

// ---- applying ----

void EditorState::apply_preset(const Preset& preset, PresetPlace place) {
    load_preset_sound(preset,
                      {preset.name, preset.comment, std::move(place), std::nullopt, {}, {}});
}

void EditorState::load_preset_sound(const Preset& preset, PresetOrigin after) {
    std::vector<float> values = preset_values(preset, table());
    // Each value is clamped to its own parameter spec before it reaches the model.
    for (size_t i = 0; i < values.size(); ++i) values[i] = table()[i].clamp(values[i]);
    // Edits made before go out first, and set modified as any edit does.
    flush_edits();
    // Whether the load repeats the current origin is checked before the session learns about the
    // new one.
    const bool same_preset = presets_.comes_from(after);
    // The preset-load event is pushed before the new values, which the flush below sends.
    link_->push_event(bridge::BridgeEvent::make_preset_load());
    edits_pending_ = true;
    // While loading_ is set, flush_edits does not call note_edit, so the load's own value changes
    // do not mark the preset as modified.
    loading_ = true;
    model::UndoHistory& history = model_.history();
    // The history position is kept to tell, after the group closes, whether the load recorded an
    // undo step.
    const uint64_t was_at = history.position();
    history.begin_group();
    // A load of the same values under another preset is still a step: its undo takes the bar
    // back.
    if (!same_preset) history.keep_open_group();
    model_.handle(model::EditSource::Editor).apply_values_as_edit(values);
    history.end_group();
    // This flush sends the load's value changes while loading_ is still set.
    flush_edits();
    loading_ = false;
    // The session gets the new origin and whether the history moved.
    presets_.loaded(std::move(after), history.position() != was_at);
}

// Init is a default Preset loaded with an empty origin.
void EditorState::reset_to_init() { load_preset_sound(Preset{}, {}); }

void EditorState::random_preset() {
    apply_seed(draw_seed(random_state_, last_random_category_, random_flavour_));
}

void EditorState::apply_seed(uint32_t seed) {
    SeedPreset made = seed_preset(seed, table(), random_patch_, model_.values());
    // A seeded preset has no place; its category comes from the seed.
    load_preset_sound(made.preset, {made.preset.name,
                                    made.preset.comment,
                                    PresetPlace::none(),
                                    std::move(made.category),
                                    {},
                                    {}});
}

// ---- importing ----

void EditorState::import_text(std::string_view text) {
    // Text that is not a library is imported as a single preset and applied to the sound; a
    // library goes into the user store.
    if (!is_preset_library(text)) {
        Outcome<std::string> imported = import_preset(text);
        if (imported)
            set_status(concat("Imported ", typographic_quote(*imported)));
        else
            set_failure(concat("Couldn't import: ", imported.error()));
        return;
    }
    Outcome<LibraryFile> library = read_preset_library(text);
    if (!library) {
        set_failure(concat("Couldn't import: ", library.error()));
        return;
    }
    std::optional<ProductIdentity> identity;
    // Compatibility is checked only when a product is set; the same identity is then passed to the
    // library import.
    if (!product_name_.empty()) {
        identity.emplace(product_name_, product_version_);
        Status compatible = check_preset_compat(library->product, library->version, product_name_,
                                                product_version_);
        if (!compatible) {
            set_failure(concat("Couldn't import: ", compatible.error()));
            return;
        }
    }
    if (!presets_.store()) {
        set_failure("Couldn't import: this editor keeps no user presets");
        return;
    }
    SharedPresetStore store(presets_.store());
    const ImportReport report = import_preset_library(store, *library, identity);
    // Skipped presets are not in the store: that part of the import failed.
    set_status(import_summary(report),
               report.skipped.empty() ? StatusKind::Info : StatusKind::Failure);
}

Outcome<std::string> EditorState::import_preset(std::string_view text) {
    Outcome<Preset> preset = read_preset_text(text);
    if (!preset) return fail(preset.error());
    if (!product_name_.empty()) {
        Status compatible =
            check_preset_compat(preset->product, preset->version, product_name_, product_version_);
        if (!compatible) return fail(compatible.error());
    }
    // A single imported preset is applied without a place and is not written to the store.
    apply_preset(*preset, PresetPlace::none());
    return preset->name;
}

// ---- the state's string pairs ----

StringPairs EditorState::save_extras() const {
    StringPairs pairs;
    // Only groups present in both the layout and the page list are saved.
    const size_t groups = std::min(layout_.page_groups.size(), pages_.size());
    for (size_t g = 0; g < groups; ++g)
        pairs.emplace_back(concat(PAGE_KEY_PREFIX, layout_.page_groups[g].name),
                           std::to_string(pages_[g]));
    if (presets_.origin().name) pairs.emplace_back(NAME_KEY, *presets_.origin().name);
    if (presets_.origin().comment) pairs.emplace_back(COMMENT_KEY, *presets_.origin().comment);
    if (std::optional<std::string> place_value = place_pair_value(presets_.origin().place))
        pairs.emplace_back(PLACE_KEY, std::move(*place_value));
    // The modified flag is written only when set; restore_extras treats its absence as clean.
    if (presets_.modified()) pairs.emplace_back(MODIFIED_KEY, "1");
    return pairs;
}

void EditorState::restore_extras(const StringPairs& pairs) {
    // A state without pairs leaves no stale preset identity behind; pages stay as they are.
    presets_.set_comment(std::nullopt);
    // Name, comment, place and modified are cleared first, so state without these pairs leaves no
    // old preset identity behind.
    presets_.set_name(std::nullopt);
    presets_.set_place(PresetPlace::none());
    presets_.set_modified(false);
    const std::span<const FactoryPreset> factory = presets_.factory();
    for (const auto& [key, value] : pairs) {
        const std::string_view v = value;
        if (key == NAME_KEY) {
            presets_.set_name(value);
        } else if (key == COMMENT_KEY) {
            presets_.set_comment(value);
        } else if (key == PLACE_KEY) {
            if (v.starts_with(FACTORY_PREFIX)) {
                const std::string_view category = v.substr(FACTORY_PREFIX.size());
                // A factory place is kept only when a store exists and some factory row has that
                // category; otherwise the place becomes none.
                const bool known =
                    presets_.store() &&
                    std::any_of(factory.begin(), factory.end(),
                                [&](const FactoryPreset& row) { return row.category == category; });
                presets_.set_place(known ? PresetPlace::factory(std::string(category))
                                         : PresetPlace::none());
            } else if (v.starts_with(USER_PREFIX)) {
                const std::string_view folder = v.substr(USER_PREFIX.size());
                // An empty folder means the store's root, matching what place_pair_value writes.
                presets_.set_place(PresetPlace::user(
                    folder.empty() ? std::nullopt : std::optional<std::string>(folder)));
            } else {
                presets_.set_place(PresetPlace::none());
            }
        } else if (key == MODIFIED_KEY) {
            // Only the exact text "1" restores modified; any other value clears it.
            presets_.set_modified(value == "1");
        } else if (std::string_view(key).starts_with(PAGE_KEY_PREFIX)) {
            const auto group =
                layout_.find_page_group(std::string_view(key).substr(PAGE_KEY_PREFIX.size()));
            const auto page = parse_page_number(v);
            // Unknown groups, unreadable numbers and pages beyond the group are ignored;
            // select_page pushes a page event only when the page actually changes.
            if (group && page && *page < layout_.page_groups[*group].pages.size())
                select_page(*group, *page);
        }
    }
    // The session is told the restore is done, and the snapshot is taken so the restored values do
    // not count as a change.
    presets_.restored();
    note_extras_seen();
}

bool EditorState::take_extras_changed() {
    // A change is reported once: the snapshot is renewed as soon as it is seen.
    if (!extras_differ_from_seen()) return false;
    note_extras_seen();
    return true;
}

bool EditorState::extras_differ_from_seen() const {
    const ExtrasSeen& seen = extras_seen_;
    return seen.pages != pages_ || seen.preset_name != presets_.origin().name ||
           seen.comment != presets_.origin().comment || seen.place != presets_.origin().place ||
           seen.modified != presets_.modified();
}

void EditorState::note_extras_seen() {
    // Assigning into the kept strings and vector reuses their storage.
    extras_seen_.pages = pages_;
    extras_seen_.preset_name = presets_.origin().name;
    extras_seen_.comment = presets_.origin().comment;
    extras_seen_.place = presets_.origin().place;
    extras_seen_.modified = presets_.modified();
}

}  // namespace tessiline
