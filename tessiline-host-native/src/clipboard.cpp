/*
 * Reads X11 CLIPBOARD text through a hidden input-only window that the Reader registers as an
 * event sink. start asks the owner for UTF8_STRING and falls back to STRING when refused.
 * handle_x_event reads the reply property whole, or chunk by chunk for INCR until an empty chunk,
 * and finish delivers the text to the AnswerSlot shared with the PendingText handle. read_now
 * serves the cached answer in known_ until an XFixes owner change clears it. The handle's close
 * callback holds the Reader only weakly, so it does nothing once the Reader is gone.
 */
#include "tessiline-host-native/src/clipboard.hpp"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "tessiline-host-native/src/x11_connection.hpp"
#include "tessiline/src/utf8.hpp"

namespace tessiline::host_native {

std::optional<std::string> clipboard_text(const std::string& bytes, bool latin1) {
    std::string text;
    if (latin1) {
        text.reserve(bytes.size());
        // Latin-1 maps straight to U+0000 to U+00FF, so at most two bytes are needed. Example:
        // 0xE9 becomes 0xC3 (0xc0 | 3) followed by 0xA9 (0x80 | 0x29).
        for (const unsigned char c : bytes) {
            if (c < 0x80) {
                text.push_back(static_cast<char>(c));
            } else {
                text.push_back(static_cast<char>(0xc0 | (c >> 6)));
                text.push_back(static_cast<char>(0x80 | (c & 0x3f)));
            }
        }
    } else {
        text = utf8_sanitize(bytes);
    }
    // An empty selection and an empty conversion both answer none.
    if (text.empty()) return std::nullopt;
    return text;
}

// The requestor window and the one read in flight.
class NativeClipboard::Reader : public XEventSink {
public:
    explicit Reader(std::shared_ptr<XConnection> conn) : conn_(std::move(conn)) {
        xcb_connection_t* raw = conn_->raw();
        window_ = xcb_generate_id(raw);
        // Property change events are needed to see each INCR chunk arrive.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(raw, XCB_COPY_FROM_PARENT, window_, conn_->root(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        conn_->add_sink(window_, this);
        property_ = conn_->atom("TESSILINE_CLIPBOARD");
        // Owner changes are watched only with XFixes; they are what clears the cached answer.
        if (conn_->has_xfixes()) {
            xcb_xfixes_select_selection_input(
                raw, window_, conn_->atom("CLIPBOARD"),
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        }
        conn_->flush();
    }
    ~Reader() override {
        // The background read is dropped and any slot is answered none before the window and its
        // sink go.
        background_ = PendingText();
        cancel();
        conn_->remove_sink(window_);
        // Requests are sent only while the connection still works.
        if (!conn_->broken()) xcb_destroy_window(conn_->raw(), window_);
        conn_->flush();
    }

    std::optional<std::string> read_now(const std::weak_ptr<Reader>& self) {
        // Without XFixes nothing would ever clear known_, so this neither caches nor starts a
        // read.
        if (!conn_->has_xfixes()) return std::nullopt;
        if (known_) return *known_;
        // A read that never got its answer is given up, so a later call can try again.
        if (background_.valid() && now_ms() >= started_ + TIMEOUT_MS) background_ = PendingText();
        // A read runs only when none is in flight; its answer lands in known_ for a later call.
        if (!slot_) background_ = start(self);
        return std::nullopt;
    }

    PendingText start(const std::weak_ptr<Reader>& self) {
        // A read still in flight is answered none before this one replaces it.
        cancel();
        started_ = now_ms();
        slot_ = std::make_shared<AnswerSlot>();
        // Each read gets a number, so an older handle's close cannot cancel a newer read. Example:
        // closing request 3's handle after request 4 began finds 4 ≠ 3 and does nothing.
        const uint64_t request = ++request_;
        auto close = [self, request] {
            if (auto r = self.lock(); r && r->request_ == request) r->cancel();
        };
        PendingText handle(slot_, close, now_ms() + TIMEOUT_MS);
        xcb_connection_t* raw = conn_->raw();
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            raw, xcb_get_selection_owner(raw, conn_->atom("CLIPBOARD")), nullptr);
        const bool has_owner = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        // No owner answers none at once, and that none is cached as well.
        if (!has_owner) {
            finish(std::nullopt);
            return handle;
        }
        ask(conn_->atom("UTF8_STRING"));
        return handle;
    }

    // Clears only the read in flight; known_ is kept.
    void cancel() {
        if (slot_) slot_->deliver(std::nullopt);
        slot_.reset();
        incr_ = false;
        data_.clear();
    }

private:
    void ask(xcb_atom_t target) {
        target_ = target;
        // The property is cleared first so nothing left from an earlier read is taken as this
        // reply.
        xcb_delete_property(conn_->raw(), window_, property_);
        xcb_convert_selection(conn_->raw(), window_, conn_->atom("CLIPBOARD"), target, property_,
                              XCB_CURRENT_TIME);
        conn_->flush();
    }

