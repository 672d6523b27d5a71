#pragma once
// Where the editor window's keys go: an undo or redo key (queued for the window's timer to run),
// the host, or the editor's input. The window and the scripted off-screen editor
// both route by this one class, so a script meets the keys as a user in a host does. Main
// thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "tessiline-core/src/layout.hpp"
#include "tessiline/src/history_keys.hpp"

namespace tessiline::host_native {

enum class KeyRoute : uint8_t {
    Taken,  // an undo or redo key's press (queued) or the release of one: the editor keeps it
    Host,   // the host's (key pass-through)
    View,   // the editor's input
};

class KeyRouter {
public:
    // pass_through: keys the top overlay does not take go back to the host, the undo and redo
    // keys aside.
    explicit KeyRouter(bool pass_through) : pass_through_(pass_through) {}

    // One key event; key is none for a modifier key; top_takes_keys: an overlay that takes keys
    // is on top. A history key's press is queued here.
    KeyRoute route(std::optional<core::Key> key, core::Modifiers mods, bool pressed,
                   bool top_takes_keys);

    // The window's timer: hands the queued requests in order to `run`, which runs them and
    // says how many ran (it stops at one that finds the editor state busy); the rest wait for
    // the next tick. While the timer stalls the queue keeps as many requests as the history
    // holds groups and drops later ones.
    void run_queue(const std::function<size_t(std::span<const HistoryStep>)>& run);

    bool pass_through() const { return pass_through_; }
    void set_pass_through(bool on) { pass_through_ = on; }
    std::span<const HistoryStep> queued() const { return queue_; }
    // A history key's press was taken, so its release is too: the host never sees half a key.
    bool history_key_held() const { return history_key_held_; }

private:
    bool pass_through_;
    std::vector<HistoryStep> queue_;
    bool history_key_held_ = false;
};

}  // namespace tessiline::host_native
