/*
 * A CLAP host for tests. FakeHost fills a clap_host_t and its extension tables with callbacks that
 * find the object again through host_data, records each call a plug-in makes as text, and keeps
 * the logs, rescans, clears, timers, resize requests and file descriptors for the test to read.
 * get_extension serves only the extensions whose bit offers() reports. run_loop and fire_timers
 * drive the plug-in's on_timer and on_fd, noting which callback is running so that registrations
 * made inside one are logged as plug-in misbehaviour. mutex_ guards the call, log, query, rescan
 * and clear lists; the timer, fd, resize and closed lists are used without it.
 */
#include "tools/host_support/src/fake_host.hpp"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>

namespace polymobbet::host {

// Used in recorded calls and echoed log lines. A value outside the enum gets "unknown severity"
// rather than failing.
const char* severity_name(clap_log_severity severity) {
    switch (severity) {
        case CLAP_LOG_DEBUG:
            return "debug";
        case CLAP_LOG_INFO:
            return "info";
        case CLAP_LOG_WARNING:
            return "warning";
        case CLAP_LOG_ERROR:
            return "error";
        case CLAP_LOG_FATAL:
            return "fatal";
        case CLAP_LOG_HOST_MISBEHAVING:
            return "host misbehaving";
        case CLAP_LOG_PLUGIN_MISBEHAVING:
            return "plugin misbehaving";
        default:
            return "unknown severity";
    }
}

namespace {

// "values", "text|info", ... for rescan flags.
std::string rescan_flag_names(clap_param_rescan_flags flags) {
    // Bits are tested in this order, so flags with VALUES and INFO set give "values|info", and
    // flags matching none of them give "none".
    constexpr std::pair<clap_param_rescan_flags, const char*> NAMES[] = {
        {CLAP_PARAM_RESCAN_VALUES, "values"},
        {CLAP_PARAM_RESCAN_TEXT, "text"},
        {CLAP_PARAM_RESCAN_INFO, "info"},
        {CLAP_PARAM_RESCAN_ALL, "all"},
    };
    std::string names;
    for (const auto& [bit, name] : NAMES) {
        if ((flags & bit) == 0) continue;
        if (!names.empty()) names += '|';
        names += name;
    }
    return names.empty() ? "none" : names;
}

// Misbehaviour reports rank with errors.
int severity_rank(clap_log_severity severity) {
    // Ranking them as errors means a count from CLAP_LOG_ERROR includes them, while a threshold of
    // CLAP_LOG_FATAL does not.
    if (severity == CLAP_LOG_HOST_MISBEHAVING || severity == CLAP_LOG_PLUGIN_MISBEHAVING) {
        return CLAP_LOG_ERROR;
    }
    return severity;
}

}  // namespace

// The function-local static fixes the start on the first call, so times are milliseconds since
// then, read from the steady clock.
double loop_now_ms() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The constructing thread becomes the main thread. All time reads and waits in the timer and loop
// code go through clock_.
FakeHost::FakeHost(FakeHostOptions options)
    : options_(options),
      main_thread_(std::this_thread::get_id()),
      clock_{loop_now_ms, [](pollfd* fds, size_t count, int timeout_ms) {
                 return ::poll(fds, static_cast<nfds_t>(count), timeout_ms);
             }} {
    host_.clap_version = CLAP_VERSION_INIT;
    // self() turns host_data back into this object, so the host must stay at this address while a
    // plug-in holds host_.
    host_.host_data = this;
    host_.name = "polymobbet-host";
    host_.vendor = "PolyMobbet";
    host_.url = "";
    host_.version = "1.0";
    host_.get_extension = &FakeHost::get_extension;
    // Restart, process and callback requests are only recorded and counted; nothing is scheduled
    // here.
    host_.request_restart = [](const clap_host_t* h) {
        self(h).record_call("request_restart");
        ++self(h).restart_requests_;
    };
    host_.request_process = [](const clap_host_t* h) {
        self(h).record_call("request_process");
        ++self(h).process_requests_;
    };
    host_.request_callback = [](const clap_host_t* h) {
        self(h).record_call("request_callback");
        ++self(h).callback_requests_;
    };

    log_ext_.log = [](const clap_host_t* h, clap_log_severity severity, const char* msg) {
        self(h).record_log(severity, msg);
    };

    // A rescan off the main thread is logged as misbehaviour but is still recorded like any other.
    params_ext_.rescan = [](const clap_host_t* h, clap_param_rescan_flags flags) {
        FakeHost& host = self(h);
        if (!host.on_main_thread()) {
            host.record_log(CLAP_LOG_PLUGIN_MISBEHAVING,
                            "params rescan called off the main thread");
        }
        host.record_call("params.rescan " + rescan_flag_names(flags));
        std::lock_guard lock(host.mutex_);
        host.rescans_.push_back(flags);
    };
    params_ext_.clear = [](const clap_host_t* h, clap_id id, clap_param_clear_flags flags) {
        FakeHost& host = self(h);
        host.record_call("params.clear " + std::to_string(id));
        std::lock_guard lock(host.mutex_);
        host.clears_.emplace_back(id, flags);
    };
    params_ext_.request_flush = [](const clap_host_t* h) {
        FakeHost& host = self(h);
        // The audio thread is whichever thread holds an AudioThreadScope. With none held, the
        // stored id is empty and matches no thread.
        if (std::this_thread::get_id() == host.audio_thread_.load()) {
            host.record_log(CLAP_LOG_PLUGIN_MISBEHAVING,
                            "params request_flush called on the audio thread");
        }
        host.record_call("params.request_flush");
        ++host.flush_requests_;
    };

    thread_check_ext_.is_main_thread = [](const clap_host_t* h) {
        return self(h).on_main_thread();
    };
    thread_check_ext_.is_audio_thread = [](const clap_host_t* h) {
        return std::this_thread::get_id() == self(h).audio_thread_.load();
    };

    state_ext_.mark_dirty = [](const clap_host_t* h) {
        FakeHost& host = self(h);
        if (!host.on_main_thread()) {
            host.record_log(CLAP_LOG_PLUGIN_MISBEHAVING,
                            "state mark_dirty called off the main thread");
        }
        host.record_call("state.mark_dirty");
        ++host.dirty_marks_;
    };

    gui_ext_.resize_hints_changed = [](const clap_host_t* h) {
        self(h).record_call("gui.resize_hints_changed");
        ++self(h).resize_hints_changes_;
    };
    // The request is recorded whatever the answer is; the answer is whatever accept_resize_ holds.
    gui_ext_.request_resize = [](const clap_host_t* h, uint32_t width, uint32_t height) {
        FakeHost& host = self(h);
        host.record_call("gui.request_resize " + std::to_string(width) + "x" +
                         std::to_string(height));
        host.resizes_.emplace_back(width, height);
        return host.accept_resize_;
    };
    gui_ext_.request_show = [](const clap_host_t* h) {
        self(h).record_call("gui.request_show");
        ++self(h).show_requests_;
        return true;
    };
    gui_ext_.request_hide = [](const clap_host_t* h) {
        self(h).record_call("gui.request_hide");
        ++self(h).hide_requests_;
        return true;
    };
    gui_ext_.closed = [](const clap_host_t* h, bool was_destroyed) {
        self(h).record_call(was_destroyed ? "gui.closed destroyed" : "gui.closed");
        self(h).closed_.push_back(was_destroyed);
    };

    timer_ext_.register_timer = [](const clap_host_t* h, uint32_t period_ms, clap_id* timer_id) {
        FakeHost& host = self(h);
        // A call off the main thread is refused before anything is recorded, so it appears in
        // neither the calls nor timer_changes_.
        if (!host.on_main_thread()) {
            host.record_log(CLAP_LOG_PLUGIN_MISBEHAVING,
                            "register_timer called off the main thread");
            return false;
        }
        host.check_not_in_callback("register_timer");
        host.record_call("timer.register " + std::to_string(period_ms));
        // A refused registration still enters timer_changes_, with CLAP_INVALID_ID in place of an
        // id.
        if (timer_id == nullptr || host.refuse_timers_) {
            host.timer_changes_.push_back({true, CLAP_INVALID_ID, period_ms});
            return false;
        }
        *timer_id = host.next_timer_id_++;
        // Each timer is heap-allocated so its address survives timers_ growing or erasing, because
        // dispatch_timer holds a pointer across the callback. The first firing is one period away:
        // registered at 1000 ms with period 30, it is due at 1030.
        host.timers_.push_back(std::make_unique<HostTimer>(
            HostTimer{*timer_id, period_ms, host.clock_.now_ms() + period_ms}));
        host.timer_changes_.push_back({true, *timer_id, period_ms});
        return true;
    };
    timer_ext_.unregister_timer = [](const clap_host_t* h, clap_id timer_id) {
        FakeHost& host = self(h);
        if (!host.on_main_thread()) {
            host.record_log(CLAP_LOG_PLUGIN_MISBEHAVING,
                            "unregister_timer called off the main thread");
            return false;
        }
        host.check_not_in_callback("unregister_timer");
        host.record_call("timer.unregister " + std::to_string(timer_id));
        // The change is recorded before the lookup, so even an unknown id shows up in
        // timer_changes_.
        host.timer_changes_.push_back({false, timer_id, 0});
        auto it = std::find_if(host.timers_.begin(), host.timers_.end(),
                               [timer_id](const auto& t) { return t->id == timer_id; });
        if (it == host.timers_.end()) {
            host.record_log(
                CLAP_LOG_PLUGIN_MISBEHAVING,
                ("unregister_timer: timer " + std::to_string(timer_id) + " is not registered")
                    .c_str());
            return false;
        }
        // The running timer's entry is about to be freed; the flag lets dispatch_timer know.
        if (timer_id == host.dispatched_) host.dispatched_freed_ = true;
        host.timers_.erase(it);  // frees the entry
        return true;
    };

    fd_ext_.register_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
        FakeHost& host = self(h);
        host.check_not_in_fd_callback("register_fd");
        host.record_call("posix_fd.register");
        // A negative fd, or one already registered, is refused without replacing its flags;
        // changing flags is modify_fd's job.
        if (fd < 0 || host.fds_.count(fd) != 0) return false;
        host.fds_[fd] = flags;
        return true;
    };
    fd_ext_.modify_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
        FakeHost& host = self(h);
        host.record_call("posix_fd.modify");
        auto it = host.fds_.find(fd);
        if (it == host.fds_.end()) return false;
        it->second = flags;
        return true;
    };
    fd_ext_.unregister_fd = [](const clap_host_t* h, int fd) {
        FakeHost& host = self(h);
        host.check_not_in_fd_callback("unregister_fd");
        host.record_call("posix_fd.unregister");
        return host.fds_.erase(fd) != 0;
    };
}

