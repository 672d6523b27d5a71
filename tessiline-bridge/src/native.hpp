#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "tessiline-bridge/src/telemetry.hpp"

namespace tessiline::bridge {

enum class BridgeEventKind : uint16_t {
    Value = 0,
    GestureBegin = 1,
    GestureEnd = 2,
    PageSelect = 3,
    PresetLoad = 4,
    Stop = 5,
};

// One ring slot. `index` is the parameter index for kinds 0..2 and the page
// (low 16 bits) for a page selection; `group` is only used by page selections.
struct BridgeEvent {
    BridgeEventKind kind;
    uint16_t group;
    uint32_t index;
    float value;

    static constexpr BridgeEvent make_value(uint32_t index, float value) {
        return {BridgeEventKind::Value, 0, index, value};
    }
    static constexpr BridgeEvent make_gesture_begin(uint32_t index) {
        return {BridgeEventKind::GestureBegin, 0, index, 0.0f};
    }
    static constexpr BridgeEvent make_gesture_end(uint32_t index) {
        return {BridgeEventKind::GestureEnd, 0, index, 0.0f};
    }
    static constexpr BridgeEvent make_page_select(uint16_t group, uint16_t page) {
        return {BridgeEventKind::PageSelect, group, page, 0.0f};
    }
    static constexpr BridgeEvent make_preset_load() {
        return {BridgeEventKind::PresetLoad, 0, 0, 0.0f};
    }
    static constexpr BridgeEvent make_stop() { return {BridgeEventKind::Stop, 0, 0, 0.0f}; }

    constexpr uint16_t page() const { return static_cast<uint16_t>(index & 0xFFFFu); }
};
static_assert(sizeof(BridgeEvent) == 12);
static_assert(std::is_trivially_copyable_v<BridgeEvent>);

inline constexpr size_t RING_LINE = 128;

// Storage and published positions of a single-producer single-consumer ring.
// Positions run over 0..2c-1 so that full (distance c) and empty (distance 0)
// differ without a spare slot. Head and tail sit on lines of their own so the
// two threads do not share a cache line.
class EventRing {
public:
    // Throws std::invalid_argument for a capacity of 0.
    explicit EventRing(uint32_t capacity);

    uint32_t capacity() const { return static_cast<uint32_t>(capacity_); }

private:
    friend class RingProducer;
    friend class RingConsumer;

    uint64_t advance(uint64_t position) const {
        return position + 1 == 2 * capacity_ ? 0 : position + 1;
    }
    uint64_t distance(uint64_t from, uint64_t to) const {
        return to >= from ? to - from : to + 2 * capacity_ - from;
    }
    size_t slot(uint64_t position) const {
        return static_cast<size_t>(position < capacity_ ? position : position - capacity_);
    }

    alignas(RING_LINE) std::atomic<uint64_t> head_{0};
    alignas(RING_LINE) std::atomic<uint64_t> tail_{0};
    alignas(RING_LINE) std::unique_ptr<BridgeEvent[]> slots_;
    uint64_t capacity_;
};

// The ring's producer half; it keeps its own tail and a cached head.
class RingProducer {
public:
    explicit RingProducer(EventRing& ring) : ring_(&ring) {}
    // A copy would be a second producer.
    RingProducer(const RingProducer&) = delete;
    RingProducer& operator=(const RingProducer&) = delete;
    RingProducer(RingProducer&&) = default;
    RingProducer& operator=(RingProducer&&) = default;
    // Producer thread. False when the ring is full.
    bool push(const BridgeEvent& event);

private:
    EventRing* ring_;
    uint64_t tail_ = 0;
    uint64_t cached_head_ = 0;
};

// The ring's consumer half; it keeps its own head and a cached tail.
class RingConsumer {
public:
    explicit RingConsumer(EventRing& ring) : ring_(&ring) {}
    // A copy would be a second consumer.
    RingConsumer(const RingConsumer&) = delete;
    RingConsumer& operator=(const RingConsumer&) = delete;
    RingConsumer(RingConsumer&&) = default;
    RingConsumer& operator=(RingConsumer&&) = default;
    // Consumer thread. The oldest event, or nothing when the ring is empty.
    std::optional<BridgeEvent> pop();
    // Consumer thread.
    bool empty();

private:
    EventRing* ring_;
    uint64_t head_ = 0;
    uint64_t cached_tail_ = 0;
};

// A non-owning reference to a callable of (index, value), so draining needs no
// allocation. The callable must outlive the call it is passed to.
class ChangeSink {
public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, ChangeSink> &&
             std::is_invocable_v<F&, uint32_t, float>) ChangeSink(F&& f)
        : context_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* context, uint32_t index, float value) {
              (*static_cast<std::remove_reference_t<F>*>(context))(index, value);
          }) {}

    void operator()(uint32_t index, float value) const { call_(context_, index, value); }

