/*
 * A preset browser overlay: a search field, a folder column and a preset column, a bottom row of
 * command buttons and a status strip over a preset store. The store, the status message, its log
 * callback, a change flag and a pending place sit in a shared library cell that `write_library`
 * locks for one statement or one scope at a time. `refresh` runs each frame: it copies the
 * editor's status, polls the store, relists, hands the listing to the editor's preset session and
 * rebuilds both lists. The lists report a chosen row into shared cells, which `route_list_events`
 * and `key` read and empty after the list has handled the event. Pointer state tracks hovers and a
 * drag of a user preset onto a user folder row, and `paint` draws from that state.
 */
#include "tessiline/src/browser.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <variant>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-core/src/widget.hpp"
#include "tessiline-text/src/lib.hpp"
#include "tessiline/src/dialog.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/editor_view.hpp"
#include "tessiline/src/library.hpp"
#include "tessiline/src/preset_io.hpp"
#include "tessiline/src/text_lines.hpp"
#include "tessiline/src/widget.hpp"

namespace tessiline {

namespace {

using base::RuleError;
using core::Point;
using core::Rect;

constexpr float ROW = List::ROW_HEIGHT;
constexpr float SIZE = OVERLAY_TEXT_SIZE;
// The drop-target outline is opaque, whatever the palette.
constexpr text::Rgba8 DROP_OUTLINE{226, 38, 46, 255};

// The bottom bar's labels.
constexpr std::string_view EXPORT_LABEL = "Export";
// Labels double as command keys: `run_command` matches a button by its label text, so renaming one
// here changes both what is drawn and what that button runs.
constexpr std::string_view IMPORT_LABEL = "Import";
constexpr std::string_view SHARE_LABEL = "Share";
constexpr std::string_view RANDOM_LABEL = "Random";
constexpr std::string_view INIT_LABEL = "Init";
constexpr std::string_view SAVE_LABEL = "Save";
constexpr std::string_view SAVE_AS_LABEL = "Save As\u2026";
// The default outcome of exporting all user presets: it stays unless a store exists and writes at
// least one preset, or unless writing fails with its own text.
constexpr std::string_view NOTHING_TO_EXPORT = "No user presets to export";

// Also how `clear_search` empties the search: the old field is replaced by a fresh empty one
// rather than edited.
std::unique_ptr<TextField> make_search_field(const Rect& rect) {
    // Its commit does nothing: the rows follow every keystroke.
    return std::make_unique<TextField>(
        rect, "", [](std::string, EditorState&) { return OverlayReply::none(); });
}

// Width of the text at scale 1 plus 16 points of padding; `bottom_buttons` may still shrink it
// when the bar is too narrow.
float label_width(std::string_view label) {
    return text::TextRenderer::thread_init().text_width(label, SIZE, 1.0f) + 16.0f;
}

}  // namespace

// ---- library and snapshot ----

BrowserLibraryCell::WriteGuard write_library(BrowserLibraryCell& library) {
    // A second writer while a guard is alive gets a RuleError, not a wait: callers must drop the
    // guard before calling anything that locks again (`relist`, `rebuild_all`). `relist` rethrows
    // this error so it is never shown as a store failure.
    auto lib = library.try_write();
    if (!lib) throw RuleError("the browser's library is in use; it is never held across calls");
    return std::move(*lib);
}

void set_browser_status(BrowserLibraryCell& library, std::optional<std::string> text) {
    write_library(library)->message = std::move(text);
}

// Only a non-empty text reaches the log, and only when a log callback is set; clearing the message
// is never logged.
void BrowserLibrary::say(std::optional<std::string> text, StatusKind kind) {
    if (text && log) log(kind, *text);
    message = std::move(text);
}

// Success clears the message; a failure shows its error text with the default kind.
void BrowserLibrary::say(const Status& done) {
    say(done ? std::nullopt : std::optional<std::string>(done.error()));
}

BrowserSnapshot current_snapshot(const EditorState& editor) {
    const PresetOrigin& origin = editor.presets().origin();
    return {origin.name, origin.place, editor.status()};
}

// The list's choose callback only records the row and asks for a repaint; the browser takes the
// row out of the shared cell after the list returns, so loading or rebuilding never runs inside
// the list's own handler.
List::Choose choice_cell_store(std::shared_ptr<std::optional<uint64_t>> cell) {
    return [cell = std::move(cell)](uint64_t row, EditorState&) {
        *cell = row;
        return OverlayReply::repaint();
    };
}

// ---- layout ----

float folder_column_width(float width) { return std::min(170.0f, std::max(100.0f, 0.36f * width)); }

BrowserLayout::BrowserLayout(Rect browser) : rect(browser) {
    const float x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    // Clamped to 100..170: a 400-point browser gives 0.36 * 400 = 144, a 600-point one 170, a
    // 200-point one 100.
    folder_width = folder_column_width(w);
    const float fw = folder_width;
    search_field = {x + 5, y + 5, w - 36, 18};
    placeholder_x = x + 13;
    close_box = {x + w - 23, y + 5, 18, 18};
    close_area = {x + w - 27, y + 1, 26, 26};
    // The lists fill the band between the 27-point top strip (search, close box) and the 29-point
    // bottom bar, so their height is h - 27 - 29 = h - 56; the rows areas sit 3 points further in.
    folder_list = {x + 4, y + 27, fw, h - 56};
    preset_list = {x + fw + 8, y + 27, w - fw - 12, h - 56};
    folder_rows = {x + 5, y + 30, fw - 2, h - 62};
    preset_rows = {x + fw + 9, y + 30, w - fw - 14, h - 62};
    buttons_top = y + h - 25;
    status_x = x + 7;
}

// Buttons are laid right to left from the browser's right edge with 4 points after each; when the
// total exceeds w - 6, every width and gap is scaled by the same k. Widths 60 and 50 in a 400-wide
// browser at x 0: total 118, k 1, the second starts at round(399 - 54) = 345 and the first at 281,
// leaving 4 points between them. Empty widths give k 1 and no rects.
std::vector<Rect> bottom_buttons(const Rect& browser, std::span<const float> widths) {
    double total = 0.0;
    for (const float wi : widths) total += wi + 4.0;
    const double k = total > 0.0 ? std::min(1.0, (browser.w - 6.0) / total) : 1.0;
    std::vector<Rect> rects(widths.size());
    double after = 0.0;  // the sum over j >= i of (wj + 4)
    for (size_t i = widths.size(); i-- > 0;) {
        after += widths[i] + 4.0;
        rects[i] = {static_cast<float>(std::round(browser.x + browser.w - 1.0 - k * after)),
                    browser.y + browser.h - 25.0f, static_cast<float>(std::floor(k * widths[i])),
                    20.0f};
    }
    return rects;
}

// Export and Import come only with a preset I/O, and Share only when it can share; Random, Init,
// Save and Save As are listed in every case, so there are 4, 6 or 7 labels.
std::vector<std::string> browser_button_labels(const PresetIo* io) {
    std::vector<std::string> labels;
    if (io) {
        labels = {std::string(EXPORT_LABEL), std::string(IMPORT_LABEL)};
        if (io->can_share()) labels.emplace_back(SHARE_LABEL);
    }
    for (const std::string_view label : {RANDOM_LABEL, INIT_LABEL, SAVE_LABEL, SAVE_AS_LABEL})
        labels.emplace_back(label);
    return labels;
}

// ---- construction ----

Browser::Browser(Rect rect, std::shared_ptr<PresetStoreCell> store,
                 std::span<const FactoryPreset> factory, const EditorState& editor)
    : layout_(rect),
      area_(editor.base_size()),
      snapshot_(current_snapshot(editor)),
      library_(std::make_shared<BrowserLibraryCell>(
          std::make_unique<BrowserLibrary>(std::move(store), factory))),
      factory_(factory),
      folder_choice_(std::make_shared<std::optional<uint64_t>>()),
      preset_choice_(std::make_shared<std::optional<uint64_t>>()),
      preset_io_(editor.preset_io()),
      labels_(browser_button_labels(preset_io_.get())),
      last_poll_(editor.last_event_time()) {
    // Set first, so any message said while listing below reaches the editor's log.
    write_library(*library_)->log = editor.status_log();
    search_field_ = make_search_field(layout_.search_field);
    std::vector<float> widths;
    for (const std::string& label : labels_) widths.push_back(label_width(label));
    buttons_ = bottom_buttons(rect, widths);

    // Forced, since nothing is listed yet; it must run before `initial_place`, which reads the
    // catalogue's rows.
    relist(true);
    const PresetOrigin& origin = editor.presets().origin();
    selected_ = initial_place(origin.place, origin.name, factory_, catalogue_.rows());
    keep_selected_place();
    rebuild_folders();
    rebuild_presets(editor);
}

// ---- rows ----

bool Browser::relist(bool force) {
    // The guard is held for the whole call; `library.say` is used on it directly because another
    // `write_library` here would throw. Returns true when the rows changed or a new failure was
    // shown.
    auto lib = write_library(*library_);
    BrowserLibrary& library = *lib;
    try {
        // The stamp comes first: a change made while listing shows at the next poll.
        const uint64_t stamp = library.store.change_stamp();
        // An unforced call with an unchanged stamp lists nothing.
        if (!force && listed_ && stamp == listing_stamp_) return false;
        std::vector<PresetFolder> listing = library.store.list();
        listing_stamp_ = stamp;
        // Set before the equality test below: even unchanged rows carry a newer stamp that
        // `hand_listing` passes to the session.
        listing_unfollowed_ = true;
        // A folder touched without a change to what it lists keeps the rows (and their scroll).
        if (listed_ && !force && listing == listing_) return false;
        listing_ = std::move(listing);
        listed_ = true;
        catalogue_ = PresetCatalogue(factory_, listing_);
        // The store's failure goes once it lists again.
        if (listing_failure_ && library.message == listing_failure_) library.message.reset();
        listing_failure_.reset();
        return true;
    } catch (const RuleError&) {
        throw;
    } catch (const std::exception& e) {
        // The last rows stay; the next poll tries again.
        listed_ = false;
        // The same failure still on show needs no repaint; a new one is recorded, shown, and
        // reported as a change.
        if (listing_failure_ == e.what() && library.message == listing_failure_) return false;
        listing_failure_ = e.what();
        library.say(listing_failure_);
        return true;
    }
}

void Browser::keep_selected_place() {
    // Only a user place with a folder can lose it; the root and factory places are kept as they
    // are.
    if (!selected_.is_user() || !selected_.folder) return;
    for (const PresetFolder& entry : listing_)
        if (entry.folder == selected_.folder) return;
    selected_ = BrowserPlace::root();
}

// A new List is built each time, so the highlight is set again from `selected_`; `folder_chosen`
// relies on this to undo a click on a header row.
void Browser::rebuild_folders() {
    folder_rows_ = tessiline::folder_rows(factory_, listing_);
    std::vector<std::string> labels;
    labels.reserve(folder_rows_.size());
    for (const FolderRow& row : folder_rows_) labels.push_back(folder_row_label(row));
    folder_list_ = std::make_unique<List>(layout_.folder_list, std::move(labels),
                                          choice_cell_store(folder_choice_));
    folder_list_->set_row_flags(folder_row_flags(folder_rows_));
    for (size_t i = 0; i < folder_rows_.size(); ++i) {
        if (folder_rows_[i].is_place(selected_)) {
            folder_list_->select_centred(i);
            break;
        }
    }
}

void Browser::rebuild_presets(const EditorState& editor) {
    // Rows come from the catalogue of the last listing, filtered by the search text and the
    // selected place; labels are built differently while a search is active.
    preset_rows_ = catalogue_.filter(search_, selected_);
    const bool searching = !search_.empty();
    std::vector<std::string> labels;
    labels.reserve(preset_rows_.size());
    for (const PresetRow& row : preset_rows_) labels.push_back(preset_row_label(row, searching));
    preset_list_ = std::make_unique<List>(layout_.preset_list, std::move(labels),
                                          choice_cell_store(preset_choice_));
    const PresetOrigin& origin = editor.presets().origin();
    // The editor's current preset is highlighted only when it appears among the filtered rows.
    if (const auto row = current_row(preset_rows_, origin.name, origin.place))
        preset_list_->select_centred(*row);
}

void Browser::set_search(std::string_view text, const EditorState& editor) {
    // The field is written only when its text differs; `search_` is then read back from the field
    // so the two agree.
    if (search_field_->text() != text) search_field_->set_text(text);
    search_ = search_field_->text();
    // From the listing the last poll took: a keystroke never waits for the disk.
    rebuild_presets(editor);
}

OverlayDamage Browser::refresh(EditorState& editor) {
    // Compared in place: an idle frame copies nothing.
    const PresetOrigin& origin = editor.presets().origin();
    // `origin` is a reference into the editor's session, so it also shows any change
    // `hand_listing` makes below.
    const bool snapshot_changed = origin.name != snapshot_.name ||
                                  origin.place != snapshot_.place ||
                                  editor.status() != snapshot_.status;
    if (snapshot_changed) {
        // A message the browser set itself stays until something replaces it; the editor's
        // goes when the editor clears it.
        if (editor.status() != snapshot_.status) set_browser_status(*library_, editor.status());
        snapshot_ = current_snapshot(editor);
    }
    bool flagged = false;
    // Takes and clears the change flag raised for instance by a failed load or an export message;
    // a raised flag forces the relist.
    flagged = std::exchange(write_library(*library_)->changed, false);
    const double t = editor.last_event_time();
    // A clock that went backwards also counts as due, which restarts the poll period from the new
    // time.
    const bool poll_due = t - last_poll_ >= STORE_POLL_MS || t < last_poll_;
    if (poll_due) last_poll_ = t;
    bool relisted = false;
    // Only a listing taken here is handed on: an older one (a drop's) may miss a preset
    // loaded since.
    listing_unfollowed_ = false;
    if (flagged || snapshot_changed || poll_due) relisted = relist(flagged);
    // Whoever changed the folder, the editor's presets follow what it holds now; a listing
    // that shows nothing new still tells them the folder is as it was then.
    if (hand_listing(editor.presets())) {
        relisted = true;
        snapshot_.name = origin.name;
        snapshot_.place = origin.place;
    }
    // An idle frame damages nothing and keeps the current lists, scroll included.
    if (!flagged && !snapshot_changed && !relisted) return OverlayDamage::none();

    std::optional<BrowserPlace> pending;
    // A place queued in the library by another holder of the cell wins over the current selection,
    // before the folder check.
    pending = std::exchange(write_library(*library_)->pending_place, std::nullopt);
    if (pending) selected_ = std::move(*pending);
    keep_selected_place();
    rebuild_folders();
    rebuild_presets(editor);
    return OverlayDamage::bounds();
}

bool Browser::hand_listing(PresetSession& session) {
    // Each listing is handed at most once, and nothing is handed while the last listing failed;
    // true only when the session's place changed.
    if (!listed_ || !std::exchange(listing_unfollowed_, false)) return false;
    const PresetPlace before = session.origin().place;
    session.follow_listing(listing_, listing_stamp_);
    return session.origin().place != before;
}

// ---- layout queries ----

std::optional<size_t> Browser::button_at(Point p) const {
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (contains_point(buttons_[i], p)) return i;
    return std::nullopt;
}

// The strip runs from the left edge to 4 points before the leftmost button, clamped to zero width:
// a first button at x 281 in a browser at x 0 leaves 281 - 4 - 1 = 276 points.
Rect Browser::status_strip() const {
    const Rect& r = layout_.rect;
    const float b = buttons_.empty() ? r.x + r.w : buttons_.front().x;
    return {r.x + 1, r.y + r.h - 29, std::max(0.0f, b - 4 - (r.x + 1)), 28};
}

// A 150 by 42 menu placed above the Export button's top-left corner (or above the status strip
// without one), kept 2 points inside the editor's base area horizontally. An anchor below the
// area's bottom moves it up by 84 instead, no higher than y 2; with a base width of 800 an anchor
// at x 700 gives min(700, 648) = 648.
Rect Browser::export_menu_rect() const {
    const Rect& r = layout_.rect;
    Point anchor{r.x + 1, r.y + r.h - 29};
    for (size_t i = 0; i < labels_.size(); ++i)
        if (labels_[i] == "Export") anchor = {buttons_[i].x, buttons_[i].y};
    const auto [aw, ah] = area_;
    const float x = std::max(2.0f, std::min(anchor.x, aw - 2 - 150));
    const float y = anchor.y <= ah - 2 ? anchor.y - 42 : std::max(2.0f, anchor.y - 84);
    return {x, y, 150, 42};
}

// The label box is the name's width at `scale` plus 12, 18 tall, 10 points right of and 9 above
// the pointer, pushed back inside the browser's right, top and bottom edges.
Rect Browser::drag_label_rect(std::string_view name, Point p, float scale) const {
    const Rect& r = layout_.rect;
    const float tw = text::TextRenderer::thread_init().text_width(name, SIZE, scale);
    return Rect{std::min(p.x + 10, r.x + r.w - 1 - (tw + 12)),
                std::min(std::max(p.y - 9, r.y + 1), r.y + r.h - 19), tw + 12, 18};
}

namespace {

// The row under a point of a rows area whose first row starts at the area's top. While the list
// shows a scroll bar, the area stops before the bar's column: presses there are the bar's.
std::optional<uint64_t> row_in(const Rect& area, const List& list, Point p) {
    // Row index is (p.y - area.y + scroll) / ROW rounded down: a point 5 points into the area with
    // scroll 40 lies 45 points down the content.
    if (!contains_point(area, p)) return std::nullopt;
    if (list.in_bar_column(p.x)) return std::nullopt;
    const double row = std::floor((double{p.y} - area.y + list.scroll()) / ROW);
    // The negated test also turns away NaN.
    if (!(row >= 0.0) || row >= static_cast<double>(list.row_count())) return std::nullopt;
    return static_cast<uint64_t>(row);
}

Rect row_rect(const Rect& area, const List& list, uint64_t row) {
    // Not clipped: a scrolled-away row gives a rect outside the area, which `add_row_strip` cuts
    // when damaging.
    return {area.x, area.y + ROW * static_cast<float>(row) - list.scroll(), area.w, ROW};
}

}  // namespace

std::optional<uint64_t> Browser::folder_row_at(Point p) const {
    return row_in(layout_.folder_rows, *folder_list_, p);
}

std::optional<uint64_t> Browser::preset_row_at(Point p) const {
    return row_in(layout_.preset_rows, *preset_list_, p);
}

Rect Browser::folder_row_rect(uint64_t row) const {
    return row_rect(layout_.folder_rows, *folder_list_, row);
}

Rect Browser::preset_row_rect(uint64_t row) const {
    return row_rect(layout_.preset_rows, *preset_list_, row);
}

// A 22-wide box that ends 9 points before the list's right edge, one row tall at the row's
// scrolled top.
Rect Browser::more_box(const List& list, uint64_t row) {
    const Rect& l = list.rect();
    return {l.x + l.w - 31, list.row_top(row), 22, ROW};
}

Point Browser::more_icon_centre(const List& list, uint64_t row) {
    // The middle of `more_box`: (w - 31) + 11 = w - 20 across, and 9 points down the row.
    const Rect& l = list.rect();
    return {l.x + l.w - 20, list.row_top(row) + 9};
}

Rect Browser::drop_target_outline(uint64_t folder_row) const { return folder_row_rect(folder_row); }

// Only a place row that is a user place other than the preset's own takes a drop; headers, other
// row kinds and factory places give nothing.
std::optional<Browser::DropTarget> Browser::drop_target(const PresetRow& preset, Point p) const {
    const auto row = folder_row_at(p);
    if (!row) return std::nullopt;
    const FolderRow& target = folder_rows_[*row];
    if (target.kind != FolderRow::Kind::Place || !target.place.is_user()) return std::nullopt;
    if (target.place == preset.place) return std::nullopt;
    return DropTarget{*row, target.place.folder};
}

// ---- events ----

CursorKind Browser::cursor_at(float x, float y) const {
    const Point p{x, y};
    // Kind 1 over any folder or preset row, 0 elsewhere.
    return folder_row_at(p) || preset_row_at(p) ? 1 : 0;
}

// Matches the lists' rects: the band between the top strip and the bottom bar, with the 4-point
// gap between the columns belonging to neither.
List* Browser::list_at(Point p) {
    const Rect& r = layout_.rect;
    const float fw = layout_.folder_width;
    if (!(p.y >= r.y + 27 && p.y < r.y + r.h - 29)) return nullptr;
    if (p.x >= r.x + 4 && p.x < r.x + fw + 4) return folder_list_.get();
    if (p.x >= r.x + fw + 8 && p.x < r.x + r.w - 4) return preset_list_.get();
    return nullptr;
}

// Wheel events go only to the lists; any other event variant is ignored.
OverlayReply Browser::handle_event(const core::InputEvent& event, EditorState& state) {
    using core::InputEvent;
    return std::visit(
        [&](const auto& e) -> OverlayReply {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, InputEvent::Press>) {
                return press(event, e.pos, state);
            } else if constexpr (std::is_same_v<E, InputEvent::Release>) {
                return release(event, state);
            } else if constexpr (std::is_same_v<E, InputEvent::Move>) {
                return move(event, e.pos, state);
            } else if constexpr (std::is_same_v<E, InputEvent::Wheel>) {
                return route_list_events(event, state);
            } else if constexpr (std::is_same_v<E, InputEvent::KeyInput>) {
                return key(event, e, state);
            } else if constexpr (std::is_same_v<E, InputEvent::Cancel>) {
                return cancel(event, state);
            } else {
                return OverlayReply::none();
            }
        },
        event.data);
}

