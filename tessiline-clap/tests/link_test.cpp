/*
 * Tests HostLink, which holds the audio end of a parameter bridge and, on pull or flush_idle,
 * drains the editor's queued events in order. Values and gesture changes go to a host output queue
 * under the table's ids; pull also hands values to the engine, values update the processor's copy,
 * and page selections fill group slots. The cases cover a ring overflow, after which every
 * parameter's editor value is resent once and open gestures are closed. They also cover a full
 * replacement of values that reaches the engine but not the host, stop events that end a drain, a
 * moved link, and a missing or refusing host queue.
 */
#include "tessiline-clap/src/link.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tessiline-clap/tests/host_queue.hpp"
#include "tessiline-clap/tests/test_rows.hpp"

namespace tessiline::clap {
namespace {

using bridge::BridgeEvent;
using model::ParamSpec;
using testing::HostEvent;
using testing::RecordingQueue;

using testing::continuous_row;
// Ids that differ from index + 1, so an index sent as an id shows.
constexpr std::array<ParamSpec, 4> TABLE = {continuous_row(11), continuous_row(22),
                                            continuous_row(33), continuous_row(44)};
constexpr uint32_t N = TABLE.size();

// Records each set_param call with its index and value, in call order.
struct RecordingEngine final : ParamTarget {
    std::vector<std::pair<uint32_t, float>> calls;
    void set_param(uint32_t index, float value) override { calls.emplace_back(index, value); }
};

HostEvent value_of(uint32_t index, float v) { return {CLAP_EVENT_PARAM_VALUE, TABLE[index].id, v}; }
HostEvent begin_of(uint32_t index) {
    return {CLAP_EVENT_PARAM_GESTURE_BEGIN, TABLE[index].id, 0.0};
}
HostEvent end_of(uint32_t index) { return {CLAP_EVENT_PARAM_GESTURE_END, TABLE[index].id, 0.0}; }

// Sizes are asserted first so the loop never indexes past either list; values are compared
// exactly, since a float widened to double stays the same number on both sides.
void expect_events(const std::vector<HostEvent>& got, const std::vector<HostEvent>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, want[i].type) << "event " << i;
        EXPECT_EQ(got[i].id, want[i].id) << "event " << i;
        EXPECT_EQ(got[i].value, want[i].value) << "event " << i;
    }
}

struct LinkTest : ::testing::Test {
    // Capacity is the size of the event ring: 1024 by default and 4 for the small-ring fixture.
    // Every parameter starts at 0.
    explicit LinkTest(uint32_t capacity = 1024) {
        auto [editor_end, audio_end] =
            bridge::ParamBridge::create(std::vector<float>(N, 0.0f), capacity, 0);
        editor = std::move(editor_end);
        link.emplace(std::move(audio_end));
    }
    // Every drain goes into the same host queue and engine, so records build up until a test
    // clears them.
    void pull() { link->pull(TABLE, &host.out, engine); }
    void push(const BridgeEvent& e) { editor->push_event(e); }

    std::unique_ptr<bridge::EditorLink> editor;
    std::optional<HostLink> link;
    RecordingQueue host;
    RecordingEngine engine;
};

TEST_F(LinkTest, ForwardsValuesAndGesturesInOrder) {
    push(BridgeEvent::make_gesture_begin(1));
    push(BridgeEvent::make_value(1, 0.25f));
    // The preset load marker produces neither a host event nor an engine call, and the events
    // around it keep their order.
    push(BridgeEvent::make_preset_load());
    push(BridgeEvent::make_value(3, 0.75f));
    push(BridgeEvent::make_gesture_end(1));
    pull();
    expect_events(host.events, {begin_of(1), value_of(1, 0.25f), value_of(3, 0.75f), end_of(1)});
    EXPECT_EQ(engine.calls, (std::vector<std::pair<uint32_t, float>>{{1, 0.25f}, {3, 0.75f}}));
    EXPECT_EQ(link->bridge().processor_value(1), 0.25f);
    EXPECT_EQ(link->value(3), 0.75f);

    host.events.clear();
    pull();
    EXPECT_TRUE(host.events.empty()) << "each event is taken once";
}