private:
    void* context_;
    void (*call_)(void*, uint32_t, float);
};

class EditorLink;
class BridgeAudioEnd;

// The block both ends share: editor-side, host-side and processor values,
// dirty bits, the drop count, the resync and replaced flags and the ring.
class ParamBridge {
    struct Key {
        explicit Key() = default;
    };

public:
    // Main thread. Every value array starts as `initial`. Throws
    // std::invalid_argument for a ring capacity of 0 and std::length_error for
    // a telemetry frame above MAX_FRAME.
    static std::pair<std::unique_ptr<EditorLink>, BridgeAudioEnd> create(
        std::span<const float> initial, uint32_t ring_capacity, uint32_t telemetry_frame);

    ParamBridge(Key, std::span<const float> initial, uint32_t ring_capacity);

    uint32_t size() const { return n_; }
    // Audio thread, or the main thread while inactive. Unknown indices are ignored.
    void set_from_host(uint32_t index, float value);
    // Any thread: the value the processor should take (the editor-side one
    // while a replacement is pending). 0 for an unknown index.
    float value(uint32_t index) const;

    // Any thread; for diagnostics and tests.
    uint64_t dropped_count() const { return dropped_.load(std::memory_order_relaxed); }
    float editor_value(uint32_t index) const;
    float host_value(uint32_t index) const;
    float processor_value(uint32_t index) const;

private:
    friend class NativeEditorLink;
    friend class BridgeAudioEnd;

    EventRing ring_;
    uint32_t n_;
    std::unique_ptr<std::atomic<float>[]> editor_values_;
    std::unique_ptr<std::atomic<float>[]> host_values_;
    std::unique_ptr<std::atomic<float>[]> processor_values_;
    std::unique_ptr<std::atomic<uint64_t>[]> dirty_;
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint8_t> resync_{0};
    std::atomic<uint8_t> replaced_{0};
};

// The editor end of the bridge.
class EditorLink {
public:
    virtual ~EditorLink() = default;

    // Main thread. A value event stores its value editor-side first; a full
    // ring drops the event, counts it and asks the audio end to resync.
    virtual void push_event(const BridgeEvent& event) = 0;
    // Main thread. Calls back (index, host-side value) for every value the
    // audio end changed since the last drain, lowest index first.
    virtual void drain_changes(ChangeSink callback) = 0;
    // Main thread. Replaces the editor-side values (at most the bridge's count);
    // the audio end applies them without telling the host.
    virtual void replace_values(std::span<const float> values) = 0;
    // Main thread. Null when the link carries no telemetry.
    virtual Telemetry* telemetry() = 0;
};

class NativeEditorLink final : public EditorLink {
public:
    NativeEditorLink(std::shared_ptr<ParamBridge> bridge, Telemetry telemetry);

    void push_event(const BridgeEvent& event) override;
    void drain_changes(ChangeSink callback) override;
    void replace_values(std::span<const float> values) override;
    Telemetry* telemetry() override;

    ParamBridge& bridge() const { return *bridge_; }

private:
    std::shared_ptr<ParamBridge> bridge_;
    RingProducer producer_;
    Telemetry telemetry_;
};

// The audio end of the bridge: the ring consumer, the flags and the processor
// copy, and the telemetry writer. One consumer thread at a time.
class BridgeAudioEnd {
public:
    BridgeAudioEnd(std::shared_ptr<ParamBridge> bridge, TelemetryWriter telemetry);

    ParamBridge& bridge() const { return *bridge_; }
    uint32_t size() const { return bridge_->n_; }

    // Consumer thread: take (clear) the flags; mark_* sets them again for a
    // later pull.
    bool take_replaced();
    bool take_resync();
    void mark_replaced();
    void mark_resync();

    // Consumer thread.
    std::optional<BridgeEvent> pop() { return consumer_.pop(); }
    bool ring_empty() { return consumer_.empty(); }

    // Consumer thread. Unknown indices read 0 / are ignored.
    float editor_value(uint32_t index) const { return bridge_->editor_value(index); }
    void set_processor_value(uint32_t index, float value);

    TelemetryWriter& telemetry() { return telemetry_; }

private:
    std::shared_ptr<ParamBridge> bridge_;
    RingConsumer consumer_;
    TelemetryWriter telemetry_;
};

}  // namespace tessiline::bridge
