#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace polymobbet::host {

// Equal when the texts match with the letters A-Z folded.
bool equals_ascii_case(std::string_view a, std::string_view b);

// Edits (insert, delete, replace one byte) from a to b, with the letters A-Z folded.
size_t edit_distance(std::string_view a, std::string_view b);

// Up to `count` candidates nearest to `wanted` by edit distance, ties in the given order.
std::vector<std::string> closest_names(std::string_view wanted,
                                       const std::vector<std::string>& candidates, size_t count);

}  // namespace polymobbet::host
