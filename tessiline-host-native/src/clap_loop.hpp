#pragma once
// The host loop of a CLAP host: timers through "clap.timer-support", the X connection's
// descriptor through "clap.posix-fd-support" (where the host has it) and messages through
// "clap.log" (else standard error). Main thread.
#include <cstdint>
#include <optional>
#include <string>

#include "clap-abi/src/clap_abi.hpp"
#include "tessiline-host-native/src/shell.hpp"

namespace tessiline::host_native {

class ClapHostLoop : public HostLoop {
public:
    // prefix starts every message ("labs.orvane.tessiline.mobbet: ...").
    ClapHostLoop(const clap_host_t* host, std::string prefix);

    bool has_timer_support() const { return timers_ != nullptr; }
    bool has_fd_support() const { return fds_ != nullptr; }

    std::optional<uint32_t> register_timer(uint32_t period_ms) override;
    void unregister_timer(uint32_t id) override;
    bool register_fd(int fd) override;
    void unregister_fd(int fd) override;
    void log_error(const std::string& message) override;
    void log_info(const std::string& message) override;

private:
    void log(clap_log_severity severity, const std::string& message);

    const clap_host_t* host_;
    std::string prefix_;
    const clap_host_timer_support_t* timers_ = nullptr;
    const clap_host_posix_fd_support_t* fds_ = nullptr;
    const clap_host_log_t* log_ = nullptr;
};

}  // namespace tessiline::host_native
