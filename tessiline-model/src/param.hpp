#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessiline::model {

enum class ParamKind : uint8_t { Continuous = 0, Stepped = 1, Toggle = 2 };

// Bipolar maps like Linear; controls draw their arc from the middle.
enum class ParamScale : uint32_t { Linear = 0, Bipolar = 1, Skewed = 2, SymmetricSkew = 3 };

using DisplayFn = float (*)(float);

inline constexpr uint32_t NO_PARAM_ID = 0xFFFFFFFFu;

// One parameter. A constant record: the table that holds it owns the strings and label arrays.
// Plain values are in the parameter's own units; stepped values are label indices, toggles 0 or 1.
// All operations are pure; clamp and the normalised maps never allocate (any thread).
struct ParamSpec {
    ParamKind kind;
    std::span<const std::string_view> labels;  // empty = none ("Off"/"On" for toggles)
    ParamScale scale;
    float centre;
    std::string_view name;
    std::string_view unit;
    DisplayFn to_display;  // nullptr = the number is shown as stored
    DisplayFn from_display;
    float min, max, default_value;
    uint32_t id;
    bool automatable;
    uint8_t decimals;

    // Limits to min..max and rounds non-continuous kinds (halves away from zero). NaN stays NaN.
    // Any thread.
    float clamp(float plain) const;
    // 0..1 → plain, clamped and rounded. A NaN position counts as 0. Any thread.
    float from_normalized(float x) const;
    // plain → 0..1; 0 for an empty range or a NaN value. Any thread.
    float to_normalized(float plain) const;
    // Value text: a label, or the (displayed) number with `decimals` digits and the unit.
    // Infinities read "inf"/"-inf", NaN reads "nan", each followed by the unit.
    // Any thread, but allocates: not for the audio thread.
    std::string format(float plain) const;
    // Value from text: a label (ASCII case ignored) or a decimal number followed by nothing,
    // the unit, or its scaled form ("k"/"kHz" on Hz, "ms" on s), case ignored; then mapped
    // back through from_display. Any other text gives nothing, never NaN or an infinity.
    // Any thread; does not allocate.
    std::optional<float> parse(std::string_view text) const;
    // Stepped: the number of labels; toggles: 2; continuous: the labels given (normally 0).
    uint32_t label_count() const;
    // Label i ("Off"/"On" for toggles without labels); empty past the end.
    std::string_view label(uint32_t i) const;
};

// One value per row, in table order: the defaults clamped and rounded. Any thread (allocates).
std::vector<float> default_values(std::span<const ParamSpec> table);

// One value per row: the first pair with the row's id, clamped and rounded, else the default
// as stored. Pairs whose id names no row, and values that are not finite, are ignored. Any thread
// (allocates).
std::vector<float> values_from_pairs(std::span<const ParamSpec> table,
                                     std::span<const std::pair<uint32_t, float>> id_value_pairs);

}  // namespace tessiline::model
