#pragma once

#include <memory>
#include <string>

#include "clap-abi/src/clap_abi.hpp"

namespace polymobbet::host {

// A CLAP module opened the way a host opens one: dlopen, the `clap_entry` symbol, entry init and
// the plug-in factory. Entry deinit and dlclose happen when the last holder lets go. Main thread.
class ClapModule {
public:
    // `path` is a file path, also without a slash. Throws HostError with the reason when any
    // step fails.
    static std::shared_ptr<ClapModule> load(const std::string& path);
    // An entry linked into this program (the fuzzers host the product in process), opened with
    // the same checks; `name` stands for the path in messages.
    static std::shared_ptr<ClapModule> from_entry(const clap_plugin_entry_t* entry,
                                                  const std::string& name);
    ~ClapModule();
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    const std::string& path() const { return path_; }
    const clap_plugin_entry_t& entry() const { return *entry_; }
    const clap_plugin_factory_t& factory() const { return *factory_; }
    uint32_t plugin_count() const;
    // Null for an index the factory does not describe.
    const clap_plugin_descriptor_t* descriptor(uint32_t index) const;

private:
    ClapModule() = default;
    // Checks the entry, runs its init with `init_path` and finds the factory.
    void open_entry(const std::string& init_path);

    std::string path_;
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    bool initialised_ = false;
    const clap_plugin_factory_t* factory_ = nullptr;
};

}  // namespace polymobbet::host
