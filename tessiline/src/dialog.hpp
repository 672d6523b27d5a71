#pragma once
// The editor's small dialogs: Save Preset As (a name field, a folder drop-down, Cancel and Save)
// and the confirmation (a message, Cancel and one confirm button), with the drawing helpers
// they share with the preset browser. Geometry is in logical points. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessiline-core/src/layout.hpp"
#include "tessiline/src/outcome.hpp"
#include "tessiline/src/overlay.hpp"
#include "tessiline/src/presets.hpp"
#include "tessiline/src/textfield.hpp"

namespace tessiline {

class EditorState;
class List;

// ---- drawing helpers (through the transform, theme colours by index) ----

// fill_rect and stroke_rect: overlay.hpp.
// A bw x bh box centred on the region and kept 2 points inside an area of aw x ah, its origin
// rounded.
core::Rect centre_box(const core::Rect& region, float bw, float bh, float aw, float ah);
// Three dots of radius 1.2, 4 points apart, centred on (cx, cy): a row's menu icon.
void draw_more_icon(cairo_t* canvas, float cx, float cy, text::Rgba8 colour,
                    const text::Transform& transform);
// An 11-point text from x, centred vertically in the rect and clipped to it.
void draw_dialog_label(cairo_t* canvas, std::string_view label, float x, const core::Rect& rect,
                       text::Rgba8 colour, const text::Transform& transform);
// A button: the primary fill (theme 6), the hover fill (theme 5) over it, a one-pixel outline
// (theme 1) and the label centred in theme 2.
void draw_dialog_button(cairo_t* canvas, std::string_view label, const core::Rect& rect, bool hover,
                        bool primary, const text::Transform& transform);

// ---- the confirmation ----

class ConfirmDialog final : public Overlay {
public:
    // Called on confirming; its reply is the dialog's.
    using Confirm = std::function<OverlayReply(EditorState& state)>;

    ConfirmDialog(core::Rect rect, std::string message, std::string confirm_label, Confirm confirm);

    const std::string& message() const { return message_; }
    const std::string& confirm_label() const { return confirm_label_; }
    std::optional<size_t> hover() const { return hover_; }
    // Button 0 is "Cancel", button 1 the confirm button.
    core::Rect button_rect(size_t button) const;

    core::Rect bounds() const override { return rect_; }
    void paint(cairo_t* canvas, const text::Transform& transform) const override;
    CursorKind cursor_at(float x, float y) const override;
    // Enter confirms; other keys do nothing. The dialog takes no keys in a host (key
    // pass-through): its buttons are pressed with the pointer.
    OverlayReply handle_event(const core::InputEvent& event, EditorState& state) override;
    std::optional<core::Rect> opaque_rect() const override { return panel_opaque_rect(rect_); }
    std::string describe() const override;

private:
    std::optional<size_t> hover_;
    std::string message_;
    std::string confirm_label_;
    Confirm confirm_;
    core::Rect rect_;
};

// A confirmation with nothing hovered (260 x 74 as the dialogs open it).
std::unique_ptr<ConfirmDialog> open_confirm_dialog(core::Rect rect, std::string message,
                                                   std::string confirm_label,
                                                   ConfirmDialog::Confirm confirm);

// ---- Save Preset As ----

class SaveAsDialog final : public Overlay {
public:
    // The chosen folder (none: the root, shown as "Uncategorised"), shared with the folder
    // menu's choice.
    using FolderCell = std::shared_ptr<std::optional<std::string>>;
    // Saves a name (untrimmed, as typed) in a folder: the reply to give (Close, Replace by a
    // confirmation), or the message to show in the dialog.
    using Save = std::function<Outcome<OverlayReply>(
        std::string name, std::optional<std::string> folder, EditorState& state)>;

    static constexpr float WIDTH = 280.0f, HEIGHT = 130.0f;
    // The folder menu shows at most this many rows and scrolls beyond.
    static constexpr size_t MENU_ROWS = 8;

