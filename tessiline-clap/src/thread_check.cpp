/*
 * Asks the host's thread-check extension, once attached, whether a call came on its thread. A
 * wrong-thread call is reported through the host log at most once per call-name pointer, using a
 * fixed array of atomic slots so reporting takes no lock.
 */
#include "tessiline-clap/src/thread_check.hpp"

#ifndef POLYMOBBET_THREAD_CHECKS
// Unset means no checks.
#define POLYMOBBET_THREAD_CHECKS 0
#endif

namespace tessiline::clap {

bool thread_checks_enabled() { return POLYMOBBET_THREAD_CHECKS != 0; }

void ThreadCheck::attach(const clap_host* host) {
    host_ = host;
    check_ = nullptr;
    if (!host || !host->get_extension) return;
    const auto* check = static_cast<const clap_host_thread_check*>(
        host->get_extension(host, CLAP_EXT_THREAD_CHECK));
    // Taken only when both queries exist; attach first clears any earlier one.
    if (check && check->is_main_thread && check->is_audio_thread) check_ = check;
}

bool ThreadCheck::on_thread(ThreadRule rule, bool active) const {
    if (!check_) return true;
    const bool audio = rule == ThreadRule::Audio || (rule == ThreadRule::AudioWhenActive && active);
    return audio ? check_->is_audio_thread(host_) : check_->is_main_thread(host_);
}

void ThreadCheck::report_if_off_thread(const HostReporter& reporter, const char* call,
                                       ThreadRule rule, bool active) const {
    if (on_thread(rule, active) || !first_report(call)) return;
    const bool audio = rule == ThreadRule::Audio || (rule == ThreadRule::AudioWhenActive && active);
    // Whatever thread this is, it is not the one the call belongs to: no stream writes.
    reporter.report(CallThread::Audio, CLAP_LOG_HOST_MISBEHAVING, call,
                    audio ? " called off the audio thread" : " called off the main thread");
}

bool ThreadCheck::first_report(const char* call) const {
    for (std::atomic<const char*>& slot : reported_) {
        const char* seen = slot.load(std::memory_order_acquire);
        // If the exchange fails, seen now holds the other thread's name, so a race on the same
        // name still reports once. Names compare by pointer, not by text.
        if (seen == nullptr && slot.compare_exchange_strong(seen, call, std::memory_order_acq_rel))
            return true;
        if (seen == call) return false;
    }
    return false;  // every slot taken: quiet from here on
}

}  // namespace tessiline::clap
