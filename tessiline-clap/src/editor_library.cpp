#include "tessiline-clap/src/editor_library.hpp"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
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

// The folders to look in: the module's as the host named it, then the one a link leads to.
std::vector<std::string> module_folders() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&editor_library), &info) == 0 || !info.dli_fname)
        return {};
    std::vector<std::string> folders{folder_of(info.dli_fname)};
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved)) {
        std::string real = folder_of(resolved);
        if (real != folders.front()) folders.push_back(std::move(real));
    }
    return folders;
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
    return library;
}

}  // namespace

void use_linked_editor_library(const EditorLibrary* library) {
    LibrarySlot& s = slot();
    std::lock_guard guard(s.lock);
    s.linked = library;
}

const EditorLibrary* editor_library(const char* file_name, const char* build_stamp,
                                    std::string& error) {
    LibrarySlot& s = slot();
    std::lock_guard guard(s.lock);
    if (s.linked) return s.linked;
    if (s.loaded) return s.loaded;
    const std::vector<std::string> folders = module_folders();
    if (folders.empty()) {
        error = std::string("the editor cannot open: the module's own path is unknown, so ") +
                file_name + " cannot be found";
        return nullptr;
    }
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + file_name;
        if (access(path.c_str(), F_OK) != 0) continue;
        std::string why;
        if (const EditorLibrary* library = open_file(path, build_stamp, why)) {
            s.loaded = library;
            return library;
        }
        error = "the editor cannot open: " + why;
        return nullptr;
    }
    error = std::string("the editor cannot open: ") + file_name + " is missing. Install it from " +
            "the same build beside the module, in " + folders.front();
    return nullptr;
}

}  // namespace tessiline::clap