FakeHost& FakeHost::self(const clap_host_t* host) {
    return *static_cast<FakeHost*>(host->host_data);
}

// Every non-null id is recorded, served or not, so a test can see everything the plug-in asked
// for.
const void* FakeHost::get_extension(const clap_host_t* h, const char* id) {
    FakeHost& host = self(h);
    if (id == nullptr) return nullptr;
    {
        std::lock_guard lock(host.mutex_);
        host.queries_.emplace_back(id);
    }
    struct Served {
        uint32_t bit;
        const char* id;
        const void* table;
    };
    const Served served[] = {
        {HOST_EXT_LOG, CLAP_EXT_LOG, &host.log_ext_},
        {HOST_EXT_PARAMS, CLAP_EXT_PARAMS, &host.params_ext_},
        {HOST_EXT_THREAD_CHECK, CLAP_EXT_THREAD_CHECK, &host.thread_check_ext_},
        {HOST_EXT_STATE, CLAP_EXT_STATE, &host.state_ext_},
        {HOST_EXT_GUI, CLAP_EXT_GUI, &host.gui_ext_},
        {HOST_EXT_TIMER_SUPPORT, CLAP_EXT_TIMER_SUPPORT, &host.timer_ext_},
        {HOST_EXT_POSIX_FD_SUPPORT, CLAP_EXT_POSIX_FD_SUPPORT, &host.fd_ext_},
    };
    for (const Served& s : served) {
        // An id that matches but whose bit is not offered gets null, exactly as an unknown id
        // does.
        if (host.offers(s.bit) && std::strcmp(id, s.id) == 0) return s.table;
    }
    return nullptr;
}

