#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tessiline-model/src/param.hpp"

namespace tessiline::model {

// Who made an edit. Editor edits are recorded for undo; host edits and history replays are not.
enum class EditSource : uint8_t { Editor = 0, Host = 1, History = 2 };

enum class ChangeKind : uint8_t { Set = 0, GestureBegin = 1, GestureEnd = 2 };

// value is meaningful for Set records only (0 otherwise).
struct ModelChange {
    ChangeKind kind;
    EditSource source;
    uint32_t index;
    float value;
};

struct UndoEdit {
    uint32_t index;
    float before, after;
};

// What an undo step changes besides values, of a type only the model's owner knows. The step
// carries it through undo and redo and drops it when the step goes.
class StepExtra {
public:
    virtual ~StepExtra() = default;
};

// One undo step: its value edits, oldest first, the number the history gave it when it was
// committed (1, 2, ...; never given twice; the positions are made of them) and its extra, if any.
struct UndoGroup {
    std::vector<UndoEdit> edits;
    uint64_t serial = 0;
    std::unique_ptr<StepExtra> extra = nullptr;
};

// Append-only record of model changes, read by several readers at their own pace through
// absolute cursors, and trimmed to the slowest of them. Main thread only.
class ChangeLog {
public:
    // The records after a cursor, oldest first, as up to two contiguous runs. Valid until the
    // next push or trim.
    struct Runs {
        std::span<const ModelChange> first, second;
    };

    // Records trimmed before the reader saw them are skipped; the cursor moves to end().
    Runs read_since(uint64_t& cursor) const;
    // Drops the records every given cursor has passed. No cursors: nothing is dropped.
    void trim(std::span<const uint64_t> cursors);
    uint64_t end() const { return base_ + size_; }
    uint64_t base() const { return base_; }
    size_t size() const { return size_; }
    void push(const ModelChange& change);
    // Record at absolute position base() + i (i < size()).
    const ModelChange& at(size_t i) const;

private:
    void grow();

    std::vector<ModelChange> ring_;  // capacity is a power of two (or 0)
    size_t head_ = 0;                // ring position of the oldest record
    size_t size_ = 0;
    uint64_t base_ = 0;  // absolute number of the oldest record kept
};

// Undo groups (oldest first), the redo stack and an optional open group. Main thread only.
class UndoHistory {
public:
    using Group = UndoGroup;
    static constexpr size_t LIMIT = 100;

    // Opens an empty group unless one is open.
    void begin_group();
    // The open group becomes a step even without edits: its owner changes something else.
    void keep_open_group();
    // Closes the open group: committed when it holds edits or was kept, dropped when empty.
    void end_group();
    // Clears the redo stack, numbers the group, appends it and keeps the newest LIMIT groups.
    void commit_group(Group group);
    // Adds an edit to the open group, or commits it as a group of its own.
    void record(const UndoEdit& edit);
    // Forgets every undo and redo group (the position becomes a new one); an open group stays
    // open.
    void clear();
    // Gives the newest undo group an extra (replacing its own); nothing without a group.
    void set_newest_extra(std::unique_ptr<StepExtra> extra);
    // Calls `visit(StepExtra&)` on the extra of every group held (undo, redo and open) that has
    // one.
    template <typename Visit>
    void visit_extras(Visit&& visit) {
        for (Group& g : groups_)
            if (g.extra) visit(*g.extra);
        for (Group& g : redo_)
            if (g.extra) visit(*g.extra);
        if (open_ && open_->extra) visit(*open_->extra);
    }

    // The newest undo group, moved out (none when empty).
    std::optional<Group> take_undo();
    // The newest redo group, moved out (none when empty).
    std::optional<Group> take_redo();
    void push_redo(Group group);
    // Appends a redone group without touching the redo stack.
    void push_undo(Group group);

    // Where the history stands: the number of the newest undo group, else that of the newest
    // group dropped or forgotten below it (0 at the start). Each state that edits, undo and redo
    // reach has a position of its own, so an owner can tell when it is back at one.
    uint64_t position() const { return groups_.empty() ? floor_ : groups_.back().serial; }

