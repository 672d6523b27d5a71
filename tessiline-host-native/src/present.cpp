/*
 * X11Presenter copies a composed Pixmap into a 32-bit surface buffer and sends that buffer to an X
 * window. create makes a graphics context, and resize must run before present. resize places the
 * buffer in a MIT-SHM segment the server has attached, or otherwise in an owned vector. present
 * converts the damaged rectangles through write_rect, and put then sends them: one shared-memory
 * put each, or xcb_put_image pieces that fit the request limit. state_ goes Unsized, Sized,
 * Presented, and a present without a successful one since the last size change sends the whole
 * frame. read_window_pixels reads an area of a window back as surface words.
 */
#include "tessiline-host-native/src/present.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-host-native/src/x11_connection.hpp"

namespace tessiline::host_native {

namespace {
// X windows and images are at most 32767 pixels a side.
constexpr uint32_t MAX_SIDE = 32767;
// Bytes of a PutImage request ahead of its pixel data, taken off the request limit to get the room
// left for pixels.
constexpr uint64_t PUT_IMAGE_HEADER = 24;

// Works in 64 bits so x + w cannot overflow, and treats negative sides as zero. For example, r =
// {-10, 5, 30, 4} on a 16-wide surface gives x0 = 0 and x1 = min(20, 16) = 16, so the result is
// {0, 5, 16, 4}. An empty intersection keeps the clamped origin with zero sides.
core::DeviceRect clip(const core::DeviceRect& r, uint32_t width, uint32_t height) {
    const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{r.x} + std::max(r.w, 0), width);
    const int64_t y1 = std::min<int64_t>(int64_t{r.y} + std::max(r.h, 0), height);
    if (x1 <= x0 || y1 <= y0) return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), 0, 0};
    return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
            static_cast<int32_t>(y1 - y0)};
}
}  // namespace

std::unique_ptr<X11Presenter> X11Presenter::create(std::shared_ptr<XConnection> conn,
                                                   uint32_t window, Error& error,
                                                   Transport transport) {
    if (!conn || conn->broken()) {
        error = "the X server closed the connection";
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<X11Presenter> p(new X11Presenter());
    p->conn_ = std::move(conn);
    p->window_ = window;
    p->transport_ = transport;
    xcb_connection_t* raw = p->conn_->raw();
    p->gc_ = xcb_generate_id(raw);
    // With graphics exposures off, requests on this context generate no GraphicsExpose or NoExpose
    // events.
    const uint32_t no_exposures = 0;
    // The checked request waits for the server, so a failure is known before create returns.
    xcb_generic_error_t* err = xcb_request_check(
        raw, xcb_create_gc_checked(raw, p->gc_, window, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures));
    if (err) {
        error = "could not make a drawing context for the window (X error " +
                std::to_string(err->error_code) + ")";
        std::free(err);
        // The destructor runs on return, and a zero gc_ stops it from freeing an id the server
        // never created.
        p->gc_ = 0;
        return nullptr;
    }
    return p;
}

X11Presenter::~X11Presenter() {
    release_buffer();
    if (gc_ && !conn_->broken()) xcb_free_gc(conn_->raw(), gc_);
    conn_->flush();
}

// Detaches from the server before unmapping locally; pixels_ stays null until the next resize.
void X11Presenter::release_buffer() {
    if (shm_seg_) {
        if (!conn_->broken()) xcb_shm_detach(conn_->raw(), shm_seg_);
        shm_seg_ = 0;
    }
    if (shm_addr_) {
        shmdt(shm_addr_);
        shm_addr_ = nullptr;
    }
    own_pixels_.clear();
    own_pixels_.shrink_to_fit();
    pixels_ = nullptr;
}

Error X11Presenter::resize(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) throw base::RuleError("the frame surface must not be empty");
    if (width > MAX_SIDE || height > MAX_SIDE)
        return "a frame of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels is too large for an X window";
    // A repeat of the current size keeps the buffer and the Presented state, so the next present
    // may stay partial.
    if (state_ != State::Unsized && width == width_ && height == height_) return std::nullopt;
    release_buffer();
    const size_t bytes = size_t{width} * height * 4;
    // Transport::PutImage always takes the owned-memory path.
    if (transport_ == Transport::Auto && conn_->has_shm()) {
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id >= 0) {
            void* addr = shmat(id, nullptr, 0);
            if (addr != reinterpret_cast<void*>(-1)) {
                const uint32_t seg = xcb_generate_id(conn_->raw());
                xcb_generic_error_t* err = xcb_request_check(
                    conn_->raw(), xcb_shm_attach_checked(conn_->raw(), seg, id, 1));
                if (!err) {
                    shm_seg_ = seg;
                    shm_addr_ = addr;
                } else {
                    // A server on another machine cannot see our memory.
                    std::free(err);
                    shmdt(addr);
                }
            }
            // Runs whether the attach worked or not. The segment is freed once every attachment
            // has ended, so it does not outlive the process.
            shmctl(id, IPC_RMID, nullptr);
        }
    }
    // A failed shm step at any point leaves shm_addr_ null and falls back to the owned vector.
    if (shm_addr_) {
        pixels_ = static_cast<uint32_t*>(shm_addr_);
        std::memset(pixels_, 0, bytes);
    } else {
        own_pixels_.assign(size_t{width} * height, 0);
        pixels_ = own_pixels_.data();
    }
    width_ = width;
    height_ = height;
    state_ = State::Sized;
    return std::nullopt;
}

