/*
 * Opens a CLAP module and keeps it open. load dlopens a file and finds its clap_entry symbol,
 * while from_entry takes an entry already linked into the program. Both then run open_entry, which
 * checks the CLAP version and the entry's three functions, calls init, fetches the plug-in factory
 * and requires at least one descriptor. The destructor undoes only the steps that succeeded, so a
 * module whose opening throws part way still releases what it acquired. plugin_count and
 * descriptor call straight into the factory that open_entry has checked.
 */
#include "tools/host_support/src/clap_module.hpp"

#include <dlfcn.h>

#include "tools/host_support/src/host_error.hpp"

namespace polymobbet::host {

std::shared_ptr<ClapModule> ClapModule::load(const std::string& path) {
    // The constructor is private, so make_shared cannot reach it. From this line on the module is
    // owned, so any throw below runs the destructor.
    std::shared_ptr<ClapModule> module(new ClapModule());
    module->path_ = path;
    // dlopen searches the library path for a name without a slash; a module argument is
    // always a file, so "PolyMobbet.clap" means the one in this folder.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_LOCAL keeps the module's symbols away from other modules loaded beside it.
    module->handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlerror may return null, which is why a fallback text stands in the message.
    if (module->handle_ == nullptr) {
        const char* why = dlerror();
        throw HostError("cannot load module \"" + path +
                        "\": " + (why != nullptr ? why : "unknown error"));
    }
    // clap_entry is a data symbol holding the entry struct, not a function, so the symbol's
    // address is the entry itself.
    module->entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(module->handle_, "clap_entry"));
    if (module->entry_ == nullptr) {
        throw HostError("module \"" + path + "\" exports no clap_entry");
    }
    // init receives the file as dlopen saw it, such as "./PolyMobbet.clap", while messages keep
    // the path as the caller gave it.
    module->open_entry(file);
    return module;
}

std::shared_ptr<ClapModule> ClapModule::from_entry(const clap_plugin_entry_t* entry,
                                                   const std::string& name) {
    std::shared_ptr<ClapModule> module(new ClapModule());
    module->path_ = name;
    module->entry_ = entry;
    // entry_ may already hold null here; the destructor touches entry_ only when initialised_ is
    // set, so throwing now is harmless.
    if (entry == nullptr) throw HostError("module \"" + name + "\" exports no clap_entry");
    module->open_entry(name);
    return module;
}

void ClapModule::open_entry(const std::string& init_path) {
    const std::string& path = path_;
    const clap_version_t version = entry_->clap_version;
    if (!clap_version_is_compatible(version)) {
        throw HostError("module \"" + path + "\" speaks CLAP " + std::to_string(version.major) +
                        "." + std::to_string(version.minor) + "." +
                        std::to_string(version.revision) + ", which this host does not");
    }
    if (entry_->init == nullptr || entry_->get_factory == nullptr || entry_->deinit == nullptr) {
        throw HostError("module \"" + path + "\" has an incomplete clap_entry");
    }
    if (!entry_->init(init_path.c_str())) {
        throw HostError("entry init of \"" + path + "\" failed");
    }
    // Set only after init succeeds. A later throw therefore still runs deinit, and a failed init
    // is never deinitialised.
    initialised_ = true;
    factory_ =
        static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory_ == nullptr || factory_->get_plugin_count == nullptr ||
        factory_->get_plugin_descriptor == nullptr || factory_->create_plugin == nullptr) {
        throw HostError("module \"" + path + "\" has no usable plug-in factory");
    }
    if (plugin_count() == 0 || descriptor(0) == nullptr) {
        throw HostError("module \"" + path + "\" describes no plug-in");
    }
}

// deinit runs before dlclose because its code lives in the loaded library. For a module made by
// from_entry, handle_ stays null, so only deinit runs.
ClapModule::~ClapModule() {
    if (initialised_) entry_->deinit();
    if (handle_ != nullptr) dlclose(handle_);
}

uint32_t ClapModule::plugin_count() const { return factory_->get_plugin_count(factory_); }

const clap_plugin_descriptor_t* ClapModule::descriptor(uint32_t index) const {
    return factory_->get_plugin_descriptor(factory_, index);
}

}  // namespace polymobbet::host
