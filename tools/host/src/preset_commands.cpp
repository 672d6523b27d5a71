/*
 * Implements the preset commands and the factory-preset helpers that the gui and state commands
 * use. Checking, listing, exporting and importing go through the same library code the plug-in
 * uses, against a user preset folder derived from the vendor and product names. The folder is
 * refused when it is missing or unusable. A command fails when any file, folder entry or section
 * was left out or skipped, even though the rest is still printed or written. Factory presets are
 * found by name, with up to three closest names suggested on a miss. They are turned into
 * parameter settings, opened into an editor state, or written as a saved state record.
 */
#include "tools/host/src/preset_commands.hpp"

#include <cstdio>
#include <exception>
#include <ostream>

#include "src/src/factory_presets.hpp"
#include "src/src/flavours.hpp"
#include "src/src/param_table.hpp"
#include "src/src/plugin_definition.hpp"
#include "tessiline-bridge/src/native.hpp"
#include "tessiline-clap/src/instance.hpp"
#include "tessiline-clap/src/state.hpp"
#include "tessiline-host-native/src/preset_io.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/library.hpp"
#include "tessiline/src/preset_number.hpp"
#include "tessiline/src/preset_random.hpp"
#include "tessiline/src/preset_text.hpp"
#include "tools/host/src/commands.hpp"
#include "tools/host_support/src/file_io.hpp"
#include "tools/host_support/src/host_error.hpp"
#include "tools/host_support/src/name_match.hpp"

