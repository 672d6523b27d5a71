// The host loop over a CLAP host's extensions.
#include "tessiline-host-native/src/clap_loop.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tessiline::host_native {
namespace {

// A CLAP host built from the plain C structs, whose callbacks are captureless lambdas that find
// the MiniHost through host_data. host_data holds this, so the object must stay where it was
// built. The flags withhold the descriptor and log extensions or make timer registration fail, and
// the maps and vectors record what the loop asked of the host.
struct MiniHost {
    clap_host_t host{};
    clap_host_timer_support_t timers{};
    clap_host_posix_fd_support_t fds{};
    clap_host_log_t log{};
    bool offer_fds = true, offer_log = true, refuse_timer = false;
    std::map<clap_id, uint32_t> registered;
    std::map<int, clap_posix_fd_flags_t> watched;
    std::vector<std::string> messages;
    std::vector<clap_log_severity> severities;

    static MiniHost& self(const clap_host_t* h) { return *static_cast<MiniHost*>(h->host_data); }

    MiniHost() {
        host.host_data = this;
        host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            MiniHost& m = self(h);
            // The timer extension is always offered; the descriptor and log extensions only while
            // their flags are set.
            if (std::string(id) == CLAP_EXT_TIMER_SUPPORT) return &m.timers;
            if (std::string(id) == CLAP_EXT_POSIX_FD_SUPPORT && m.offer_fds) return &m.fds;
            if (std::string(id) == CLAP_EXT_LOG && m.offer_log) return &m.log;
            return nullptr;
        };
        timers.register_timer = [](const clap_host_t* h, uint32_t period, clap_id* id) {
            MiniHost& m = self(h);
            if (m.refuse_timer) return false;
            *id = static_cast<clap_id>(m.registered.size() + 7);
            m.registered[*id] = period;
            return true;
        };
        timers.unregister_timer = [](const clap_host_t* h, clap_id id) {
            // erase returns 1 only for a registered id, so unregistering an unknown id reports
            // false.
            return self(h).registered.erase(id) == 1;
        };
        fds.register_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t f) {
            self(h).watched[fd] = f;
            return true;
        };
        fds.modify_fd = [](const clap_host_t*, int, clap_posix_fd_flags_t) { return true; };
        fds.unregister_fd = [](const clap_host_t* h, int fd) {
            return self(h).watched.erase(fd) == 1;
        };
        log.log = [](const clap_host_t* h, clap_log_severity s, const char* msg) {
            self(h).messages.emplace_back(msg);
            self(h).severities.push_back(s);
        };
    }
};

TEST(ClapHostLoop, TimersDescriptorsAndMessagesGoThroughTheHost) {
    MiniHost h;
    // This id is put before each logged message with ": ", as the expected messages show.
    ClapHostLoop loop(&h.host, "labs.orvane.tessiline.mobbet");
    EXPECT_TRUE(loop.has_timer_support());
    EXPECT_TRUE(loop.has_fd_support());
    const auto id = loop.register_timer(16);
    ASSERT_TRUE(id);
    EXPECT_EQ(h.registered.at(*id), 16u);
    loop.unregister_timer(*id);
    EXPECT_TRUE(h.registered.empty());
    EXPECT_TRUE(loop.register_fd(5));
    // The loop asks the host to watch the descriptor for reading and for errors.
    EXPECT_EQ(h.watched.at(5), CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR);
    loop.unregister_fd(5);
    EXPECT_TRUE(h.watched.empty());
    loop.log_error("the X server closed the connection; the editor stops");
    EXPECT_EQ(h.messages, std::vector<std::string>{"labs.orvane.tessiline.mobbet: the X server "
                                                   "closed the connection; the editor stops"});
    loop.log_info("the cursors come from the core cursor font");
    EXPECT_EQ(h.messages.back(),
              "labs.orvane.tessiline.mobbet: the cursors come from the core cursor font");
    EXPECT_EQ(h.severities, (std::vector<clap_log_severity>{CLAP_LOG_ERROR, CLAP_LOG_INFO}));
    // The host now refuses, and register_timer shows it with an empty result.
    h.refuse_timer = true;
    EXPECT_FALSE(loop.register_timer(16));
}

TEST(ClapHostLoop, AHostWithoutDescriptorsOrTimers) {
    MiniHost h;
    h.offer_fds = false;
    h.offer_log = false;
    ClapHostLoop loop(&h.host, "");
    EXPECT_FALSE(loop.has_fd_support());
    EXPECT_FALSE(loop.register_fd(5));
    // A loop without descriptor support must still accept an unregister.
    loop.unregister_fd(5);
    ::testing::internal::CaptureStderr();
    loop.log_error("a message");
    // Without the log extension the message goes to stderr with a newline and without a prefix;
    // the id is empty here anyway.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "a message\n");
    // A null host: no timer support, and registering a timer gives nothing.
    ClapHostLoop nothing(nullptr, "x");
    EXPECT_FALSE(nothing.has_timer_support());
    EXPECT_FALSE(nothing.register_timer(16));
}

}  // namespace
}  // namespace tessiline::host_native
