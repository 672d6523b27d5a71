/*
 * Turns a script's text into actions, one for each line that is neither blank nor a comment.
 * parse_script splits the text into lines, trims a trailing carriage return and leading blanks,
 * and hands each line to action_of. action_of reads words through a single Words cursor, using
 * helpers that throw LineError; parse_script catches the error and prefixes the line number. Each
 * helper consumes words as it goes, so the order of the calls in action_of is the order of the
 * words on a line. Controls and parameters are looked up in the editor state while parsing, so the
 * actions carry indexes and ids rather than names.
 */
#include "tools/gui_script/src/script.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "tessiline-text/src/utf8.hpp"
#include "tools/host_support/src/host_error.hpp"
#include "tools/host_support/src/name_match.hpp"

namespace polymobbet::gui_script {

using tessiline::core::NamedKey;

namespace {

// A line that does not read: the reason, without the line number.
struct LineError {
    std::string reason;
};

std::string quoted(std::string_view text) {
    std::string out(1, '"');
    out += host::printable(std::string(text));
    out += '"';
    return out;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The words of a line and where the text after each word starts.
class Words {
public:
    // Skipping leading blanks here, and after each word in next, keeps at_ on the start of a word
    // or on the end of the line; done, peek and next all rely on that.
    explicit Words(std::string_view line) : line_(line) { skip_space(); }

    bool done() const { return at_ == line_.size(); }
    // At the end of the line this returns an empty view, so modifiers and button match nothing and
    // stop without failing.
    std::string_view peek() const {
        size_t end = at_;
        while (end < line_.size() && !is_space(line_[end])) ++end;
        return line_.substr(at_, end - at_);
    }
    // At the end of the line this returns an empty word and moves nothing; "pass-through" with no
    // argument reaches its "needs on or off" error this way.
    std::string_view next() {
        const std::string_view word = peek();
        at_ += word.size();
        skip_space();
        return word;
    }
    // What is left of the line, trailing white space dropped.
    std::string_view rest() {
        std::string_view r = line_.substr(at_);
        while (!r.empty() && is_space(r.back())) r.remove_suffix(1);
        // Consumes the whole line, so done holds afterwards and a finish call after rest never
        // rejects anything.
        at_ = line_.size();
        return r;
    }

private:
    void skip_space() {
        while (at_ < line_.size() && is_space(line_[at_])) ++at_;
    }
    std::string_view line_;
    size_t at_ = 0;
};

// Returns -1 for any other character, so a caller can test both digits of \xHH with one check.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A double-quoted text with its escapes, or the text as it stands.
std::string text_argument(std::string_view raw) {
    // The text counts as quoted only when it starts with a quote; a"b is kept as it stands. An
    // empty rest gives an empty string, which each caller rejects with its own message.
    if (raw.empty() || raw.front() != '"') return std::string(raw);
    std::string out;
    size_t i = 1;
    // i walks the bytes after the opening quote, and the loop only exits at the closing quote, so
    // i points at that quote afterwards; each escape leaves i on its own last byte before the
    // loop's ++i.
    for (;; ++i) {
        if (i >= raw.size()) throw LineError{"the quoted text has no closing quote"};
        const char c = raw[i];
        if (c == '"') break;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= raw.size()) throw LineError{"the quoted text ends in a lone backslash"};
        switch (raw[i]) {
            case '"':
            case '\\':
                out += raw[i];
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                // A digit is read only when it is there, so a \x4 at the end fails instead of
                // reading past raw; \x41 gives 4*16+1 = 65, appended as one byte, with i moved
                // onto the second digit.
                const int hi = i + 1 < raw.size() ? hex_digit(raw[i + 1]) : -1;
                const int lo = i + 2 < raw.size() ? hex_digit(raw[i + 2]) : -1;
                if (hi < 0 || lo < 0) throw LineError{"\\x needs two hex digits"};
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            case 'u': {
                const size_t close = raw.find('}', i);
                if (i + 1 >= raw.size() || raw[i + 1] != '{' || close == std::string_view::npos)
                    throw LineError{"\\u needs a code point in braces, as \\u{1F44D}"};
                uint32_t cp = 0;
                const std::string_view hex = raw.substr(i + 2, close - i - 2);
                const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), cp, 16);
                if (hex.empty() || ec != std::errc() || end != hex.data() + hex.size() ||
                    !tessiline::text::is_scalar_value(cp))
                    throw LineError{"\\u{" + std::string(hex) + "} is no Unicode scalar value"};
                tessiline::text::append_utf8(out, cp);
                i = close;
                break;
            }
            default:
                throw LineError{std::string("unknown escape \\") + raw[i]};
        }
    }
    // i is on the closing quote, which must be the last byte; "a"b fails, while trailing blanks
    // were already trimmed by rest.
    if (i + 1 != raw.size()) throw LineError{"nothing may follow the quoted text"};
    return out;
}

