/*
 * Carries audio-thread measurements to the editor through one shared block of atomic words.
 * TelemetryWriter fills a 4096-sample scope ring, channel peaks and meter pairs, and Telemetry
 * reads them on the main thread. Peaks and meters rise by unsigned maximum on float bit patterns
 * and are cleared when taken, so each take covers everything since the last. Frames sit in two
 * buffers chosen by a sequence word; the reader copies one into scratch and keeps it only if the
 * sequence held still.
 */
#include "tessiline-bridge/src/telemetry.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

namespace tessiline::bridge {
namespace {

constexpr uint32_t SIGN_BIT = 0x80000000u;
constexpr int FRAME_ATTEMPTS = 4;

uint32_t magnitude_bits(float v) { return std::bit_cast<uint32_t>(v) & ~SIGN_BIT; }

float largest_magnitude(const float* x, uint32_t n) {
    float peak = 0.0f;
    // NaN fails the comparison and is passed over.
    for (uint32_t i = 0; i < n; ++i) {
        float a = std::fabs(x[i]);
        peak = a > peak ? a : peak;
    }
    return peak;
}

std::string frame_too_large(uint32_t frame_words) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, frame_words).ptr;
    return "a frame of " + std::string(digits, end) + " words is over MAX_FRAME";
}

}  // namespace

TelemetryWriter::TelemetryWriter(std::shared_ptr<Words> words) : words_(std::move(words)) {}

void TelemetryWriter::publish(const float* const* channels, uint32_t channel_count, uint32_t frames,
                              std::pair<float, float> engine_peak_pair,
                              double engine_output_level) {
    uint32_t c = channels == nullptr ? 0 : std::min(channel_count, 2u);
    if (c > 0 && channels[0] == nullptr) c = 0;
    if (c > 1 && channels[1] == nullptr) c = 1;

    if (c > 0) {
        const float* x0 = channels[0];
        if (c == 1) {
            for (uint32_t i = 0; i < frames; ++i)
                words_->store(SCOPE_WORD + ((scope_position_ + i) & SCOPE_MASK),
                              std::bit_cast<uint32_t>(x0[i]));
        } else {
            const float* x1 = channels[1];
            for (uint32_t i = 0; i < frames; ++i) {
                float s = (x0[i] + x1[i]) * 0.5f;
                words_->store(SCOPE_WORD + ((scope_position_ + i) & SCOPE_MASK),
                              std::bit_cast<uint32_t>(s));
            }
        }
        // The position is stored with release after the samples, so a reader that loads it sees
        // them; its uint32 wrap keeps the mask consistent because 2^32 is a multiple of 4096.
        scope_position_ += frames;
        words_->store(SCOPE_POSITION_WORD, scope_position_);

        // Peaks are non-negative, and for non-negative floats the unsigned order of the bit
        // patterns matches numeric order, so fetch_max keeps the larger peak.
        for (uint32_t ch = 0; ch < c; ++ch)
            words_->fetch_max(PEAK_WORD + ch,
                              std::bit_cast<uint32_t>(largest_magnitude(channels[ch], frames)));
        words_->store(CHANNEL_COUNT_WORD, c);
    }

    meter_max(0, engine_peak_pair.first, engine_peak_pair.second);
    auto level = static_cast<float>(engine_output_level);
    meter_max(1, level, level);
}

void TelemetryWriter::meter_max(uint32_t k, float left, float right) {
    if (k >= METER_PAIRS) return;
    // A NaN pattern would outrank every level and hide the real peak.
    if (!std::isnan(left)) words_->fetch_max(METER_WORD + 2 * k, magnitude_bits(left));
    if (!std::isnan(right)) words_->fetch_max(METER_WORD + 2 * k + 1, magnitude_bits(right));
}

void TelemetryWriter::store_word(size_t i, uint32_t v) { words_->store(i, v); }

