// The per-block process: event decoding, slicing at event times, buffers and the FPU mode.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "src/tests/plugin_fixture.hpp"
#include "tessiline-bridge/src/telemetry.hpp"
#include "tessiline-clap/src/instance.hpp"
#include "tessiline-clap/src/processor.hpp"

namespace polymobbet::testing {
namespace {

using engine::EngineEvent;
using tessiline::clap::decode_midi1;
using tessiline::clap::decode_note_event;

TEST(Decode, Midi1Messages) {
    struct Case {
        uint8_t status, d1, d2;
        bool some;
        uint8_t kind, b1, b2, b3;
        float value;
    };
    // Kind 0 is note on, 1 note off, 2 pitch bend and 3 a message passed through whole, with the
    // status byte in channel_or_status. Data bytes are masked to 7 bits, so 200 becomes 72. A bend
    // keeps its 14-bit value as two bytes: d1 0x7F and d2 0x7F give 0x3FFF, stored as 0xFF then
    // 0x3F.
    const Case cases[] = {
        {0x7F, 1, 2, false, 0, 0, 0, 0, 0},                 // a data byte is no status
        {0x93, 60, 127, true, 0, 3, 60, 0, 1.0f},           // note on, channel 3
        {0x90, 200, 64, true, 0, 0, 72, 0, 64 / 127.0f},    // data bytes are masked
        {0x91, 60, 0, true, 1, 1, 60, 0, 0.0f},             // velocity 0 is a note off
        {0x8F, 61, 127, true, 1, 15, 61, 0, 1.0f},          // note off keeps its velocity
        {0xE0, 0x00, 0x40, true, 2, 0, 0x00, 0x20, 0.0f},   // centre
        {0xE0, 0x7F, 0x7F, true, 2, 0, 0xFF, 0x3F, 1.0f},   // top
        {0xE5, 0x00, 0x00, true, 2, 5, 0x00, 0x00, -1.0f},  // bottom
        {0xB0, 64, 127, true, 3, 0xB0, 64, 127, 0.0f},      // controller passes through
        {0xD2, 99, 0, true, 3, 0xD2, 99, 0, 0.0f},          // channel pressure
        {0xF8, 0, 0, true, 3, 0xF8, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        const auto e = decode_midi1(c.status, c.d1, c.d2);
        ASSERT_EQ(e.has_value(), c.some) << int(c.status);
        if (!e) continue;
        EXPECT_EQ(e->kind, c.kind) << int(c.status);
        EXPECT_EQ(e->channel_or_status, c.b1) << int(c.status);
        EXPECT_EQ(e->data1, c.b2) << int(c.status);
        EXPECT_EQ(e->data2, c.b3) << int(c.status);
        EXPECT_FLOAT_EQ(e->value, c.value) << int(c.status);
    }
}

TEST(Decode, ClapNoteEvents) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        clap_event_note note;
        bool some;
        uint8_t kind;
        float velocity;
    };
    // Velocity is clamped to 0..1 and NaN becomes 0. The key must be 0..127, the channel 0..15 and
    // the port 0 or the wildcard -1. A choke decodes as a note off with velocity 0. Note end and
    // note expression are not decoded.
    const Case cases[] = {
        {note_event(CLAP_EVENT_NOTE_ON, 0, 60, 0.5), true, 0, 0.5f},
        {note_event(CLAP_EVENT_NOTE_ON, 0, 60, 1.5), true, 0, 1.0f},
        {note_event(CLAP_EVENT_NOTE_ON, 0, 60, -2.0), true, 0, 0.0f},
        {note_event(CLAP_EVENT_NOTE_ON, 0, 60, nan), true, 0, 0.0f},
        {note_event(CLAP_EVENT_NOTE_ON, 0, 60, 0.5, 0, -1), true, 0, 0.5f},  // port wildcard
        {note_event(CLAP_EVENT_NOTE_OFF, 0, 127, 0.25, 15), true, 1, 0.25f},
        {note_event(CLAP_EVENT_NOTE_CHOKE, 0, 1, 0.9), true, 1, 0.0f},
        {note_event(CLAP_EVENT_NOTE_ON, 0, -1), false, 0, 0},
        {note_event(CLAP_EVENT_NOTE_ON, 0, 128), false, 0, 0},
        {note_event(CLAP_EVENT_NOTE_ON, 0, 60, 0.5, -1), false, 0, 0},
        {note_event(CLAP_EVENT_NOTE_ON, 0, 60, 0.5, 16), false, 0, 0},
        {note_event(CLAP_EVENT_NOTE_ON, 0, 60, 0.5, 0, 1), false, 0, 0},
        {note_event(CLAP_EVENT_NOTE_END, 0, 60), false, 0, 0},
        {note_event(CLAP_EVENT_NOTE_EXPRESSION, 0, 60), false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto e = decode_note_event(&c.note.header);
        ASSERT_EQ(e.has_value(), c.some)
            << c.note.key << " " << c.note.channel << " " << c.note.port_index;
        if (!e) continue;
        EXPECT_EQ(e->kind, c.kind);
        EXPECT_EQ(e->value, c.velocity);
    }
    // Only the core event space is decoded.
    clap_event_note other_space = note_event(CLAP_EVENT_NOTE_ON, 0, 60);
    other_space.header.space_id = 7;
    EXPECT_FALSE(decode_note_event(&other_space.header));
    clap_event_midi midi{};
    midi.header = {sizeof midi, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    midi.data[0] = 0x90;
    midi.data[1] = 60;
    midi.data[2] = 100;
    // A MIDI event goes through the same decoder.
    EXPECT_TRUE(decode_note_event(&midi.header));
    midi.port_index = 0xFFFF;  // MIDI has no wildcard port
    EXPECT_FALSE(decode_note_event(&midi.header));
}

// Every Process test runs on an instance that is active with a 4096-frame maximum and already
// processing. TearDown stops and deactivates in the reverse order.
class Process : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(p->init(p.get()));
        ASSERT_TRUE(p->activate(p.get(), 48000, 1, 4096));
        ASSERT_TRUE(p->start_processing(p.get()));
    }
    void TearDown() override {
        p->stop_processing(p.get());
        p->deactivate(p.get());
    }
    Instance p;
    // The test's thread plays the host's audio thread too, as one rendering offline does.
    host::FakeHost::AudioThreadScope audio{p.host()};
};

TEST_F(Process, EventsOutOfOrderOrPastTheEndNeverRenderPastTheBlock) {
    // The events are out of time order, and two lie past the 256-frame block. The same block is
    // processed 20 times, and guard_intact must show that nothing was written past the buffers.
    Block block(256);
    block.in.push_event(note_event(CLAP_EVENT_NOTE_ON, 200, 60));
    block.in.push_event(note_event(CLAP_EVENT_NOTE_ON, 0, 64));
    block.in.push_event(note_event(CLAP_EVENT_NOTE_ON, 100, 67));
    block.in.push_event(note_event(CLAP_EVENT_NOTE_ON, 300, 71));
    block.in.push_event(note_event(CLAP_EVENT_NOTE_ON, 9000, 72));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);
        ASSERT_TRUE(block.guard_intact());
    }
}

