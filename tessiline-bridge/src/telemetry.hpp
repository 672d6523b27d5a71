#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "tessiline-bridge/src/words.hpp"

namespace tessiline::bridge {

// Word layout of the telemetry block. Floats travel as their bit patterns.
inline constexpr size_t SCOPE_POSITION_WORD =
    0;  // running sample count; ring position is its low 12 bits
inline constexpr size_t CHANNEL_COUNT_WORD = 1;  // channels of the last block, 0..2
inline constexpr size_t PEAK_WORD = 2;           // two channel peaks
inline constexpr size_t METER_WORD = 4;          // four meter pairs, left then right
inline constexpr uint32_t METER_PAIRS = 4;
inline constexpr size_t BLOCK_WORD = 12;
inline constexpr size_t BLOCK_WORDS = 16;
inline constexpr size_t SCOPE_WORD = 28;
inline constexpr size_t SCOPE_LEN = 4096;
inline constexpr uint32_t SCOPE_MASK = SCOPE_LEN - 1;
inline constexpr size_t FRAME_SEQUENCE_WORD = 4124;  // 0 = no frame yet
inline constexpr size_t FRAME_SIZE_WORD = 4125;
inline constexpr size_t FRAME_BUFFER_WORD =
    4126;  // buffer 0: length, then the frame words; buffer 1 follows
inline constexpr size_t FIXED_WORDS = 4128;  // the block holds FIXED_WORDS + 2 * frame size words
inline constexpr uint32_t MAX_FRAME = 65536;

struct ChannelPeaks {
    uint32_t count;              // 0..2
    std::array<float, 2> peaks;  // 0 for a channel not taken
};

// Audio end of the telemetry block: written at the end of every block.
class TelemetryWriter {
public:
    explicit TelemetryWriter(std::shared_ptr<Words> words);

    // Audio thread. `frames` is the length of the shortest channel given; the
    // engine's dry peak pair (taken since the last block) and output level
    // feed meter pairs 0 and 1.
    void publish(const float* const* channels, uint32_t channel_count, uint32_t frames,
                 std::pair<float, float> engine_peak_pair, double engine_output_level);
    // Audio thread. Raises meter pair k (0..3) to |left|, |right|; NaN is passed over.
    void meter_max(uint32_t k, float left, float right);
    // Audio thread.
    void store_word(size_t i, uint32_t v);

    const std::shared_ptr<Words>& words() const { return words_; }

private:
    std::shared_ptr<Words> words_;
    uint32_t scope_position_ = 0;
};

// Editor end of the telemetry block, with the reader's own state.
class Telemetry {
public:
    // Main thread. Throws std::length_error above MAX_FRAME.
    explicit Telemetry(uint32_t frame_words);
    // Main thread. A reader over an existing block; its frame capacity is the
    // block's stored frame size, at most what the block can hold.
    explicit Telemetry(std::shared_ptr<Words> words);

    const std::shared_ptr<Words>& words() const { return words_; }
    // Any thread: a writer over the same words.
    TelemetryWriter writer() const;

    // Main thread. Copies the ring oldest first; true when the position moved.
    bool read_scope(std::span<float, SCOPE_LEN> destination);
    // Main thread. Takes (and clears) the channel peaks of the blocks since the last take.
    ChannelPeaks take_channel_peaks();
    // Main thread. Takes meter pair k; (0, 0) for k above 3.
    std::pair<float, float> take_meter(uint32_t k);
    // Main thread.
    std::array<uint32_t, BLOCK_WORDS> read_block() const;
    // Main thread. True when a new frame was copied; it is then in frame().
    bool read_frame();
    std::span<const uint32_t> frame() const { return {frame_.data(), frame_len_}; }

private:
    static std::shared_ptr<Words> make_words(uint32_t frame_words);

    std::shared_ptr<Words> words_;
    // Both sized at construction; a copy that a new frame disturbed stays in
    // scratch_, so frame() keeps the last whole frame.
    std::vector<uint32_t> frame_;
    std::vector<uint32_t> scratch_;
    size_t frame_len_ = 0;
    uint32_t last_sequence_ = 0;
    uint32_t last_position_ = 0;
};

}  // namespace tessiline::bridge
