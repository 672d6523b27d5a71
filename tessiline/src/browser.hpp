#pragma once
// The preset browser: the editor's modal overlay for finding, loading and organising presets.
// Places on the left (the factory categories, the user folders), presets on the right (those of
// the selected place, or of every place while a search is typed), a search field in the title
// row, a status line and a command bar at the bottom. Everything here runs on the GUI thread.
//
// The store listing is read once per change: when the browser opens, when one of the browser's
// own steps reports a change, and when the store's change stamp moved (polled twice a second
// while the browser is open, so a preset saved elsewhere shows up without reopening). Each
// keystroke of a search works from that listing and never waits for the disk.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessiline/src/browser_rows.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/list.hpp"
#include "tessiline/src/overlay.hpp"
#include "tessiline/src/preset_place.hpp"
#include "tessiline/src/presets.hpp"
#include "tessiline/src/shared_cell.hpp"
#include "tessiline/src/textfield.hpp"

namespace tessiline {

class PresetIo;

// What the browser shares with the menus, fields and confirmations it opens. They report
// through it (a message, a place to select, the changed flag) and the browser picks their
// outcome up at its next refresh. Borrowed for writing only around one step, never across calls.
struct BrowserLibrary {
    // The status line's message.
    std::optional<std::string> message;
    // A place to select at the next refresh (after a move or a folder rename).
    std::optional<BrowserPlace> pending_place;
    // The editor's user store.
    SharedPresetStore store;
    std::span<const FactoryPreset> factory;
    // Set by every step that changed the store or the message; the refresh takes it.
    bool changed = false;
    // Where the browser's own messages also go, whole: the editor's status log.
    StatusLog log;

    // The browser's own message on the status line, also written to the log; none clears the
    // line. A step's outcome: its failure, else none.
    void say(std::optional<std::string> text, StatusKind kind = StatusKind::Failure);
    void say(const Status& done);

    BrowserLibrary(std::shared_ptr<PresetStoreCell> store_cell,
                   std::span<const FactoryPreset> factory_table)
        : store(std::move(store_cell)), factory(factory_table) {}
};
using BrowserLibraryCell = SharedCell<BrowserLibrary>;
using SharedBrowserLibrary = std::shared_ptr<BrowserLibraryCell>;

// The library borrowed for writing; RuleError when it is in use (it never is across calls).
BrowserLibraryCell::WriteGuard write_library(BrowserLibraryCell& library);
// Replaces the library's message without logging it (the editor's own status, logged where it
// was set, or none). RuleError when the library is in use.
void set_browser_status(BrowserLibraryCell& library, std::optional<std::string> text);

// Copies of the editor's preset name, place and status message.
struct BrowserSnapshot {
    std::optional<std::string> name;
    PresetPlace place;
    std::optional<std::string> status;
    friend bool operator==(const BrowserSnapshot&, const BrowserSnapshot&) = default;
};
BrowserSnapshot current_snapshot(const EditorState& editor);

// The width of the folder column: min(170, max(100, 0.36 w)).
float folder_column_width(float width);

// The rectangles of a browser that do not depend on its rows or buttons (logical points).
struct BrowserLayout {
    core::Rect rect;
    float folder_width = 0.0f;
    core::Rect search_field;
    float placeholder_x = 0.0f;  // where "Search" starts, centred in the search field
    core::Rect close_box;        // painted
    core::Rect close_area;       // takes the pointer
    core::Rect folder_list;
    core::Rect preset_list;
    core::Rect folder_rows;  // the rows areas of the two lists
    core::Rect preset_rows;
    float buttons_top = 0.0f;  // every bottom button is 20 high from here
    float status_x = 0.0f;     // where the status text starts

    explicit BrowserLayout(core::Rect browser);
};

// The bottom bar's buttons for labels whose widths at 11 points and scale 1 are given: flush
// right, each followed by a gap of 4 k; when they do not fit in w - 6, buttons and gaps shrink
// by the same factor k. Heights stay 20.
std::vector<core::Rect> bottom_buttons(const core::Rect& browser, std::span<const float> widths);

// "Export", "Import" (and "Share" when the service can share) with a preset service, then
// "Random", "Init", "Save", "Save As…".
std::vector<std::string> browser_button_labels(const PresetIo* io);

class Browser final : public Overlay {
public:
    // How often an open browser asks the store whether its listing changed.
    static constexpr double STORE_POLL_MS = 500.0;
    // A drag starts this far from its press (Euclidean, points).
    static constexpr float DRAG_START = 4.0f;

    // Where the pointer is and what it does; the event handling keeps it, painting reads it.
    struct PointerState {
        bool close_hover = false;
        std::optional<uint64_t> folder_hover;
        std::optional<uint64_t> preset_hover;
        std::optional<size_t> button_hover;
        struct {
            // The user preset pressed, which a drag carries.
            std::optional<PresetRow> preset;
            core::Point point;
        } press;
        struct {
            bool active = false;
            // The preset itself, not its row: the rows may change under a drag (a search
            // typed, presets another writer saved).
            PresetRow preset;
            core::Point point;
        } drag;
    };