    void finish(std::optional<std::string> text) {
        // Even a none is cached, so read_now keeps answering it until the owner changes.
        known_ = text;
        if (slot_) slot_->deliver(std::move(text));
        slot_.reset();
        incr_ = false;
        data_.clear();
    }

    void complete() {
        // STRING is Latin-1; any other reply type is treated as UTF-8.
        const bool latin1 = type_ == XCB_ATOM_STRING;
        std::string bytes = std::move(data_);
        finish(clipboard_text(bytes, latin1));
    }

    void handle_x_event(const xcb_generic_event_t& event) override {
        // The mask drops the sent-event bit. Any type other than these two is an XFixes selection
        // notice, the only other events this window selects.
        const uint8_t type = event.response_type & 0x7f;
        if (type != XCB_SELECTION_NOTIFY && type != XCB_PROPERTY_NOTIFY) {
            // The clipboard changed hands: what we knew of it is gone, and so is a read of
            // the old owner's text.
            known_.reset();
            background_ = PendingText();
            return;
        }
        // Events with no read in flight are ignored.
        if (!slot_) return;
        if (type == XCB_SELECTION_NOTIFY) {
            const auto& e = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
            // During an INCR transfer the data comes through property notices, so a further
            // selection notice is ignored.
            if (e.selection != conn_->atom("CLIPBOARD") || incr_) return;
            // The owner refused the target: a refused UTF8_STRING retries as STRING, and a refused
            // STRING answers none.
            if (e.property == XCB_ATOM_NONE) {
                if (target_ == conn_->atom("UTF8_STRING")) {
                    ask(XCB_ATOM_STRING);
                } else {
                    finish(std::nullopt);
                }
                return;
            }
            xcb_atom_t actual = XCB_ATOM_NONE;
            // One byte over the cap is asked for so that an oversize reply shows as size greater
            // than MAX_BYTES. Deleting the property is also how the owner is told to send the next
            // INCR chunk.
            auto bytes = conn_->read_property(window_, property_, XCB_ATOM_ANY, MAX_BYTES + 1, true,
                                              &actual);
            conn_->flush();
            if (!bytes) {
                finish(std::nullopt);
                return;
            }
            if (actual == conn_->atom("INCR")) {
                uint32_t announced = 0;
                // INCR's property carries the announced size as one 32-bit value; with fewer than
                // 4 bytes it stays 0.
                if (bytes->size() >= 4) std::memcpy(&announced, bytes->data(), 4);
                if (announced > MAX_BYTES) {
                    finish(std::nullopt);
                    return;
                }
                incr_ = true;
                // No type yet; the first chunk's type is taken.
                type_ = XCB_ATOM_NONE;
                data_.clear();
                return;
            }
            if (bytes->size() > MAX_BYTES) {
                finish(std::nullopt);
                return;
            }
            type_ = actual;
            data_ = std::move(*bytes);
            complete();
            return;
        }
        if (type == XCB_PROPERTY_NOTIFY && incr_) {
            const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            // Only new values of this property count; the deletions this window makes also raise
            // notices.
            if (e.atom != property_ || e.state != XCB_PROPERTY_NEW_VALUE) return;
            xcb_atom_t actual = XCB_ATOM_NONE;
            auto chunk = conn_->read_property(window_, property_, XCB_ATOM_ANY, MAX_BYTES + 1, true,
                                              &actual);
            conn_->flush();
            if (!chunk) {
                finish(std::nullopt);
                return;
            }
            // An empty chunk ends the INCR transfer.
            if (chunk->empty()) {
                complete();
                return;
            }
            if (type_ == XCB_ATOM_NONE) type_ = actual;
            // The running total is capped. Example: 1,000,000 bytes held plus a 100,000-byte chunk
            // exceeds 1,048,576, so the read answers none.
            if (data_.size() + chunk->size() > MAX_BYTES) {
                finish(std::nullopt);
                return;
            }
            data_ += *chunk;
        }
    }

    std::shared_ptr<XConnection> conn_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_atom_t property_ = XCB_ATOM_NONE;
    xcb_atom_t target_ = XCB_ATOM_NONE;
    xcb_atom_t type_ = XCB_ATOM_NONE;
    std::shared_ptr<AnswerSlot> slot_;
    uint64_t request_ = 0;
    bool incr_ = false;
    std::string data_;
    std::optional<AnswerSlot::Answer> known_;  // the last answer for the current owner
    PendingText background_;                   // a read started by read_now
    double started_ = 0.0;
};

NativeClipboard::NativeClipboard(std::shared_ptr<XConnection> conn)
    : reader_(std::make_shared<Reader>(std::move(conn))) {}

NativeClipboard::~NativeClipboard() = default;

// reader_ converts to the weak reference the close callback keeps.
PendingText NativeClipboard::start_read() { return reader_->start(reader_); }

std::optional<std::string> NativeClipboard::read_text() { return reader_->read_now(reader_); }

void NativeClipboard::write_text(std::string_view) {}

}  // namespace tessiline::host_native
