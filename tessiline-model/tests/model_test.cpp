/*
 * Tests for the parameter model, its undo history and its change log, driven through a four-row
 * table. Each ModelTest builds a ParamModel over SMALL_TABLE with one editor handle and one host
 * handle. changes() reads the log from a cursor that it advances, and skip_changes jumps the
 * cursor to the log's end so that a test sees only the records that follow. Tests compare values,
 * logged changes (kind, source, row index, value) and the undo groups kept. Standalone tests cover
 * construction errors, a 117-row table, UndoHistory on its own and ChangeLog trimming and
 * wrapping.
 */
#include "tessiline-model/src/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "tessiline-base/src/rule_error.hpp"

namespace tessiline::model {

using base::RuleError;

// Test-only comparisons; a set record also compares its value.
bool operator==(const ModelChange& a, const ModelChange& b) {
    // The value counts only for Set records, so expected begin and end records can carry 0
    // whatever value the model stores in them.
    return a.kind == b.kind && a.source == b.source && a.index == b.index &&
           (a.kind != ChangeKind::Set || a.value == b.value);
}

// Output used in gtest failure messages; kind and source are printed as their integer values.
std::ostream& operator<<(std::ostream& os, const ModelChange& c) {
    return os << "{kind " << int(c.kind) << ", source " << int(c.source) << ", index " << c.index
              << ", value " << c.value << "}";
}

// Exact float comparison; expectations use the same literals that were set, so a value that went
// through clamping still compares equal.
bool operator==(const UndoEdit& a, const UndoEdit& b) {
    return a.index == b.index && a.before == b.before && a.after == b.after;
}

std::ostream& operator<<(std::ostream& os, const UndoEdit& e) {
    return os << "{" << e.index << ": " << e.before << " -> " << e.after << "}";
}

namespace {

using Edits = std::vector<UndoEdit>;

// Labels for stepped row 1, one per step of its 0..4 range.
constexpr std::string_view FIVE[] = {"A", "B", "C", "D", "E"};

// A Linear row with no labels, name "P", no unit, no display functions, automatable and 2
// decimals; only kind, range, default and id vary.
constexpr ParamSpec row(ParamKind kind, float min, float max, float def, uint32_t id) {
    return ParamSpec{
        kind, {}, ParamScale::Linear, 0.0f, "P", "", nullptr, nullptr, min, max, def, id, true, 2};
}

// 0: continuous 0..1 (default 0.2), 1: stepped 0..4, 2: toggle, 3: bipolar -1..1.
const ParamSpec SMALL_TABLE[] = {
    row(ParamKind::Continuous, 0, 1, 0.2f, 1),
    ParamSpec{ParamKind::Stepped, FIVE, ParamScale::Linear, 0, "S", "", nullptr, nullptr, 0, 4, 0,
              2, true, 0},
    row(ParamKind::Toggle, 0, 1, 0, 3),
    row(ParamKind::Continuous, -1, 1, 0, 4),
};

// Short aliases so that expected change lists fit on one line; HI is the source of records
// replayed by undo and redo.
constexpr EditSource ED = EditSource::Editor;
constexpr EditSource HO = EditSource::Host;
constexpr EditSource HI = EditSource::History;
constexpr ChangeKind SET = ChangeKind::Set;
constexpr ChangeKind BEGIN = ChangeKind::GestureBegin;
constexpr ChangeKind END = ChangeKind::GestureEnd;

// The log hands back up to two runs, because its storage can wrap (see WrappedReadComesInTwoRuns);
// appending the second run to the first gives the records in order. The cursor is advanced, and
// the scenarios check that it ends at log.end().
std::vector<ModelChange> read(const ChangeLog& log, uint64_t& cursor) {
    const ChangeLog::Runs runs = log.read_since(cursor);
    std::vector<ModelChange> out(runs.first.begin(), runs.first.end());
    out.insert(out.end(), runs.second.begin(), runs.second.end());
    return out;
}

class ModelTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the model exists before handle() is called
    // for editor and host.
    ParamModel model{SMALL_TABLE};
    ModelHandle editor = model.handle(ED);
    ModelHandle host = model.handle(HO);
    uint64_t cursor = 0;

