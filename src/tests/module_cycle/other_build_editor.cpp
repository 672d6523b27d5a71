// An editor library from another build, for module_cycle_test: the module must refuse it
// rather than run code built against other layouts. Built twice: with its own build stamp in
// its file, and with the module's (POLYMOBBET_FILE_STAMP), as a file whose note and table
// disagree, which only the table, read once the library is loaded, shows.
#include "tessiline-clap/src/editor_library.hpp"

namespace {

std::unique_ptr<tessiline::clap::EditorWindow> open_nothing(
    const tessiline::clap::EditorOpenRequest&, std::string& error) {
    error = "not this build's editor";
    return nullptr;
}

}  // namespace

#ifndef POLYMOBBET_FILE_STAMP
#define POLYMOBBET_FILE_STAMP "another build"
#endif

TESSILINE_EDITOR_BUILD_NOTE(POLYMOBBET_FILE_STAMP);

extern "C" __attribute__((visibility("default"))) const tessiline::clap::EditorLibrary*
tessiline_editor_library() {
    static constexpr tessiline::clap::EditorLibrary LIBRARY{"another build", open_nothing};
    return &LIBRARY;
}
