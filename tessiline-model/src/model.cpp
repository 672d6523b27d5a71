/*
 * Holds every parameter's current value and routes each edit through set and the gesture calls.
 * Those calls clamp the value, skip bit-identical writes and append ModelChange records to a
 * ring-buffer ChangeLog, which readers consume through absolute cursors. When a gesture opened by
 * the editor ends with a changed value, one UndoEdit goes to UndoHistory, either alone or into an
 * open group. Undo and redo replay a group's edits as History-sourced gestures, so the replays are
 * logged but never recorded again. Loads use the Host source and clear the history.
 */
#include "tessiline-model/src/model.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <type_traits>

#include "tessiline-base/src/number_text.hpp"
#include "tessiline-base/src/rule_error.hpp"

namespace tessiline::model {

using base::RuleError;

// Pins the layout: two one-byte enums, two padding bytes, then a 4-byte index and a 4-byte float;
// widening or adding a field stops the build here.
static_assert(sizeof(ModelChange) == 12);
static_assert(sizeof(UndoEdit) == 12);

namespace {

template <typename T>
std::string number(T v) {
    if constexpr (std::is_floating_point_v<T>)
        return base::shortest_text(v);
    else
        return std::to_string(v);
}

// Compares bit patterns rather than using ==, so a move between -0.0 and 0.0 counts as a change
// and is stored and logged.
bool same_bits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

}  // namespace

// ---- ChangeLog ----

ChangeLog::Runs ChangeLog::read_since(uint64_t& cursor) const {
    // A cursor at or below base_ (its records were trimmed) reads from the oldest kept record, and
    // one past end() reads nothing; e.g. base_ 10, size_ 5, cursor 12 gives from 2 and three
    // records.
    const uint64_t from = cursor > base_ ? std::min<uint64_t>(cursor - base_, size_) : 0;
    cursor = end();
    Runs runs;
    const size_t count = size_ - static_cast<size_t>(from);
    if (count == 0) return runs;
    const size_t capacity = ring_.size();
    // Masking works only because the capacity is a power of two, and count > 0 guarantees it is
    // nonzero; e.g. capacity 64, head 60, from 2, count 5 gives start 62, then runs of 2 and 3.
    const size_t start = (head_ + static_cast<size_t>(from)) & (capacity - 1);
    const size_t first = std::min(count, capacity - start);
    runs.first = std::span<const ModelChange>(ring_.data() + start, first);
    if (first < count) runs.second = std::span<const ModelChange>(ring_.data(), count - first);
    return runs;
}

void ChangeLog::trim(std::span<const uint64_t> cursors) {
    if (cursors.empty()) return;
    const uint64_t slowest = *std::min_element(cursors.begin(), cursors.end());
    // Drops only what the slowest cursor has passed; e.g. base_ 10, size_ 5, slowest 13 drops 3,
    // moving head_ by 3 and base_ to 13.
    const uint64_t drop = slowest > base_ ? std::min<uint64_t>(slowest - base_, size_) : 0;
    if (drop == 0) return;
    head_ = (head_ + static_cast<size_t>(drop)) & (ring_.size() - 1);
    size_ -= static_cast<size_t>(drop);
    base_ += drop;
}

void ChangeLog::push(const ModelChange& change) {
    // Grows only when full, so the write slot below never overwrites a kept record.
    if (size_ == ring_.size()) grow();
    ring_[(head_ + size_) & (ring_.size() - 1)] = change;
    ++size_;
}

const ModelChange& ChangeLog::at(size_t i) const {
    if (i >= size_)
        throw RuleError("change log record " + number(i) + " is beyond its " + number(size_) +
                        " records");
    return ring_[(head_ + i) & (ring_.size() - 1)];
}

void ChangeLog::grow() {
    // Starts at 64 and doubles, keeping the power of two; records are copied oldest first to index
    // 0, which is why head_ resets to 0.
    std::vector<ModelChange> bigger(ring_.empty() ? 64 : ring_.size() * 2);
    for (size_t i = 0; i < size_; ++i) bigger[i] = ring_[(head_ + i) & (ring_.size() - 1)];
    ring_ = std::move(bigger);
    head_ = 0;
}

// ---- UndoHistory ----

void UndoHistory::begin_group() {
    if (!open_) open_.emplace();
}

void UndoHistory::keep_open_group() {
    if (open_) keep_open_ = true;
}

// keep_open_ is cleared whether or not the group is committed, so a keep never leaks into the next
// group.
void UndoHistory::end_group() {
    if (!open_) return;
    Group group = std::move(*open_);
    open_.reset();
    const bool kept = std::exchange(keep_open_, false);
    if (kept || !group.edits.empty()) commit_group(std::move(group));
}

// A new step discards every redo group, and each commit takes a fresh serial.
void UndoHistory::commit_group(Group group) {
    redo_.clear();
    group.serial = ++last_serial_;
    groups_.push_back(std::move(group));
    keep_limit();
}

void UndoHistory::record(const UndoEdit& edit) {
    if (open_) {
        open_->edits.push_back(edit);
    } else {
        commit_group(Group{{edit}});
    }
}

// floor_ takes a fresh serial, so the empty history's position differs from every earlier
// position; e.g. last_serial_ 7 makes the position 8.
void UndoHistory::clear() {
    groups_.clear();
    redo_.clear();
    floor_ = ++last_serial_;
}

void UndoHistory::set_newest_extra(std::unique_ptr<StepExtra> extra) {
    if (!groups_.empty()) groups_.back().extra = std::move(extra);
}

std::optional<UndoHistory::Group> UndoHistory::take_undo() {
    if (groups_.empty()) return std::nullopt;
    Group group = std::move(groups_.back());
    groups_.pop_back();
    return group;
}

std::optional<UndoHistory::Group> UndoHistory::take_redo() {
    if (redo_.empty()) return std::nullopt;
    Group group = std::move(redo_.back());
    redo_.pop_back();
    return group;
}

void UndoHistory::push_redo(Group group) { redo_.push_back(std::move(group)); }

// The group keeps its original serial, so a redo brings the position back to what it was before
// the matching undo.
void UndoHistory::push_undo(Group group) {
    groups_.push_back(std::move(group));
    keep_limit();
}

// floor_ ends at the newest dropped group's serial, so undoing every remaining group reports the
// position of the state that dropped group left.
void UndoHistory::keep_limit() {
    while (groups_.size() > LIMIT) {
        floor_ = groups_.front().serial;
        groups_.pop_front();
    }
}

// ---- ModelHandle ----

void ModelHandle::set(uint32_t i, float plain) { model_.set(source_, i, plain); }

// check_index runs before table_ is indexed; a NaN is skipped before from_normalized sees it.
void ModelHandle::set_normalized(uint32_t i, float n) {
    model_.check_index(i);
    if (std::isnan(n)) return;
    model_.set(source_, i, model_.table_[i].from_normalized(n));
}

void ModelHandle::begin_gesture(uint32_t i) { model_.begin_gesture(source_, i); }

void ModelHandle::end_gesture(uint32_t i) { model_.end_gesture(source_, i); }

void ModelHandle::reset_to_default(uint32_t i) { model_.reset_to_default(source_, i); }

void ModelHandle::apply_values_as_edit(std::span<const float> values) {
    model_.apply_values_as_edit(source_, values);
}

// ---- ParamModel ----

ParamModel::ParamModel(std::span<const ParamSpec> table)
    : table_(table),
      values_(default_values(table)),
      gestures_(table.size(), GestureState{0.0f, IDLE}) {
    for (size_t row = 0; row < table.size(); ++row) {
        const ParamSpec& spec = table[row];
        // Written as !(min <= max) so a NaN bound is rejected too.
        if (!(spec.min <= spec.max))
            throw RuleError("param " + number(row) + " (\"" + std::string(spec.name) +
                            "\") has min " + number(spec.min) + " above max " + number(spec.max));
    }
}

void ParamModel::check_index(uint32_t i) const {
    if (i >= table_.size())
        throw RuleError("param index " + number(i) + " is beyond the param table of " +
                        number(table_.size()) + " entries");
}

float ParamModel::value(uint32_t i) const {
    check_index(i);
    return values_[i];
}

float ParamModel::normalized(uint32_t i) const {
    check_index(i);
    return table_[i].to_normalized(values_[i]);
}

bool ParamModel::gesture_open(uint32_t i) const {
    check_index(i);
    return gestures_[i].source != IDLE;
}

bool ParamModel::any_gesture_open() const {
    return std::any_of(gestures_.begin(), gestures_.end(),
                       [](const GestureState& g) { return g.source != IDLE; });
}

std::optional<EditSource> ParamModel::gesture_source(uint32_t i) const {
    check_index(i);
    if (gestures_[i].source == IDLE) return std::nullopt;
    return static_cast<EditSource>(gestures_[i].source);
}

void ParamModel::set(EditSource s, uint32_t i, float plain) {
    check_index(i);
    // NaN never enters the model.
    if (std::isnan(plain)) return;
    // Clamps first, then compares against the stored bits; an unchanged value writes nothing and
    // logs nothing.
    const float v = table_[i].clamp(plain);
    if (same_bits(v, values_[i])) return;
    values_[i] = v;
    log_.push({ChangeKind::Set, s, i, v});
}

void ParamModel::begin_gesture(EditSource s, uint32_t i) {
    check_index(i);
    GestureState& g = gestures_[i];
    if (g.source != IDLE) return;
    g.begin_value = values_[i];
    g.source = static_cast<uint8_t>(s);
    log_.push({ChangeKind::GestureBegin, s, i, 0.0f});
}

void ParamModel::end_gesture(EditSource s, uint32_t i) {
    check_index(i);
    GestureState& g = gestures_[i];
    // The slot goes idle before the check, so an end without a begin logs nothing. An end from any
    // source closes a gesture opened by any source, and the log records the ending source.
    const uint8_t opener = g.source;
    g.source = IDLE;
    if (opener == IDLE) return;
    log_.push({ChangeKind::GestureEnd, s, i, 0.0f});
    // Only the opener decides recording: an editor gesture ended by the host is still recorded.
    if (opener == static_cast<uint8_t>(EditSource::Editor) && !same_bits(values_[i], g.begin_value))
        history_.record({i, g.begin_value, values_[i]});
}

void ParamModel::reset_to_default(EditSource s, uint32_t i) {
    check_index(i);
    // If another source already holds the gesture, this begin does nothing and the end closes that
    // gesture, so the recording follows that opener.
    begin_gesture(s, i);
    set(s, i, table_[i].default_value);
    end_gesture(s, i);
}

void ParamModel::apply_values_as_edit(EditSource s, std::span<const float> values) {
    if (values.size() != table_.size())
        throw RuleError("apply_values_as_edit got " + number(values.size()) +
                        " values for a param table of " + number(table_.size()) + " entries");
    // Opens and closes a group only when the caller has none open, so a caller's open group
    // collects these edits.
    const bool own_group = !history_.group_open();
    history_.begin_group();
    for (uint32_t i = 0; i < size(); ++i) {
        // Compares unclamped input, so a value that clamps back to the current one still opens and
        // ends an unrecorded gesture.
        if (same_bits(values[i], values_[i])) continue;
        begin_gesture(s, i);
        set(s, i, values[i]);
        end_gesture(s, i);
    }
    if (own_group) history_.end_group();
}

void ParamModel::apply_from_history(uint32_t i, float value) {
    begin_gesture(EditSource::History, i);
    set(EditSource::History, i, value);
    end_gesture(EditSource::History, i);
}

bool ParamModel::undo() {
    // Refused while any gesture is open, because replaying through gestures would end that
    // gesture.
    if (any_gesture_open()) return false;
    std::optional<UndoHistory::Group> group = history_.take_undo();
    if (!group) return false;
    // Replays newest first, so a row edited twice returns to its earliest value; e.g. edits
    // 0.2→0.5 then 0.5→0.9 apply 0.5, then 0.2.
    for (auto edit = group->edits.rbegin(); edit != group->edits.rend(); ++edit)
        apply_from_history(edit->index, edit->before);
    history_.push_redo(std::move(*group));
    return true;
}

bool ParamModel::redo() {
    if (any_gesture_open()) return false;
    std::optional<UndoHistory::Group> group = history_.take_redo();
    if (!group) return false;
    // Replays oldest first, so each row ends at its last after value.
    for (const UndoEdit& edit : group->edits) apply_from_history(edit.index, edit.after);
    history_.push_undo(std::move(*group));
    return true;
}

void ParamModel::load_values(std::span<const std::pair<uint32_t, float>> index_value_pairs) {
    std::vector<float> wanted;
    wanted.reserve(table_.size());
    // Every row starts at its default, so rows absent from the pairs are reset rather than kept.
    for (const ParamSpec& spec : table_) wanted.push_back(spec.default_value);
    for (const auto& [index, value] : index_value_pairs)
        if (index < table_.size() && std::isfinite(value)) wanted[index] = value;

    // Host sets open no gesture, so nothing is recorded before the history is cleared.
    for (uint32_t i = 0; i < size(); ++i) set(EditSource::Host, i, wanted[i]);
    history_.clear();
    // A gesture open across the load must not record the load as its edit.
    for (uint32_t i = 0; i < size(); ++i)
        if (gestures_[i].source != IDLE) gestures_[i].begin_value = values_[i];
}

void ParamModel::load_value(uint32_t index, float value) {
    // Unlike load_values, this leaves undo and redo untouched.
    if (index >= table_.size() || !std::isfinite(value)) return;
    set(EditSource::Host, index, value);
}

}  // namespace tessiline::model