// Expects r already inside the surface (present clips it or passes the whole rect); the right and
// bottom edges are clamped to the pixmap too. Each word has its alpha dropped and is byte-swapped
// when the visual asks for it.
void X11Presenter::write_rect(const text::Pixmap& pixmap, const core::DeviceRect& r) {
    const int32_t x1 = std::min<int32_t>(r.x + r.w, pixmap.width());
    const int32_t y1 = std::min<int32_t>(r.y + r.h, pixmap.height());
    const bool swap = conn_->visual().swap_bytes;
    for (int32_t y = r.y; y < y1; ++y) {
        const uint32_t* src = pixmap.row(y);
        uint32_t* dst = pixels_ + size_t{static_cast<uint32_t>(y)} * width_;
        for (int32_t x = r.x; x < x1; ++x) {
            const uint32_t w = surface_word(src[x]);
            dst[x] = swap ? __builtin_bswap32(w) : w;
        }
    }
}

void X11Presenter::put(const core::DeviceRect& r) {
    xcb_connection_t* raw = conn_->raw();
    const uint8_t depth = conn_->visual().depth;
    // Shared memory needs a single request: the whole buffer is the source image, and r is cut
    // from it at the same place in the window.
    if (shm_seg_) {
        xcb_shm_put_image(
            raw, window_, gc_, static_cast<uint16_t>(width_), static_cast<uint16_t>(height_),
            static_cast<uint16_t>(r.x), static_cast<uint16_t>(r.y), static_cast<uint16_t>(r.w),
            static_cast<uint16_t>(r.h), static_cast<int16_t>(r.x), static_cast<int16_t>(r.y), depth,
            XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shm_seg_, 0);
        ++last_requests_;
        return;
    }
    uint64_t limit = conn_->max_request_bytes();
    if (request_limit_ && request_limit_ < limit) limit = request_limit_;
    // A limit of 28 bytes or less still leaves room for one pixel.
    const uint64_t payload = limit > PUT_IMAGE_HEADER + 4 ? limit - PUT_IMAGE_HEADER : 4;
    const uint64_t row_bytes = uint64_t{static_cast<uint32_t>(r.w)} * 4;
    // Whole rows per request where a row fits, else pieces of one row.
    const uint32_t cols =
        row_bytes <= payload ? static_cast<uint32_t>(r.w) : static_cast<uint32_t>(payload / 4);
    const uint32_t rows = row_bytes <= payload
                              ? static_cast<uint32_t>(std::min<uint64_t>(payload / row_bytes, r.h))
                              : 1;
    for (int32_t y = r.y; y < r.y + r.h; y += static_cast<int32_t>(rows)) {
        const uint32_t h = std::min<uint32_t>(rows, static_cast<uint32_t>(r.y + r.h - y));
        for (int32_t x = r.x; x < r.x + r.w; x += static_cast<int32_t>(cols)) {
            const uint32_t w = std::min<uint32_t>(cols, static_cast<uint32_t>(r.x + r.w - x));
            // PutImage takes tightly packed rows, so each piece is copied out of the wider buffer
            // into scratch_.
            scratch_.resize(size_t{w} * h);
            for (uint32_t row = 0; row < h; ++row) {
                std::memcpy(scratch_.data() + size_t{row} * w,
                            pixels_ + (size_t{static_cast<uint32_t>(y)} + row) * width_ +
                                static_cast<uint32_t>(x),
                            size_t{w} * 4);
            }
            xcb_put_image(raw, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<uint16_t>(w),
                          static_cast<uint16_t>(h), static_cast<int16_t>(x),
                          static_cast<int16_t>(y), 0, depth, static_cast<uint32_t>(w * h * 4),
                          reinterpret_cast<const uint8_t*>(scratch_.data()));
            ++last_requests_;
        }
    }
}

