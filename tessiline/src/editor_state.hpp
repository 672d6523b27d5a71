#pragma once
// The editor's per-instance state. It lives from plug-in init to destroy, whether the editor
// window is open or not, and is reached only on the main thread through a SharedCell: the
// parameter model, one binding per control of the layout, the shown pages, the preset session
// (the current preset's identity, the user store, saving), the status message, the services and
// hooks, the meter and scope data, the palette and the editor end of the parameter bridge.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessiline-bridge/src/native.hpp"
#include "tessiline-core/src/layout.hpp"
#include "tessiline-model/src/model.hpp"
#include "tessiline-model/src/param.hpp"
#include "tessiline-text/src/pixmap.hpp"
#include "tessiline/src/controller.hpp"
#include "tessiline/src/editor_presets.hpp"
#include "tessiline/src/live.hpp"
#include "tessiline/src/outcome.hpp"
#include "tessiline/src/preset_place.hpp"
#include "tessiline/src/preset_random.hpp"
#include "tessiline/src/preset_session.hpp"
#include "tessiline/src/preset_text.hpp"
#include "tessiline/src/shared_cell.hpp"

namespace tessiline {

class Overlay;
class PresetIo;
class Clipboard;
class TextPrompt;

using StringPairs = std::vector<std::pair<std::string, std::string>>;

// The editor's ten theme colours (straight RGBA), in theme slot order.
using Palette = std::array<text::Rgba8, 10>;
Palette default_palette();

// Makes the visual of a control from the state when the window opens.
using WidgetFactory = std::function<std::unique_ptr<LiveWidget>(EditorState&)>;
// Makes the panel a control opens; none when there is nothing to show.
using PanelFactory = std::function<std::unique_ptr<Overlay>(EditorState&, ControlId)>;

// A status message reports what an action did, or why it did not happen: a failure stays
// longer on the bar and is logged as a warning.
enum class StatusKind : uint8_t { Info, Failure };
// Where every status message also goes, whole (the host's log).
using StatusLog = std::function<void(StatusKind, std::string_view)>;

class EditorState {
public:
    // Main thread. Exactly one binding per layout control (index = control id). Every binding
    // is checked against the table and bound to its control; the first message stops
    // construction (RuleError). Pushes a page-0 selection of every page group to the link.
    EditorState(const core::Layout& layout, std::span<const model::ParamSpec> table,
                std::vector<std::unique_ptr<Controller>> bindings,
                std::unique_ptr<bridge::EditorLink> link);
    ~EditorState();
    EditorState(const EditorState&) = delete;
    EditorState& operator=(const EditorState&) = delete;

    // ---- parts ----
    const core::Layout& layout() const { return layout_; }
    std::span<const model::ParamSpec> table() const { return model_.table(); }
    model::ParamModel& model() { return model_; }
    const model::ParamModel& model() const { return model_; }
    bridge::EditorLink& link() { return *link_; }
    Controller& binding(ControlId control);
    const Controller& binding(ControlId control) const;
    // The controls that show a parameter, in layout order.
    std::span<const ControlId> controls_for_param(uint32_t index) const;
    LiveState& live() { return live_; }
    const LiveState& live() const { return live_; }

    // The faceplate's logical size in points.
    std::pair<float, float> base_size() const { return {layout_.width, layout_.height}; }

    // ---- registries and services (main thread) ----
    void set_product(std::string name, std::string version);
    const std::string& product_name() const { return product_name_; }
    const std::string& product_version() const { return product_version_; }
    void set_widget(ControlId control, WidgetFactory factory);
    // The first factory registered for the control, or null.
    const WidgetFactory* widget_factory(ControlId control) const;
    // Replaces every earlier panel of the control.
    void set_panel(ControlId control, PanelFactory factory);
    const PanelFactory* panel_factory(ControlId control) const;
    void set_clipboard(std::shared_ptr<Clipboard> service) { clipboard_ = std::move(service); }
    const std::shared_ptr<Clipboard>& clipboard() const { return clipboard_; }
    void set_prompt(std::shared_ptr<TextPrompt> service) { prompt_ = std::move(service); }
    const std::shared_ptr<TextPrompt>& prompt() const { return prompt_; }
    void set_preset_io(std::shared_ptr<PresetIo> service) { preset_io_ = std::move(service); }
    const std::shared_ptr<PresetIo>& preset_io() const { return preset_io_; }
    // Gives a meter control a telemetry meter pair (none: the output channel peaks) and resets
    // its meter. RuleError "control {} is not a meter" when no meter slot belongs to it.
    void set_meter_source(ControlId control, std::optional<uint32_t> meter_pair);
    // The product's patch generator and category predictor (either may be null).
    void set_random_hooks(RandomPatchHook patch, CategoryPredictor flavour);
    RandomPatchHook random_patch_hook() const { return random_patch_; }
    CategoryPredictor random_flavour_hook() const { return random_flavour_; }

