#pragma once
// The random-name word lists: ASCII words of 3 to 9 letters, capitalised, each list in
// ascending byte order without repeats. A word is picked by index, so changing a list renames
// every random preset.
#include <array>
#include <string_view>

namespace polymobbet {

inline constexpr size_t ADJECTIVE_COUNT = 824;
inline constexpr size_t NOUN_COUNT = 193;

extern const std::array<std::string_view, ADJECTIVE_COUNT> ADJECTIVES;
extern const std::array<std::string_view, NOUN_COUNT> NOUNS;

}  // namespace polymobbet
