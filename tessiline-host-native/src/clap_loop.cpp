/*
 * Adapts a CLAP host's extensions to HostLoop. The constructor looks up the timer, POSIX
 * descriptor and log extensions once and keeps each only if the functions it calls are non-null,
 * so later calls test a single pointer. Registration reports failure when an extension is missing.
 * Log messages get the prefix and go to standard error when the host has no log.
 */
#include "tessiline-host-native/src/clap_loop.hpp"

#include <cstdio>
#include <utility>

namespace tessiline::host_native {

namespace {
template <typename T>
const T* host_extension(const clap_host_t* host, const char* id) {
    // A null host or a host without get_extension yields no extension.
    if (!host || !host->get_extension) return nullptr;
    return static_cast<const T*>(host->get_extension(host, id));
}
}  // namespace

ClapHostLoop::ClapHostLoop(const clap_host_t* host, std::string prefix)
    : host_(host), prefix_(std::move(prefix)) {
    timers_ = host_extension<clap_host_timer_support_t>(host, CLAP_EXT_TIMER_SUPPORT);
    // A table missing either function is dropped, so the calls below never reach a null pointer.
    if (timers_ && (!timers_->register_timer || !timers_->unregister_timer)) timers_ = nullptr;
    fds_ = host_extension<clap_host_posix_fd_support_t>(host, CLAP_EXT_POSIX_FD_SUPPORT);
    if (fds_ && (!fds_->register_fd || !fds_->unregister_fd)) fds_ = nullptr;
    log_ = host_extension<clap_host_log_t>(host, CLAP_EXT_LOG);
    if (log_ && !log_->log) log_ = nullptr;
}

std::optional<uint32_t> ClapHostLoop::register_timer(uint32_t period_ms) {
    if (!timers_) return std::nullopt;
    clap_id id = CLAP_INVALID_ID;
    // An invalid id counts as failure even if the host returned true.
    if (!timers_->register_timer(host_, period_ms, &id) || id == CLAP_INVALID_ID)
        return std::nullopt;
    return id;
}

void ClapHostLoop::unregister_timer(uint32_t id) {
    if (timers_) timers_->unregister_timer(host_, id);
}

bool ClapHostLoop::register_fd(int fd) {
    // Asks only for readable and error events.
    return fds_ && fds_->register_fd(host_, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR);
}

void ClapHostLoop::unregister_fd(int fd) {
    if (fds_) fds_->unregister_fd(host_, fd);
}

void ClapHostLoop::log_error(const std::string& message) { log(CLAP_LOG_ERROR, message); }
void ClapHostLoop::log_info(const std::string& message) { log(CLAP_LOG_INFO, message); }

void ClapHostLoop::log(clap_log_severity severity, const std::string& message) {
    // An empty prefix leaves the message as is. Example: prefix "p" and message "m" give "p: m".
    const std::string text = prefix_.empty() ? message : prefix_ + ": " + message;
    if (log_) {
        log_->log(host_, severity, text.c_str());
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

}  // namespace tessiline::host_native
