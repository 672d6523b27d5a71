#include "tessiline/src/editor_state.hpp"

namespace tessiline {

using model::ChangeKind;
using model::EditSource;

EditorState::EditorState(std::span<const model::ParamSpec> table,
                         std::unique_ptr<bridge::EditorLink> link, std::string product_name,
                         std::string product_version)
    : model_(table),
      link_(std::move(link)),
      product_name_(std::move(product_name)),
      product_version_(std::move(product_version)) {}

void EditorState::flush_edits() {
    const auto runs = model_.log().read_since(link_cursor_);
    bool value_sent = false;
    for (const auto run : {runs.first, runs.second}) {
        for (const model::ModelChange& change : run) {
            if (change.source == EditSource::Host) continue;
            edits_pending_ = true;
            bridge::BridgeEvent event{};
            switch (change.kind) {
                case ChangeKind::Set:
                    event = bridge::BridgeEvent::make_value(change.index, change.value);
                    value_sent = true;
                    break;
                case ChangeKind::GestureBegin:
                    event = bridge::BridgeEvent::make_gesture_begin(change.index);
                    break;
                case ChangeKind::GestureEnd:
                    event = bridge::BridgeEvent::make_gesture_end(change.index);
                    break;
            }
            link_->push_event(event);
        }
    }
    if (value_sent && !loading_ && !modified_) modified_ = true;
    // No editor view exists yet, so the link cursor is the log's only reader.
    const uint64_t cursors[] = {link_cursor_};
    model_.log().trim(cursors);
}

void EditorState::pull_link_changes() {
    auto host = model_.handle(EditSource::Host);
    link_->drain_changes([&](uint32_t index, float value) {
        if (index < model_.size()) host.set(index, value);
    });
    flush_edits();
}

void EditorState::load_values(std::span<const std::pair<uint32_t, float>> index_values) {
    model_.load_values(index_values);
    flush_edits();
    link_->replace_values(model_.values());
    edits_pending_ = true;
}

void EditorState::set_param(uint32_t index, float plain) {
    if (index >= model_.size()) return;
    auto editor = model_.handle(EditSource::Editor);
    editor.begin_gesture(index);
    editor.set(index, plain);
    editor.end_gesture(index);
    flush_edits();
}

bool EditorState::undo() {
    const bool done = model_.undo();
    flush_edits();
    return done;
}

bool EditorState::redo() {
    const bool done = model_.redo();
    flush_edits();
    return done;
}

StringPairs EditorState::save_extras() const { return {}; }

void EditorState::restore_extras(const StringPairs&) {}

}  // namespace tessiline
