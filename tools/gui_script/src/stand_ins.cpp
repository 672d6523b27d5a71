/*
 * Plays the window's clipboard and text prompt for a script. The clipboard returns whatever text
 * the script last offered. The prompt keeps one Window at a time, and that Window delivers the
 * answer into the slot the returned handle shares.
 */
#include "tools/gui_script/src/stand_ins.hpp"

#include "tessiline-text/src/utf8.hpp"

namespace polymobbet::gui_script {

std::optional<std::string> ScriptClipboard::read_text() {
    // An offered empty text counts as nothing offered.
    if (!text_ || text_->empty()) return std::nullopt;
    return text_;
}

// The prompt and the handle's close callback share this Window; either one can mark it closed.
struct ScriptPrompt::Window {
    std::string label;
    std::string text;
    bool all_selected = true;
    bool closed = false;
    std::weak_ptr<tessiline::PromptSlot> slot;

    // The prompt is waiting only while the slot is alive and still waiting, so a slot that has
    // been answered or dropped ends the prompt too.
    bool waiting() const {
        const auto s = slot.lock();
        return !closed && s && s->waiting();
    }
    void finish(std::optional<std::string> answer) {
        if (const auto s = slot.lock()) s->deliver(std::move(answer));
        closed = true;
    }
};

tessiline::PromptHandle ScriptPrompt::open(std::string_view label, std::string_view initial) {
    // Opening a new prompt answers none to an open one before window_ is replaced.
    if (is_open()) cancel();
    auto slot = std::make_shared<tessiline::PromptSlot>();
    auto window = std::make_shared<Window>();
    window->label = label;
    window->text = initial;
    window->slot = slot;
    window_ = window;
    // The handle may outlive the driver: it holds the window, not the prompt.
    return tessiline::PromptHandle(std::move(slot), [window] { window->closed = true; });
}

bool ScriptPrompt::is_open() const { return window_ && window_->waiting(); }

std::string ScriptPrompt::label() const { return is_open() ? window_->label : std::string(); }

std::string ScriptPrompt::text() const { return is_open() ? window_->text : std::string(); }

void ScriptPrompt::type(std::string_view text) {
    if (!is_open()) return;
    // The first typing replaces the initial text, which opened fully selected.
    if (window_->all_selected) window_->text.clear();
    window_->all_selected = false;
    window_->text += text;
}

void ScriptPrompt::backspace() {
    if (!is_open()) return;
    std::string& t = window_->text;
    if (window_->all_selected) {
        t.clear();
    } else if (!t.empty()) {
        // Back to the start of the last character.
        size_t end = t.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(t[end]) & 0xC0) == 0x80) --end;
        t.resize(end);
    }
    window_->all_selected = false;
}

void ScriptPrompt::answer() {
    if (is_open()) window_->finish(window_->text);
}

void ScriptPrompt::cancel() {
    if (is_open()) window_->finish(std::nullopt);
}

}  // namespace polymobbet::gui_script
