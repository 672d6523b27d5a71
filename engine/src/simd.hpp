#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The bank renderers' instruction sets: SSE2 renders one four-voice bank per register, AVX2
// two, AVX-512 four. Every path gives the same bits.
enum class SimdPath : uint8_t { Sse2 = 0, Avx2 = 1, Avx512 = 2 };
inline constexpr std::array<SimdPath, 3> SIMD_PATHS = {SimdPath::Sse2, SimdPath::Avx2,
                                                       SimdPath::Avx512};

// "sse2", "avx2", "avx512": the names POLYMOBBET_SIMD takes.
std::string_view simd_path_name(SimdPath path);
std::optional<SimdPath> simd_path_named(std::string_view name);

// Any thread. Whether this CPU runs the path: its cpuid bits, and the operating system saving
// the registers the path uses.
bool cpu_supports(SimdPath path);

struct SimdChoice {
    SimdPath path;
    std::string refusal;  // empty unless the request could not be followed
};

// The path for a POLYMOBBET_SIMD value (none: unset) on a CPU whose support supported[path]
// tells: the widest supported path, unless the request names one the CPU runs. Any thread.
SimdChoice choose_simd_path(std::optional<std::string_view> request,
                            const std::array<bool, 3>& supported);

// Any thread. The process's path, chosen at the first call from POLYMOBBET_SIMD and this CPU; a
// refused request is reported once on standard error.
SimdPath simd_path();

}  // namespace engine