FramePresenter::Result X11Presenter::present(const text::Pixmap& pixmap,
                                             const std::vector<core::DeviceRect>& rects, bool full,
                                             bool again) {
    if (state_ == State::Unsized) throw base::RuleError("the frame surface was never sized");
    if (conn_->broken()) return {false, std::string("the X server closed the connection")};
    // last_requests_ counts the requests this present sends.
    last_requests_ = 0;
    pixmap.flush();
    const core::DeviceRect whole_rect{0, 0, static_cast<int32_t>(width_),
                                      static_cast<int32_t>(height_)};
    Result result;
    // Sends the whole frame when asked to, when nothing has been presented since sizing, or when
    // no rectangles are given.
    if (full || state_ != State::Presented || rects.empty()) {
        write_rect(pixmap, whole_rect);
        put(whole_rect);
        result.whole = true;
    } else {
        std::vector<core::DeviceRect> collected;
        for (const auto& r : rects) {
            const core::DeviceRect c = clip(r, width_, height_);
            if (c.w <= 0 || c.h <= 0) continue;
            write_rect(pixmap, c);
            collected.push_back(c);
        }
        // The damaged areas are still converted, but the whole buffer goes out in one put.
        if (again) {
            put(whole_rect);
        } else {
            for (const auto& c : collected) put(c);
        }
    }
    conn_->flush();
    // The flush can reveal a lost connection; on that failure state_ keeps its old value.
    if (conn_->broken()) return {false, std::string("the X server closed the connection")};
    state_ = State::Presented;
    return result;
}

// Blocks for the reply and asks for all planes. It yields nullopt on an error, on a depth other
// than 24, or on short data.
std::optional<std::vector<uint32_t>> read_window_pixels(XConnection& conn, uint32_t window,
                                                        int32_t x, int32_t y, uint32_t width,
                                                        uint32_t height) {
    xcb_connection_t* raw = conn.raw();
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        raw,
        xcb_get_image(raw, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), ~0u),
        nullptr);
    if (!reply) return std::nullopt;
    const size_t n = size_t{width} * height;
    const int len = xcb_get_image_data_length(reply);
    std::optional<std::vector<uint32_t>> out;
    if (reply->depth == 24 && len >= 0 && static_cast<size_t>(len) >= n * 4) {
        out.emplace(n);
        std::memcpy(out->data(), xcb_get_image_data(reply), n * 4);
        const bool swap = conn.visual().swap_bytes;
        // Bytes are swapped back before the alpha is masked, mirroring write_rect.
        for (auto& w : *out) w = surface_word(swap ? __builtin_bswap32(w) : w);
    }
    std::free(reply);
    return out;
}

}  // namespace tessiline::host_native
