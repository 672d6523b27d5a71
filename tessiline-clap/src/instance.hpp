#pragma once
// One plug-in instance: its life cycle, its three parts and the extension tables it serves.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "clap-abi/src/clap_abi.hpp"
#include "tessiline-clap/src/entry.hpp"
#include "tessiline-clap/src/host_report.hpp"
#include "tessiline-clap/src/link.hpp"
#include "tessiline-clap/src/params.hpp"
#include "tessiline-clap/src/plugin_shared.hpp"
#include "tessiline-clap/src/processor.hpp"
#include "tessiline-clap/src/thread_check.hpp"
#include "tessiline-host-native/src/window.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/shared_cell.hpp"

namespace tessiline::host_native {
class ClapHostLoop;
}  // namespace tessiline::host_native

namespace tessiline::clap {

inline constexpr uint32_t RING_CAPACITY = 1024;
inline constexpr uint32_t TELEMETRY_FRAME_WORDS = 0;
inline constexpr double MAX_SAMPLE_RATE = 1'000'000.0;

// Main thread only.
struct PluginMain {
    std::optional<HostLink> host_link;  // while inactive
    const clap_host* host = nullptr;
    std::shared_ptr<PluginShared> shared;
    SharedCell<EditorState> editor_state;
    double host_scale = 1.0;
    float zoom = 1.0f;
    const clap_host_params* host_params = nullptr;
    // The host's "clap.state", kept only with its mark_dirty.
    const clap_host_state* host_state = nullptr;
    const char* plugin_id = "";
    // The host read a parameter value, or edits went out to it.
    bool host_has_values = false;

    // The editor: created by the host, its window while open, and the host loop the window's
    // one timer and descriptor go through.
    bool gui_created = false;
    std::unique_ptr<host_native::ClapHostLoop> host_loop;
    std::unique_ptr<host_native::NativeWindow> window;
    // Host misbehaviour already reported (a few), so a repeated fault is logged once.
    std::vector<std::string> reported;

    PluginMain(std::shared_ptr<PluginShared> shared, std::unique_ptr<EditorState> state,
               HostLink link, const clap_host* host, const char* plugin_id);
    ~PluginMain();
    PluginMain(const PluginMain&) = delete;
    PluginMain& operator=(const PluginMain&) = delete;

    // Main thread: the params flush of an inactive instance.
    void params_flush(const clap_input_events* in, const clap_output_events* out);
    // Main thread: moves host-changed values into the model when nobody holds the state.
    void pull_host_changes();
    // Main thread: asks the host to flush when edits are pending and processing is off.
    void request_flush_if_pending();
    // Main thread: edits went out to the host; a flush request when processing is off.
    void edits_sent();
    // Main thread: tells the host its saved copy is stale when the editor's part of the state
    // (pages, preset identity, modified flag) changed since it last heard, at most once a call.
    // A state load sets what the host has heard without telling it.
    void mark_dirty_if_extras_changed();
    // Main thread: whether the host may hold values of ours that a state load could make stale:
    // it read, sent or was sent one. A host restoring a fresh instance holds none.
    bool host_holds_values() const;
    // Main thread: closes the editor window (its timer and descriptor go back to the host).
    void close_editor();
    // Main thread: the host's gui destroy; close_editor, then a flush of edits made just before.
    void gui_destroy();
    // Main thread, in the window timer's callback after the window ticked: host values in when
    // the window no longer takes them, and a flush request for edits made.
    void after_window_tick();
    // Main thread: true the first time a message is seen (of at most 16).
    bool first_report(const std::string& message);
};

enum class Lifecycle : uint8_t {
    Uninitialised = 0,
    Ready = 1,
    Initialising = 2,
    InitFailed = 3,
    Destroyed = 4
};

class PluginInstance {
public:
    PluginInstance(const PluginDefinition& definition, const clap_plugin_descriptor* descriptor,
                   const clap_host* host);

    static PluginInstance* from(const clap_plugin* plugin);
    const clap_plugin* clap() const { return &plugin_; }

    const PluginDefinition& definition() const { return definition_; }
    const HostReporter& reporter() const { return reporter_; }
    Lifecycle lifecycle() const { return lifecycle_.load(std::memory_order_acquire); }
    bool is_ready() const { return lifecycle() == Lifecycle::Ready; }
    bool is_active() const { return processor_ != nullptr; }
    PluginMain* main() { return main_.get(); }
    PluginShared* shared() { return shared_.get(); }
    AudioProcessor* processor() { return processor_.get(); }

    // Main thread.
    bool init();
    void destroy();
    bool activate(double sample_rate, uint32_t min_frames, uint32_t max_frames);
    void deactivate();
    const void* get_extension(const char* id) const;
    // Audio thread.
    bool start_processing();
    void stop_processing();
    void reset();
    clap_process_status process(const clap_process* process);
    // Main thread: writes out a report the audio thread could not.
    void on_main_thread() { pending_.write_out(); }
    // Any thread. In a checking build, reports a call the host makes on the wrong thread.
    void check_thread(const char* call, ThreadRule rule) const {
        thread_check_.verify(reporter_, call, rule,
                             rule == ThreadRule::AudioWhenActive && is_active());
    }

private:
    friend struct InstanceProbe;  // tests

    // Refuses (and reports) a call that needs an active, initialised instance.
    bool require_active(const char* call, CallThread thread) const;

    clap_plugin plugin_;
    const PluginDefinition& definition_;
    const clap_host* host_;
    PendingReport pending_;
    HostReporter reporter_;
    ThreadCheck thread_check_;
    bool checks_threads_ = thread_checks_enabled();  // decided before init
    std::atomic<Lifecycle> lifecycle_{Lifecycle::Uninitialised};
    std::unique_ptr<AudioProcessor> processor_;
    std::unique_ptr<PluginMain> main_;
    std::shared_ptr<PluginShared> shared_;
};

// Any thread. The instance behind an extension call, or null (reported) before a successful init.
// The call's thread is checked against `rule`; a flush reports without stdio.
PluginInstance* ready_instance(const clap_plugin* plugin, const char* call,
                               ThreadRule rule = ThreadRule::Main);

// Main thread. A new instance in the uninitialised state.
const clap_plugin* create_plugin_instance(const PluginDefinition& definition,
                                          const clap_plugin_descriptor* descriptor,
                                          const clap_host* host);

// Runs a callback body, turning any exception into a report (no allocation) and the failure
// value.
template <typename R, typename F>
R guarded(const PluginInstance* instance, const char* what, R failure, F&& body,
          CallThread thread = CallThread::Main) {
    try {
        return body();
    } catch (const std::exception& e) {
        if (instance) instance->reporter().report(thread, CLAP_LOG_ERROR, what, ": ", e.what());
    } catch (...) {
        if (instance) instance->reporter().report(thread, CLAP_LOG_ERROR, what, ": internal error");
    }
    return failure;
}

}  // namespace tessiline::clap
