/*
 * Creates and drives one CLAP plug-in instance that talks to a FakeHost of its own. Construction
 * runs in a fixed order: take the first descriptor, create_plugin, check the required entries,
 * attach the plug-in to the host, run init, and only then look up the params and state extensions,
 * either of which may be null. The parameter and state calls throw HostError when their extension
 * is missing. resolve_settings turns "Name=value" text into ids and values, and apply_settings
 * sends them through params.flush before activation.
 */
#include "tools/host_support/src/hosted_plugin.hpp"

#include <array>
#include <cmath>
#include <cstring>

#include "tools/host_support/src/host_error.hpp"
#include "tools/host_support/src/name_match.hpp"
#include "tools/host_support/src/number_text.hpp"

namespace polymobbet::host {

namespace {

// strnlen stops at `capacity`, so a name filled without a NUL gives at most `capacity` characters.
std::string bounded(const char* text, size_t capacity) {
    return std::string(text, strnlen(text, capacity));
}

std::string descriptor_id(const clap_plugin_descriptor_t* descriptor) {
    // A std::string cannot be built from a null pointer, so a missing id becomes the empty text.
    return descriptor->id != nullptr ? descriptor->id : "";
}

std::string unknown_param_message(const HostedPlugin& plugin, const std::string& name) {
    std::vector<std::string> names;
    for (const clap_param_info_t& info : plugin.param_infos()) names.push_back(param_name(info));
    std::string message = "no parameter is named \"" + name + "\" or has that id";
    // At most three names, each quoted, e.g. `no parameter is named "gian" or has that id; the
    // closest are "Gain", "Grain"`.
    const std::vector<std::string> closest = closest_names(name, names, 3);
    for (size_t i = 0; i < closest.size(); ++i)
        message += (i == 0 ? "; the closest are \"" : ", \"") + closest[i] + "\"";
    return message;
}

}  // namespace

std::string param_name(const clap_param_info_t& info) { return bounded(info.name, CLAP_NAME_SIZE); }

std::string param_module(const clap_param_info_t& info) {
    return bounded(info.module, CLAP_PATH_SIZE);
}

HostedPlugin::HostedPlugin(std::shared_ptr<ClapModule> module, FakeHostOptions host_options)
    : module_(std::move(module)), host_(std::make_unique<FakeHost>(host_options)) {
    descriptor_ = module_->descriptor(0);
    if (descriptor_ == nullptr || descriptor_->id == nullptr) {
        throw HostError("the module's first descriptor has no id");
    }
    plugin_ = module_->factory().create_plugin(&module_->factory(), host_->clap(), descriptor_->id);
    if (plugin_ == nullptr)
        throw HostError("create_plugin(\"" + descriptor_id(descriptor_) + "\") failed");
    // These entries are checked before any of them is called; destroy is still called when it
    // alone is present, so the instance is not leaked.
    if (plugin_->init == nullptr || plugin_->destroy == nullptr ||
        plugin_->get_extension == nullptr) {
        if (plugin_->destroy != nullptr) plugin_->destroy(plugin_);
        throw HostError("the plug-in lacks init, destroy or get_extension");
    }
    // The plug-in is attached before init, so timers, descriptors and gui calls made during init
    // already reach it.
    host_->attach(plugin_);
    if (!plugin_->init(plugin_)) {
        // A plug-in whose init failed must still be destroyed.
        plugin_->destroy(plugin_);
        throw HostError("plug-in init failed");
    }
    // The extensions are looked up only after a successful init; a null result is kept and checked
    // at each use.
    params_ = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    state_ = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
}

HostedPlugin::~HostedPlugin() {
    // An active plug-in is deactivated first, because destroy is not called on an active instance.
    if (active_) plugin_->deactivate(plugin_);
    plugin_->destroy(plugin_);
}

void HostedPlugin::activate(double sample_rate, uint32_t min_frames, uint32_t max_frames) {
    if (active_) throw HostError("the plug-in is already active");
    if (!plugin_->activate(plugin_, sample_rate, min_frames, max_frames)) {
        throw HostError("activate at " + format_number(sample_rate) + " Hz (" +
                        std::to_string(min_frames) + " to " + std::to_string(max_frames) +
                        " frames) failed");
    }
    active_ = true;
}

void HostedPlugin::deactivate() {
    if (!active_) return;
    plugin_->deactivate(plugin_);
    active_ = false;
}

void HostedPlugin::require_params() const {
    if (params_ == nullptr) throw HostError("the plug-in has no \"clap.params\" extension");
}

std::vector<clap_param_info_t> HostedPlugin::param_infos() const {
    std::vector<clap_param_info_t> infos;
    // Without clap.params the list is empty rather than an error, so find_param just fails to
    // match and unknown_param_message can still be built.
    if (params_ == nullptr) return infos;
    const uint32_t count = params_->count(plugin_);
    infos.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        clap_param_info_t info{};
        if (!params_->get_info(plugin_, index, &info)) {
            throw HostError("params get_info(" + std::to_string(index) + ") failed");
        }
        infos.push_back(info);
    }
    return infos;
}

