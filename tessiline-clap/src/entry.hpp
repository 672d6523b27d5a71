#pragma once
// The module's CLAP entry: descriptor and factory, shared by every instance of the process.
#include <memory>
#include <span>
#include <string>

#include "clap-abi/src/clap_abi.hpp"
#include "tessiline-bridge/src/native.hpp"
#include "tessiline-model/src/param.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/presets.hpp"

namespace tessiline::core {
struct ImageSpec;
}

namespace tessiline::clap {

// Builds the instance's editor state over the product's faceplate (main thread).
using EditorBuilder = std::unique_ptr<EditorState> (*)(std::span<const model::ParamSpec> table,
                                                       std::unique_ptr<bridge::EditorLink> link);
// The product's built-in presets in stepping order; they live as long as the program.
using FactoryTable = std::span<const FactoryPreset> (*)();

// What a product gives the binding: its descriptor texts, its parameter table, the names its
// presets carry, its editor (the state's builder, the faceplate image the window is drawn on and
// the version badge it shows) and its built-in presets.
struct PluginDefinition {
    const char* id;
    const char* name;
    const char* vendor;
    const char* version;
    const char* const* features;  // null-terminated
    std::span<const model::ParamSpec> table;
    const char* product_name;              // in preset texts and the user folder path
    EditorBuilder build_editor = nullptr;  // null: an editor state without controls
    const core::ImageSpec& (*faceplate_image)() = nullptr;  // null: no editor window
    std::string (*badge_text)() = nullptr;
    FactoryTable factory_presets = nullptr;  // null: none

    // Whether there is an editor window to show.
    bool has_editor_window() const { return build_editor && faceplate_image; }
};

// Any thread; serialised on the entry lock.
bool entry_init(const PluginDefinition& definition, const char* plugin_path);
void entry_deinit(const PluginDefinition& definition);
const void* entry_get_factory(const PluginDefinition& definition, const char* factory_id);

}  // namespace tessiline::clap
