#pragma once
// The platform services the editor state is given while its window is open: the clipboard and
// the native one-line text prompt. The window layer implements them. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessiline {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Unicode text on the clipboard; none when there is none or it cannot be read now.
    virtual std::optional<std::string> read_text() = 0;
    virtual void write_text(std::string_view text) = 0;
};

// Shared between the overlay that asked for text and the prompt window: waiting, or an answer
// (a text, or none when cancelled). The first answer wins.
class PromptSlot {
public:
    void deliver(std::optional<std::string> answer) {
        if (!answered_) {
            answered_ = true;
            // Emplaced rather than assigned: GCC 12 warns about moving an empty answer.
            if (answer) answer_.emplace(std::move(*answer));
        }
    }
    bool waiting() const { return !answered_; }
    // The answer, once: none while waiting.
    std::optional<std::optional<std::string>> take() {
        if (!answered_ || taken_) return std::nullopt;
        taken_ = true;
        return std::move(answer_);
    }

private:
    bool answered_ = false;
    bool taken_ = false;
    std::optional<std::string> answer_;
};

// What an open prompt gives back: its slot, and a callback that closes the prompt window when it
// still exists (run it, or drop the handle, to close).
struct PromptHandle {
    std::shared_ptr<PromptSlot> slot;
    std::function<void()> close;

    PromptHandle() = default;
    PromptHandle(std::shared_ptr<PromptSlot> s, std::function<void()> c)
        : slot(std::move(s)), close(std::move(c)) {}
    PromptHandle(PromptHandle&& other) noexcept
        : slot(std::move(other.slot)), close(std::exchange(other.close, nullptr)) {}
    PromptHandle& operator=(PromptHandle&& other) noexcept {
        if (this != &other) {
            run_close();
            slot = std::move(other.slot);
            close = std::exchange(other.close, nullptr);
        }
        return *this;
    }
    PromptHandle(const PromptHandle&) = delete;
    PromptHandle& operator=(const PromptHandle&) = delete;
    ~PromptHandle() { run_close(); }

private:
    void run_close() {
        if (auto c = std::exchange(close, nullptr)) c();
    }
};

class TextPrompt {
public:
    virtual ~TextPrompt() = default;
    // Opens a prompt window with a label and an initial text.
    virtual PromptHandle open(std::string_view label, std::string_view initial) = 0;
};

}  // namespace tessiline
