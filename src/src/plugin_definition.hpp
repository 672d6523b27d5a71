#pragma once
// The product as the CLAP binding sees it: descriptor texts, parameters, preset names.
#include "clap-abi/src/clap_abi.hpp"
#include "tessiline-clap/src/entry.hpp"

namespace polymobbet {

inline constexpr const char* PLUGIN_ID = "labs.orvane.tessiline.mobbet";
inline constexpr const char* PLUGIN_NAME = "PolyMobbet";
inline constexpr const char* PLUGIN_VENDOR = "Orvane Labs";
inline constexpr const char* PLUGIN_VERSION = "0.1.7";
inline constexpr const char* PRODUCT_NAME = "Poly-Mobbet";

const tessiline::clap::PluginDefinition& plugin_definition();

// Any thread: the three functions of the module's clap_entry.
bool entry_init(const char* plugin_path);
void entry_deinit();
const void* entry_get_factory(const char* factory_id);

// The module's clap_entry; programs that link the product in (the fuzzers, the benchmarks) host
// it in process.
inline constexpr clap_plugin_entry_t PRODUCT_ENTRY = {CLAP_VERSION_INIT, entry_init, entry_deinit,
                                                      entry_get_factory};

}  // namespace polymobbet