TEST_F(Process, OnlyDoubleBuffersAreRefused) {
    // Only data64 is set and data32 is left null, so the 32-bit path finds nothing and the block
    // is refused with a log entry. Then neither array is set, and that is refused too, for two
    // errors in all.
    std::vector<double> left(64), right(64);
    double* channels[] = {left.data(), right.data()};
    clap_audio_buffer out{};
    out.data64 = channels;
    out.channel_count = 2;
    Block block(64);
    block.process.audio_outputs = &out;
    const size_t errors = p.errors();
    EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_ERROR);
    EXPECT_EQ(p.host().log_entries().back().message, "expected f32 audio");
    out.data64 = nullptr;  // channels without any buffer array
    EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_ERROR);
    EXPECT_EQ(p.errors(), errors + 2);
}

TEST_F(Process, NoPortsStillTakesTheEvents) {
    Block block(64);
    // With no output ports, the parameter event must still be applied.
    block.process.audio_outputs = nullptr;
    block.process.audio_outputs_count = 0;
    block.in.push_event(param_event(param_id(BALANCE), 0.4));
    EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);
    EXPECT_FLOAT_EQ(static_cast<float>(p.value(param_id(BALANCE))), 0.4f);
}

TEST_F(Process, ParameterEventsReachTheModelRoundedAndNaNIsDropped) {
    Block block(128);
    // WIDTH is rounded from 3.4 to 3. The NaN at frame 70 is dropped, so BALANCE keeps the 0.75
    // set at frame 64, and the unknown id is skipped.
    block.in.push_event(param_event(param_id(WIDTH), 3.4, 5));
    block.in.push_event(param_event(param_id(BALANCE), 0.75, 64));
    block.in.push_event(
        param_event(param_id(BALANCE), std::numeric_limits<double>::quiet_NaN(), 70));
    block.in.push_event(param_event(9999, 1.0, 80));
    EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(p.value(param_id(WIDTH)), 3.0);
    EXPECT_FLOAT_EQ(static_cast<float>(p.value(param_id(BALANCE))), 0.75f);
}

