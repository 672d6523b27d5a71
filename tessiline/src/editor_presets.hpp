#pragma once
// The editor's preset actions and the preset part of the saved state: the step list over the
// factory rows and the user store, and the texts of the state's string pairs. The actions
// themselves are members of EditorState; saving and following the store are PresetSession's.
// Main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessiline/src/preset_place.hpp"

namespace tessiline {

// The state's string-pair keys.
inline constexpr std::string_view PAGE_KEY_PREFIX = "page.";
inline constexpr std::string_view NAME_KEY = "preset.name";
inline constexpr std::string_view COMMENT_KEY = "preset.comment";
inline constexpr std::string_view PLACE_KEY = "preset.place";
inline constexpr std::string_view MODIFIED_KEY = "preset.modified";

// One row of the step list: a factory or user place and a preset name.
struct PresetEntry {
    PresetPlace place;
    std::string name;

    bool operator==(const PresetEntry&) const = default;
};

// A page number of a page pair: an optional "+", then decimal digits only, at most 65535.
std::optional<uint16_t> parse_page_number(std::string_view text);

// "factory:{category}" or "user:{folder}" (empty for the root); none for no place.
std::optional<std::string> place_pair_value(const PresetPlace& place);

}  // namespace tessiline
