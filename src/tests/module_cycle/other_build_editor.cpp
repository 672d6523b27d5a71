// An editor library from another build, for module_cycle_test: the module must refuse it
// rather than run code built against other layouts.
#include "tessiline-clap/src/editor_library.hpp"

namespace {

std::unique_ptr<tessiline::clap::EditorWindow> open_nothing(
    const tessiline::clap::EditorOpenRequest&, std::string& error) {
    error = "not this build's editor";
    return nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const tessiline::clap::EditorLibrary*
tessiline_editor_library() {
    static constexpr tessiline::clap::EditorLibrary LIBRARY{"another build", open_nothing};
    return &LIBRARY;
}
