#pragma once

#include <stdexcept>

namespace tessiline::base {

// A broken internal rule (bad table, bad binding, bad index). The text is the exact message;
// plug-in entry points catch it at the boundary and report it.
class RuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tessiline::base
