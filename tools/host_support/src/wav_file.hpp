#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace polymobbet::host {

// A RIFF/WAVE file of 32-bit IEEE float stereo frames (format tag 3, with the fact chunk that
// non-PCM formats carry). Throws HostError when the channels differ in length or the data does
// not fit a RIFF file.
std::vector<uint8_t> encode_wav_stereo_float(std::span<const float> left,
                                             std::span<const float> right, uint32_t sample_rate);

}  // namespace polymobbet::host
