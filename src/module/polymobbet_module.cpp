// The module's only exported symbol, and the libraries it holds loaded.
#ifdef __unix__
#include <dlfcn.h>
#endif

#include "clap-abi/src/clap_abi.hpp"
#include "src/src/plugin_definition.hpp"

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry =
    polymobbet::PRODUCT_ENTRY;

#ifdef __unix__
namespace {

// Libraries of the editor's that leave memory behind each time they unload: pixman its table of
// implementations, made at every load (12 KB), cairo the objects it keeps for reuse once the
// editor has drawn (3.5 KB). Held loaded from the module's first load, so a host that loads and
// unloads the module again and again finds them loaded.
constexpr const char* HELD_LIBRARIES[] = {"libpixman-1.so.0", "libcairo.so.2"};

// At load, once the libraries the module needs are loaded.
__attribute__((constructor)) void hold_libraries() {
    for (const char* name : HELD_LIBRARIES)
        if (void* library = dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(library);
}

}  // namespace
#endif
