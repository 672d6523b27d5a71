/*
 * Assembles the plugin's single definition and forwards the three CLAP entry functions to the
 * tessiline binding with it.
 */
#include "src/src/plugin_definition.hpp"

#include "src/src/factory_presets.hpp"
#include "src/src/param_table.hpp"
#include "src/src/product_editor.hpp"
#include "src/src/skin.hpp"

namespace polymobbet {
namespace {

// CLAP feature lists end with a null pointer.
constexpr const char* FEATURES[] = {"instrument", "synthesizer", "stereo", nullptr};

}  // namespace

const tessiline::clap::PluginDefinition& plugin_definition() {
    // A function-local static is built once, on first call, with thread-safe initialisation. Every
    // entry function gets the same object. The values are positional, so their order must follow
    // PluginDefinition's fields.
    static const tessiline::clap::PluginDefinition definition{
        PLUGIN_ID,       PLUGIN_NAME,   PLUGIN_VENDOR,  PLUGIN_VERSION,
        FEATURES,        param_table(), PRODUCT_NAME,   build_product_editor,
        faceplate_image, badge_text,    factory_presets};
    return definition;
}

bool entry_init(const char* plugin_path) {
    return tessiline::clap::entry_init(plugin_definition(), plugin_path);
}

void entry_deinit() { tessiline::clap::entry_deinit(plugin_definition()); }

const void* entry_get_factory(const char* factory_id) {
    return tessiline::clap::entry_get_factory(plugin_definition(), factory_id);
}

}  // namespace polymobbet
