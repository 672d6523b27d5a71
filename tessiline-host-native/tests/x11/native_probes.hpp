#pragma once
// What the X11 tests read and set inside the presenter, the prompt and the window, beyond what
// the editor uses of them.
#include <cstdint>
#include <memory>

#include "tessiline-host-native/src/present.hpp"
#include "tessiline-host-native/src/prompt.hpp"
#include "tessiline-host-native/src/window.hpp"

namespace tessiline::host_native {

struct PresenterProbe {
    // Requests the last present sent; the tests lower the request limit to see the split.
    static size_t last_request_count(const X11Presenter& p) { return p.last_requests_; }
    static void set_request_limit(X11Presenter& p, uint64_t bytes) { p.request_limit_ = bytes; }
};

struct PromptProbe {
    // The X11 window of the last prompt opened (0 when none or gone).
    static uint32_t last_window(const NativePrompt& p) { return p.last_window(); }
};

struct WindowProbe {
    static X11Shell* shell(NativeWindow& w) { return w.shell_.get(); }
};

}  // namespace tessiline::host_native
