#pragma once
// What the preset browser's two columns show: places (the factory categories and the user
// folders), the rows of both columns, their labels, the search over every place, and which rows
// are current. Pure functions of the factory table and a store listing; any thread, though the
// browser uses them on the GUI thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessiline/src/preset_place.hpp"
#include "tessiline/src/presets.hpp"

namespace tessiline {

// How the browser shows the root user folder.
inline constexpr std::string_view ROOT_FOLDER_LABEL = "Uncategorised";
inline constexpr std::string_view FACTORY_HEADER = "FACTORY";
inline constexpr std::string_view USER_HEADER = "USER";
inline constexpr std::string_view NEW_FOLDER_LABEL = "+ New Folder";

// Where presets live as the browser addresses them: a factory category or a user folder (none
// is the root). The editor's PresetPlace without its nowhere case.
struct BrowserPlace {
    enum class Kind : uint8_t { Factory, User };
    Kind kind = Kind::User;
    std::string category;               // factory places
    std::optional<std::string> folder;  // user places; none is the root

    static BrowserPlace factory(std::string category) {
        return {Kind::Factory, std::move(category), std::nullopt};
    }
    static BrowserPlace user(std::optional<std::string> folder) {
        return {Kind::User, {}, std::move(folder)};
    }
    static BrowserPlace root() { return user(std::nullopt); }
    // None for the nowhere place.
    static std::optional<BrowserPlace> of(const PresetPlace& place);

    bool is_user() const { return kind == Kind::User; }
    // A user folder other than the root.
    bool is_named_folder() const { return kind == Kind::User && folder.has_value(); }
    PresetPlace preset_place() const;
    // Same kind and the same texts byte for byte (two roots are equal).
    friend bool operator==(const BrowserPlace&, const BrowserPlace&) = default;
};

// "Factory · {category}" or "User · {folder}" ("Uncategorised" for the root).
std::string place_text(const BrowserPlace& place);

// One row of the folder column: a section title, a place, or the row that makes a folder.
struct FolderRow {
    enum class Kind : uint8_t { Header, Place, NewFolder };
    Kind kind = Kind::Header;
    std::string_view header;  // headers: FACTORY_HEADER or USER_HEADER
    BrowserPlace place;       // places

    static FolderRow header_row(std::string_view text) { return {Kind::Header, text, {}}; }
    static FolderRow place_row(BrowserPlace place) { return {Kind::Place, {}, std::move(place)}; }
    static FolderRow new_folder_row() { return {Kind::NewFolder, {}, {}}; }

    bool is_place(const BrowserPlace& p) const { return kind == Kind::Place && place == p; }
    bool is_named_folder() const { return kind == Kind::Place && place.is_named_folder(); }
    friend bool operator==(const FolderRow&, const FolderRow&) = default;
};

// One row of the preset column.
struct PresetRow {
    std::string name;
    BrowserPlace place;

    // The store's identity of a user row (name, folder).
    PresetId id() const { return PresetId(place.folder, name); }
    friend bool operator==(const PresetRow&, const PresetRow&) = default;
};

// The folder column: "FACTORY" and the distinct factory categories in order of first
// appearance (when there is one), "USER", one row per listing entry in listing order (the root
// first), then the new-folder row.
std::vector<FolderRow> folder_rows(std::span<const FactoryPreset> factory,
                                   std::span<const PresetFolder> listing);
// Headers as they are; every other row indented by three spaces.
std::string folder_row_label(const FolderRow& row);
// List row flags: headers dim, everything else normal.
std::vector<uint8_t> folder_row_flags(std::span<const FolderRow> rows);

// Every factory preset in table order, then every user preset in listing order.
std::vector<PresetRow> all_presets(std::span<const FactoryPreset> factory,
                                   std::span<const PresetFolder> listing);
// The name alone; while a search is typed (any text, spaces included), "{name}  ·  {place}".
std::string preset_row_label(const PresetRow& row, bool searching);

// What a search looks for: its Unicode lower-case form, Unicode white space trimmed at both
// ends. Invalid UTF-8 reads as U+FFFD.
std::string search_needle(std::string_view search);

// Every preset with the lower-case form of its name, made once per listing, so that each
// keystroke of a search only compares.
class PresetCatalogue {
public:
    PresetCatalogue() = default;
    PresetCatalogue(std::span<const FactoryPreset> factory, std::span<const PresetFolder> listing);

    const std::vector<PresetRow>& rows() const { return rows_; }
    // With a non-empty needle, the rows of every place whose lower-case name contains it;
    // else the rows of the selected place. In catalogue order.
    std::vector<PresetRow> filter(std::string_view search, const BrowserPlace& selected) const;

private:
    std::vector<PresetRow> rows_;
    std::vector<std::string> lower_;
};

// The row that shows the editor's current preset: the first whose name equals the editor's
// byte for byte and whose place is the editor's (any place when the editor's is nowhere).
// None without a name or a match.
std::optional<size_t> current_row(std::span<const PresetRow> rows,
                                  const std::optional<std::string>& name, const PresetPlace& place);

// The place a browser opens at: the editor's place; else, for a preset placed nowhere, the place
// of the first preset of that name (factory rows first); else the first factory category; else
// the root.
BrowserPlace initial_place(const PresetPlace& place, const std::optional<std::string>& name,
                           std::span<const FactoryPreset> factory, std::span<const PresetRow> all);

}  // namespace tessiline
