#pragma once
// The preset text: `key = value` lines that hold one preset, as user preset files, factory
// presets, library sections and shared presets carry it. Pure functions of the main thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessiline-model/src/param.hpp"
#include "tessiline/src/outcome.hpp"

namespace tessiline {

inline constexpr std::string_view PRESET_HEADER = "# tessiline preset";
inline constexpr uint32_t PRESET_FORMAT = 1;
inline constexpr std::string_view ASSUMED_PRESET_VERSION = "0.1.0";

struct Preset {
    std::string name;
    // (CLAP id, plain value) in text order; duplicates and unknown ids stay as read.
    std::vector<std::pair<uint32_t, float>> params;
    std::optional<std::string> product;
    std::optional<std::string> version;
    std::optional<std::string> category;
    std::optional<std::string> author;
    std::optional<std::string> comment;

    // One pair per row of the table, in table order, from the current plain values.
    static Preset from_model(std::string name, std::span<const model::ParamSpec> table,
                             std::span<const float> values);

    bool operator==(const Preset&) const = default;
};

// Never fails.
std::string write_preset_text(const Preset& preset, std::span<const model::ParamSpec> table);

// The preset, or the first error met with its line number.
Outcome<Preset> read_preset_text(std::string_view text);

// Whether a preset made by (product, version) may be imported here.
Status check_preset_compat(const std::optional<std::string>& product,
                           const std::optional<std::string>& version, std::string_view this_product,
                           std::string_view this_version);

// (major, minor) of "major.minor.patch" with anything after the patch ignored.
std::optional<std::pair<uint64_t, uint64_t>> parse_version(std::string_view text);

// One plain value per row of the table for applying the preset: the first pair of the row's id,
// clamped and rounded; the default for a row without one.
std::vector<float> preset_values(const Preset& preset, std::span<const model::ParamSpec> table);

// A text value as the writer stores it: every CR and LF becomes a space, and white space at
// both ends goes (the reader would drop it).
std::string clean_preset_field(std::string_view text);

}  // namespace tessiline
