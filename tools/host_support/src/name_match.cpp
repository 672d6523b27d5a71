/*
 * Compares and ranks names with only the letters A-Z folded to lower case. Bytes outside A-Z,
 * including those of multi-byte UTF-8, must match exactly. closest_names scores every candidate
 * with edit_distance and keeps the nearest few.
 */
#include "tools/host_support/src/name_match.hpp"

#include <algorithm>
#include <numeric>

namespace polymobbet::host {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equals_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

size_t edit_distance(std::string_view a, std::string_view b) {
    // One row of the classic table at a time.
    std::vector<size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), size_t{0});
    for (size_t i = 1; i <= a.size(); ++i) {
        // diagonal holds the previous row's value at j-1 before that slot is overwritten. row[0]
        // becomes i because turning i bytes of a into nothing takes i deletions. For "cat" against
        // "Cart" the result is 1, a single insertion.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const size_t replace =
                diagonal + (ascii_lower(a[i - 1]) == ascii_lower(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, replace});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> closest_names(std::string_view wanted,
                                       const std::vector<std::string>& candidates, size_t count) {
    std::vector<std::pair<size_t, size_t>> ranked;  // (distance, position)
    ranked.reserve(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i)
        ranked.emplace_back(edit_distance(wanted, candidates[i]), i);
    // The stable sort keeps candidates of equal distance in their given order, and a count of 0
    // returns nothing.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> names;
    for (size_t i = 0; i < ranked.size() && names.size() < count; ++i)
        names.push_back(candidates[ranked[i].second]);
    return names;
}

}  // namespace polymobbet::host
