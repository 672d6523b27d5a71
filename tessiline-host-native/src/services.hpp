#pragma once
// The native services the window gives the editor: reading clipboard text and a one-line text
// prompt. Both answer later (the answer arrives through the window's event handling and is
// polled from the editor tick), so the host's main thread never waits for them. GUI thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessiline::host_native {

// A text answer that arrives later: waiting, or an answer that is a text or none.
// The first answer wins.
class PromptSlot {
public:
    using Answer = std::optional<std::string>;

    // Stores the answer when waiting (and tells the listener); otherwise drops it.
    void deliver(Answer answer);
    // Called once an answer is stored; clear it before whatever it refers to goes.
    void set_listener(std::function<void()> listener) { listener_ = std::move(listener); }
    // The stored answer (the slot waits again), or empty while waiting.
    std::optional<Answer> take();
    bool waiting() const { return !answer_; }

private:
    std::optional<Answer> answer_;
    std::function<void()> listener_;
};

// Kept by whoever asked: the slot, an optional deadline and a close action that drops the
// native side (destroys the prompt window, forgets the clipboard request). Dropping the handle
// runs the close action.
class PendingText {
public:
    PendingText() = default;
    PendingText(std::shared_ptr<PromptSlot> slot, std::function<void()> close,
                std::optional<double> deadline_ms = std::nullopt);
    PendingText(PendingText&& other) noexcept;
    PendingText& operator=(PendingText&& other) noexcept;
    PendingText(const PendingText&) = delete;
    PendingText& operator=(const PendingText&) = delete;
    ~PendingText();

    // Waiting: empty. Otherwise the answer; the close action runs. Past the deadline (times in
    // milliseconds, as the editor's clock) the answer is none.
    std::optional<PromptSlot::Answer> take(double now_ms);
    std::optional<PromptSlot::Answer> take();
    bool valid() const { return slot_ != nullptr; }
    const std::shared_ptr<PromptSlot>& slot() const { return slot_; }

private:
    void close();

    std::shared_ptr<PromptSlot> slot_;
    std::function<void()> close_;
    std::optional<double> deadline_;
};

using PromptHandle = PendingText;

class ClipboardService {
public:
    virtual ~ClipboardService() = default;
    // Starts reading the clipboard's text; poll the handle from the tick.
    virtual PendingText read_text() = 0;
    // Accepted and ignored.
    virtual void write_text(const std::string& text) = 0;
};

class PromptService {
public:
    virtual ~PromptService() = default;
    // Opens the prompt window with a label and an initial text (selected).
    virtual PromptHandle open(const std::string& label, const std::string& initial) = 0;
};

struct WindowServices {
    std::shared_ptr<ClipboardService> clipboard;
    std::shared_ptr<PromptService> prompt;  // only with key pass-through
};

// Milliseconds since a process-wide start instant (the editor's clock).
double now_ms();

}  // namespace tessiline::host_native
