#pragma once
// The editor's way to hand preset texts to the outside world and take them in: file dialogs run
// on their own and the editor tick polls for finished work. Main thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessiline/src/outcome.hpp"

namespace tessiline {

struct PresetIoEvent {
    enum class Kind : uint8_t { Imported = 0, Exported = 1, Failed = 2 };
    Kind kind;
    // The imported text, the exported file name, or the failure message.
    std::string text;
};

class PresetIo {
public:
    virtual ~PresetIo() = default;
    // Starts a save dialog for the text (ignored while another request is pending).
    virtual void export_text(std::string_view suggested_name, std::string_view text) = 0;
    // Starts an open dialog (ignored while another request is pending).
    virtual void import() = 0;
    // The items of a drop that is not a list of files; true when the service took them.
    virtual bool take_drop(std::span<const uint32_t> items) = 0;
    virtual bool can_share() const = 0;
    virtual Status share(std::string_view text) = 0;
    // The oldest finished outcome, if any. Never blocks.
    virtual std::optional<PresetIoEvent> poll() = 0;
};

}  // namespace tessiline