    // Opens at the editor's place (or the place of its preset), lists the store and builds
    // both columns. The store is the editor's user store cell; the factory table the editor's.
    Browser(core::Rect rect, std::shared_ptr<PresetStoreCell> store,
            std::span<const FactoryPreset> factory, const EditorState& editor);

    // ---- rows ----
    const std::vector<FolderRow>& folder_rows() const { return folder_rows_; }
    const std::vector<PresetRow>& preset_rows() const { return preset_rows_; }
    const BrowserPlace& selected_place() const { return selected_; }
    const std::string& search_text() const { return search_; }
    const List& folder_list() const { return *folder_list_; }
    const List& preset_list() const { return *preset_list_; }
    const TextField& search_field() const { return *search_field_; }
    const SharedBrowserLibrary& library() const { return library_; }
    const BrowserSnapshot& snapshot() const { return snapshot_; }
    // Gives the session the listing the last relist took, with its stamp, once and only when
    // it succeeded; whether the current preset's place changed.
    bool hand_listing(PresetSession& session);

    // New folder rows and a new folder list with the selected place's row selected and centred.
    void rebuild_folders();
    // New preset rows (the selected place's, or every match of the search) and a new preset
    // list with the editor's current preset selected and centred.
    void rebuild_presets(const EditorState& editor);
    // Lists the store again when it changed since the rows were built (always with force).
    // A store that fails to list leaves the listing as it was and puts its message in the
    // status line. Whether a new listing was taken.
    bool relist(bool force);
    // The search field's text (cut as the field cuts it), the search text and the rows it
    // gives, as typing does.
    void set_search(std::string_view text, const EditorState& editor);

    // ---- layout ----
    const BrowserLayout& layout() const { return layout_; }
    // The editor's logical size: menus and dialogs opened from the browser stay inside it.
    std::pair<float, float> area_size() const { return area_; }
    const std::vector<std::string>& button_labels() const { return labels_; }
    core::Rect button_rect(size_t index) const { return buttons_.at(index); }
    std::optional<size_t> button_at(core::Point p) const;
    // From x + 1 to 4 points before the first button, 28 high above the bottom edge.
    core::Rect status_strip() const;
    // The Export menu, 150 x 42, with its bottom on the Export button's top edge.
    core::Rect export_menu_rect() const;
    // The box that follows a dragged preset's name.
    core::Rect drag_label_rect(std::string_view name, core::Point pointer, float scale) const;
    // The rows under a point in the two rows areas.
    std::optional<uint64_t> folder_row_at(core::Point p) const;
    std::optional<uint64_t> preset_row_at(core::Point p) const;
    // A row as its list shows it, cut to nothing: the rectangle a rename field covers.
    core::Rect folder_row_rect(uint64_t row) const;
    core::Rect preset_row_rect(uint64_t row) const;
    // The box of a row's "more" icon and the icon's centre.
    static core::Rect more_box(const List& list, uint64_t row);
    static core::Point more_icon_centre(const List& list, uint64_t row);
    // The outline painted round a folder row a preset would be dropped on.
    core::Rect drop_target_outline(uint64_t folder_row) const;
    // The folder row (and its folder) a dragged preset would be dropped on at a point: a user
    // folder other than the preset's own.
    struct DropTarget {
        uint64_t row;
        std::optional<std::string> folder;
    };
    std::optional<DropTarget> drop_target(const PresetRow& preset, core::Point p) const;

    // What a drag of a preset damages at a point: the target's outline and the drag label (at
    // scale 1), each grown by 2.
    std::vector<core::Rect> drag_damage(const PresetRow& preset, core::Point p) const;

    // ---- events and commands ----
    // Hands an event to the list under a press or the wheel, else to both; then acts on what a
    // list chose: a place opens, a header does nothing, "+ New Folder" makes a folder and opens
    // its rename field, a preset loads.
    OverlayReply route_list_events(const core::InputEvent& event, EditorState& state);
    // Loads preset row i into the editor (one undo step, its name and place); else the message.
    OverlayReply load_row(uint64_t row, EditorState& state);
    // The bottom bar's command of a button.
    OverlayReply run_command(size_t button, EditorState& state);
    // The Save Preset As dialog above the browser, in the selected folder when it is a named one.
    // With the reason SAVE could not write, when it gave one.
    OverlayReply open_save_as(EditorState& state, std::string_view reason = {});