void FakeHost::record_call(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<std::string> FakeHost::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// record_call takes mutex_ itself, so it runs before this function locks.
void FakeHost::record_log(clap_log_severity severity, const char* message) {
    std::string text = message != nullptr ? message : "(null message)";
    record_call(std::string("log ") + severity_name(severity) + ": " + text);
    std::lock_guard lock(mutex_);
    if (options_.log_echo != nullptr) {
        *options_.log_echo << '[' << severity_name(severity) << "] " << text << '\n';
    }
    log_.push_back({severity, std::move(text)});
}

// Until the scope ends and stores an empty id, is_audio_thread answers true only on this thread.
FakeHost::AudioThreadScope::AudioThreadScope(FakeHost& host) : host_(host) {
    host_.audio_thread_.store(std::this_thread::get_id());
}

FakeHost::AudioThreadScope::~AudioThreadScope() { host_.audio_thread_.store(std::thread::id()); }

std::vector<LogEntry> FakeHost::log_entries() const {
    std::lock_guard lock(mutex_);
    return log_;
}

size_t FakeHost::log_count_at_least(clap_log_severity severity) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(
        std::count_if(log_.begin(), log_.end(), [severity](const LogEntry& e) {
            return severity_rank(e.severity) >= severity_rank(severity);
        }));
}

