/*
 * Shows a one-line text prompt as its own X11 dialog window. NativePrompt::open makes a shared
 * PromptSlot and a PromptWindow that holds it weakly; the window is centred over the owner's
 * top-level window, draws a label and an edit field into a pixmap and presents it. Keys edit text_
 * between the byte offsets caret_ and anchor_. Enter delivers the text, while Escape, the window
 * manager's close, a real focus loss or the window's destruction deliver none. Every answer path
 * first exchanges slot_ away, so the slot is answered at most once.
 */
#include "tessiline-host-native/src/prompt.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tessiline-host-native/src/clipboard.hpp"
#include "tessiline-host-native/src/present.hpp"
#include "tessiline-host-native/src/x11_connection.hpp"
#include "tessiline-text/src/lib.hpp"

namespace tessiline::host_native {

namespace {

// Logical points, as the prompt's layout gives them.
constexpr float PROMPT_WIDTH = 320.0f, PROMPT_HEIGHT = 84.0f;
// The label and the field both start 12 points in and are 296 wide, leaving a 12-point margin on
// each side of the 320-point prompt.
constexpr float LABEL_X = 12.0f, LABEL_Y = 12.0f, LABEL_W = 296.0f, LABEL_H = 16.0f;
constexpr float EDIT_X = 12.0f, EDIT_Y = 34.0f, EDIT_W = 296.0f, EDIT_H = 24.0f;
constexpr float TEXT_SIZE = 12.0f;
constexpr float EDIT_PADDING = 4.0f;

constexpr text::Rgba8 FACE{240, 240, 240, 255};
constexpr text::Rgba8 EDIT_FACE{255, 255, 255, 255};
constexpr text::Rgba8 EDIT_BORDER{122, 122, 122, 255};
constexpr text::Rgba8 SELECTION{153, 201, 255, 255};
constexpr text::Rgba8 INK{0, 0, 0, 255};

// Rounds to whole pixels and never returns less than 1. For example, 320 at scale 1.25 gives 400,
// and 0.3 at scale 1.0 rounds to 0 and becomes 1.
uint32_t scaled(float v, double scale) {
    const double s = std::round(double{v} * scale);
    return s < 1.0 ? 1u : static_cast<uint32_t>(s);
}

// UTF-8 continuation bytes have the form 10xxxxxx; the caret steps skip over them so they stop on
// a lead byte.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// Out of line: inlined, GCC 12 sees an empty optional's string as read uninitialised.
[[gnu::noinline]] void answer_none(PromptSlot& slot) { slot.deliver(std::nullopt); }

}  // namespace

// Without a root window only the size is set. The centre is summed in 64 bits so left + right
// cannot overflow. For example, with left 100, right 900 and scale 1: (100 + 900) / 2 − 320 / 2 =
// 340.
PromptGeometry prompt_geometry(bool has_root, int32_t left, int32_t top, int32_t right,
                               int32_t bottom, double scale) {
    PromptGeometry g;
    g.width = scaled(PROMPT_WIDTH, scale);
    g.height = scaled(PROMPT_HEIGHT, scale);
    if (!has_root) return g;
    g.x = static_cast<int32_t>((int64_t{left} + right) / 2 - g.width / 2);
    g.y = static_cast<int32_t>((int64_t{top} + bottom) / 2 - g.height / 2);
    return g;
}

// Receives the X events of its own window through the connection. It owns the presenter, the
// pixmap and the clipboard reader, and it answers the slot only while the weak pointer still
// locks.
class PromptWindow : public XEventSink {
public:
    PromptWindow(std::shared_ptr<XConnection> conn, std::weak_ptr<PromptSlot> slot, double scale)
        : conn_(std::move(conn)), slot_(std::move(slot)), scale_(scale) {}
    ~PromptWindow() override { destroy(); }

