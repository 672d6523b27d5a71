/*
 * Reads configuration-style text line by line and builds line-numbered error messages. TextLines
 * hands out numbered lines, skipping a leading UTF-8 byte order mark and dropping a carriage
 * return before each line feed. split_key_value cuts a line at its first '#' and first '='. The
 * message helpers prefix "line N: " and quote values, shortening long ones to an excerpt that ends
 * in an ellipsis.
 */
#include "tessiline/src/text_lines.hpp"

#include "tessiline/src/preset_number.hpp"
#include "tessiline/src/unicode.hpp"
#include "tessiline/src/utf8.hpp"

namespace tessiline {
namespace {

constexpr size_t EXCERPT_BYTES = 80;

}  // namespace

TextLines::TextLines(std::string_view text) : text_(text) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    // Only a mark at the very start is skipped, and it does not count as a line.
    if (text_.starts_with(BOM)) at_ = BOM.size();
}

std::optional<TextLine> TextLines::next() {
    // Empty text yields no line, and a final "\n" yields no empty line after it.
    if (at_ >= text_.size()) return std::nullopt;
    size_t end = text_.find('\n', at_);
    const bool has_lf = end != std::string_view::npos;
    if (!has_lf) end = text_.size();
    std::string_view line = text_.substr(at_, end - at_);
    at_ = has_lf ? end + 1 : text_.size();
    // The carriage return is dropped only before a line feed, so a last line without one keeps a
    // trailing "\r".
    if (has_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return TextLine{++number_, line};
}

KeyValueLine split_key_value(std::string_view line) {
    KeyValueLine out;
    // Everything from the first '#' on is dropped, even inside a value. Without '=' the result has
    // has_equals false.
    out.content = trim_white_space(line.substr(0, line.find('#')));
    const size_t equals = out.content.find('=');
    if (equals == std::string_view::npos) return out;
    out.has_equals = true;
    out.key = trim_white_space(out.content.substr(0, equals));
    out.value = trim_white_space(out.content.substr(equals + 1));
    return out;
}

std::optional<std::string> check_supported_number(size_t line, std::string_view value,
                                                  uint32_t supported, std::string_view what,
                                                  std::string_view word) {
    const auto number = read_preset_unsigned(value);
    if (number && *number == supported) return std::nullopt;
    return line_message(
        line, concat(what, " ", quote_for_message(value), " is not supported (this build reads ",
                     word, " ", std::to_string(supported), ")"));
}

std::string line_message(size_t line, std::string_view what) {
    return concat("line ", std::to_string(line), ": ", what);
}

std::string excerpt_for_message(std::string_view text) {
    if (text.size() <= EXCERPT_BYTES) return std::string(text);
    // Texts over 80 bytes keep the prefix utf8_prefix_length gives for 80 bytes.
    std::string cut(text.substr(0, utf8_prefix_length(text, EXCERPT_BYTES)));
    cut += "\u2026";
    return cut;
}

std::string quote_for_message(std::string_view text) {
    return concat("\"", excerpt_for_message(text), "\"");
}

std::string typographic_quote(std::string_view text) { return concat("\u201c", text, "\u201d"); }

}  // namespace tessiline