// from_chars does not accept a leading '+', so it is skipped by hand; the whole word must be
// consumed, so 1px fails and a lone + fails. Words like nan and inf get through, as the language
// intends.
float number(std::string_view word, std::string_view what) {
    float value = 0.0f;
    const char* first = word.data();
    if (!word.empty() && word.front() == '+') ++first;
    const auto [end, ec] = std::from_chars(first, word.data() + word.size(), value);
    if (word.empty() || ec != std::errc() || end != word.data() + word.size())
        throw LineError{std::string(what) + " must be a number, got " + quoted(word)};
    return value;
}

// Modifier words may come in any order and may repeat; the first other word ends the loop without
// being consumed. ctrl sets both control and command because the window reports the Control key as
// both.
Modifiers modifiers(Words& words) {
    Modifiers mods;
    for (;;) {
        const std::string_view w = words.peek();
        if (w == "shift")
            mods.shift = true;
        else if (w == "alt")
            mods.alt = true;
        else if (w == "ctrl")
            mods.control = mods.command = true;
        else
            return mods;
        words.next();
    }
}

// The button word is optional: when it is absent nothing is consumed and left is assumed, so
// "press 10 20" is a left press.
PointerButton button(Words& words) {
    const std::string_view w = words.peek();
    if (w == "left") return words.next(), PointerButton{PointerButton::Left, 0};
    if (w == "right") return words.next(), PointerButton{PointerButton::Right, 0};
    if (w == "middle") return words.next(), PointerButton{PointerButton::Middle, 0};
    return {PointerButton::Left, 0};
}

// The action's own name goes into the message, as in "move needs X and Y", whichever coordinate is
// missing.
Point position(Words& words, std::string_view action) {
    if (words.done()) throw LineError{std::string(action) + " needs X and Y"};
    const float x = number(words.next(), "X");
    if (words.done()) throw LineError{std::string(action) + " needs X and Y"};
    const float y = number(words.next(), "Y");
    return {x, y};
}

// Quotes every leftover word, because rest takes the remainder of the line.
void finish(Words& words) {
    if (!words.done()) throw LineError{"unexpected " + quoted(words.rest()) + " at the end"};
}

struct NamedKeyName {
    std::string_view name;
    NamedKey key;
};
constexpr NamedKeyName NAMED_KEYS[] = {
    {"Enter", NamedKey::Enter},
    {"Escape", NamedKey::Escape},
    {"Backspace", NamedKey::Backspace},
    {"Delete", NamedKey::Delete},
    {"Tab", NamedKey::Tab},
    {"ArrowUp", NamedKey::ArrowUp},
    {"ArrowDown", NamedKey::ArrowDown},
    {"ArrowLeft", NamedKey::ArrowLeft},
    {"ArrowRight", NamedKey::ArrowRight},
    {"Home", NamedKey::Home},
    {"End", NamedKey::End},
    {"PageUp", NamedKey::PageUp},
    {"PageDown", NamedKey::PageDown},
};

// Named keys are tried first and match without regard to ASCII case, so "enter" works; then Space.
// Anything else must decode to exactly one code point. A name that decodes to the replacement
// character is rejected, which covers malformed UTF-8.
Key key_named(std::string_view name) {
    for (const NamedKeyName& k : NAMED_KEYS)
        if (host::equals_ascii_case(name, k.name)) return Key::named(k.key);
    if (host::equals_ascii_case(name, "Space")) return Key::character(U' ');
    size_t i = 0;
    if (!name.empty()) {
        const char32_t c = tessiline::text::next_code_point(name, i);
        if (i == name.size() && c != tessiline::text::REPLACEMENT_CHARACTER)
            return Key::character(c);
    }
    throw LineError{"unknown key " + quoted(name) +
                    "; keys are one character, Space, Enter, Escape, Backspace, Delete, Tab, "
                    "ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Home, End, PageUp or PageDown"};
}