    // False when the window could not be made.
    bool create(uint32_t owner, const std::string& label, const std::string& initial);
    void destroy();
    uint32_t window() const { return destroyed_ ? 0 : window_; }

private:
    void handle_x_event(const xcb_generic_event_t& event) override;
    void finish(std::optional<std::string> answer);
    void key(const ShellKey& key, ShellModifiers mods);
    void insert(const std::string& text);
    void erase_selection();
    size_t step_left(size_t i) const;
    size_t step_right(size_t i) const;
    void redraw();
    void paste();

    std::shared_ptr<XConnection> conn_;
    std::weak_ptr<PromptSlot> slot_;
    double scale_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    // Stays true until create succeeds, so a destroy before that does nothing and window() reports
    // 0.
    bool destroyed_ = true;
    // Set by the first real focus-in, so a focus-out that arrives before the prompt ever had focus
    // does not cancel it.
    bool activated_ = false;
    std::string label_, text_;
    size_t caret_ = 0, anchor_ = 0;  // byte offsets; the selection lies between them
    float scroll_ = 0.0f;
    std::unique_ptr<X11Presenter> presenter_;
    text::Pixmap pixmap_;
    std::unique_ptr<NativeClipboard> clipboard_;
    PendingText paste_;
};

// The caret goes to the end and the anchor to 0, so the initial text starts fully selected and
// typing replaces it.
bool PromptWindow::create(uint32_t owner, const std::string& label, const std::string& initial) {
    if (!conn_ || conn_->broken()) return false;
    xcb_connection_t* raw = conn_->raw();
    label_ = label;
    text_ = initial;
    anchor_ = 0;
    caret_ = text_.size();

    // The owner is resolved to its top-level ancestor, whose size and root-relative origin give
    // the box to centre in. If either reply fails, the prompt is placed as if there were no owner.
    const xcb_window_t root_window =
        owner ? conn_->root_ancestor(owner) : xcb_window_t{XCB_WINDOW_NONE};
    bool has_root = false;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (root_window != XCB_WINDOW_NONE) {
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(raw, xcb_get_geometry(raw, root_window), nullptr);
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            raw, xcb_translate_coordinates(raw, root_window, conn_->root(), 0, 0), nullptr);
        if (g && t) {
            has_root = true;
            left = t->dst_x;
            top = t->dst_y;
            right = left + g->width;
            bottom = top + g->height;
        }
        std::free(g);
        std::free(t);
    }
    const PromptGeometry geo = prompt_geometry(has_root, left, top, right, bottom, scale_);

    // A window whose visual differs from its parent's needs a colormap of that visual, or creating
    // it fails with BadMatch.
    window_ = xcb_generate_id(raw);
    const xcb_colormap_t colormap = xcb_generate_id(raw);
    xcb_create_colormap(raw, XCB_COLORMAP_ALLOC_NONE, colormap, conn_->root(), conn_->visual().id);
    const uint32_t mask =
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    // The background and border pixels match FACE and EDIT_BORDER. The events requested are
    // exposure for redraws, key presses for editing, focus changes for cancelling, structure
    // notifications for map and destroy, and button presses.
    const uint32_t values[] = {0xf0f0f0, 0x7a7a7a,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS |
                                   XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_BUTTON_PRESS,
                               colormap};
    // The checked request reports a failure here. In that case window_ is cleared and destroyed_
    // stays true, so a later destroy does nothing.
    xcb_generic_error_t* err = xcb_request_check(
        raw, xcb_create_window_checked(
                 raw, conn_->visual().depth, window_, conn_->root(), static_cast<int16_t>(geo.x),
                 static_cast<int16_t>(geo.y), static_cast<uint16_t>(geo.width),
                 static_cast<uint16_t>(geo.height), 1, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                 conn_->visual().id, mask, values));
    xcb_free_colormap(raw, colormap);
    if (err) {
        std::free(err);
        window_ = XCB_WINDOW_NONE;
        return false;
    }
    destroyed_ = false;
    // The sink is registered only once the window exists, keyed by its id.
    conn_->add_sink(window_, this);

