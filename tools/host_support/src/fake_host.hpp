#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clap-abi/src/clap_abi.hpp"

struct pollfd;

namespace polymobbet::host {

// Which host extensions a FakeHost answers.
inline constexpr uint32_t HOST_EXT_NONE = 0;
inline constexpr uint32_t HOST_EXT_LOG = 1u << 0;
inline constexpr uint32_t HOST_EXT_PARAMS = 1u << 1;
inline constexpr uint32_t HOST_EXT_THREAD_CHECK = 1u << 2;
inline constexpr uint32_t HOST_EXT_STATE = 1u << 3;
inline constexpr uint32_t HOST_EXT_GUI = 1u << 4;
inline constexpr uint32_t HOST_EXT_TIMER_SUPPORT = 1u << 5;
inline constexpr uint32_t HOST_EXT_POSIX_FD_SUPPORT = 1u << 6;
inline constexpr uint32_t HOST_EXT_ALL = (1u << 7) - 1;

// Under AddressSanitizer the fake host really writes a freed timer entry, so the sanitizer
// reports a plug-in's fault where it happens.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool WRITES_FREED_TIMER_ENTRIES = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool WRITES_FREED_TIMER_ENTRIES = true;
#else
inline constexpr bool WRITES_FREED_TIMER_ENTRIES = false;
#endif
#else
inline constexpr bool WRITES_FREED_TIMER_ENTRIES = false;
#endif

struct FakeHostOptions {
    uint32_t extensions = HOST_EXT_ALL;
    // Where log messages are echoed ("[error] text"); null keeps them silent.
    std::ostream* log_echo = &std::cerr;
};

struct LogEntry {
    clap_log_severity severity;
    std::string message;
};

struct HostTimer {
    clap_id id;
    uint32_t period_ms;
    double due_ms = 0.0;  // when the host's loop fires it next
    uint64_t fired = 0;
};

// One registration or unregistration the plug-in asked for (refused ones included).
struct TimerChange {
    bool registered;
    clap_id id;
    uint32_t period_ms;  // 0 for an unregistration
    friend bool operator==(const TimerChange&, const TimerChange&) = default;
};

// Milliseconds on the host loop's clock.
double loop_now_ms();

// What the host's loop reads the time from and waits with: loop_now_ms() and poll() unless a
// test gives a clock of its own, so that it runs the loop without waiting on the wall clock.
struct LoopClock {
    std::function<double()> now_ms;
    // As poll(): waits up to timeout_ms for one of the descriptors.
    std::function<int(pollfd* fds, size_t count, int timeout_ms)> wait;
};

// Where the host's loop sends timer and descriptor callbacks.
struct LoopTarget {
    std::function<void(clap_id)> on_timer;
    std::function<void(int, clap_posix_fd_flags_t)> on_fd;
};

// The word for a log severity: "debug", "info", "warning", "error", "fatal", ...
const char* severity_name(clap_log_severity severity);

// A clap_host that records what the plug-in asks of it. The thread that constructs it is the
// main thread; the audio thread is whichever thread an AudioThreadScope marks.
//
// Its timers behave as those of a strict host in the field: each timer's entry is freed when it
// is unregistered, and written after the plug-in's on_timer returns. A plug-in that unregisters
// the timer being dispatched makes the host write freed memory (under AddressSanitizer the test
// stops there; in other builds the write is skipped). Any timer registered or unregistered
// inside on_timer or on_fd, or an unregistration of a timer that is not registered, is logged as
// plug-in misbehaviour, as is a descriptor registered or unregistered inside on_fd.
class FakeHost {
public:
    explicit FakeHost(FakeHostOptions options = {});
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    const clap_host_t* clap() const { return &host_; }
    bool offers(uint32_t extension) const { return (options_.extensions & extension) != 0; }
    // The plug-in that timers, fds and gui callbacks go to. Main thread.
    void attach(const clap_plugin_t* plugin) { plugin_ = plugin; }

    // Marks the constructing thread as the audio thread while it lives.
    class AudioThreadScope {
    public:
        explicit AudioThreadScope(FakeHost& host);
        ~AudioThreadScope();
        AudioThreadScope(const AudioThreadScope&) = delete;
        AudioThreadScope& operator=(const AudioThreadScope&) = delete;

    private:
        FakeHost& host_;
    };

    // Any thread. Every call the plug-in made of the host, in order ("params.rescan values",
    // "params.request_flush", "log error: ...", "timer.register 16", ...); extension queries and
    // thread checks aside.
    std::vector<std::string> calls() const;
    std::vector<LogEntry> log_entries() const;
    // Messages at `severity` or above (the misbehaving severities count as errors).
    size_t log_count_at_least(clap_log_severity severity) const;
    std::vector<std::string> extension_queries() const;

