// The fake host's own loop: timers at their periods and descriptors watched, on a clock of the
// test's own, so that no check depends on how busy the machine is.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

#include "tools/host_support/src/fake_host.hpp"

namespace polymobbet::host {
namespace {

// Time passes only while the loop waits: a wait that finds nothing ready lasts its whole
// timeout (a wait of 0 ms a microsecond, as a loop spinning on it would), and one that finds a
// descriptor ready half a millisecond, which puts the timers' due times off the waits' grid.
struct TestClock {
    double now = 0.25;  // off the millisecond, as the real clock is
    int waits = 0;
    LoopClock clock() {
        return {[this] { return now; },
                [this](pollfd* fds, size_t count, int timeout_ms) {
                    ++waits;
                    const int ready = ::poll(fds, static_cast<nfds_t>(count), 0);
                    now += ready > 0 ? 0.5 : timeout_ms > 0 ? timeout_ms : 0.001;
                    return ready;
                }};
    }
};

TEST(FakeHostLoop, TimersFireAtTheirPeriodsAndDescriptorsWhenReady) {
    FakeHost host(FakeHostOptions{HOST_EXT_ALL, nullptr});
    TestClock clock;
    host.set_loop_clock(clock.clock());
    const auto* timers = static_cast<const clap_host_timer_support_t*>(
        host.clap()->get_extension(host.clap(), CLAP_EXT_TIMER_SUPPORT));
    const auto* fds = static_cast<const clap_host_posix_fd_support_t*>(
        host.clap()->get_extension(host.clap(), CLAP_EXT_POSIX_FD_SUPPORT));
    ASSERT_TRUE(timers && fds);
    clap_id fast = 0, slow = 0;
    ASSERT_TRUE(timers->register_timer(host.clap(), 10, &fast));
    ASSERT_TRUE(timers->register_timer(host.clap(), 40, &slow));
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ASSERT_TRUE(fds->register_fd(host.clap(), pipe_fds[0], CLAP_POSIX_FD_READ));

    std::vector<double> fast_at, slow_at;
    std::vector<clap_posix_fd_flags_t> fd_flags;
    host.set_loop_target(
        {[&](clap_id id) { (id == fast ? fast_at : slow_at).push_back(clock.now); },
         [&](int fd, clap_posix_fd_flags_t f) {
             char c;
             EXPECT_EQ(read(fd, &c, 1), 1);
             fd_flags.push_back(f);
         }});
    ASSERT_EQ(write(pipe_fds[1], "x", 1), 1);
    const double start = clock.now;
    // The host's own code between callbacks may drop a timer.
    bool slow_dropped = false;
    host.run_loop(200.0, [&] {
        if (slow_at.size() == 2 && !slow_dropped)
            slow_dropped = timers->unregister_timer(host.clap(), slow);
        return true;
    });
    // It ends at its end (its last wait rounded up to the millisecond), not at a later event.
    EXPECT_DOUBLE_EQ(clock.now - start, 200.5);
    // Each timer at its period, until dropped: half a millisecond late, as the waits round up.
    std::vector<double> want_fast;
    for (int i = 1; i <= 19; ++i) want_fast.push_back(start + 10.0 * i + 0.5);
    EXPECT_EQ(fast_at, want_fast);
    EXPECT_EQ(slow_at, (std::vector<double>{start + 40.5, start + 80.5}));
    EXPECT_EQ(fd_flags, std::vector<clap_posix_fd_flags_t>{CLAP_POSIX_FD_READ});
    // One wake-up per firing, and the descriptor's: a timer due in under a millisecond does not
    // make the loop spin.
    EXPECT_LE(clock.waits, 2 * (19 + 2) + 2);
    EXPECT_EQ(host.log_count_at_least(CLAP_LOG_ERROR), 0u);
    // keep_going stops it at once.
    fast_at.clear();
    const double stopped_at = clock.now;
    host.run_loop(1000.0, [] { return false; });
    EXPECT_TRUE(fast_at.empty());
    EXPECT_EQ(clock.now, stopped_at);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

}  // namespace
}  // namespace polymobbet::host