    // ---- preset identity and status (main thread) ----
    // The preset session: the current sound's origin, the user store, saving, following the
    // store.
    PresetSession& presets() { return presets_; }
    const PresetSession& presets() const { return presets_; }
    std::optional<uint64_t> last_random_category() const { return last_random_category_; }
    void set_last_random_category(std::optional<uint64_t> c) { last_random_category_ = c; }
    bool loading() const { return loading_; }
    void set_loading(bool l) { loading_ = l; }
    const std::optional<std::string>& status() const { return status_; }
    StatusKind status_kind() const { return status_kind_; }
    // Shows the message on the preset bar for a while and writes it to the status log.
    void set_status(std::string_view text, StatusKind kind = StatusKind::Info);
    void set_failure(std::string_view text) { set_status(text, StatusKind::Failure); }
    void clear_status() { status_.reset(); }
    void set_status_log(StatusLog log) { status_log_ = std::move(log); }
    const StatusLog& status_log() const { return status_log_; }

    // ---- editor bookkeeping (main thread) ----
    const Palette& palette() const { return palette_; }
    void set_palette(const Palette& p) { palette_ = p; }
    uint64_t random_state() const { return random_state_; }
    void set_random_state(uint64_t s) { random_state_ = s; }
    double last_event_time() const { return last_event_time_; }
    void set_last_event_time(double t) { last_event_time_ = t; }
    const std::optional<core::Point>& pointer() const { return pointer_; }
    void set_pointer(std::optional<core::Point> p) { pointer_ = p; }
    // Takes and clears the flag that edits went out since the last take.
    bool take_edits_pending() { return std::exchange(edits_pending_, false); }
    bool edits_pending() const { return edits_pending_; }

    // ---- pages (main thread) ----
    const std::vector<uint16_t>& pages() const { return pages_; }
    // RuleError "page group {} has no page {}" for a group or page the layout does not have.
    // Nothing when the page is shown; else stores it, marks pages changed and tells the link.
    void select_page(uint16_t group, uint16_t page);
    bool pages_changed() const { return pages_changed_; }
    bool take_pages_changed() { return std::exchange(pages_changed_, false); }

    // ---- the edit flow (main thread) ----
    // Forwards the model's new change records (except the host's) to the link as bridge
    // events, marks edits pending and the sound modified, and trims the log.
    void flush_edits();
    // Takes the values the host changed into the model (no undo, no echo), then flushes.
    void pull_link_changes();
    // A loaded state: values into the model as the host's, then the whole vector replaces the
    // link's editor-side values.
    void load_values(std::span<const std::pair<uint32_t, float>> index_values);
    // One editor gesture (begin, set, end) on a parameter, then a flush. Indices outside the
    // table are ignored.
    void set_param(uint32_t index, float plain);
    void set_param_normalized(uint32_t index, float normalized);
    void reset_param(uint32_t index);
    void begin_param_gesture(uint32_t index);
    // One undo group around a setter (or a plain gesture on the index), then a flush.
    using GroupedSetter = std::function<void(model::ParamModel&, float)>;
    void set_param_grouped(const GroupedSetter& setter, float value, uint32_t index);
    // Takes back or makes again the newest step, then a flush; a preset load's step also brings
    // its preset back, and the presets kept follow the store. Modified is clear where the sound
    // was last loaded or saved. False while a gesture is open or when there is no step.
    bool undo();
    bool redo();
    // Sets a gain so that the loudest peak of meter pair k this tick lands on target_db. Does
    // nothing without a usable peak.
    void match_level(uint64_t meter_pair, uint32_t param, float target_db);
    // The binding's help text; else a preset bar's comment; else "{name}  {value}" of the
    // first parameter; else none.
    std::optional<std::string> tooltip_text(ControlId control) const;

    // ---- the view's change-log reader (main thread) ----
    // Moves the view cursor to the log's end. The log keeps records for the view while the
    // returned token lives; without one it is trimmed by the link cursor alone, so it cannot
    // grow while the window is closed.
    [[nodiscard]] std::shared_ptr<const void> attach_view();
    bool view_attached() const { return !view_token_.expired(); }
    // The records the view has not yet turned into damage; the view cursor moves to the end.
    model::ChangeLog::Runs read_view_changes();
    bool view_behind() const { return view_cursor_ != model_.log().end(); }
    void trim_log();