std::vector<std::string> FakeHost::extension_queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

std::vector<clap_param_rescan_flags> FakeHost::rescan_calls() const {
    std::lock_guard lock(mutex_);
    return rescans_;
}

std::vector<std::pair<clap_id, clap_param_clear_flags>> FakeHost::clear_calls() const {
    std::lock_guard lock(mutex_);
    return clears_;
}

// Returns copies, so the caller never holds pointers into entries that unregister_timer frees.
std::vector<HostTimer> FakeHost::timers() const {
    std::vector<HostTimer> copies;
    for (const auto& t : timers_) copies.push_back(*t);
    return copies;
}

HostTimer* FakeHost::find_timer(clap_id id) {
    for (const auto& t : timers_) {
        if (t->id == id) return t.get();
    }
    return nullptr;
}

// A timer registration inside on_timer or on_fd is logged as misbehaviour, not refused; the call
// goes on.
void FakeHost::check_not_in_callback(const char* call) {
    if (in_callback_ == nullptr) return;
    record_log(CLAP_LOG_PLUGIN_MISBEHAVING,
               (std::string(call) + " called inside " + in_callback_).c_str());
}

// Only on_fd is checked here, so fd registration from inside on_timer passes unlogged.
void FakeHost::check_not_in_fd_callback(const char* call) {
    if (in_callback_ == nullptr || std::strcmp(in_callback_, "on_fd") != 0) return;
    record_log(CLAP_LOG_PLUGIN_MISBEHAVING, (std::string(call) + " called inside on_fd").c_str());
}

void FakeHost::dispatch_timer(clap_id id, const std::function<void(clap_id)>& on_timer,
                              double now) {
    HostTimer* entry = find_timer(id);
    // An id that is no longer registered is skipped quietly.
    if (entry == nullptr) return;
    dispatched_ = id;
    dispatched_freed_ = false;
    in_callback_ = "on_timer";
    if (on_timer) on_timer(id);
    in_callback_ = nullptr;
    dispatched_ = CLAP_INVALID_ID;
    // The entry is written after the callback, freed or not, as the hosts that crash do.
    if (dispatched_freed_ && !WRITES_FREED_TIMER_ENTRIES) return;
    // The next due time steps one period from the old one, but never earlier than 1 ms after now,
    // so a late timer does not fire repeatedly to catch up: due 1000, period 10, now 1035 gives
    // max(1010, 1036) = 1036.
    entry->due_ms = std::max(entry->due_ms + entry->period_ms, now + 1.0);
    ++entry->fired;
}