namespace polymobbet::host {

namespace {

const tessiline::ProductIdentity& identity() {
    // Built once on first use and shared by every compatibility check, truncation check and
    // export; first is the product name, second the version.
    static const tessiline::ProductIdentity id{PRODUCT_NAME, PLUGIN_VERSION};
    return id;
}

// A preset or library file, read as the plug-in reads a dropped or imported one.
std::string read_preset_input(const std::string& path) {
    auto text = tessiline::read_preset_file(path);
    if (!text) throw HostError("cannot read \"" + path + "\": " + text.error());
    return std::move(*text);
}

// The user preset folder's store; the commands need a real folder, not the memory fallback,
// and one that can serve as the preset folder.
tessiline::host_native::FilePresetStore user_store() {
    // The folder comes from the environment; with no usable variable there is no root, and the
    // commands stop instead of using memory.
    auto root = tessiline::host_native::preset_root(PLUGIN_VENDOR, PRODUCT_NAME);
    if (!root)
        throw HostError(
            "there is no user preset folder: set APPDATA, XDG_DATA_HOME or HOME to an absolute "
            "path");
    tessiline::host_native::FilePresetStore store(std::move(*root));
    // A path may still be unusable as the preset folder; root_problem gives the reason, and
    // nothing in it is read or written.
    if (auto problem = store.root_problem()) throw HostError("the user preset folder: " + *problem);
    return store;
}

// Each entry of the preset folder a command passed over, with its reason.
void print_left_out(const std::vector<std::string>& left_out, std::ostream& err) {
    for (const std::string& message : left_out) err << "left out " << printable(message) << '\n';
}

std::string or_dash(const std::optional<std::string>& text) {
    // A missing field prints as "-" so every line of the listing keeps its shape.
    return text ? printable(*text) : std::string("-");
}

void print_preset(const tessiline::Preset& preset, std::ostream& out) {
    const auto table = param_table();
    out << "  name: " << printable(preset.name) << '\n';
    out << "  category: " << or_dash(preset.category) << '\n';
    out << "  author: " << or_dash(preset.author) << '\n';
    out << "  comment: " << or_dash(preset.comment) << '\n';
    // Printed only when the preset names a product or a version.
    if (preset.product || preset.version)
        out << "  made by: " << or_dash(preset.product) << ' ' << or_dash(preset.version) << '\n';
    // Each preset is judged against this product's name and version, showing "no, " with the
    // reason when it would not import.
    const tessiline::Status compatible = tessiline::check_preset_compat(
        preset.product, preset.version, identity().first, identity().second);
    out << "  imports here: " << (compatible ? "yes" : "no, " + printable(compatible.error()))
        << '\n';
    out << "  values: " << preset.params.size() << '\n';
    for (const auto& [id, value] : preset.params) {
        out << "  p" << id << '\t';
        const tessiline::model::ParamSpec* spec = nullptr;
        // A linear search that keeps the first row with the id, so a duplicate id later in the
        // table is never chosen.
        for (const auto& row : table)
            if (row.id == id && spec == nullptr) spec = &row;
        if (spec == nullptr) {
            // Ids the table lacks are still listed with their raw number rather than dropped.
            out << "(no such parameter)\t" << tessiline::write_preset_number(value) << '\n';
            continue;
        }
        // The stored number first, then the same value as the parameter formats it for display.
        out << spec->name << '\t' << tessiline::write_preset_number(value) << '\t'
            << spec->format(value) << '\n';
    }
}

// A library's sections, each read as a preset.
bool check_library(const std::string& text, std::ostream& out, std::ostream& err,
                   const std::string& file) {
    const auto library = tessiline::read_preset_library(text);
    if (!library) {
        err << printable(file) << ": " << printable(library.error()) << '\n';
        return false;
    }
    out << printable(file) << ": library of " << library->sections.size() << " presets\n";
    // Signs that the file was cut short; any sign fails the check even when every section reads.
    const std::vector<std::string> signs =
        tessiline::truncation_signs(text, *library, identity().first, param_table());
    for (const std::string& sign : signs)
        err << printable(file) << ": possibly truncated: " << printable(sign) << '\n';
    out << "  made by: " << or_dash(library->product) << ' ' << or_dash(library->version) << '\n';
    for (const std::string& folder : library->empty_folders)
        out << "  [" << printable(folder) << "/] empty folder\n";
    bool all_read = true;
    // Every section is read and reported; one unreadable section does not stop the rest.
    for (const auto& [id, section] : library->sections) {
        const auto preset = tessiline::read_preset_text(section);
        if (preset) {
            out << "  [" << printable(id.shown()) << "] " << preset->params.size() << " values\n";
        } else {
            err << printable(file) << ": [" << printable(id.shown())
                << "]: " << printable(preset.error()) << '\n';
            all_read = false;
        }
    }
    // Passes only with every section read and no truncation sign.
    return all_read && signs.empty();
}

}  // namespace

int run_preset_check(const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
    if (files.empty()) throw UsageError("preset check needs at least one file");
    int status = EXIT_OK;
    for (const std::string& file : files) {
        // Each file runs in its own guarded call, so one unreadable file fails only itself; the
        // loop goes on, and the overall status becomes EXIT_FAILED.
        const int one = guarded(err, [&] {
            const std::string text = read_preset_input(file);
            // A library is recognised first; any other text is read as a single preset.
            if (tessiline::is_preset_library(text))
                return check_library(text, out, err, file) ? EXIT_OK : EXIT_FAILED;
            const auto preset = tessiline::read_preset_text(text);
            if (!preset) {
                err << printable(file) << ": " << printable(preset.error()) << '\n';
                return EXIT_FAILED;
            }
            out << printable(file) << ": preset\n";
            print_preset(*preset, out);
            return EXIT_OK;
        });
        if (one != EXIT_OK) status = EXIT_FAILED;
    }
    return status;
}

int run_preset_list(std::ostream& out, std::ostream& err) {
    return guarded(err, [&] {
        const auto store = user_store();
        out << "folder: " << printable(store.root().string()) << '\n';
        size_t presets = 0, folders = 0;
        // What an export would take, so the two commands never disagree on what is a preset.
        const tessiline::LibraryListing listing = tessiline::library_listing(store);
        for (const tessiline::PresetFolder& entry : listing.folders) {
            // The root's entry has no folder name: it prints as "Uncategorised" and is not
            // counted, so a root plus two folders ends with "in 2 folders and the root".
            if (entry.folder) ++folders;
            out << (entry.folder ? printable(*entry.folder) + "/" : std::string("Uncategorised"))
                << '\n';
            for (const std::string& name : entry.names) out << "  " << printable(name) << '\n';
            presets += entry.names.size();
        }
        out << presets << (presets == 1 ? " preset" : " presets") << " in " << folders
            << (folders == 1 ? " folder" : " folders") << " and the root\n";
        print_left_out(listing.left_out, err);
        // The listing is printed in full either way; entries passed over only turn the status to
        // failure.
        return listing.left_out.empty() ? EXIT_OK : EXIT_FAILED;
    });
}

int run_preset_export_library(const std::string& file, std::ostream& out, std::ostream& err) {
    return guarded(err, [&] {
        const auto store = user_store();
        const auto library = tessiline::write_preset_library(store, identity());
        if (!library) throw HostError("couldn't export: " + library.error());
        // The library text is written as its own bytes, without a copy.
        write_file_bytes(file, std::span(reinterpret_cast<const uint8_t*>(library->text.data()),
                                         library->text.size()));
        out << "wrote " << library->count << (library->count == 1 ? " preset" : " presets")
            << " to " << printable(file) << '\n';
        print_left_out(library->left_out, err);
        return library->left_out.empty() ? EXIT_OK : EXIT_FAILED;
    });
}

int run_preset_import_library(const std::string& file, std::ostream& out, std::ostream& err) {
    return guarded(err, [&] {
        const std::string text = read_preset_input(file);
        const auto library = tessiline::read_preset_library(text);
        if (!library) throw HostError("couldn't import: " + library.error());
        // Checked before the store is opened, so an incompatible library changes nothing in the
        // folder.
        const tessiline::Status compatible = tessiline::check_preset_compat(
            library->product, library->version, identity().first, identity().second);
        if (!compatible) throw HostError("couldn't import: " + compatible.error());
        auto store = user_store();
        const tessiline::ImportReport report =
            tessiline::import_preset_library(store, *library, identity());
        out << printable(tessiline::import_summary(report)) << '\n';
        for (const std::string& skipped : report.skipped)
            err << "skipped " << printable(skipped) << '\n';
        // Whatever was imported stays; skipped entries only make the status a failure.
        return report.skipped.empty() ? EXIT_OK : EXIT_FAILED;
    });
}

int run_preset_random(const std::string& text, std::ostream& out, std::ostream& err) {
    return guarded(err, [&] {
        const auto seed = tessiline::parse_seed_text(text);
        if (!seed)
            throw UsageError("\"" + printable(text) + "\" is no seed: five characters of " +
                             std::string(tessiline::SEED_ALPHABET) + " (upper case)");
        const auto table = param_table();
        // The preset is built from the seed, the parameter table, random_patch_hook and the
        // table's default values; only its preset text is printed.
        const tessiline::SeedPreset made = tessiline::seed_preset(
            *seed, table, random_patch_hook, tessiline::model::default_values(table));
        out << tessiline::write_preset_text(made.preset, table);
        return EXIT_OK;
    });
}

namespace {

const tessiline::FactoryPreset& factory_row(const std::string& name) {
    const tessiline::FactoryPreset* factory = find_factory_preset(name);
    if (factory != nullptr) return *factory;
    std::vector<std::string> names;
    for (const tessiline::FactoryPreset& row : factory_presets()) names.emplace_back(row.name);
    std::string message = "no factory preset is named \"" + printable(name) + "\"";
    // On a miss the message lists up to three names, as "no factory preset is named "X"; the
    // closest are "A", "B", "C"", and the error counts as bad input.
    const std::vector<std::string> closest = closest_names(name, names, 3);
    for (size_t i = 0; i < closest.size(); ++i)
        message += (i == 0 ? "; the closest are \"" : ", \"") + closest[i] + "\"";
    throw UsageError(message);
}

std::vector<ParamSetting> settings_of(const tessiline::FactoryPreset& factory) {
    // A factory preset whose text does not read is a HostError, not a usage error: the name was
    // valid.
    const auto preset = tessiline::read_preset_text(factory.text);
    if (!preset)
        throw HostError("factory preset \"" + std::string(factory.name) + "\": " + preset.error());
    const auto table = param_table();
    const std::vector<float> values = tessiline::preset_values(*preset, table);
    std::vector<ParamSetting> settings;
    // Each table row's id is paired with values[i], giving one setting per parameter in table
    // order.
    for (size_t i = 0; i < table.size(); ++i) settings.push_back({table[i].id, values[i]});
    return settings;
}

}  // namespace

std::vector<ParamSetting> factory_preset_settings(const std::string& name) {
    return settings_of(factory_row(name));
}

std::vector<FactoryPatch> factory_patches() {
    std::vector<FactoryPatch> patches;
    for (const tessiline::FactoryPreset& row : factory_presets())
        patches.push_back({std::string(row.category), std::string(row.name), settings_of(row)});
    return patches;
}

void attach_user_presets(tessiline::EditorState& editor) {
    editor.set_presets(tessiline::host_native::open_user_preset_store(PLUGIN_VENDOR, PRODUCT_NAME),
                       factory_presets());
}

void open_factory_preset(tessiline::EditorState& editor, const std::string& name) {
    const tessiline::FactoryPreset& factory = factory_row(name);
    // An editor with no store gets an empty memory store, so the preset can load without touching
    // the user folder.
    if (!editor.presets().store())
        editor.set_presets(std::make_unique<tessiline::MemoryPresetStore>(), factory_presets());
    const tessiline::PresetEntry entry{
        tessiline::PresetPlace::factory(std::string(factory.category)), std::string(factory.name)};
    // load_preset_entry returns a message only on failure, and it becomes a HostError naming the
    // preset.
    if (auto message = editor.load_preset_entry(entry))
        throw HostError("factory preset \"" + name + "\": " + *message);
}

std::vector<uint8_t> factory_preset_state(const std::string& name) {
    const auto table = param_table();
    // An editor state of its own opens the preset; its values and string pairs then make the
    // record a host would have saved.
    static const tessiline::core::Layout NO_CONTROLS{};
    auto [editor_link, audio_end] = tessiline::bridge::ParamBridge::create(
        tessiline::model::default_values(table), tessiline::clap::RING_CAPACITY, 0);
    // An editor state with no controls and no presets of its own, used only to hold the opened
    // preset's values and extras.
    tessiline::EditorState editor(NO_CONTROLS, table, {}, std::move(editor_link));
    editor.set_product(PRODUCT_NAME, PLUGIN_VERSION);
    open_factory_preset(editor, name);
    // The model's values and the editor's save_extras pairs make the record, the same kind that
    // load_state receives in the window command.
    return tessiline::clap::write_state_blob(table, editor.model().values(), 1.0f,
                                             editor.save_extras());
}

std::vector<std::pair<std::string, std::string>> state_record_pairs(
    const std::vector<uint8_t>& record) {
    std::string error;
    // The id map is rebuilt from the parameter table on each call; a table it cannot map is a
    // HostError.
    const auto ids = tessiline::clap::ParamIdMap::build(param_table(), error);
    if (!ids) throw HostError("the parameter table: " + error);
    tessiline::clap::StateParse parsed = tessiline::clap::parse_state_blob(record, *ids);
    // A record that does not parse yields no pairs rather than an error.
    if (!parsed.state) return {};
    return std::move(parsed.state->pairs);
}

}  // namespace polymobbet::host