// The order sets precedence: close area, search field, bottom buttons, then the "more" boxes,
// before the press is recorded and reaches a list. A non-primary, non-right press does nothing.
OverlayReply Browser::press(const core::InputEvent& event, Point p, EditorState& state) {
    // A right press means a row's menu and nothing else: no button, box or row answers it.
    if (std::get<core::InputEvent::Press>(event.data).button.kind == core::PointerButton::Right)
        return open_context_menu(p);
    if (is_other_button(event)) return OverlayReply::none();
    if (contains_point(layout_.close_area, p)) return OverlayReply::close();
    const Rect& r = layout_.rect;
    // The search field's own rect, x + 5 to x + w - 31 and y + 5 to y + 23, tested inline.
    if (p.x >= r.x + 5 && p.x < r.x + r.w - 31 && p.y >= r.y + 5 && p.y < r.y + 23)
        return search_field_->handle_event(event, state);
    if (const auto button = button_at(p)) return run_command(*button, state);
    if (const auto row = preset_row_at(p); row && preset_rows_[*row].place.is_user() &&
                                           contains_point(more_box(*preset_list_, *row), p))
        return open_context_menu(p);
    if (const auto row = folder_row_at(p); row && folder_rows_[*row].is_named_folder() &&
                                           contains_point(more_box(*folder_list_, *row), p))
        return open_context_menu(p);
    // Only a user preset's row arms a drag; factory rows record the point alone, so `move` never
    // starts a drag for them.
    pointer_.press = {std::nullopt, p};
    if (const auto row = preset_row_at(p); row && preset_rows_[*row].place.is_user())
        pointer_.press.preset = preset_rows_[*row];
    return route_list_events(event, state);
}