TEST_F(LinkTest, OverflowSendsQueuedEventsThenEveryValueThenEndsOpenGestures) {
    // 1024 events fill the ring: a begin for 2, 1022 values, a begin for 3.
    std::vector<HostEvent> want;
    push(BridgeEvent::make_gesture_begin(2));
    want.push_back(begin_of(2));
    for (uint32_t k = 0; k < 1022; ++k) {
        // k / 1024 is exact in float and different for each k, so each expected value is exactly
        // the one pushed.
        float v = static_cast<float>(k) / 1024.0f;
        push(BridgeEvent::make_value(k % N, v));
        want.push_back(value_of(k % N, v));
    }
    push(BridgeEvent::make_gesture_begin(3));
    want.push_back(begin_of(3));
    EXPECT_EQ(link->bridge().dropped_count(), 0u);

    push(BridgeEvent::make_value(1, 0.9f));  // the 1025th
    EXPECT_EQ(link->bridge().dropped_count(), 1u);

    pull();
    // After the 1024 queued events, the resync sends each parameter's editor value, read from the
    // bridge after pull, and then ends gestures 2 and 3.
    for (uint32_t i = 0; i < N; ++i) want.push_back(value_of(i, link->bridge().editor_value(i)));
    want.push_back(end_of(2));
    want.push_back(end_of(3));
    expect_events(host.events, want);
    // Index 1025 is the resync value for parameter 1, which follows parameter 0's at 1024, and it
    // carries the dropped 0.9.
    EXPECT_EQ(host.events[1024 + 1].value, 0.9f) << "the dropped value reaches the host";
    EXPECT_EQ(engine.calls.back(),
              (std::pair<uint32_t, float>{N - 1, link->bridge().editor_value(N - 1)}));
    EXPECT_EQ(link->bridge().processor_value(1), 0.9f);
    EXPECT_FALSE(link->in_gesture(2));
    EXPECT_FALSE(link->in_gesture(3));

    host.events.clear();
    pull();
    EXPECT_TRUE(host.events.empty()) << "the resync happens once";
}

