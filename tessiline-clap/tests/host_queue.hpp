#pragma once
// A host output queue for the binding's tests: records every parameter value and gesture the
// plug-in sends, and checks the header fields a strict host checks. Used by one thread at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "clap-abi/src/clap_abi.hpp"

namespace tessiline::clap::testing {

struct HostEvent {
    uint16_t type;
    clap_id id;
    double value;
    friend bool operator==(const HostEvent&, const HostEvent&) = default;
};

inline void PrintTo(const HostEvent& e, std::ostream* os) {
    *os << "{type " << e.type << ", id " << e.id << ", " << e.value << "}";
}

struct RecordingQueue {
    clap_output_events out{this, &RecordingQueue::try_push};
    std::vector<HostEvent> events;
    bool accept = true;  // false: every push is refused, as by a full host queue
    int attempts = 0;

    std::vector<HostEvent> take() { return std::exchange(events, {}); }

    static bool try_push(const clap_output_events* list, const clap_event_header* h) {
        auto* self = static_cast<RecordingQueue*>(list->ctx);
        ++self->attempts;
        EXPECT_EQ(h->time, 0u);
        EXPECT_EQ(h->space_id, CLAP_CORE_EVENT_SPACE_ID);
        EXPECT_EQ(h->flags, 0u);
        if (h->type == CLAP_EVENT_PARAM_VALUE) {
            EXPECT_EQ(h->size, 56u);
            clap_event_param_value v;
            std::memcpy(&v, h, sizeof v);
            EXPECT_EQ(v.cookie, nullptr);
            EXPECT_EQ(v.note_id, -1);
            EXPECT_EQ(v.port_index, -1);
            EXPECT_EQ(v.channel, -1);
            EXPECT_EQ(v.key, -1);
            if (self->accept) self->events.push_back({h->type, v.param_id, v.value});
        } else {
            EXPECT_EQ(h->size, 20u);
            clap_event_param_gesture g;
            std::memcpy(&g, h, sizeof g);
            if (self->accept) self->events.push_back({h->type, g.param_id, 0.0});
        }
        return self->accept;
    }
};

}  // namespace tessiline::clap::testing
