#pragma once
// One stereo block as a host hands it to process(): the output buffers, with guard samples
// behind the block that a plug-in must never touch, the event lists and the process record.
// The thread that calls process().
#include <cstdint>
#include <vector>

#include "clap-abi/src/clap_abi.hpp"
#include "tools/host_support/src/event_list.hpp"

namespace polymobbet::host {

struct ProcessBlock {
    explicit ProcessBlock(uint32_t frames);
    ProcessBlock(const ProcessBlock&) = delete;
    ProcessBlock& operator=(const ProcessBlock&) = delete;

    // Whether the samples past the block still hold the sentinel.
    bool guard_intact() const;

    static constexpr uint32_t GUARD = 64;
    static constexpr float SENTINEL = 12345.0f;

    std::vector<float> left, right;
    float* channels[2];
    clap_audio_buffer output{};
    InputEventList in;
    OutputEventList out;
    clap_process process{};
};

}  // namespace polymobbet::host
