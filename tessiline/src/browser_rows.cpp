/*
 * The browser's rows and labels are built from the factory table and a store listing, turning the
 * editor's PresetPlace into BrowserPlace and back. PresetCatalogue lowers every name once when it
 * is built, and filter then checks each row against the search needle or the selected place.
 * current_row and initial_place then find which row or place matches the editor's preset.
 */
#include "tessiline/src/browser_rows.hpp"

#include <algorithm>

#include "tessiline/src/unicode.hpp"

namespace tessiline {

std::optional<BrowserPlace> BrowserPlace::of(const PresetPlace& place) {
    // No default case, so every Kind has to be handled here; None falls through to nullopt.
    switch (place.kind) {
        case PresetPlace::Kind::Factory:
            return factory(place.category);
        case PresetPlace::Kind::User:
            return user(place.folder);
        case PresetPlace::Kind::None:
            break;
    }
    return std::nullopt;
}

PresetPlace BrowserPlace::preset_place() const {
    // A factory place keeps only its category, and a user place only its folder.
    return kind == Kind::Factory ? PresetPlace::factory(category) : PresetPlace::user(folder);
}

std::string place_text(const BrowserPlace& place) {
    if (place.kind == BrowserPlace::Kind::Factory) return "Factory \u00b7 " + place.category;
    return "User \u00b7 " + (place.folder ? *place.folder : std::string(ROOT_FOLDER_LABEL));
}

std::vector<FolderRow> folder_rows(std::span<const FactoryPreset> factory,
                                   std::span<const PresetFolder> listing) {
    std::vector<FolderRow> rows;
    std::vector<std::string_view> categories;
    // A linear search keeps the first-appearance order. The views point into the factory table
    // until they are copied into strings below.
    for (const FactoryPreset& preset : factory)
        if (std::find(categories.begin(), categories.end(), preset.category) == categories.end())
            categories.push_back(preset.category);
    // With no factory presets the FACTORY header is left out, but USER and the new-folder row
    // always appear.
    if (!categories.empty()) {
        rows.push_back(FolderRow::header_row(FACTORY_HEADER));
        for (const std::string_view category : categories)
            rows.push_back(FolderRow::place_row(BrowserPlace::factory(std::string(category))));
    }
    rows.push_back(FolderRow::header_row(USER_HEADER));
    for (const PresetFolder& entry : listing)
        rows.push_back(FolderRow::place_row(BrowserPlace::user(entry.folder)));
    rows.push_back(FolderRow::new_folder_row());
    return rows;
}

std::string folder_row_label(const FolderRow& row) {
    switch (row.kind) {
        case FolderRow::Kind::Header:
            return std::string(row.header);
        case FolderRow::Kind::NewFolder:
            return "   " + std::string(NEW_FOLDER_LABEL);
        case FolderRow::Kind::Place:
            break;
    }
    const BrowserPlace& p = row.place;
    if (p.kind == BrowserPlace::Kind::Factory) return "   " + p.category;
    return "   " + (p.folder ? *p.folder : std::string(ROOT_FOLDER_LABEL));
}

std::vector<uint8_t> folder_row_flags(std::span<const FolderRow> rows) {
    std::vector<uint8_t> flags;
    flags.reserve(rows.size());
    // 1 marks a header, 0 everything else, one flag per row in order.
    for (const FolderRow& row : rows) flags.push_back(row.kind == FolderRow::Kind::Header ? 1 : 0);
    return flags;
}

std::vector<PresetRow> all_presets(std::span<const FactoryPreset> factory,
                                   std::span<const PresetFolder> listing) {
    std::vector<PresetRow> rows;
    // The exact total is counted first, so the vector allocates once.
    size_t count = factory.size();
    for (const PresetFolder& entry : listing) count += entry.names.size();
    rows.reserve(count);
    for (const FactoryPreset& preset : factory)
        rows.push_back(
            {std::string(preset.name), BrowserPlace::factory(std::string(preset.category))});
    for (const PresetFolder& entry : listing)
        for (const std::string& name : entry.names)
            rows.push_back({name, BrowserPlace::user(entry.folder)});
    return rows;
}

std::string preset_row_label(const PresetRow& row, bool searching) {
    if (!searching) return row.name;
    return row.name + "  \u00b7  " + place_text(row.place);
}

std::string search_needle(std::string_view search) {
    return std::string(trim_white_space(unicode_lower(search)));
}

PresetCatalogue::PresetCatalogue(std::span<const FactoryPreset> factory,
                                 std::span<const PresetFolder> listing)
    : rows_(all_presets(factory, listing)) {
    // lower_[i] is the lowered name of rows_[i]; filter depends on the two staying the same
    // length.
    lower_.reserve(rows_.size());
    for (const PresetRow& row : rows_) lower_.push_back(unicode_lower(row.name));
}

std::vector<PresetRow> PresetCatalogue::filter(std::string_view search,
                                               const BrowserPlace& selected) const {
    const std::string needle = search_needle(search);
    std::vector<PresetRow> kept;
    for (size_t i = 0; i < rows_.size(); ++i) {
        // A search of white space alone trims to an empty needle and falls back to the selected
        // place. Matching looks only at the name, never at the place text.
        const bool keep = needle.empty() ? rows_[i].place == selected
                                         : lower_[i].find(needle) != std::string::npos;
        if (keep) kept.push_back(rows_[i]);
    }
    return kept;
}

std::optional<size_t> current_row(std::span<const PresetRow> rows,
                                  const std::optional<std::string>& name,
                                  const PresetPlace& place) {
    if (!name) return std::nullopt;
    // wanted is empty only for the nowhere place, and then any place matches.
    const std::optional<BrowserPlace> wanted = BrowserPlace::of(place);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == *name && (!wanted || rows[i].place == *wanted)) return i;
    return std::nullopt;
}

BrowserPlace initial_place(const PresetPlace& place, const std::optional<std::string>& name,
                           std::span<const FactoryPreset> factory, std::span<const PresetRow> all) {
    // The editor's own place always wins, even when no row lives there.
    if (auto p = BrowserPlace::of(place)) return *p;
    if (name)
        for (const PresetRow& row : all)
            if (row.name == *name) return row.place;
    if (!factory.empty()) return BrowserPlace::factory(std::string(factory.front().category));
    return BrowserPlace::root();
}

}  // namespace tessiline
