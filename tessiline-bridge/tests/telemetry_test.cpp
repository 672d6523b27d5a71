/*
 * Tests the telemetry block of 32-bit words that TelemetryWriter fills and Telemetry reads: the
 * scope ring, channel peaks, meter pairs, the block words and the double-buffered frame area. The
 * fixture builds a block with no frame room, publishes mono or stereo sample blocks through the
 * writer, and reads the scope back oldest first. The peak and meter tests take values that the
 * writer raised with a maximum and check that each take clears them. The frame tests write buffers
 * by the sequence rule that write_frame follows. They check that the reader copies each new frame
 * once, stays within the block, and gives up when the sequence keeps moving.
 */
#include "tessiline-bridge/src/telemetry.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace tessiline::bridge {
namespace {

// Quiet NaN, used to check that publish and meters pass over not-a-number values.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Copies the whole block, so a test can compare every word before and after a call.
std::vector<uint32_t> all_words(const Words& words) {
    std::vector<uint32_t> copy(words.len());
    words.read(0, copy);
    return copy;
}

// Float values are held in words as their bit patterns; bit_cast turns one back into a float.
float word_float(const Telemetry& t, size_t i) { return std::bit_cast<float>(t.words()->load(i)); }

struct TelemetryTest : ::testing::Test {
    // Frame size 0: the block is FIXED_WORDS long with no frame room.
    Telemetry telemetry{0};
    TelemetryWriter writer = telemetry.writer();
    // Destination for read_scope, one float per scope sample.
    std::vector<float> scope = std::vector<float>(SCOPE_LEN);

    void publish_stereo(const std::vector<float>& left, const std::vector<float>& right,
                        std::pair<float, float> peak_pair = {0, 0}, double level = 0) {
        const float* channels[] = {left.data(), right.data()};
        // The sample count comes from left, so right must be at least as long.
        writer.publish(channels, 2, static_cast<uint32_t>(left.size()), peak_pair, level);
    }
    void publish_mono(const std::vector<float>& x) {
        const float* channels[] = {x.data()};
        writer.publish(channels, 1, static_cast<uint32_t>(x.size()), {0, 0}, 0);
    }
    // read_scope takes a span of fixed extent SCOPE_LEN.
    std::span<float, SCOPE_LEN> scope_span() {
        return std::span<float, SCOPE_LEN>(scope.data(), SCOPE_LEN);
    }
};

TEST(TelemetryConstruction, SizesTheBlockAndRefusesHugeFrames) {
    // The block grows by two words for each frame word, and the frame size is stored in
    // FRAME_SIZE_WORD; MAX_FRAME itself is still accepted.
    for (uint32_t f : {0u, 3u, MAX_FRAME}) {
        Telemetry t(f);
        EXPECT_EQ(t.words()->len(), FIXED_WORDS + 2 * size_t{f});
        EXPECT_EQ(t.words()->load(FRAME_SIZE_WORD), f);
    }
    // One over MAX_FRAME throws std::length_error, and the message names the size asked for.
    try {
        Telemetry t(MAX_FRAME + 1);
        FAIL() << "a frame above MAX_FRAME was accepted";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "a frame of 65537 words is over MAX_FRAME");
    }
}