    // The name field (its prompt label "Save Preset As") holds the suggested name; folders are
    // the user folders in name order; aw x ah is the editor's logical size.
    SaveAsDialog(core::Rect rect, std::string_view suggested_name, std::vector<std::string> folders,
                 std::optional<std::string> initial_folder, float aw, float ah, Save save);

    const TextField& name_field() const { return name_; }
    TextField& name_field() { return name_; }
    const std::vector<std::string>& folders() const { return folders_; }
    const std::optional<std::string>& folder() const { return *folder_; }
    const std::optional<std::string>& error() const { return error_; }
    // Shows a message where a save's message shows, as if a save had given it.
    void set_error(std::string message) { error_ = std::move(message); }
    std::optional<size_t> hover() const { return hover_; }

    core::Rect name_rect() const;
    core::Rect folder_rect() const;
    // Button 0 is "Cancel", button 1 "Save".
    core::Rect button_rect(size_t button) const;
    // Where a save's message shows: the width of the dialog between the folder row and the
    // buttons, two lines at most.
    core::Rect error_rect() const;

    // Saves the name field's text in the chosen folder: the save's reply, or its message shown
    // in the dialog (Repaint).
    OverlayReply submit(EditorState& state);
    // "Uncategorised" and the folders, the current folder's row selected and centred, below the
    // folder button (above it when it would not fit the area). Choosing stores the row's folder
    // and closes the menu.
    std::unique_ptr<List> open_folder_menu() const;

    core::Rect bounds() const override { return rect_; }
    void paint(cairo_t* canvas, const text::Transform& transform) const override;
    CursorKind cursor_at(float x, float y) const override;
    OverlayReply handle_event(const core::InputEvent& event, EditorState& state) override;
    std::optional<core::Rect> opaque_rect() const override { return panel_opaque_rect(rect_); }
    // Until the name field found a native prompt: the prompt then has the keyboard.
    bool takes_keys() const override { return !name_.prompt_opened(); }
    // Opens the name field's native prompt once one is offered, and submits its answer.
    OverlayReply poll(EditorState& state) override;
    std::string describe() const override;

private:
    OverlayReply press(float px, float py, const core::InputEvent& event, EditorState& state);
    OverlayReply move(float px, float py, const core::InputEvent& event, EditorState& state);

    std::optional<size_t> hover_;
    TextField name_;
    std::vector<std::string> folders_;
    std::optional<std::string> error_;
    FolderCell folder_;
    Save save_;
    core::Rect rect_;
    float area_w_, area_h_;
    bool prompt_tried_ = false;
};

// The save of the Save As dialog over a user store: a name the name rule refuses gives its
// message; a name taken in that folder is replaced by a "Replace “{}”?" confirmation at
// confirm_rect; otherwise the current sound is saved (never over a preset another writer saved
// meanwhile), the status says "Saved “{}”" and the dialog closes.
SaveAsDialog::Save save_as_commit(std::shared_ptr<PresetStore> store, core::Rect confirm_rect);
// The Replace confirmation's action: saves over the preset, the status says "Saved “{}”" or
// why not; the confirmation closes.
OverlayReply replace_confirmed(const std::string& name, const std::optional<std::string>& folder,
                               EditorState& state);

// The Save Preset As dialog over a region (the editor's centred rectangle, or the browser's):
// the current preset's name (else "New Preset"), the user folders, and as the folder the
// current user preset's, else the random preset's category (matched to a folder ignoring ASCII
// case, else offered as a new one), else the suggested folder. A reason (why SAVE could not
// write) is the dialog's message from the start, and goes to the status log. None without a
// user store.
std::unique_ptr<SaveAsDialog> open_save_as_dialog(EditorState& state, const core::Rect& region,
                                                  std::optional<std::string> suggested_folder,
                                                  std::string_view reason = {});

}  // namespace tessiline