    // ---- presets (main thread) ----
    // Attaches the user store (in a new shared cell; the previous one is let go) and the
    // factory rows, which must outlive the state.
    void set_presets(std::unique_ptr<PresetStore> store, std::span<const FactoryPreset> factory);
    // Every factory row in table order, then the user presets in listing order.
    std::vector<PresetEntry> all_preset_entries() const;
    // The next or previous entry of the step list becomes the current preset; else the message.
    std::optional<std::string> step_preset(bool next);
    // Reads and applies one entry's text under the entry's name and place; else the message.
    std::optional<std::string> load_preset_entry(const PresetEntry& entry);
    // The current sound over its user preset while the store holds it (PresetSession::save).
    SaveOutcome save_preset();
    // The current sound as a user preset (PresetSession::save_as).
    Status save_preset_as(std::string_view name, const std::optional<std::string>& folder,
                          SaveMode mode = SaveMode::new_preset());
    // Makes a preset the current sound, placed there, as one undo step behind a preset-load
    // marker: values it lacks (or that are not finite) take their defaults. Name and comment
    // become the preset's and modified clears. Undo brings back the sound and the preset before
    // (name, comment, place, modified), redo this one; a load that changes only the preset is a
    // step too, one that changes nothing is none.
    void apply_preset(const Preset& preset, PresetPlace place);
    // Every parameter to its default as one undo step; no name, no place.
    void reset_to_init();
    // Draws a seed (avoiding the last random category once) and applies it.
    void random_preset();
    void apply_seed(uint32_t seed);
    // Imports a preset or library text; always sets the status.
    void import_text(std::string_view text);
    // Reads, checks and applies one preset text (placed nowhere); its name, else the message.
    Outcome<std::string> import_preset(std::string_view text);
    // The current sound under a name, with this product's name and version and the comment.
    Preset preset_from_model(std::string name) const;
    // (name, text) of the current sound; the name is "Init" when none is set.
    std::pair<std::string, std::string> preset_text() const;
    // The preset browser over the faceplate, when a preset store is attached.
    std::unique_ptr<Overlay> open_browser();
    // A drop on the editor: preset files are read and imported, other items offered to the
    // preset I/O service. True when handled.
    bool handle_drop(const core::InputEvent& drop);

    // ---- the plug-in state's string pairs (main thread) ----
    // The shown page of every page group, then the current preset's name, comment, place and
    // modified flag (each only when set).
    StringPairs save_extras() const;
    // Clears the preset identity, then applies the pairs in order; malformed values and unknown
    // keys are ignored. Never changes a parameter value. What it restores counts as taken.
    void restore_extras(const StringPairs& pairs);
    // Takes whether what save_extras writes changed since the last take, the last restore or
    // construction. Compares the fields in place: an unchanged state allocates nothing.
    bool take_extras_changed();

private:
    // Makes a preset's values the current sound as one undo step behind a preset-load marker;
    // the sound then comes from `after`, unmodified, and the step carries the change.
    void load_preset_sound(const Preset& preset, PresetOrigin after);
    // After an undo or redo, done or not.
    void finish_history_step(bool done, bool redone);

    // The fields behind the string pairs, as last taken or restored.
    struct ExtrasSeen {
        std::vector<uint16_t> pages;
        std::optional<std::string> preset_name;
        std::optional<std::string> comment;
        PresetPlace place;
        bool modified = false;
    };
    bool extras_differ_from_seen() const;
    void note_extras_seen();

    const core::Layout& layout_;
    model::ParamModel model_;
    std::unique_ptr<bridge::EditorLink> link_;
    std::vector<std::unique_ptr<Controller>> bindings_;
    std::vector<std::vector<ControlId>> controls_by_param_;
    std::vector<std::pair<ControlId, PanelFactory>> panels_;
    std::vector<std::pair<ControlId, WidgetFactory>> widgets_;
    std::vector<uint16_t> pages_;
    LiveState live_;

    PresetSession presets_;
    std::optional<std::string> status_;
    StatusKind status_kind_ = StatusKind::Info;
    StatusLog status_log_;
    std::optional<uint64_t> last_random_category_;
    std::shared_ptr<PresetIo> preset_io_;
    std::shared_ptr<TextPrompt> prompt_;
    std::shared_ptr<Clipboard> clipboard_;
    std::string product_name_;
    std::string product_version_;
    RandomPatchHook random_patch_ = nullptr;
    CategoryPredictor random_flavour_ = nullptr;
    uint64_t random_state_ = 0;

    uint64_t link_cursor_ = 0;
    uint64_t view_cursor_ = 0;
    Palette palette_;
    double last_event_time_ = 0.0;
    std::optional<core::Point> pointer_;
    bool edits_pending_ = false;
    bool loading_ = false;
    bool pages_changed_ = false;
    ExtrasSeen extras_seen_;
    std::weak_ptr<const void> view_token_;
};

// Hands an event to the binding of its control.
void dispatch_control_event(EditorState& state, ControlId control, const core::WidgetEvent& event);

}  // namespace tessiline
