// A library that defines one function the editor library imports from the module (the parameter
// record's clamp), for module_cycle_test: loaded into the global scope, it comes before the module
// where the loader binds the editor library's calls to that function. Never called.
extern "C" __attribute__((visibility("default"))) float capturing_clamp(
    const void* spec, float value) __asm__("_ZNK9tessiline5model9ParamSpec5clampEf");

float capturing_clamp(const void*, float value) { return value; }
