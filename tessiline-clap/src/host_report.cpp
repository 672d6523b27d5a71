/*
 * Builds failure reports in a fixed stack buffer and sends each to the host's log, to stderr, or
 * into a single-slot PendingReport that a main-thread call later writes out. The slot's state
 * moves EMPTY to WRITING to READY and back, so only one report waits at a time.
 */
#include "tessiline-clap/src/host_report.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tessiline/src/utf8.hpp"

namespace tessiline::clap {

void PendingReport::store(std::string_view text) {
    uint8_t expected = EMPTY;
    // Claiming EMPTY to WRITING fails while another report is being written or waits, so that
    // report is dropped.
    if (!state_.compare_exchange_strong(expected, WRITING, std::memory_order_acquire)) return;
    length_ = std::min(text.size(), sizeof text_);
    std::memcpy(text_, text.data(), length_);
    state_.store(READY, std::memory_order_release);
}

void PendingReport::write_out() {
    // Only a READY slot is printed; resetting to EMPTY afterwards frees it for the next store.
    if (state_.load(std::memory_order_acquire) != READY) return;
    std::fprintf(stderr, "%.*s\n", static_cast<int>(length_), text_);
    state_.store(EMPTY, std::memory_order_release);
}

HostReporter HostReporter::for_host(const clap_host* host, PendingReport* pending) {
    HostReporter reporter;
    reporter.host = host;
    reporter.pending = pending;
    if (host && host->get_extension) {
        const auto* log =
            static_cast<const clap_host_log*>(host->get_extension(host, CLAP_EXT_LOG));
        // The log is kept only when its log function exists, so report can call it without a
        // check.
        if (log && log->log) reporter.log = log;
    }
    return reporter;
}

void HostReporter::report(CallThread thread, clap_log_severity severity, std::string_view a,
                          std::string_view b, std::string_view c) const {
    char text[REPORT_CAPACITY];
    size_t n = 0;
    for (const std::string_view part : {a, b, c}) {
        // One byte stays free for the terminator, and the cut never splits a UTF-8 sequence.
        const size_t take = utf8_prefix_length(part, sizeof text - 1 - n);
        if (take > 0) std::memcpy(text + n, part.data(), take);
        n += take;
        // Once a part is cut, later parts would follow a truncated piece and are dropped.
        if (take < part.size()) break;  // cut: nothing may follow
    }
    text[n] = '\0';
    if (log) {
        log->log(host, severity, text);
    } else if (thread == CallThread::Main) {
        std::fprintf(stderr, "%s\n", text);
    } else if (pending) {
        pending->store(std::string_view(text, n));
        if (host && host->request_callback) host->request_callback(host);
    }
}

}  // namespace tessiline::clap