std::shared_ptr<Words> Telemetry::make_words(uint32_t frame_words) {
    if (frame_words > MAX_FRAME) throw std::length_error(frame_too_large(frame_words));
    // Room for both frame buffers, each a length word plus frame words: a frame of 100 needs 4328
    // words. The size is stored so a reader built over these words learns it.
    auto words = std::make_shared<AtomicWords>(FIXED_WORDS + 2 * size_t{frame_words});
    words->store(FRAME_SIZE_WORD, frame_words);
    return words;
}

Telemetry::Telemetry(uint32_t frame_words) : Telemetry(make_words(frame_words)) {}

Telemetry::Telemetry(std::shared_ptr<Words> words) : words_(std::move(words)) {
    size_t len = words_->len();
    // The stored size is clamped to what the block holds: a 4200-word block storing 100 gives
    // capacity 36, and a block of at most 4128 words gives 0, so read_frame always returns false.
    size_t room = len > FIXED_WORDS ? (len - FIXED_WORDS) / 2 : 0;
    size_t capacity = std::min<size_t>(words_->load(FRAME_SIZE_WORD), room);
    frame_.resize(capacity);
    scratch_.resize(capacity);
}

TelemetryWriter Telemetry::writer() const { return TelemetryWriter(words_); }

bool Telemetry::read_scope(std::span<float, SCOPE_LEN> destination) {
    uint32_t p = words_->load(SCOPE_POSITION_WORD);
    // Reading starts at the position's own index, the oldest sample, so destination runs oldest
    // first.
    for (uint32_t d = 0; d < SCOPE_LEN; ++d)
        destination[d] = std::bit_cast<float>(words_->load(SCOPE_WORD + ((p + d) & SCOPE_MASK)));
    bool moved = p != last_position_;
    last_position_ = p;
    return moved;
}

ChannelPeaks Telemetry::take_channel_peaks() {
    ChannelPeaks taken{0, {0.0f, 0.0f}};
    uint32_t n = words_->load(CHANNEL_COUNT_WORD);
    if (n == 0) return taken;
    taken.count = std::min(n, 2u);
    taken.peaks[0] = std::bit_cast<float>(words_->swap(PEAK_WORD, 0));
    if (n != 1) taken.peaks[1] = std::bit_cast<float>(words_->swap(PEAK_WORD + 1, 0));
    return taken;
}

std::pair<float, float> Telemetry::take_meter(uint32_t k) {
    if (k >= METER_PAIRS) return {0.0f, 0.0f};
    float left = std::bit_cast<float>(words_->swap(METER_WORD + 2 * k, 0));
    float right = std::bit_cast<float>(words_->swap(METER_WORD + 2 * k + 1, 0));
    return {left, right};
}

std::array<uint32_t, BLOCK_WORDS> Telemetry::read_block() const {
    std::array<uint32_t, BLOCK_WORDS> block{};
    words_->read(BLOCK_WORD, block);
    return block;
}

bool Telemetry::read_frame() {
    size_t capacity = frame_.size();
    if (capacity == 0) return false;
    uint32_t s = words_->load(FRAME_SEQUENCE_WORD);
    for (int attempt = 0; attempt < FRAME_ATTEMPTS; ++attempt) {
        if (s == 0 || s == last_sequence_) return false;
        // Odd sequences use the second buffer: capacity 100 and sequence 3 put the length word at
        // 4227 and the frame from 4228.
        size_t at = FRAME_BUFFER_WORD + (s & 1u) * (capacity + 1);
        size_t n = std::min<size_t>(capacity, words_->load(at));
        words_->read(at + 1, std::span(scratch_.data(), n));
        uint32_t again = words_->load(FRAME_SEQUENCE_WORD);
        // An unchanged sequence keeps the copy by swapping, with no allocation; otherwise the new
        // sequence is tried, up to four times, and frame() keeps the previous whole frame.
        if (again == s) {
            frame_.swap(scratch_);
            frame_len_ = n;
            last_sequence_ = s;
            return true;
        }
        s = again;
    }
    return false;
}

}  // namespace tessiline::bridge
