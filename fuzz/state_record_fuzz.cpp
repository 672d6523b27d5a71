// The state record reader, alone and through the plug-in's state extension. Rules:
// - the reader either parses or names what is wrong; what it parses stays in range;
// - the plug-in accepts exactly the records the reader parses;
// - a refused record leaves the state as it was;
// - an accepted one saves to a record that a fresh instance loads and saves to the same bytes.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "tessiline-clap/src/gui.hpp"
#include "tessiline-clap/src/state.hpp"
#include "tessiline/src/utf8.hpp"
#include "tools/host_support/src/host_error.hpp"
#include "tools/host_support/src/hosted_plugin.hpp"

namespace {

using namespace polymobbet;

const tessiline::clap::ParamIdMap& id_map() {
    static const tessiline::clap::ParamIdMap ids = [] {
        std::string error;
        auto map = tessiline::clap::ParamIdMap::build(plugin_definition().table, error);
        if (!map) fuzz::fail("the product's id map does not build");
        return std::move(*map);
    }();
    return ids;
}

const std::vector<uint8_t>& default_record() {
    static const std::vector<uint8_t> record =
        host::HostedPlugin(fuzz::product_module(), fuzz::quiet_host()).save_state();
    return record;
}

// Whether the reader takes the record.
bool check_parse(std::span<const uint8_t> bytes) {
    const tessiline::clap::StateParse parsed = tessiline::clap::parse_state_blob(bytes, id_map());
    if (!parsed.state) {
        if (parsed.error.empty()) fuzz::fail("a refused record has no reason");
        return false;
    }
    const size_t rows = plugin_definition().table.size();
    for (const auto& [index, value] : parsed.state->values)
        if (index >= rows) fuzz::fail("a parsed index is outside the table");
    if (const auto zoom = parsed.state->zoom) {
        const auto& steps = tessiline::clap::ZOOM_STEPS;
        if (std::find(steps.begin(), steps.end(), *zoom) == steps.end())
            fuzz::fail("a parsed zoom is not a zoom step");
    }
    for (const auto& [key, value] : parsed.state->pairs)
        if (!tessiline::is_valid_utf8(key) || !tessiline::is_valid_utf8(value))
            fuzz::fail("a parsed string is not UTF-8");
    return true;
}

bool try_load(const host::HostedPlugin& plugin, std::span<const uint8_t> bytes) {
    try {
        plugin.load_state(bytes);
        return true;
    } catch (const host::HostError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const bool parses = check_parse(bytes);

    host::HostedPlugin first(fuzz::product_module(), fuzz::quiet_host());
    const bool loaded = try_load(first, bytes);
    if (loaded != parses) fuzz::fail("the plug-in and the reader disagree on a record");
    const std::vector<uint8_t> saved = first.save_state();
    if (!loaded) {
        if (saved != default_record()) fuzz::fail("a refused record changed the state");
        return 0;
    }
    host::HostedPlugin second(fuzz::product_module(), fuzz::quiet_host());
    if (!try_load(second, saved)) fuzz::fail("a saved record does not load");
    if (second.save_state() != saved) fuzz::fail("save, load and save give other bytes");
    return 0;
}
