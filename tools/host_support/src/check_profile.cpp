/*
 * Reads a check profile's text into a CheckProfile and turns its patch lines into the sounds the
 * random streams start from. parse_check_profile walks the text line by line, skips blank and
 * comment lines, and splits the rest with split_fields. It then dispatches on the first field and
 * throws UsageError, naming the source and line number, at the first bad line. The plugin line
 * must come before any other. profile_patches runs once the host has found the presets: it puts
 * those first and adds one sound per patch spec, in profile order.
 */
#include "tools/host_support/src/check_profile.hpp"

#include <cmath>
#include <optional>

#include "tools/host_support/src/check.hpp"
#include "tools/host_support/src/host_error.hpp"
#include "tools/host_support/src/number_text.hpp"

namespace polymobbet::host {

namespace {

constexpr const char* LINE_KINDS = "plugin, keep, bound, noise, record, presets and patch";

// The fields of a line: words split at blanks, or quoted texts with \" and \\ inside. Nothing
// when a quote is left open or an escape is unknown.
std::optional<std::vector<std::string>> split_fields(std::string_view line) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (true) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        // Reaching the end after blanks ends the line cleanly, so trailing blanks add no empty
        // field.
        if (at == line.size()) return fields;
        std::string field;
        if (line[at] != '"') {
            while (at < line.size() && line[at] != ' ' && line[at] != '\t') field += line[at++];
            fields.push_back(std::move(field));
            continue;
        }
        ++at;
        while (true) {
            if (at == line.size()) return std::nullopt;
            const char c = line[at++];
            if (c == '"') break;
            if (c == '\\') {
                if (at == line.size() || (line[at] != '"' && line[at] != '\\')) return std::nullopt;
                field += line[at++];
            } else {
                field += c;
            }
        }
        // A closing quote must be followed by a blank or the line's end, so "ab"cd fails rather
        // than joining into one field.
        if (at < line.size() && line[at] != ' ' && line[at] != '\t') return std::nullopt;
        fields.push_back(std::move(field));
    }
}

// A sample level or floor: a finite number above 0.
std::optional<float> parse_level(const std::string& text) {
    const std::optional<double> value = parse_number(text);
    // Rejects a text that is not a number, NaN, infinities, zero and negatives before narrowing to
    // float.
    if (!value || !std::isfinite(*value) || *value <= 0.0) return std::nullopt;
    return static_cast<float>(*value);
}

}  // namespace

