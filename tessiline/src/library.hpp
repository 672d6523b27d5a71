#pragma once
// Preset libraries: many user presets with their folders in one text. Main thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessiline/src/outcome.hpp"
#include "tessiline/src/presets.hpp"

namespace tessiline {

inline constexpr std::string_view LIBRARY_HEADER = "# tessiline preset library";
inline constexpr uint32_t LIBRARY_VERSION = 1;

struct LibraryFile {
    std::vector<std::string> empty_folders;
    // One preset per section, in file order: its id from the header and its preset text.
    std::vector<std::pair<PresetId, std::string>> sections;
    std::optional<std::string> product;
    std::optional<std::string> version;
};

struct ImportReport {
    std::vector<std::string> skipped;  // one message per item not imported, in the order met
    size_t imported = 0;
    size_t renamed = 0;
};

// (product name, version) of this editor.
using ProductIdentity = std::pair<std::string, std::string>;

// Whether the first non-blank line is the library header.
bool is_preset_library(std::string_view text);

Outcome<LibraryFile> read_preset_library(std::string_view text);

using PresetLister = std::function<std::vector<PresetFolder>()>;
using PresetGetter = std::function<std::optional<std::string>(const PresetId&)>;

struct LibraryText {
    std::string text;
    size_t count = 0;  // presets written
};

// Every listed preset whose text can be had, with the empty folders.
LibraryText write_preset_library(const PresetLister& lister, const PresetGetter& getter,
                                 const std::optional<ProductIdentity>& identity);
// The same over a store's list and load.
LibraryText write_preset_library(const PresetStore& store,
                                 const std::optional<ProductIdentity>& identity);

// Saves every section into the store, renaming clashes; each failing item is skipped with its
// message. Never fails as a whole.
ImportReport import_preset_library(PresetStore& store, const LibraryFile& library,
                                   const std::optional<ProductIdentity>& identity);

// "Imported 3 presets (1 renamed, 1 skipped: …)".
std::string import_summary(const ImportReport& report);

}  // namespace tessiline
