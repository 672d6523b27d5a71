/*
 * Reads and writes preset libraries: a header line, key = value lines, then [folder/name] sections
 * each holding one preset's text. read_preset_library parses the text into a LibraryFile, and
 * import_preset_library saves its sections into a PresetStore through Importer. Importer keeps a
 * lower-cased view of the store's folders and names so free names can be chosen without asking the
 * store each time. write_preset_library walks a lister and a getter, or a store, to build the
 * text, leaving out presets that do not read. read_preset_file loads the text from a path, and
 * truncation_signs looks for hints that a library was cut short.
 */
#include "tessiline/src/library.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "tessiline/src/file_text.hpp"
#include "tessiline/src/preset_text.hpp"
#include "tessiline/src/text_lines.hpp"
#include "tessiline/src/unicode.hpp"
#include "tessiline/src/utf8.hpp"

namespace tessiline {
namespace {

// Tries on one preset's name before an import gives up on it: a store that calls every name
// taken would otherwise never let it end.
constexpr size_t MAX_NAME_TRIES = 100000;

// The import's view of the store: each folder with the lower-case forms of its names, and per
// clashing name the first number that may still be free, so a name repeated n times costs n
// tries, not n squared.
struct WorkingFolder {
    std::optional<std::string> folder;
    std::unordered_set<std::string> lower_names;
    std::unordered_map<std::string, size_t> next_number;
};

class Importer {
public:
    // The store is listed once. When no root entry is listed, an empty one is appended, so root_
    // always holds a value and find_or_create can dereference it.
    explicit Importer(PresetStore& store) : store_(store) {
        for (const PresetFolder& entry : store.list()) add(entry);
        if (!root_) {
            folders_.push_back(WorkingFolder{});
            root_ = folders_.size() - 1;
        }
    }

    // The working entry of a folder (none = the root), created in the store when missing.
    Outcome<size_t> find_or_create(const std::optional<std::string>& folder) {
        if (!folder) return *root_;
        auto cleaned = check_folder_name(*folder);
        if (!cleaned) return fail(cleaned.error());
        // Folders match case-insensitively through unicode_lower, so "Pads" and "pads" are one
        // folder.
        if (const auto found = by_folder_.find(unicode_lower(*cleaned)); found != by_folder_.end())
            return found->second;
        // A failed creation is checked against a fresh listing before it counts as a failure.
        if (Status created = store_.create_folder(*cleaned); !created) {
            // Another writer may have made it meanwhile: then it is ours to use too.
            for (const PresetFolder& entry : store_.list())
                if (entry.folder && unicode_lower(*entry.folder) == unicode_lower(*cleaned))
                    return add(entry);
            return fail(created.error());
        }
        // A folder just made starts with no names.
        return add(PresetFolder{*cleaned, {}});
    }