// Fires every registered timer once, whether due or not, and returns how many fired. The answer is
// 0 without a plug-in or its on_timer.
size_t FakeHost::fire_timers() {
    if (plugin_ == nullptr) return 0;
    const auto* ext = static_cast<const clap_plugin_timer_support_t*>(
        plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
    if (ext == nullptr || ext->on_timer == nullptr) return 0;
    const auto on_timer = [this, ext](clap_id id) { ext->on_timer(plugin_, id); };
    // Fires those registered now that are still registered when their turn comes.
    std::vector<clap_id> ids;
    for (const auto& t : timers_) ids.push_back(t->id);
    size_t fired = 0;
    for (clap_id id : ids) {
        // A timer unregistered by an earlier callback in this pass is skipped; one registered
        // during the pass waits for the next call.
        if (find_timer(id) == nullptr) continue;
        dispatch_timer(id, on_timer, clock_.now_ms());
        ++fired;
    }
    return fired;
}

void FakeHost::run_loop(double max_ms, const std::function<bool()>& keep_going,
                        const std::vector<int>& extra_fds) {
    // Callbacks set in loop_target_ take precedence; the plug-in's own extensions fill only the
    // ones left empty.
    LoopTarget target = loop_target_;
    if (!target.on_timer && plugin_) {
        const auto* ext = static_cast<const clap_plugin_timer_support_t*>(
            plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
        if (ext && ext->on_timer) {
            target.on_timer = [this, ext](clap_id id) { ext->on_timer(plugin_, id); };
        }
    }
    if (!target.on_fd && plugin_) {
        const auto* ext = static_cast<const clap_plugin_posix_fd_support_t*>(
            plugin_->get_extension(plugin_, CLAP_EXT_POSIX_FD_SUPPORT));
        if (ext && ext->on_fd) {
            target.on_fd = [this, ext](int fd, clap_posix_fd_flags_t f) {
                ext->on_fd(plugin_, fd, f);
            };
        }
    }
    // The budget is fixed once; keep_going is asked before each pass, and the loop ends when
    // either stops it.
    const double end = clock_.now_ms() + max_ms;
    std::vector<pollfd> polled;
    while (keep_going()) {
        double now = clock_.now_ms();
        if (now >= end) break;
        // Those due, in registration order, each while it is still registered.
        std::vector<clap_id> due;
        for (const auto& t : timers_) {
            if (t->due_ms <= now) due.push_back(t->id);
        }
        for (clap_id id : due) dispatch_timer(id, target.on_timer, now);
        now = clock_.now_ms();
        double next = end;
        for (const auto& t : timers_) next = std::min(next, t->due_ms);
        // Rounded up: a timer due in less than a millisecond must not make the loop spin.
        const int timeout = static_cast<int>(std::ceil(std::clamp(next - now, 0.0, 50.0)));
        polled.clear();
        for (const auto& [fd, flags] : fds_) {
            short events = 0;
            if (flags & CLAP_POSIX_FD_READ) events |= POLLIN;
            if (flags & CLAP_POSIX_FD_WRITE) events |= POLLOUT;
            polled.push_back({fd, events, 0});
        }
        // extra_fds are polled only to wake the loop early; only the first `watched` entries, the
        // plug-in's own, reach on_fd.
        const size_t watched = polled.size();
        for (int fd : extra_fds) polled.push_back({fd, POLLIN, 0});
        // On a timeout or a poll error the loop goes round again, rechecking the end time and
        // keep_going.
        if (clock_.wait(polled.data(), polled.size(), timeout) <= 0) continue;
        for (size_t i = 0; i < watched; ++i) {
            const pollfd p = polled[i];
            // An fd unregistered by an earlier on_fd in this pass is skipped even if poll reported
            // it.
            if (p.revents == 0 || fds_.count(p.fd) == 0) continue;
            clap_posix_fd_flags_t f = 0;
            if (p.revents & POLLIN) f |= CLAP_POSIX_FD_READ;
            if (p.revents & POLLOUT) f |= CLAP_POSIX_FD_WRITE;
            // Any of error, hang-up or invalid fd is reported to the plug-in as
            // CLAP_POSIX_FD_ERROR.
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) f |= CLAP_POSIX_FD_ERROR;
            in_callback_ = "on_fd";
            if (target.on_fd) target.on_fd(p.fd, f);
            in_callback_ = nullptr;
        }
    }
}

// These accessors return copies.
std::vector<std::pair<uint32_t, uint32_t>> FakeHost::resize_requests() const { return resizes_; }

std::vector<bool> FakeHost::closed_calls() const { return closed_; }

std::map<int, clap_posix_fd_flags_t> FakeHost::fds() const { return fds_; }

}  // namespace polymobbet::host
