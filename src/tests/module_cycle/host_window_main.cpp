// A host's top-level window for module_cycle_test, in a process of its own, so that the test
// process holds no X library the module does not load itself. Prints "window <id>" once the
// window is mapped, then serves the X connection until its standard input closes.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tessiline-host-native/src/host_window.hpp"

int main() {
    std::string error;
    auto window = tessiline::host_native::HostWindow::open("host", 842, 448, error);
    if (!window) {
        std::fprintf(stderr, "no host window: %s\n", error.c_str());
        return 1;
    }
    std::printf("window %u\n", window->id());
    std::fflush(stdout);
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {window->fd(), POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0 && !window->pump()) return 1;
        if (fds[0].revents != 0) {
            char byte;
            if (read(STDIN_FILENO, &byte, 1) <= 0) return 0;
        }
    }
}
