/*
 * Builds a stereo output block whose vectors run GUARD samples past the frame count, all set to
 * SENTINEL, and points the clap_process record at them and at the event lists.
 */
#include "tools/host_support/src/process_block.hpp"

#include <cstring>

namespace polymobbet::host {

ProcessBlock::ProcessBlock(uint32_t frames)
    : left(frames + GUARD, SENTINEL), right(frames + GUARD, SENTINEL) {
    channels[0] = left.data();
    channels[1] = right.data();
    output.data32 = channels;
    output.channel_count = 2;
    process.frames_count = frames;
    process.steady_time = -1;
    process.audio_outputs = &output;
    process.audio_outputs_count = 1;
    process.in_events = in.clap();
    process.out_events = out.clap();
}

bool ProcessBlock::guard_intact() const {
    // Bytes are compared rather than floats, so a NaN written into the guard is still caught.
    for (uint32_t i = process.frames_count; i < left.size(); ++i)
        if (std::memcmp(&left[i], &SENTINEL, 4) != 0 || std::memcmp(&right[i], &SENTINEL, 4) != 0)
            return false;
    return true;
}

}  // namespace polymobbet::host