    size_t group_count() const { return groups_.size(); }
    size_t redo_count() const { return redo_.size(); }
    bool group_open() const { return open_.has_value(); }
    const std::deque<Group>& groups() const { return groups_; }
    const std::vector<Group>& redo_groups() const { return redo_; }
    const std::optional<Group>& open_group() const { return open_; }

private:
    void keep_limit();

    std::deque<Group> groups_;
    std::vector<Group> redo_;
    std::optional<Group> open_;
    bool keep_open_ = false;
    uint64_t last_serial_ = 0;
    uint64_t floor_ = 0;
};

// A queued editor command; bindings push them and the editor view drains them.
struct EditorAction {
    uint8_t kind;
    uint8_t flag;
    uint16_t control;
    int32_t arg;
    float value;
    uint64_t data;
};

class ParamModel;

// A model paired with the source its edits carry. Main thread only.
class ModelHandle {
public:
    ModelHandle(ParamModel& model, EditSource source) : model_(model), source_(source) {}

    // Clamps and rounds; stores and logs only when the bits change. NaN is ignored.
    void set(uint32_t i, float plain);
    // A NaN position is ignored.
    void set_normalized(uint32_t i, float n);
    // No nesting: a begin on an open gesture does nothing.
    void begin_gesture(uint32_t i);
    // An editor-opened gesture whose value changed becomes one undo edit.
    void end_gesture(uint32_t i);
    // One gesture to the row's default (an open gesture is taken over).
    void reset_to_default(uint32_t i);
    // One value per row; changed rows become one undo group (part of the open one, if any).
    void apply_values_as_edit(std::span<const float> values);

    EditSource source() const { return source_; }

private:
    ParamModel& model_;
    EditSource source_;
};

// The editor-side truth of every parameter value, with its change log, undo history and
// editor action queue. Main thread only; never shared with the audio thread.
// Indices beyond the table are broken rules (RuleError).
class ParamModel {
public:
    // Throws RuleError for a row whose min is above its max.
    explicit ParamModel(std::span<const ParamSpec> table);

    ModelHandle handle(EditSource s) { return ModelHandle(*this, s); }

    std::span<const ParamSpec> table() const { return table_; }
    uint32_t size() const { return static_cast<uint32_t>(table_.size()); }
    float value(uint32_t i) const;
    std::span<const float> values() const { return values_; }
    float normalized(uint32_t i) const;

    bool gesture_open(uint32_t i) const;
    bool any_gesture_open() const;
    // The source of an open gesture; none when idle.
    std::optional<EditSource> gesture_source(uint32_t i) const;

    // Refused (false) while a gesture is open or when there is nothing to undo/redo.
    bool undo();
    bool redo();

    // State loads: defaults, then the pairs (later wins; bad indices and non-finite values
    // ignored), set with the host source. Clears undo and redo.
    void load_values(std::span<const std::pair<uint32_t, float>> index_value_pairs);
    // One host value for one row; a bad index or a non-finite value is ignored.
    void load_value(uint32_t index, float value);

    ChangeLog& log() { return log_; }
    const ChangeLog& log() const { return log_; }
    UndoHistory& history() { return history_; }
    const UndoHistory& history() const { return history_; }
    std::deque<EditorAction>& actions() { return actions_; }

private:
    friend class ModelHandle;

    static constexpr uint8_t IDLE = 3;
    struct GestureState {
        float begin_value;
        uint8_t source;  // an EditSource, or IDLE
    };

    void check_index(uint32_t i) const;
    void set(EditSource s, uint32_t i, float plain);
    void begin_gesture(EditSource s, uint32_t i);
    void end_gesture(EditSource s, uint32_t i);
    void reset_to_default(EditSource s, uint32_t i);
    void apply_values_as_edit(EditSource s, std::span<const float> values);
    void apply_from_history(uint32_t i, float value);

    std::span<const ParamSpec> table_;
    std::vector<float> values_;
    std::vector<GestureState> gestures_;
    ChangeLog log_;
    UndoHistory history_;
    std::deque<EditorAction> actions_;
};

}  // namespace tessiline::model