CheckProfile parse_check_profile(std::string_view text, const std::string& source) {
    CheckProfile profile;
    size_t number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Steps past the newline; for a last line with no newline, start passes the text's size
        // and the loop ends, and a final newline adds no empty line.
        start = end + 1;
        ++number;
        // Drops the carriage return of CRLF text so it never ends up inside the last field.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto fail = [&](const std::string& why) {
            throw UsageError(source + " line " + std::to_string(number) + ": " + why);
        };
        // A comment line is free text, quotes and all.
        const size_t first = line.find_first_not_of(" \t");
        // Skipped lines still count in number, so a message's line number matches the line in the
        // file.
        if (first == std::string_view::npos || line[first] == '#') continue;
        const std::optional<std::vector<std::string>> fields = split_fields(line);
        if (!fields) fail("a quoted text is left open or holds an escape other than \\\" and \\\\");
        const std::vector<std::string>& f = *fields;
        // A non-blank line always yields at least one field (even "" gives an empty one), so f[0]
        // exists.
        const std::string& kind = f[0];
        // The optional "when NAME=VALUE" at `at`: the whole rest of the line.
        const auto condition = [&](size_t at, const char* usage) {
            // No words after position at means no condition, and the empty text is returned;
            // otherwise exactly "when" plus one NAME=VALUE field: "when Mode=Saw" gives
            // "Mode=Saw", and "when Mode = Saw" is three fields and fails.
            if (f.size() == at) return std::string();
            if (f.size() != at + 2 || f[at] != "when") fail(usage);
            if (f[at + 1].find('=') == std::string::npos) fail(usage);
            return f[at + 1];
        };
        // Until the plugin line is seen, every other kind fails here, unknown kinds included.
        if (kind != "plugin" && profile.empty())
            fail("the first line names the plug-in: plugin ID");
        if (kind == "plugin") {
            if (!profile.empty()) fail("a profile is for one plug-in: plugin comes once");
            if (f.size() != 2 || f[1].empty()) fail("plugin needs the plug-in's id");
            profile.plugin_id = f[1];
        } else if (kind == "keep") {
            if (f.size() != 2 || f[1].empty()) fail("keep needs a parameter's name");
            profile.kept.push_back(f[1]);
        } else if (kind == "bound") {
            constexpr const char* usage =
                "bound needs a limit above 0: bound LIMIT [when NAME=VALUE]";
            const std::optional<float> limit = f.size() >= 2 ? parse_level(f[1]) : std::nullopt;
            if (!limit) fail(usage);
            profile.bounds.push_back({*limit, condition(2, usage)});
        } else if (kind == "noise") {
            constexpr const char* usage =
                "noise needs a word, a parameter and a floor above 0: noise WORD NAME FLOOR [when "
                "NAME=VALUE]";
            if (f.size() < 4 || f[1].empty() || f[2].empty()) fail(usage);
            const std::optional<float> floor = parse_level(f[3]);
            if (!floor) fail(usage);
            profile.noises.push_back({f[1], f[2], *floor, condition(4, usage)});
        } else if (kind == "record") {
            constexpr const char* usage =
                "record needs 4 bytes of magic and a version from 1 to 4294967294: record MAGIC "
                "VERSION";
            if (!profile.record_magic.empty()) fail("record comes once");
            const std::optional<double> version = f.size() == 3 ? parse_number(f[2]) : std::nullopt;
            // The magic must be exactly 4 characters and the version a whole number: 2.5 fails,
            // and so do 0 and 4294967295.
            if (f.size() != 3 || f[1].size() != 4 || !version || *version < 1.0 ||
                *version > 4294967294.0 || *version != std::floor(*version))
                fail(usage);
            profile.record_magic = f[1];
            profile.record_version = static_cast<uint32_t>(*version);
        } else if (kind == "presets") {
            if (f.size() != 2 || f[1].empty()) fail("presets needs the name of a set");
            profile.preset_sets.push_back(f[1]);
        } else if (kind == "patch") {
            // Three fields are enough, so a patch with no settings is accepted.
            if (f.size() < 3 || (f[1] != "default" && f[1] != "first") || f[2].empty())
                fail(
                    "patch needs default or first, a name and settings: patch default NAME "
                    "Name=value...");
            // Settings are the fields from the fourth one on; here they are only checked for '=',
            // and they are resolved against the plug-in later, in profile_patches.
            CheckPatchSpec patch{f[1] == "first", f[2], {f.begin() + 3, f.end()}};
            for (const std::string& setting : patch.settings)
                if (setting.find('=') == std::string::npos)
                    fail("\"" + setting + "\" is no setting: Name=value");
            profile.patches.push_back(std::move(patch));
        } else {
            fail("unknown line \"" + kind + "\": a profile has " + LINE_KINDS + " lines");
        }
    }
    if (profile.empty()) throw UsageError(source + ": no plugin line; a profile starts with one");
    return profile;
}

std::vector<CheckPatch> profile_patches(const HostedPlugin& plugin, const CheckProfile& profile,
                                        std::vector<CheckPatch> presets) {
    // The presets come first, so a "first" spec copies the first preset, or the first earlier
    // profile patch when there are no presets.
    std::vector<CheckPatch> patches = std::move(presets);
    for (const CheckPatchSpec& spec : profile.patches) {
        CheckPatch patch{spec.name, {}};
        if (spec.from_first) {
            if (patches.empty())
                throw UsageError("the profile's patch \"" + spec.name +
                                 "\" starts from the first sound, and there is none before it");
            const CheckPatch& first = patches.front();
            patch.settings = first.settings;
            // Only the first "{}" is replaced: "{} bright" after a first sound named Pad becomes
            // "Pad bright".
            if (const size_t at = patch.name.find("{}"); at != std::string::npos)
                patch.name.replace(at, 2, first.name);
        }
        try {
            // The resolved settings go after any settings copied from the first sound, in the
            // spec's order.
            for (const ParamSetting& s : resolve_settings(plugin, spec.settings))
                patch.settings.push_back(s);
        } catch (const UsageError& e) {
            // Rethrows with the patch's name so the message says which patch line failed.
            throw UsageError("the profile's patch \"" + spec.name + "\": " + e.what());
        }
        patches.push_back(std::move(patch));
    }
    return patches;
}

}  // namespace polymobbet::host
