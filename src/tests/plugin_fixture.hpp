#pragma once
// An in-process instance of the product behind a fake host, for the plug-in tests.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "clap-abi/src/clap_abi.hpp"
#include "curves/src/param_index.hpp"
#include "src/src/plugin_definition.hpp"
#include "tools/host_support/src/event_list.hpp"
#include "tools/host_support/src/fake_host.hpp"
#include "tools/host_support/src/process_block.hpp"

namespace polymobbet::testing {

using curves::param_id;
using enum curves::ParamIndex;

inline const clap_plugin_factory* factory() {
    return static_cast<const clap_plugin_factory*>(entry_get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// One plug-in instance created through the factory; destroyed at the end unless the test did.
class Instance {
public:
    explicit Instance(uint32_t host_extensions = host::HOST_EXT_ALL)
        : host_(host::FakeHostOptions{host_extensions, nullptr}) {
        entry_init("");
        plugin_ = factory()->create_plugin(factory(), host_.clap(), PLUGIN_ID);
        host_.attach(plugin_);
    }
    ~Instance() {
        if (plugin_) plugin_->destroy(plugin_);
        entry_deinit();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const clap_plugin* operator->() const { return plugin_; }
    const clap_plugin* get() const { return plugin_; }
    host::FakeHost& host() { return host_; }
    void destroy() {
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
    }

    const clap_plugin_params* params() const {
        return static_cast<const clap_plugin_params*>(
            plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    }
    const clap_plugin_state* state() const {
        return static_cast<const clap_plugin_state*>(
            plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    }
    double value(clap_id id) const {
        double v = NAN;
        EXPECT_TRUE(params()->get_value(plugin_, id, &v));
        return v;
    }
    // Errors and misbehaviour reports logged so far.
    size_t errors() const { return host_.log_count_at_least(CLAP_LOG_ERROR); }

private:
    host::FakeHost host_;
    const clap_plugin* plugin_ = nullptr;
};

// One stereo block with its buffers and event lists.
using Block = host::ProcessBlock;

// Event makers with the defaults these tests use.
inline clap_event_note note_event(uint16_t type, uint32_t time, int16_t key, double velocity = 0.8,
                                  int16_t channel = 0, int16_t port = 0) {
    return host::make_note_event(type, time, key, velocity, channel, port);
}

inline clap_event_param_value param_event(clap_id id, double value, uint32_t time = 0) {
    return host::make_param_value_event(time, id, value);
}

}  // namespace polymobbet::testing