    const auto set_atoms = [&](std::string_view property, std::initializer_list<xcb_atom_t> atoms) {
        std::vector<xcb_atom_t> list(atoms);
        xcb_change_property(raw, XCB_PROP_MODE_REPLACE, window_, conn_->atom(property),
                            XCB_ATOM_ATOM, 32, static_cast<uint32_t>(list.size()), list.data());
    };
    // The title goes both in WM_NAME as STRING and in _NET_WM_NAME as UTF8_STRING.
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(label.size()), label.data());
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, window_, conn_->atom("_NET_WM_NAME"),
                        conn_->atom("UTF8_STRING"), 8, static_cast<uint32_t>(label.size()),
                        label.data());
    // With WM_DELETE_WINDOW listed, the close button arrives as a client message that is handled
    // as a cancel, instead of the client being disconnected.
    set_atoms("WM_PROTOCOLS", {conn_->atom("WM_DELETE_WINDOW")});
    set_atoms("_NET_WM_WINDOW_TYPE", {conn_->atom("_NET_WM_WINDOW_TYPE_DIALOG")});
    set_atoms("_NET_WM_STATE", {conn_->atom("_NET_WM_STATE_ABOVE")});
    if (root_window != XCB_WINDOW_NONE) {
        xcb_change_property(raw, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &root_window);
    }
    // WM_HINTS: input wanted. WM_NORMAL_HINTS: our position, a fixed size.
    const uint32_t wm_hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
                        32, 9, wm_hints);
    // Giving a position and a minimum and maximum equal to the size keeps the window at a fixed
    // place and size.
    uint32_t size_hints[18] = {};
    size_hints[0] = 1 | 2 | 4 | 8 | 16 | 32;  // US/P position and size, min, max
    size_hints[1] = static_cast<uint32_t>(geo.x);
    size_hints[2] = static_cast<uint32_t>(geo.y);
    size_hints[3] = size_hints[5] = size_hints[7] = geo.width;
    size_hints[4] = size_hints[6] = size_hints[8] = geo.height;
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, size_hints);

    // When no presenter can be made, or resizing it returns a non-empty result, the presenter is
    // dropped. Redraw then does nothing, but keys still work.
    Error error;
    presenter_ = X11Presenter::create(conn_, window_, error);
    if (presenter_) {
        pixmap_ = text::Pixmap(static_cast<int32_t>(geo.width), static_cast<int32_t>(geo.height));
        if (presenter_->resize(geo.width, geo.height)) presenter_.reset();
    }
    xcb_map_window(raw, window_);
    // Ask a window manager to activate us; without one, the focus is set once we are mapped.
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = window_;
    m.type = conn_->atom("_NET_ACTIVE_WINDOW");
    m.data.data32[0] = 1;
    char bytes[32] = {};
    std::memcpy(bytes, &m, sizeof m);
    xcb_send_event(raw, 0, conn_->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   bytes);
    conn_->flush();
    return true;
}

// The method is idempotent. The paste listener is detached first so that a late clipboard answer
// cannot call into a dead window, and the window is not destroyed on a broken connection.
void PromptWindow::destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    if (paste_.valid()) paste_.slot()->set_listener(nullptr);
    paste_ = PendingText();
    clipboard_.reset();
    presenter_.reset();
    conn_->remove_sink(window_);
    if (!conn_->broken()) xcb_destroy_window(conn_->raw(), window_);
    conn_->flush();
    // A prompt destroyed before it answered answers none.
    if (auto slot = std::exchange(slot_, {}).lock()) answer_none(*slot);
}

// The slot is exchanged away before destroy runs, so destroy's answer of none finds it empty and
// cannot override the answer.
void PromptWindow::finish(std::optional<std::string> answer) {
    if (auto slot = std::exchange(slot_, {}).lock()) slot->deliver(std::move(answer));
    destroy();
}