    // ---- context menus (browser_menus.cpp) ----
    // What the steps opened from a preset row's menu hold.
    struct PresetStep {
        PresetId id;
        BrowserPlace place;
        core::Rect rename_rect;
        core::Point origin;  // where the menu opened
        std::pair<float, float> area;
        core::Rect confirm_rect;
        SharedBrowserLibrary library;
    };
    // What the steps opened from a folder row's menu hold.
    struct FolderStep {
        std::string folder;
        core::Rect rename_rect;
        core::Rect confirm_rect;
        // Select the folder under its new name after a rename.
        bool follow = false;
        SharedBrowserLibrary library;
    };
    // A right press, or a press on a "more" box: the menu of a user preset or a named folder.
    OverlayReply open_context_menu(core::Point p);
    // The steps of a folder shown at a folder row.
    FolderStep folder_step(std::string folder, uint64_t folder_row, bool follow) const;
    // Where the delete confirmations open: 260 x 74 centred on the browser.
    core::Rect confirm_rect() const;
    static List::Choose preset_menu_choice(PresetStep step);
    static List::Choose folder_menu_choice(FolderStep step);
    static std::unique_ptr<Overlay> rename_preset_field(const PresetStep& step);
    static std::unique_ptr<Overlay> rename_folder_field(const FolderStep& step);
    static std::unique_ptr<Overlay> confirm_delete_preset(const PresetStep& step);
    static std::unique_ptr<Overlay> confirm_delete_folder(const FolderStep& step);
    // The root and the named folders but the preset's own, in listing order.
    static std::unique_ptr<Overlay> move_to_menu(const PresetStep& step);
    static List::Choose move_to_choice(std::vector<std::optional<std::string>> targets,
                                       PresetStep step);

    PointerState& pointer_state() { return pointer_; }
    const PointerState& pointer_state() const { return pointer_; }

    // ---- the Overlay operations ----
    core::Rect bounds() const override { return layout_.rect; }
    void paint(cairo_t* canvas, const text::Transform& transform) const override;
    CursorKind cursor_at(float x, float y) const override;
    OverlayReply handle_event(const core::InputEvent& event, EditorState& state) override;
    std::optional<core::Rect> opaque_rect() const override {
        return panel_opaque_rect(layout_.rect);
    }
    bool takes_keys() const override { return true; }
    // The search field is never polled, so it opens no native prompt.
    OverlayReply poll(EditorState&) override { return OverlayReply::none(); }
    // Rebuilds the rows after the editor's preset or status, the store or the library changed;
    // no damage when nothing did. A new listing is followed by the editor's presets.
    OverlayDamage refresh(EditorState& editor) override;
    // "browser [x y w h] at PLACE folders 12 presets 20 scroll 36", each list's scroll offset
    // after its count when it is not 0, then the selected preset row, the search and a message.
    std::string describe() const override;

private:
    OverlayReply press(const core::InputEvent& event, core::Point p, EditorState& state);
    OverlayReply move(const core::InputEvent& event, core::Point p, EditorState& state);
    OverlayReply key(const core::InputEvent& event, const core::InputEvent::KeyInput& key,
                     EditorState& state);
    OverlayReply release(const core::InputEvent& event, EditorState& state);
    // The release never comes: the press and any drag end, nothing dropped or chosen.
    OverlayReply cancel(const core::InputEvent& event, EditorState& state);
    // The drop of a dragged preset at a point: moved onto the folder under it, if any, while the
    // listing still holds it.
    void drop(const PresetRow& preset, core::Point p, EditorState& state);
    // After a folder row was chosen.
    OverlayReply folder_chosen(uint64_t row, EditorState& state);
    // The search emptied, with a new field at the same rectangle.
    void clear_search();
    // Lists the store again and rebuilds both columns, after the browser changed the store.
    void rebuild_all(const EditorState& editor);
    // A selected user folder that the listing no longer holds gives way to the root.
    void keep_selected_place();
    // The list whose rectangle holds a point, for presses and the wheel.
    List* list_at(core::Point p);
    std::vector<core::Rect> hover_damage(const PointerState& before) const;

    BrowserLayout layout_;
    std::pair<float, float> area_;
    std::unique_ptr<List> folder_list_;
    std::unique_ptr<List> preset_list_;
    std::unique_ptr<TextField> search_field_;
    std::string search_;
    std::vector<FolderRow> folder_rows_;
    std::vector<PresetRow> preset_rows_;
    BrowserSnapshot snapshot_;
    BrowserPlace selected_;
    SharedBrowserLibrary library_;
    std::span<const FactoryPreset> factory_;
    // The choose callbacks of the two lists store the chosen row here.
    std::shared_ptr<std::optional<uint64_t>> folder_choice_;
    std::shared_ptr<std::optional<uint64_t>> preset_choice_;
    std::shared_ptr<PresetIo> preset_io_;
    PointerState pointer_;
    std::vector<std::string> labels_;
    std::vector<core::Rect> buttons_;

    std::vector<PresetFolder> listing_;
    PresetCatalogue catalogue_;
    uint64_t listing_stamp_ = 0;
    bool listed_ = false;                         // the listing is the store's at listing_stamp_
    bool listing_unfollowed_ = false;             // not yet handed to the editor's presets
    std::optional<std::string> listing_failure_;  // why the store failed to list last
    double last_poll_ = 0.0;
};

// A List choose callback that stores the chosen row in a cell and asks for a repaint.
List::Choose choice_cell_store(std::shared_ptr<std::optional<uint64_t>> cell);

// The Export menu's choice: row 0 exports the current sound as "{name}.preset", row 1 every
// user preset as "User presets.presetbank" (or says there are none); the menu closes.
List::Choose export_choice(std::shared_ptr<PresetIo> io, SharedBrowserLibrary library);

}  // namespace tessiline