    // Saves under the cleaned name when it is free in the folder, else under the first free
    // "{name} 2", "{name} 3", ... A name the store finds taken (an entry it does not list, or
    // another writer's new preset) is marked and the next one tried. Gives the name used.
    Outcome<std::string> save(size_t index, const std::string& name, const std::string& text) {
        WorkingFolder& folder = folders_[index];
        const std::string lower = unicode_lower(name);
        std::string candidate = name;
        std::string candidate_lower = lower;
        const auto next = [&] {
            // try_emplace starts a name's counter at 2 only the first time; later clashes resume
            // where it stopped, and listed numbers are skipped. With "Pad" and "Pad 2" listed,
            // saving "Pad" skips "Pad 2" and offers "Pad 3", leaving the counter at 4.
            size_t& n = folder.next_number.try_emplace(lower, 2).first->second;
            do {
                candidate = concat(name, " ", std::to_string(n++));
                candidate_lower = unicode_lower(candidate);
            } while (folder.lower_names.contains(candidate_lower));
        };
        // Before the first write, only a listed clash moves to a numbered name; otherwise the name
        // is tried as given.
        if (folder.lower_names.contains(lower)) next();
        for (size_t tries = 0; tries < MAX_NAME_TRIES; ++tries) {
            // The numbers only grow, so once a numbered name is too long, every later one is.
            if (candidate != name) {
                // Only numbered names are checked here, as the caller passes a name it has already
                // checked.
                if (auto fits = check_preset_name(candidate); !fits)
                    return fail(concat("the name is taken, and with a number it is too long: ",
                                       fits.error()));
            }
            // new_preset mode lets the store refuse a name it already holds; any kind other than
            // Saved is taken as that refusal.
            auto saved =
                store_.write(PresetId(folder.folder, candidate), text, SaveMode::new_preset());
            if (!saved) return fail(saved.error());
            // The candidate is recorded whether it was saved or found taken, so next never offers
            // it again.
            folder.lower_names.insert(candidate_lower);
            if (saved->kind == SaveResult::Kind::Saved) return candidate;
            next();
        }
        return fail(
            concat("no free name was found after ", std::to_string(MAX_NAME_TRIES), " tries"));
    }

private:
    size_t add(const PresetFolder& entry) {
        WorkingFolder folder{entry.folder, {}, {}};
        for (const std::string& name : entry.names) folder.lower_names.insert(unicode_lower(name));
        folders_.push_back(std::move(folder));
        const size_t index = folders_.size() - 1;
        if (entry.folder) {
            // The first folder of a lower-case form is the one used.
            by_folder_.try_emplace(unicode_lower(*entry.folder), index);
        } else if (!root_) {
            // Only the first root entry becomes root_.
            root_ = index;
        }
        return index;
    }

    PresetStore& store_;
    std::vector<WorkingFolder> folders_;
    std::unordered_map<std::string, size_t> by_folder_;  // lower-cased folder name → entry
    std::optional<size_t> root_;
};

// Joins the collected lines with '\n', drops '\n' characters at the start and end, and ends the
// text with exactly one '\n', so an all-blank section becomes "\n". Does nothing when no section
// is open.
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
    // The id is moved out of open, which is reset right after so the next header starts clean.
    library.sections.emplace_back(std::move(*open), std::move(text));
    open.reset();
    lines.clear();
}

// Each section is preceded by a blank line; the text's trailing white space is trimmed and a
// single '\n' ends it.
void append_section(std::string& out, const PresetId& id, std::string_view text) {
    out += "\n[";
    out += id.shown();
    out += "]\n";
    out += trim_white_space_end(text);
    out += '\n';
}

}  // namespace

// The first line that is not blank decides; text with no such line is not a library.
bool is_preset_library(std::string_view text) {
    TextLines lines(text);
    while (const auto line = lines.next()) {
        const std::string_view trimmed = trim_white_space(line->text);
        if (!trimmed.empty()) return trimmed == LIBRARY_HEADER;
    }
    return false;
}