    // clap.params
    std::vector<clap_param_rescan_flags> rescan_calls() const;
    std::vector<std::pair<clap_id, clap_param_clear_flags>> clear_calls() const;
    uint32_t flush_requests() const { return flush_requests_.load(); }

    // clap.state
    uint32_t dirty_marks() const { return dirty_marks_.load(); }

    // core requests
    uint32_t restart_requests() const { return restart_requests_.load(); }
    uint32_t process_requests() const { return process_requests_.load(); }
    uint32_t callback_requests() const { return callback_requests_.load(); }

    // clap.timer-support. Main thread.
    std::vector<HostTimer> timers() const;
    std::vector<TimerChange> timer_changes() const { return timer_changes_; }
    void set_refuse_timers(bool refuse) { refuse_timers_ = refuse; }
    // Calls the plug-in's on_timer once for each timer registered now; returns how many fired.
    size_t fire_timers();

    // The host's own loop, as a Linux host runs it: timers at their periods and the registered
    // descriptors watched with poll(), for at most max_ms or until keep_going() answers false
    // (asked after every wake-up). extra_fds only wake the loop (a window of the host's own).
    // Callbacks go to the loop target; by default the attached plug-in's timer-support and
    // posix-fd-support. Main thread.
    void set_loop_target(LoopTarget target) { loop_target_ = std::move(target); }
    // The clock of the loop and of the timers' due times; the real one by default. Main thread.
    void set_loop_clock(LoopClock clock) { clock_ = std::move(clock); }
    void run_loop(double max_ms, const std::function<bool()>& keep_going,
                  const std::vector<int>& extra_fds = {});

    // clap.gui. Main thread.
    std::vector<std::pair<uint32_t, uint32_t>> resize_requests() const;
    void set_accept_resize(bool accept) { accept_resize_ = accept; }
    uint32_t show_requests() const { return show_requests_; }
    uint32_t hide_requests() const { return hide_requests_; }
    uint32_t resize_hints_changes() const { return resize_hints_changes_; }
    std::vector<bool> closed_calls() const;

    // clap.posix-fd-support. Main thread.
    std::map<int, clap_posix_fd_flags_t> fds() const;

private:
    static FakeHost& self(const clap_host_t* host);
    static const void* get_extension(const clap_host_t* host, const char* id);
    void record_call(std::string call);
    void record_log(clap_log_severity severity, const char* message);
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
    HostTimer* find_timer(clap_id id);
    // Calls on_timer for one registered timer, then writes its entry.
    void dispatch_timer(clap_id id, const std::function<void(clap_id)>& on_timer, double now);
    // Logs a timer change made inside a callback, or a descriptor change inside on_fd.
    void check_not_in_callback(const char* call);
    void check_not_in_fd_callback(const char* call);

    FakeHostOptions options_;
    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
    std::thread::id main_thread_;
    std::atomic<std::thread::id> audio_thread_{};

    mutable std::mutex mutex_;  // guards the recorded lists below
    std::vector<std::string> calls_;
    std::vector<LogEntry> log_;
    std::vector<std::string> queries_;
    std::vector<clap_param_rescan_flags> rescans_;
    std::vector<std::pair<clap_id, clap_param_clear_flags>> clears_;

    std::atomic<uint32_t> flush_requests_{0};
    std::atomic<uint32_t> dirty_marks_{0};
    std::atomic<uint32_t> restart_requests_{0};
    std::atomic<uint32_t> process_requests_{0};
    std::atomic<uint32_t> callback_requests_{0};

    std::vector<std::unique_ptr<HostTimer>> timers_;  // an entry is freed when unregistered
    std::vector<TimerChange> timer_changes_;
    clap_id next_timer_id_ = 1;
    bool refuse_timers_ = false;
    const char* in_callback_ = nullptr;  // "on_timer" or "on_fd" while one runs
    clap_id dispatched_ = CLAP_INVALID_ID;
    bool dispatched_freed_ = false;

    std::vector<std::pair<uint32_t, uint32_t>> resizes_;
    bool accept_resize_ = true;
    uint32_t show_requests_ = 0;
    uint32_t hide_requests_ = 0;
    uint32_t resize_hints_changes_ = 0;
    std::vector<bool> closed_;

    std::map<int, clap_posix_fd_flags_t> fds_;
    LoopTarget loop_target_;
    LoopClock clock_;

    clap_host_log_t log_ext_{};
    clap_host_params_t params_ext_{};
    clap_host_thread_check_t thread_check_ext_{};
    clap_host_state_t state_ext_{};
    clap_host_gui_t gui_ext_{};
    clap_host_timer_support_t timer_ext_{};
    clap_host_posix_fd_support_t fd_ext_{};
};

}  // namespace polymobbet::host
