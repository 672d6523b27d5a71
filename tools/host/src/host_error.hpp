#pragma once

#include <stdexcept>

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

}  // namespace polymobbet::host
