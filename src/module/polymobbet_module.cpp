// The module's only exported symbol.
#include "clap-abi/src/clap_abi.hpp"
#include "src/src/plugin_definition.hpp"

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry = {
    CLAP_VERSION_INIT,
    polymobbet::entry_init,
    polymobbet::entry_deinit,
    polymobbet::entry_get_factory,
};
