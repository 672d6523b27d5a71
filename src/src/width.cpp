/*
 * Builds the Width help text: how many voices each stack has, how many stacks fit in the engine's
 * sounding voices, and how many voices are left dark.
 */
#include "src/src/width.hpp"

#include <algorithm>
#include <cmath>

#include "curves/src/param_index.hpp"
#include "engine/src/allocation.hpp"

namespace polymobbet {

namespace {
// The engine's limits: how many voices sound at once, and how many one note stacks at most.
constexpr int SOUNDING = static_cast<int>(engine::MAX_SOUNDING);
constexpr int MAX_STACK = static_cast<int>(engine::MAX_STACK);
}  // namespace

std::optional<std::string> width_text(const tessiline::model::ParamModel& model) {
    const float width = std::round(model.value(curves::WIDTH));
    // Width w gives w + 1 voices, capped at MAX_STACK and floored at 1 for negative values; a NaN
    // width fails both tests and gives 1.
    const int voices = width >= static_cast<float>(MAX_STACK - 1) ? MAX_STACK
                       : width >= 0.0f                            ? static_cast<int>(width) + 1
                                                                  : 1;
    const bool solo = model.value(curves::MODE) >= 0.5f;
    // Solo mode plays a single stack; otherwise integer division fits whole stacks only, and the
    // remainder becomes the dark count below.
    const int stacks = solo ? 1 : SOUNDING / voices;
    std::string text = std::string(model.table()[curves::WIDTH].name) + "  " +
                       std::to_string(stacks) + " stack" + (stacks == 1 ? "" : "s") + " of " +
                       std::to_string(voices) + " voice" + (voices == 1 ? "" : "s");
    if (const int dark = SOUNDING - stacks * voices; dark != 0)
        text += ", " + std::to_string(dark) + " dark";
    if (solo) text += " (SOLO)";
    return text;
}

}  // namespace polymobbet
