/*
 * Builds and runs the editor's two dialog overlays, the confirmation and Save Preset As, plus the
 * drawing helpers they share. open_save_as_dialog picks the name, folder list and starting folder,
 * and wires in a Save callback from save_as_commit. Presses, moves and keys reach handle_event,
 * which routes them to the buttons, the folder menu or the name field. submit runs the callback: a
 * taken name swaps the dialog for a ConfirmDialog whose confirm calls replace_confirmed. The
 * dialog and its folder menu share the chosen folder through one shared cell, and poll opens the
 * name field's native prompt once and submits its answer.
 */
#include "tessiline/src/dialog.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "tessiline-core/src/widget.hpp"
#include "tessiline-text/src/lib.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/list.hpp"
#include "tessiline/src/text_lines.hpp"
#include "tessiline/src/unicode.hpp"
#include "tessiline/src/widget.hpp"

namespace tessiline {

using core::InputEvent;
using core::NamedKey;

namespace {

// The size of both bottom buttons; bottom_button places them and button_at hit-tests against them.
constexpr float BUTTON_W = 72.0f, BUTTON_H = 22.0f;
// Shown when no folder is chosen, and used as row 0 of the folder menu.
constexpr std::string_view ROOT_NAME = "Uncategorised";

// The indices used below: 0 panel fill, 1 outline, 2 text, 3 field labels, 5 hover fill, 6 primary
// fill.
const std::array<text::Rgba8, 10>& theme() { return core::Theme::thread_default().colours; }

bool is_key(const InputEvent::KeyInput& e, NamedKey named) {
    return e.key == core::Key::named(named);
}

// "Cancel" and the confirm button along the bottom of a dialog.
core::Rect bottom_button(const core::Rect& r, size_t button) {
    // Both buttons start 32 points above the bottom edge. For x = 0 and w = 280, Cancel spans
    // 120..192 and the confirm button 198..270, leaving a 6-point gap, so the two never overlap.
    return {r.x + r.w - (button == 0 ? 160.0f : 82.0f), r.y + r.h - 32.0f, BUTTON_W, BUTTON_H};
}

// Returns the index of the button under the point. Since the rects are disjoint, at most one can
// match.
std::optional<size_t> button_at(const core::Rect& r, float px, float py) {
    for (size_t b = 0; b < 2; ++b)
        if (contains_point(bottom_button(r, b), {px, py})) return b;
    return std::nullopt;
}

// The hover change of a move: the rects of the buttons that lost and gained it, or nothing.
std::optional<OverlayReply> hover_damage(const core::Rect& r, std::optional<size_t>& hover,
                                         std::optional<size_t> now) {
    // An unchanged hover gives no reply. Otherwise only the old and new button rects are damaged,
    // and hover is updated in place for the caller's member.
    if (now == hover) return std::nullopt;
    std::vector<core::Rect> rects;
    if (hover) rects.push_back(bottom_button(r, *hover));
    if (now) rects.push_back(bottom_button(r, *now));
    hover = now;
    return OverlayReply::damage_rects(std::move(rects));
}

void paint_dialog_panel(cairo_t* canvas, const core::Rect& r, const text::Transform& transform) {
    fill_rect(canvas, r, theme()[0], transform);
    stroke_rect(canvas, r, theme()[1], 1.0f / transform.scale, transform);
}

// A message as at most two lines of the width: broken between words (a word wider than a line
// is broken between characters), the last line cut with an ellipsis.
std::vector<std::string> wrap_two_lines(std::string_view message, float width, float scale) {
    // Example: "Could not write file" where "Could not" fits but "Could not write" does not. The
    // loop stops at the second space, cut is 9, line one is "Could not", and line two is "write
    // file", ellipsised if too wide.
    text::TextRenderer& renderer = text::TextRenderer::thread_init();
    const auto fits = [&](std::string_view s) {
        return renderer.text_width(s, OVERLAY_TEXT_SIZE, scale) <= width;
    };
    std::vector<std::string> lines;
    std::string_view rest = trim_white_space(message);
    if (rest.empty() || fits(rest)) {
        if (!rest.empty()) lines.emplace_back(rest);
        return lines;
    }
    // The longest start that ends before a space and fits.
    size_t cut = 0;
    // Prefixes only grow, so the first space whose prefix fails to fit ends the search. cut keeps
    // the last space that fitted.
    for (size_t space = rest.find(' '); space != std::string_view::npos;
         space = rest.find(' ', space + 1)) {
        if (!fits(rest.substr(0, space))) break;
        cut = space;
    }
    // cut stays 0 when even the first word is too wide, since the trimmed text has no leading
    // space.
    if (cut == 0) {
        // No word boundary fits: the first line is what fits of the text.
        std::string first = renderer.fit_text(rest, OVERLAY_TEXT_SIZE, scale, width);
        const std::string_view ellipsis = text::ELLIPSIS;
        // The ellipsis is stripped so the first line shows none. The kept length then becomes the
        // byte offset where the second line starts.
        if (first.ends_with(ellipsis)) first.resize(first.size() - ellipsis.size());
        cut = first.size();
        lines.push_back(std::move(first));
    } else {
        lines.emplace_back(trim_white_space(rest.substr(0, cut)));
    }
    rest = trim_white_space(rest.substr(cut));
    if (!rest.empty()) lines.push_back(renderer.fit_text(rest, OVERLAY_TEXT_SIZE, scale, width));
    return lines;
}

}  // namespace

// ---- drawing helpers ----

core::Rect centre_box(const core::Rect& region, float bw, float bh, float aw, float ah) {
    // The rect is centred on the region, clamped so its right or bottom edge stays 2 points inside
    // aw x ah. The outer max(2, …) lets the left or top edge win when the box is larger than the
    // area. Example: region 0..600, bw 280, aw 600 gives x = 160. A region centred at 580 gives
    // 440, which is clamped to 318, so the box ends at 598.
    const float x = std::min(std::max(2.0f, aw - 2.0f - bw),
                             std::max(2.0f, region.x + region.w / 2.0f - bw / 2.0f));
    const float y = std::min(std::max(2.0f, ah - 2.0f - bh),
                             std::max(2.0f, region.y + region.h / 2.0f - bh / 2.0f));
    return {std::round(x), std::round(y), bw, bh};
}

void draw_more_icon(cairo_t* canvas, float cx, float cy, text::Rgba8 colour,
                    const text::Transform& transform) {
    cairo_save(canvas);
    core::apply_transform(canvas, transform);
    core::set_colour(canvas, colour);
    cairo_new_path(canvas);
    // Each dot is its own sub-path, so no line joins the arcs, and a single fill paints all three.
    for (const float dx : {-4.0f, 0.0f, 4.0f}) {
        cairo_new_sub_path(canvas);
        cairo_arc(canvas, cx + dx, cy, 1.2, 0.0, 2.0 * M_PI);
    }
    cairo_fill(canvas);
    cairo_restore(canvas);
}

void draw_dialog_label(cairo_t* canvas, std::string_view label, float x, const core::Rect& rect,
                       text::Rgba8 colour, const text::Transform& transform) {
    // ClipRect takes left, top, right and bottom edges, so the rect's width and height are added
    // to its origin.
    draw_canvas_text(canvas, label, x, centred_baseline(rect.y, rect.h),
                     text_style(colour, OVERLAY_TEXT_SIZE), transform,
                     text::ClipRect{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h});
}

void draw_dialog_button(cairo_t* canvas, std::string_view label, const core::Rect& rect, bool hover,
                        bool primary, const text::Transform& transform) {
    const auto& colours = theme();
    // The primary fill is drawn first so the hover fill shows over it.
    if (primary) fill_rect(canvas, rect, colours[6], transform);
    if (hover) fill_rect(canvas, rect, colours[5], transform);
    stroke_rect(canvas, rect, colours[1], 1.0f / transform.scale, transform);
    // The label is measured at the transform's scale, so the centring matches the text as drawn.
    const float width =
        text::TextRenderer::thread_init().text_width(label, OVERLAY_TEXT_SIZE, transform.scale);
    draw_dialog_label(canvas, label, rect.x + rect.w / 2.0f - width / 2.0f, rect, colours[2],
                      transform);
}

// ---- ConfirmDialog ----

ConfirmDialog::ConfirmDialog(core::Rect rect, std::string message, std::string confirm_label,
                             Confirm confirm)
    : message_(std::move(message)),
      confirm_label_(std::move(confirm_label)),
      confirm_(std::move(confirm)),
      rect_(rect) {
    (void)text::TextRenderer::thread_init();
}

core::Rect ConfirmDialog::button_rect(size_t button) const { return bottom_button(rect_, button); }

void ConfirmDialog::paint(cairo_t* canvas, const text::Transform& transform) const {
    const core::Rect& r = rect_;
    paint_dialog_panel(canvas, r, transform);
    draw_dialog_label(canvas, message_, r.x + 10.0f, {r.x + 10.0f, r.y + 10.0f, r.w - 20.0f, 18.0f},
                      theme()[2], transform);
    // Comparing the optional hover with 0 or 1 is false when nothing is hovered.
    draw_dialog_button(canvas, "Cancel", button_rect(0), hover_ == 0, false, transform);
    draw_dialog_button(canvas, confirm_label_, button_rect(1), hover_ == 1, true, transform);
}

CursorKind ConfirmDialog::cursor_at(float x, float y) const {
    // Gives cursor 1 over either button and 0 anywhere else in the dialog.
    return button_at(rect_, x, y) ? 1 : 0;
}

OverlayReply ConfirmDialog::handle_event(const InputEvent& event, EditorState& state) {
    // Without a Confirm callback, confirming just closes the dialog.
    const auto confirm = [&] { return confirm_ ? confirm_(state) : OverlayReply::close(); };
    // Neither button answers a right or middle click.
    if (is_other_button(event)) return OverlayReply::none();
    if (const auto* e = std::get_if<InputEvent::Press>(&event.data)) {
        const float py = e->pos.y;
        // The band from 32 to 10 points above the bottom is the buttons' vertical extent. A press
        // outside it only repaints.
        if (!(rect_.y + rect_.h - 32.0f <= py && py < rect_.y + rect_.h - 10.0f))
            return OverlayReply::repaint();
        const std::optional<size_t> button = button_at(rect_, e->pos.x, py);
        if (button == 0) return OverlayReply::close();
        if (button == 1) return confirm();
        return OverlayReply::repaint();
    }
    if (const auto* e = std::get_if<InputEvent::Move>(&event.data)) {
        if (auto damage = hover_damage(rect_, hover_, button_at(rect_, e->pos.x, e->pos.y)))
            return std::move(*damage);
        return OverlayReply::none();
    }
    if (const auto* e = std::get_if<InputEvent::KeyInput>(&event.data)) {
        // Only a key press confirms; the key's release is ignored.
        if (e->pressed && is_key(*e, NamedKey::Enter)) return confirm();
    }
    return OverlayReply::none();
}

std::string ConfirmDialog::describe() const {
    return "confirm " + describe_rect(rect_) + " \"" + message_ + "\" " + confirm_label_;
}

std::unique_ptr<ConfirmDialog> open_confirm_dialog(core::Rect rect, std::string message,
                                                   std::string confirm_label,
                                                   ConfirmDialog::Confirm confirm) {
    return std::make_unique<ConfirmDialog>(rect, std::move(message), std::move(confirm_label),
                                           std::move(confirm));
}

// ---- SaveAsDialog ----

SaveAsDialog::SaveAsDialog(core::Rect rect, std::string_view suggested_name,
                           std::vector<std::string> folders,
                           std::optional<std::string> initial_folder, float aw, float ah, Save save)
    : name_({rect.x + 62.0f, rect.y + 10.0f, rect.w - 72.0f, 20.0f}, suggested_name,
            [](std::string, EditorState&) { return OverlayReply::none(); }),
      folders_(std::move(folders)),
      folder_(std::make_shared<std::optional<std::string>>(std::move(initial_folder))),
      save_(std::move(save)),
      rect_(rect),
      area_w_(aw),
      area_h_(ah) {
    // The field uses this label for its native prompt.
    name_.set_label("Save Preset As");
}

core::Rect SaveAsDialog::name_rect() const { return name_.rect(); }

core::Rect SaveAsDialog::folder_rect() const {
    // The folder row sits 28 points below the name row and has the same x and width.
    return {rect_.x + 62.0f, rect_.y + 38.0f, rect_.w - 72.0f, 20.0f};
}

core::Rect SaveAsDialog::button_rect(size_t button) const { return bottom_button(rect_, button); }

core::Rect SaveAsDialog::error_rect() const {
    // For HEIGHT 130 the area runs from 62 (below the folder row, which ends at 58) to 96 (2
    // points above the buttons). That gives 34 points, or two lines of 17.
    const float top = rect_.y + 62.0f, bottom = rect_.y + rect_.h - 34.0f;
    return {rect_.x + 10.0f, top, rect_.w - 20.0f, std::max(0.0f, bottom - top)};
}

OverlayReply SaveAsDialog::submit(EditorState& state) {
    // With no Save callback, submitting does nothing.
    if (!save_) return OverlayReply::none();
    Outcome<OverlayReply> saved = save_(name_.text(), *folder_, state);
    if (saved) return std::move(*saved);
    // The message stays in error_ until a later submit succeeds or set_error replaces it. It is
    // drawn on the next paint and also reported to the status log when one is set.
    error_ = saved.error();
    if (const StatusLog& log = state.status_log()) log(StatusKind::Failure, *error_);
    return OverlayReply::repaint();
}

std::unique_ptr<List> SaveAsDialog::open_folder_menu() const {
    std::vector<std::string> rows;
    rows.reserve(folders_.size() + 1);
    // Row 0 is the root and folder i is row i + 1. The choice lambda and the current-row lookup
    // use the same mapping.
    rows.emplace_back(ROOT_NAME);
    rows.insert(rows.end(), folders_.begin(), folders_.end());
    // The height is capped at MENU_ROWS rows plus 6 points. With 3 folders the menu holds 4 rows.
    const float height =
        static_cast<float>(std::min(rows.size(), MENU_ROWS)) * List::ROW_HEIGHT + 6.0f;
    float top = rect_.y + 59.0f;
    // When the menu would pass 2 points above the area's bottom, it is moved to end at y + 37,
    // just above the folder row, and kept at least 2 points from the top.
    if (top + height > area_h_ - 2.0f) top = std::max(2.0f, rect_.y + 37.0f - height);
    uint64_t current = 0;
    // The selected row is 0 for the root or for a folder not in the list, otherwise the folder's
    // index plus 1.
    if (*folder_) {
        const auto found = std::find(folders_.begin(), folders_.end(), **folder_);
        if (found != folders_.end()) current = 1 + static_cast<uint64_t>(found - folders_.begin());
    }
    auto menu = std::make_unique<List>(
        core::Rect{rect_.x + 62.0f, top, rect_.w - 72.0f, height}, std::move(rows),
        [cell = folder_, folders = folders_](uint64_t row, EditorState&) {
            if (row == 0)
                cell->reset();
            else if (row - 1 < folders.size())
                *cell = folders[row - 1];
            return OverlayReply::close();
        });
    menu->select_centred(current);
    return menu;
}

void SaveAsDialog::paint(cairo_t* canvas, const text::Transform& transform) const {
    const auto& colours = theme();
    const core::Rect& r = rect_;
    const float px = 1.0f / transform.scale;
    paint_dialog_panel(canvas, r, transform);
    draw_dialog_label(canvas, "Name", r.x + 10.0f, {r.x + 10.0f, r.y + 10.0f, 52.0f, 20.0f},
                      colours[3], transform);
    name_.paint(canvas, transform);
    draw_dialog_label(canvas, "Folder", r.x + 10.0f, {r.x + 10.0f, r.y + 38.0f, 52.0f, 20.0f},
                      colours[3], transform);
    // The folder text starts 6 points inside the button, and its clip is 28 points narrower to
    // keep the text clear of the chevron.
    const core::Rect button = folder_rect();
    stroke_rect(canvas, button, colours[1], px, transform);
    // The folder text stops short of the chevron.
    draw_dialog_label(canvas, folder_->value_or(std::string(ROOT_NAME)), r.x + 68.0f,
                      {button.x, button.y, std::max(0.0f, button.w - 28.0f), button.h}, colours[2],
                      transform);

    cairo_save(canvas);
    core::apply_transform(canvas, transform);
    cairo_new_path(canvas);
    // A downward chevron 6 points wide and 3 tall, drawn inside the folder row (38..58) near its
    // right end.
    cairo_move_to(canvas, r.x + r.w - 23.0f, r.y + 46.5f);
    cairo_line_to(canvas, r.x + r.w - 20.0f, r.y + 49.5f);
    cairo_line_to(canvas, r.x + r.w - 17.0f, r.y + 46.5f);
    core::set_colour(canvas, colours[3]);
    cairo_set_line_width(canvas, 1.2);
    cairo_set_line_cap(canvas, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(canvas);
    cairo_restore(canvas);

    if (error_) {
        const core::Rect area = error_rect();
        const std::vector<std::string> lines = wrap_two_lines(*error_, area.w, transform.scale);
        // Each line gets half the area. A single line takes the top half.
        const float line_h = area.h / 2.0f;
        for (size_t i = 0; i < lines.size(); ++i)
            draw_dialog_label(canvas, lines[i], area.x,
                              {area.x, area.y + line_h * static_cast<float>(i), area.w, line_h},
                              colours[2], transform);
    }
    draw_dialog_button(canvas, "Cancel", button_rect(0), hover_ == 0, false, transform);
    draw_dialog_button(canvas, "Save", button_rect(1), hover_ == 1, true, transform);
}

CursorKind SaveAsDialog::cursor_at(float x, float y) const {
    return button_at(rect_, x, y) ? 1 : 0;
}

OverlayReply SaveAsDialog::handle_event(const InputEvent& event, EditorState& state) {
    // The buttons, the folder menu and the name field answer the primary button alone.
    if (is_other_button(event)) return OverlayReply::none();
    if (const auto* e = std::get_if<InputEvent::Press>(&event.data))
        return press(e->pos.x, e->pos.y, event, state);
    // Only the name field uses releases, to end a press it started.
    if (std::holds_alternative<InputEvent::Release>(event.data))
        return name_.handle_event(event, state);
    if (const auto* e = std::get_if<InputEvent::Move>(&event.data))
        return move(e->pos.x, e->pos.y, event, state);
    if (const auto* e = std::get_if<InputEvent::KeyInput>(&event.data)) {
        // Enter submits; every other key, and every key release, goes to the name field for
        // editing.
        if (e->pressed && is_key(*e, NamedKey::Enter)) return submit(state);
        return name_.handle_event(event, state);
    }
    // Losing the input ends a selection the field was extending.
    if (std::holds_alternative<InputEvent::Cancel>(event.data))
        (void)name_.handle_event(event, state);
    return OverlayReply::none();
}

OverlayReply SaveAsDialog::press(float px, float py, const InputEvent& event, EditorState& state) {
    if (contains_point(name_rect(), {px, py})) {
        // When the field has a native prompt, pressing it reopens the prompt instead of placing a
        // caret.
        if (name_.prompt_opened()) {
            name_.open_prompt(state);
            return OverlayReply::repaint();
        }
        return name_.handle_event(event, state);
    }
    // The menu is pushed over the dialog, so the dialog stays beneath it and sees the stored
    // folder once the menu closes.
    if (contains_point(folder_rect(), {px, py})) return OverlayReply::push(open_folder_menu());
    const std::optional<size_t> button = button_at(rect_, px, py);
    if (button == 0) return OverlayReply::close();
    if (button == 1) return submit(state);
    return OverlayReply::repaint();
}

OverlayReply SaveAsDialog::move(float px, float py, const InputEvent& event, EditorState& state) {
    // The field gets every move, for example to extend a selection, and its reply is merged with
    // any hover damage.
    OverlayReply field = name_.handle_event(event, state);
    if (auto damage = hover_damage(rect_, hover_, button_at(rect_, px, py)))
        return OverlayReply::merge(std::move(*damage), std::move(field));
    return field;
}

OverlayReply SaveAsDialog::poll(EditorState& state) {
    // open_prompt is retried on each poll until it succeeds, then the flag stops further attempts.
    // Until then, polling replies with nothing.
    if (!prompt_tried_) {
        if (!name_.open_prompt(state)) return OverlayReply::none();
        prompt_tried_ = true;
    }
    // An outer none means no answer has arrived yet; an inner none means the prompt was cancelled.
    std::optional<std::optional<std::string>> answer = name_.take_prompt_answer();
    // Cancelled: the dialog stays; a press on the name field opens a new prompt.
    if (!answer || !*answer) return OverlayReply::none();
    // The answer replaces the field's text and is submitted just as the Save button would submit
    // it.
    name_.set_text(**answer);
    return submit(state);
}

std::string SaveAsDialog::describe() const {
    std::string out = "save as " + describe_rect(rect_) + " name \"" + name_.text() +
                      "\" folder \"" + folder_->value_or(std::string(ROOT_NAME)) + "\"";
    if (error_) out += " error \"" + *error_ + "\"";
    if (name_.prompt_opened()) out += " prompt";
    return out;
}

// ---- saving ----

OverlayReply replace_confirmed(const std::string& name, const std::optional<std::string>& folder,
                               EditorState& state) {
    // The status quotes the name held by the presets' origin after the save, not the name
    // argument. Failure goes to set_failure, and both outcomes close the confirmation.
    if (Status saved = state.save_preset_as(name, folder, SaveMode::replacing()); saved)
        state.set_status(concat("Saved ", typographic_quote(*state.presets().origin().name)));
    else
        state.set_failure(saved.error());
    return OverlayReply::close();
}

SaveAsDialog::Save save_as_commit(std::shared_ptr<PresetStore> store, core::Rect confirm_rect) {
    return [store = std::move(store), confirm_rect](std::string name,
                                                    std::optional<std::string> folder,
                                                    EditorState& state) -> Outcome<OverlayReply> {
        // A name the rule refuses fails with its message, which submit then shows in the dialog.
        Outcome<PresetId> id = check_preset_id(PresetId(std::move(folder), std::move(name)));
        if (!id) return fail(id.error());
        // The existence check runs only when a store was given. The confirmation captures the
        // checked name and folder by value and replaces the Save As dialog.
        if (store && store->exists(*id)) {
            return OverlayReply::replace(open_confirm_dialog(
                confirm_rect, concat("Replace ", typographic_quote(id->name), "?"), "Replace",
                [name = id->name, folder = id->folder](EditorState& s) {
                    return replace_confirmed(name, folder, s);
                }));
        }
        if (Status saved = state.save_preset_as(id->name, id->folder); !saved)
            return fail(saved.error());
        state.set_status(concat("Saved ", typographic_quote(id->name)));
        return OverlayReply::close();
    };
}

std::unique_ptr<SaveAsDialog> open_save_as_dialog(EditorState& state, const core::Rect& region,
                                                  std::optional<std::string> suggested_folder,
                                                  std::string_view reason) {
    // A null store gives no dialog at all.
    if (!state.presets().store()) return nullptr;
    auto store = std::make_shared<SharedPresetStore>(state.presets().store());
    const PresetOrigin& origin = state.presets().origin();
    const std::string name = origin.name.value_or("New Preset");
    // The folder names come from listing the store once here. The same shared store goes to the
    // commit for its existence check.
    std::vector<std::string> folders = folder_names(store->list());

    std::optional<std::string> folder = std::move(suggested_folder);
    // A user preset's own folder wins, even when it is none (the root), over any suggested folder.
    // The generated category is considered only for other places.
    if (origin.place.kind == PresetPlace::Kind::User) {
        folder = origin.place.folder;
    } else if (const std::optional<std::string>& category = origin.generated_category) {
        // A category matching an existing folder in ASCII case takes that folder's spelling.
        // Otherwise it is added as a new folder, and the list is re-sorted stably by name_less.
        const auto same = std::find_if(folders.begin(), folders.end(), [&](const std::string& f) {
            return equals_ascii_case(f, *category);
        });
        if (same != folders.end()) {
            folder = *same;
        } else {
            folder = *category;
            folders.push_back(*category);
            std::stable_sort(
                folders.begin(), folders.end(),
                [](const std::string& a, const std::string& b) { return name_less(a, b); });
        }
    }
    // Both boxes are centred on the same region within the editor's logical size: the dialog at
    // WIDTH x HEIGHT and its later confirmation at 260 x 74.
    const auto [aw, ah] = state.base_size();
    auto dialog = std::make_unique<SaveAsDialog>(
        centre_box(region, SaveAsDialog::WIDTH, SaveAsDialog::HEIGHT, aw, ah), name,
        std::move(folders), std::move(folder), aw, ah,
        save_as_commit(std::move(store), centre_box(region, 260.0f, 74.0f, aw, ah)));
    // The reason is shown from the start in the error area and is logged as a failure.
    if (!reason.empty()) {
        dialog->set_error(std::string(reason));
        if (const StatusLog& log = state.status_log()) log(StatusKind::Failure, reason);
    }
    return dialog;
}

}  // namespace tessiline
