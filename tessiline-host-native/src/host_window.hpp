#pragma once
// A top-level X11 window as a host gives one to an editor: the parent the editor's child
// window opens in. For our host tool and tests. GUI thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tessiline-text/src/pixmap.hpp"

namespace tessiline::host_native {

class XConnection;

// The window manager's limits on a window's size (ICCCM normal hints), in pixels; an aspect
// of 0 x 0 sets none.
struct SizeHints {
    uint32_t min_width = 0, min_height = 0;
    uint32_t max_width = 0, max_height = 0;
    uint32_t aspect_width = 0, aspect_height = 0;
    bool operator==(const SizeHints&) const = default;
};

class HostWindow {
public:
    // Mapped, with a title and a size in pixels; empty with the reason in error.
    static std::unique_ptr<HostWindow> open(const std::string& title, uint32_t width,
                                            uint32_t height, std::string& error,
                                            const char* display = nullptr);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    uint32_t id() const { return window_; }
    int fd() const;
    // Handles what the server sent; false once the window was closed or the server went away.
    bool pump();
    void resize(uint32_t width, uint32_t height);
    // The size the server last gave the window (or asked for by resize).
    std::pair<uint32_t, uint32_t> size() const { return {width_, height_}; }
    void set_size_hints(const SizeHints& hints);
    // The hints the window carries now, read back from the server.
    std::optional<SizeHints> size_hints();
    // What the window shows now, children included, read back from the server.
    std::optional<text::Pixmap> capture();

private:
    HostWindow() = default;
    std::shared_ptr<XConnection> conn_;
    uint32_t window_ = 0;
    uint32_t width_ = 0, height_ = 0;
    bool closed_ = false;
};

}  // namespace tessiline::host_native
