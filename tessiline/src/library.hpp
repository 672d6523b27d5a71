#pragma once
// Preset libraries: many user presets with their folders in one text. Main thread, but for
// read_preset_file.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessiline-model/src/param.hpp"
#include "tessiline/src/outcome.hpp"
#include "tessiline/src/presets.hpp"

namespace tessiline {

inline constexpr std::string_view LIBRARY_HEADER = "# tessiline preset library";
inline constexpr uint32_t LIBRARY_VERSION = 1;
// The most a library (or a preset) text may hold. The reader refuses more and the writer never
// writes more, so whatever is exported can be imported again.
inline constexpr size_t MAX_LIBRARY_BYTES = size_t{64} << 20;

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

// Refuses a text larger than MAX_LIBRARY_BYTES.
Outcome<LibraryFile> read_preset_library(std::string_view text);

// A preset or library file that comes in from outside (a drop, the Import dialog, the host's
// commands), read whole as UTF-8 text of at most MAX_LIBRARY_BYTES, or the reason it cannot be:
// every way in takes the same files and says the same. Only a regular file is read, and a FIFO
// never blocks. Any thread; blocks on the file system.
Outcome<std::string> read_preset_file(const std::string& path);

// Signs that a library text was cut short, one message each: its last line has no line end
// (the writer ends every line), or a section made by this product stops before the last of
// the table's parameters (the editor writes them all, in table order).
std::vector<std::string> truncation_signs(std::string_view text, const LibraryFile& library,
                                          std::string_view product,
                                          std::span<const model::ParamSpec> table);

using PresetLister = std::function<std::vector<PresetFolder>()>;
// A preset's text, or why it cannot be had.
using PresetGetter = std::function<Outcome<std::string>(const PresetId&)>;

struct LibraryText {
    std::string text;
    size_t count = 0;  // presets written
    // One message per preset left out and why ("“{}”: {}"), in the order met.
    std::vector<std::string> left_out;
};

struct LibraryListing {
    // Every folder of the store's listing, each with only the presets a library takes.
    std::vector<PresetFolder> folders;
    // What the store's listing leaves out, then each listed preset a library would not take.
    std::vector<std::string> left_out;
};

// What an export of the store would hold and leave out, by the export's own rule, without
// building the library text.
LibraryListing library_listing(const PresetStore& store);

// Every listed preset whose text can be had and reads as a preset, with the empty folders.
// Fails, having built no more than the limit, when the text would pass MAX_LIBRARY_BYTES: what
// could not be imported again is never written.
Outcome<LibraryText> write_preset_library(const PresetLister& lister, const PresetGetter& getter,
                                          const std::optional<ProductIdentity>& identity);
// The same over a store's list and read_text; what the store's listing leaves out comes first
// among the left out.
Outcome<LibraryText> write_preset_library(const PresetStore& store,
                                          const std::optional<ProductIdentity>& identity);

// Saves every section into the store, renaming clashes; each failing item is skipped with its
// message. Never fails as a whole. Nothing is ever replaced: a name another writer takes while
// the import runs is a clash like any other. The store is flushed at the end.
ImportReport import_preset_library(PresetStore& store, const LibraryFile& library,
                                   const std::optional<ProductIdentity>& identity);

// "Imported 3 presets (1 renamed, 1 skipped: …)".
std::string import_summary(const ImportReport& report);

}  // namespace tessiline
