#pragma once
// The preset browser's context menus and what they open: the rename fields, the "Move to…" menu
// and the delete confirmations, each a modal overlay of its own above the browser. Every final
// step makes one store call with the browser's library borrowed for writing, writes its outcome
// there (message, place to select, changed flag) and keeps the editor's preset identity in step
// with the store: a renamed or moved current preset stays current under its new name or place,
// a deleted one keeps the sound and is placed nowhere. GUI thread only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tessiline/src/browser.hpp"
#include "tessiline/src/dialog.hpp"
#include "tessiline/src/textfield.hpp"

namespace tessiline {

inline constexpr float CONTEXT_MENU_WIDTH = 150.0f;

// A menu of n rows, 150 wide and 18 n + 6 high, at an anchor: kept 2 points inside the area
// horizontally; below the anchor when it fits above the area's bottom (less 2), else above it
// and never closer than 2 points to the area's top.
core::Rect context_menu_rect(core::Point anchor, uint64_t rows, std::pair<float, float> area);

// The first listing entry of a named folder (byte for byte), or null.
const PresetFolder* find_folder_entry(std::span<const PresetFolder> listing,
                                      std::string_view folder);

// "Delete “{}”?", "Delete “{}” and its preset?" or "Delete “{}” and its {} presets?".
std::string delete_folder_question(std::string_view folder, size_t presets);

// The final steps. The preset's place is where the browser showed it.
TextField::Commit rename_preset_commit(SharedBrowserLibrary library, PresetId id,
                                       BrowserPlace place);
TextField::Commit rename_folder_commit(SharedBrowserLibrary library, std::string old_name,
                                       bool follow);
ConfirmDialog::Confirm delete_preset_confirmed(SharedBrowserLibrary library, PresetId id,
                                               BrowserPlace place);
ConfirmDialog::Confirm delete_folder_confirmed(SharedBrowserLibrary library, std::string folder);

}  // namespace tessiline
