#pragma once
// The module and its editor library share one C++ runtime: an exception thrown in one and caught
// in the other, or an error code made in one and compared in the other, meets the same runtime's
// state on both sides. Each object compiles these functions into itself (inline functions stay
// hidden in each), so a test can cross the two both ways through the editor library's table.
#include <exception>
#include <system_error>

namespace tessiline::clap {

inline constexpr std::errc PROBE_ERRC = std::errc::no_such_file_or_directory;

// What a catch saw.
struct ProbeCatch {
    bool caught = false;        // a std::system_error came through
    bool code_matches = false;  // its code compared equal to PROBE_ERRC where it was caught
};

// One object's side. Any thread.
struct RuntimeProbe {
    // Throws a std::system_error whose code this object makes from PROBE_ERRC.
    void (*throw_error)();
    // Calls `thrower` and catches what it throws in this object.
    ProbeCatch (*catch_from)(void (*thrower)());
    // std::uncaught_exceptions() as this object's runtime counts.
    int (*uncaught_exceptions)();
};

// Both sides, as the editor library binds them: the module's functions and its own.
struct RuntimeProbes {
    RuntimeProbe module;
    RuntimeProbe editor;
};

[[noreturn]] inline void probe_throw() {
    throw std::system_error(std::make_error_code(PROBE_ERRC), "runtime probe");
}

inline ProbeCatch probe_catch(void (*thrower)()) {
    try {
        thrower();
    } catch (const std::system_error& e) {
        return {true, e.code() == PROBE_ERRC};
    }
    return {};
}

inline int probe_uncaught_exceptions() { return std::uncaught_exceptions(); }

// The module's side, compiled into the module.
[[noreturn]] void module_probe_throw();
ProbeCatch module_probe_catch(void (*thrower)());
int module_probe_uncaught_exceptions();

}  // namespace tessiline::clap
