#include "tessiline-host-native/src/key_routing.hpp"

#include <algorithm>

#include "tessiline-model/src/model.hpp"

namespace tessiline::host_native {

KeyRoute KeyRouter::route(std::optional<core::Key> key, core::Modifiers mods, bool pressed,
                          bool top_takes_keys) {
    // The undo and redo keys are the editor's whenever the top overlay does not take keys,
    // with key pass-through on as well.
    if (top_takes_keys) return KeyRoute::View;
    if (key && pressed) {
        if (const auto step = history_step(*key, mods)) {
            if (queue_.size() < model::UndoHistory::LIMIT) queue_.push_back(*step);
            history_key_held_ = true;
            return KeyRoute::Taken;
        }
    } else if (key && history_key_held_ && is_history_letter(*key)) {
        history_key_held_ = false;
        return KeyRoute::Taken;
    }
    return pass_through_ ? KeyRoute::Host : KeyRoute::View;
}

void KeyRouter::run_queue(const std::function<size_t(std::span<const HistoryStep>)>& run) {
    if (queue_.empty()) return;
    const size_t ran = std::min(run(queue_), queue_.size());
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(ran));
}

}  // namespace tessiline::host_native