    // Each call returns only the records logged since the previous call or skip_changes.
    std::vector<ModelChange> changes() { return read(model.log(), cursor); }
    void skip_changes() { cursor = model.log().end(); }
    // One complete editor gesture, which the tests expect to produce exactly one undo group.
    void editor_drag(uint32_t i, float to) {
        editor.begin_gesture(i);
        editor.set(i, to);
        editor.end_gesture(i);
    }
};

TEST_F(ModelTest, StartsAtTheDefaults) {
    EXPECT_EQ(std::vector<float>(model.values().begin(), model.values().end()),
              (std::vector<float>{0.2f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(model.size(), 4u);
    EXPECT_EQ(model.log().size(), 0u);
    // Row 3 spans -1..1 with default 0: (0 - (-1)) / (1 - (-1)) = 0.5.
    EXPECT_FLOAT_EQ(model.normalized(3), 0.5f);
}

TEST_F(ModelTest, DragIsOneUndoGroupAndUndoReplaysWithHistorySource) {
    editor.begin_gesture(0);
    // Accumulating 0.1 drifts, so the exact 0.8f is set afterwards; the group still keeps only the
    // first before and the last after, {0, 0.2, 0.8}.
    for (float v = 0.3f; v < 0.8f; v += 0.1f) editor.set(0, v);
    editor.set(0, 0.8f);
    editor.end_gesture(0);
    ASSERT_EQ(model.history().group_count(), 1u);
    EXPECT_EQ(model.history().groups().back().edits, (Edits{{0, 0.2f, 0.8f}}));

    skip_changes();
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.value(0), 0.2f);
    // Undo is replayed as a full begin, set, end gesture with the History source, so listeners see
    // it the way they see a drag.
    EXPECT_EQ(changes(),
              (std::vector<ModelChange>{{BEGIN, HI, 0, 0}, {SET, HI, 0, 0.2f}, {END, HI, 0, 0}}));
    EXPECT_EQ(model.history().group_count(), 0u);
    EXPECT_EQ(model.history().redo_count(), 1u);

    ASSERT_TRUE(model.redo());
    EXPECT_EQ(model.value(0), 0.8f);
    EXPECT_EQ(changes(),
              (std::vector<ModelChange>{{BEGIN, HI, 0, 0}, {SET, HI, 0, 0.8f}, {END, HI, 0, 0}}));
    EXPECT_EQ(model.history().group_count(), 1u);
    EXPECT_EQ(model.history().redo_count(), 0u);
}

TEST_F(ModelTest, GestureEndingWhereItBeganRecordsNothing) {
    editor.begin_gesture(0);
    editor.set(0, 0.6f);
    editor.set(0, 0.2f);
    editor.end_gesture(0);
    // 0.2 → 0.6 → 0.2 ends at the start value, so no group is recorded.
    EXPECT_EQ(model.history().group_count(), 0u);
}

TEST_F(ModelTest, HostSetDuringEditorGestureIsHostAndTheEndRecordsTheWholeChange) {
    editor.begin_gesture(0);
    editor.set(0, 0.4f);
    host.set(0, 0.9f);
    editor.end_gesture(0);
    // The host's set is logged as Host, but the group runs from the value at begin (0.2) to the
    // value at end (0.9).
    EXPECT_EQ(changes(),
              (std::vector<ModelChange>{
                  {BEGIN, ED, 0, 0}, {SET, ED, 0, 0.4f}, {SET, HO, 0, 0.9f}, {END, ED, 0, 0}}));
    ASSERT_EQ(model.history().group_count(), 1u);
    EXPECT_EQ(model.history().groups().back().edits, (Edits{{0, 0.2f, 0.9f}}));
}

TEST_F(ModelTest, HostGestureRecordsNoUndo) {
    host.begin_gesture(0);
    host.set(0, 0.7f);
    host.end_gesture(0);
    EXPECT_EQ(model.history().group_count(), 0u);
    EXPECT_FALSE(model.undo());
}

TEST_F(ModelTest, GesturesDoNotNestAndIdleEndsDoNothing) {
    // An end with no open gesture logs nothing; the second editor begin and the host begin are
    // ignored while the editor owns row 0.
    editor.end_gesture(0);
    editor.begin_gesture(0);
    editor.begin_gesture(0);
    host.begin_gesture(0);
    EXPECT_EQ(model.gesture_source(0), ED);
    editor.end_gesture(0);
    editor.end_gesture(0);
    EXPECT_EQ(changes(), (std::vector<ModelChange>{{BEGIN, ED, 0, 0}, {END, ED, 0, 0}}));
    EXPECT_FALSE(model.gesture_open(0));
}

TEST_F(ModelTest, SetClampsRoundsAndLogsOnlyChanges) {
    // Stepped row 1: 2.6 rounds to 3 and is logged; 3.0 and 2.9 (which also rounds to 3) change
    // nothing. Row 0: 5.0 clamps to 1 and is logged; the later 1.0 is not.
    editor.set(1, 2.6f);
    editor.set(1, 3.0f);
    editor.set(1, 2.9f);
    editor.set(0, 5.0f);
    editor.set(0, 1.0f);
    EXPECT_EQ(model.value(1), 3.0f);
    EXPECT_EQ(changes(), (std::vector<ModelChange>{{SET, ED, 1, 3.0f}, {SET, ED, 0, 1.0f}}));
}

TEST_F(ModelTest, NaNNeverEntersTheModel) {
    editor.set(0, std::numeric_limits<float>::quiet_NaN());
    // from_normalized would map a NaN position to 0 here, so the expected 0.2 shows that the NaN
    // is refused rather than mapped.
    editor.set_normalized(0, std::numeric_limits<float>::quiet_NaN());
    model.load_value(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(model.value(0), 0.2f);
    for (float v : model.values()) EXPECT_FALSE(std::isnan(v));
}

TEST_F(ModelTest, SetNormalizedMapsFirst) {
    // Row 3: -1 + 2 × 0.75 = 0.5. Row 1: 4 × 0.6 = 2.4, which rounds to 2.
    editor.set_normalized(3, 0.75f);
    EXPECT_EQ(model.value(3), 0.5f);
    editor.set_normalized(1, 0.6f);
    EXPECT_EQ(model.value(1), 2.0f);
}

TEST_F(ModelTest, HundredAndOneGroupsKeepTheNewestHundred) {
    // Odd k sets 0.9 and even k sets 0.1, so drag 1 is 0.2 → 0.9 and drag 2 is 0.9 → 0.1.
    for (int k = 1; k <= 101; ++k) editor_drag(0, k % 2 ? 0.9f : 0.1f);
    EXPECT_EQ(model.history().group_count(), UndoHistory::LIMIT);
    // The first drag (0.2 → 0.9) is gone; the oldest kept is the second (0.9 → 0.1).
    EXPECT_EQ(model.history().groups().front().edits, (Edits{{0, 0.9f, 0.1f}}));
    int undone = 0;
    while (model.undo()) ++undone;
    EXPECT_EQ(undone, 100);
    // Undoing every kept group stops at the before value of the oldest kept group, 0.9, not at the
    // default.
    EXPECT_EQ(model.value(0), 0.9f);
}

TEST_F(ModelTest, NewEditAfterUndoClearsRedo) {
    editor_drag(0, 0.5f);
    editor_drag(0, 0.6f);
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.history().redo_count(), 1u);
    // Row 0 is back at 0.5 after the undo; the new drag on row 2 empties the redo stack, so 0.6
    // can no longer return.
    editor_drag(2, 1.0f);
    EXPECT_EQ(model.history().redo_count(), 0u);
    EXPECT_FALSE(model.redo());
    EXPECT_EQ(model.value(0), 0.5f);
}

// Each state the history reaches has a position of its own: an owner that kept one finds the
// state again after undo and redo, and never in a state it did not keep.
TEST_F(ModelTest, PositionsNameTheStatesUndoAndRedoReach) {
    UndoHistory& h = model.history();
    EXPECT_EQ(h.position(), 0u);
    editor_drag(0, 0.5f);
    const uint64_t dragged = h.position();
    // A kept group is a step without edits; a group that was not kept and has none is not.
    h.begin_group();
    h.keep_open_group();
    h.end_group();
    const uint64_t kept = h.position();
    h.begin_group();
    h.end_group();
    EXPECT_EQ(h.position(), kept);
    EXPECT_EQ(h.group_count(), 2u);
    EXPECT_TRUE(h.groups().back().edits.empty());

    // Undoing the empty kept step moves the position back to the drag's without changing any
    // value.
    ASSERT_TRUE(model.undo());  // the kept step: no value moves
    EXPECT_EQ(model.value(0), 0.5f);
    EXPECT_EQ(h.position(), dragged);
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(h.position(), 0u);
    ASSERT_TRUE(model.redo());
    EXPECT_EQ(h.position(), dragged);
    // A new edit is a new position, never the one redo dropped.
    editor_drag(1, 2.0f);
    const uint64_t edited = h.position();
    EXPECT_NE(edited, kept);
    EXPECT_NE(edited, dragged);
    EXPECT_FALSE(model.redo());

    // Past the limit, undoing everything stops at the newest dropped group's position.
    for (size_t k = 0; k < UndoHistory::LIMIT; ++k) editor_drag(0, k % 2 ? 0.9f : 0.1f);
    const uint64_t top = h.position();
    while (model.undo()) {
    }
    EXPECT_EQ(h.position(), edited);
    while (model.redo()) {
    }
    EXPECT_EQ(h.position(), top);
    // A forgotten history stands at a position no state had.
    h.clear();
    // clear() gives a position above every earlier one, so no owner's stored position matches it.
    EXPECT_GT(h.position(), top);
}

// What the owner keeps of a step travels with it: undo moves it to the redo stack and redo back,
// and it goes when its step goes (redo cleared by a new edit, the oldest step past the limit, a
// cleared history). visit_extras reaches every one the history holds.
TEST_F(ModelTest, AStepsExtraTravelsWithItAndGoesWithIt) {
    // The ids of the extras destroyed, shared so that it outlives whatever the model keeps.
    const auto destroyed = std::make_shared<std::vector<int>>();
    // Each Tag appends its id to the shared list when destroyed, so the test sees exactly when the
    // history destroys an extra.
    struct Tag final : StepExtra {
        int id;
        std::shared_ptr<std::vector<int>> gone;
        Tag(int i, std::shared_ptr<std::vector<int>> g) : id(i), gone(std::move(g)) {}
        ~Tag() override { gone->push_back(id); }
    };
    const std::vector<int>& gone = *destroyed;
    UndoHistory& h = model.history();
    const auto held = [&] {
        std::vector<int> ids;
        // The dynamic_cast to a reference would throw if the history held any extra other than a
        // Tag.
        h.visit_extras([&](StepExtra& e) { ids.push_back(dynamic_cast<Tag&>(e).id); });
        return ids;
    };
    // 0 stands for a step without an extra; the real tags are 1 to 3 (and 9).
    const auto tag_of = [](const UndoGroup& g) {
        return g.extra ? dynamic_cast<const Tag&>(*g.extra).id : 0;
    };
    h.set_newest_extra(std::make_unique<Tag>(9, destroyed));  // no step yet: dropped at once
    EXPECT_EQ(gone, std::vector<int>{9});
    for (int k = 1; k <= 3; ++k) {
        // Drags to 0.1, 0.2 and 0.3, each tagged with its own number, so held() lists the tags
        // oldest first.
        editor_drag(0, 0.1f * static_cast<float>(k));
        h.set_newest_extra(std::make_unique<Tag>(k, destroyed));
    }
    editor_drag(1, 2.0f);  // a step without one
    EXPECT_EQ(held(), (std::vector<int>{1, 2, 3}));

    // The first undo takes back the untagged row 1 drag, the second takes back tag 3's drag,
    // leaving row 0 at 0.2.
    ASSERT_TRUE(model.undo());
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(tag_of(h.redo_groups().back()), 3);
    EXPECT_EQ(model.value(0), 0.2f);
    ASSERT_TRUE(model.redo());
    EXPECT_EQ(tag_of(h.groups().back()), 3);
    EXPECT_EQ(held(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(gone, std::vector<int>{9});

    editor_drag(2, 1.0f);  // the step redo would have made goes
    EXPECT_EQ(held(), (std::vector<int>{1, 2, 3}));
    // Undoes the row 2 drag and tag 3's step, so tag 3 sits on the redo stack until the next edit.
    ASSERT_TRUE(model.undo());
    ASSERT_TRUE(model.undo());
    editor_drag(3, 0.5f);  // now the third's step goes, with its extra
    EXPECT_EQ(gone, (std::vector<int>{9, 3}));
    // The kept steps are tag 1's, tag 2's and the row 3 drag; 98 more make 101, so the oldest, tag
    // 1's, is dropped.
    for (size_t k = 0; k < UndoHistory::LIMIT - 2; ++k) editor_drag(0, k % 2 ? 0.9f : 0.1f);
    EXPECT_EQ(gone, (std::vector<int>{9, 3, 1}));  // the oldest step, past the limit
    h.clear();
    EXPECT_EQ(gone, (std::vector<int>{9, 3, 1, 2}));
    EXPECT_TRUE(held().empty());
}

// A preset load's step: values applied inside an open group join it, and the group closes when
// its opener closes it.
TEST_F(ModelTest, ApplyValuesAsEditJoinsAnOpenGroup) {
    // Rows 2 and 3 already hold 0, so only rows 0 and 1 become edits; the later row 3 drag joins
    // the same open group.
    const float values[] = {0.6f, 3.0f, 0.0f, 0.0f};
    model.history().begin_group();
    editor.apply_values_as_edit(values);
    EXPECT_TRUE(model.history().group_open());
    editor_drag(3, 0.5f);
    model.history().end_group();
    ASSERT_EQ(model.history().group_count(), 1u);
    EXPECT_EQ(model.history().groups().back().edits,
              (Edits{{0, 0.2f, 0.6f}, {1, 0.0f, 3.0f}, {3, 0.0f, 0.5f}}));
}

TEST_F(ModelTest, UndoAndRedoAreRefusedWhileAnyGestureIsOpen) {
    editor_drag(0, 0.5f);
    // A host gesture on another row is enough to block undo.
    host.begin_gesture(2);
    EXPECT_FALSE(model.undo());
    host.end_gesture(2);
    ASSERT_TRUE(model.undo());
    editor.begin_gesture(3);
    EXPECT_FALSE(model.redo());
    editor.end_gesture(3);
    EXPECT_TRUE(model.redo());
    EXPECT_FALSE(model.redo());
}

TEST_F(ModelTest, UndoReplaysNewestFirstAndRedoOldestFirst) {
    model.history().begin_group();
    // Both drags land in the one group opened outside them.
    editor_drag(0, 0.5f);
    editor_drag(1, 4.0f);
    model.history().end_group();
    ASSERT_EQ(model.history().group_count(), 1u);
    skip_changes();

    ASSERT_TRUE(model.undo());
    std::vector<ModelChange> sets;
    // Begin and end records are logged too; only sets carry the order under test.
    for (const ModelChange& c : changes())
        if (c.kind == SET) sets.push_back(c);
    // Undo goes newest first: row 1 back to 0, then row 0 back to 0.2. Redo goes oldest first.
    EXPECT_EQ(sets, (std::vector<ModelChange>{{SET, HI, 1, 0.0f}, {SET, HI, 0, 0.2f}}));

    ASSERT_TRUE(model.redo());
    sets.clear();
    for (const ModelChange& c : changes())
        if (c.kind == SET) sets.push_back(c);
    EXPECT_EQ(sets, (std::vector<ModelChange>{{SET, HI, 0, 0.5f}, {SET, HI, 1, 4.0f}}));
}

TEST_F(ModelTest, ResetToDefault) {
    editor.set(0, 0.7f);
    skip_changes();
    editor.reset_to_default(0);
    EXPECT_EQ(model.value(0), 0.2f);
    EXPECT_EQ(changes(),
              (std::vector<ModelChange>{{BEGIN, ED, 0, 0}, {SET, ED, 0, 0.2f}, {END, ED, 0, 0}}));
    EXPECT_EQ(model.history().groups().back().edits, (Edits{{0, 0.7f, 0.2f}}));

    // A reset still logs begin and end, but with no change there is no set and no new group.
    editor.reset_to_default(0);  // already there: no set, no undo entry
    EXPECT_EQ(changes(), (std::vector<ModelChange>{{BEGIN, ED, 0, 0}, {END, ED, 0, 0}}));
    EXPECT_EQ(model.history().group_count(), 1u);
}

TEST_F(ModelTest, ResetTakesOverAnOpenGesture) {
    editor.begin_gesture(0);
    editor.set(0, 0.9f);
    // The reset closes the open editor gesture; the gesture began at 0.2 and ends there, so no
    // group is left.
    editor.reset_to_default(0);  // the drag began at 0.2 and ends there
    EXPECT_FALSE(model.gesture_open(0));
    EXPECT_EQ(model.history().group_count(), 0u);

    host.set(0, 0.6f);
    host.begin_gesture(0);
    // The host owns the open gesture, so the reset changes the value from 0.6 to 0.2 but records
    // no undo.
    editor.reset_to_default(0);  // opened by the host: no undo
    EXPECT_EQ(model.value(0), 0.2f);
    EXPECT_EQ(model.history().group_count(), 0u);
}

TEST_F(ModelTest, LoadValuesIgnoresBadPairsAndLaterPairsWin) {
    editor.set(3, 0.5f);
    skip_changes();
    // The expected values show the pairs keyed by row index: 500 names no row, index 2's NaN and
    // index 0's infinity are skipped, and index 1 takes the later 3.0 over 2.0. Row 3 has no
    // usable pair and returns from 0.5 to its default 0.
    const std::pair<uint32_t, float> pairs[] = {
        {500, 1.0f}, {2, std::numeric_limits<float>::quiet_NaN()}, {1, 2.0f},
        {1, 3.0f},   {0, std::numeric_limits<float>::infinity()},
    };
    model.load_values(pairs);
    EXPECT_EQ(std::vector<float>(model.values().begin(), model.values().end()),
              (std::vector<float>{0.2f, 3.0f, 0.0f, 0.0f}));
    // Only changed rows are set, all as host.
    EXPECT_EQ(changes(), (std::vector<ModelChange>{{SET, HO, 1, 3.0f}, {SET, HO, 3, 0.0f}}));
}

TEST_F(ModelTest, LoadValuesClearsUndoButNotAnOpenGroup) {
    editor_drag(0, 0.5f);
    editor_drag(0, 0.6f);
    ASSERT_TRUE(model.undo());
    model.history().begin_group();
    // The load empties both undo and redo but leaves the open group open, so the row 2 drag that
    // follows joins it.
    model.load_values({});
    EXPECT_EQ(model.history().group_count(), 0u);
    EXPECT_EQ(model.history().redo_count(), 0u);
    EXPECT_TRUE(model.history().group_open());
    editor_drag(2, 1.0f);
    model.history().end_group();
    EXPECT_EQ(model.history().group_count(), 1u);
}

TEST_F(ModelTest, GestureOpenAcrossALoadDoesNotRecordTheLoad) {
    editor.begin_gesture(0);
    const std::pair<uint32_t, float> pairs[] = {{0, 0.9f}};
    // Row 0 goes from 0.2 to 0.9 inside the gesture, yet the expected count of 0 shows that the
    // load's change is not taken as the gesture's edit.
    model.load_values(pairs);
    editor.end_gesture(0);
    EXPECT_EQ(model.history().group_count(), 0u);

    editor.begin_gesture(0);
    model.load_values(pairs);
    editor.set(0, 0.4f);
    editor.end_gesture(0);
    // The gesture began after the load, at 0.9, so only 0.9 → 0.4 is recorded.
    EXPECT_EQ(model.history().groups().back().edits, (Edits{{0, 0.9f, 0.4f}}));
}

TEST_F(ModelTest, LoadValueSetsOneRowAsHost) {
    editor_drag(0, 0.5f);
    skip_changes();
    // Stepped row 1: 2.4 rounds to 2. Index 99 is ignored with no exception, and the infinity for
    // row 2 is ignored as well.
    model.load_value(1, 2.4f);
    model.load_value(99, 1.0f);
    model.load_value(2, std::numeric_limits<float>::infinity());
    EXPECT_EQ(changes(), (std::vector<ModelChange>{{SET, HO, 1, 2.0f}}));
    EXPECT_EQ(model.history().group_count(), 1u);  // no clearing for a single value
}

TEST_F(ModelTest, ApplyValuesAsEditClampedBackRowLeavesNoEdit) {
    editor.set(0, 1.0f);
    // Row 0 is already 1 and 1.5 clamps back to 1, row 2 is unchanged, so only rows 1 and 3 become
    // edits.
    const float values[] = {1.5f, 1.0f, 0.0f, -0.5f};  // row 0 clamps back to 1
    editor.apply_values_as_edit(values);
    ASSERT_EQ(model.history().group_count(), 1u);
    EXPECT_EQ(model.history().groups().back().edits, (Edits{{1, 0.0f, 1.0f}, {3, 0.0f, -0.5f}}));
    // Undo restores the values from before the apply, with row 0 still at 1.
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(std::vector<float>(model.values().begin(), model.values().end()),
              (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(ModelTest, ApplyValuesAsEditFromTheHostIsNotUndoable) {
    const float values[] = {0.5f, 1.0f, 1.0f, 0.0f};
    host.apply_values_as_edit(values);
    EXPECT_EQ(model.history().group_count(), 0u);
    EXPECT_EQ(model.value(2), 1.0f);
}

// Index 4 is one past the last of the four rows, and three values are one too few for the table.
TEST_F(ModelTest, BrokenIndicesAndValueCountsAreRuleErrors) {
    EXPECT_THROW(editor.set(4, 0.0f), RuleError);
    EXPECT_THROW(editor.begin_gesture(4), RuleError);
    EXPECT_THROW((void)model.value(4), RuleError);
    EXPECT_THROW((void)model.normalized(99), RuleError);
    const float three[] = {0, 0, 0};
    EXPECT_THROW(editor.apply_values_as_edit(three), RuleError);
}

TEST(ParamModel, RowWithMinAboveMaxIsARuleError) {
    // The second row has min 2 above max 1.
    const ParamSpec bad[] = {row(ParamKind::Continuous, 0, 1, 0, 1),
                             row(ParamKind::Continuous, 2, 1, 1, 2)};
    EXPECT_THROW(ParamModel model{bad}, RuleError);
}

// A table of a product's size (the library's tests see no product's table).
TEST(ParamModel, ApplyOfAHundredAndSeventeenValuesWithFiveChangesIsOneGroupOfFive) {
    constexpr uint32_t ROWS = 117;
    std::vector<ParamSpec> table;
    for (uint32_t id = 1; id <= ROWS; ++id)
        table.push_back(row(ParamKind::Continuous, 0, 1, 0.5f, id));
    ParamModel model{table};
    std::vector<float> values(ROWS, 0.5f);
    // Five rows change from 0.5 to 0.25; the group lists them in row order, first row 0 and last
    // row 116.
    for (uint32_t i : {0u, 10u, 50u, 51u, ROWS - 1}) values[i] = 0.25f;
    model.handle(ED).apply_values_as_edit(values);
    ASSERT_EQ(model.history().group_count(), 1u);
    const UndoHistory::Group& group = model.history().groups().back();
    ASSERT_EQ(group.edits.size(), 5u);
    EXPECT_EQ(group.edits[0], (UndoEdit{0, 0.5f, 0.25f}));
    EXPECT_EQ(group.edits[4], (UndoEdit{ROWS - 1, 0.5f, 0.25f}));
}

TEST(UndoHistory, Groups) {
    UndoHistory h;
    // With no group open, the end does nothing; a second begin is ignored, and a group that ends
    // with no edits is dropped.
    h.end_group();  // none open
    h.begin_group();
    h.begin_group();  // already open
    h.end_group();    // empty: dropped
    EXPECT_EQ(h.group_count(), 0u);
    EXPECT_FALSE(h.group_open());

    h.begin_group();
    // Edits recorded inside an open group stay out of group_count until end_group.
    h.record({0, 0, 1});
    h.record({1, 0, 1});
    EXPECT_EQ(h.group_count(), 0u);
    h.end_group();
    ASSERT_EQ(h.group_count(), 1u);
    EXPECT_EQ(h.groups().back().edits.size(), 2u);

    h.record({2, 0, 1});  // no open group: a group of its own
    EXPECT_EQ(h.group_count(), 2u);
    h.push_redo(UndoHistory::Group{{{3, 0, 1}}});
    // Committing a group empties the redo stack, just as a new edit does in the model tests.
    h.commit_group(UndoHistory::Group{{{4, 0, 1}}});
    EXPECT_EQ(h.redo_count(), 0u);
}

// Log scenarios: a sequence of pushes and trims, then what a reader at a cursor sees.
struct LogStep {
    // Each record pushed has a row index equal to its running number, so the indices read back are
    // log positions.
    size_t push;  // records to push (index = running number)
    bool trim;    // then trim with the cursors
    std::vector<uint64_t> cursors;
};

struct LogCase {
    const char* what;
    std::vector<LogStep> steps;
    // The reader's cursor before reading; expect_base is the log's base after all steps.
    uint64_t cursor;
    uint64_t expect_base;
    std::vector<uint32_t> expect_read;  // indices the reader gets
};

// Half-open: from is included, to is not.
std::vector<uint32_t> range(uint32_t from, uint32_t to) {
    std::vector<uint32_t> r;
    for (uint32_t i = from; i < to; ++i) r.push_back(i);
    return r;
}

TEST(ChangeLog, ReadAndTrimScenarios) {
    const LogCase cases[] = {
        {"empty", {}, 0, 0, {}},
        {"from the start", {{5, false, {}}}, 0, 0, range(0, 5)},
        {"from a cursor", {{5, false, {}}}, 3, 0, range(3, 5)},
        {"trim to the slowest reader", {{10, true, {6, 4, 8}}}, 4, 4, range(4, 10)},
        {"reader behind the base skips the dropped records",
         {{10, true, {6, 7}}},
         2,
         6,
         range(6, 10)},
        {"cursor past the end reads nothing", {{3, false, {}}}, 9, 0, {}},
        {"trim past the end drops what is there", {{3, true, {50}}}, 0, 3, {}},
        {"trim behind the base drops nothing",
         {{10, true, {6}}, {0, true, {2}}},
         0,
         6,
         range(6, 10)},
        {"no cursors drop nothing", {{3, true, {}}}, 0, 0, range(0, 3)},
        {"wrapped storage", {{64, true, {40}}, {30, false, {}}}, 40, 40, range(40, 94)},
        {"growth while wrapped keeps the order",
         {{64, true, {40}}, {30, false, {}}, {100, false, {}}},
         41,
         40,
         range(41, 194)},
        {"many rounds of wrapping",
         {{50, true, {45}}, {50, true, {90}}, {50, true, {140}}, {50, false, {}}},
         140,
         140,
         range(140, 200)},
    };
    for (const auto& c : cases) {
        ChangeLog log;
        uint32_t next = 0;
        for (const LogStep& step : c.steps) {
            for (size_t k = 0; k < step.push; ++k) log.push({SET, ED, next++, 0.0f});
            if (step.trim) log.trim(step.cursors);
        }
        // Trim moves only the base; end() still counts every record ever pushed.
        EXPECT_EQ(log.base(), c.expect_base) << c.what;
        EXPECT_EQ(log.end(), next) << c.what;
        uint64_t cursor = c.cursor;
        std::vector<uint32_t> got;
        for (const ModelChange& m : read(log, cursor)) got.push_back(m.index);
        EXPECT_EQ(got, c.expect_read) << c.what;
        // A read leaves the cursor at the end, whether it started behind the base or past the end.
        EXPECT_EQ(cursor, log.end()) << c.what;
        uint64_t again = cursor;
        // A second read from the end cursor must return nothing.
        EXPECT_TRUE(read(log, again).empty()) << c.what;
    }
}

TEST(ChangeLog, WrappedReadComesInTwoRuns) {
    ChangeLog log;
    for (uint32_t i = 0; i < 64; ++i) log.push({SET, ED, i, 0.0f});
    const uint64_t cursors[] = {60};
    log.trim(cursors);
    for (uint32_t i = 64; i < 70; ++i) log.push({SET, ED, i, 0.0f});
    uint64_t cursor = 60;
    // 64 records are pushed and trimmed to 60, then 6 more are pushed; records 60–63 come in the
    // first run and 64–69 in the second.
    const ChangeLog::Runs runs = log.read_since(cursor);
    ASSERT_EQ(runs.first.size(), 4u);
    ASSERT_EQ(runs.second.size(), 6u);
    EXPECT_EQ(runs.first.front().index, 60u);
    EXPECT_EQ(runs.second.front().index, 64u);
    // at() counts from the base, so position 0 is record 60.
    EXPECT_EQ(log.at(0).index, 60u);
}

}  // namespace
}  // namespace tessiline::model
