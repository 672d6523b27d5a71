/*
 * Holds the editor's central state and moves edits between the parameter model, the bridge link
 * and the view. The constructor checks that every layout control has a non-null binding with table
 * indices, builds the parameter-to-controls index, and sends page 0 for each page group. Model
 * edits are logged. flush_edits reads the log from the link's cursor and pushes non-host changes
 * as bridge events. trim_log then drops entries that every reader has passed: the link, plus the
 * view while one is attached. Pages, undo and redo, level matching, tooltips and file drops are
 * handled here too.
 */
#include "tessiline/src/editor_state.hpp"

#include <cmath>
#include <variant>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-core/src/widget.hpp"
#include "tessiline/src/editor_view.hpp"
#include "tessiline/src/library.hpp"
#include "tessiline/src/overlay.hpp"
#include "tessiline/src/preset_io.hpp"
#include "tessiline/src/presets.hpp"

namespace tessiline {

using base::RuleError;
using model::ChangeKind;
using model::EditSource;

namespace {

// A preset or library file by its name: ".preset" or ".presetbank" in any case, after a stem.
bool is_preset_file_path(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    // Only the part after the last '/' is tested, so directory names play no part.
    return is_preset_file_name(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

Palette default_palette() { return core::Theme::defaults().colours; }

EditorState::EditorState(const core::Layout& layout, std::span<const model::ParamSpec> table,
                         std::vector<std::unique_ptr<Controller>> bindings,
                         std::unique_ptr<bridge::EditorLink> link)
    : layout_(layout),
      model_(table),
      link_(std::move(link)),
      bindings_(std::move(bindings)),
      live_(layout),
      presets_(model_),
      palette_(default_palette()) {
    const size_t controls = layout.controls.size();
    // The binding count must equal the control count exactly.
    if (bindings_.size() != controls)
        throw RuleError("one binding per control is required (the layout has " +
                        std::to_string(controls) + " controls, " +
                        std::to_string(bindings_.size()) + " bindings were given)");

    for (const core::ControlSpec& control : layout.controls) {
        // Each control's id must index a present binding; a gap or a null entry throws with the
        // control's path.
        if (control.id >= bindings_.size() || !bindings_[control.id])
            throw RuleError("control \"" + control_path(control) + "\" has no binding (id " +
                            std::to_string(control.id) + ")");
        Controller& binding = *bindings_[control.id];
        std::optional<std::string> message;
        // Parameter indices are checked first, and the loop stops at the first bad one. bind runs
        // only when they all pass, and any message becomes the error for this control.
        for (uint32_t index : binding.params())
            if ((message = check_param_index(table, index))) break;
        if (!message) message = binding.bind(control, table, layout);
        if (message) throw RuleError("control \"" + control_path(control) + "\" " + *message);
    }

    controls_by_param_.resize(table.size());
    for (const core::ControlSpec& control : layout.controls)
        for (uint32_t index : bindings_[control.id]->params()) {
            // Indices outside the table throw here instead of indexing past controls_by_param_.
            if (index >= table.size())
                throw RuleError("control \"" + control_path(control) +
                                "\" reports a param beyond the table");
            // A parameter bound by several controls lists each of them, in layout order.
            controls_by_param_[index].push_back(control.id);
        }

    for (size_t g = 0; g < layout.page_groups.size(); ++g) {
        // A group index must fit the u16 that page events carry.
        if (g > UINT16_MAX) throw RuleError("page groups fit u16");
        link_->push_event(bridge::BridgeEvent::make_page_select(static_cast<uint16_t>(g), 0));
    }
    pages_.assign(layout.page_groups.size(), 0);
    // The snapshot starts equal to the initial pages and empty origin, so nothing counts as
    // changed yet.
    note_extras_seen();

    // Both readers start at the log's end and see only changes made after construction.
    link_cursor_ = view_cursor_ = model_.log().end();
}

EditorState::~EditorState() = default;

Controller& EditorState::binding(ControlId control) {
    if (control >= bindings_.size())
        throw RuleError("control " + std::to_string(control) + " has no binding");
    return *bindings_[control];
}

const Controller& EditorState::binding(ControlId control) const {
    // The const overload reuses the non-const one, so an unknown id throws the same way.
    return const_cast<EditorState*>(this)->binding(control);
}

std::span<const ControlId> EditorState::controls_for_param(uint32_t index) const {
    // An index beyond the table gives an empty span rather than throwing.
    if (index >= controls_by_param_.size()) return {};
    return controls_by_param_[index];
}

// ---- registries and services ----

void EditorState::set_product(std::string name, std::string version) {
    product_name_ = std::move(name);
    product_version_ = std::move(version);
}

void EditorState::set_status(std::string_view text, StatusKind kind) {
    status_ = std::string(text);
    status_kind_ = kind;
    // The bar may cut a long message; the log keeps it whole.
    if (status_log_) status_log_(kind, text);
}

void EditorState::set_widget(ControlId control, WidgetFactory factory) {
    // Registrations are appended; widget_factory returns the first match, so an earlier factory
    // for the same control is the one found.
    widgets_.emplace_back(control, std::move(factory));
}

const WidgetFactory* EditorState::widget_factory(ControlId control) const {
    for (const auto& [id, factory] : widgets_)
        if (id == control) return &factory;
    return nullptr;
}

void EditorState::set_panel(ControlId control, PanelFactory factory) {
    // A panel factory replaces any earlier one for the same control.
    std::erase_if(panels_, [&](const auto& entry) { return entry.first == control; });
    panels_.emplace_back(control, std::move(factory));
}

const PanelFactory* EditorState::panel_factory(ControlId control) const {
    for (const auto& [id, factory] : panels_)
        if (id == control) return &factory;
    return nullptr;
}

void EditorState::set_meter_source(ControlId control, std::optional<uint32_t> meter_pair) {
    MeterSlot* slot = live_.meter_for(control);
    if (!slot) throw RuleError("control " + std::to_string(control) + " is not a meter");
    slot->source = meter_pair;
    // The meter's kept state is cleared whenever its source changes.
    slot->state.reset();
}

void EditorState::set_random_hooks(RandomPatchHook patch, CategoryPredictor flavour) {
    random_patch_ = patch;
    random_flavour_ = flavour;
}

// ---- pages ----

void EditorState::select_page(uint16_t group, uint16_t page) {
    if (group >= layout_.page_groups.size())
        throw RuleError("page group " + std::to_string(group) + " has no page " +
                        std::to_string(page));
    const core::PageGroup& g = layout_.page_groups[group];
    if (page >= g.pages.size())
        throw RuleError("page group " + g.name + " has no page " + std::to_string(page));
    // Choosing the page already shown sends no event and does not set pages_changed_.
    if (pages_[group] == page) return;
    pages_[group] = page;
    pages_changed_ = true;
    link_->push_event(bridge::BridgeEvent::make_page_select(group, page));
}

// ---- the edit flow ----

void EditorState::flush_edits() {
    // The unread changes come back as two runs, which are read in order.
    const auto runs = model_.log().read_since(link_cursor_);
    bool value_sent = false;
    for (const auto run : {runs.first, runs.second}) {
        for (const model::ModelChange& change : run) {
            // Host changes are not sent back to the link.
            if (change.source == EditSource::Host) continue;
            edits_pending_ = true;
            switch (change.kind) {
                case ChangeKind::Set:
                    link_->push_event(bridge::BridgeEvent::make_value(change.index, change.value));
                    value_sent = true;
                    break;
                case ChangeKind::GestureBegin:
                    link_->push_event(bridge::BridgeEvent::make_gesture_begin(change.index));
                    break;
                case ChangeKind::GestureEnd:
                    link_->push_event(bridge::BridgeEvent::make_gesture_end(change.index));
                    break;
            }
        }
    }
    // The preset is marked edited only when a value was sent outside a preset load; gesture begin
    // and end alone do not count.
    if (value_sent && !loading_) presets_.note_edit();
    trim_log();
}

void EditorState::trim_log() {
    // Without a view the link is the log's only reader, so the log cannot grow while the window
    // is closed.
    if (view_attached()) {
        const uint64_t cursors[] = {link_cursor_, view_cursor_};
        model_.log().trim(cursors);
    } else {
        const uint64_t cursors[] = {link_cursor_};
        model_.log().trim(cursors);
    }
}

void EditorState::pull_link_changes() {
    // Values drained from the link go into the model; the flush then forwards any resulting
    // non-host changes and trims the log.
    link_->drain_changes([&](uint32_t index, float value) { model_.load_value(index, value); });
    flush_edits();
}

void EditorState::load_values(std::span<const std::pair<uint32_t, float>> index_values) {
    model_.load_values(index_values);
    flush_edits();
    // After the loaded values are flushed, the link gets the model's whole value set.
    link_->replace_values(model_.values());
    edits_pending_ = true;
    // The history is gone, the load steps with it: the loaded sound is clean unless the state
    // says it was modified.
    presets_.set_modified(presets_.modified());
}

void EditorState::set_param(uint32_t index, float plain) {
    // Out-of-range indices are ignored, here and in the setters below.
    if (index >= model_.size()) return;
    gesture_plain(model_, index, plain);
    flush_edits();
}

void EditorState::set_param_normalized(uint32_t index, float normalized) {
    if (index >= model_.size()) return;
    gesture_normalized(model_, index, normalized);
    flush_edits();
}

void EditorState::reset_param(uint32_t index) {
    if (index >= model_.size()) return;
    model_.handle(EditSource::Editor).reset_to_default(index);
    flush_edits();
}

void EditorState::begin_param_gesture(uint32_t index) {
    if (index >= model_.size()) return;
    model_.handle(EditSource::Editor).begin_gesture(index);
    flush_edits();
}

void EditorState::set_param_grouped(const GroupedSetter& setter, float value, uint32_t index) {
    // The setter's edits, or the single fallback gesture, form one undo group. A null setter sets
    // the indexed parameter's plain value instead.
    model_.history().begin_group();
    if (setter)
        setter(model_, value);
    else if (index < model_.size())
        gesture_plain(model_, index, value);
    model_.history().end_group();
    flush_edits();
}

bool EditorState::undo() {
    const bool done = model_.undo();
    finish_history_step(done, false);
    return done;
}

bool EditorState::redo() {
    const bool done = model_.redo();
    finish_history_step(done, true);
    return done;
}

void EditorState::finish_history_step(bool done, bool redone) {
    flush_edits();
    if (!done) return;
    // The step undone waits on the redo stack; the one redone is the newest again.
    const model::UndoHistory& history = model_.history();
    // After an undo the step just undone is the newest redo group; after a redo it is the newest
    // history group.
    const model::UndoGroup& step = redone ? history.groups().back() : history.redo_groups().back();
    presets_.after_history_step(step.extra.get(), redone);
}

void EditorState::match_level(uint64_t meter_pair, uint32_t param, float target_db) {
    if (meter_pair >= bridge::METER_PAIRS) return;
    const auto [left, right] = live_.meter_pairs[meter_pair];
    const float peak = std::fmax(left, right);
    // A NaN peak, a peak at or below 0.001 or an out-of-range parameter leaves the value
    // unchanged.
    if (std::isnan(peak) || peak <= 0.001f || param >= model_.size()) return;
    // The gain brings the peak to the target: −6 dB gives 10^(−0.3) ≈ 0.501, and with a peak of
    // 0.25 the value is about 2.005.
    const float value = std::pow(10.0f, target_db / 20.0f) / peak;
    if (!std::isfinite(value)) return;
    set_param(param, value);
}

std::optional<std::string> EditorState::tooltip_text(ControlId control) const {
    const Controller& b = binding(control);
    // The binding's own tooltip comes first, then a preset control's origin comment, then the
    // first parameter's name and formatted value.
    if (auto text = b.tooltip(model_)) return text;
    const core::ControlSpec* spec = layout_.find_control(control);
    if (spec && spec->kind == core::ControlKind::Preset) return presets_.origin().comment;
    const auto params = b.params();
    if (params.empty()) return std::nullopt;
    const model::ParamSpec& p = model_.table()[params[0]];
    // The name and value are separated by two spaces.
    return std::string(p.name) + "  " + p.format(model_.value(params[0]));
}

// ---- the view's reader ----

std::shared_ptr<const void> EditorState::attach_view() {
    auto token = std::make_shared<int>(0);
    view_token_ = token;
    // The view starts reading at the log's end, and the trim that follows now includes the view's
    // cursor.
    view_cursor_ = model_.log().end();
    trim_log();
    return token;
}

model::ChangeLog::Runs EditorState::read_view_changes() {
    return model_.log().read_since(view_cursor_);
}

// ---- presets ----

bool EditorState::handle_drop(const core::InputEvent& drop) {
    if (const auto* files = std::get_if<core::InputEvent::DropFiles>(&drop.data)) {
        bool handled = false;
        // Only paths with preset or library file names are read; other files are skipped, and
        // handled is true when at least one path matched.
        for (const std::string& path : files->paths) {
            if (!is_preset_file_path(path)) continue;
            handled = true;
            Outcome<std::string> text = read_preset_file(path);
            if (text)
                import_text(*text);
            else
                set_failure("Couldn't import: " + text.error());
        }
        return handled;
    }
    if (const auto* data = std::get_if<core::InputEvent::DropData>(&drop.data))
        return preset_io_ && preset_io_->take_drop(data->items);
    return false;
}

void dispatch_control_event(EditorState& state, ControlId control, const core::WidgetEvent& event) {
    state.binding(control).on_event(event, state.model());
}

}  // namespace tessiline
