#include "tessiline/src/text_lines.hpp"

#include "tessiline/src/utf8.hpp"

namespace tessiline {
namespace {

constexpr size_t EXCERPT_BYTES = 80;

}  // namespace

std::optional<TextLine> TextLines::next() {
    if (at_ >= text_.size()) return std::nullopt;
    size_t end = text_.find('\n', at_);
    const bool has_lf = end != std::string_view::npos;
    if (!has_lf) end = text_.size();
    std::string_view line = text_.substr(at_, end - at_);
    at_ = has_lf ? end + 1 : text_.size();
    if (has_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return TextLine{++number_, line};
}

std::string line_message(size_t line, std::string_view what) {
    return concat("line ", std::to_string(line), ": ", what);
}

std::string excerpt_for_message(std::string_view text) {
    if (text.size() <= EXCERPT_BYTES) return std::string(text);
    std::string cut(text.substr(0, utf8_prefix_length(text, EXCERPT_BYTES)));
    cut += "\u2026";
    return cut;
}

std::string quote_for_message(std::string_view text) {
    return concat("\"", excerpt_for_message(text), "\"");
}

std::string typographic_quote(std::string_view text) { return concat("\u201c", text, "\u201d"); }

}  // namespace tessiline
