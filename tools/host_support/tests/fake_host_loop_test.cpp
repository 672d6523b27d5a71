// The fake host's own loop: timers at their periods and descriptors watched with poll().
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "tools/host_support/src/fake_host.hpp"

namespace polymobbet::host {
namespace {

TEST(FakeHostLoop, TimersFireAtTheirPeriodsAndDescriptorsWhenReady) {
    FakeHost host(FakeHostOptions{HOST_EXT_ALL, nullptr});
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
        {[&](clap_id id) { (id == fast ? fast_at : slow_at).push_back(loop_now_ms()); },
         [&](int fd, clap_posix_fd_flags_t f) {
             char c;
             EXPECT_EQ(read(fd, &c, 1), 1);
             fd_flags.push_back(f);
         }});
    ASSERT_EQ(write(pipe_fds[1], "x", 1), 1);
    const double start = loop_now_ms();
    // The host's own code between callbacks may drop a timer.
    bool slow_dropped = false;
    host.run_loop(200.0, [&] {
        if (slow_at.size() == 2 && !slow_dropped)
            slow_dropped = timers->unregister_timer(host.clap(), slow);
        return true;
    });
    const double took = loop_now_ms() - start;
    // It ends at its end, not at some later event; a loaded machine may wake it a little late.
    EXPECT_GE(took, 200.0);
    EXPECT_LT(took, 1000.0);
    // About 20 fast ones; timing on a busy machine is loose, the order is not.
    EXPECT_GE(fast_at.size(), 8u);
    EXPECT_LE(fast_at.size(), 21u);
    for (size_t i = 1; i < fast_at.size(); ++i) EXPECT_GE(fast_at[i] - fast_at[i - 1], 0.9);
    EXPECT_EQ(slow_at.size(), 2u);
    EXPECT_EQ(fd_flags, std::vector<clap_posix_fd_flags_t>{CLAP_POSIX_FD_READ});
    EXPECT_EQ(host.log_count_at_least(CLAP_LOG_ERROR), 0u);
    // keep_going stops it at once.
    fast_at.clear();
    host.run_loop(1000.0, [] { return false; });
    EXPECT_TRUE(fast_at.empty());
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

}  // namespace
}  // namespace polymobbet::host