// When no drag ran, the release goes to the search field (its reply unused) and then to the lists,
// where it can choose a row.
OverlayReply Browser::release(const core::InputEvent& event, EditorState& state) {
    // Only the primary button's release ends its press or drag.
    if (is_other_button(event)) return OverlayReply::none();
    pointer_.press.preset.reset();
    if (std::exchange(pointer_.drag.active, false)) {
        // The press that started the drag chooses nothing when it ends.
        folder_list_->cancel_press();
        preset_list_->cancel_press();
        // The drop point is the release's position, not the last move's.
        drop(pointer_.drag.preset, std::get<core::InputEvent::Release>(event.data).pos, state);
        return OverlayReply::repaint();
    }
    (void)search_field_->handle_event(event, state);
    return route_list_events(event, state);
}

// Ends any press or drag in every part of the browser; a repaint is needed only when a drag label
// was drawn.
OverlayReply Browser::cancel(const core::InputEvent& event, EditorState& state) {
    pointer_.press.preset.reset();
    const bool dragged = std::exchange(pointer_.drag.active, false);
    folder_list_->cancel_press();
    preset_list_->cancel_press();
    (void)search_field_->handle_event(event, state);
    // The label and the target's outline go.
    return dragged ? OverlayReply::repaint() : OverlayReply::none();
}

