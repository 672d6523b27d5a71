// The module's only exported symbol.
#include "clap-abi/src/clap_abi.hpp"
#include "src/src/plugin_definition.hpp"
#include "tessiline-clap/src/runtime_probe.hpp"

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry =
    polymobbet::PRODUCT_ENTRY;

// The module's side of the runtime probe lies in the module, where the editor library binds to
// it: nothing else here calls it, and the editor library would otherwise link a copy of its own.
[[gnu::used]] static constexpr auto* const RUNTIME_PROBE_IN_MODULE =
    &tessiline::clap::module_probe_uncaught_exceptions;