// "; the closest are "a", "b", "c"" for a name that matched nothing.
std::string closest_of(std::string_view name, const std::vector<std::string>& names) {
    // Empty when closest_names offers nothing, so the message then ends without a suggestion.
    std::string out;
    const std::vector<std::string> closest = host::closest_names(name, names, 3);
    for (size_t i = 0; i < closest.size(); ++i) {
        out += i == 0 ? "; the closest are " : ", ";
        out += quoted(closest[i]);
    }
    return out;
}

// Returns an index into the table, not an id. The lookup order is exact name, then name ignoring
// ASCII case, then a decimal id. An exact match therefore beats an earlier case-only match, and a
// parameter literally named "7" beats the one whose id is 7.
uint32_t param_named(std::string_view name, const tessiline::EditorState& state) {
    const auto table = state.table();
    for (uint32_t i = 0; i < table.size(); ++i)
        if (table[i].name == name) return i;
    for (uint32_t i = 0; i < table.size(); ++i)
        if (host::equals_ascii_case(table[i].name, name)) return i;
    uint32_t id = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (!name.empty() && ec == std::errc() && end == name.data() + name.size())
        for (uint32_t i = 0; i < table.size(); ++i)
            if (table[i].id == id) return i;
    std::vector<std::string> names;
    for (const auto& spec : table) names.emplace_back(spec.name);
    throw LineError{"no parameter is named " + quoted(name) + " or has that id" +
                    closest_of(name, names)};
}

// The first control whose name matches, ignoring ASCII case, decides the result. Its binding's
// first parameter is the one the menu is opened for; if that control has no parameter the line
// fails, even when a later control has the same name.
OpenValueMenu value_menu_of(std::string_view name, const tessiline::EditorState& state) {
    const auto& controls = state.layout().controls;
    for (const auto& control : controls) {
        if (!host::equals_ascii_case(control.name, name)) continue;
        const auto params = state.binding(control.id).params();
        if (params.empty())
            throw LineError{"control " + quoted(control.name) + " has no parameter to offer"};
        return {control.id, params[0]};
    }
    std::vector<std::string> names;
    for (const auto& control : controls) names.push_back(control.name);
    throw LineError{"no control is named " + quoted(name) + closest_of(name, names)};
}

struct PrintName {
    std::string_view word;
    Print::What what;
};
constexpr PrintName PRINTS[] = {
    {"status", Print::What::Status},     {"preset", Print::What::Preset},
    {"pairs", Print::What::Pairs},       {"param", Print::What::Param},
    {"overlays", Print::What::Overlays}, {"tooltip", Print::What::Tooltip},
    {"prompt", Print::What::Prompt},     {"cursor", Print::What::Cursor},
    {"presets", Print::What::Presets},
};

// The WHAT word must match exactly, unlike key and control names. For param, the rest of the line
// is the name, optionally quoted so that names with spaces work. It is resolved to a table index
// now, and the finish after rest always passes.
Print print_of(Words& words, const tessiline::EditorState& state) {
    const std::string_view what = words.next();
    const auto found = std::find_if(std::begin(PRINTS), std::end(PRINTS),
                                    [&](const PrintName& p) { return p.word == what; });
    if (found == std::end(PRINTS))
        throw LineError{
            "print needs status, preset, pairs, param NAME, overlays, tooltip, "
            "prompt, cursor or presets, got " +
            quoted(what)};
    Print p{found->what, 0};
    if (p.what == Print::What::Param) {
        const std::string_view name = words.rest();
        if (name.empty()) throw LineError{"print param needs a parameter name or id"};
        p.param = param_named(text_argument(name), state);
    }
    finish(words);
    return p;
}

