// The presenter against a real X server: the surface word format, whole frames, rectangles and
// requests split under the server's limit, over shared memory and over plain requests.
#include <gtest/gtest.h>

#include <string>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-host-native/src/present.hpp"
#include "tessiline-host-native/tests/native_probes.hpp"
#include "tessiline-host-native/tests/x11/x11_support.hpp"

namespace tessiline::host_native {
namespace {

using testing::TestClient;
using Transport = X11Presenter::Transport;

// Tests the X11Presenter against a live X server, through a fixture that opens a window, creates a
// presenter for one transport and sizes it to the window before any present. Each test then fills
// a pixmap, presents it and reads the window's pixels back to compare them with the RGB words
// expected. A first present after a resize copies the whole frame whatever rectangles it is given.
// Later presents copy only the listed rectangles unless the full flag is set. Wrong sizes and a
// present before any resize throw RuleError, while a frame too large for an X window comes back as
// an error message.
struct Surface {
    TestClient client;
    xcb_window_t window;
    std::unique_ptr<X11Presenter> presenter;
    text::Pixmap pixmap;

    // The presenter is sized at once: a resize that succeeds returns an empty error, and later
    // presents depend on it.
    Surface(uint16_t w, uint16_t h, Transport t) : pixmap(w, h) {
        window = client.make_window(0, 0, w, h);
        Error error;
        presenter = X11Presenter::create(client.x, window, error, t);
        EXPECT_TRUE(presenter) << error.value_or("");
        EXPECT_FALSE(presenter->resize(w, h));
    }
    // A failed read returns 0xdeadbeef, a value no test expects, so the failure shows up as a
    // mismatch.
    uint32_t at(int32_t x, int32_t y) {
        auto p = read_window_pixels(*client.x, window, x, y, 1, 1);
        return p ? (*p)[0] : 0xdeadbeef;
    }
    // A failed read gives an empty vector, which the size assertions then catch.
    std::vector<uint32_t> all() {
        return read_window_pixels(*client.x, window, 0, 0, static_cast<uint32_t>(pixmap.width()),
                                  static_cast<uint32_t>(pixmap.height()))
            .value_or(std::vector<uint32_t>{});
    }
};

// Labels each traced run; Auto is named shared memory even on a server without it.
const char* name(Transport t) { return t == Transport::Auto ? "shared memory" : "put-image"; }

TEST(X11Presenter, PixelsReachTheScreenAsRgbWords) {
    for (Transport t : {Transport::Auto, Transport::PutImage}) {
        SCOPED_TRACE(name(t));
        Surface s(64, 32, t);
        if (t == Transport::Auto) {
            EXPECT_EQ(PresenterProbe::uses_shm(*s.presenter), s.client.x->has_shm());
        }
        s.pixmap.fill({0x12, 0x34, 0x56, 0x78});
        const auto r = s.presenter->present(s.pixmap, {}, false, false);
        EXPECT_FALSE(r.error);
        EXPECT_TRUE(r.whole);  // an empty list presents the whole frame
        // The fourth component 0x78 is dropped: the word keeps red, green and blue in its low
        // three bytes and zero above them.
        EXPECT_EQ(s.presenter->buffer()[0], 0x00123456u);
        EXPECT_EQ(s.at(0, 0), 0x00123456u);
        EXPECT_EQ(s.at(63, 31), 0x00123456u);
    }
}

TEST(X11Presenter, OnlyTheListedRectanglesChange) {
    for (Transport t : {Transport::Auto, Transport::PutImage}) {
        SCOPED_TRACE(name(t));
        Surface s(80, 60, t);
        s.pixmap.fill({10, 20, 30, 255});
        // Rectangles right after a resize: the whole frame.
        EXPECT_TRUE(s.presenter->present(s.pixmap, {{0, 0, 1, 1}}, false, false).whole);
        EXPECT_EQ(s.at(79, 59), 0x000a141eu);
        s.pixmap.fill({200, 100, 50, 255});
        // The zero-width rectangle changes nothing; the third reaches past the 80 x 60 frame and
        // is cut to x 75..79, y 55..59.
        const std::vector<core::DeviceRect> rects = {
            {10, 5, 20, 10}, {70, 50, 0, 4}, {75, 55, 30, 30}};
        const auto r = s.presenter->present(s.pixmap, rects, false, false);
        EXPECT_FALSE(r.error);
        EXPECT_FALSE(r.whole);
        const auto px = s.all();
        ASSERT_EQ(px.size(), 80u * 60u);
        size_t changed = 0;
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 80; ++x) {
                const bool inside = (x >= 10 && x < 30 && y >= 5 && y < 15) ||
                                    (x >= 75 && y >= 55);  // the third, clipped to the frame
                const uint32_t want = inside ? 0x00c86432u : 0x000a141eu;
                if (px[size_t(y) * 80 + size_t(x)] != want) ++changed;
            }
        }
        EXPECT_EQ(changed, 0u);
        // "Again" presents the whole buffer: still only what was written changes.
        s.pixmap.fill({1, 2, 3, 255});
        EXPECT_FALSE(s.presenter->present(s.pixmap, {{0, 0, 2, 2}}, false, true).whole);
        EXPECT_EQ(s.at(0, 0), 0x00010203u);
        EXPECT_EQ(s.at(40, 40), 0x000a141eu);
        // Full copies everything.
        EXPECT_TRUE(s.presenter->present(s.pixmap, {{0, 0, 2, 2}}, true, false).whole);
        EXPECT_EQ(s.at(40, 40), 0x00010203u);
    }
}