TEST_F(TelemetryTest, StereoBlockAdvancesThePositionAndStoresTheMean) {
    std::vector<float> left(256), right(256);
    for (int i = 0; i < 256; ++i) {
        // Left ramps up from 0 toward 0.25 and right from -0.5 upward, so each stored mean differs
        // from the next.
        left[i] = 0.25f * static_cast<float>(i) / 256.0f;
        right[i] = -0.5f + static_cast<float>(i) / 1024.0f;
    }
    publish_stereo(left, right);
    // The position word counts the samples published so far: 256 after one block.
    EXPECT_EQ(telemetry.words()->load(SCOPE_POSITION_WORD), 256u);
    EXPECT_EQ(telemetry.words()->load(CHANNEL_COUNT_WORD), 2u);

    EXPECT_TRUE(telemetry.read_scope(scope_span()));
    // Oldest first: the block just written fills the last 256 samples.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(scope[SCOPE_LEN - 256 + i], (left[i] + right[i]) * 0.5f) << i;
    // Scope samples before the first block were never written and read as zero.
    for (size_t d = 0; d < SCOPE_LEN - 256; ++d) ASSERT_EQ(scope[d], 0.0f) << d;

    // read_scope returns false while the position is unchanged since the last read, and true again
    // after another publish.
    EXPECT_FALSE(telemetry.read_scope(scope_span())) << "position did not move";
    publish_stereo(left, right);
    EXPECT_TRUE(telemetry.read_scope(scope_span()));
}

TEST_F(TelemetryTest, MonoBlockIsUnscaledAndTakesOnePeak) {
    // The second peak word is preset to 0.75 to show that a mono publish leaves it alone.
    telemetry.words()->store(PEAK_WORD + 1, std::bit_cast<uint32_t>(0.75f));
    std::vector<float> x = {0.5f, -0.9f, 0.25f};
    publish_mono(x);
    EXPECT_EQ(telemetry.words()->load(CHANNEL_COUNT_WORD), 1u);
    // A mono block is stored as is; only stereo is averaged.
    telemetry.read_scope(scope_span());
    EXPECT_EQ(scope[SCOPE_LEN - 3], 0.5f);
    EXPECT_EQ(scope[SCOPE_LEN - 2], -0.9f);
    EXPECT_EQ(scope[SCOPE_LEN - 1], 0.25f);

    // The mono peak is the largest magnitude in the block: |-0.9| = 0.9.
    ChannelPeaks peaks = telemetry.take_channel_peaks();
    EXPECT_EQ(peaks.count, 1u);
    EXPECT_EQ(peaks.peaks[0], 0.9f);
    EXPECT_EQ(peaks.peaks[1], 0.0f);
    EXPECT_EQ(word_float(telemetry, PEAK_WORD + 1), 0.75f) << "the second peak word is left alone";
}

TEST_F(TelemetryTest, ScopeRingWrapsAndStaysInOrder) {
    // 4096 + 100 samples in blocks of 300: the ring holds the newest 4096, oldest first.
    uint32_t written = 0;
    // Blocks of 300 until at least SCOPE_LEN + 100 samples: 14 blocks, 4200 samples, each sample
    // holding its own running count.
    while (written < SCOPE_LEN + 100) {
        std::vector<float> x(300);
        for (float& v : x) v = static_cast<float>(written++);
        publish_mono(x);
    }
    EXPECT_EQ(telemetry.words()->load(SCOPE_POSITION_WORD), written);
    telemetry.read_scope(scope_span());
    // With 4200 written, the oldest sample held is 4200 - 4096 = 104, and the rest follow in order
    // up to 4199.
    for (uint32_t d = 0; d < SCOPE_LEN; ++d)
        ASSERT_EQ(scope[d], static_cast<float>(written - SCOPE_LEN + d)) << d;
}

