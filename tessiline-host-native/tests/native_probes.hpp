#pragma once
// What the tests read and set inside the presenter, the prompt, the window and the preset
// dialogs, beyond what the editor uses of them.
#include <cstdint>
#include <memory>
#include <optional>

#include "tessiline-host-native/src/present.hpp"
#include "tessiline-host-native/src/preset_io.hpp"
#include "tessiline-host-native/src/prompt.hpp"
#include "tessiline-host-native/src/window.hpp"

namespace tessiline::host_native {

struct PresenterProbe {
    // Requests the last present sent; the tests lower the request limit to see the split.
    static size_t last_request_count(const X11Presenter& p) { return p.last_requests_; }
    static void set_request_limit(X11Presenter& p, uint64_t bytes) { p.request_limit_ = bytes; }
    static bool uses_shm(const X11Presenter& p) { return p.shm_seg_ != 0; }
};

struct PromptProbe {
    // The X11 window of the last prompt opened (0 when none or gone).
    static uint32_t last_window(const NativePrompt& p) { return p.last_window(); }
};

struct WindowProbe {
    static X11Shell* shell(NativeWindow& w) { return w.shell_.get(); }
    // 0: nothing owed, 1: damage to draw, 2: a full redraw.
    static uint8_t redraw_level(const WindowState& s) { return s.redraw_level_; }
    static double last_tick(const WindowState& s) { return s.last_tick_; }
    static bool render_pending(const WindowHandler& h) { return h.render_pending_; }
    static const std::optional<ShellSize>& pending_resize(const WindowHandler& h) {
        return h.pending_resize_;
    }
};

struct PresetIoProbe {
    static bool pending(const NativePresetIo& io) { return io.pending_.has_value(); }
    // The running dialog's process id.
    static std::optional<int> dialog_pid(const NativePresetIo& io) {
        if (!io.pending_ || !io.pending_->dialog.process().running()) return std::nullopt;
        return io.pending_->dialog.process().pid();
    }
};

}  // namespace tessiline::host_native