TEST(X11Presenter, RequestsAreSplitUnderTheServersLimit) {
    struct Case {
        uint64_t limit;
        size_t requests;
    };
    // 300 x 100: rows of 1200 bytes. 4096 bytes carry 3 rows; 1024 bytes a piece of a row.
    for (const Case& c : {Case{4096, 34}, Case{1024, 200}}) {
        SCOPED_TRACE(c.limit);
        Surface s(300, 100, Transport::PutImage);
        PresenterProbe::set_request_limit(*s.presenter, c.limit);
        for (int y = 0; y < 100; ++y) {
            uint32_t* row = s.pixmap.row(y);
            // x goes in from bit 8 and y in the low byte, so each pixel is distinct; x = 299 gives
            // 0x12B00, which reaches into the red byte. The alpha byte 0xff is masked off before
            // comparing.
            for (int x = 0; x < 300; ++x) row[x] = 0xff000000u | uint32_t(x) << 8 | uint32_t(y);
        }
        s.pixmap.mark_dirty();
        s.presenter->present(s.pixmap, {}, true, false);
        EXPECT_EQ(PresenterProbe::last_request_count(*s.presenter), c.requests);
        const auto px = s.all();
        ASSERT_EQ(px.size(), 30000u);
        size_t wrong = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 300; ++x) {
                if (px[size_t(y) * 300 + size_t(x)] !=
                    ((uint32_t(x) << 8 | uint32_t(y)) & 0xffffff))
                    ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(X11Presenter, AFrameAtZoomTwoAndSystemScaleTwo) {
    // 842 x 448 x 4: 24 MB, more than one request may carry.
    Surface s(3368, 1792, Transport::PutImage);
    s.pixmap.fill({0, 0, 0, 255});
    s.pixmap.flush();
    // The last pixel and the first pixel are checked, so the end of the final request and the
    // start of the first one are both seen on screen.
    s.pixmap.row(1791)[3367] = 0xff00ff00u;
    s.pixmap.row(0)[0] = 0xffff0000u;
    s.pixmap.mark_dirty();
    EXPECT_FALSE(s.presenter->present(s.pixmap, {}, true, false).error);
    EXPECT_GE(PresenterProbe::last_request_count(*s.presenter), 2u);
    EXPECT_EQ(s.at(3367, 1791), 0x0000ff00u);
    EXPECT_EQ(s.at(0, 0), 0x00ff0000u);
}

TEST(X11Presenter, SizesAndOrder) {
    TestClient client;
    const xcb_window_t w = client.make_window(0, 0, 10, 10);
    Error error;
    auto p = X11Presenter::create(client.x, w, error);
    ASSERT_TRUE(p);
    text::Pixmap pixmap(10, 10);
    // A present before any resize and a zero width are rule errors, while a width beyond what X
    // allows is an error message.
    EXPECT_THROW(p->present(pixmap, {}, false, false), base::RuleError);
    EXPECT_THROW(p->resize(0, 10), base::RuleError);
    EXPECT_EQ(p->resize(40000, 10), "a frame of 40000 x 10 pixels is too large for an X window");
    EXPECT_FALSE(p->resize(10, 10));
    EXPECT_FALSE(p->resize(10, 10));
    // Only the first present after the resize is whole; the same size given again does not make
    // the next one whole.
    EXPECT_TRUE(p->present(pixmap, {{0, 0, 1, 1}}, false, false).whole);
    EXPECT_FALSE(p->present(pixmap, {{0, 0, 1, 1}}, false, false).whole);
    EXPECT_FALSE(p->resize(10, 10));  // the same size: still presented
    EXPECT_FALSE(p->present(pixmap, {{0, 0, 1, 1}}, false, false).whole);
}

}  // namespace
}  // namespace tessiline::host_native