TEST_F(TelemetryTest, PeaksAndMetersKeepTheLargerOfTwoBlocksAndAreTakenOnce) {
    // Channel peaks keep the largest magnitude over both blocks: 0.6 from -0.6 on the left and 0.8
    // from -0.8 on the right. Meter pair 0 takes the peak pair, max(|0.4|, |0.2|) = 0.4 and
    // max(|-0.1|, |0.3|) = 0.3. Meter pair 1 takes the level in both halves: 0.5.
    publish_stereo({0.2f, -0.6f}, {0.1f, 0.3f}, {0.4f, -0.1f}, 0.5);
    publish_stereo({0.5f, 0.0f}, {-0.8f, 0.2f}, {0.2f, 0.3f}, 0.25);

    ChannelPeaks peaks = telemetry.take_channel_peaks();
    EXPECT_EQ(peaks.count, 2u);
    EXPECT_EQ(peaks.peaks[0], 0.6f);
    EXPECT_EQ(peaks.peaks[1], 0.8f);
    EXPECT_EQ(telemetry.take_meter(0), (std::pair{0.4f, 0.3f}));
    EXPECT_EQ(telemetry.take_meter(1), (std::pair{0.5f, 0.5f}));

    // Taking clears the peaks and meters but leaves the channel count at 2.
    ChannelPeaks again = telemetry.take_channel_peaks();
    EXPECT_EQ(again.count, 2u);
    EXPECT_EQ(again.peaks[0], 0.0f);
    EXPECT_EQ(again.peaks[1], 0.0f);
    EXPECT_EQ(telemetry.take_meter(0), (std::pair{0.0f, 0.0f}));
    EXPECT_EQ(telemetry.take_meter(1), (std::pair{0.0f, 0.0f}));
}

TEST_F(TelemetryTest, NotANumberIsPassedOver) {
    // NaN is skipped. The peaks come only from 0.3 and |-0.2|, and the NaN half of the peak pair
    // and the NaN level leave their meter halves at 0.
    publish_stereo({NaN, 0.3f, NaN}, {-0.2f, NaN, NaN}, {NaN, 0.7f}, std::nan(""));
    ChannelPeaks peaks = telemetry.take_channel_peaks();
    EXPECT_EQ(peaks.peaks[0], 0.3f);
    EXPECT_EQ(peaks.peaks[1], 0.2f);
    EXPECT_EQ(telemetry.take_meter(0), (std::pair{0.0f, 0.7f}));
    EXPECT_EQ(telemetry.take_meter(1), (std::pair{0.0f, 0.0f}));
}

TEST_F(TelemetryTest, MetersStoreMagnitudes) {
    // meter_max stores magnitudes: -0.5 becomes 0.5, and -0.0 reads back with its sign bit
    // cleared.
    writer.meter_max(3, -0.5f, -0.0f);
    EXPECT_EQ(telemetry.take_meter(3), (std::pair{0.5f, 0.0f}));
    EXPECT_FALSE(std::signbit(telemetry.take_meter(3).second));
}

TEST_F(TelemetryTest, NoChannelsPublishesOnlyTheMeters) {
    // One real publish first, so the scope and peak words are not all zero when they are compared.
    publish_stereo({0.5f}, {0.5f});
    std::vector<uint32_t> before = all_words(*telemetry.words());
    // A null channel array, or an array of null pointers, publishes only the meters: peak pair
    // {0.25, 0.5} to pair 0 and level 0.125 to both halves of pair 1; every other word must stay
    // as it was.
    writer.publish(nullptr, 0, 64, {0.25f, 0.5f}, 0.125);
    const float* none[] = {nullptr, nullptr};
    writer.publish(none, 2, 64, {0, 0}, 0);
    std::vector<uint32_t> after = all_words(*telemetry.words());
    for (size_t i = 0; i < before.size(); ++i) {
        if (i >= METER_WORD && i < METER_WORD + 4) continue;
        ASSERT_EQ(after[i], before[i]) << "word " << i;
    }
    EXPECT_EQ(telemetry.take_meter(0), (std::pair{0.25f, 0.5f}));
    EXPECT_EQ(telemetry.take_meter(1), (std::pair{0.125f, 0.125f}));
}

TEST_F(TelemetryTest, MoreThanTwoChannelsCountAsTwo) {
    std::vector<float> a = {0.1f}, b = {0.3f}, c = {0.9f};
    const float* channels[] = {a.data(), b.data(), c.data()};
    // Three channels count as two: only a and b are measured, so c's 0.9 is no peak.
    writer.publish(channels, 3, 1, {0, 0}, 0);
    ChannelPeaks peaks = telemetry.take_channel_peaks();
    EXPECT_EQ(peaks.count, 2u);
    EXPECT_EQ(peaks.peaks[0], 0.1f);
    EXPECT_EQ(peaks.peaks[1], 0.3f);
}

