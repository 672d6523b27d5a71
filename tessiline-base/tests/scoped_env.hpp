#pragma once
// An environment variable set (or unset, for none) while the scope lives, then put back as it was,
// also when a test's assertion leaves the scope early.
#include <cstdlib>
#include <optional>
#include <string>

namespace tessiline::testing {

class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        put(value);
    }
    ~ScopedEnv() { put(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void put(const char* value) const {
        if (value)
            ::setenv(name_.c_str(), value, 1);
        else
            ::unsetenv(name_.c_str());
    }

    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace tessiline::testing
