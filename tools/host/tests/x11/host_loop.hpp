#pragma once
// Running the fake host's loop in the X11 tests: until what the test expects holds, never for a
// fixed time, so a slow machine (a sanitizer build, many tests at once) waits longer instead of
// failing.
#include <functional>

#include "tools/host_support/src/fake_host.hpp"

namespace polymobbet::host {

// How long a test waits for what it expects before it fails.
constexpr double WAIT_DEADLINE_MS = 10000;

// The host's loop, handing the window's events to pump(), until done() holds (asked between
// callbacks) or the deadline passes; false when it did not hold. Main thread.
inline bool run_until(FakeHost& host, const std::function<bool()>& pump, int fd,
                      const std::function<bool()>& done, double deadline_ms = WAIT_DEADLINE_MS) {
    bool met = false;
    host.run_loop(deadline_ms, [&] { return pump() && !(met = done()); }, {fd});
    return met || done();
}

}  // namespace polymobbet::host
