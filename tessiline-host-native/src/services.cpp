/*
 * Keeps a text answer that arrives later until its asker takes it. AnswerSlot holds the first
 * answer delivered. PendingText is the asker's handle, holding the shared slot, an optional
 * deadline and a close action. Taking an answer, replacing the handle or destroying it runs that
 * close action at most once.
 */
#include "tessiline-host-native/src/services.hpp"

#include <chrono>
#include <utility>

namespace tessiline::host_native {

// The listener is called only after the answer is stored, so it can take it at once; later
// deliveries until the next take are dropped.
void AnswerSlot::deliver(Answer answer) {
    if (answer_) return;
    answer_ = std::move(answer);
    if (listener_) listener_();
}

std::optional<AnswerSlot::Answer> AnswerSlot::take() {
    return std::exchange(answer_, std::nullopt);
}

PendingText::PendingText(std::shared_ptr<AnswerSlot> slot, std::function<void()> close,
                         std::optional<double> deadline_ms)
    : slot_(std::move(slot)), close_(std::move(close)), deadline_(deadline_ms) {}

// The source is left with no close action, so its destructor runs nothing; the request's native
// side now belongs to this handle only.
PendingText::PendingText(PendingText&& other) noexcept
    : slot_(std::move(other.slot_)),
      close_(std::exchange(other.close_, nullptr)),
      deadline_(other.deadline_) {}

PendingText& PendingText::operator=(PendingText&& other) noexcept {
    if (this != &other) {
        // The request this handle held until now is dropped first, so its native side does not
        // outlive the handle.
        close();
        slot_ = std::move(other.slot_);
        close_ = std::exchange(other.close_, nullptr);
        deadline_ = other.deadline_;
    }
    return *this;
}

PendingText::~PendingText() { close(); }

void PendingText::close() {
    if (auto c = std::exchange(close_, nullptr)) c();
}

std::optional<AnswerSlot::Answer> PendingText::take(double now) {
    // A handle without a slot (default-made or moved from) answers none at once instead of
    // waiting.
    if (!slot_) return AnswerSlot::Answer{};
    // Only a waiting slot gets none: an answer that arrived before the check still wins. With a
    // deadline of 5000 and now at 5000, the answer is none.
    if (deadline_ && now >= *deadline_ && slot_->waiting()) slot_->deliver(std::nullopt);
    return take();
}

std::optional<AnswerSlot::Answer> PendingText::take() {
    if (!slot_) return AnswerSlot::Answer{};
    auto answer = slot_->take();
    // The exchange in close() keeps the close action from running twice.
    if (answer) close();
    return answer;
}

double now_ms() {
    // The start instant is set on the first call, so the clock counts from the first time anyone
    // reads it.
    static const auto start = std::chrono::steady_clock::now();
    const auto d = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace tessiline::host_native
