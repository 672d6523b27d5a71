#pragma once
// The host's preset commands: how a user inspects presets and their user preset folder from a
// shell, and how the end-to-end tests drive the real store. They work on the product's preset
// code directly (no module is loaded). Main thread.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessiline/src/editor_state.hpp"
#include "tools/host_support/src/hosted_plugin.hpp"

namespace polymobbet::host {

// Reads each file (a preset or a library) and prints what it holds, or the reader's error with
// its line. Fails when any file does not read or a library shows signs of being cut short.
int run_preset_check(const std::vector<std::string>& files, std::ostream& out, std::ostream& err);
// The user store as the plug-in sees it: folders and names in the store's order. The store
// commands fail when the folder's root is no folder, and list and export fail (having done
// their work) when they left out any entry, each named with its reason.
int run_preset_list(std::ostream& out, std::ostream& err);
int run_preset_export_library(const std::string& file, std::ostream& out, std::ostream& err);
// Fails when the library is refused or any of its items is skipped.
int run_preset_import_library(const std::string& file, std::ostream& out, std::ostream& err);
// The preset text the generator makes for a seed text, from the default sound.
int run_preset_random(const std::string& seed_text, std::ostream& out, std::ostream& err);

// One setting per parameter for the factory preset of that name. Throws UsageError naming the
// closest factory presets for an unknown name.
std::vector<ParamSetting> factory_preset_settings(const std::string& name);

// Attaches the user preset folder ($APPDATA, ...; in memory without one) and the factory
// presets to an editor state, as the plug-in does when it is made.
void attach_user_presets(tessiline::EditorState& editor);

// Opens the named factory preset in an editor state as its preset bar does (attaching the
// factory presets when it has no store yet). Throws UsageError as above.
void open_factory_preset(tessiline::EditorState& editor, const std::string& name);

// The state record of a fresh instance whose editor opened the named factory preset: the
// preset's values with its name, comment and factory place. Throws UsageError as above.
std::vector<uint8_t> factory_preset_state(const std::string& name);

// The editor's string pairs of a state record in the product's format; none for any other
// record.
std::vector<std::pair<std::string, std::string>> state_record_pairs(
    const std::vector<uint8_t>& record);

struct FactoryPatch {
    std::string category;
    std::string name;
    std::vector<ParamSetting> settings;
};

// Every factory preset in table order, with one setting per parameter.
std::vector<FactoryPatch> factory_patches();

}  // namespace polymobbet::host