std::optional<double> HostedPlugin::param_value(clap_id id) const {
    require_params();
    double value = 0.0;
    if (!params_->get_value(plugin_, id, &value)) return std::nullopt;
    return value;
}

std::optional<std::string> HostedPlugin::value_text(clap_id id, double value) const {
    require_params();
    // The 256-byte buffer is zeroed, and bounded caps the text at 256 characters even if the
    // plug-in fills it without a NUL.
    std::array<char, 256> buffer{};
    if (!params_->value_to_text(plugin_, id, value, buffer.data(),
                                static_cast<uint32_t>(buffer.size()))) {
        return std::nullopt;
    }
    return bounded(buffer.data(), buffer.size());
}

std::optional<double> HostedPlugin::text_value(clap_id id, const std::string& text) const {
    require_params();
    double value = 0.0;
    if (!params_->text_to_value(plugin_, id, text.c_str(), &value)) return std::nullopt;
    return value;
}

std::optional<clap_id> HostedPlugin::find_param(std::string_view name_or_id) const {
    const std::vector<clap_param_info_t> infos = param_infos();
    // The passes run in order of priority: an exact name wins over a match in another case, and
    // any name wins over an id. So the text "3" picks a parameter named "3" before the one with id
    // 3.
    for (const clap_param_info_t& info : infos) {
        if (param_name(info) == name_or_id) return info.id;
    }
    for (const clap_param_info_t& info : infos) {
        if (equals_ascii_case(param_name(info), name_or_id)) return info.id;
    }
    if (auto number = parse_unsigned(name_or_id)) {
        for (const clap_param_info_t& info : infos) {
            if (info.id == *number) return info.id;
        }
    }
    return std::nullopt;
}

void HostedPlugin::flush_params(const InputEventList& in, OutputEventList& out) const {
    require_params();
    params_->flush(plugin_, in.clap(), out.clap());
}

void HostedPlugin::apply_settings(std::span<const ParamSetting> settings) const {
    // An empty list makes no flush call at all, even while the plug-in is active.
    if (settings.empty()) return;
    if (active_) throw HostError("settings are applied before activation");
    InputEventList in;
    // Each value becomes an event at time 0; the output list is discarded.
    for (const ParamSetting& s : settings) in.push_event(make_param_value_event(0, s.id, s.value));
    OutputEventList out;
    flush_params(in, out);
}

std::vector<uint8_t> HostedPlugin::save_state(uint64_t chunk) const {
    if (state_ == nullptr) throw HostError("the plug-in has no \"clap.state\" extension");
    MemoryOStream stream(chunk);
    if (!state_->save(plugin_, stream.clap())) throw HostError("state save failed");
    return stream.bytes();
}

void HostedPlugin::load_state(std::span<const uint8_t> bytes, uint64_t chunk) const {
    if (state_ == nullptr) throw HostError("the plug-in has no \"clap.state\" extension");
    MemoryIStream stream(bytes, chunk);
    if (!state_->load(plugin_, stream.clap())) throw HostError("state load failed");
}

std::vector<ParamSetting> resolve_settings(const HostedPlugin& plugin,
                                           const std::vector<std::string>& texts) {
    std::vector<ParamSetting> settings;
    for (const std::string& text : texts) {
        const size_t eq = text.find('=');
        // The split is at the first '=': "=5" is refused, and "A=b=c" gives the name "A" and the
        // value "b=c".
        if (eq == std::string::npos || eq == 0) {
            throw UsageError("--set needs \"Name=value\", got \"" + text + "\"");
        }
        const std::string name = text.substr(0, eq);
        const std::string value_text = text.substr(eq + 1);
        std::optional<clap_id> id = plugin.find_param(name);
        // A plug-in without clap.params matches no name, so it fails here before text_value, which
        // would throw, is ever reached.
        if (!id) throw UsageError(unknown_param_message(plugin, name));
        // A bare number is a plain value; anything else ("Sawtooth", "50 %") goes through the
        // plug-in's own text parsing.
        std::optional<double> value = parse_number(value_text);
        // The plug-in's parser is tried only when the text is not a plain number.
        if (!value) value = plugin.text_value(*id, value_text);
        // A NaN or infinite value is refused whether parse_number or the plug-in produced it.
        if (!value || !std::isfinite(*value)) {
            throw UsageError("\"" + value_text + "\" is no value for \"" + name + "\"");
        }
        settings.push_back({*id, *value});
    }
    return settings;
}

}  // namespace polymobbet::host
