#pragma once
// Where the current preset lives: a factory category, a user folder (none = the root), or
// nowhere (Init, imported, generated, or a place that was not found).
#include <cstdint>
#include <optional>
#include <string>

namespace tessiline {

struct PresetPlace {
    enum class Kind : uint8_t { None, Factory, User };
    Kind kind = Kind::None;
    std::string category;               // factory places
    std::optional<std::string> folder;  // user places; none is the root

    static PresetPlace none() { return {}; }
    static PresetPlace factory(std::string category) {
        return {Kind::Factory, std::move(category), std::nullopt};
    }
    static PresetPlace user(std::optional<std::string> folder) {
        return {Kind::User, {}, std::move(folder)};
    }
    bool is_none() const { return kind == Kind::None; }
    friend bool operator==(const PresetPlace&, const PresetPlace&) = default;
};

}  // namespace tessiline
