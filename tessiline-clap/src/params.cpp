/*
 * Builds the sorted id-to-index map that host parameter ids are resolved through, decodes incoming
 * parameter-value events against it, and serves the host's "clap.params" calls. Each callback
 * first gets its instance from ready_instance, which yields null before a successful init. It then
 * runs its body under guarded, so an exception becomes a report and a false or zero result. Values
 * the host reads come from the editor's model after pending host changes are pulled in. A flush
 * goes to the audio processor while active and to the main part otherwise.
 */
#include "tessiline-clap/src/params.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tessiline-clap/src/instance.hpp"
#include "tessiline/src/utf8.hpp"

namespace tessiline::clap {

// Fails on the first parameter without an id, then on the first pair of equal ids after sorting,
// naming both parameters. Example: ids 7, 3, 7 at indices 0, 1, 2 sort to (3,1), (7,0), (7,2), and
// the neighbours (7,0) and (7,2) are reported as sharing id 7.
std::optional<ParamIdMap> ParamIdMap::build(std::span<const model::ParamSpec> table,
                                            std::string& error) {
    ParamIdMap map;
    map.pairs_.reserve(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].id == model::NO_PARAM_ID) {
            error = "param " + std::to_string(i) + " (\"" + std::string(table[i].name) +
                    "\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save automation "
                    "and projects against it";
            return std::nullopt;
        }
        map.pairs_.emplace_back(table[i].id, static_cast<uint32_t>(i));
    }
    // Sorting lets index_of use binary search and puts equal ids next to each other, so one pass
    // over neighbours finds any duplicate. The stable sort keeps equal ids in table order, so the
    // message names the earlier entry first.
    std::stable_sort(map.pairs_.begin(), map.pairs_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 1; k < map.pairs_.size(); ++k) {
        if (map.pairs_[k - 1].first == map.pairs_[k].first) {
            error = "params \"" + std::string(table[map.pairs_[k - 1].second].name) + "\" and \"" +
                    std::string(table[map.pairs_[k].second].name) + "\" share id " +
                    std::to_string(map.pairs_[k].first) + ". Param ids must be unique";
            return std::nullopt;
        }
    }
    return map;
}

std::optional<uint32_t> ParamIdMap::index_of(uint32_t id) const {
    // build never stores NO_PARAM_ID, so it is refused without a search.
    if (id == model::NO_PARAM_ID) return std::nullopt;
    const auto it = std::lower_bound(pairs_.begin(), pairs_.end(), id,
                                     [](const auto& pair, uint32_t v) { return pair.first < v; });
    // lower_bound gives the first pair whose id is not less than the one asked for; a different id
    // there means the id is unknown.
    if (it == pairs_.end() || it->first != id) return std::nullopt;
    return it->second;
}

std::optional<ParamValue> decode_param_value_event(const clap_event_header* event,
                                                   const ParamIdMap& ids,
                                                   std::span<const model::ParamSpec> table) {
    if (!event || event->space_id != CLAP_CORE_EVENT_SPACE_ID ||
        event->type != CLAP_EVENT_PARAM_VALUE || event->size < sizeof(clap_event_param_value))
        return std::nullopt;
    const auto* pv = reinterpret_cast<const clap_event_param_value*>(event);
    const auto index = ids.index_of(pv->param_id);
    // An index the map yields that lies past the end of the given table is dropped like an unknown
    // id.
    if (!index || *index >= table.size()) return std::nullopt;
    // The host's double is narrowed to float before the NaN check and before it is clamped to the
    // spec's range.
    const float value = static_cast<float>(pv->value);
    if (std::isnan(value)) return std::nullopt;  // NaN never enters the engine or the model
    return ParamValue{*index, table[*index].clamp(value)};
}

