#include "tessiline-clap/src/host_report.hpp"

#include <cstdio>
#include <cstring>

#include "tessiline/src/utf8.hpp"

namespace tessiline::clap {

HostReporter HostReporter::for_host(const clap_host* host) {
    HostReporter reporter;
    reporter.host = host;
    if (host && host->get_extension) {
        const auto* log =
            static_cast<const clap_host_log*>(host->get_extension(host, CLAP_EXT_LOG));
        if (log && log->log) reporter.log = log;
    }
    return reporter;
}

void HostReporter::report(clap_log_severity severity, std::string_view message) const {
    char text[1024];
    const size_t n = utf8_prefix_length(message, sizeof text - 1);
    std::memcpy(text, message.data(), n);
    text[n] = '\0';
    if (log) {
        log->log(host, severity, text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

void write_detail(std::string_view prefix, std::string_view detail) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(prefix.size()), prefix.data(),
                 static_cast<int>(detail.size()), detail.data());
}

}  // namespace tessiline::clap
