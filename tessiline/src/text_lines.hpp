#pragma once
// Line-by-line reading of preset and library texts, and the quoting of their error messages.
// Pure; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessiline {

// The parts joined into one text.
template <typename... Parts>
std::string concat(const Parts&... parts) {
    std::string out;
    out.reserve((std::string_view(parts).size() + ...));
    (out.append(std::string_view(parts)), ...);
    return out;
}

struct TextLine {
    size_t number;          // from 1, blank and comment lines counted
    std::string_view text;  // without its LF, and without a CR just before the LF
};

// LF ends a line; a last line without LF still counts. A UTF-8 byte-order mark at the start
// (many editors write one) is no part of the first line.
class TextLines {
public:
    explicit TextLines(std::string_view text);
    std::optional<TextLine> next();

private:
    std::string_view text_;
    size_t at_ = 0;
    size_t number_ = 0;
};

// A `key = value` line as both readers see it: the content is the part before the first "#",
// trimmed (empty for blank and comment lines); key and value are the trimmed parts around the
// content's first "=", when it has one.
struct KeyValueLine {
    std::string_view content;
    bool has_equals = false;
    std::string_view key;
    std::string_view value;
};
KeyValueLine split_key_value(std::string_view line);

// Whether a number line names the one number this build reads ("+" and leading zeros allowed);
// else the message "line {}: {what} \"{value}\" is not supported (this build reads {word} {})".
std::optional<std::string> check_supported_number(size_t line, std::string_view value,
                                                  uint32_t supported, std::string_view what,
                                                  std::string_view word);

// "line {}: {}".
std::string line_message(size_t line, std::string_view what);

// A text as a message quotes it: long texts are cut (whole UTF-8 sequences) and end in "…",
// since a line of a damaged file may be megabytes long.
std::string excerpt_for_message(std::string_view text);
// The excerpt in ASCII double quotes.
std::string quote_for_message(std::string_view text);
// A text in typographic quotes: “…”.
std::string typographic_quote(std::string_view text);

}  // namespace tessiline
