#pragma once
// A helper program run beside the editor (a native file dialog): started with posix_spawn and an
// argument vector, never through a shell, in a process group of its own, with its standard input
// from /dev/null and its standard output and error read from non-blocking pipes. Polled without
// waiting; a process still running when its handle goes is killed with its group and reaped, so
// no zombie is left. Main thread.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tessiline/src/outcome.hpp"

namespace tessiline::host_native {

class ChildProcess {
public:
    // How a process ended.
    struct Ended {
        // Unknown: someone else reaped it (a host that ignores SIGCHLD or reaps every child).
        enum class How : uint8_t { Exited, Signalled, Unknown };
        How how = How::Unknown;
        int code = 0;  // the exit status, or the signal
        std::string out;
        std::string err;
        // The output passed the limit; what is kept is its start.
        bool out_cut = false;
    };

    // What each stream keeps at most; more is read and dropped, so the program never blocks on
    // a full pipe.
    static constexpr size_t MAX_OUTPUT = 64 * 1024;

    // Starts the program at `path` with argv[0] = path and the arguments after it, in the
    // process's environment. The failure names the program and the system's error.
    static Outcome<ChildProcess> start(const std::string& path,
                                       const std::vector<std::string>& args);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { kill_and_reap(); }

    // Reads what the pipes hold and asks, without waiting, whether the process ended: none while
    // it runs; once it ended, how, with everything it wrote (asked again: none).
    std::optional<Ended> poll();
    // Ends the process and its group now (SIGKILL) and reaps it; nothing when it already ended.
    void kill_and_reap();
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    ChildProcess() = default;
    void drain();
    void close_pipes();

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    Ended seen_;
};

}  // namespace tessiline::host_native
