#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "clap-abi/src/clap_abi.hpp"
#include "clap-abi/src/param_events.hpp"

namespace polymobbet::host {

// Events copied byte for byte (header.size bytes), 8-byte aligned, in push order.
class EventStore {
public:
    // False when the event's size is smaller than its header or larger than MAX_EVENT_SIZE.
    bool push(const clap_event_header_t& event);
    void clear();
    void reserve(size_t events, size_t bytes);
    // Stable: events with equal times keep their order.
    void sort_by_time();
    uint32_t size() const { return static_cast<uint32_t>(offsets_.size()); }
    // Null past the end.
    const clap_event_header_t* get(uint32_t index) const;

    static constexpr uint32_t MAX_EVENT_SIZE = 64 * 1024;

private:
    std::vector<uint64_t> words_;
    std::vector<size_t> offsets_;  // in words
};

// The host's input list handed to process() and params flush().
class InputEventList {
public:
    InputEventList();
    InputEventList(const InputEventList&) = delete;
    InputEventList& operator=(const InputEventList&) = delete;

    // Copies the event; the event must be well formed (throws HostError otherwise).
    void push(const clap_event_header_t& event);
    template <class Event>
    void push_event(const Event& event) {
        push(event.header);
    }
    void clear() { store_.clear(); }
    void reserve(size_t events, size_t bytes) { store_.reserve(events, bytes); }
    void sort_by_time() { store_.sort_by_time(); }
    uint32_t size() const { return store_.size(); }
    const clap_event_header_t* get(uint32_t index) const { return store_.get(index); }
    const clap_input_events_t* clap() const { return &list_; }

private:
    EventStore store_;
    clap_input_events_t list_{};
};

// The host's output list: records what the plug-in pushes.
class OutputEventList {
public:
    // try_push answers false once `capacity` events are held.
    explicit OutputEventList(size_t capacity = SIZE_MAX);
    OutputEventList(const OutputEventList&) = delete;
    OutputEventList& operator=(const OutputEventList&) = delete;

    void clear();
    void reserve(size_t events, size_t bytes) { store_.reserve(events, bytes); }
    uint32_t size() const { return store_.size(); }
    const clap_event_header_t* get(uint32_t index) const { return store_.get(index); }
    // The event as T when it is a core event of that type and size, else null.
    template <class Event>
    const Event* get_as(uint32_t index, uint16_t type) const {
        const clap_event_header_t* event = get(index);
        if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID ||
            event->type != type || event->size < sizeof(Event)) {
            return nullptr;
        }
        return reinterpret_cast<const Event*>(event);
    }
    // Pushes refused for a malformed size or a full list.
    uint32_t refused() const { return refused_; }
    const clap_output_events_t* clap() const { return &list_; }

private:
    static bool try_push(const clap_output_events_t* list, const clap_event_header_t* event);

    EventStore store_;
    size_t capacity_;
    uint32_t refused_ = 0;
    clap_output_events_t list_{};
};

clap_event_note_t make_note_event(uint16_t type, uint32_t time, int16_t key, double velocity,
                                  int16_t channel = 0, int16_t port = 0, int32_t note_id = -1);
using ::make_param_value_event;  // clap-abi/src/param_events.hpp
clap_event_midi_t make_midi_event(uint32_t time, uint16_t port, uint8_t status, uint8_t data1,
                                  uint8_t data2);

}  // namespace polymobbet::host
