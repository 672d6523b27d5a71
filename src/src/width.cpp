#include "src/src/width.hpp"

#include <algorithm>
#include <cmath>

#include "curves/src/param_index.hpp"

namespace polymobbet {

namespace {
constexpr int NOTE_VOICES = 16;
}  // namespace

std::optional<std::string> width_text(const tessiline::model::ParamModel& model) {
    const float width = std::round(model.value(curves::WIDTH));
    const int voices = width >= 15.0f ? 16 : width >= 0.0f ? static_cast<int>(width) + 1 : 1;
    const bool solo = model.value(curves::MODE) >= 0.5f;
    const int stacks = solo ? 1 : NOTE_VOICES / voices;
    std::string text = std::string(model.table()[curves::WIDTH].name) + "  " +
                       std::to_string(stacks) + " stack" + (stacks == 1 ? "" : "s") + " of " +
                       std::to_string(voices) + " voice" + (voices == 1 ? "" : "s");
    if (const int dark = NOTE_VOICES - stacks * voices; dark != 0)
        text += ", " + std::to_string(dark) + " dark";
    if (solo) text += " (SOLO)";
    return text;
}

}  // namespace polymobbet
