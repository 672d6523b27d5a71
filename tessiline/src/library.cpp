#include "tessiline/src/library.hpp"

#include <algorithm>

#include "tessiline/src/preset_text.hpp"
#include "tessiline/src/text_lines.hpp"
#include "tessiline/src/unicode.hpp"
#include "tessiline/src/utf8.hpp"

namespace tessiline {
namespace {

// The import's view of the store: each folder with the lower-case forms of its names.
struct WorkingFolder {
    std::optional<std::string> folder;
    std::vector<std::string> lower_names;

    bool holds(const std::string& lower) const {
        return std::find(lower_names.begin(), lower_names.end(), lower) != lower_names.end();
    }
};

class Importer {
public:
    explicit Importer(PresetStore& store) : store_(store) {
        for (const PresetFolder& entry : store.list()) {
            WorkingFolder folder{entry.folder, {}};
            for (const std::string& name : entry.names)
                folder.lower_names.push_back(unicode_lower(name));
            folders_.push_back(std::move(folder));
        }
        const bool has_root = std::any_of(folders_.begin(), folders_.end(),
                                          [](const WorkingFolder& f) { return !f.folder; });
        if (!has_root) folders_.insert(folders_.begin(), WorkingFolder{});
        while (folders_[root_].folder) ++root_;
    }

    // The working entry of a folder (none = the root), created in the store when missing.
    Outcome<size_t> find_or_create(const std::optional<std::string>& folder) {
        if (!folder) return root_;
        auto cleaned = check_folder_name(*folder);
        if (!cleaned) return fail(cleaned.error());
        const std::string lower = unicode_lower(*cleaned);
        for (size_t i = 0; i < folders_.size(); ++i)
            if (folders_[i].folder && unicode_lower(*folders_[i].folder) == lower) return i;
        if (Status created = store_.create_folder(*cleaned); !created) return fail(created.error());
        folders_.push_back(WorkingFolder{*cleaned, {}});
        return folders_.size() - 1;
    }

    // The cleaned name when it is free in the folder, else "{name} 2", "{name} 3", ...
    // Anything already on the store's side of the name counts as taken, so nothing unlisted
    // is ever replaced either.
    std::string free_name(size_t folder, const std::string& name) const {
        const auto taken = [&](const std::string& candidate) {
            return folders_[folder].holds(unicode_lower(candidate)) ||
                   store_.exists(PresetId(folders_[folder].folder, candidate));
        };
        if (!taken(name)) return name;
        for (size_t n = 2;; ++n) {
            std::string candidate = concat(name, " ", std::to_string(n));
            if (!taken(candidate)) return candidate;
        }
    }

    Status save(size_t folder, const std::string& name, const std::string& text) {
        if (Status saved = store_.save(PresetId(folders_[folder].folder, name), text); !saved)
            return saved;
        folders_[folder].lower_names.push_back(unicode_lower(name));
        return {};
    }

private:
    PresetStore& store_;
    std::vector<WorkingFolder> folders_;
    size_t root_ = 0;
};

void close_section(LibraryFile& library, std::optional<PresetId>& open,
                   std::vector<std::string_view>& lines) {
    if (!open) return;
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    const size_t first = text.find_first_not_of('\n');
    text = first == std::string::npos ? std::string() : text.substr(first);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    text += '\n';
    library.sections.emplace_back(std::move(*open), std::move(text));
    open.reset();
    lines.clear();
}

void append_section(std::string& out, const PresetId& id, std::string_view text) {
    out += "\n[";
    out += id.shown();
    out += "]\n";
    out += trim_white_space_end(text);
    out += '\n';
}

}  // namespace

bool is_preset_library(std::string_view text) {
    TextLines lines(text);
    while (const auto line = lines.next()) {
        const std::string_view trimmed = trim_white_space(line->text);
        if (!trimmed.empty()) return trimmed == LIBRARY_HEADER;
    }
    return false;
}

Outcome<LibraryFile> read_preset_library(std::string_view text) {
    if (!is_preset_library(text))
        return fail(concat("not a preset library (its first line isn't \"", LIBRARY_HEADER, "\")"));
    LibraryFile library;
    std::optional<PresetId> open;
    std::vector<std::string_view> lines;
    bool versioned = false;
    TextLines reader(text);
    while (const auto next = reader.next()) {
        const auto [number, line] = *next;
        if (!is_valid_utf8(line)) return fail(line_message(number, "the text is not valid UTF-8"));

        const std::string_view bare = trim_white_space_end(line);
        if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
            close_section(library, open, lines);
            const std::string_view inside = bare.substr(1, bare.size() - 2);
            const size_t slash = inside.find('/');
            std::optional<std::string> folder;
            std::string name(inside);
            if (slash != std::string_view::npos) {
                folder = std::string(inside.substr(0, slash));
                name = std::string(inside.substr(slash + 1));
            }
            if (!name.empty()) {
                open = PresetId(std::move(folder), std::move(name));
            } else if (folder) {
                library.empty_folders.push_back(std::move(*folder));
            }
            continue;
        }
        if (open) {
            lines.push_back(line);
            continue;
        }
        const KeyValueLine kv = split_key_value(line);
        if (kv.content.empty()) continue;
        if (kv.has_equals && kv.key == "library") {
            if (auto refused = check_supported_number(number, kv.value, LIBRARY_VERSION,
                                                      "preset library version", "version"))
                return fail(std::move(*refused));
            versioned = true;
        } else if (kv.has_equals && kv.key == "product") {
            library.product = std::string(kv.value);
        } else if (kv.has_equals && kv.key == "version") {
            library.version = std::string(kv.value);
        } else {
            return fail(line_message(
                number,
                concat("expected `library = ", std::to_string(LIBRARY_VERSION),
                       "` or a `[folder/name]` section, found ", quote_for_message(kv.content))));
        }
    }
    close_section(library, open, lines);
    if (!versioned) return fail("no `library = ...` line");
    return library;
}

