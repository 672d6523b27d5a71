/*
 * PluginInstance owns the clap_plugin whose plugin_data points back to it; the static trampolines
 * recover the instance, check the thread and run the member inside guarded. Its lifecycle goes
 * Uninitialised, Initialising, then Ready or InitFailed, and finally Destroyed. init builds
 * PluginShared with the id map and table, and a parameter bridge whose editor end goes into the
 * editor state and whose audio end goes into PluginMain's host_link. activate moves host_link into
 * an AudioProcessor and deactivate moves it back, so an empty slot is what activate refuses as
 * activated twice. destroy frees the instance.
 */
#include "tessiline-clap/src/instance.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "tessiline-base/src/number_text.hpp"
#include "tessiline-clap/src/gui.hpp"
#include "tessiline-clap/src/state.hpp"
#include "tessiline-host-native/src/clap_loop.hpp"
#include "tessiline-host-native/src/preset_io.hpp"

namespace tessiline::clap {
namespace {

// A product without an editor still keeps its values, gestures and undo in an editor state.
std::unique_ptr<EditorState> bare_editor_state(const PluginDefinition& definition,
                                               std::unique_ptr<bridge::EditorLink> link) {
    // One static empty layout serves every bare editor state for the life of the program.
    static const core::Layout NO_CONTROLS{};
    auto state = std::make_unique<EditorState>(
        NO_CONTROLS, definition.table, std::vector<std::unique_ptr<Controller>>{}, std::move(link));
    state->set_product(definition.product_name, definition.version);
    return state;
}

const char* state_name(Lifecycle s) {
    switch (s) {
        case Lifecycle::Uninitialised:
            return "uninitialised";
        case Lifecycle::Ready:
            return "ready";
        case Lifecycle::Initialising:
            return "initialising";
        case Lifecycle::InitFailed:
            return "init failed";
        case Lifecycle::Destroyed:
            return "destroyed";
    }
    // Reached only for a value outside the enum's named cases.
    return "unknown";
}

void refuse(const PluginInstance& instance, const char* call, const char* why,
            CallThread thread = CallThread::Main) {
    // The message reads like "activate refused: already active".
    instance.reporter().report(thread, CLAP_LOG_HOST_MISBEHAVING, call, " refused: ", why);
}

void refuse_state(const PluginInstance& instance, const char* call,
                  CallThread thread = CallThread::Main) {
    refuse(instance, call, state_name(instance.lifecycle()), thread);
}

// Ports and latency.

// The ports and the latency answer the same before and after init; a checking build still
// checks the thread once the host's thread-check is known.
void check_main_thread(const clap_plugin* plugin, const char* call) {
    if (const PluginInstance* self = PluginInstance::from(plugin))
        self->check_thread(call, ThreadRule::Main);
}

uint32_t audio_ports_count(const clap_plugin* plugin, bool is_input) {
    check_main_thread(plugin, "audio-ports.count");
    // The ports are fixed: no audio input and one output, whatever the lifecycle.
    return is_input ? 0 : 1;
}

bool audio_ports_get(const clap_plugin* plugin, uint32_t index, bool is_input,
                     clap_audio_port_info* info) {
    check_main_thread(plugin, "audio-ports.get");
    if (is_input || index != 0 || !info) return false;
    *info = clap_audio_port_info{};
    info->id = 0;
    // The struct was zeroed and one byte is held back, so the name stays terminated.
    std::strncpy(info->name, "main", sizeof info->name - 1);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

uint32_t note_ports_count(const clap_plugin* plugin, bool is_input) {
    check_main_thread(plugin, "note-ports.count");
    // One note input and no note output.
    return is_input ? 1 : 0;
}

bool note_ports_get(const clap_plugin* plugin, uint32_t index, bool is_input,
                    clap_note_port_info* info) {
    check_main_thread(plugin, "note-ports.get");
    if (!is_input || index != 0 || !info) return false;
    *info = clap_note_port_info{};
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    std::strncpy(info->name, "notes", sizeof info->name - 1);
    return true;
}

uint32_t latency_get(const clap_plugin* plugin) {
    check_main_thread(plugin, "latency.get");
    return 0;
}

const clap_plugin_audio_ports AUDIO_PORTS = {audio_ports_count, audio_ports_get};
const clap_plugin_note_ports NOTE_PORTS = {note_ports_count, note_ports_get};
const clap_plugin_latency LATENCY = {latency_get};

// Plug-in trampolines: nothing unwinds into the host.

bool plugin_init(const clap_plugin* plugin) {
    PluginInstance* self = PluginInstance::from(plugin);
    // No check_thread here: init itself attaches the host's thread check and then checks.
    return self && guarded(self, "init", false, [&] { return self->init(); });
}

void plugin_destroy(const clap_plugin* plugin) {
    PluginInstance* self = PluginInstance::from(plugin);
    if (!self) return;
    self->check_thread("destroy", ThreadRule::Main);
    // Void calls pass 0 as guarded's fallback value.
    guarded(self, "destroy", 0, [&] {
        self->destroy();
        return 0;
    });
}

bool plugin_activate(const clap_plugin* plugin, double rate, uint32_t min_frames,
                     uint32_t max_frames) {
    PluginInstance* self = PluginInstance::from(plugin);
    if (self) self->check_thread("activate", ThreadRule::Main);
    // A null plugin answers false without calling guarded.
    return self && guarded(self, "activate", false,
                           [&] { return self->activate(rate, min_frames, max_frames); });
}

void plugin_deactivate(const clap_plugin* plugin) {
    PluginInstance* self = PluginInstance::from(plugin);
    if (!self) return;
    self->check_thread("deactivate", ThreadRule::Main);
    guarded(self, "deactivate", 0, [&] {
        self->deactivate();
        return 0;
    });
}

// The audio-thread calls, and get_extension (any thread), report without stdio.
constexpr CallThread AUDIO = CallThread::Audio;

bool plugin_start_processing(const clap_plugin* plugin) {
    PluginInstance* self = PluginInstance::from(plugin);
    if (self) self->check_thread("start_processing", ThreadRule::Audio);
    return self &&
           guarded(
               self, "start_processing", false, [&] { return self->start_processing(); }, AUDIO);
}

void plugin_stop_processing(const clap_plugin* plugin) {
    PluginInstance* self = PluginInstance::from(plugin);
    if (!self) return;
    self->check_thread("stop_processing", ThreadRule::Audio);
    guarded(
        self, "stop_processing", 0,
        [&] {
            self->stop_processing();
            return 0;
        },
        AUDIO);
}

void plugin_reset(const clap_plugin* plugin) {
    PluginInstance* self = PluginInstance::from(plugin);
    if (!self) return;
    self->check_thread("reset", ThreadRule::Audio);
    guarded(
        self, "reset", 0,
        [&] {
            self->reset();
            return 0;
        },
        AUDIO);
}

clap_process_status plugin_process(const clap_plugin* plugin, const clap_process* process) {
    PluginInstance* self = PluginInstance::from(plugin);
    if (!self) return CLAP_PROCESS_ERROR;
    self->check_thread("process", ThreadRule::Audio);
    return guarded(
        self, "process", static_cast<clap_process_status>(CLAP_PROCESS_ERROR),
        [&] { return self->process(process); }, AUDIO);
}

const void* plugin_get_extension(const clap_plugin* plugin, const char* id) {
    PluginInstance* self = PluginInstance::from(plugin);
    if (!self) return nullptr;
    // get_extension may run on any thread, so its failures are reported without stdio.
    return guarded(
        self, "get_extension", static_cast<const void*>(nullptr),
        [&] { return self->get_extension(id); }, AUDIO);
}

void plugin_on_main_thread(const clap_plugin* plugin) {
    PluginInstance* self = PluginInstance::from(plugin);
    if (!self) return;
    self->check_thread("on_main_thread", ThreadRule::Main);
    self->on_main_thread();
}

}  // namespace

PluginMain::PluginMain(std::shared_ptr<PluginShared> shared_part,
                       std::unique_ptr<EditorState> state, HostLink link,
                       const clap_host* host_handle, const char* id)
    : host_link(std::move(link)),
      host(host_handle),
      shared(std::move(shared_part)),
      editor_state(std::move(state)),
      plugin_id(id) {
    // Each extension is kept only when the functions later called on it exist; otherwise the
    // pointer stays null and callers skip it.
    if (host && host->get_extension) {
        const auto* params =
            static_cast<const clap_host_params*>(host->get_extension(host, CLAP_EXT_PARAMS));
        if (params && params->rescan && params->request_flush) host_params = params;
        const auto* saved =
            static_cast<const clap_host_state*>(host->get_extension(host, CLAP_EXT_STATE));
        if (saved && saved->mark_dirty) host_state = saved;
    }
}

// An open editor window is closed before the state it reads goes away.
PluginMain::~PluginMain() { close_editor(); }

void PluginMain::pull_host_changes() {
    // A busy state skips the pull; the changes wait in the link for the next call.
    if (auto state = editor_state.try_write()) (*state)->pull_link_changes();
}

void PluginMain::params_flush(const clap_input_events* in, const clap_output_events* out) {
    // host_link is present only while inactive, so only then does flush drain outgoing edits and
    // apply incoming value events here.
    if (host_link) {
        host_link->flush_idle(shared->table, out);
        if (in && in->size && in->get) {
            const uint32_t count = in->size(in);
            for (uint32_t i = 0; i < count; ++i) {
                // Events that do not decode to a known parameter value are skipped.
                if (const auto param =
                        decode_param_value_event(in->get(in, i), shared->ids, shared->table)) {
                    host_link->set_from_host(param->index, param->value);
                    shared->host_sent_values.store(true, std::memory_order_relaxed);
                }
            }
        }
    }
    // Runs whether or not the link was present, so the editor sees values applied either way.
    pull_host_changes();
}

void PluginMain::request_flush_if_pending() {
    bool pending = false;
    // take_edits_pending clears the flag; a busy state leaves it set for a later call.
    if (auto state = editor_state.try_write()) pending = (*state)->take_edits_pending();
    if (pending) edits_sent();
}

void PluginMain::edits_sent() {
    host_has_values = true;
    // The flush is requested only while processing is 0 and the host has usable params.
    if (shared->processing.load(std::memory_order_relaxed) == 0 && host_params)
        host_params->request_flush(host);
}

void PluginMain::mark_dirty_if_extras_changed() {
    bool changed = false;
    if (auto state = editor_state.try_write()) changed = (*state)->take_extras_changed();
    // Called with the state released: a host may save it from inside mark_dirty.
    if (changed && host_state) host_state->mark_dirty(host);
}

bool PluginMain::host_holds_values() const {
    return host_has_values || shared->host_sent_values.load(std::memory_order_relaxed);
}

PluginInstance::PluginInstance(const PluginDefinition& definition,
                               const clap_plugin_descriptor* descriptor, const clap_host* host)
    : plugin_{}, definition_(definition), host_(host) {
    plugin_.desc = descriptor;
    plugin_.plugin_data = this;
    plugin_.init = plugin_init;
    plugin_.destroy = plugin_destroy;
    plugin_.activate = plugin_activate;
    plugin_.deactivate = plugin_deactivate;
    plugin_.start_processing = plugin_start_processing;
    plugin_.stop_processing = plugin_stop_processing;
    plugin_.reset = plugin_reset;
    plugin_.process = plugin_process;
    plugin_.get_extension = plugin_get_extension;
    plugin_.on_main_thread = plugin_on_main_thread;
    reporter_.host = host;
    reporter_.pending = &pending_;
}

PluginInstance* PluginInstance::from(const clap_plugin* plugin) {
    if (!plugin || !plugin->plugin_data) return nullptr;
    return static_cast<PluginInstance*>(plugin->plugin_data);
}

bool PluginInstance::init() {
    // Any state but Uninitialised is refused, so a second init or one after a failure fails.
    if (lifecycle() != Lifecycle::Uninitialised) {
        refuse_state(*this, "init");
        return false;
    }
    // get_extension also answers in Initialising, so the host may query extensions during init.
    lifecycle_.store(Lifecycle::Initialising, std::memory_order_release);
    reporter_ = HostReporter::for_host(host_, &pending_);
    if (checks_threads_) thread_check_.attach(host_);
    check_thread("init", ThreadRule::Main);
    try {
        std::string error;
        auto ids = ParamIdMap::build(definition_.table, error);
        // The throw lands in the catch below, which marks the instance InitFailed.
        if (!ids) throw std::runtime_error("invalid parameter table: " + error);
        auto shared = std::make_shared<PluginShared>();
        shared->ids = std::move(*ids);
        shared->table = definition_.table;

        const std::vector<float> defaults = model::default_values(definition_.table);
        // The bridge is split into an editor end for the state and an audio end for the host link.
        auto [editor_link, audio_end] =
            bridge::ParamBridge::create(defaults, RING_CAPACITY, TELEMETRY_FRAME_WORDS);
        auto state = definition_.build_editor
                         ? definition_.build_editor(definition_.table, std::move(editor_link))
                         : bare_editor_state(definition_, std::move(editor_link));
        // The user folder is only named here; nothing on disk is touched until it is used.
        state->set_presets(
            host_native::open_user_preset_store(definition_.vendor, definition_.product_name),
            definition_.factory_presets ? definition_.factory_presets()
                                        : std::span<const FactoryPreset>{});
        // Status messages reach the host's log whole (the preset bar may cut them).
        if (reporter_.log) {
            // The reporter is captured by value, so the status log holds no pointer into the
            // instance.
            state->set_status_log([reporter = reporter_](StatusKind kind, std::string_view text) {
                reporter.report(CallThread::Main,
                                kind == StatusKind::Failure ? CLAP_LOG_WARNING : CLAP_LOG_INFO,
                                text);
            });
        }
        main_ = std::make_unique<PluginMain>(shared, std::move(state),
                                             HostLink(std::move(audio_end)), host_, definition_.id);
        // shared_ is set only after main_ is built; on failure the catch resets both so neither
        // half remains.
        shared_ = std::move(shared);
    } catch (const std::exception& e) {
        main_.reset();
        shared_.reset();
        lifecycle_.store(Lifecycle::InitFailed, std::memory_order_release);
        reporter_.error(e.what());
        return false;
    }
    // Ready is published only after every step succeeded.
    lifecycle_.store(Lifecycle::Ready, std::memory_order_release);
    return true;
}

void PluginInstance::destroy() {
    if (lifecycle() == Lifecycle::Destroyed) return;
    // Deactivation first moves the link back from the processor before anything is released.
    if (is_ready() && is_active()) deactivate();
    if (main_) main_->close_editor();
    // A waiting report is written before teardown so it is not lost.
    pending_.write_out();
    lifecycle_.store(Lifecycle::Destroyed, std::memory_order_release);
    processor_.reset();
    main_.reset();
    shared_.reset();
    // The instance frees itself; nothing may touch it after destroy returns.
    delete this;
}

bool PluginInstance::require_active(const char* call, CallThread thread) const {
    if (is_ready() && is_active()) return true;
    // A ready but inactive instance gives "not active"; otherwise the lifecycle name.
    refuse(*this, call, is_ready() ? "not active" : state_name(lifecycle()), thread);
    return false;
}

bool PluginInstance::activate(double sample_rate, uint32_t min_frames, uint32_t max_frames) {
    if (!is_ready()) {
        refuse_state(*this, "activate");
        return false;
    }
    if (is_active()) {
        refuse(*this, "activate", "already active");
        return false;
    }
    // NaN, infinities, zero, negatives and rates above MAX_SAMPLE_RATE are refused.
    if (!std::isfinite(sample_rate) || !(sample_rate > 0.0) || sample_rate > MAX_SAMPLE_RATE) {
        reporter_.error("activate refused: sample rate " + base::shortest_text(sample_rate) +
                        " is not between 0 and 1000000 Hz");
        return false;
    }
    if (min_frames > max_frames) {
        reporter_.error("activate refused: the min frame count " + std::to_string(min_frames) +
                        " is above the max frame count " + std::to_string(max_frames));
        return false;
    }
    if (!main_->host_link) {
        reporter_.error("activated twice");
        return false;
    }
    // The engine is built before the link leaves its slot, so a failure leaves it there.
    auto engine =
        std::make_unique<engine::PolyEngine>(static_cast<double>(static_cast<float>(sample_rate)));
    processor_ =
        std::make_unique<AudioProcessor>(shared_, std::move(*main_->host_link), std::move(engine));
    // Leaves the slot reading empty, which later activate calls detect.
    main_->host_link.reset();
    return true;
}

void PluginInstance::deactivate() {
    // A waiting report is written even when the deactivate itself is then refused.
    pending_.write_out();
    if (!require_active("deactivate", CallThread::Main)) return;
    // The link returns to its slot so params_flush handles values again while inactive.
    main_->host_link.emplace(processor_->take_link());
    processor_.reset();
    shared_->processing.store(0, std::memory_order_relaxed);
}

bool PluginInstance::start_processing() {
    if (!require_active("start_processing", CallThread::Audio)) return false;
    // edits_sent reads this flag to decide whether to request a flush.
    shared_->processing.store(1, std::memory_order_relaxed);
    return true;
}

void PluginInstance::stop_processing() {
    if (!require_active("stop_processing", CallThread::Audio)) return;
    shared_->processing.store(0, std::memory_order_relaxed);
}

void PluginInstance::reset() {
    if (!require_active("reset", CallThread::Audio)) return;
    processor_->reset();
}

clap_process_status PluginInstance::process(const clap_process* process) {
    if (!require_active("process", CallThread::Audio)) return CLAP_PROCESS_ERROR;
    // A null process block is refused without touching the processor.
    if (!process) {
        refuse(*this, "process", "no process data", CallThread::Audio);
        return CLAP_PROCESS_ERROR;
    }
    return processor_->process(*process, reporter_);
}

const void* PluginInstance::get_extension(const char* id) const {
    const Lifecycle s = lifecycle();
    if (s != Lifecycle::Ready && s != Lifecycle::Initialising) {
        refuse_state(*this, "get_extension", CallThread::Audio);
        return nullptr;
    }
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &PARAMS_EXTENSION;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &STATE_EXTENSION;
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return &NOTE_PORTS;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &AUDIO_PORTS;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &LATENCY;
    // The gui, timer and fd extensions are offered only when the definition has an editor window.
    if (definition_.has_editor_window()) {
        if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &GUI_EXTENSION;
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &TIMER_SUPPORT_EXTENSION;
        if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &POSIX_FD_SUPPORT_EXTENSION;
    }
    return nullptr;
}

PluginInstance* ready_instance(const clap_plugin* plugin, const char* call, ThreadRule rule) {
    PluginInstance* self = PluginInstance::from(plugin);
    if (!self) return nullptr;
    self->check_thread(call, rule);
    // The thread rule picks how the refusal is reported: stdio on the main thread, stdio-free
    // elsewhere.
    const CallThread thread = rule == ThreadRule::Main ? CallThread::Main : CallThread::Audio;
    if (!self->is_ready()) {
        refuse(*self, call, "plug-in not initialised", thread);
        return nullptr;
    }
    return self;
}

const clap_plugin* create_plugin_instance(const PluginDefinition& definition,
                                          const clap_plugin_descriptor* descriptor,
                                          const clap_host* host) {
    // Ownership passes to the host, which frees the instance through destroy.
    auto* instance = new PluginInstance(definition, descriptor, host);
    return instance->clap();
}

}  // namespace tessiline::clap
