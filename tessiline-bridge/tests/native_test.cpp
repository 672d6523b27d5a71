/*
 * Tests the parameter bridge between an editor end and an audio end: the event ring's ordering and
 * fullness rules, and how ParamBridge keeps its editor, host, processor and replacement values
 * apart. The Bridge fixture builds both ends through ParamBridge::create. It keeps the editor half
 * as link and moves the audio half into a BridgeAudioEnd, whose bridge() reaches the ParamBridge
 * both ends share. Editor-side calls (push_event, replace_values, drain_changes) go through link.
 * Audio-side calls (pop, take_replaced, take_resync, set_processor_value) go through end, so each
 * test follows one path from one end to the other.
 */
#include "tessiline-bridge/src/native.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace tessiline::bridge {
namespace {

// Equal only when kind, group, index and value all match; the ring tests use it to check that
// events come out exactly as they went in.
bool same_event(const BridgeEvent& a, const BridgeEvent& b) {
    return a.kind == b.kind && a.group == b.group && a.index == b.index && a.value == b.value;
}

struct Bridge {
    // create returns the two halves as a pair: the editor half becomes link, and the audio half is
    // moved into a BridgeAudioEnd; capacity is the ring size in events.
    explicit Bridge(std::vector<float> initial, uint32_t capacity = 8) {
        auto [editor, audio] = ParamBridge::create(initial, capacity, 0);
        link = std::move(editor);
        end = std::make_unique<BridgeAudioEnd>(std::move(audio));
    }
    // Pops until pop returns an empty optional, so the result holds every queued event, oldest
    // first.
    std::vector<BridgeEvent> pop_all() {
        std::vector<BridgeEvent> events;
        while (auto e = end->pop()) events.push_back(*e);
        return events;
    }
    // The ParamBridge shared by both ends, reached through the audio end.
    ParamBridge& bridge() { return end->bridge(); }
    std::unique_ptr<EditorLink> link;
    std::unique_ptr<BridgeAudioEnd> end;
};

TEST(BridgeEvent, PageSelectionCarriesGroupAndPage) {
    BridgeEvent e = BridgeEvent::make_page_select(3, 0xBEEF);
    EXPECT_EQ(e.kind, BridgeEventKind::PageSelect);
    EXPECT_EQ(e.group, 3u);
    EXPECT_EQ(e.page(), 0xBEEFu);
}

TEST(EventRing, RefusesZeroCapacity) {
    // A zero-capacity ring is refused when the bridge is created, with std::invalid_argument.
    EXPECT_THROW(ParamBridge::create(std::vector<float>(2), 0, 0), std::invalid_argument);
}

TEST(EventRing, KeepsOrderAcrossManyWraps) {
    // Positions run over twice the capacity; every capacity exercises a
    // different slot mapping, and batches of 1..capacity events cross it.
    for (uint32_t capacity : {1u, 2u, 3u, 8u}) {
        EventRing ring(capacity);
        RingProducer producer(ring);
        RingConsumer consumer(ring);
        uint32_t pushed = 0, popped = 0;
        // Each batch takes 1 + round % capacity events, so the batch sizes cycle from 1 to
        // capacity; for capacity 2 the 17 rounds alternate batches of 1 and 2, 25 events in all,
        // crossing the slot boundary many times.
        for (uint32_t round = 0; round < 5 * capacity + 7; ++round) {
            uint32_t batch = 1 + round % capacity;
            for (uint32_t k = 0; k < batch; ++k)
                ASSERT_TRUE(producer.push(BridgeEvent::make_value(pushed++, 0.5f)));
            for (uint32_t k = 0; k < batch; ++k) {
                auto e = consumer.pop();
                ASSERT_TRUE(e.has_value()) << "capacity " << capacity;
                // index holds the running push count, so each pop must return the next number; a
                // slot mapped wrongly after a wrap would show up as a skipped or repeated index.
                ASSERT_EQ(e->index, popped++) << "capacity " << capacity;
            }
            // Every batch is popped in full, so the ring must be empty at the end of each round.
            ASSERT_TRUE(consumer.empty());
            ASSERT_FALSE(consumer.pop().has_value());
        }
    }
}

TEST(EventRing, FullRingRefusesUntilTheConsumerTakesOne) {
    for (uint32_t capacity : {1u, 4u, 1024u}) {
        EventRing ring(capacity);
        RingProducer producer(ring);
        RingConsumer consumer(ring);
        // Shift the positions first, so fullness is checked away from 0 too.
        ASSERT_TRUE(producer.push(BridgeEvent::make_stop()));
        ASSERT_TRUE(consumer.pop().has_value());
        for (uint32_t k = 0; k < capacity; ++k)
            ASSERT_TRUE(producer.push(BridgeEvent::make_value(k, 0)));
        // After capacity pushes the ring is full: for capacity 4 the fifth push is refused.
        EXPECT_FALSE(producer.push(BridgeEvent::make_value(capacity, 0))) << capacity;
        ASSERT_EQ(consumer.pop()->index, 0u);
        // Taking the oldest event (index 0) frees exactly one slot, so the next push fits and the
        // one after it is refused again.
        EXPECT_TRUE(producer.push(BridgeEvent::make_value(capacity, 0))) << capacity;
        EXPECT_FALSE(producer.push(BridgeEvent::make_value(capacity + 1, 0))) << capacity;
    }
}

TEST(ParamBridge, StartsFromTheInitialValues) {
    // Default capacity of 8; three parameters.
    Bridge b({0.1f, 0.2f, 0.3f});
    for (uint32_t i = 0; i < 3; ++i) {
        float v = 0.1f * static_cast<float>(i + 1);
        // Before any change, the editor, host and processor-facing views all equal the initial
        // values 0.1, 0.2 and 0.3.
        EXPECT_FLOAT_EQ(b.bridge().editor_value(i), v);
        EXPECT_FLOAT_EQ(b.bridge().host_value(i), v);
        EXPECT_FLOAT_EQ(b.bridge().value(i), v);
    }
    EXPECT_EQ(b.bridge().dropped_count(), 0u);
    // No replacement and no drop have happened yet, so both take flags read false.
    EXPECT_FALSE(b.end->take_replaced());
    EXPECT_FALSE(b.end->take_resync());
    EXPECT_TRUE(b.end->ring_empty());
    // The two ends expose one telemetry block: their words pointers compare equal.
    ASSERT_NE(b.link->telemetry(), nullptr);
    EXPECT_EQ(b.link->telemetry()->words(), b.end->telemetry().words())
        << "both ends share one block";
}

TEST(ParamBridge, FullRingDropsCountsAndAsksForAResync) {
    // A ring of 4 events, so the fifth push finds it full.
    Bridge b({0, 0}, 4);
    for (uint32_t k = 0; k < 4; ++k)
        b.link->push_event(BridgeEvent::make_value(0, static_cast<float>(k)));
    EXPECT_EQ(b.bridge().dropped_count(), 0u);
    // The ring already holds four events, so this value and the gesture end after it are both
    // dropped, which makes the count 2.
    b.link->push_event(BridgeEvent::make_value(1, 9.0f));
    b.link->push_event(BridgeEvent::make_gesture_end(1));
    EXPECT_EQ(b.bridge().dropped_count(), 2u);
    // The editor-side value is kept even when the event carrying it is dropped, so it can be sent
    // again on a resync.
    EXPECT_EQ(b.bridge().editor_value(1), 9.0f) << "a dropped value is still held editor-side";
    // A drop sets the resync request; take_resync returns it once and clears it.
    EXPECT_TRUE(b.end->take_resync());
    EXPECT_FALSE(b.end->take_resync()) << "the flag is taken once";

    // Only the four events that fit come out, in push order; the last of them, value 3, is also
    // what editor_value(0) holds.
    std::vector<BridgeEvent> events = b.pop_all();
    ASSERT_EQ(events.size(), 4u);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_TRUE(same_event(events[k], BridgeEvent::make_value(0, float(k))));
    EXPECT_EQ(b.bridge().editor_value(0), 3.0f);
}

TEST(ParamBridge, DrainCallsBackLowestIndexFirstAndOnlyOnce) {
    // As many parameters as a product has (the library's tests see no product's table).
    constexpr uint32_t COUNT = 117;
    std::vector<float> initial(COUNT, 0.0f);
    Bridge b(initial);
    // Host changes arrive as 70, 3, COUNT - 1, then 3 again. The drain must report each changed
    // index once, with its latest value, in ascending index order, whatever order the sets came
    // in.
    b.bridge().set_from_host(70, 0.7f);
    b.bridge().set_from_host(3, 0.3f);
    b.bridge().set_from_host(COUNT - 1, 1.0f);
    b.bridge().set_from_host(3, 0.35f);
    b.bridge().set_from_host(COUNT, 5.0f);  // unknown: ignored

    std::vector<std::pair<uint32_t, float>> seen;
    b.link->drain_changes([&](uint32_t i, float v) { seen.emplace_back(i, v); });
    EXPECT_EQ(seen,
              (std::vector<std::pair<uint32_t, float>>{{3, 0.35f}, {70, 0.7f}, {COUNT - 1, 1.0f}}));

    seen.clear();
    // A drain clears what it reports, so a second drain with no new changes calls back nothing.
    b.link->drain_changes([&](uint32_t i, float v) { seen.emplace_back(i, v); });
    EXPECT_TRUE(seen.empty());

    EXPECT_EQ(b.bridge().value(70), 0.7f) << "a host change is what the processor takes";
    EXPECT_EQ(b.bridge().editor_value(70), 0.0f)
        << "the editor side follows only through the drain";
}

TEST(ParamBridge, ReplacementIsWhatTheProcessorTakesUntilApplied) {
    Bridge b({0.1f, 0.2f, 0.3f});
    // replace_values sets all values at once outside the ring; value() returns the replacement
    // until the audio end takes it.
    b.link->replace_values(
        std::vector<float>{0.5f, 0.6f, 0.7f, 0.8f});  // the extra value is ignored
    EXPECT_EQ(b.bridge().value(0), 0.5f);
    EXPECT_EQ(b.bridge().value(2), 0.7f);
    // An index beyond the parameters reads 0.
    EXPECT_EQ(b.bridge().value(3), 0.0f) << "unknown index";
    // The processor copy keeps the old 0.1 until the replacement is applied.
    EXPECT_FLOAT_EQ(b.bridge().processor_value(0), 0.1f);
    EXPECT_TRUE(b.pop_all().empty()) << "a replacement travels outside the ring";

    // After take_replaced, value() reads the processor copy. Index 0 gives the 0.5 set just
    // before, and index 1, which the processor did not set, reads its old 0.2 again.
    ASSERT_TRUE(b.end->take_replaced());
    b.end->set_processor_value(0, 0.5f);
    EXPECT_EQ(b.bridge().value(0), 0.5f);
    EXPECT_FLOAT_EQ(b.bridge().value(1), 0.2f) << "after the take the processor copy counts";

    b.link->replace_values(std::vector<float>{0.9f});  // a shorter set keeps the rest
    // Only index 0 changes; index 1 keeps 0.6 from the earlier replacement.
    EXPECT_EQ(b.bridge().editor_value(0), 0.9f);
    EXPECT_EQ(b.bridge().editor_value(1), 0.6f);
}

TEST(ParamBridge, UnknownIndicesAreHarmless) {
    Bridge b({0.25f});
    // Index 7 is past the single parameter. The editor side and set_processor_value leave all
    // values unchanged, but the event itself is still queued.
    b.link->push_event(BridgeEvent::make_value(7, 1.0f));
    b.end->set_processor_value(7, 1.0f);
    EXPECT_EQ(b.bridge().editor_value(7), 0.0f);
    EXPECT_EQ(b.bridge().editor_value(0), 0.25f);
    std::vector<BridgeEvent> events = b.pop_all();
    ASSERT_EQ(events.size(), 1u) << "the event still travels; the audio end checks the index";
}

}  // namespace
}  // namespace tessiline::bridge
