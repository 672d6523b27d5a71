#pragma once
// Stable host ids to dense parameter indices, and the "clap.params" extension.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "clap-abi/src/clap_abi.hpp"
#include "tessiline-model/src/param.hpp"

namespace tessiline::clap {

class ParamIdMap {
public:
    // Main thread. The map, or the message that says what is wrong with the table.
    static std::optional<ParamIdMap> build(std::span<const model::ParamSpec> table,
                                           std::string& error);
    // Any thread.
    std::optional<uint32_t> index_of(uint32_t id) const;
    size_t size() const { return pairs_.size(); }

private:
    std::vector<std::pair<uint32_t, uint32_t>> pairs_;  // (id, index), sorted by id
};

struct ParamValue {
    uint32_t index;
    float value;
};

// Any thread. A core PARAM_VALUE event for a known parameter, its value clamped; NaN is dropped.
std::optional<ParamValue> decode_param_value_event(const clap_event_header* event,
                                                   const ParamIdMap& ids,
                                                   std::span<const model::ParamSpec> table);

extern const clap_plugin_params PARAMS_EXTENSION;

}  // namespace tessiline::clap
