/*
 * Joins an editor (main) thread and an audio thread through one shared ParamBridge. Editor events
 * reach the audio end over a single-producer single-consumer ring, while parameter values sit in
 * three per-index atomic arrays. ParamBridge::create builds the bridge and hands out a
 * NativeEditorLink, which holds the ring producer and the telemetry reader, and a BridgeAudioEnd,
 * which holds the consumer and the telemetry writer; both keep the bridge alive by shared pointer.
 * Host changes return to the editor through dirty bits, and the resync and replaced flags tell the
 * audio end to re-read editor-side values.
 */
#include "tessiline-bridge/src/native.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace tessiline::bridge {
namespace {

constexpr uint32_t DIRTY_BITS = 64;

std::unique_ptr<std::atomic<float>[]> value_array(std::span<const float> initial) {
    auto values = std::make_unique<std::atomic<float>[]>(initial.size());
    for (size_t i = 0; i < initial.size(); ++i)
        values[i].store(initial[i], std::memory_order_relaxed);
    return values;
}

uint32_t ring_capacity_checked(uint32_t capacity) {
    if (capacity == 0) throw std::invalid_argument("an event ring needs room for one event");
    return capacity;
}

}  // namespace

EventRing::EventRing(uint32_t capacity)
    : slots_(std::make_unique<BridgeEvent[]>(ring_capacity_checked(capacity))),
      capacity_(capacity) {}

bool RingProducer::push(const BridgeEvent& event) {
    EventRing& ring = *ring_;
    // Full means the tail is a whole capacity ahead of the head, e.g. capacity 4, head 1, tail 5:
    // distance 4, and both map to slot 1. The shared head is loaded only when the cached one says
    // full.
    if (ring.distance(cached_head_, tail_) == ring.capacity_) {
        cached_head_ = ring.head_.load(std::memory_order_acquire);
        if (ring.distance(cached_head_, tail_) == ring.capacity_) return false;
    }
    // The slot is written before the tail is published with release, so a consumer that acquires
    // the new tail also sees the event.
    ring.slots_[ring.slot(tail_)] = event;
    tail_ = ring.advance(tail_);
    ring.tail_.store(tail_, std::memory_order_release);
    return true;
}

bool RingConsumer::empty() {
    if (head_ != cached_tail_) return false;
    cached_tail_ = ring_->tail_.load(std::memory_order_acquire);
    return head_ == cached_tail_;
}

std::optional<BridgeEvent> RingConsumer::pop() {
    if (empty()) return std::nullopt;
    EventRing& ring = *ring_;
    BridgeEvent event = ring.slots_[ring.slot(head_)];
    head_ = ring.advance(head_);
    ring.head_.store(head_, std::memory_order_release);
    return event;
}

std::pair<std::unique_ptr<EditorLink>, BridgeAudioEnd> ParamBridge::create(
    std::span<const float> initial, uint32_t ring_capacity, uint32_t telemetry_frame) {
    // The writer must be taken before the telemetry is moved into the editor link, and the audio
    // end copies the bridge pointer before the editor link takes it by move; reversing either
    // leaves one end with an empty pointer.
    Telemetry telemetry(telemetry_frame);
    TelemetryWriter writer = telemetry.writer();
    auto bridge = std::make_shared<ParamBridge>(Key{}, initial, ring_capacity);
    BridgeAudioEnd audio(bridge, std::move(writer));
    auto editor = std::make_unique<NativeEditorLink>(std::move(bridge), std::move(telemetry));
    return {std::move(editor), std::move(audio)};
}

ParamBridge::ParamBridge(Key, std::span<const float> initial, uint32_t ring_capacity)
    : ring_(ring_capacity),
      n_(static_cast<uint32_t>(initial.size())),
      editor_values_(value_array(initial)),
      host_values_(value_array(initial)),
      processor_values_(value_array(initial)),
      dirty_(std::make_unique<std::atomic<uint64_t>[]>((n_ + DIRTY_BITS - 1) / DIRTY_BITS)) {}

void ParamBridge::set_from_host(uint32_t index, float value) {
    if (index >= n_) return;
    // Both copies are stored before the dirty bit is set with release, so drain_changes, which
    // clears the word with acquire, reads this host value. Index 70 sets bit 6 of word 1.
    processor_values_[index].store(value, std::memory_order_relaxed);
    host_values_[index].store(value, std::memory_order_relaxed);
    dirty_[index / DIRTY_BITS].fetch_or(uint64_t{1} << (index % DIRTY_BITS),
                                        std::memory_order_release);
}

