// The editor library's only exported symbol: the table the module loads it for, and the build
// stamp the module reads from the file before it loads it. The library is linked against the
// module: editor_library and the module's probe functions here are the module's.
#include "src/src/product_panels.hpp"
#include "tessiline-clap/src/editor_library.hpp"
#include "tessiline-clap/src/runtime_probe.hpp"

#ifndef POLYMOBBET_BUILD_STAMP
#define POLYMOBBET_BUILD_STAMP "unknown 00:00"
#endif

TESSILINE_EDITOR_BUILD_NOTE(POLYMOBBET_BUILD_STAMP);

namespace {

// The library's own side of the probe, compiled here.
[[noreturn]] void editor_probe_throw() { tessiline::clap::probe_throw(); }

tessiline::clap::ProbeCatch editor_probe_catch(void (*thrower)()) {
    return tessiline::clap::probe_catch(thrower);
}

int editor_probe_uncaught_exceptions() { return tessiline::clap::probe_uncaught_exceptions(); }

constexpr tessiline::clap::RuntimeProbes PROBES{
    {tessiline::clap::module_probe_throw, tessiline::clap::module_probe_catch,
     tessiline::clap::module_probe_uncaught_exceptions},
    {editor_probe_throw, editor_probe_catch, editor_probe_uncaught_exceptions}};

}  // namespace

extern "C" __attribute__((visibility("default"))) const tessiline::clap::EditorLibrary*
tessiline_editor_library() {
    static constexpr tessiline::clap::EditorLibrary LIBRARY{
        POLYMOBBET_BUILD_STAMP, polymobbet::open_product_editor_window,
        tessiline::clap::editor_library, &PROBES};
    return &LIBRARY;
}