TEST_F(LinkTest, GesturesAreSentOncePerOpening) {
    struct Case {
        const char* name;
        std::vector<BridgeEvent> pushed;
        std::vector<HostEvent> sent;
    };
    const std::vector<Case> cases = {
        {"begin begin end end",
         {BridgeEvent::make_gesture_begin(0), BridgeEvent::make_gesture_begin(0),
          BridgeEvent::make_gesture_end(0), BridgeEvent::make_gesture_end(0)},
         {begin_of(0), end_of(0)}},
        {"end without begin", {BridgeEvent::make_gesture_end(2)}, {}},
        {"two parameters interleaved",
         {BridgeEvent::make_gesture_begin(0), BridgeEvent::make_gesture_begin(1),
          BridgeEvent::make_gesture_end(0), BridgeEvent::make_gesture_end(1)},
         {begin_of(0), begin_of(1), end_of(0), end_of(1)}},
        {"unknown index",
         {BridgeEvent::make_gesture_begin(N), BridgeEvent::make_value(N, 1.0f)},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gesture state carries across cases in this fixture; each case closes what it opens, so
        // the next case starts with no gesture open.
        host.events.clear();
        for (const BridgeEvent& e : c.pushed) push(e);
        pull();
        expect_events(host.events, c.sent);
    }
    // No case pushes a value for a known index, so the engine is never called; the value for index
    // N, past the table, is ignored along with its gesture.
    EXPECT_TRUE(engine.calls.empty());
}

TEST_F(LinkTest, ReplacementReachesTheEngineWithoutTellingTheHost) {
    push(BridgeEvent::make_gesture_begin(1));
    pull();
    host.events.clear();

    editor->replace_values(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
    // replace_values updates the link's value at once, before any pull.
    EXPECT_EQ(link->value(2), 0.3f) << "activate would start from the replacement";
    pull();
    // The engine gets all four values in index order, while the gesture on parameter 1 stays open
    // and no end is sent.
    EXPECT_EQ(engine.calls, (std::vector<std::pair<uint32_t, float>>{
                                {0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {3, 0.4f}}));
    EXPECT_TRUE(host.events.empty()) << "no value and no gesture end";
    EXPECT_EQ(link->bridge().processor_value(3), 0.4f);
    // The gesture open across the replacement ends when the editor ends it.
    EXPECT_TRUE(link->in_gesture(1));
    push(BridgeEvent::make_gesture_end(1));
    pull();
    expect_events(host.events, {end_of(1)});
}

TEST_F(LinkTest, ReplacementIsAppliedAfterTheQueuedEvents) {
    push(BridgeEvent::make_value(0, 0.6f));
    editor->replace_values(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
    pull();
    ASSERT_FALSE(engine.calls.empty());
    // The queued 0.6 reaches the engine first and the replacement reaches it last, so the
    // processor ends at the replacement's 0.1.
    EXPECT_EQ(engine.calls.back(), (std::pair<uint32_t, float>{3, 0.4f}));
    EXPECT_EQ(engine.calls.front(), (std::pair<uint32_t, float>{0, 0.6f}));
    EXPECT_EQ(link->bridge().processor_value(0), 0.1f)
        << "the loaded state wins over an older edit";
}

TEST_F(LinkTest, PageSelectionsFillTheirGroupSlots) {
    // Each pair is a group and a page; groups 8 and 9 are pushed too, but only slots 0 to 7 are
    // checked, and no selection reaches the host.
    push(BridgeEvent::make_page_select(0, 2));
    push(BridgeEvent::make_page_select(7, 5));
    push(BridgeEvent::make_page_select(8, 1));
    push(BridgeEvent::make_page_select(9, 3));
    pull();
    auto slots = link->page_slots();
    EXPECT_EQ(slots[0].set, 1u);
    EXPECT_EQ(slots[0].page, 2u);
    EXPECT_EQ(slots[7].set, 1u);
    EXPECT_EQ(slots[7].page, 5u);
    for (uint32_t g = 1; g < 7; ++g) EXPECT_EQ(slots[g].set, 0u) << g;
    EXPECT_TRUE(host.events.empty());
}

TEST_F(LinkTest, StopEndsTheDrainAndLaterEventsWaitForTheNextPull) {
    push(BridgeEvent::make_value(0, 0.5f));
    push(BridgeEvent::make_stop());
    push(BridgeEvent::make_value(1, 0.7f));
    pull();
    // The stop ends the first drain after 0.5; the 0.7 stays queued for the next pull, and a third
    // pull finds nothing.
    expect_events(host.events, {value_of(0, 0.5f)});
    host.events.clear();
    pull();
    expect_events(host.events, {value_of(1, 0.7f)});
    host.events.clear();
    pull();
    EXPECT_TRUE(host.events.empty());
}

struct SmallRingLinkTest : LinkTest {
    SmallRingLinkTest() : LinkTest(4) {}
};

TEST_F(SmallRingLinkTest, ResyncWaitsForEventsHeldBehindAStop) {
    // Ring: 0.1, stop, 0.2, 0.3 (full); the 0.9 is dropped.
    push(BridgeEvent::make_value(0, 0.1f));
    push(BridgeEvent::make_stop());
    push(BridgeEvent::make_value(0, 0.2f));
    push(BridgeEvent::make_value(0, 0.3f));
    push(BridgeEvent::make_value(0, 0.9f));
    ASSERT_EQ(link->bridge().dropped_count(), 1u);
    // The first pull sends 0.1 and stops. The second sends 0.2 and 0.3 and only then the resync,
    // whose 0.9 for parameter 0 comes last and so wins for the host, the engine and the processor.
    // A resync sent before those held events would let 0.3 overwrite it.
    pull();
    pull();
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events.back().id, TABLE[N - 1].id);
    // The last value the host and the engine got for parameter 0 is the editor's.
    double last_host = -1;
    for (const HostEvent& e : host.events)
        if (e.id == TABLE[0].id) last_host = e.value;
    float last_engine = -1;
    for (auto [i, v] : engine.calls)
        if (i == 0) last_engine = v;
    EXPECT_EQ(last_host, 0.9f);
    EXPECT_EQ(last_engine, 0.9f);
    EXPECT_EQ(link->bridge().processor_value(0), 0.9f);
}

TEST_F(LinkTest, FlushIdleSendsToTheHostAndKeepsTheProcessorCopy) {
    push(BridgeEvent::make_gesture_begin(0));
    push(BridgeEvent::make_value(0, 0.4f));
    push(BridgeEvent::make_gesture_end(0));
    link->flush_idle(TABLE, &host.out);
    expect_events(host.events, {begin_of(0), value_of(0, 0.4f), end_of(0)});
    EXPECT_EQ(link->value(0), 0.4f) << "the engine built at activate starts from it";

    host.events.clear();
    editor->replace_values(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
    link->flush_idle(TABLE, &host.out);
    EXPECT_TRUE(host.events.empty()) << "a replacement is not echoed to the host";
    EXPECT_EQ(link->bridge().processor_value(2), 0.3f);
    EXPECT_EQ(link->value(2), 0.3f);
}

TEST_F(LinkTest, AGestureBegunWhileActiveEndsAfterTheLinkMoves) {
    push(BridgeEvent::make_gesture_begin(2));
    pull();
    // Moving the link carries its record of open gestures, so the end pushed after the move is
    // still sent, once.
    HostLink moved = std::move(*link);  // deactivate hands it back
    link.reset();
    push(BridgeEvent::make_gesture_end(2));
    moved.flush_idle(TABLE, &host.out);
    expect_events(host.events, {begin_of(2), end_of(2)});
}

TEST_F(LinkTest, WithoutAQueueTheEngineStillFollows) {
    push(BridgeEvent::make_gesture_begin(0));
    push(BridgeEvent::make_value(0, 0.3f));
    // With a null queue the host gets nothing, but the engine still gets the value and gesture 0
    // is still recorded as open.
    link->pull(TABLE, nullptr, engine);
    EXPECT_EQ(engine.calls, (std::vector<std::pair<uint32_t, float>>{{0, 0.3f}}));
    EXPECT_TRUE(link->in_gesture(0));
    // A queue whose push function is null is likewise never called, and the gesture end still
    // clears the record.
    clap_output_events no_push{nullptr, nullptr};
    push(BridgeEvent::make_gesture_end(0));
    link->pull(TABLE, &no_push, engine);
    EXPECT_FALSE(link->in_gesture(0));
}

TEST_F(LinkTest, ARefusedPushIsNotRetried) {
    host.accept = false;
    push(BridgeEvent::make_value(0, 0.3f));
    pull();
    // The refused push is tried once; the second pull, with the host accepting again, sends
    // nothing, so a refused event is lost rather than kept for later.
    EXPECT_EQ(host.attempts, 1);
    host.accept = true;
    pull();
    EXPECT_EQ(host.attempts, 1);
    EXPECT_TRUE(host.events.empty());
}

}  // namespace
}  // namespace tessiline::clap
