#include "tessiline-clap/src/editor_library.hpp"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace tessiline::clap {
namespace {

struct LibrarySlot {
    std::mutex lock;
    const EditorLibrary* linked = nullptr;
    const EditorLibrary* loaded = nullptr;
};

LibrarySlot& slot() {
    static LibrarySlot s;
    return s;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The file an address lies in; empty when unknown.
std::string file_of(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

// This module's path as the host named it, and the folders to look in: the module's, then the
// one a link leads to.
struct ModulePlace {
    std::string path;
    std::vector<std::string> folders;
};

ModulePlace module_place() {
    ModulePlace place{file_of(reinterpret_cast<const void*>(&editor_library)), {}};
    if (place.path.empty()) return place;
    place.folders.push_back(folder_of(place.path));
    char resolved[PATH_MAX];
    if (realpath(place.path.c_str(), resolved)) {
        std::string real = folder_of(resolved);
        if (real != place.folders.front()) place.folders.push_back(std::move(real));
    }
    return place;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

using LibraryEntry = const EditorLibrary* (*)();

// One file: the library, or null with the reason added to `why`.
const EditorLibrary* open_file(const std::string& path, const char* build_stamp, std::string& why) {
    // Kept for the process's life: the libraries it brings are not made to unload and load
    // again (some allocate at every load and never free), and nothing of it can outlive it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* e = dlerror();
        why = e ? e : path + ": cannot be loaded";
        return nullptr;
    }
    auto entry = reinterpret_cast<LibraryEntry>(dlsym(handle, EDITOR_LIBRARY_SYMBOL));
    const EditorLibrary* library = entry ? entry() : nullptr;
    if (!library || !library->open || !library->build_stamp) {
        why = path + " is not an editor library";
        return nullptr;
    }
    if (std::strcmp(library->build_stamp, build_stamp) != 0) {
        why = path + " comes from another build (" + library->build_stamp + ", the module is " +
              build_stamp + ")";
        return nullptr;
    }
    // The loader binds the library to what it finds first: a program that exports our code, or
    // a copy of the module the host made global, would come before this module.
    if (library->bound_module != &editor_library) {
        const std::string bound =
            library->bound_module ? file_of(reinterpret_cast<const void*>(library->bound_module))
                                  : std::string();
        why = bound.empty() ? path + " is bound to no module"
                            : path + " is bound to another module, " + bound +
                                  ", not to this one: the host shares that module's code with "
                                  "every library it loads";
        return nullptr;
    }
    return library;
}

}  // namespace

void use_linked_editor_library(const EditorLibrary* library) {
    LibrarySlot& s = slot();
    std::lock_guard guard(s.lock);
    s.linked = library;
}

const EditorLibrary* editor_library(const char* file_name, const char* module_file,
                                    const char* build_stamp, std::string& error) {
    LibrarySlot& s = slot();
    std::lock_guard guard(s.lock);
    if (s.linked) return s.linked;
    if (s.loaded) return s.loaded;
    const ModulePlace place = module_place();
    if (place.folders.empty()) {
        error = std::string("the editor cannot open: the module's own path is unknown, so ") +
                file_name + " cannot be found";
        return nullptr;
    }
    for (const std::string& folder : place.folders) {
        const std::string path = folder + "/" + file_name;
        if (access(path.c_str(), F_OK) != 0) continue;
        // The library loads the module file beside it by name: a renamed module would leave it
        // without one, or give it another.
        const std::string expected = folder + "/" + module_file;
        if (!same_file(expected, place.path)) {
            error = "the editor cannot open: " + path + " works with the module only as " +
                    expected + ", and this module is " + place.path + ". Name it " + module_file +
                    " again";
            return nullptr;
        }
        std::string why;
        if (const EditorLibrary* library = open_file(path, build_stamp, why)) {
            s.loaded = library;
            return library;
        }
        error = "the editor cannot open: " + why;
        return nullptr;
    }
    error = std::string("the editor cannot open: ") + file_name + " is missing. Install it from " +
            "the same build beside the module, in " + place.folders.front();
    return nullptr;
}

}  // namespace tessiline::clap
