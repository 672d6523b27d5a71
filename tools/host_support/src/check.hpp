#pragma once
// The conformance run of `polymobbet-host check`: life cycle, rates and block sizes, two audio
// threads, state records good and bad, parameter values and texts, and long random streams of
// notes and automation. Each check ends in one line; any failure makes the run fail.
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tools/host_support/src/check_profile.hpp"
#include "tools/host_support/src/clap_module.hpp"
#include "tools/host_support/src/hosted_plugin.hpp"

namespace polymobbet::host {

// A sound a random stream starts from: settings applied before activation.
struct CheckPatch {
    std::string name;
    std::vector<ParamSetting> settings;
};

struct CheckSettings {
    // Audio of each random stream before its notes end.
    double stream_seconds = 60.0;
    uint64_t seed = 1;
    // Random streams played at once, each on an audio thread of its own; 0: one per core.
    uint32_t jobs = 0;
    // The streams' sounds; empty: the plug-in's default sound only.
    std::vector<CheckPatch> patches;
    // What the checks know of this plug-in beyond CLAP; empty: nothing.
    CheckProfile profile;
};

// The sounds a profile's patch lines make, after `presets` (what the host found for the
// profile's preset sets). Throws UsageError for a setting that does not resolve.
std::vector<CheckPatch> profile_patches(const HostedPlugin& plugin, const CheckProfile& profile,
                                        std::vector<CheckPatch> presets);

// The longest tail a stream waits for silence after its notes end, in seconds of audio.
inline constexpr double CHECK_MAX_TAIL_SECONDS = 600.0;
// No sample of a stream may be larger than this (a profile may set a tighter bound): anything
// beyond is a runaway.
inline constexpr float CHECK_SAMPLE_BOUND = 8.0f;

// The checks' random numbers. The generator's bits become numbers by our own mapping, not the
// standard library's distributions (which differ between implementations), so that a seed
// means the same streams everywhere. Any thread, one owner.
class CheckRandom {
public:
    explicit CheckRandom(uint64_t seed) : engine_(seed) {}
    // In [a, b), from 53 bits; a when the range is empty.
    double uniform(double a, double b);
    // 0 .. n - 1, every one as likely; 0 when n is 0.
    uint32_t below(uint32_t n);
    bool chance(double p) { return uniform(0.0, 1.0) < p; }
    uint8_t byte() { return static_cast<uint8_t>(next() >> 56); }
    std::vector<uint8_t> bytes(size_t n);
    uint64_t next() { return engine_(); }

private:
    // Its output is the same everywhere: the standard fixes it to the bit.
    std::mt19937_64 engine_;
};

struct CheckLine {
    bool ok;
    std::string name;
    std::string detail;
};

using CheckReport = std::function<void(const CheckLine&)>;

// Runs every check against the module's first plug-in, reporting each line as soon as it is
// known. Main thread; the audio work runs on threads of its own. Throws UsageError, before any
// check, when the profile names a parameter or a value the plug-in does not have.
std::vector<CheckLine> run_checks(const std::shared_ptr<ClapModule>& module,
                                  const CheckSettings& settings, const CheckReport& report = {});

// "ok   name: detail" or "FAIL name: detail".
std::string check_line_text(const CheckLine& line);

}  // namespace polymobbet::host
