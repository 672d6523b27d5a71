/*
 * Picks the instruction set the bank renderers use, once per process. cpu_supports folds cpuid
 * feature bits and the operating system's saved-register mask into a Features value that is
 * computed once and kept in a function-local static. choose_simd_path is a pure function: it takes
 * an optional requested name and a support table, and returns the widest supported path or the
 * requested one, with a refusal message when the request is unknown or unsupported. simd_path
 * reads the environment on its first call, passes the real CPU support to choose_simd_path, prints
 * any refusal and caches the result. Both name tables are indexed by the enum value.
 */
#include "engine/src/simd.hpp"

#include <cpuid.h>

#include <cstdio>
#include <cstdlib>

namespace engine {

namespace {

// Both tables are indexed by static_cast<size_t>(SimdPath), so their order must follow Sse2, Avx2,
// Avx512.
constexpr std::array<std::string_view, 3> NAMES = {"sse2", "avx2", "avx512"};
constexpr std::array<std::string_view, 3> NEEDS = {"SSE2", "AVX2", "AVX-512 (F, DQ, VL and BW)"};

// The register state the operating system saves on a context switch (XCR0).
uint64_t saved_state() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // xgetbv may only run when the OSXSAVE bit is set; returning 0 makes both register-state
    // checks in detect fail.
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) return 0;
    uint32_t lo = 0, hi = 0;
    // XCR0 is register number 0, selected through ecx; the result comes back split across edx:eax.
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

struct Features {
    bool avx2 = false;
    bool avx512 = false;
};

Features detect() {
    Features f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Without the AVX bit every flag stays false and only Sse2 remains.
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_AVX) == 0) return f;
    const uint64_t state = saved_state();
    // Leaf 7, subleaf 0 holds the AVX2 and AVX-512 bits in ebx.
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return f;
    const bool ymm = (state & 0x6) == 0x6;    // SSE and AVX state
    const bool zmm = (state & 0xE6) == 0xE6;  // and the mask and upper ZMM state
    f.avx2 = ymm && (b & bit_AVX2) != 0;
    const unsigned avx512 = bit_AVX512F | bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL;
    // AVX-512 is reported only together with AVX2 and all four subsets, so the support table never
    // has Avx512 without Avx2.
    f.avx512 = f.avx2 && zmm && (b & avx512) == avx512;
    return f;
}

}  // namespace

// The index is not range-checked, so path must be one of the three enumerators.
std::string_view simd_path_name(SimdPath path) { return NAMES[static_cast<std::size_t>(path)]; }

std::optional<SimdPath> simd_path_named(std::string_view name) {
    // The match is exact and case-sensitive, so "AVX2" or "avx" yield nullopt.
    for (const SimdPath p : SIMD_PATHS) {
        if (simd_path_name(p) == name) return p;
    }
    return std::nullopt;
}

bool cpu_supports(SimdPath path) {
    // Detection runs once, under the language's thread-safe static initialisation, which is why
    // any thread may call this.
    static const Features features = detect();
    switch (path) {
        case SimdPath::Sse2:
            // Sse2 is reported without any cpuid check.
            return true;
        case SimdPath::Avx2:
            return features.avx2;
        case SimdPath::Avx512:
            return features.avx512;
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

SimdChoice choose_simd_path(std::optional<std::string_view> request,
                            const std::array<bool, 3>& supported) {
    SimdPath best = SimdPath::Sse2;
    // The loop keeps the last supported path in enum order, which is the widest: {true, true,
    // false} gives Avx2. If the table is all false, Sse2 is still the result.
    for (const SimdPath p : SIMD_PATHS) {
        if (supported[static_cast<std::size_t>(p)]) best = p;
    }
    // No request means no message.
    if (!request) return {best, {}};
    const std::string fallback = "; the engine uses " + std::string(simd_path_name(best));
    const std::optional<SimdPath> asked = simd_path_named(*request);
    // An unknown name such as "avx" falls back to best and says so.
    if (!asked) {
        return {best, "POLYMOBBET_SIMD=\"" + std::string(*request) +
                          "\" names no SIMD path (sse2, avx2 or avx512)" + fallback};
    }
    // A known name the CPU cannot run is refused, naming the features from NEEDS.
    if (!supported[static_cast<std::size_t>(*asked)]) {
        return {best, "POLYMOBBET_SIMD=" + std::string(*request) + " is refused: this CPU lacks " +
                          std::string(NEEDS[static_cast<std::size_t>(*asked)]) + fallback};
    }
    return {*asked, {}};
}

SimdPath simd_path() {
    static const SimdPath path = [] {
        // Unset and empty alike ask for nothing.
        const char* request = std::getenv("POLYMOBBET_SIMD");
        // An empty value is treated like an unset variable, so it produces no refusal.
        const bool asked = request != nullptr && request[0] != '\0';
        const SimdChoice choice =
            choose_simd_path(asked ? std::optional<std::string_view>(request) : std::nullopt,
                             {true, cpu_supports(SimdPath::Avx2), cpu_supports(SimdPath::Avx512)});
        // This runs inside the one-time initialiser, so a refusal is printed at most once per
        // process.
        if (!choice.refusal.empty()) std::fprintf(stderr, "%s\n", choice.refusal.c_str());
        return choice.path;
    }();
    return path;
}

}  // namespace engine