Action action_of(std::string_view line, const tessiline::EditorState& state) {
    Words words(line);
    const std::string_view name = words.next();
    // The shared reader for press, release, click and double-click: MODS, then BUTTON, then X Y,
    // then nothing more. make builds the matching Action alternative.
    const auto pointer = [&](auto make) {
        const Modifiers mods = modifiers(words);
        const PointerButton b = button(words);
        const Point p = position(words, name);
        finish(words);
        return make(mods, b, p);
    };
    if (name == "move") {
        const Modifiers mods = modifiers(words);
        const Point p = position(words, name);
        finish(words);
        return Move{mods, p};
    }
    if (name == "press")
        return pointer([](Modifiers m, PointerButton b, Point p) -> Action {
            return Press{m, b, p};
        });
    if (name == "release")
        return pointer([](Modifiers m, PointerButton b, Point p) -> Action {
            return Release{m, b, p};
        });
    if (name == "click" || name == "double-click") {
        // A double-click is one Click action with count 2, not two separate actions.
        const uint8_t count = name == "click" ? 1 : 2;
        return pointer([count](Modifiers m, PointerButton b, Point p) -> Action {
            return Click{m, b, p, count};
        });
    }
    if (name == "wheel") {
        const Modifiers mods = modifiers(words);
        const Point p = position(words, name);
        if (words.done()) throw LineError{"wheel needs X, Y and the lines turned"};
        // LINES is required and the sideways amount defaults to 0; the vertical amount is written
        // first but is stored as the y of delta.
        const float dy = number(words.next(), "the lines turned");
        const float dx = words.done() ? 0.0f : number(words.next(), "the lines turned sideways");
        finish(words);
        return Wheel{mods, p, {dx, dy}};
    }
    if (name == "leave") {
        finish(words);
        return Leave{};
    }
    if (name == "hide") {
        finish(words);
        return Hide{};
    }
    if (name == "key") {
        const Modifiers mods = modifiers(words);
        if (words.done()) throw LineError{"key needs a key name"};
        const Key key = key_named(words.next());
        finish(words);
        return KeyPress{mods, key};
    }
    if (name == "type") {
        // The whole rest of the line is the text, so unquoted text keeps its inner spaces and ends
        // at the last non-blank character.
        const std::string text = text_argument(words.rest());
        if (text.empty()) throw LineError{"type needs a text"};
        return TypeText{text};
    }
    if (name == "clipboard") {
        // A bare "clipboard" offers nothing; a quoted "" offers an empty string, which
        // ScriptClipboard::read_text also reports as none.
        if (words.done()) return OfferClipboard{std::nullopt};
        return OfferClipboard{text_argument(words.rest())};
    }
    if (name == "wait") {
        if (words.done()) throw LineError{"wait needs milliseconds"};
        const float ms = number(words.next(), "the milliseconds");
        finish(words);
        // The test is written as a negated range so that it also rejects NaN, which number
        // accepts; an infinite value or a negative one fails as well.
        if (!(ms >= 0.0f && ms <= MAX_WAIT_MS))
            throw LineError{"wait takes 0 to 3600000 milliseconds"};
        return Wait{ms};
    }
    if (name == "png") {
        const std::string path = text_argument(words.rest());
        if (path.empty()) throw LineError{"png needs a file name"};
        return WritePng{path};
    }
    if (name == "print") {
        if (words.done()) throw LineError{"print needs what to print"};
        return print_of(words, state);
    }
    if (name == "undo" || name == "redo") {
        finish(words);
        return History{name == "redo"};
    }
    if (name == "menu") {
        const std::string control = text_argument(words.rest());
        if (control.empty()) throw LineError{"menu needs a control name"};
        return value_menu_of(control, state);
    }
    if (name == "pass-through") {
        // At the end of the line next gives an empty word, which matches neither on nor off and so
        // reaches the error.
        const std::string_view on = words.next();
        finish(words);
        if (on == "on") return PassThrough{true};
        if (on == "off") return PassThrough{false};
        throw LineError{"pass-through needs on or off"};
    }
    throw LineError{"unknown action " + quoted(name) +
                    "; actions are move, press, release, click, double-click, wheel, leave, hide, "
                    "key, type, clipboard, wait, png, print, undo, redo, menu and pass-through"};
}

}  // namespace

tessiline::Outcome<std::vector<ScriptLine>> parse_script(std::string_view text,
                                                         const tessiline::EditorState& state) {
    std::vector<ScriptLine> lines;
    // Counts every physical line, blank and comment lines included, so the numbers in messages
    // match the script file.
    size_t number = 0;
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still read, while a trailing newline leaves the text
        // empty and adds no extra line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t first = 0;
        while (first < line.size() && is_space(line[first])) ++first;
        // '#' starts a comment only as the first non-blank character; "type a #b" types "a #b".
        if (first == line.size() || line[first] == '#') continue;
        try {
            lines.push_back({number, action_of(line.substr(first), state)});
        } catch (const LineError& e) {
            // Parsing stops at the first bad line, and the lines already read are dropped with it.
            return tessiline::fail("line " + std::to_string(number) + ": " + e.reason);
        }
    }
    return lines;
}

}  // namespace polymobbet::gui_script
