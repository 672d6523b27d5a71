#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clap-abi/src/clap_abi.hpp"
#include "tools/host_support/src/clap_module.hpp"
#include "tools/host_support/src/event_list.hpp"
#include "tools/host_support/src/fake_host.hpp"
#include "tools/host_support/src/stream_adapters.hpp"

namespace polymobbet::host {

struct ParamSetting {
    clap_id id;
    double value;
};

// The name and module path of a parameter, bounded even when the plug-in forgot the NUL.
std::string param_name(const clap_param_info_t& info);
std::string param_module(const clap_param_info_t& info);

// One plug-in instance of a module with a FakeHost of its own. All calls on the main thread
// (the thread that built it); the audio-thread calls go through plugin() directly.
class HostedPlugin {
public:
    // Creates the module's first plug-in and runs its init. Throws HostError.
    explicit HostedPlugin(std::shared_ptr<ClapModule> module, FakeHostOptions host_options = {});
    // Deactivates when still active, then destroys.
    ~HostedPlugin();
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    FakeHost& host() { return *host_; }
    const FakeHost& host() const { return *host_; }
    const clap_plugin_t* plugin() const { return plugin_; }
    const ClapModule& module() const { return *module_; }
    const clap_plugin_descriptor_t& descriptor() const { return *descriptor_; }

    // The plug-in's table for `id`, or null.
    template <class Extension>
    const Extension* extension(const char* id) const {
        return static_cast<const Extension*>(plugin_->get_extension(plugin_, id));
    }
    const clap_plugin_params_t* params() const { return params_; }
    const clap_plugin_state_t* state() const { return state_; }

    // Throws HostError when the plug-in refuses.
    void activate(double sample_rate, uint32_t min_frames, uint32_t max_frames);
    void deactivate();
    bool active() const { return active_; }

    // Every parameter's info in index order; throws HostError when get_info fails.
    std::vector<clap_param_info_t> param_infos() const;
    std::optional<double> param_value(clap_id id) const;
    std::optional<std::string> value_text(clap_id id, double value) const;
    std::optional<double> text_value(clap_id id, const std::string& text) const;
    // The parameter named `name_or_id` (exactly, else in any ASCII case), else the one whose
    // id the text spells.
    std::optional<clap_id> find_param(std::string_view name_or_id) const;
    // params.flush; while inactive this is a main-thread call.
    void flush_params(const InputEventList& in, OutputEventList& out) const;
    // Sends the values through params.flush while inactive, as a host does for a loaded
    // project, so processing starts with them. Throws HostError when active.
    void apply_settings(std::span<const ParamSetting> settings) const;

    // The state record, written through a stream taking at most `chunk` bytes per call.
    // Throws HostError when the plug-in fails.
    std::vector<uint8_t> save_state(uint64_t chunk = UNLIMITED_CHUNK) const;
    void load_state(std::span<const uint8_t> bytes, uint64_t chunk = UNLIMITED_CHUNK) const;

private:
    void require_params() const;

    std::shared_ptr<ClapModule> module_;
    std::unique_ptr<FakeHost> host_;
    const clap_plugin_descriptor_t* descriptor_ = nullptr;
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    bool active_ = false;
};

// "Name=value" or "id=value" resolved against the plug-in (names in any ASCII case): a bare
// number is the plain value, any other text goes through the plug-in's text_to_value.
// Throws UsageError, naming the closest parameters for an unknown name.
std::vector<ParamSetting> resolve_settings(const HostedPlugin& plugin,
                                           const std::vector<std::string>& texts);

}  // namespace polymobbet::host
