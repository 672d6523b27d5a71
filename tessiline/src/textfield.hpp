#pragma once
// The framework's single-line text entry: pushed alone to rename a row, or embedded (the
// browser's search field, the Save Preset As dialog's name field). Text, caret and selection
// count Unicode scalar values; the text is UTF-8. It scrolls to keep the caret in view, edits by
// keys and pointer, pastes from the clipboard service and hands the finished text to a commit
// callback. When the editor offers a native text prompt, a polled field opens that instead and
// takes no keys itself. Main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessiline/src/overlay.hpp"
#include "tessiline/src/services.hpp"

namespace tessiline {

class TextField final : public Overlay {
public:
    // Called with a copy of the text and the editor state; its reply is the field's reply.
    using Commit = std::function<OverlayReply(std::string text, EditorState& state)>;

    // Edits never make the text longer than this many characters.
    static constexpr uint64_t MAX_CHARS = 64;

    // The initial text as given (invalid UTF-8 becomes U+FFFD), wholly selected (caret at the
    // end, anchor 0) so typing replaces it; label "Name"; scroll 0; measure scale 1.
    TextField(core::Rect rect, std::string_view initial, Commit commit);

    // ---- contents ----
    const std::string& text() const { return text_; }
    uint64_t char_count() const { return bounds_.size() - 1; }
    const std::string& label() const { return label_; }
    void set_label(std::string label) { label_ = std::move(label); }
    uint64_t caret() const { return caret_; }
    uint64_t anchor() const { return anchor_; }
    uint64_t selection_start() const { return std::min(caret_, anchor_); }
    uint64_t selection_end() const { return std::max(caret_, anchor_); }
    float scroll() const { return scroll_; }
    const core::Rect& rect() const { return rect_; }
    bool prompt_opened() const { return prompt_opened_; }
    bool has_pending_prompt() const { return pending_prompt_.has_value(); }
    bool selecting() const { return selecting_; }

    // ---- edits ----
    // Removes the selected characters; caret and anchor go to the selection start. Whether
    // anything was selected.
    bool delete_selection();
    // Ignores characters below 32 and from 127 to 159 (and anything that is no Unicode scalar
    // value). With nothing selected and MAX_CHARS characters, does nothing; else replaces the
    // selection with the character.
    void insert_char(char32_t c);
    // Replaces the selection with the text trimmed of white space at both ends, control
    // characters as spaces, cut where the field holds MAX_CHARS; keeps the caret visible.
    void paste(std::string_view text);
    // The first MAX_CHARS characters; caret at the end, anchor 0, scroll 0.
    void set_text(std::string_view text);
    // The clipboard service's text; none without a service or text.
    std::optional<std::string> read_clipboard(const EditorState& state) const;
    // With a text-prompt service: from now on the field takes no keys, and a prompt with the
    // label and the text opens unless one is pending. Whether the editor offers a prompt.
    bool open_prompt(EditorState& state);
    // The pending prompt's answer once it came (a text, or none when cancelled), and the prompt
    // is dropped; nothing while it waits or when none is pending.
    std::optional<std::optional<std::string>> take_prompt_answer();

    // ---- measuring (points, 11-point text at the measure scale) ----
    // The width of the first i characters.
    float caret_x(uint64_t i) const;
    // The character boundary nearest to a pointer x; the smaller one on a tie.
    uint64_t nearest_boundary(float px) const;
    // Scrolls so that the caret lies in the visible width w - 12, never past the text's end.
    void keep_caret_visible();

    // ---- the Overlay operations ----
    core::Rect bounds() const override { return rect_; }
    // Measures again (and keeps the caret visible) first when the device scale changed.
    void paint(cairo_t* canvas, const text::Transform& transform) const override;
    CursorKind cursor_at(float, float) const override { return 7; }
    OverlayReply handle_event(const core::InputEvent& event, EditorState& state) override;
    bool takes_keys() const override { return !prompt_opened_; }
    // The native prompt: opens it, then takes its answer. A cancelled prompt closes the field;
    // an answer becomes the text and is committed (a commit that keeps the field open gets a
    // fresh prompt on the next poll).
    OverlayReply poll(EditorState& state) override;
    std::string describe() const override;

private:
    OverlayReply key(const core::InputEvent::KeyInput& key, EditorState& state);
    // Rebuilds the byte offset of every character boundary.
    void index_text();
    size_t byte_at(uint64_t position) const { return bounds_[position]; }
    void erase(uint64_t from, uint64_t to);
    // keep_caret_visible, also from paint.
    void scroll_to_caret() const;

    std::string text_;
    std::string label_ = "Name";
    Commit commit_;
    core::Rect rect_;
    uint64_t caret_ = 0;
    uint64_t anchor_ = 0;
    std::optional<PromptHandle> pending_prompt_;
    // Painting may measure again at a new scale, which moves the scroll.
    mutable float scroll_ = 0.0f;
    mutable float measure_scale_ = 1.0f;
    bool selecting_ = false;
    bool prompt_opened_ = false;
    std::vector<size_t> bounds_{0};  // byte offset of boundaries 0 .. char count
};

}  // namespace tessiline