TEST_F(Process, TheFloatingPointModeIsRestored) {
    // _mm_getcsr reads the SSE control and status word. The value after processing must equal the
    // one before.
    const unsigned before = _mm_getcsr();
    Block block(64);
    p->process(p.get(), &block.process);
    EXPECT_EQ(_mm_getcsr(), before);
}

// The same notes at the same frames, whatever the host's block size: left then right track.
std::vector<float> render_notes(uint32_t block_frames, bool reset_midway) {
    Instance p;
    p->init(p.get());
    p->activate(p.get(), 48000, 1, 4096);
    p->start_processing(p.get());
    struct Note {
        uint32_t frame;
        uint16_t type;
        int16_t key;
    };
    // Notes 64 and 67 start on adjacent frames, so a block boundary may fall between them.
    const Note notes[] = {{0, CLAP_EVENT_NOTE_ON, 60},     {1000, CLAP_EVENT_NOTE_ON, 64},
                          {1001, CLAP_EVENT_NOTE_ON, 67},  {5000, CLAP_EVENT_NOTE_OFF, 60},
                          {7777, CLAP_EVENT_NOTE_OFF, 64}, {9000, CLAP_EVENT_NOTE_OFF, 67}};
    constexpr uint32_t TOTAL = 12000;
    std::vector<float> left, right;
    for (int pass = 0; pass < (reset_midway ? 2 : 1); ++pass) {
        // The second pass resets the instance and renders again from frame 0, so its output must
        // match a fresh instance's.
        if (pass == 1) p->reset(p.get());
        left.clear();
        right.clear();
        // Each block's events are shifted to frames relative to the block's start. With 37-frame
        // blocks there are 324 full blocks covering 11988 frames, then a last block of 12.
        for (uint32_t start = 0; start < TOTAL; start += block_frames) {
            const uint32_t n = std::min(block_frames, TOTAL - start);
            Block block(n);
            for (const Note& note : notes)
                if (note.frame >= start && note.frame < start + n)
                    block.in.push_event(note_event(note.type, note.frame - start, note.key));
            p->process(p.get(), &block.process);
            left.insert(left.end(), block.left.begin(), block.left.begin() + n);
            right.insert(right.end(), block.right.begin(), block.right.begin() + n);
        }
    }
    p->stop_processing(p.get());
    p->deactivate(p.get());
    // The output is the left track followed by the right one.
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

TEST(Slicing, OutputIsBitIdenticalForAnyBlockSizeAndAfterReset) {
    const auto a = render_notes(256, false);
    const auto b = render_notes(37, false);
    const auto c = render_notes(256, true);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), c.size());
    // At least one nonzero sample rules out silence matching silence. memcmp then compares the
    // samples bit for bit, 4 bytes per float.
    EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](float x) { return x != 0.0f; }));
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * 4), 0);
    EXPECT_EQ(std::memcmp(a.data(), c.data(), a.size() * 4), 0);
}

}  // namespace
}  // namespace polymobbet::testing

