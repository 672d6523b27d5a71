#pragma once
// The editor's undo and redo keys, which its window queues as requests for its timer to run.
// Any thread (no state).
#include <cstdint>
#include <optional>

#include "tessiline-core/src/layout.hpp"

namespace tessiline {

// The byte values are the request queue's.
enum class HistoryStep : uint8_t { Undo = 0, Redo = 1 };

// Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo. The letter is the one the keyboard layout gives,
// in either case: Shift, not the letter's case, tells Ctrl+Z from Ctrl+Shift+Z, so Caps Lock
// changes nothing. With Alt held the keys are someone else's.
std::optional<HistoryStep> history_step(core::Key key, core::Modifiers mods);

// Whether a key carries a letter of the history keys (z or y, either case): the release of a key
// whose press was taken as one.
bool is_history_letter(core::Key key);

}  // namespace tessiline
