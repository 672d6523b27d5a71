#pragma once
// Answers that arrive later through the window's event handling (a clipboard read, a prompt),
// so the host's main thread never waits for them; and the services the window gives the
// editor state. GUI thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tessiline/src/services.hpp"

namespace tessiline::host_native {

class NativePresetIo;

// A text answer that arrives later: waiting, or an answer that is a text or none.
// The first answer wins.
class AnswerSlot {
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
    PendingText(std::shared_ptr<AnswerSlot> slot, std::function<void()> close,
                std::optional<double> deadline_ms = std::nullopt);
    PendingText(PendingText&& other) noexcept;
    PendingText& operator=(PendingText&& other) noexcept;
    PendingText(const PendingText&) = delete;
    PendingText& operator=(const PendingText&) = delete;
    ~PendingText();

    // Waiting: empty. Otherwise the answer; the close action runs. Past the deadline (times in
    // milliseconds, as the editor's clock) the answer is none.
    std::optional<AnswerSlot::Answer> take(double now_ms);
    std::optional<AnswerSlot::Answer> take();
    bool valid() const { return slot_ != nullptr; }
    const std::shared_ptr<AnswerSlot>& slot() const { return slot_; }

private:
    void close();

    std::shared_ptr<AnswerSlot> slot_;
    std::function<void()> close_;
    std::optional<double> deadline_;
};

// What the window gives the editor state.
struct WindowServices {
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<TextPrompt> prompt;  // only with key pass-through
    // The native file dialogs for importing and exporting presets.
    std::shared_ptr<NativePresetIo> preset_io;
};

// Milliseconds since a process-wide start instant (the editor's clock).
double now_ms();

}  // namespace tessiline::host_native
