#pragma once
// What the main thread and the audio thread of one instance both read.
#include <atomic>
#include <cstdint>
#include <span>

#include "tessiline-clap/src/params.hpp"
#include "tessiline-model/src/param.hpp"

namespace tessiline::clap {

// Read by both threads.
struct PluginShared {
    ParamIdMap ids;
    std::span<const model::ParamSpec> table;
    std::atomic<uint8_t> processing{0};
    // Set by whichever thread takes a parameter value from the host.
    mutable std::atomic<bool> host_sent_values{false};
};

}  // namespace tessiline::clap
