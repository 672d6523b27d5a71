#pragma once
// The module's CLAP entry: descriptor and factory, shared by every instance of the process.
#include <span>

#include "clap-abi/src/clap_abi.hpp"
#include "tessiline-model/src/param.hpp"

namespace tessiline::clap {

// What a product gives the binding: its descriptor texts, its parameter table and the names
// its presets carry.
struct PluginDefinition {
    const char* id;
    const char* name;
    const char* vendor;
    const char* version;
    const char* const* features;  // null-terminated
    std::span<const model::ParamSpec> table;
    const char* product_name;  // in preset texts and the user folder path
};

// Any thread; serialised on the entry lock.
bool entry_init(const PluginDefinition& definition, const char* plugin_path);
void entry_deinit(const PluginDefinition& definition);
const void* entry_get_factory(const PluginDefinition& definition, const char* factory_id);

// Whether the descriptor slot is filled (for tests).
bool entry_has_descriptor();

}  // namespace tessiline::clap