TEST_F(TelemetryTest, NothingPublishedTakesNothing) {
    // With nothing published the channel count is 0 and the scope position has not moved, so
    // read_scope returns false.
    ChannelPeaks peaks = telemetry.take_channel_peaks();
    EXPECT_EQ(peaks.count, 0u);
    EXPECT_FALSE(telemetry.read_scope(scope_span()));
}

TEST_F(TelemetryTest, OutOfRangeMeterPairsAreIgnored) {
    // Valid pairs are filled first, so any stray write or clear by pair 4 or 5 would change the
    // snapshot; the snapshot is taken after meter_max(4), and the BLOCK_WORD check shows that this
    // call wrote nothing.
    for (uint32_t k = 0; k < METER_PAIRS; ++k) writer.meter_max(k, 0.5f, 0.5f);
    writer.meter_max(4, 0.9f, 0.9f);
    std::vector<uint32_t> before = all_words(*telemetry.words());
    EXPECT_EQ(telemetry.take_meter(5), (std::pair{0.0f, 0.0f}));
    EXPECT_EQ(telemetry.take_meter(4), (std::pair{0.0f, 0.0f}));
    EXPECT_EQ(all_words(*telemetry.words()), before);
    EXPECT_EQ(word_float(telemetry, BLOCK_WORD), 0.0f) << "pair 4 would land on the block";
}

TEST_F(TelemetryTest, ReadBlockReadsItsSixteenWords) {
    // Writes 1000 + i from one word before BLOCK_WORD to one word past its end, so read_block must
    // return exactly 1001 to 1016 and no neighbouring word.
    for (uint32_t i = 0; i < BLOCK_WORDS + 2; ++i) writer.store_word(BLOCK_WORD - 1 + i, 1000 + i);
    std::array<uint32_t, BLOCK_WORDS> block = telemetry.read_block();
    for (uint32_t i = 0; i < BLOCK_WORDS; ++i) EXPECT_EQ(block[i], 1001 + i);
}

TEST(TelemetryFrames, WithoutAFrameSizeNoFrameIsEverReported) {
    // Frame size 0: the block has no frame room.
    Telemetry t(0);
    EXPECT_FALSE(t.read_frame());
    t.words()->store(FRAME_SEQUENCE_WORD, 1);
    t.words()->store(FRAME_BUFFER_WORD, 5);
    // Even with a sequence and a buffer word set, no frame is reported without frame room.
    EXPECT_FALSE(t.read_frame()) << "a block without frame room has no frame to report";
    EXPECT_TRUE(t.frame().empty());
}

// A frame writer following the sequence rule: fill buffer (s + 1) & 1, then store s + 1.
void write_frame(Words& w, uint32_t frame_size, const std::vector<uint32_t>& frame) {
    // Each buffer is a length word plus frame_size words. With frame size 4, sequence 1 uses
    // buffer 1 at FRAME_BUFFER_WORD + 5 and sequence 2 uses buffer 0 at FRAME_BUFFER_WORD.
    uint32_t next = w.load(FRAME_SEQUENCE_WORD) + 1;
    size_t at = FRAME_BUFFER_WORD + (next & 1u) * (frame_size + 1);
    w.store(at, static_cast<uint32_t>(frame.size()));
    for (size_t i = 0; i < frame.size(); ++i) w.store(at + 1 + i, frame[i]);
    // The sequence is stored after the buffer is filled, so a reader that sees the new sequence
    // finds the whole frame.
    w.store(FRAME_SEQUENCE_WORD, next);
}