float ParamBridge::value(uint32_t index) const {
    if (index >= n_) return 0.0f;
    if (replaced_.load(std::memory_order_acquire) != 0)
        return editor_values_[index].load(std::memory_order_relaxed);
    return processor_values_[index].load(std::memory_order_relaxed);
}

float ParamBridge::editor_value(uint32_t index) const {
    return index < n_ ? editor_values_[index].load(std::memory_order_relaxed) : 0.0f;
}

float ParamBridge::host_value(uint32_t index) const {
    return index < n_ ? host_values_[index].load(std::memory_order_relaxed) : 0.0f;
}

float ParamBridge::processor_value(uint32_t index) const {
    return index < n_ ? processor_values_[index].load(std::memory_order_relaxed) : 0.0f;
}

NativeEditorLink::NativeEditorLink(std::shared_ptr<ParamBridge> bridge, Telemetry telemetry)
    : bridge_(std::move(bridge)), producer_(bridge_->ring_), telemetry_(std::move(telemetry)) {}

void NativeEditorLink::push_event(const BridgeEvent& event) {
    ParamBridge& b = *bridge_;
    if (event.kind == BridgeEventKind::Value && event.index < b.n_)
        b.editor_values_[event.index].store(event.value, std::memory_order_relaxed);
    if (!producer_.push(event)) {
        b.dropped_.fetch_add(1, std::memory_order_relaxed);
        // Release: the audio end that sees the flag also sees the value stored above.
        b.resync_.store(1, std::memory_order_release);
    }
}

void NativeEditorLink::drain_changes(ChangeSink callback) {
    ParamBridge& b = *bridge_;
    uint32_t words = (b.n_ + DIRTY_BITS - 1) / DIRTY_BITS;
    for (uint32_t w = 0; w < words; ++w) {
        // Exchanging with 0 takes and clears the word at once; a bit set afterwards waits for the
        // next drain. Each pass reports the lowest set bit and clears it, so bits 0b1010 in word 1
        // give indices 65, then 67.
        uint64_t bits = b.dirty_[w].exchange(0, std::memory_order_acquire);
        while (bits != 0) {
            uint32_t bit = static_cast<uint32_t>(std::countr_zero(bits));
            bits &= bits - 1;
            uint32_t index = w * DIRTY_BITS + bit;
            callback(index, b.host_values_[index].load(std::memory_order_relaxed));
        }
    }
}

void NativeEditorLink::replace_values(std::span<const float> values) {
    ParamBridge& b = *bridge_;
    // Values past the bridge's count are ignored, and a shorter span leaves the rest as they were;
    // the flag is released after every store so the audio end sees them all.
    size_t n = std::min<size_t>(values.size(), b.n_);
    for (size_t i = 0; i < n; ++i) b.editor_values_[i].store(values[i], std::memory_order_relaxed);
    b.replaced_.store(1, std::memory_order_release);
}

Telemetry* NativeEditorLink::telemetry() { return &telemetry_; }

BridgeAudioEnd::BridgeAudioEnd(std::shared_ptr<ParamBridge> bridge, TelemetryWriter telemetry)
    : bridge_(std::move(bridge)), consumer_(bridge_->ring_), telemetry_(std::move(telemetry)) {}

bool BridgeAudioEnd::take_replaced() {
    return bridge_->replaced_.exchange(0, std::memory_order_acq_rel) != 0;
}

bool BridgeAudioEnd::take_resync() {
    return bridge_->resync_.exchange(0, std::memory_order_acq_rel) != 0;
}

void BridgeAudioEnd::mark_replaced() { bridge_->replaced_.store(1, std::memory_order_release); }

void BridgeAudioEnd::mark_resync() { bridge_->resync_.store(1, std::memory_order_release); }

void BridgeAudioEnd::set_processor_value(uint32_t index, float value) {
    if (index >= bridge_->n_) return;
    // Only the processor copy changes; the host copy and dirty bits are left alone, so
    // drain_changes does not report it.
    bridge_->processor_values_[index].store(value, std::memory_order_relaxed);
}

}  // namespace tessiline::bridge