namespace {

// A row's strip cut to its rows area; nothing for no row or an empty strip.
void add_row_strip(std::vector<Rect>& rects, const List& list, const Rect& area,
                   std::optional<uint64_t> row) {
    // The strip spans the list's width less 1 point each side and is clipped to the rows area; a
    // row partly scrolled out damages only its visible part.
    if (!row || *row >= list.row_count()) return;
    const float top = list.row_top(*row);
    const float y0 = std::max(top, area.y), y1 = std::min(top + ROW, area.y + area.h);
    if (y1 > y0) rects.push_back({list.rect().x + 1, y0, list.rect().w - 2, y1 - y0});
}

// Grows every side by `by`, covering strokes drawn over a rect's edge.
Rect grown(const Rect& r, float by) { return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

OverlayReply damage_or_none(std::vector<Rect> rects) {
    return rects.empty() ? OverlayReply::none() : OverlayReply::damage_rects(std::move(rects));
}

}  // namespace

// Only what changed is damaged: the close box, the old and new hovered row of each list, and the
// old and new hovered button.
std::vector<Rect> Browser::hover_damage(const PointerState& before) const {
    std::vector<Rect> rects;
    if (before.close_hover != pointer_.close_hover) rects.push_back(layout_.close_area);
    const auto strips = [&](const List& list, const Rect& area, std::optional<uint64_t> old,
                            std::optional<uint64_t> now) {
        if (old == now) return;
        add_row_strip(rects, list, area, old);
        add_row_strip(rects, list, area, now);
    };
    strips(*folder_list_, layout_.folder_rows, before.folder_hover, pointer_.folder_hover);
    strips(*preset_list_, layout_.preset_rows, before.preset_hover, pointer_.preset_hover);
    if (before.button_hover != pointer_.button_hover)
        for (const std::optional<size_t>& b : {before.button_hover, pointer_.button_hover})
            if (b) rects.push_back(buttons_[*b]);
    return rects;
}

std::vector<Rect> Browser::drag_damage(const PresetRow& preset, Point p) const {
    std::vector<Rect> rects;
    if (const auto target = drop_target(preset, p))
        rects.push_back(grown(drop_target_outline(target->row), 2));
    rects.push_back(grown(drag_label_rect(preset.name, p, 1.0f), 2));
    return rects;
}

OverlayReply Browser::move(const core::InputEvent& event, Point p, EditorState& state) {
    // Once a user preset is pressed, moving farther than DRAG_START from the press point starts a
    // drag, which then follows every move; during it the hover state, search field and lists get
    // no moves.
    if (pointer_.press.preset &&
        (pointer_.drag.active ||
         std::hypot(p.x - pointer_.press.point.x, p.y - pointer_.press.point.y) > DRAG_START)) {
        std::vector<Rect> rects;
        if (pointer_.drag.active) {
            // The label and outline at the previous drag point are damaged along with the new ones
            // below.
            rects = drag_damage(pointer_.drag.preset, pointer_.drag.point);
        } else {
            // The "more" icons of the hovered rows go while a drag runs.
            add_row_strip(rects, *folder_list_, layout_.folder_rows, pointer_.folder_hover);
            add_row_strip(rects, *preset_list_, layout_.preset_rows, pointer_.preset_hover);
            pointer_.drag.active = true;
            pointer_.drag.preset = *pointer_.press.preset;
        }
        pointer_.drag.point = p;
        for (const Rect& r : drag_damage(pointer_.drag.preset, p)) rects.push_back(r);
        return damage_or_none(std::move(rects));
    }
    // The hover state before this move, which `hover_damage` compares against.
    const PointerState before = pointer_;
    pointer_.close_hover = contains_point(layout_.close_area, p);
    pointer_.folder_hover = folder_row_at(p);
    pointer_.preset_hover = preset_row_at(p);
    pointer_.button_hover = button_at(p);
    OverlayReply reply = damage_or_none(hover_damage(before));
    reply = OverlayReply::merge(std::move(reply), search_field_->handle_event(event, state));
    return OverlayReply::merge(std::move(reply), route_list_events(event, state));
}

OverlayReply Browser::key(const core::InputEvent& event, const core::InputEvent::KeyInput& e,
                          EditorState& state) {
    using core::NamedKey;
    // Releases of keys do nothing.
    if (!e.pressed) return OverlayReply::none();
    if (e.key.is_named()) {
        switch (static_cast<NamedKey>(e.key.code - core::Key::NAMED_BASE)) {
            case NamedKey::Enter:
            case NamedKey::ArrowUp:
            case NamedKey::ArrowDown:
            case NamedKey::PageUp:
            case NamedKey::PageDown: {
                // Navigation and Enter go only to the preset list; a row it chose is loaded at
                // once, in place of the list's reply.
                OverlayReply reply = preset_list_->handle_event(event, state);
                if (const auto row = std::exchange(*preset_choice_, std::nullopt))
                    return load_row(*row, state);
                return reply;
            }
            default:
                break;
        }
    }
    OverlayReply reply = search_field_->handle_event(event, state);
    // Any other key reaches the search field; the rows are rebuilt only when its text actually
    // changed.
    if (search_field_->text() == search_) return reply;
    set_search(search_field_->text(), state);
    return OverlayReply::repaint();
}

OverlayReply Browser::route_list_events(const core::InputEvent& event, EditorState& state) {
    using core::InputEvent;
    OverlayReply reply;
    std::optional<Point> pointed;
    // Presses and wheels go only to the list under the point; other events reach both lists, whose
    // replies are merged.
    if (const auto* press = std::get_if<InputEvent::Press>(&event.data)) pointed = press->pos;
    if (const auto* wheel = std::get_if<InputEvent::Wheel>(&event.data)) pointed = wheel->pos;
    if (pointed) {
        if (List* list = list_at(*pointed)) reply = list->handle_event(event, state);
    } else {
        reply = folder_list_->handle_event(event, state);
        reply = OverlayReply::merge(std::move(reply), preset_list_->handle_event(event, state));
    }
    // A folder choice is handled before a preset choice; a preset choice left in its cell stays
    // there until the next drain.
    if (const auto row = std::exchange(*folder_choice_, std::nullopt))
        return folder_chosen(*row, state);
    if (const auto row = std::exchange(*preset_choice_, std::nullopt)) return load_row(*row, state);
    return reply;
}

OverlayReply Browser::folder_chosen(uint64_t row, EditorState& state) {
    // An out-of-range or header row selects nothing; rebuilding puts the highlight back on the
    // selected place.
    if (row >= folder_rows_.size() || folder_rows_[row].kind == FolderRow::Kind::Header) {
        // The highlight goes back to the selected place.
        rebuild_folders();
        return OverlayReply::repaint();
    }
    if (folder_rows_[row].kind == FolderRow::Kind::Place) {
        selected_ = folder_rows_[row].place;
        clear_search();
        rebuild_folders();
        rebuild_presets(state);
        return OverlayReply::repaint();
    }
    // Locked only inside this lambda: `rebuild_all` below relists and would throw if the guard
    // were still held.
    Outcome<std::string> made = [&] {
        auto lib = write_library(*library_);
        Outcome<std::string> name = lib->store.new_folder();
        lib->say(name ? std::nullopt : std::optional<std::string>(name.error()));
        return name;
    }();
    if (!made) {
        rebuild_folders();
        return OverlayReply::repaint();
    }
    // Any row that is neither header nor place makes a new folder, selects it and lists again with
    // force so its row exists.
    selected_ = BrowserPlace::user(*made);
    clear_search();
    rebuild_all(state);
    // Stays at 0 when the new folder's row is not found.
    uint64_t made_row = 0;
    for (size_t i = 0; i < folder_rows_.size(); ++i)
        if (folder_rows_[i].is_place(selected_)) {
            made_row = i;
            break;
        }
    // Named at once: the field over the new folder's row, which the browser keeps selected.
    return OverlayReply::push(rename_folder_field(folder_step(*made, made_row, true)));
}

void Browser::clear_search() {
    search_.clear();
    search_field_ = make_search_field(layout_.search_field);
}

void Browser::rebuild_all(const EditorState& editor) {
    // Forced: after a change the browser made itself the rows must reflect it without waiting for
    // a poll.
    relist(true);
    keep_selected_place();
    rebuild_folders();
    rebuild_presets(editor);
}

void Browser::drop(const PresetRow& preset, Point p, EditorState& state) {
    const auto target = drop_target(preset, p);
    if (!target) return;
    // Looked up in the listing as it is now: a preset another writer took away during the drag
    // moves nothing.
    const auto& listed = catalogue_.rows();
    // Checked against the catalogue as listed now, not the row captured at press time.
    if (std::find(listed.begin(), listed.end(), preset) == listed.end()) return;
    Status done;
    {
        auto lib = write_library(*library_);
        done = lib->store.move_preset(preset.id(), target->folder);
        lib->say(done);
    }
    if (done) {
        // The editor's current preset, when it was the moved one, follows it to the same name in
        // the target folder.
        state.presets().follow_stored_preset(
            preset.place.preset_place(), preset.name,
            std::pair(PresetPlace::user(target->folder), preset.name));
        selected_ = BrowserPlace::user(target->folder);
    }
    // Rebuilt whether or not the move succeeded, so a failed move still shows the store's actual
    // rows.
    rebuild_all(state);
}

OverlayReply Browser::load_row(uint64_t row, EditorState& state) {
    if (row >= preset_rows_.size()) return OverlayReply::none();
    // Copied before loading, since the load can change the editor state the rows are built from.
    const PresetRow chosen = preset_rows_[row];
    std::optional<std::string> failed =
        state.load_preset_entry({chosen.place.preset_place(), chosen.name});
    auto lib = write_library(*library_);
    // A row that could not be read lists the store again at the next refresh.
    if (failed) lib->changed = true;
    // A successful load passes nothing, which clears any earlier message.
    lib->say(std::move(failed));
    return OverlayReply::repaint();
}

// ---- commands ----

OverlayReply Browser::run_command(size_t button, EditorState& state) {
    // `at` throws for an index past the labels; `button_at` only returns indices of existing
    // buttons.
    const std::string& label = labels_.at(button);
    if (label == RANDOM_LABEL) {
        // Random and Init clear the browser's own message, since their outcome shows in the
        // editor.
        state.random_preset();
        set_browser_status(*library_, std::nullopt);
        return OverlayReply::repaint();
    }
    if (label == INIT_LABEL) {
        state.reset_to_init();
        set_browser_status(*library_, std::nullopt);
        return OverlayReply::repaint();
    }
    if (label == SAVE_LABEL) {
        const SaveOutcome saved = state.save_preset();
        switch (saved.kind) {
            case SaveOutcome::Kind::Saved:
                // Shown through the refresh, like every status the editor sets.
                state.set_status(concat(
                    "Saved ", typographic_quote(state.presets().origin().name.value_or(""))));
                break;
            case SaveOutcome::Kind::NeedsSaveAs:
                // The save's message becomes the reason shown by the Save As dialog.
                return open_save_as(state, saved.message);
            case SaveOutcome::Kind::Failed:
                write_library(*library_)->say(saved.message);
                break;
        }
        return OverlayReply::repaint();
    }
    if (label == SAVE_AS_LABEL) return open_save_as(state);
    // Export, Import and Share need a preset I/O; without one their labels are never listed and
    // this returns nothing.
    if (!preset_io_) return OverlayReply::none();
    if (label == EXPORT_LABEL) {
        return OverlayReply::push(std::make_unique<List>(
            export_menu_rect(),
            std::vector<std::string>{"This preset\u2026", "All user presets\u2026"},
            export_choice(preset_io_, library_)));
    }
    if (label == IMPORT_LABEL) {
        // The chosen file's text reaches the editor through its tick.
        preset_io_->import();
        return OverlayReply::repaint();
    }
    if (label == SHARE_LABEL) {
        // Shares the text half of the current preset's text; the name half is unused here.
        const Status shared = preset_io_->share(state.preset_text().second);
        if (shared)
            write_library(*library_)->say("Link copied", StatusKind::Info);
        else
            write_library(*library_)->say(shared);
        return OverlayReply::repaint();
    }
    return OverlayReply::none();
}

OverlayReply Browser::open_save_as(EditorState& state, std::string_view reason) {
    std::optional<std::string> suggested;
    // Only a named folder is offered as the dialog's suggestion.
    if (selected_.is_named_folder()) suggested = selected_.folder;
    if (auto dialog = open_save_as_dialog(state, layout_.rect, std::move(suggested), reason))
        return OverlayReply::push(std::move(dialog));
    return OverlayReply::none();
}

List::Choose export_choice(std::shared_ptr<PresetIo> io, SharedBrowserLibrary library) {
    // The menu's choose callback holds its own shared pointers to the I/O and the library, so it
    // keeps working while the menu outlives this call.
    return [io = std::move(io), library = std::move(library)](uint64_t row, EditorState& state) {
        if (row == 0) {
            const auto [name, text] = state.preset_text();
            // Exported under the preset's name with a ".preset" suffix.
            io->export_text(concat(name, ".preset"), text);
        } else if (row == 1) {
            std::optional<std::string> message = std::string(NOTHING_TO_EXPORT);
            if (state.presets().store()) {
                std::optional<ProductIdentity> identity;
                // The library is written with a product identity only when the editor has a
                // product name.
                if (!state.product_name().empty())
                    identity.emplace(state.product_name(), state.product_version());
                const Outcome<LibraryText> written =
                    write_preset_library(SharedPresetStore(state.presets().store()), identity);
                if (!written) {
                    message = written.error();
                } else if (written->count > 0) {
                    io->export_text("User presets.presetbank", written->text);
                    message.reset();
                }
            }
            // Any message left is shown and flags the library changed, which forces the next
            // refresh to relist.
            if (message) {
                auto lib = write_library(*library);
                lib->say(std::move(message));
                lib->changed = true;
            }
        }
        // Either choice closes the menu, including rows past the first two.
        return OverlayReply::close();
    };
}

// ---- painting ----

void Browser::paint(cairo_t* canvas, const text::Transform& transform) const {
    const auto& theme = core::Theme::thread_default().colours;
    const float s = transform.scale;
    const Rect& r = layout_.rect;

    fill_rect(canvas, r, theme[0], transform);
    search_field_->paint(canvas, transform);
    if (search_field_->text().empty())
        draw_dialog_label(canvas, "Search", layout_.placeholder_x, layout_.search_field, theme[3],
                          transform);
    core::paint_close_box(canvas, layout_.close_box, pointer_.close_hover, transform);
    folder_list_->paint(canvas, transform);
    preset_list_->paint(canvas, transform);

    // The "more" icons appear only for rows that also answer a press on their box: user presets
    // and named folders.
    if (!pointer_.drag.active) {
        if (const auto row = pointer_.preset_hover;
            row && *row < preset_rows_.size() && preset_rows_[*row].place.is_user())
            draw_more_icon(canvas, more_icon_centre(*preset_list_, *row).x,
                           more_icon_centre(*preset_list_, *row).y, theme[2], transform);
        if (const auto row = pointer_.folder_hover;
            row && *row < folder_rows_.size() && folder_rows_[*row].is_named_folder())
            draw_more_icon(canvas, more_icon_centre(*folder_list_, *row).x,
                           more_icon_centre(*folder_list_, *row).y, theme[2], transform);
    }

    std::optional<std::string> status;
    // When the library is locked elsewhere the strip stays empty this frame; an absent message
    // falls back to the store's note.
    if (auto lib = library_->try_read()) {
        status = (*lib)->message;
        if (!status) status = (*lib)->store.note();
    }
    if (status) {
        // A message too long for the strip ends in an ellipsis, as the editor's do.
        const Rect strip = status_strip();
        const std::string shown = text::TextRenderer::thread_init().fit_text(
            *status, SIZE, s, strip.x + strip.w - layout_.status_x);
        draw_dialog_label(canvas, shown, layout_.status_x, strip, theme[2], transform);
    }

    for (size_t i = 0; i < buttons_.size(); ++i) {
        const Rect& b = buttons_[i];
        if (pointer_.button_hover == i) fill_rect(canvas, b, theme[5], transform);
        // A 1 / s stroke stays one device pixel wide at any scale.
        stroke_rect(canvas, b, theme[1], 1.0f / s, transform);
        text::TextRenderer& renderer = text::TextRenderer::thread_init();
        const std::string label = renderer.fit_text(labels_[i], SIZE, s, b.w);
        const float tw = renderer.text_width(label, SIZE, s);
        draw_dialog_label(canvas, label, b.x + b.w / 2 - tw / 2, b, theme[2], transform);
    }

    // Drawn after everything else so the label and the target outline lie over the lists and
    // buttons.
    if (pointer_.drag.active) {
        const PresetRow& dragged = pointer_.drag.preset;
        if (const auto target = drop_target(dragged, pointer_.drag.point))
            stroke_rect(canvas, drop_target_outline(target->row), DROP_OUTLINE, 2.0f, transform);
        const Rect box = drag_label_rect(dragged.name, pointer_.drag.point, s);
        fill_rect(canvas, box, theme[0], transform);
        stroke_rect(canvas, box, theme[1], 1.0f / s, transform);
        draw_dialog_label(canvas, dragged.name, box.x + 6, box, theme[2], transform);
    }
    stroke_rect(canvas, r, theme[1], 1.0f / s, transform);
}

std::string Browser::describe() const {
    // A one-line text of the browser's state; scroll, selection, search and message are added only
    // when present or non-zero.
    std::string out = "browser " + describe_rect(layout_.rect) + " at " + place_text(selected_) +
                      " folders " + std::to_string(folder_rows_.size());
    if (folder_list_->scroll() != 0.0f) out += " scroll " + number_text(folder_list_->scroll());
    out += " presets " + std::to_string(preset_rows_.size());
    if (preset_list_->scroll() != 0.0f) out += " scroll " + number_text(preset_list_->scroll());
    if (const auto row = preset_list_->selected()) out += " selected " + std::to_string(*row);
    if (!search_.empty()) out += " search \"" + search_ + "\"";
    if (auto lib = library_->try_read(); lib && (*lib)->message)
        out += " message \"" + *(*lib)->message + "\"";
    return out;
}

// An editor state member, here beside the browser it builds and whose listing it takes.
std::unique_ptr<Overlay> EditorState::open_browser() {
    // Without a store there is nothing to browse and no browser is made.
    if (!presets_.store()) return nullptr;
    auto browser =
        std::make_unique<Browser>(modal_rect(layout_), presets_.store(), presets_.factory(), *this);
    // The folder as it is now, which the next refresh shows when the editor's preset followed.
    (void)browser->hand_listing(presets_);
    return browser;
}

}  // namespace tessiline
