#pragma once
// Clipboard text over the X11 CLIPBOARD selection: UTF8_STRING first, then STRING (Latin-1),
// answered asynchronously through the window's event handling and polled from the tick, with
// a deadline and a size cap; invalid UTF-8 becomes U+FFFD; an empty text is no text.
// GUI thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tessiline-host-native/src/services.hpp"

namespace tessiline::host_native {

class XConnection;

class NativeClipboard : public Clipboard {
public:
    static constexpr double TIMEOUT_MS = 1000.0;
    static constexpr uint32_t MAX_BYTES = 1u << 20;

    explicit NativeClipboard(std::shared_ptr<XConnection> conn);
    ~NativeClipboard() override;

    // Starts reading the clipboard's text; the answer arrives through the window's event
    // handling. A read still running is answered none and replaced.
    PendingText start_read();
    // The editor's read, which cannot wait: the clipboard's text as far as it is known now.
    // The answer of the last read while the clipboard has not changed hands since (the server
    // tells through XFixes); otherwise a read starts and this answers none.
    std::optional<std::string> read_text() override;
    // Accepted and ignored.
    void write_text(std::string_view text) override;

    class Reader;

private:
    std::shared_ptr<Reader> reader_;
};

// The text of a selection's bytes of a given type: Latin-1 for STRING, else UTF-8 with
// invalid sequences replaced; none when empty.
std::optional<std::string> clipboard_text(const std::string& bytes, bool latin1);

}  // namespace tessiline::host_native
