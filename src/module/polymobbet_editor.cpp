// The editor library's only exported symbol: the table the module loads it for, and the build
// stamp the module reads from the file before it loads it. The library is linked against the
// module: editor_library here is the module's.
#include "src/src/product_panels.hpp"
#include "tessiline-clap/src/editor_library.hpp"

#ifndef POLYMOBBET_BUILD_STAMP
#define POLYMOBBET_BUILD_STAMP "unknown 00:00"
#endif

TESSILINE_EDITOR_BUILD_NOTE(POLYMOBBET_BUILD_STAMP);

extern "C" __attribute__((visibility("default"))) const tessiline::clap::EditorLibrary*
tessiline_editor_library() {
    static constexpr tessiline::clap::EditorLibrary LIBRARY{POLYMOBBET_BUILD_STAMP,
                                                            polymobbet::open_product_editor_window,
                                                            tessiline::clap::editor_library};
    return &LIBRARY;
}
