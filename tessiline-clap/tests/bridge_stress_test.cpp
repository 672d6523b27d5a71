// An editor thread and an audio thread working the bridge at once, with the
// ring overflowing. Also built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "tessiline-clap/src/link.hpp"
#include "tessiline-clap/tests/host_queue.hpp"
#include "tessiline-clap/tests/test_rows.hpp"

namespace tessiline::clap {
namespace {

using bridge::BridgeEvent;

constexpr uint32_t EDITOR_PARAMS = 12;  // edited by the editor thread
constexpr uint32_t HOST_PARAMS = 4;     // changed by the host on the audio thread
constexpr uint32_t PARAMS = EDITOR_PARAMS + HOST_PARAMS;
// Passed as the bridge's ring size; bursts of up to 3 * RING edits are what make it overflow.
constexpr uint32_t RING = 32;
constexpr int ROUNDS = 400;
constexpr int EPOCHS = 8;

// Ids run 1000, 1003, 1006 and so on, so index_of maps an id back by (id - 1000) / 3.
constexpr std::array<model::ParamSpec, PARAMS> make_table() {
    std::array<model::ParamSpec, PARAMS> t{};
    for (uint32_t i = 0; i < PARAMS; ++i) t[i] = testing::continuous_row(1000 + 3 * i);
    return t;
}
constexpr std::array<model::ParamSpec, PARAMS> STRESS_TABLE = make_table();

uint32_t index_of(clap_id id) { return (id - 1000) / 3; }

struct Engine final : ParamTarget {
    std::array<float, PARAMS> values{};
    void set_param(uint32_t index, float value) override {
        // Inside a void function, ASSERT returns from set_param only, not from the test, but it
        // still records the failure.
        ASSERT_LT(index, PARAMS);
        values[index] = value;
    }
};

TEST(BridgeStress, EditorAndAudioThreadsEndInAgreement) {
    // Plain names, not structured bindings: the thread lambdas capture them.
    auto ends = bridge::ParamBridge::create(std::vector<float>(PARAMS, 0.0f), RING, 0);
    std::unique_ptr<bridge::EditorLink> editor = std::move(ends.first);
    HostLink link(std::move(ends.second));
    bridge::ParamBridge& shared = link.bridge();
    testing::RecordingQueue host;  // touched by the audio thread only until it is joined
    host.events.reserve(1 << 16);
    Engine engine;

    std::array<float, PARAMS> editor_values{};
    std::array<bool, EDITOR_PARAMS> editor_open{};
    std::mt19937 rng(12345);
    uint32_t stops_pushed = 0;

    // Per call, 15 in 100 toggle a gesture, 2 send a stray end, 3 a stop, 1 a page select, and the
    // other 79 a value. editor_values and editor_open track what the editor last sent.
    auto random_edit = [&] {
        uint32_t p = static_cast<uint32_t>(rng() % EDITOR_PARAMS);
        uint32_t roll = static_cast<uint32_t>(rng() % 100);
        if (roll < 15) {
            editor->push_event(editor_open[p] ? BridgeEvent::make_gesture_end(p)
                                              : BridgeEvent::make_gesture_begin(p));
            editor_open[p] = !editor_open[p];
        } else if (roll < 17) {
            editor->push_event(BridgeEvent::make_gesture_end(p));  // a stray end
            editor_open[p] = false;
        } else if (roll < 20) {
            editor->push_event(BridgeEvent::make_stop());
            ++stops_pushed;
        } else if (roll < 21) {
            editor->push_event(BridgeEvent::make_page_select(static_cast<uint16_t>(rng() % 10), 1));
        } else {
            // A value in [0, 1) in steps of one millionth.
            float v = static_cast<float>(rng() % 1000000) / 1000000.0f;
            editor->push_event(BridgeEvent::make_value(p, v));
            editor_values[p] = v;
        }
    };

    std::array<float, HOST_PARAMS> host_set{};
    std::array<float, HOST_PARAMS> editor_seen{};
    std::array<bool, PARAMS> open{};  // host-side gesture state
    std::array<double, PARAMS> host_last{};
    std::vector<float> scope(bridge::SCOPE_LEN);
    bool telemetry_ok = true;
    // Each epoch ends with both sides settled and checked; the final state is
    // where a lost or reordered value shows.
    for (int epoch = 0; epoch < EPOCHS; ++epoch) {
        SCOPED_TRACE(epoch);
        // A first burst before the audio thread starts makes sure the ring overflows.
        stops_pushed = 0;
        uint64_t dropped_before = shared.dropped_count();
        for (uint32_t k = 0; k < 3 * RING; ++k) random_edit();
        // 96 edits before any pull must drop some; the comparison is against the drop count at
        // this epoch's start.
        ASSERT_GT(shared.dropped_count(), dropped_before);

        std::atomic<bool> editor_done{false};

        std::thread audio([&] {
            std::vector<float> left(64), right(64);
            uint32_t block = 0;
            while (!editor_done.load(std::memory_order_acquire)) {
                link.pull(STRESS_TABLE, &host.out, engine);
                // The host automates its own parameters meanwhile.
                uint32_t h = block % HOST_PARAMS;
                host_set[h] = static_cast<float>(block % 977) / 977.0f;
                link.set_from_host(EDITOR_PARAMS + h, host_set[h]);
                // With k = block % 8, left is k * 0.125 and right is its negation, so no peak can
                // exceed 7 * 0.125 = 0.875, the bound checked in editor_tick.
                std::fill(left.begin(), left.end(), static_cast<float>(block % 8) * 0.125f);
                std::fill(right.begin(), right.end(), -static_cast<float>(block % 8) * 0.125f);
                const float* channels[] = {left.data(), right.data()};
                // The published peak pair {0.5, 0.25} is why the editor's first meter may read
                // only 0 or 0.5.
                link.telemetry().publish(channels, 2, 64, {0.5f, 0.25f}, 0.125);
                ++block;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });

        auto editor_tick = [&](bool with_scope) {
            editor->drain_changes([&](uint32_t i, float v) {
                // Only the host-owned indices 12 to 15 are recorded.
                if (i >= EDITOR_PARAMS && i < PARAMS) editor_seen[i - EDITOR_PARAMS] = v;
            });
            bridge::Telemetry& t = *editor->telemetry();
            if (with_scope) {
                t.read_scope(std::span<float, bridge::SCOPE_LEN>(scope.data(), bridge::SCOPE_LEN));
                for (float s : scope)
                    telemetry_ok = telemetry_ok && s == 0.0f;  // left and right cancel
            }
            bridge::ChannelPeaks peaks = t.take_channel_peaks();
            telemetry_ok = telemetry_ok && peaks.peaks[0] <= 0.875f && peaks.peaks[1] <= 0.875f;
            auto meter = t.take_meter(0);
            telemetry_ok = telemetry_ok && (meter.first == 0.0f || meter.first == 0.5f);
        };

        for (int round = 0; round < ROUNDS; ++round) {
            // Bursts of 1 to 96 edits, so some rounds overflow the ring and some do not.
            uint32_t burst = static_cast<uint32_t>(1 + rng() % (3 * RING));
            for (uint32_t k = 0; k < burst; ++k) random_edit();
            // The scope is read only every 16th round.
            editor_tick(round % 16 == 0);
            std::this_thread::yield();
        }
        // Closing every open gesture lets the host event check below expect balanced begins and
        // ends.
        for (uint32_t p = 0; p < EDITOR_PARAMS; ++p) {
            if (editor_open[p]) editor->push_event(BridgeEvent::make_gesture_end(p));
        }
        // Stops the audio loop; after join, host and host_set are read on this thread only.
        editor_done.store(true, std::memory_order_release);
        audio.join();

        // Every stop ends one drain; one more pull empties the ring and applies a pending resync.
        for (uint32_t k = 0; k < stops_pushed + 2; ++k) link.pull(STRESS_TABLE, &host.out, engine);
        editor_tick(true);

        // Replays everything the host received: a begin may not follow a begin, an end needs a
        // begin, and the last value per parameter is kept for the checks below.
        for (size_t k = 0; k < host.events.size(); ++k) {
            const testing::HostEvent& e = host.events[k];
            const uint32_t index = index_of(e.id);
            ASSERT_LT(index, PARAMS) << "event " << k;
            switch (e.type) {
                case CLAP_EVENT_PARAM_GESTURE_BEGIN:
                    ASSERT_FALSE(open[index])
                        << "a second begin for " << index << " at event " << k;
                    open[index] = true;
                    break;
                case CLAP_EVENT_PARAM_GESTURE_END:
                    ASSERT_TRUE(open[index])
                        << "an end without a begin for " << index << " at event " << k;
                    open[index] = false;
                    break;
                case CLAP_EVENT_PARAM_VALUE:
                    host_last[index] = e.value;
                    break;
                default:
                    FAIL() << "unexpected event type " << e.type;
            }
        }
        host.events.clear();
        for (uint32_t p = 0; p < PARAMS; ++p) {
            EXPECT_FALSE(open[p]) << "gesture of " << p << " left open";
            EXPECT_FALSE(link.in_gesture(p)) << p;
        }
        // Despite the drops, the bridge, the engine, the host and the link's copy must all end on
        // the editor's last value.
        for (uint32_t p = 0; p < EDITOR_PARAMS; ++p) {
            EXPECT_EQ(shared.editor_value(p), editor_values[p]) << p;
            EXPECT_EQ(engine.values[p], editor_values[p]) << "engine, parameter " << p;
            EXPECT_EQ(host_last[p], static_cast<double>(editor_values[p]))
                << "host, parameter " << p;
            EXPECT_EQ(link.value(p), editor_values[p]) << "processor copy, parameter " << p;
        }
        // After the final drain, the editor must show the host's last value for each host
        // parameter.
        for (uint32_t h = 0; h < HOST_PARAMS; ++h)
            EXPECT_EQ(editor_seen[h], host_set[h])
                << "editor follows host parameter " << EDITOR_PARAMS + h;
    }
    EXPECT_TRUE(telemetry_ok);
}

}  // namespace
}  // namespace tessiline::clap