TEST(TelemetryFrames, ReaderCapacityIsWhatTheBlockHolds) {
    // A block whose stored frame size is larger than its room: the reader stays
    // inside the block.
    auto words = std::make_shared<AtomicWords>(FIXED_WORDS + 2 * 3);
    // The stored frame size claims 1000 but the block has room for 3. Sequence 1 selects buffer 1
    // at FRAME_BUFFER_WORD + 4, whose length word says 1000, and the reader copies only 3 words.
    words->store(FRAME_SIZE_WORD, 1000);
    Telemetry t(words);
    words->store(FRAME_BUFFER_WORD + 4, 1000);
    words->store(FRAME_SEQUENCE_WORD, 1);
    ASSERT_TRUE(t.read_frame());
    EXPECT_EQ(t.frame().size(), 3u);
}

TEST(TelemetryFrames, ReaderCopiesEachNewFrameOnceFromTheRightBuffer) {
    // Frame size 4, so each buffer spans 5 words.
    Telemetry t(4);
    Words& w = *t.words();
    EXPECT_FALSE(t.read_frame());

    write_frame(w, 4, {1, 2, 3});
    ASSERT_TRUE(t.read_frame());
    EXPECT_EQ(std::vector<uint32_t>(t.frame().begin(), t.frame().end()),
              (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_FALSE(t.read_frame()) << "the same sequence is not reported twice";

    write_frame(w, 4, {7, 8, 9, 10});
    ASSERT_TRUE(t.read_frame());
    EXPECT_EQ(std::vector<uint32_t>(t.frame().begin(), t.frame().end()),
              (std::vector<uint32_t>{7, 8, 9, 10}));

    // A length word beyond the capacity copies no more than the capacity.
    w.store(FRAME_BUFFER_WORD + 1 * 5, 1000);
    // Sequence 3 selects buffer 1, whose length word was just set to 1000; the copy is cut to the
    // capacity of 4.
    w.store(FRAME_SEQUENCE_WORD, 3);
    ASSERT_TRUE(t.read_frame());
    EXPECT_EQ(t.frame().size(), 4u);
}

// Words whose frame sequence changes on every read, as if a writer kept publishing.
class RestlessWords final : public Words {
public:
    // Wraps a real block; only reads of the frame sequence word differ, each returning one more
    // than the last.
    explicit RestlessWords(std::shared_ptr<Words> inner) : inner_(std::move(inner)) {}
    size_t len() const override { return inner_->len(); }
    uint32_t load(size_t i) const override {
        // sequence_ counts these reads, which lets the test see how many times the reader checked.
        if (i == FRAME_SEQUENCE_WORD) return ++sequence_;
        return inner_->load(i);
    }
    void store(size_t i, uint32_t v) override { inner_->store(i, v); }
    uint32_t swap(size_t i, uint32_t v) override { return inner_->swap(i, v); }
    uint32_t fetch_or(size_t i, uint32_t v) override { return inner_->fetch_or(i, v); }
    uint32_t fetch_add(size_t i, uint32_t v) override { return inner_->fetch_add(i, v); }
    CompareExchange compare_exchange(size_t i, uint32_t e, uint32_t d) override {
        return inner_->compare_exchange(i, e, d);
    }
    bool is_empty() const override { return inner_->is_empty(); }
    uint32_t fetch_max(size_t i, uint32_t v) override { return inner_->fetch_max(i, v); }
    void read(size_t i, std::span<uint32_t> d) const override { inner_->read(i, d); }
    std::shared_ptr<Words> inner_;
    mutable uint32_t sequence_ = 0;
};

TEST(TelemetryFrames, GivesUpAfterFourDisturbedCopies) {
    // A writer that publishes between every two reads of the sequence.
    auto restless = std::make_shared<RestlessWords>(Telemetry(2).words());
    Telemetry t(restless);
    EXPECT_FALSE(t.read_frame());
    // Each copy is checked by reading the sequence again; since it differs every time, the reader
    // stops after four copies, returns false and keeps no frame.
    EXPECT_EQ(restless->sequence_, 5u) << "one first read and four re-checks";
    EXPECT_TRUE(t.frame().empty()) << "no torn copy is kept";
}

}  // namespace
}  // namespace tessiline::bridge