Outcome<LibraryFile> read_preset_library(std::string_view text) {
    // The size is checked before any parsing.
    if (text.size() > MAX_LIBRARY_BYTES)
        return fail(concat("the library is larger than ", std::to_string(MAX_LIBRARY_BYTES >> 20),
                           " MiB, the most a library may hold"));
    if (!is_preset_library(text))
        return fail(concat("not a preset library (its first line isn't \"", LIBRARY_HEADER, "\")"));
    LibraryFile library;
    std::optional<PresetId> open;
    std::vector<std::string_view> lines;
    bool versioned = false;
    TextLines reader(text);
    while (const auto next = reader.next()) {
        const auto [number, line] = *next;
        // Each line is checked for UTF-8 on its own, so the error can name the line.
        if (!is_valid_utf8(line)) return fail(line_message(number, "the text is not valid UTF-8"));

        const std::string_view bare = trim_white_space_end(line);
        // Only trailing white space is trimmed, so a line with leading spaces before '[' is not a
        // header; inside a section it becomes part of the preset's text.
        if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
            close_section(library, open, lines);
            const std::string_view inside = bare.substr(1, bare.size() - 2);
            // The first slash splits folder from name, and any later slashes stay in the name:
            // "[a/b/c]" is folder "a", name "b/c". "[a/]" records an empty folder, and "[]" opens
            // nothing but still closes the previous section.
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
        // Once a section is open, every line that is not a header belongs to it, key = value lines
        // included.
        if (open) {
            lines.push_back(line);
            continue;
        }
        // Before the first section, only blank lines and the library, product and version keys are
        // allowed; anything else fails the whole read.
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
    // A library with no library line fails even when its sections parsed.
    if (!versioned) return fail("no `library = ...` line");
    return library;
}

Outcome<std::string> read_preset_file(const std::string& path) {
    // O_NONBLOCK keeps a FIFO at the path from blocking the open, O_NOCTTY keeps a terminal from
    // becoming the controlling one, and O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    FileText file = read_text_file(fd, MAX_LIBRARY_BYTES);
    ::close(fd);
    switch (file.fault) {
        case FileText::Fault::None:
            return std::move(file.text);
        case FileText::Fault::System:
            return fail(os_error_text(file.error));
        case FileText::Fault::Directory:
            // A directory is reported with EISDIR's text, so it reads like the other system
            // errors.
            return fail(os_error_text(EISDIR));
        case FileText::Fault::NotRegular:
            return fail("it is not a regular file (a FIFO, a device or a socket)");
        case FileText::Fault::TooLarge:
            return fail(concat("the file is larger than ", std::to_string(MAX_LIBRARY_BYTES >> 20),
                               " MiB, the most a preset library may hold"));
        case FileText::Fault::NotUtf8:
            // NotUtf8 falls through to the message after the switch.
            break;
    }
    return fail("stream did not contain valid UTF-8");
}

// Collects hints that a library was cut short: a missing final line end, and any section for this
// product (trimmed, ASCII case ignored) whose parameters are a strict prefix of the table's ids.
// With a 40-entry table, a section listing the first 12 ids in order gives "stops after 12 of the
// 40 parameter lines". Sections that do not parse, or have no product, are skipped.
std::vector<std::string> truncation_signs(std::string_view text, const LibraryFile& library,
                                          std::string_view product,
                                          std::span<const model::ParamSpec> table) {
    std::vector<std::string> signs;
    if (!text.empty() && text.back() != '\n') signs.emplace_back("its last line has no line end");
    for (const auto& [id, section] : library.sections) {
        const auto preset = read_preset_text(section);
        if (!preset || !preset->product ||
            !equals_ascii_case(trim_white_space(*preset->product), product))
            continue;
        const auto& params = preset->params;
        // A list as long as the table, or longer, is not a sign.
        if (params.size() >= table.size()) continue;
        bool in_table_order = true;
        for (size_t i = 0; i < params.size() && in_table_order; ++i)
            in_table_order = params[i].first == table[i].id;
        if (in_table_order)
            signs.push_back(concat(
                typographic_quote(id.shown()), " stops after ", std::to_string(params.size()),
                " of the ", std::to_string(table.size()), " parameter lines ", product, " writes"));
    }
    return signs;
}

namespace {

// A listed preset as a library takes it: its text, when that can be had and reads as a preset;
// else the message that leaves it out ("“{}”: {}").
Outcome<std::string> library_preset_text(const PresetGetter& getter, const PresetId& id) {
    const auto left_out = [&](std::string_view reason) {
        return fail(concat(typographic_quote(id.shown()), ": ", reason));
    };
    auto text = getter(id);
    if (!text) return left_out(text.error());
    if (auto preset = read_preset_text(*text); !preset)
        return left_out(concat("it doesn't read as a preset: ", preset.error()));
    return std::move(*text);
}

}  // namespace

LibraryListing library_listing(const PresetStore& store) {
    // The store's unlisted entries come first in left_out, followed by the presets dropped below.
    LibraryListing listing{{}, store.unlisted()};
    // The getter borrows the store by reference, so it is only used within this call.
    const PresetGetter getter = [&](const PresetId& id) { return store.read_text(id); };
    for (PresetFolder& entry : store.list()) {
        PresetFolder kept{std::move(entry.folder), {}};
        for (std::string& name : entry.names) {
            if (auto text = library_preset_text(getter, PresetId(kept.folder, name)); !text)
                listing.left_out.push_back(text.error());
            else
                kept.names.push_back(std::move(name));
        }
        // A folder is kept even when every one of its names was dropped.
        listing.folders.push_back(std::move(kept));
    }
    return listing;
}

Outcome<LibraryText> write_preset_library(const PresetLister& lister, const PresetGetter& getter,
                                          const std::optional<ProductIdentity>& identity) {
    LibraryText out;
    out.text += LIBRARY_HEADER;
    out.text += concat("\nlibrary = ", std::to_string(LIBRARY_VERSION), "\n");
    // Product and version lines are written only when an identity is given.
    if (identity)
        out.text += concat("product = ", identity->first, "\nversion = ", identity->second, "\n");
    const auto too_large = [&] {
        return fail(concat("the presets make more than ", std::to_string(MAX_LIBRARY_BYTES >> 20),
                           " MiB of library text, the most a library may hold (import would "
                           "refuse it), so nothing was written"));
    };
    for (const PresetFolder& entry : lister()) {
        // A named folder with no presets is written as "[folder/]", which read_preset_library
        // turns back into an empty folder; an empty root writes nothing.
        if (entry.names.empty()) {
            if (entry.folder) out.text += concat("\n[", *entry.folder, "/]\n");
            // The size is checked after each append, so an oversized library fails as a whole
            // instead of being written in a form import would refuse.
            if (out.text.size() > MAX_LIBRARY_BYTES) return too_large();
            continue;
        }
        for (const std::string& name : entry.names) {
            const PresetId id(entry.folder, name);
            const auto text = library_preset_text(getter, id);
            if (!text) {
                out.left_out.push_back(text.error());
                continue;
            }
            append_section(out.text, id, *text);
            if (out.text.size() > MAX_LIBRARY_BYTES) return too_large();
            // count covers only the presets actually written.
            ++out.count;
        }
    }
    return out;
}

Outcome<LibraryText> write_preset_library(const PresetStore& store,
                                          const std::optional<ProductIdentity>& identity) {
    // The unlisted entries are gathered first and placed ahead of the left-out presets, but only
    // when the write succeeds.
    const std::vector<std::string> unlisted = store.unlisted();
    auto written =
        write_preset_library([&] { return store.list(); },
                             [&](const PresetId& id) { return store.read_text(id); }, identity);
    if (written)
        written->left_out.insert(written->left_out.begin(), unlisted.begin(), unlisted.end());
    return written;
}

// Creates the empty folders first, then takes each section in turn: checks its name, parses its
// text, checks product compatibility when an identity is given, finds or creates its folder and
// saves it under a free name. A failure at any step skips only that section, with a message. The
// store is flushed only when something was imported, and a failed flush is added to the skipped
// messages.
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
        const auto chosen = importer.save(*folder, *name, text);
        if (!chosen) {
            skip(chosen.error());
            continue;
        }
        ++report.imported;
        // renamed counts the saves that needed a number to find a free name.
        if (*chosen != *name) ++report.renamed;
    }
    if (report.imported != 0) {
        if (Status flushed = store.flush(); !flushed)
            report.skipped.push_back(
                concat("the imported presets may not be on the disk yet: ", flushed.error()));
    }
    return report;
}

// With 3 imported, 1 renamed and 2 skipped, this gives "Imported 3 presets (1 renamed, 2 skipped:
// {first message})"; only the first skipped message is shown.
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