LibraryText write_preset_library(const PresetLister& lister, const PresetGetter& getter,
                                 const std::optional<ProductIdentity>& identity) {
    LibraryText out;
    out.text += LIBRARY_HEADER;
    out.text += concat("\nlibrary = ", std::to_string(LIBRARY_VERSION), "\n");
    if (identity)
        out.text += concat("product = ", identity->first, "\nversion = ", identity->second, "\n");
    for (const PresetFolder& entry : lister()) {
        if (entry.names.empty()) {
            if (entry.folder) out.text += concat("\n[", *entry.folder, "/]\n");
            continue;
        }
        for (const std::string& name : entry.names) {
            const PresetId id(entry.folder, name);
            const auto text = getter(id);
            if (!text) continue;
            append_section(out.text, id, *text);
            ++out.count;
        }
    }
    return out;
}

LibraryText write_preset_library(const PresetStore& store,
                                 const std::optional<ProductIdentity>& identity) {
    return write_preset_library([&] { return store.list(); },
                                [&](const PresetId& id) { return store.load(id); }, identity);
}

ImportReport import_preset_library(PresetStore& store, const LibraryFile& library,
                                   const std::optional<ProductIdentity>& identity) {
    ImportReport report;
    Importer importer(store);
    for (const std::string& folder : library.empty_folders) {
        if (auto found = importer.find_or_create(folder); !found)
            report.skipped.push_back(
                concat("folder ", typographic_quote(folder), ": ", found.error()));
    }
    for (const auto& section : library.sections) {
        const auto& [id, text] = section;
        // Clang 14 cannot capture a structured binding.
        const auto skip = [&report, &section](const std::string& message) {
            report.skipped.push_back(
                concat(typographic_quote(section.first.shown()), ": ", message));
        };
        auto name = check_preset_name(id.name);
        if (!name) {
            skip(name.error());
            continue;
        }
        auto preset = read_preset_text(text);
        if (!preset) {
            skip(preset.error());
            continue;
        }
        if (identity) {
            if (Status compatible = check_preset_compat(preset->product, preset->version,
                                                        identity->first, identity->second);
                !compatible) {
                skip(compatible.error());
                continue;
            }
        }
        auto folder = importer.find_or_create(id.folder);
        if (!folder) {
            skip(folder.error());
            continue;
        }
        const std::string chosen = importer.free_name(*folder, *name);
        if (Status saved = importer.save(*folder, chosen, text); !saved) {
            skip(saved.error());
            continue;
        }
        ++report.imported;
        if (chosen != *name) ++report.renamed;
    }
    return report;
}

std::string import_summary(const ImportReport& report) {
    std::string text = concat("Imported ", std::to_string(report.imported), " preset",
                              report.imported == 1 ? "" : "s");
    std::vector<std::string> parts;
    if (report.renamed != 0) parts.push_back(concat(std::to_string(report.renamed), " renamed"));
    if (!report.skipped.empty())
        parts.push_back(
            concat(std::to_string(report.skipped.size()), " skipped: ", report.skipped[0]));
    if (!parts.empty()) {
        text += " (";
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) text += ", ";
            text += parts[i];
        }
        text += ")";
    }
    return text;
}

}  // namespace tessiline