void PromptWindow::handle_x_event(const xcb_generic_event_t& event) {
    // The top bit marks events made by SendEvent; masking it off handles them like real ones.
    const uint8_t type = event.response_type & 0x7f;
    switch (type) {
        case XCB_EXPOSE:
            // Only the last expose of a series redraws, and the whole window is redrawn at once.
            if (reinterpret_cast<const xcb_expose_event_t&>(event).count == 0) redraw();
            break;
        case XCB_MAP_NOTIFY:
            // This covers the case with no window manager: the focus is set once the window is
            // mapped and reverts to the parent.
            xcb_set_input_focus(conn_->raw(), XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
            conn_->flush();
            break;
        case XCB_FOCUS_IN: {
            const auto& e = reinterpret_cast<const xcb_focus_in_event_t&>(event);
            // Focus that only follows the pointer is not keyboard focus.
            if (e.detail != XCB_NOTIFY_DETAIL_POINTER) activated_ = true;
            break;
        }
        case XCB_FOCUS_OUT: {
            const auto& e = reinterpret_cast<const xcb_focus_out_event_t&>(event);
            // Grab and ungrab transitions, such as those made by window manager key grabs, and
            // pointer or inferior changes are not real focus losses.
            if (e.mode == XCB_NOTIFY_MODE_GRAB || e.mode == XCB_NOTIFY_MODE_UNGRAB ||
                e.detail == XCB_NOTIFY_DETAIL_POINTER || e.detail == XCB_NOTIFY_DETAIL_INFERIOR)
                break;
            if (activated_) finish(std::nullopt);
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto& e = reinterpret_cast<const xcb_client_message_event_t&>(event);
            if (e.type == conn_->atom("WM_PROTOCOLS") && e.format == 32 &&
                e.data.data32[0] == conn_->atom("WM_DELETE_WINDOW"))
                finish(std::nullopt);
            break;
        }
        // The window is already gone, so it is only marked destroyed, unregistered and answered
        // with none; a later destroy does nothing.
        case XCB_DESTROY_NOTIFY:
            // Someone else destroyed the window.
            destroyed_ = true;
            conn_->remove_sink(window_);
            presenter_.reset();
            if (auto slot = std::exchange(slot_, {}).lock()) answer_none(*slot);
            break;
        case XCB_KEY_PRESS: {
            const auto& e = reinterpret_cast<const xcb_key_press_event_t&>(event);
            key(conn_->key_of(e.detail, e.state), XConnection::modifiers_of(e.state));
            break;
        }
        default:
            break;
    }
}

// For example, with "aé" stored as 61 C3 A9, step_left(3) looks at 2, which is a continuation
// byte, then at 1, and returns 1.
size_t PromptWindow::step_left(size_t i) const {
    if (i == 0) return 0;
    --i;
    while (i > 0 && is_continuation(text_[i])) --i;
    return i;
}

size_t PromptWindow::step_right(size_t i) const {
    if (i >= text_.size()) return text_.size();
    ++i;
    while (i < text_.size() && is_continuation(text_[i])) ++i;
    return i;
}

// With an empty selection nothing is erased and both offsets stay where they are.
void PromptWindow::erase_selection() {
    const size_t a = std::min(caret_, anchor_), b = std::max(caret_, anchor_);
    text_.erase(a, b - a);
    caret_ = anchor_ = a;
}

// The typed or pasted text replaces any selection, and the caret ends after it with nothing
// selected.
void PromptWindow::insert(const std::string& text) {
    erase_selection();
    text_.insert(caret_, text);
    caret_ += text.size();
    anchor_ = caret_;
}

// With Control held, only A (select all) and V (paste) act; other control characters are neither
// inserted nor redrawn. Keys that are not named below return without a redraw.
void PromptWindow::key(const ShellKey& key, ShellModifiers mods) {
    const bool has_selection = caret_ != anchor_;
    if (key.kind == ShellKey::Kind::Character) {
        if (mods.control) {
            if (key.value == "a" || key.value == "A") {
                anchor_ = 0;
                caret_ = text_.size();
                redraw();
            } else if (key.value == "v" || key.value == "V") {
                paste();
            }
            return;
        }
        insert(key.value);
        redraw();
        return;
    }
    const std::string& name = key.value;
    if (name == "Enter") {
        finish(text_);
        return;
    }
    if (name == "Escape") {
        finish(std::nullopt);
        return;
    }
    if (name == "Insert" && mods.shift) {
        paste();
        return;
    }
    if (name == "Backspace") {
        // With no selection, the anchor is moved one code point toward the erased side, so a
        // single erase_selection handles both the selected and unselected cases.
        if (!has_selection) anchor_ = step_left(caret_);
        erase_selection();
    } else if (name == "Delete") {
        if (!has_selection) anchor_ = step_right(caret_);
        erase_selection();
    } else if (name == "ArrowLeft" || name == "ArrowRight" || name == "Home" || name == "End") {
        size_t to = caret_;
        if (name == "ArrowLeft") {
            // With a selection and no Shift, the caret collapses to the selection's edge instead
            // of moving. For example, with caret 5 and anchor 2, ArrowLeft gives 2.
            to = has_selection && !mods.shift ? std::min(caret_, anchor_) : step_left(caret_);
        } else if (name == "ArrowRight") {
            to = has_selection && !mods.shift ? std::max(caret_, anchor_) : step_right(caret_);
        } else if (name == "Home") {
            to = 0;
        } else {
            to = text_.size();
        }
        caret_ = to;
        if (!mods.shift) anchor_ = caret_;
    } else {
        return;
    }
    redraw();
}

// The clipboard answers later; its text goes in where the caret is then. One line: line breaks
// become spaces.
void PromptWindow::paste() {
    // The clipboard reader is made on the first paste. Any earlier pending paste loses its
    // listener, so only the newest answer is inserted.
    if (!clipboard_) clipboard_ = std::make_unique<NativeClipboard>(conn_);
    if (paste_.valid()) paste_.slot()->set_listener(nullptr);
    paste_ = clipboard_->start_read();
    const auto arrived = [this] {
        auto answer = paste_.take();
        // Nothing is inserted when there is no answer or it holds no text.
        if (!answer || !*answer) return;
        std::string text = std::move(**answer);
        for (char& c : text) {
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        }
        insert(text);
        redraw();
    };
    // An answer that is already available is inserted at once; otherwise it is inserted when it
    // arrives.
    if (!paste_.slot()->waiting()) {
        arrived();
        return;
    }
    paste_.slot()->set_listener(arrived);
}

// The whole pixmap is repainted on each call. fill_rect flushes pending text drawing, then writes
// pixels directly from logical coordinates scaled and clamped to the pixmap.
void PromptWindow::redraw() {
    if (destroyed_ || !presenter_ || !pixmap_) return;
    text::TextRenderer& renderer = text::TextRenderer::thread_init();
    const float s = static_cast<float>(scale_);
    pixmap_.fill(FACE);
    const auto fill_rect = [&](float x, float y, float w, float h, text::Rgba8 c) {
        pixmap_.flush();
        const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(x * s)));
        const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(y * s)));
        const int32_t x1 = std::min(pixmap_.width(), static_cast<int32_t>(std::ceil((x + w) * s)));
        const int32_t y1 = std::min(pixmap_.height(), static_cast<int32_t>(std::ceil((y + h) * s)));
        for (int32_t yy = y0; yy < y1; ++yy) {
            uint32_t* row = pixmap_.row(yy);
            for (int32_t xx = x0; xx < x1; ++xx) row[xx] = text::pack_argb32(c);
        }
        pixmap_.mark_dirty();
    };
    const auto [ascent, descent] = renderer.line_metrics(TEXT_SIZE);
    const text::TextStyle style{0.0f, 0.0f, 0.0f, 1.0f, TEXT_SIZE};
    const text::Transform transform{s, 0.0f, 0.0f};
    // The baseline is placed from the box and the line metrics, so the text sits vertically
    // centred in the label box.
    const float label_base = LABEL_Y + (LABEL_H + ascent + descent) / 2.0f;
    renderer.draw_text(pixmap_, label_, LABEL_X, label_base, style, transform,
                       text::ClipRect{LABEL_X, LABEL_Y, LABEL_X + LABEL_W, LABEL_Y + LABEL_H});

    // The border is the full box filled, then covered by an inner box 1 point smaller on each
    // side.
    fill_rect(EDIT_X, EDIT_Y, EDIT_W, EDIT_H, EDIT_BORDER);
    const float inner_x = EDIT_X + 1.0f, inner_y = EDIT_Y + 1.0f;
    const float inner_w = EDIT_W - 2.0f, inner_h = EDIT_H - 2.0f;
    fill_rect(inner_x, inner_y, inner_w, inner_h, EDIT_FACE);

    // Keep the caret in view: the text scrolls sideways.
    const float caret_x =
        renderer.text_width(std::string_view(text_).substr(0, caret_), TEXT_SIZE, s);
    // For example, with room = 294 − 8 = 286 and caret_x = 300 with no scroll, the scroll becomes
    // 14. When the caret moves left of the scroll, the scroll snaps back to it.
    const float room = inner_w - 2.0f * EDIT_PADDING;
    if (caret_x - scroll_ > room) scroll_ = caret_x - room;
    if (caret_x < scroll_) scroll_ = caret_x;
    const float text_x = inner_x + EDIT_PADDING - scroll_;
    const float clip_right = inner_x + inner_w - 1.0f;
    // The selection band is clipped to the inner box so that scrolled text cannot paint over the
    // border.
    if (caret_ != anchor_) {
        const size_t a = std::min(caret_, anchor_), b = std::max(caret_, anchor_);
        const float xa =
            text_x + renderer.text_width(std::string_view(text_).substr(0, a), TEXT_SIZE, s);
        const float xb =
            text_x + renderer.text_width(std::string_view(text_).substr(0, b), TEXT_SIZE, s);
        const float l = std::max(xa, inner_x + 1.0f), r = std::min(xb, clip_right);
        if (r > l) fill_rect(l, inner_y + 3.0f, r - l, inner_h - 6.0f, SELECTION);
    }
    const float edit_base = inner_y + (inner_h + ascent + descent) / 2.0f;
    renderer.draw_text(pixmap_, text_, text_x, edit_base, style, transform,
                       text::ClipRect{inner_x + 1.0f, inner_y, clip_right, inner_y + inner_h});
    // The caret is drawn only when nothing is selected and it lies inside the field.
    if (caret_ == anchor_) {
        const float cx = text_x + caret_x;
        if (cx >= inner_x && cx <= clip_right)
            fill_rect(cx, inner_y + 3.0f, 1.0f, inner_h - 6.0f, INK);
    }
    presenter_->present(pixmap_, {}, true, false);
}

NativePrompt::NativePrompt(std::shared_ptr<XConnection> conn, uint32_t owner, double scale)
    : conn_(std::move(conn)), owner_(owner), scale_(scale) {}

// When the window cannot be made, the slot is answered with none at once and the closer does
// nothing. The closer captures the window's shared_ptr, while last_ holds it only weakly.
PromptHandle NativePrompt::open(std::string_view label, std::string_view initial) {
    auto slot = std::make_shared<PromptSlot>();
    auto window = std::make_shared<PromptWindow>(conn_, slot, scale_);
    if (!window->create(owner_, std::string(label), std::string(initial))) {
        answer_none(*slot);
        return PromptHandle(slot, [] {});
    }
    last_ = window;
    return PromptHandle(slot, [window] { window->destroy(); });
}

// Returns 0 once the last prompt is freed or destroyed.
uint32_t NativePrompt::last_window() const {
    auto w = last_.lock();
    return w ? w->window() : 0;
}

}  // namespace tessiline::host_native
