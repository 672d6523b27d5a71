/*
 * Turns one preset into its text and back, and decides whether a preset from another product or
 * version may be imported. The writer puts the header, the format number, the text fields and the
 * name, then one `p<id> = value` line per pair in the preset's order. The reader walks the lines,
 * dispatches on the key and stops at the first error with its line number. Compatibility needs the
 * same product, ignoring ASCII case, and the same major.minor as this build.
 */
#include "tessiline/src/preset_text.hpp"

#include <charconv>

#include "tessiline/src/preset_number.hpp"
#include "tessiline/src/text_lines.hpp"
#include "tessiline/src/unicode.hpp"
#include "tessiline/src/utf8.hpp"

namespace tessiline {
namespace {

// A field that cleans to nothing is left out rather than written as `key =`, so it reads back as
// absent.
void append_field(std::string& out, std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    const std::string cleaned = clean_preset_field(*value);
    if (cleaned.empty()) return;
    out += key;
    out += " = ";
    out += cleaned;
    out += '\n';
}

const model::ParamSpec* find_row(std::span<const model::ParamSpec> table, uint32_t id) {
    for (const model::ParamSpec& spec : table)
        if (spec.id == id) return &spec;
    return nullptr;
}

// An unparsable version of this build shows as 0 in the message, giving "0.0.x".
std::string version_text(const std::optional<std::pair<uint64_t, uint64_t>>& v, bool minor) {
    if (!v) return "0";
    return std::to_string(minor ? v->second : v->first);
}

}  // namespace

std::string clean_preset_field(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    // The reader trims, so a written text reads back to the same fields.
    return std::string(trim_white_space(out));
}

Preset Preset::from_model(std::string name, std::span<const model::ParamSpec> table,
                          std::span<const float> values) {
    Preset preset;
    preset.name = std::move(name);
    preset.params.reserve(table.size());
    // Stops at the shorter of the table and the values, so surplus values are dropped and rows
    // without a value get no pair.
    for (size_t row = 0; row < table.size() && row < values.size(); ++row)
        preset.params.emplace_back(table[row].id, values[row]);
    return preset;
}

std::string write_preset_text(const Preset& preset, std::span<const model::ParamSpec> table) {
    std::string out;
    out.reserve(64 + preset.params.size() * 32);
    out += PRESET_HEADER;
    out += '\n';
    out += "format = ";
    out += std::to_string(PRESET_FORMAT);
    out += '\n';
    append_field(out, "product", preset.product);
    append_field(out, "version", preset.version);
    out += "name = ";
    out += clean_preset_field(preset.name);
    out += '\n';
    append_field(out, "category", preset.category);
    append_field(out, "author", preset.author);
    append_field(out, "comment", preset.comment);
    // Duplicate and unknown ids are written as they are; a pair whose id the table lacks gets no
    // trailing `#` note.
    for (const auto& [id, value] : preset.params) {
        out += 'p';
        out += std::to_string(id);
        out += " = ";
        out += write_preset_number(value);
        if (const model::ParamSpec* spec = find_row(table, id)) {
            out += "  # ";
            out += spec->name;
            // The note holds the parameter's name, plus the formatted value for any kind but
            // Continuous; it is read back as nothing, since numbers come from the split value.
            if (spec->kind != model::ParamKind::Continuous) {
                out += ": ";
                out += spec->format(value);
            }
        }
        out += '\n';
    }
    return out;
}

Outcome<Preset> read_preset_text(std::string_view text) {
    Preset preset;
    bool named = false;
    TextLines lines(text);
    // Returns at the first failing line, so no partial preset ever comes out.
    while (const auto next = lines.next()) {
        const auto [number, line] = *next;
        if (!is_valid_utf8(line)) return fail(line_message(number, "the text is not valid UTF-8"));

        const KeyValueLine kv = split_key_value(line);
        // Lines with no content are skipped; the header the writer puts first must end up here, or
        // it would fail as a line without `=`.
        if (kv.content.empty()) continue;
        if (!kv.has_equals)
            return fail(line_message(
                number, concat("expected `key = value`, found ", quote_for_message(kv.content))));
        const std::string_view key = kv.key;
        const std::string_view value = kv.value;
        // Text fields take the whole rest of the line, "#" included.
        const std::string_view whole_line = line;  // clang 14 cannot capture a structured binding
        // The key holds no `=`, so the first one splits the line: "comment = a = b # c" keeps "a =
        // b # c".
        const auto whole_value = [whole_line] {
            return std::string(trim_white_space(whole_line.substr(whole_line.find('=') + 1)));
        };

        if (key == "format") {
            if (auto refused =
                    check_supported_number(number, value, PRESET_FORMAT, "preset format", "format"))
                return fail(std::move(*refused));
        } else if (key == "name") {
            // A repeated text key overwrites the earlier value, so the last one wins.
            preset.name = whole_value();
            named = true;
        } else if (key == "product") {
            preset.product = whole_value();
        } else if (key == "version") {
            preset.version = whole_value();
        } else if (key == "category") {
            preset.category = whole_value();
        } else if (key == "author") {
            preset.author = whole_value();
        } else if (key == "comment") {
            preset.comment = whole_value();
        } else if (const auto id =
                       key.starts_with('p') ? read_preset_unsigned(key.substr(1)) : std::nullopt) {
            const auto number_value = read_preset_number(value);
            if (!number_value)
                return fail(
                    line_message(number, concat(quote_for_message(value), " is not a number")));
            preset.params.emplace_back(*id, *number_value);
        } else {
            return fail(line_message(
                number, concat("unknown key ", quote_for_message(key),
                               " (expected `format`, `product`, `version`, `name`, `category`, "
                               "`author`, `comment` or `p<id>`)")));
        }
    }
    // The name is the only required line; a preset without parameter lines is valid.
    if (!named) return fail("no `name = ...` line");
    return preset;
}

// "1.2.3-beta" yields (1, 2): three digit pieces, with anything after the third ignored. "1.2"
// fails because the third piece is missing.
std::optional<std::pair<uint64_t, uint64_t>> parse_version(std::string_view text) {
    text = trim_white_space(text);
    uint64_t parts[3] = {};
    size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        // Any of '.', '-' and '+' ends a piece, so "1-2+3" parses too.
        const size_t end = text.find_first_of(".-+", at);
        const std::string_view piece =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (piece.empty()) return std::nullopt;
        // Checking the digits first rejects signs and spaces; from_chars then rejects a value too
        // large for 64 bits.
        for (const char c : piece)
            if (c < '0' || c > '9') return std::nullopt;
        const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), parts[k]);
        if (ec != std::errc{} || ptr != piece.data() + piece.size()) return std::nullopt;
        // The first two pieces must each be followed by a separator.
        if (k < 2 && end == std::string_view::npos) return std::nullopt;
        at = end + 1;
    }
    return std::pair{parts[0], parts[1]};
}

Status check_preset_compat(const std::optional<std::string>& product,
                           const std::optional<std::string>& version, std::string_view this_product,
                           std::string_view this_version) {
    if (product) {
        const std::string_view named = trim_white_space(*product);
        if (!equals_ascii_case(named, this_product))
            return fail(concat("it is a ", named, " preset, not ", this_product));
    }
    // An absent product is accepted, and an absent version counts as ASSUMED_PRESET_VERSION.
    const std::string_view made = version ? trim_white_space(*version) : ASSUMED_PRESET_VERSION;
    const auto theirs = parse_version(made);
    if (!theirs)
        return fail(concat("its version ", typographic_quote(made), " isn't major.minor.patch"));
    const auto ours = parse_version(this_version);
    // The patch part is ignored. If this build's own version does not parse, every import fails
    // here.
    if (ours && *ours == *theirs) return {};
    return fail(concat("it was made by ", this_product, " ", made, "; this is ", this_version,
                       ", which reads ", version_text(ours, false), ".", version_text(ours, true),
                       ".x"));
}

std::vector<float> preset_values(const Preset& preset, std::span<const model::ParamSpec> table) {
    return model::values_from_pairs(table, preset.params);
}

}  // namespace tessiline
