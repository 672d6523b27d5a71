#pragma once
// Checking builds verify the thread of every call a host makes into the plug-in, through the
// host's "clap.thread-check" where it has one, and report a call on the wrong thread through the
// host's log.
#include <array>
#include <atomic>
#include <cstdint>

#include "clap-abi/src/clap_abi.hpp"
#include "tessiline-clap/src/host_report.hpp"

namespace tessiline::clap {

// Any thread. Whether this build checks threads: Debug builds and the sanitizer trees do;
// release builds never ask the host.
bool thread_checks_enabled();

// The thread a call must come on, as the CLAP headers tag it.
enum class ThreadRule : uint8_t {
    Main,             // [main-thread]
    Audio,            // [audio-thread]
    AudioWhenActive,  // [active ? audio-thread : main-thread] (params.flush)
};

class ThreadCheck {
public:
    // Main thread: takes the host's "clap.thread-check" (nothing when it has none). Until then,
    // every call counts as on its thread.
    void attach(const clap_host* host);

    // Any thread. Whether the host says this call came on its thread; true when it cannot tell.
    bool on_thread(ThreadRule rule, bool active) const;
    // Any thread: no allocation, no lock. Reports a call the host says came on the wrong thread,
    // once per call name.
    void verify(const HostReporter& reporter, const char* call, ThreadRule rule,
                bool active) const {
        if (check_) report_if_off_thread(reporter, call, rule, active);
    }

private:
    void report_if_off_thread(const HostReporter& reporter, const char* call, ThreadRule rule,
                              bool active) const;
    // True the first time a call name (a string with static storage) is seen.
    bool first_report(const char* call) const;

    const clap_host* host_ = nullptr;
    const clap_host_thread_check* check_ = nullptr;
    mutable std::array<std::atomic<const char*>, 64> reported_{};
};

}  // namespace tessiline::clap
