#pragma once
// The "clap.state" record: magic "TINE", version, (id, value) entries, zoom, string pairs.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "clap-abi/src/clap_abi.hpp"
#include "tessiline-clap/src/params.hpp"
#include "tessiline-model/src/param.hpp"
#include "tessiline/src/editor_state.hpp"

namespace tessiline::clap {

inline constexpr uint32_t STATE_VERSION = 3;
// A record larger than this is refused before it is parsed.
inline constexpr uint64_t STATE_SIZE_LIMIT = 64ull << 20;
// The editor keeps a handful of string pairs; a record's pairs beyond either bound are dropped
// unread (their lengths are still checked), so a hostile record costs no memory.
inline constexpr uint32_t MAX_STATE_PAIRS = 256;
inline constexpr uint64_t MAX_STATE_PAIR_BYTES = 1ull << 20;

struct ParsedState {
    std::vector<std::pair<uint32_t, float>> values;  // (index, value) in record order
    std::optional<float> zoom;                       // snapped, finite
    StringPairs pairs;
};

struct StateParse {
    std::optional<ParsedState> state;
    std::string error;  // the detail when state is empty
};

// Main thread.
std::vector<uint8_t> write_state_blob(std::span<const model::ParamSpec> table,
                                      std::span<const float> values, float zoom,
                                      const StringPairs& pairs);
// Main thread. Every count and length is checked against the bytes that remain.
StateParse parse_state_blob(std::span<const uint8_t> bytes, const ParamIdMap& ids);

extern const clap_plugin_state STATE_EXTENSION;

}  // namespace tessiline::clap
