#pragma once
// The window's clipboard and text prompt as a script plays them: the clipboard offers the text
// the script gave it; the prompt is a window of the script's imagination that has the keyboard
// while it is open. Main thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tessiline/src/services.hpp"

namespace polymobbet::gui_script {

class ScriptClipboard final : public tessiline::Clipboard {
public:
    // None when nothing (or an empty text) is offered. The bytes are offered as given, so a
    // script can offer what a broken clipboard owner would.
    std::optional<std::string> read_text() override;
    // Accepted and ignored, as the window's clipboard does.
    void write_text(std::string_view) override {}

    void offer(std::optional<std::string> text) { text_ = std::move(text); }

private:
    std::optional<std::string> text_;
};

// Like the native prompt: it opens with its whole text selected; typed text replaces the
// selection or goes at the end; Backspace deletes the selection or the last character;
// Control+V pastes the clipboard; Enter answers the text, Escape answers none, and so does
// losing the focus (the script pressing into the editor). A new prompt takes the focus from an
// open one, which then answers none.
class ScriptPrompt final : public tessiline::TextPrompt {
public:
    tessiline::PromptHandle open(std::string_view label, std::string_view initial) override;

    // Whether a prompt is open and waiting for its answer.
    bool is_open() const;
    // Of the open prompt (empty when none is open).
    std::string label() const;
    std::string text() const;

    void type(std::string_view text);
    void backspace();
    void answer();
    void cancel();

private:
    struct Window;
    std::shared_ptr<Window> window_;
};

}  // namespace polymobbet::gui_script