namespace polymobbet::testing {
namespace {

// What the editor's meters read after some blocks: the telemetry words as the editor end takes
// them.
struct Meters {
    std::pair<float, float> dry;    // pair 0: the effect chain's input peak pair
    std::pair<float, float> level;  // pair 1: its output level, before Gain and the limiter
    tessiline::bridge::ChannelPeaks out;
};

// The editor state is reached through the plug-in instance, and try_write must succeed. Taking a
// meter also clears it, which the second read in the Gain test relies on.
Meters read_meters(Instance& p) {
    auto* instance = tessiline::clap::PluginInstance::from(p.get());
    auto state = instance->main()->editor_state.try_write();
    EXPECT_TRUE(state);
    tessiline::bridge::Telemetry& t = *(*state)->link().telemetry();
    return {t.take_meter(0), t.take_meter(1), t.take_channel_peaks()};
}

Meters play_chord(Instance& p, std::initializer_list<std::pair<uint32_t, double>> params) {
    Block block(256);
    // The parameter events sit at frame 0 of the first block only and are cleared after it.
    for (const auto& [index, value] : params)
        block.in.push_event(param_event(param_id(index), value));
    // Past the 20 ms Trim ramp and the limiter's fade before the chord starts.
    for (int b = 0; b < 60; ++b) {
        EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);
        block.in.clear();
    }
    for (const int16_t key : std::initializer_list<int16_t>{48, 55, 60, 64})
        block.in.push_event(note_event(CLAP_EVENT_NOTE_ON, 0, key, 1.0));
    EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);
    block.in.clear();
    // This first read clears the peaks left by the blocks before the chord, so the next read
    // covers only the 40 blocks after it.
    read_meters(p);  // from here on
    for (int b = 0; b < 40; ++b)
        EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);
    return read_meters(p);
}

TEST_F(Process, MetersCarryTheChainsPeakPairAndOutputLevel) {
    // Gain 0.5 halves the output exactly; the dry pair and the level are taken before it.
    const Meters m = play_chord(p, {{GAIN, 0.5}});
    ASSERT_EQ(m.out.count, 2u);
    ASSERT_GT(m.dry.first, 0.05f);
    EXPECT_EQ(m.out.peaks[0], 0.5f * m.dry.first);
    EXPECT_EQ(m.out.peaks[1], 0.5f * m.dry.second);
    EXPECT_LE(m.level.first, std::max(m.dry.first, m.dry.second));
    EXPECT_GT(m.level.first, 0.9f * std::max(m.dry.first, m.dry.second));
    EXPECT_EQ(m.level.first, m.level.second);
    // Taking them clears the peaks.
    const Meters again = read_meters(p);
    EXPECT_EQ(again.dry, (std::pair<float, float>{0.0f, 0.0f}));
    EXPECT_EQ(again.out.peaks[0], 0.0f);
}

TEST_F(Process, WithLimitOnTheOutputStaysWithinFullScaleWhileTheMetersShowTheDrive) {
    // With GAIN 2, TRIM 12 and LIMIT 1, the dry peak times the gain of 2 must exceed 1.5, while
    // the output peaks stay at or below 1.0.
    const Meters m = play_chord(p, {{GAIN, 2.0}, {TRIM, 12.0}, {LIMIT, 1.0}});
    EXPECT_GT(std::max(m.dry.first, m.dry.second) * 2.0f, 1.5f);  // driven well past full scale
    EXPECT_LE(m.out.peaks[0], 1.0f);
    EXPECT_LE(m.out.peaks[1], 1.0f);
}

}  // namespace
}  // namespace polymobbet::testing
