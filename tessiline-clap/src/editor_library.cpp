#include "tessiline-clap/src/editor_library.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "tessiline-clap/src/elf_file.hpp"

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

// This module's path, and the folders to look in: the module's, then the one a link leads to.
// Fixed when the module loads: a host may load it by a relative path and change its working
// folder before it opens the editor.
struct ModulePlace {
    std::string path;
    std::vector<std::string> folders;
    std::string loaded_name;  // the name the loader holds it by, as the host gave it
    // The file it was loaded from.
    bool identified = false;
    dev_t device = 0;
    ino_t inode = 0;
};

ModulePlace& module_place() {
    static ModulePlace place;
    return place;
}

// `path` against the working folder of now; empty when that is unknown.
std::string absolute(std::string path) {
    if (path.empty() || path.front() == '/') return path;
    while (path.starts_with("./")) path.erase(0, 2);
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder)) return {};
    const std::string base = folder;
    return (base == "/" ? base : base + "/") + path;
}

// At load, while the working folder is the one the loader resolved the module's name against.
__attribute__((constructor)) void fix_module_place() noexcept {
    try {
        ModulePlace place;
        place.loaded_name = file_of(reinterpret_cast<const void*>(&editor_library));
        place.path = absolute(place.loaded_name);
        if (place.path.empty()) return;
        place.folders.push_back(folder_of(place.path));
        struct stat file {};
        if (stat(place.path.c_str(), &file) == 0) {
            place.identified = true;
            place.device = file.st_dev;
            place.inode = file.st_ino;
        }
        char resolved[PATH_MAX];
        if (realpath(place.path.c_str(), resolved)) {
            std::string real = folder_of(resolved);
            if (real != place.folders.front()) place.folders.push_back(std::move(real));
        }
        module_place() = std::move(place);
    } catch (...) {
        // Out of memory while a host loads us: the editor then says the module's path is unknown.
    }
}

// Whether the library's reference to `module_path` binds to this module. The loader takes the
// module it holds by that very name; under another name it opens the file and takes a module it
// loaded from that same file, else it loads the file as another copy of the module.
bool binds_to_this_module(const std::string& module_path, const ModulePlace& place) {
    if (module_path == place.loaded_name) return true;
    struct stat file {};
    return !place.identified || (stat(module_path.c_str(), &file) == 0 &&
                                 file.st_dev == place.device && file.st_ino == place.inode);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The first of `imports` that the loader would bind elsewhere than to this module, though this
// module defines it: the loader looks in the global scope first (the program, its libraries and
// what was loaded RTLD_GLOBAL: what dlsym finds through the program's handle), then in the
// library's own dependencies, this module first. Empty when there is none; `by` gets the file
// that would take it.
std::string captured_import(const std::vector<std::string>& imports, std::string& by) {
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void*>(&editor_library), &self) == 0 || !self.dli_fname)
        return {};
    // This module by the very name the loader holds it by: no file is opened.
    void* module = dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    void* global = dlopen(nullptr, RTLD_LAZY);
    const auto in_module = [&self](const void* address) {
        Dl_info info{};
        return address && dladdr(address, &info) != 0 && info.dli_fbase == self.dli_fbase;
    };
    std::string captured;
    for (size_t i = 0; module && global && i < imports.size(); ++i) {
        const char* name = imports[i].c_str();
        const void* first = dlsym(global, name);
        if (!first || in_module(first)) continue;
        // Another library's own symbol (the C library's, cairo's) binds where it may.
        if (!in_module(dlsym(module, name))) continue;
        by = file_of(first);
        captured = imports[i];
        break;
    }
    dlerror();
    if (global) dlclose(global);
    if (module) dlclose(module);
    return captured;
}

// A symbol's name as its source writes it, where it is a C++ name.
std::string source_name(const std::string& symbol) {
    int status = 0;
    char* name = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : symbol;
    std::free(name);
    return out;
}

std::string bound_elsewhere(const std::string& path, const std::string& bound) {
    return bound.empty() ? path + " is bound to no module"
                         : path + " is bound to another module, " + bound + ", not to this one";
}

using LibraryEntry = const EditorLibrary* (*)();

// One file: the library, or null with the reason added to `why`. Everything that can be decided
// from the file is decided before it loads: a library once loaded stays (see below), and would
// come back in place of any file installed at its path later.
const EditorLibrary* open_file(const std::string& path, const ElfFile& file,
                               const char* build_stamp, std::string& why) {
    if (file.status == ElfStatus::unreadable) {
        why = path + " " + file.reason;
        return nullptr;
    }
    if (file.status != ElfStatus::whole) {
        why = path + " " + file.reason + ". Install it again from the same build";
        return nullptr;
    }
    const ElfNote* stamp = find_elf_note(file, EDITOR_BUILD_NOTE_OWNER, EDITOR_BUILD_NOTE_TYPE);
    if (!stamp || stamp->text != build_stamp) {
        why = path + " comes from another build (" +
              (stamp ? stamp->text : std::string("one without a build stamp")) +
              ", the module is " + build_stamp + ")";
        return nullptr;
    }
    std::string by;
    if (const std::string name = captured_import(file.imports, by); !name.empty()) {
        why = bound_elsewhere(path, by) +
              ": the host shares that module's code with every library it loads (it defines " +
              source_name(name) + ")";
        return nullptr;
    }
    // Kept for the process's life: the libraries it brings are not made to unload and load
    // again (some allocate at every load and never free), and nothing of it can outlive it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* e = dlerror();
        why = e ? e : path + ": cannot be loaded";
        return nullptr;
    }
    // The last guard, for what changed between the checks and the load (a file replaced in
    // between): the library stays loaded now.
    static constexpr const char* STAYS =
        ". It stays loaded until the host restarts: restart the host to open the editor";
    auto entry = reinterpret_cast<LibraryEntry>(dlsym(handle, EDITOR_LIBRARY_SYMBOL));
    const EditorLibrary* library = entry ? entry() : nullptr;
    if (!library || !library->open || !library->build_stamp) {
        why = path + " is not an editor library" + STAYS;
        return nullptr;
    }
    if (std::strcmp(library->build_stamp, build_stamp) != 0) {
        why = path + " comes from another build (" + library->build_stamp + ", the module is " +
              build_stamp + ")" + STAYS;
        return nullptr;
    }
    if (library->bound_module != &editor_library) {
        why = bound_elsewhere(path,
                              library->bound_module
                                  ? file_of(reinterpret_cast<const void*>(library->bound_module))
                                  : std::string()) +
              STAYS;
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
    const ModulePlace& place = module_place();
    if (place.folders.empty()) {
        error = std::string("the editor cannot open: the module's own path is unknown, so ") +
                file_name + " cannot be found";
        return nullptr;
    }
    for (const std::string& folder : place.folders) {
        const std::string path = folder + "/" + file_name;
        const ElfFile file = read_elf_file(path);
        if (file.status == ElfStatus::missing) continue;
        // The library loads the module file beside it by name: a renamed module would leave it
        // without one, or give it another.
        const std::string expected = folder + "/" + module_file;
        if (!same_file(expected, place.path)) {
            error = "the editor cannot open: " + path + " works with the module only as " +
                    expected + ", and this module is " + place.path + ". Name it " + module_file +
                    " again";
            return nullptr;
        }
        if (!binds_to_this_module(expected, place)) {
            error = "the editor cannot open: " + expected +
                    " is another file than the one the host loaded this module from (it was "
                    "replaced since): restart the host to open the editor";
            return nullptr;
        }
        std::string why;
        if (const EditorLibrary* library = open_file(path, file, build_stamp, why)) {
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
