/*
 * Stores CLAP events as raw bytes in a vector of 64-bit words, so each copy starts 8-byte aligned
 * and can be read back through a header pointer. An offsets list indexes the copies in push order
 * or, after sort_by_time, by time. InputEventList and OutputEventList each wrap one store and
 * point their C callback tables at themselves through ctx, which is why neither can be copied. The
 * make_ functions build core-space events with all other fields zeroed and header.size set to the
 * struct's size.
 */
#include "tools/host_support/src/event_list.hpp"

#include <algorithm>
#include <cstring>

#include "tools/host_support/src/host_error.hpp"

namespace polymobbet::host {

namespace {

// Rounds up to whole words: 20 bytes give (20 + 7) / 8 = 3 words.
constexpr size_t words_for(uint32_t bytes) {
    return (bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t);
}

template <class Event>
Event with_header(uint16_t type, uint32_t time) {
    Event event{};
    event.header.size = sizeof(Event);
    event.header.time = time;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = type;
    event.header.flags = 0;
    return event;
}

}  // namespace

bool EventStore::push(const clap_event_header_t& event) {
    // The size is read from the event itself, so it is checked before it decides how many bytes
    // get copied.
    if (event.size < sizeof(clap_event_header_t) || event.size > MAX_EVENT_SIZE) return false;
    // Comparing byte addresses tells whether the event points into words_.
    const auto* first = reinterpret_cast<const uint8_t*>(words_.data());
    const auto* at = reinterpret_cast<const uint8_t*>(&event);
    if (!words_.empty() && at >= first && at < first + words_.size() * sizeof(uint64_t)) {
        // The event lives in our own storage, which growing may move: push a copy.
        std::vector<uint64_t> copy(words_for(event.size), 0);
        std::memcpy(copy.data(), &event, event.size);
        return push(*reinterpret_cast<const clap_event_header_t*>(copy.data()));
    }
    const size_t offset = words_.size();
    // New words are zero-filled, so the padding after the event's last byte reads as zero: a
    // 20-byte event takes 24 bytes, the last 4 of them zero.
    words_.resize(offset + words_for(event.size), 0);
    std::memcpy(words_.data() + offset, &event, event.size);
    // Offsets count words rather than holding pointers, so they stay valid when words_
    // reallocates.
    offsets_.push_back(offset);
    return true;
}

void EventStore::clear() {
    words_.clear();
    offsets_.clear();
}

void EventStore::reserve(size_t events, size_t bytes) {
    offsets_.reserve(events);
    // The extra word per event covers each event's round-up padding.
    words_.reserve(bytes / sizeof(uint64_t) + events);
}

void EventStore::sort_by_time() {
    // Only the offsets move, so the stored bytes stay where they are.
    std::stable_sort(offsets_.begin(), offsets_.end(), [this](size_t a, size_t b) {
        const auto* ea = reinterpret_cast<const clap_event_header_t*>(words_.data() + a);
        const auto* eb = reinterpret_cast<const clap_event_header_t*>(words_.data() + b);
        return ea->time < eb->time;
    });
}

const clap_event_header_t* EventStore::get(uint32_t index) const {
    if (index >= offsets_.size()) return nullptr;
    // The pointer stays valid only until the next push or clear, since growing words_ may move it.
    return reinterpret_cast<const clap_event_header_t*>(words_.data() + offsets_[index]);
}

InputEventList::InputEventList() {
    // Each static callback recovers this object from ctx, so the list must stay at this address
    // while a plug-in holds clap().
    list_.ctx = this;
    list_.size = [](const clap_input_events_t* list) {
        return static_cast<const InputEventList*>(list->ctx)->size();
    };
    list_.get = [](const clap_input_events_t* list, uint32_t index) {
        return static_cast<const InputEventList*>(list->ctx)->get(index);
    };
}

void InputEventList::push(const clap_event_header_t& event) {
    if (!store_.push(event)) throw HostError("malformed input event");
}

OutputEventList::OutputEventList(size_t capacity) : capacity_(capacity) {
    list_.ctx = this;
    list_.try_push = &OutputEventList::try_push;
}

void OutputEventList::clear() {
    store_.clear();
    refused_ = 0;
}

bool OutputEventList::try_push(const clap_output_events_t* list, const clap_event_header_t* event) {
    auto* self = static_cast<OutputEventList*>(list->ctx);
    // A null event, a full list and a bad size are all refused and counted alike. Once capacity is
    // reached, every later push is refused until clear.
    if (event == nullptr || self->store_.size() >= self->capacity_ || !self->store_.push(*event)) {
        ++self->refused_;
        return false;
    }
    return true;
}

clap_event_note_t make_note_event(uint16_t type, uint32_t time, int16_t key, double velocity,
                                  int16_t channel, int16_t port, int32_t note_id) {
    auto event = with_header<clap_event_note_t>(type, time);
    event.note_id = note_id;
    event.port_index = port;
    event.channel = channel;
    event.key = key;
    event.velocity = velocity;
    return event;
}

clap_event_midi_t make_midi_event(uint32_t time, uint16_t port, uint8_t status, uint8_t data1,
                                  uint8_t data2) {
    auto event = with_header<clap_event_midi_t>(CLAP_EVENT_MIDI, time);
    event.port_index = port;
    event.data[0] = status;
    event.data[1] = data1;
    event.data[2] = data2;
    return event;
}

}  // namespace polymobbet::host
