#pragma once
// Reporting failures to the host: through its "clap.log" when it has one, else on stderr.
#include <string_view>

#include "clap-abi/src/clap_abi.hpp"

namespace tessiline::clap {

// The host's log extension, looked up once on the main thread and kept for later reports.
struct HostReporter {
    const clap_host* host = nullptr;
    const clap_host_log* log = nullptr;

    // Main thread.
    static HostReporter for_host(const clap_host* host);

    // Any thread. Copies into a stack buffer (no allocation), cut at 1023 bytes.
    void report(clap_log_severity severity, std::string_view message) const;
    void error(std::string_view message) const { report(CLAP_LOG_ERROR, message); }
    void misbehaving(std::string_view message) const { report(CLAP_LOG_HOST_MISBEHAVING, message); }
};

// Any thread. "{prefix}: {detail}" and a line break on stderr, the detail behind a host-facing
// error.
void write_detail(std::string_view prefix, std::string_view detail);

}  // namespace tessiline::clap
