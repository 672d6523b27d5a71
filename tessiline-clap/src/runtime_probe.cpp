/*
 * Out-of-line wrappers that compile the inline probe functions into the module, for the module
 * side of RuntimeProbes.
 */
#include "tessiline-clap/src/runtime_probe.hpp"

namespace tessiline::clap {

void module_probe_throw() { probe_throw(); }

ProbeCatch module_probe_catch(void (*thrower)()) { return probe_catch(thrower); }

int module_probe_uncaught_exceptions() { return probe_uncaught_exceptions(); }

}  // namespace tessiline::clap
