/*
 * Runs a helper program through posix_spawn with standard input from /dev/null and standard output
 * and error sent into close-on-exec pipes. Only the read ends are non-blocking, and the child runs
 * in its own process group with default signal handling. poll first drains both pipes into seen_,
 * then asks waitpid without blocking; once the process is reaped it drains once more, hands seen_
 * out and closes the pipes. kill_and_reap is run by the destructor and by move assignment. Moves
 * leave the source with pid and descriptors at -1, so only one handle reaps a given process.
 */
#include "tessiline-host-native/src/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "tessiline-host-native/src/atomic_file.hpp"
#include "tessiline/src/text_lines.hpp"

extern char** environ;

namespace tessiline::host_native {

namespace {

// posix_spawn's own objects, destroyed when they go.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};
struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// Appends what a non-blocking pipe holds now, up to the limit; beyond it the bytes are dropped.
// False once the writing end is closed (or the pipe failed).
bool read_available(int fd, std::string& into, bool* cut) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // Once into.size() reaches MAX_OUTPUT the min clamps it, so room is 0 and every later
            // byte is read but dropped, which keeps the pipe empty. Example: holding 65,000 of
            // 65,536 bytes with n = 4096 gives room 536, so 536 bytes are kept and cut is set.
            const size_t room =
                ChildProcess::MAX_OUTPUT - std::min(into.size(), ChildProcess::MAX_OUTPUT);
            const size_t kept = std::min(room, static_cast<size_t>(n));
            into.append(buffer, kept);
            if (kept < static_cast<size_t>(n) && cut) *cut = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // n == 0 means the writers closed, so this returns false; EAGAIN means the pipe is still
        // open but empty, so true; any other error returns false.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

}  // namespace

Outcome<ChildProcess> ChildProcess::start(const std::string& path,
                                          const std::vector<std::string>& args) {
    // The error is passed in because posix_spawn returns its error number rather than setting
    // errno.
    const auto failed = [&](int error) {
        return fail(concat("could not start ", path, ": ", os_error_text(error)));
    };
    int out[2], err[2];
    // Close-on-exec keeps these descriptors out of any other exec. The child still gets its ends,
    // because a dup2 target does not inherit close-on-exec.
    if (::pipe2(out, O_CLOEXEC) != 0) return failed(errno);
    // The write ends are never released into the handle. Only the child's copies should keep the
    // pipes open, or read never reports end of file.
    Fd out_read(out[0]), out_write(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) return failed(errno);
    Fd err_read(err[0]), err_write(err[1]);
    // O_NONBLOCK is set on the read ends' own open file descriptions, so the child's write ends
    // stay blocking.
    for (const int fd : {out_read.get(), err_read.get()})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(&actions.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.actions, out_write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions.actions, err_write.get(), 2);
    // Nothing else of the host's reaches the program (its X connection, its sockets).
    posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);

    // Default signal handling and an empty mask, whatever the host set; a group of its own, so
    // ending the dialog ends whatever it started.
    SpawnAttributes attributes;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &all);
    // Process group 0 makes the child's group id its own pid, which is what lets kill(-pid_) in
    // kill_and_reap reach the whole group.
    posix_spawnattr_setpgroup(&attributes.attributes, 0);
    posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK |
                                                         POSIX_SPAWN_SETSIGDEF |
                                                         POSIX_SPAWN_SETPGROUP);

    // Room for path, the arguments and the terminating null. Example: args {"--save", "x"} gives
    // {path, "--save", "x", nullptr}.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // posix_spawn reports failure through its return value, not errno.
    pid_t pid = -1;
    if (const int error = ::posix_spawn(&pid, path.c_str(), &actions.actions,
                                        &attributes.attributes, argv.data(), environ);
        error != 0)
        return failed(error);

    // Only the read ends move into the handle; out_write and err_write go with their Fd objects
    // when this returns.
    ChildProcess child;
    child.pid_ = pid;
    child.out_ = out_read.release();
    child.err_ = err_read.release();
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      seen_(std::move(other.seen_)) {}

// The process this handle already owns is killed and reaped first, so it is never orphaned.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        pid_ = std::exchange(other.pid_, -1);
        out_ = std::exchange(other.out_, -1);
        err_ = std::exchange(other.err_, -1);
        seen_ = std::move(other.seen_);
    }
    return *this;
}

void ChildProcess::drain() {
    if (out_ >= 0 && !read_available(out_, seen_.out, &seen_.out_cut)) {
        ::close(out_);
        out_ = -1;
    }
    // Standard error passes no flag, so its overflow is dropped without record.
    if (err_ >= 0 && !read_available(err_, seen_.err, nullptr)) {
        ::close(err_);
        err_ = -1;
    }
}

void ChildProcess::close_pipes() {
    for (int* fd : {&out_, &err_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

std::optional<ChildProcess::Ended> ChildProcess::poll() {
    // After an end has been reported pid_ is -1, so asking again answers none.
    if (pid_ <= 0) return std::nullopt;
    drain();
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    // 0 means it is still running; what was read stays in seen_ for the final answer.
    if (done == 0) return std::nullopt;
    // What it wrote before it ended is in the pipes; something it started may hold them open,
    // so take what is there and stop reading.
    drain();
    // The exchange empties seen_, so the collected output goes only to this answer.
    Ended ended = std::exchange(seen_, Ended{});
    // waitpid failed; the output read so far is still returned.
    if (done < 0) {
        ended.how = Ended::How::Unknown;
    } else if (WIFSIGNALED(status)) {
        ended.how = Ended::How::Signalled;
        ended.code = WTERMSIG(status);
    } else {
        ended.how = Ended::How::Exited;
        ended.code = WEXITSTATUS(status);
    }
    // With pid_ at -1, running() is false and kill_and_reap skips the kill.
    pid_ = -1;
    close_pipes();
    return ended;
}

void ChildProcess::kill_and_reap() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        // Blocks until the killed child is reaped, retrying on EINTR, so no zombie remains.
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    close_pipes();
}

}  // namespace tessiline::host_native
