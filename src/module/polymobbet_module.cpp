// The module's only exported symbol.
#include "clap-abi/src/clap_abi.hpp"
#include "src/src/plugin_definition.hpp"

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry =
    polymobbet::PRODUCT_ENTRY;

#if defined(__GLIBCXX__)
namespace __gnu_cxx {
void __freeres();
}

namespace {

// The C++ runtime linked into the module keeps an emergency exception pool that it never frees;
// hosts that scan and reload modules would lose it at every unload. It goes with the module:
// when this runs, nothing of the module runs any more.
__attribute__((destructor)) void release_runtime_pool() { __gnu_cxx::__freeres(); }

}  // namespace
#endif
