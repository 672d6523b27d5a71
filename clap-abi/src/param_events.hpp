#pragma once
// Filled event records shared by the plug-in and the host tool.
#include <cstdint>

#include "clap-abi/src/clap_abi.hpp"

// A parameter value event at a frame, for every note, port, channel and key. Any thread.
inline clap_event_param_value_t make_param_value_event(uint32_t time, clap_id param_id,
                                                       double value) {
    clap_event_param_value_t event{};
    event.header = {sizeof(event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = param_id;
    event.cookie = nullptr;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    return event;
}
