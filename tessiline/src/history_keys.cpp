/*
 * Maps a key and its modifiers to an undo or redo step, matching the letter in either case.
 */
#include "tessiline/src/history_keys.hpp"

namespace tessiline {

namespace {

bool is_letter(core::Key key, char32_t lower) {
    // lower - 0x20 is the ASCII upper-case form, which holds for the two letters passed here.
    return key == core::Key::character(lower) || key == core::Key::character(lower - 0x20);
}

}  // namespace

std::optional<HistoryStep> history_step(core::Key key, core::Modifiers mods) {
    if (!(mods.control || mods.command) || mods.alt) return std::nullopt;
    if (is_letter(key, U'z')) return mods.shift ? HistoryStep::Redo : HistoryStep::Undo;
    if (is_letter(key, U'y') && !mods.shift) return HistoryStep::Redo;
    return std::nullopt;
}

bool is_history_letter(core::Key key) { return is_letter(key, U'z') || is_letter(key, U'y'); }

}  // namespace tessiline
