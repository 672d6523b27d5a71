/*
 * A single-line text field that keeps its text as UTF-8 in text_ and, in bounds_, the byte offset
 * of every character boundary, so caret_ and anchor_ count characters while edits convert them to
 * bytes through byte_at. Each change to text_ must be followed by index_text before byte_at or
 * char_count is used again. Pointer events place the caret through nearest_boundary, which
 * measures prefixes with caret_x. Keys edit or move through key, and most changes then call
 * keep_caret_visible to adjust scroll_. poll drives the native prompt: open_prompt stops key
 * handling, take_prompt_answer collects the answer, and the answer is set and committed.
 */
#include "tessiline/src/textfield.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "tessiline-core/src/widget.hpp"
#include "tessiline-text/src/lib.hpp"
#include "tessiline-text/src/utf8.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/unicode.hpp"
#include "tessiline/src/utf8.hpp"
#include "tessiline/src/widget.hpp"

namespace tessiline {

namespace {

// Measuring and drawing in this file both use this one size, so measured widths match the painted
// text.
constexpr float SIZE = OVERLAY_TEXT_SIZE;

// Covers the C0 range, DEL and 128 to 159; for example tab (9) and U+0085 both count.
bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// (top, height) of the line box that text, selection and caret share.
std::pair<float, float> line_box(const core::Rect& r) {
    const auto [ascent, descent] = text::TextRenderer::thread_init().line_metrics(SIZE);
    const float height = ascent - descent;
    // Centres the line box vertically in r: with r.y 10, r.h 20 and a line height of 14, the top
    // is 10 + 10 - 7 = 13.
    return {r.y + r.h / 2.0f - height / 2.0f, height};
}

}  // namespace

// text_ is initialised before the body runs, so index_text indexes the sanitised text. Unlike
// set_text, nothing here cuts the text to MAX_CHARS.
TextField::TextField(core::Rect rect, std::string_view initial, Commit commit)
    : text_(utf8_sanitize(initial)), commit_(std::move(commit)), rect_(rect) {
    index_text();
    caret_ = char_count();
    anchor_ = 0;
}

void TextField::index_text() {
    // bounds_ always holds boundary 0 first. For "aé" (1 + 2 bytes) it becomes {0, 1, 3}, so
    // char_count is 2.
    bounds_.assign(1, 0);
    for (size_t i = 0; i < text_.size();) {
        (void)text::next_code_point(text_, i);
        bounds_.push_back(i);
    }
}

// ---- edits ----

void TextField::erase(uint64_t from, uint64_t to) {
    // from and to are character positions. bounds_ is rebuilt because every later offset shifts.
    // Callers place the caret themselves.
    text_.erase(byte_at(from), byte_at(to) - byte_at(from));
    index_text();
}

bool TextField::delete_selection() {
    const uint64_t a = selection_start(), b = selection_end();
    // The caret collapses to the selection start before erasing; that position stays valid because
    // characters before it are untouched.
    caret_ = anchor_ = a;
    if (a == b) return false;
    erase(a, b);
    return true;
}

void TextField::insert_char(char32_t c) {
    if (is_control(c) || !text::is_scalar_value(c)) return;
    // The limit is checked only with nothing selected. A selection holds at least one character,
    // and it is deleted first, so at 64 characters with 3 selected the result is 62.
    if (caret_ == anchor_ && char_count() >= MAX_CHARS) return;
    delete_selection();
    std::string bytes;
    text::append_utf8(bytes, c);
    text_.insert(byte_at(caret_), bytes);
    index_text();
    // c is one scalar value, so the caret moves exactly one character.
    caret_ = anchor_ = caret_ + 1;
}

void TextField::paste(std::string_view pasted) {
    delete_selection();
    // Trimming happens before control characters are replaced, so a tab at either end is trimmed
    // away, while an inner tab becomes a space.
    const std::string clean = utf8_sanitize(pasted);
    const std::string_view trimmed = trim_white_space(clean);
    // One insertion of what fits, as insert_char would take it character by character.
    std::string bytes;
    uint64_t count = char_count();
    // count starts from the length left after deleting the selection and rises once per appended
    // character. With 60 characters and "hello" pasted, h, e, l, l are appended and count stops at
    // 64.
    for (size_t i = 0; i < trimmed.size() && count < MAX_CHARS; ++count) {
        const char32_t c = text::next_code_point(trimmed, i);
        text::append_utf8(bytes, is_control(c) ? U' ' : c);
    }
    text_.insert(byte_at(caret_), bytes);
    // This must come before index_text: char_count still reports the old length here, so in the
    // example 64 - 60 = 4 characters were inserted.
    const uint64_t inserted = count - char_count();
    index_text();
    caret_ = anchor_ = caret_ + inserted;
    keep_caret_visible();
}

void TextField::set_text(std::string_view value) {
    text_ = utf8_sanitize(value);
    index_text();
    // bounds_ must describe the sanitised text before byte_at can be used. The cut at
    // byte_at(MAX_CHARS) falls on a character boundary.
    if (char_count() > MAX_CHARS) {
        text_.resize(byte_at(MAX_CHARS));
        index_text();
    }
    caret_ = char_count();
    anchor_ = 0;
    scroll_ = 0.0f;
}

std::optional<std::string> TextField::read_clipboard(const EditorState& state) const {
    if (!state.clipboard()) return std::nullopt;
    return state.clipboard()->read_text();
}

bool TextField::open_prompt(EditorState& state) {
    const std::shared_ptr<TextPrompt>& prompt = state.prompt();
    if (!prompt) return false;
    prompt_opened_ = true;
    // A prompt opens only when no handle is pending, so calling this on every poll does not stack
    // prompts. It receives the current label and text.
    if (!pending_prompt_) pending_prompt_.emplace(prompt->open(label_, text_));
    return true;
}

// ---- measuring ----

float TextField::caret_x(uint64_t i) const {
    // Clamping keeps byte_at inside bounds_. The width is measured at measure_scale_, the last
    // scale paint saw.
    const uint64_t n = std::min(i, char_count());
    return text::TextRenderer::thread_init().text_width(
        std::string_view(text_).substr(0, byte_at(n)), SIZE, measure_scale_);
}

uint64_t TextField::nearest_boundary(float px) const {
    // Beyond either end of the text the end is nearest; clamping first keeps huge positions
    // from swallowing the differences.
    const float target = std::clamp(px - (rect_.x + 6.0f) + scroll_, 0.0f, caret_x(char_count()));
    uint64_t best = 0;
    float best_distance = std::fabs(caret_x(0) - target);
    for (uint64_t i = 1; i <= char_count(); ++i) {
        const float d = std::fabs(caret_x(i) - target);
        // The strict comparison keeps the smaller boundary on a tie. With widths 0, 7, 14 and a
        // target of 10.5, the distances are 10.5, 3.5 and 3.5, so 1 is chosen.
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

void TextField::scroll_to_caret() const {
    // e is the visible width after a 6-point inset on each side. A caret left of the view scrolls
    // to the caret; a caret right of it is brought to the right edge.
    const float d = caret_x(caret_), e = rect_.w - 12.0f;
    if (scroll_ > d)
        scroll_ = d;
    else if (d > scroll_ + e)
        scroll_ = d - e;
    // Clamps to 0 .. text width - e, so no empty space shows past the end. For w 112, e is 100;
    // with a text 150 wide and the caret at its end, scroll becomes 50.
    scroll_ = std::max(0.0f, std::min(scroll_, std::max(0.0f, caret_x(char_count()) - e)));
}

void TextField::keep_caret_visible() { scroll_to_caret(); }

// ---- events ----

OverlayReply TextField::handle_event(const core::InputEvent& event, EditorState& state) {
    using core::InputEvent;
    // The caret and the selection follow the primary button alone.
    if (is_other_button(event)) return OverlayReply::none();
    return std::visit(
        [&](const auto& e) -> OverlayReply {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, InputEvent::Press>) {
                // A point that is no number places nothing.
                if (!std::isfinite(e.pos.x)) return OverlayReply::none();
                // A shifted press keeps the old anchor and so extends the selection. selecting_
                // lets later moves drag the caret.
                caret_ = nearest_boundary(e.pos.x);
                if (!e.mods.shift) anchor_ = caret_;
                selecting_ = true;
                keep_caret_visible();
                return OverlayReply::repaint();
            } else if constexpr (std::is_same_v<E, InputEvent::Move>) {
                if (!selecting_ || !std::isfinite(e.pos.x)) return OverlayReply::none();
                caret_ = nearest_boundary(e.pos.x);
                keep_caret_visible();
                // Only the field's own rectangle is reported for repainting while dragging.
                return OverlayReply::damage_rects({rect_});
            } else if constexpr (std::is_same_v<E, InputEvent::Release> ||
                                 std::is_same_v<E, InputEvent::Cancel>) {
                // Losing the pointer ends a selection too, so no later move extends it.
                selecting_ = false;
                return OverlayReply::none();
            } else if constexpr (std::is_same_v<E, InputEvent::KeyInput>) {
                return key(e, state);
            } else {
                return OverlayReply::none();
            }
        },
        event.data);
}

OverlayReply TextField::key(const core::InputEvent::KeyInput& e, EditorState& state) {
    using core::NamedKey;
    // With a native prompt the keys are the prompt's.
    if (!e.pressed || prompt_opened_) return OverlayReply::none();
    const bool shortcut = e.mods.control || e.mods.command;
    if (!e.key.is_named()) {
        const auto c = static_cast<char32_t>(e.key.code);
        if (!shortcut) {
            insert_char(c);
        } else if ((c == U'a' || c == U'A') && e.mods.command) {
            anchor_ = 0;
            caret_ = char_count();
        } else if (c == U'v' || c == U'V') {
            const std::optional<std::string> pasted = read_clipboard(state);
            // Without clipboard text nothing changes and no repaint is asked for.
            if (!pasted) return OverlayReply::none();
            paste(*pasted);
        } else {
            return OverlayReply::none();
        }
        keep_caret_visible();
        return OverlayReply::repaint();
    }

    const uint64_t end = char_count();
    const bool has_selection = caret_ != anchor_;
    // Named keys carry codes offset by NAMED_BASE.
    switch (static_cast<NamedKey>(e.key.code - core::Key::NAMED_BASE)) {
        case NamedKey::Enter:
            // The commit gets a copy of the text, and its reply is returned as it is, without
            // scrolling.
            return commit_ ? commit_(text_, state) : OverlayReply::none();
        case NamedKey::Backspace:
            // Either a selection is removed, or the character before the caret is. erase runs
            // before the caret moves back.
            if (!delete_selection() && caret_ > 0) {
                erase(caret_ - 1, caret_);
                caret_ = anchor_ = caret_ - 1;
            }
            break;
        case NamedKey::Delete:
            // end was computed before delete_selection, but it is used only when nothing was
            // deleted, so it is still accurate.
            if (!delete_selection() && caret_ < end) erase(caret_, caret_ + 1);
            break;
        case NamedKey::Home:
        // In a single line, up and down act as Home and End.
        case NamedKey::ArrowUp:
            caret_ = 0;
            if (!e.mods.shift) anchor_ = caret_;
            break;
        case NamedKey::End:
        case NamedKey::ArrowDown:
            caret_ = end;
            if (!e.mods.shift) anchor_ = caret_;
            break;
        case NamedKey::ArrowLeft:
            // Without shift, an arrow collapses an existing selection to its edge instead of
            // moving from the caret.
            if (has_selection && !e.mods.shift) {
                caret_ = anchor_ = selection_start();
            } else {
                if (caret_ > 0) --caret_;
                if (!e.mods.shift) anchor_ = caret_;
            }
            break;
        case NamedKey::ArrowRight:
            if (has_selection && !e.mods.shift) {
                caret_ = anchor_ = selection_end();
            } else {
                if (caret_ < end) ++caret_;
                if (!e.mods.shift) anchor_ = caret_;
            }
            break;
        default:
            return OverlayReply::none();
    }
    keep_caret_visible();
    return OverlayReply::repaint();
}

std::optional<std::optional<std::string>> TextField::take_prompt_answer() {
    // Outer empty means no answer yet, or no prompt pending; inner empty means cancelled.
    if (!pending_prompt_) return std::nullopt;
    // A prompt without a slot can never answer: it counts as cancelled.
    std::optional<std::optional<std::string>> answer =
        pending_prompt_->slot ? pending_prompt_->slot->take()
                              : std::optional<std::optional<std::string>>(std::in_place);
    // Dropping the handle closes the prompt window when it is still there.
    if (answer) pending_prompt_.reset();
    return answer;
}

OverlayReply TextField::poll(EditorState& state) {
    // Called on every poll. After an answer has been taken and the handle dropped, this opens a
    // fresh prompt.
    open_prompt(state);
    std::optional<std::optional<std::string>> answer = take_prompt_answer();
    if (!answer) return OverlayReply::none();
    if (!*answer) return OverlayReply::close();
    // set_text cuts the answer to MAX_CHARS, so the commit sees the cut text.
    set_text(**answer);
    OverlayReply reply = commit_ ? commit_(text_, state) : OverlayReply::none();
    if (reply.is_action()) return reply;
    return OverlayReply::repaint();
}

// ---- painting ----

void TextField::paint(cairo_t* canvas, const text::Transform& transform) const {
    const float s = transform.scale;
    // measure_scale_ is updated before scroll_to_caret, so the scroll is recomputed with widths
    // measured at the new scale.
    if (std::fabs(s - measure_scale_) > 1.1920929e-7f) {
        measure_scale_ = s;
        scroll_to_caret();
    }
    const auto& theme = core::Theme::thread_default().colours;
    const core::Rect& r = rect_;
    const auto [box_top, box_height] = line_box(r);
    const float start = r.x + 6.0f - scroll_;
    // The clip edges sit 5 points in, one point outside the text's 6-point inset.
    const float left = r.x + 5.0f, right = r.x + r.w - 5.0f;

    fill_overlay_panel(canvas, r, transform);
    if (caret_ != anchor_) {
        // The highlight is clamped to the visible span and skipped when it lies wholly outside it.
        const float x0 = std::max(left, start + caret_x(selection_start()));
        const float x1 = std::min(right, start + caret_x(selection_end()));
        if (x1 > x0)
            core::paint_theme_rect(canvas, {x0, box_top, x1 - x0, box_height}, theme[6], transform);
    }
    const auto [ascent, descent] = text::TextRenderer::thread_init().line_metrics(SIZE);
    draw_canvas_text(canvas, text_, start, box_top + ascent, text_style(theme[2], SIZE), transform,
                     text::ClipRect{left, r.y, right, r.y + r.h});
    // Snaps the caret to a device pixel, and its width is one device pixel. At scale 2, x 10.3
    // becomes 20.6, then 21, then 10.5, with width 0.5.
    const float c = std::round((start + caret_x(caret_)) * s) / s;
    if (left <= c && c <= right)
        core::paint_theme_rect(canvas, {c, box_top, 1.0f / s, box_height}, theme[2], transform);
    stroke_overlay_panel(canvas, r, transform);
}

std::string TextField::describe() const {
    // The text is placed between quotes with no escaping.
    std::string out = "text field " + describe_rect(rect_) + " \"" + text_ + "\" caret " +
                      std::to_string(caret_) + " anchor " + std::to_string(anchor_);
    if (prompt_opened_) out += " prompt";
    return out;
}

}  // namespace tessiline
