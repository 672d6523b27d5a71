#pragma once
// The presenter: puts the composed frame into an X11 window, whole or by damage rectangles.
// The surface buffer holds one 0x00RRGGBB word per pixel, rows top-down; it lives in MIT-SHM
// shared memory where the server offers it, else in our memory and goes out by xcb_put_image,
// split so that no request exceeds the server's maximum request length. GUI thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tessiline-host-native/src/shell.hpp"

namespace tessiline::host_native {

class XConnection;

// The surface word of a frame pixel: red, green and blue kept, alpha dropped.
inline uint32_t surface_word(uint32_t argb32) { return argb32 & 0x00ffffffu; }

class X11Presenter : public FramePresenter {
public:
    enum class Transport : uint8_t { Auto, PutImage };

    static std::unique_ptr<X11Presenter> create(std::shared_ptr<XConnection> conn, uint32_t window,
                                                Error& error,
                                                Transport transport = Transport::Auto);
    ~X11Presenter() override;
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    // Zero sides break an internal rule; sizes beyond what X windows take fail.
    Error resize(uint32_t width, uint32_t height) override;
    Result present(const text::Pixmap& pixmap, const std::vector<core::DeviceRect>& rects,
                   bool full, bool again) override;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    const uint32_t* buffer() const { return pixels_; }

private:
    friend struct PresenterProbe;  // tests
    X11Presenter() = default;
    void release_buffer();
    void write_rect(const text::Pixmap& pixmap, const core::DeviceRect& r);
    void put(const core::DeviceRect& r);

    std::shared_ptr<XConnection> conn_;
    uint32_t window_ = 0;
    uint32_t gc_ = 0;
    Transport transport_ = Transport::Auto;
    uint32_t width_ = 0, height_ = 0;
    enum class State : uint8_t { Unsized, Sized, Presented } state_ = State::Unsized;
    uint32_t* pixels_ = nullptr;
    std::vector<uint32_t> own_pixels_;
    std::vector<uint32_t> scratch_;
    uint32_t shm_seg_ = 0;
    void* shm_addr_ = nullptr;
    uint64_t request_limit_ = 0;
    size_t last_requests_ = 0;
};

// The window's pixels as surface words (what the server shows), rows top-down; empty when
// the server would not give them.
std::optional<std::vector<uint32_t>> read_window_pixels(XConnection& conn, uint32_t window,
                                                        int32_t x, int32_t y, uint32_t width,
                                                        uint32_t height);

}  // namespace tessiline::host_native
