#pragma once
// The editor as a library of its own. The editor's window, drawing and their libraries (cairo,
// pixman, xcb, xkbcommon) live in a second shared object beside the module, loaded when a host
// first asks for the editor and kept for the process's life, so a host that scans or plays never
// loads them. The library links against the module and runs on the module's one copy of the code
// both use and of its statics (the library needs the module file beside it, by its name; the
// module then stays loaded with it), and both run on the process's one C++ runtime: an exception
// thrown in the one is caught in the other as within one object, and error codes and the new and
// terminate handlers are the same to both. The module hands it the instance's state through the
// open request, and holds the window only through EditorWindow.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tessiline-host-native/src/shell.hpp"
#include "tessiline-host-native/src/window.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/shared_cell.hpp"

namespace tessiline::core {
struct ImageSpec;
}

namespace tessiline::clap {

struct RuntimeProbes;

// The open editor window as the plug-in holds it. Main thread.
class EditorWindow {
public:
    virtual ~EditorWindow() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void set_zoom(float zoom) = 0;
    virtual void set_badge(std::optional<std::string> text) = 0;
    // Drops the view and the window.
    virtual void close() = 0;
    // The host's timer and descriptor callbacks; false when not this window's.
    virtual bool on_timer(uint32_t timer_id) = 0;
    virtual bool on_fd(int fd) = 0;
    // False once the window has stopped (its parent or the X server gone).
    virtual bool is_open() const = 0;
};

struct EditorOpenRequest {
    uint32_t parent = 0;  // the host's X11 window
    host_native::WindowOptions options;
    SharedCell<EditorState>* state = nullptr;
    host_native::HostLoop* loop = nullptr;
    const core::ImageSpec* faceplate = nullptr;
};

// Main thread. Opens the window; null with the reason on failure. Never throws.
using OpenEditorWindow = std::unique_ptr<EditorWindow> (*)(const EditorOpenRequest& request,
                                                           std::string& error);

struct EditorLibrary;

// Main thread. The editor library: the one given to use_linked_editor_library, else the file
// `file_name` beside this module (also beside the file a symbolic link to the module names),
// loaded on the first call that finds it usable and kept for the process's life. The file is
// checked before it loads (a whole shared object for this machine, of this build, whose imports
// from this module bind to this module); a file refused so is not kept, so the next call looks
// again. The library finds the module beside it as `module_file`, and its build stamp must equal
// `build_stamp`. Null with a message for the user that names the fix.
const EditorLibrary* editor_library(const char* file_name, const char* module_file,
                                    const char* build_stamp, std::string& error);

// What the editor library exports, through EDITOR_LIBRARY_SYMBOL.
struct EditorLibrary {
    const char* build_stamp;  // must equal the module's: both halves come from one build
    OpenEditorWindow open;
    // editor_library as the library is bound to it: the module that loads the library checks that
    // this is its own, so the library runs on that module's code and statics. Null in a table a
    // program links in.
    decltype(&editor_library) bound_module = nullptr;
    // The module's and the library's sides of the runtime probe (runtime_probe.hpp), for tests
    // that cross the two objects. Null in a table a program links in.
    const RuntimeProbes* runtime_probes = nullptr;
};

// extern "C" const EditorLibrary* tessiline_editor_library(void)
inline constexpr const char* EDITOR_LIBRARY_SYMBOL = "tessiline_editor_library";

// The library's build stamp also rides in its file as an ELF note, which the module reads before
// it loads the file: a library of another build is never loaded, so it cannot stay loaded in the
// way of the right one.
inline constexpr const char* EDITOR_BUILD_NOTE_OWNER = "tessiline";
inline constexpr uint32_t EDITOR_BUILD_NOTE_TYPE = 1;

}  // namespace tessiline::clap

// The note, at namespace scope in one source of the editor library; `stamp` is a string literal.
// Its header (the sizes of the owner and of the stamp, each with its NUL, and the type), then
// the owner and the stamp, each padded to 4 bytes; owner and type as above.
#define TESSILINE_EDITOR_BUILD_NOTE(stamp)                 \
    __asm__(                                               \
        ".pushsection .note.tessiline.build,\"a\",@note\n" \
        ".balign 4\n"                                      \
        ".long 2f - 1f\n"                                  \
        ".long 4f - 3f\n"                                  \
        ".long 1\n"                                        \
        "1: .asciz \"tessiline\"\n"                        \
        "2: .balign 4\n"                                   \
        "3: .asciz \"" stamp                               \
        "\"\n"                                             \
        "4: .balign 4\n"                                   \
        ".popsection\n")

namespace tessiline::clap {

// Main thread. Where the editor library comes from in a program that links the editor in
// (tests): from this table rather than from a file. Null goes back to the file.
void use_linked_editor_library(const EditorLibrary* library);

}  // namespace tessiline::clap
