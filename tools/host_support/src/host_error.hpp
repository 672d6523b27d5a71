#pragma once

#include <exception>
#include <ostream>
#include <stdexcept>
#include <string>

namespace polymobbet::host {

// A failure of the host or of the hosted plug-in, with the text shown to the user.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bad command line input (exit status 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Exit statuses of the host's commands.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// A text with control characters shown as \xNN, safe to print on a terminal (file names,
// preset names and messages that quote a file come from outside).
std::string printable(const std::string& text);

// Runs a command body, turning exceptions into a message and an exit status.
template <class Body>
int guarded(std::ostream& err, Body body) {
    try {
        return body();
    } catch (const UsageError& e) {
        err << "error: " << printable(e.what()) << '\n';
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        err << "error: " << printable(e.what()) << '\n';
        return EXIT_FAILED;
    }
}

}  // namespace polymobbet::host
