/*
 * Right-clicking the preset browser opens a three-row menu over a user preset or a two-row menu
 * over a named folder, and each choice replaces that menu with a rename field, a "Move to…" list
 * or a delete confirmation. Each step is a lambda that captures only its step value: the shared
 * library, the identity and the rects taken when the menu opened, never the browser itself. The
 * last step goes through store_step and then moves the editor's preset tracking to the new name,
 * the new place or nowhere. Only a successful move, or a rename of the selected folder, sets
 * pending_place.
 */
#include "tessiline/src/browser_menus.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/list.hpp"
#include "tessiline/src/text_lines.hpp"

namespace tessiline {

namespace {

using core::Point;
using core::Rect;

// Taken from List so that the heights worked out here match the rows List draws.
constexpr float ROW = List::ROW_HEIGHT;

// The store's listing as the steps see it; a store that cannot list gives nothing (the browser
// says why at its next refresh).
std::vector<PresetFolder> listing_of(BrowserLibraryCell& library) {
    // A failed borrow means something else holds the library, which breaks a rule, so it throws
    // rather than returning an empty listing.
    auto lib = library.try_read();
    if (!lib)
        throw base::RuleError("the browser's library is in use; it is never held across calls");
    // The RuleError clause comes first so that rule breaks pass through. Any other std::exception
    // from the store becomes an empty listing: the move menu then offers no targets and the folder
    // question counts zero presets.
    try {
        return (*lib)->store.list();
    } catch (const base::RuleError&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

// One store call with the library written; the outcome becomes the message (none on success)
// and the browser rebuilds at its next refresh, also after a failure.
template <typename Call>
Status store_step(BrowserLibraryCell& library, Call&& call) {
    // The write borrow lasts until this function returns, so callers may borrow again after it.
    // The changed flag is set even on failure, so the next refresh rebuilds from what the store
    // really holds.
    auto lib = write_library(library);
    Status done = call(lib->store);
    lib->say(done);
    lib->changed = true;
    return done;
}

}  // namespace

// Example: with an 800×600 area and an anchor at x 790, x is min(790, 800 − 2 − 150 = 648), giving
// 648. When the menu fits neither below nor above the anchor, y is clamped to 2 and the menu may
// run past the bottom.
Rect context_menu_rect(Point anchor, uint64_t rows, std::pair<float, float> area) {
    const auto [aw, ah] = area;
    const float h = ROW * static_cast<float>(rows) + 6.0f;
    const float x = std::max(2.0f, std::min(anchor.x, aw - 2.0f - CONTEXT_MENU_WIDTH));
    const float y = ah - 2.0f >= anchor.y + h ? anchor.y : std::max(2.0f, anchor.y - h);
    return {x, y, CONTEXT_MENU_WIDTH, h};
}

const PresetFolder* find_folder_entry(std::span<const PresetFolder> listing,
                                      std::string_view folder) {
    // The root entry has no folder, so it never matches.
    for (const PresetFolder& entry : listing)
        if (entry.folder && *entry.folder == folder) return &entry;
    return nullptr;
}

std::string delete_folder_question(std::string_view folder, size_t presets) {
    const std::string quoted = typographic_quote(folder);
    // Zero also covers a folder that is missing from the listing.
    if (presets == 0) return concat("Delete ", quoted, "?");
    if (presets == 1) return concat("Delete ", quoted, " and its preset?");
    return concat("Delete ", quoted, " and its ", std::to_string(presets), " presets?");
}

// ---- opening ----

Rect Browser::confirm_rect() const {
    // One box for every confirmation the browser opens, 260 by 74, placed by centre_box from the
    // layout and the editor's area.
    return centre_box(layout_.rect, 260.0f, 74.0f, area_.first, area_.second);
}

Browser::FolderStep Browser::folder_step(std::string folder, uint64_t folder_row,
                                         bool follow) const {
    // The rects are taken now, so the later steps appear where the row was when the menu opened.
    return {std::move(folder), folder_row_rect(folder_row), confirm_rect(), follow, library_};
}

// A preset row under the point wins over a folder row. Anywhere else, only a repaint is returned
// and no menu opens.
OverlayReply Browser::open_context_menu(Point p) {
    if (const auto row = preset_row_at(p)) {
        const PresetRow& preset = preset_rows_[*row];
        // Factory presets cannot be renamed, moved or deleted, so they get no menu.
        if (!preset.place.is_user()) return OverlayReply::repaint();
        PresetStep step{preset.id(),    preset.place, preset_row_rect(*row), p, area_,
                        confirm_rect(), library_};
        return OverlayReply::push(
            std::make_unique<List>(context_menu_rect(p, 3, area_),
                                   std::vector<std::string>{"Rename", "Move to\u2026", "Delete"},
                                   preset_menu_choice(std::move(step))));
    }
    if (const auto row = folder_row_at(p)) {
        const FolderRow& folder = folder_rows_[*row];
        // Headers, the root and the new-folder row get no menu.
        if (!folder.is_named_folder()) return OverlayReply::repaint();
        // follow is true only when this folder is the selected place, so renaming it selects the
        // folder again under its new name.
        FolderStep step = folder_step(*folder.place.folder, *row, folder.place == selected_);
        return OverlayReply::push(std::make_unique<List>(
            context_menu_rect(p, 2, area_), std::vector<std::string>{"Rename", "Delete"},
            folder_menu_choice(std::move(step))));
    }
    return OverlayReply::repaint();
}

// Row indexes follow the label order pushed in open_context_menu. An unknown row just closes the
// menu.
List::Choose Browser::preset_menu_choice(PresetStep step) {
    return [step = std::move(step)](uint64_t row, EditorState&) {
        switch (row) {
            case 0:
                return OverlayReply::replace(rename_preset_field(step));
            case 1:
                return OverlayReply::replace(move_to_menu(step));
            case 2:
                return OverlayReply::replace(confirm_delete_preset(step));
            default:
                return OverlayReply::close();
        }
    };
}

// Rows 0 and 1 match the labels "Rename" and "Delete"; any other row closes the menu.
List::Choose Browser::folder_menu_choice(FolderStep step) {
    return [step = std::move(step)](uint64_t row, EditorState&) {
        switch (row) {
            case 0:
                return OverlayReply::replace(rename_folder_field(step));
            case 1:
                return OverlayReply::replace(confirm_delete_folder(step));
            default:
                return OverlayReply::close();
        }
    };
}

// The field opens with the current name. The commit captures the library, id and place rather than
// the browser.
std::unique_ptr<Overlay> Browser::rename_preset_field(const PresetStep& step) {
    auto field = std::make_unique<TextField>(
        step.rename_rect, step.id.name, rename_preset_commit(step.library, step.id, step.place));
    field->set_label("Preset Name");
    return field;
}

std::unique_ptr<Overlay> Browser::rename_folder_field(const FolderStep& step) {
    auto field =
        std::make_unique<TextField>(step.rename_rect, step.folder,
                                    rename_folder_commit(step.library, step.folder, step.follow));
    field->set_label("Folder Name");
    return field;
}

std::unique_ptr<Overlay> Browser::confirm_delete_preset(const PresetStep& step) {
    return open_confirm_dialog(step.confirm_rect,
                               concat("Delete ", typographic_quote(step.id.name), "?"), "Delete",
                               delete_preset_confirmed(step.library, step.id, step.place));
}

// The count comes from a fresh listing made when the confirmation opens, not when the user
// confirms.
std::unique_ptr<Overlay> Browser::confirm_delete_folder(const FolderStep& step) {
    const std::vector<PresetFolder> listing = listing_of(*step.library);
    const PresetFolder* entry = find_folder_entry(listing, step.folder);
    return open_confirm_dialog(step.confirm_rect,
                               delete_folder_question(step.folder, entry ? entry->names.size() : 0),
                               "Delete", delete_folder_confirmed(step.library, step.folder));
}

std::unique_ptr<Overlay> Browser::move_to_menu(const PresetStep& step) {
    std::vector<std::optional<std::string>> targets;
    std::vector<std::string> labels;
    for (const PresetFolder& entry : listing_of(*step.library)) {
        // The preset's own folder is left out; two roots compare equal, so a root preset is not
        // offered the root either.
        if (entry.folder == step.id.folder) continue;
        // targets and labels grow together, so a list row indexes the same target.
        targets.push_back(entry.folder);
        labels.emplace_back(entry.folder ? *entry.folder : std::string(ROOT_FOLDER_LABEL));
    }
    // As many rows as fit the editor's area; the list scrolls through the rest.
    const float room = std::floor((step.area.second - 4.0f - 6.0f) / ROW);
    // At least one row, even in an area too short for one.
    const uint64_t fit = room >= 1.0f ? static_cast<uint64_t>(room) : 1;
    // At least one row high even with no targets, and never taller than fits.
    const uint64_t shown = std::min<uint64_t>(std::max<size_t>(targets.size(), 1), fit);
    return std::make_unique<List>(context_menu_rect(step.origin, shown, step.area),
                                  std::move(labels), move_to_choice(std::move(targets), step));
}

List::Choose Browser::move_to_choice(std::vector<std::optional<std::string>> targets,
                                     PresetStep step) {
    return [targets = std::move(targets), step = std::move(step)](uint64_t row,
                                                                  EditorState& state) {
        // A row past the targets closes the menu without calling the store.
        if (row >= targets.size()) return OverlayReply::close();
        const std::optional<std::string>& target = targets[row];
        const Status moved = store_step(
            *step.library, [&](PresetStore& store) { return store.move_preset(step.id, target); });
        if (moved) {
            // The store keeps the folder's own letters: the target is a listed folder.
            state.presets().follow_stored_preset(
                step.place.preset_place(), step.id.name,
                std::pair(PresetPlace::user(target), step.id.name));
            // A separate borrow after store_step has released its own; the browser selects the
            // target folder at its next refresh.
            write_library(*step.library)->pending_place = BrowserPlace::user(target);
        }
        return OverlayReply::close();
    };
}

// ---- the final steps ----

TextField::Commit rename_preset_commit(SharedBrowserLibrary library, PresetId id,
                                       BrowserPlace place) {
    return [library = std::move(library), id = std::move(id), place = std::move(place)](
               std::string text, EditorState& state) {
        // The store gets the text as typed.
        const Status renamed =
            store_step(*library, [&](PresetStore& store) { return store.rename_preset(id, text); });
        // On failure the field does not close; store_step has already written the failure message.
        if (!renamed) return OverlayReply::repaint();
        // The store took the cleaned name; so does the editor.
        Outcome<std::string> name = check_preset_name(text);
        // The editor's current preset is followed from its old name to the new one in the same
        // place.
        state.presets().follow_stored_preset(
            place.preset_place(), id.name,
            std::pair(place.preset_place(), name ? std::move(*name) : text));
        return OverlayReply::close();
    };
}

TextField::Commit rename_folder_commit(SharedBrowserLibrary library, std::string old_name,
                                       bool follow) {
    return [library = std::move(library), old_name = std::move(old_name), follow](
               std::string text, EditorState& state) {
        const Status renamed = store_step(
            *library, [&](PresetStore& store) { return store.rename_folder(old_name, text); });
        // Failure keeps the field and its message, as with presets.
        if (!renamed) return OverlayReply::repaint();
        Outcome<std::string> checked = check_folder_name(text);
        const std::string name = checked ? std::move(*checked) : text;
        state.presets().follow_stored_folder(old_name, name);
        // Only a rename of the selected folder moves the browser's selection.
        if (follow) write_library(*library)->pending_place = BrowserPlace::user(name);
        return OverlayReply::close();
    };
}

ConfirmDialog::Confirm delete_preset_confirmed(SharedBrowserLibrary library, PresetId id,
                                               BrowserPlace place) {
    return [library = std::move(library), id = std::move(id),
            place = std::move(place)](EditorState& state) {
        const Status deleted =
            store_step(*library, [&](PresetStore& store) { return store.delete_preset(id); });
        if (deleted) {
            // nullopt tells the editor the preset is gone.
            state.presets().follow_stored_preset(place.preset_place(), id.name, std::nullopt);
            // Replaces the empty success message that store_step wrote with an Info message naming
            // the preset.
            write_library(*library)->say(concat("Deleted ", typographic_quote(id.name)),
                                         StatusKind::Info);
        }
        return OverlayReply::close();
    };
}

ConfirmDialog::Confirm delete_folder_confirmed(SharedBrowserLibrary library, std::string folder) {
    return [library = std::move(library), folder = std::move(folder)](EditorState& state) {
        const Status deleted =
            store_step(*library, [&](PresetStore& store) { return store.delete_folder(folder); });
        if (deleted) {
            // nullopt tells the editor the folder and its presets are gone.
            state.presets().follow_stored_folder(folder, std::nullopt);
            write_library(*library)->say(concat("Deleted ", typographic_quote(folder)),
                                         StatusKind::Info);
        }
        return OverlayReply::close();
    };
}

}  // namespace tessiline
