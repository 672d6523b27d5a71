/*
 * Gives the host's tests a line filter over captured output and a WAV parser whose fields
 * expect_float_stereo checks as a group. read_wav loads the whole file, checks the RIFF/WAVE tags,
 * then walks the chunks from byte 12, filling a WavData from the fmt, fact and data chunks.
 * expect_float_stereo compares those fields against the header that a two-channel 32-bit float
 * file of a given rate and length must carry.
 */
#pragma once

// Helpers the host's tests share: a scratch folder, the lines of an output that start a certain
// way, and a WAV reader.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tessiline-base/tests/scratch_dir.hpp"
#include "tools/host_support/src/file_io.hpp"

namespace polymobbet::host::testing {

using tessiline::testing::ScratchDir;

// Keeps, in order, each newline-separated line that begins with prefix; rfind from position 0 only
// tests the start, so an empty prefix keeps every line and a carriage return stays on its line.
inline std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

// Fields as read from a WAVE file; riff_size and file_size are kept apart so a test can check the
// stated RIFF size against the real length.
struct WavData {
    uint16_t format = 0;
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint32_t byte_rate = 0;
    uint16_t block_align = 0;
    uint16_t bits = 0;
    // Empty when no fact chunk of at least 4 bytes was seen.
    std::optional<uint32_t> fact_frames;
    uint32_t riff_size = 0;
    std::vector<float> samples;  // interleaved
    size_t file_size = 0;
};

// Walks the RIFF chunks; nothing when the file is not a well-formed WAVE file.
inline std::optional<WavData> read_wav(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file_bytes(path);
    // Little-endian readers with no bounds check; the size tests before each use keep them inside
    // the buffer.
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(u16(at) | uint32_t{u16(at + 2)} << 16);
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    WavData wav;
    wav.file_size = bytes.size();
    wav.riff_size = u32(4);
    bool have_fmt = false;
    bool have_data = false;
    size_t at = 12;
    // Needs a full 8-byte chunk header, so fewer trailing bytes are ignored; a repeated chunk
    // overwrites what an earlier one set.
    while (at + 8 <= bytes.size()) {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        // A chunk whose stated size runs past the end of the file rejects the whole file.
        if (body + size > bytes.size()) return std::nullopt;
        // A fmt chunk shorter than 16 bytes is skipped, which leaves have_fmt false unless another
        // fmt chunk follows.
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            wav.format = u16(body);
            wav.channels = u16(body + 2);
            wav.sample_rate = u32(body + 4);
            wav.byte_rate = u32(body + 8);
            wav.block_align = u16(body + 12);
            wav.bits = u16(body + 14);
            have_fmt = true;
        } else if (std::memcmp(bytes.data() + at, "fact", 4) == 0 && size >= 4) {
            wav.fact_frames = u32(body);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            // Takes whole 4-byte floats only: a 10-byte chunk gives 2 samples and drops 2 bytes;
            // the bytes are copied in host order.
            wav.samples.resize(size / sizeof(float));
            std::memcpy(wav.samples.data(), bytes.data() + body,
                        wav.samples.size() * sizeof(float));
            have_data = true;
        }
        // Chunks are padded to even length, so a 7-byte chunk at 12 puts the next header at 12 + 8
        // + 7 + 1 = 28.
        at = body + size + (size & 1);
    }
    if (!have_fmt || !have_data) return std::nullopt;
    return wav;
}

// The header of a 32-bit float stereo file of `frames` frames at `rate`.
inline void expect_float_stereo(const WavData& wav, uint32_t rate, uint32_t frames) {
    EXPECT_EQ(wav.format, 3);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sample_rate, rate);
    EXPECT_EQ(wav.bits, 32);
    // Each frame is 2 channels of 4 bytes, so rate 48000 must give a byte_rate of 384000.
    EXPECT_EQ(wav.block_align, 8);
    EXPECT_EQ(wav.byte_rate, rate * 8);
    // An absent fact chunk leaves the optional empty, which never equals frames.
    EXPECT_EQ(wav.fact_frames, frames);
    // The RIFF size leaves out the 8 bytes of the RIFF tag and the size field itself.
    EXPECT_EQ(wav.riff_size, wav.file_size - 8);
    EXPECT_EQ(wav.samples.size(), 2u * frames);
}

}  // namespace polymobbet::host::testing