namespace {

uint32_t params_count(const clap_plugin* plugin) {
    PluginInstance* self = ready_instance(plugin, "params.count");
    return self ? static_cast<uint32_t>(self->shared()->table.size()) : 0;
}

bool params_get_info(const clap_plugin* plugin, uint32_t index, clap_param_info* info) {
    PluginInstance* self = ready_instance(plugin, "params.get_info");
    if (!self || !info) return false;
    return guarded(self, "params.get_info", false, [&] {
        const auto table = self->shared()->table;
        if (index >= table.size()) return false;
        const model::ParamSpec& spec = table[index];
        *info = clap_param_info{};
        info->id = spec.id;
        // A parameter that is not automatable is flagged hidden; any kind other than continuous is
        // also flagged stepped and enum.
        info->flags = spec.automatable ? CLAP_PARAM_IS_AUTOMATABLE : CLAP_PARAM_IS_HIDDEN;
        if (spec.kind != model::ParamKind::Continuous)
            info->flags |= CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
        info->cookie = nullptr;
        // The name is cut at a UTF-8 boundary, so it fits the fixed field with its terminator and
        // no character is split.
        const size_t n = utf8_prefix_length(spec.name, sizeof info->name - 1);
        std::memcpy(info->name, spec.name.data(), n);
        info->name[n] = '\0';
        info->module[0] = '\0';
        info->min_value = spec.min;
        info->max_value = spec.max;
        info->default_value = spec.default_value;
        return true;
    });
}

bool params_get_value(const clap_plugin* plugin, clap_id id, double* out) {
    PluginInstance* self = ready_instance(plugin, "params.get_value");
    if (!self || !out) return false;
    return guarded(self, "params.get_value", false, [&] {
        const auto index = self->shared()->ids.index_of(id);
        if (!index) return false;
        PluginMain& main = *self->main();
        // Host changes go into the model first so the value read includes them. If the editor
        // state is held elsewhere, try_read fails and the call returns false.
        main.pull_host_changes();
        auto state = main.editor_state.try_read();
        if (!state) return false;
        *out = (*state)->model().value(*index);
        // Recorded so host_holds_values can tell that a later state load may leave the host
        // holding stale values.
        main.host_has_values = true;
        return true;
    });
}

bool params_value_to_text(const clap_plugin* plugin, clap_id id, double value, char* buffer,
                          uint32_t size) {
    PluginInstance* self = ready_instance(plugin, "params.value_to_text");
    if (!self || !buffer) return false;
    return guarded(self, "params.value_to_text", false, [&] {
        const auto index = self->shared()->ids.index_of(id);
        // A size below 2 leaves no room for one byte plus the terminator; an empty formatted text
        // is refused too.
        if (!index || size < 2) return false;
        const std::string text = self->shared()->table[*index].format(static_cast<float>(value));
        const size_t n = utf8_prefix_length(text, size - 1);
        if (n == 0) return false;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        return true;
    });
}

bool params_text_to_value(const clap_plugin* plugin, clap_id id, const char* text, double* out) {
    PluginInstance* self = ready_instance(plugin, "params.text_to_value");
    if (!self || !text || !out) return false;
    return guarded(self, "params.text_to_value", false, [&] {
        const auto index = self->shared()->ids.index_of(id);
        if (!index) return false;
        const std::string_view view(text);
        // Text that is not valid UTF-8 is refused before the spec's parser sees it.
        if (!is_valid_utf8(view)) return false;
        const auto value = self->shared()->table[*index].parse(view);
        if (!value) return false;
        *out = *value;
        return true;
    });
}

void params_flush(const clap_plugin* plugin, const clap_input_events* in,
                  const clap_output_events* out) {
    // The audio thread's call while active: reports go without stdio.
    PluginInstance* self = ready_instance(plugin, "params.flush", ThreadRule::AudioWhenActive);
    if (!self) return;
    // Reports use the audio-thread path because, while active, this call comes on the audio
    // thread; the 0 only gives guarded a return type.
    guarded(
        self, "params.flush", 0,
        [&] {
            if (AudioProcessor* processor = self->processor())
                processor->params_flush(in, out);
            else
                self->main()->params_flush(in, out);
            return 0;
        },
        CallThread::Audio);
}

}  // namespace

// The initialiser order follows the fields of clap_plugin_params.
const clap_plugin_params PARAMS_EXTENSION = {params_count,         params_get_info,
                                             params_get_value,     params_value_to_text,
                                             params_text_to_value, params_flush};

}  // namespace tessiline::clap
