#pragma once
// Reporting failures to the host: through its "clap.log" when it has one, else on stderr, and
// never with an allocation, a lock or a stream write from the audio thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "clap-abi/src/clap_abi.hpp"

namespace tessiline::clap {

// Where a report is made: the audio thread (and the calls CLAP allows on any thread) may not
// write to a stream.
enum class CallThread : uint8_t { Main, Audio };

inline constexpr size_t REPORT_CAPACITY = 1024;

// One report kept for the main thread when it could not be written where it was made.
class PendingReport {
public:
    // Any thread; keeps the first report while one waits, drops later ones.
    void store(std::string_view text);
    // Main thread: writes a waiting report to stderr.
    void write_out();

private:
    enum : uint8_t { EMPTY = 0, WRITING = 1, READY = 2 };
    std::atomic<uint8_t> state_{EMPTY};
    size_t length_ = 0;
    char text_[REPORT_CAPACITY] = {};
};

// The host's log extension, looked up once on the main thread and kept for later reports.
struct HostReporter {
    const clap_host* host = nullptr;
    const clap_host_log* log = nullptr;
    PendingReport* pending = nullptr;

    // Main thread.
    static HostReporter for_host(const clap_host* host, PendingReport* pending);

    // The parts joined in a stack buffer, cut at 1023 bytes (never inside a UTF-8 sequence).
    // With the host's log: logged. Without: on stderr from the main thread; from the audio
    // thread kept in `pending`, with a request for the main-thread callback that writes it.
    void report(CallThread thread, clap_log_severity severity, std::string_view a,
                std::string_view b = {}, std::string_view c = {}) const;
    // Main thread.
    void error(std::string_view message) const {
        report(CallThread::Main, CLAP_LOG_ERROR, message);
    }
    void misbehaving(std::string_view message) const {
        report(CallThread::Main, CLAP_LOG_HOST_MISBEHAVING, message);
    }
};

}  // namespace tessiline::clap
