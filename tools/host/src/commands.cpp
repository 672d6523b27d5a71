/*
 * Implements the host's info, render, state save, state load, state roundtrip and check commands.
 * Each one runs inside guarded, loads the module, builds one or more HostedPlugin instances on a
 * FakeHost and returns an exit status. status_after_log turns an otherwise successful run into a
 * failure when the plug-in logged errors. The printing helpers turn CLAP descriptors, ports and
 * parameter flags into text lines; flag_words renders any bitset through a FlagWord table. The
 * state commands share prepare_instance and print_state_pairs. run_check takes its profile from a
 * file, from the embedded CHECK_PROFILES table, or from nowhere.
 */
#include "tools/host/src/commands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <ostream>

#include "engine/src/same_bits.hpp"
#include "tools/host/src/preset_commands.hpp"
#include "tools/host_support/src/file_io.hpp"
#include "tools/host_support/src/host_error.hpp"
#include "tools/host_support/src/name_match.hpp"
#include "tools/host_support/src/number_text.hpp"
#include "tools/host_support/src/wav_file.hpp"

namespace polymobbet::host {

// The check profiles the products supply, embedded by the build.
extern const std::pair<std::string_view, std::span<const unsigned char>> CHECK_PROFILES[];
// builtin_check_profile reads only this many entries of CHECK_PROFILES.
extern const std::size_t CHECK_PROFILES_COUNT;

namespace {

// Pairs one bit with the word printed for it; the tables below feed flag_words, and their order is
// the printing order.
struct FlagWord {
    uint32_t flag;
    const char* word;
};

constexpr FlagWord PARAM_FLAG_WORDS[] = {
    {CLAP_PARAM_IS_STEPPED, "stepped"},
    {CLAP_PARAM_IS_PERIODIC, "periodic"},
    {CLAP_PARAM_IS_HIDDEN, "hidden"},
    {CLAP_PARAM_IS_READONLY, "readonly"},
    {CLAP_PARAM_IS_BYPASS, "bypass"},
    {CLAP_PARAM_IS_AUTOMATABLE, "automatable"},
    {CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID, "automatable-per-note-id"},
    {CLAP_PARAM_IS_AUTOMATABLE_PER_KEY, "automatable-per-key"},
    {CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL, "automatable-per-channel"},
    {CLAP_PARAM_IS_AUTOMATABLE_PER_PORT, "automatable-per-port"},
    {CLAP_PARAM_IS_MODULATABLE, "modulatable"},
    {CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID, "modulatable-per-note-id"},
    {CLAP_PARAM_IS_MODULATABLE_PER_KEY, "modulatable-per-key"},
    {CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL, "modulatable-per-channel"},
    {CLAP_PARAM_IS_MODULATABLE_PER_PORT, "modulatable-per-port"},
    {CLAP_PARAM_REQUIRES_PROCESS, "requires-process"},
    {CLAP_PARAM_IS_ENUM, "enum"},
};

constexpr FlagWord DIALECT_WORDS[] = {
    {CLAP_NOTE_DIALECT_CLAP, "clap"},
    {CLAP_NOTE_DIALECT_MIDI, "midi"},
    {CLAP_NOTE_DIALECT_MIDI_MPE, "midi-mpe"},
    {CLAP_NOTE_DIALECT_MIDI2, "midi2"},
};

constexpr FlagWord AUDIO_PORT_FLAG_WORDS[] = {
    {CLAP_AUDIO_PORT_IS_MAIN, "main"},
    {CLAP_AUDIO_PORT_SUPPORTS_64BITS, "supports-64bits"},
    {CLAP_AUDIO_PORT_PREFERS_64BITS, "prefers-64bits"},
    {CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE, "requires-common-sample-size"},
};

// The extensions a plug-in may answer.
constexpr const char* PLUGIN_EXTENSION_IDS[] = {
    CLAP_EXT_PARAMS,  CLAP_EXT_STATE, CLAP_EXT_AUDIO_PORTS,   CLAP_EXT_NOTE_PORTS,
    CLAP_EXT_LATENCY, CLAP_EXT_GUI,   CLAP_EXT_TIMER_SUPPORT, CLAP_EXT_POSIX_FD_SUPPORT,
};

// Example: if flags holds the stepped bit and bit 30, and no table entry has bit 30, the result is
// "stepped bit30". A value of zero gives "-".
template <size_t N>
std::string flag_words(uint32_t flags, const FlagWord (&words)[N]) {
    std::string text;
    // Collects every bit the table names, set or not, so the second pass reports only bits the
    // table has no word for.
    uint32_t known = 0;
    for (const FlagWord& w : words) {
        known |= w.flag;
        if ((flags & w.flag) == 0) continue;
        if (!text.empty()) text += ' ';
        text += w.word;
    }
    // Unknown bits are listed after all the known words, in ascending bit order.
    for (uint32_t bit = 0; bit < 32; ++bit) {
        const uint32_t flag = uint32_t{1} << bit;
        if ((flags & flag) == 0 || (known & flag) != 0) continue;
        if (!text.empty()) text += ' ';
        text += "bit" + std::to_string(bit);
    }
    // "-" keeps a tab-separated column from ever being empty.
    return text.empty() ? "-" : text;
}

// Null descriptor strings print as "(null)" instead of being streamed as a null pointer.
std::string text_or_null(const char* text) { return text != nullptr ? text : "(null)"; }

template <size_t N>
std::string bounded_text(const char (&text)[N]) {
    // The fixed CLAP name arrays may lack a terminator; strnlen stops at N, so at most N
    // characters are copied.
    return std::string(text, strnlen(text, N));
}

// Every instance gets HOST_EXT_ALL and the command's err stream.
FakeHostOptions host_options(std::ostream& err) { return FakeHostOptions{HOST_EXT_ALL, &err}; }

// Error reports the plug-in (or the host on its behalf) logged turn the command into a failure.
int status_after_log(const FakeHost& host, std::ostream& err, int status) {
    // Counts the logged reports at CLAP_LOG_ERROR severity or above.
    const size_t errors = host.log_count_at_least(CLAP_LOG_ERROR);
    // A status that has already failed passes through unchanged, with no extra message, so the
    // error count is reported only for runs that would otherwise succeed.
    if (errors == 0 || status != EXIT_OK) return status;
    err << "error: the plug-in reported " << errors << (errors == 1 ? " error" : " errors") << '\n';
    return EXIT_FAILED;
}

void print_descriptor(const clap_plugin_descriptor_t& d, std::ostream& out) {
    out << "plugin\n";
    out << "  id: " << text_or_null(d.id) << '\n';
    out << "  name: " << text_or_null(d.name) << '\n';
    out << "  vendor: " << text_or_null(d.vendor) << '\n';
    out << "  version: " << text_or_null(d.version) << '\n';
    out << "  clap version: " << d.clap_version.major << '.' << d.clap_version.minor << '.'
        << d.clap_version.revision << '\n';
    out << "  features:";
    // Bounded: a missing terminator must not run us off the end forever.
    for (size_t i = 0; d.features != nullptr && i < 256 && d.features[i] != nullptr; ++i) {
        out << ' ' << d.features[i];
    }
    out << '\n';
}

void print_extensions(const HostedPlugin& plugin, std::ostream& out) {
    out << "extensions\n";
    // Each known extension id is probed through extension<void> and reported as yes or no, whether
    // or not the host uses it.
    for (const char* id : PLUGIN_EXTENSION_IDS) {
        out << "  " << id << ": " << (plugin.extension<void>(id) != nullptr ? "yes" : "no") << '\n';
    }
}

// Both port extensions share one shape: count(is_input) and get(index, is_input, info).
template <class Info, class Extension, class Describe>
void print_ports(const HostedPlugin& plugin, const char* id, const char* title, std::ostream& out,
                 Describe describe) {
    out << title << '\n';
    const auto* ext = plugin.extension<Extension>(id);
    // Without the extension, only the title line is printed.
    if (ext == nullptr) return;
    // Inputs come first, then outputs, and the index restarts at 0 for each direction.
    for (bool is_input : {true, false}) {
        const uint32_t count = ext->count(plugin.plugin(), is_input);
        for (uint32_t index = 0; index < count; ++index) {
            // Value-initialised, so any field the plug-in leaves unset prints as zero.
            Info info{};
            // A failed get aborts the whole command with a HostError instead of printing a partial
            // port.
            if (!ext->get(plugin.plugin(), index, is_input, &info)) {
                throw HostError(std::string(id) + " get(" + std::to_string(index) + ") failed");
            }
            out << "  " << (is_input ? "input " : "output ") << index << ": id " << info.id
                << ", name \"" << bounded_text(info.name) << "\", " << describe(info) << '\n';
        }
    }
}

void print_audio_ports(const HostedPlugin& plugin, std::ostream& out) {
    print_ports<clap_audio_port_info_t, clap_plugin_audio_ports_t>(
        plugin, CLAP_EXT_AUDIO_PORTS, "audio ports", out, [](const clap_audio_port_info_t& info) {
            return "channels " + std::to_string(info.channel_count) + ", flags " +
                   flag_words(info.flags, AUDIO_PORT_FLAG_WORDS) + ", type \"" +
                   text_or_null(info.port_type) + "\", in-place pair " +
                   (info.in_place_pair == CLAP_INVALID_ID ? std::string("none")
                                                          : std::to_string(info.in_place_pair));
        });
}

void print_note_ports(const HostedPlugin& plugin, std::ostream& out) {
    print_ports<clap_note_port_info_t, clap_plugin_note_ports_t>(
        plugin, CLAP_EXT_NOTE_PORTS, "note ports", out, [](const clap_note_port_info_t& info) {
            // preferred_dialect is rendered through the same table, so an unknown preferred bit
            // shows as "bitN".
            return "dialects " + flag_words(info.supported_dialects, DIALECT_WORDS) +
                   ", preferred " + flag_words(info.preferred_dialect, DIALECT_WORDS);
        });
}

// Returns how many parameters had no text for their default.
size_t print_params(const HostedPlugin& plugin, std::ostream& out) {
    const std::vector<clap_param_info_t> infos = plugin.param_infos();
    out << "parameters: " << infos.size() << '\n';
    out << "columns: id, module, name, min, max, default, flags, default text\n";
    size_t missing_text = 0;
    // One tab-separated "param" line per parameter, in the column order announced just above.
    for (const clap_param_info_t& info : infos) {
        std::optional<std::string> text = plugin.value_text(info.id, info.default_value);
        // A failed value_to_text for the default is counted; run_info fails the command when the
        // count is nonzero.
        if (!text) ++missing_text;
        out << "param\t" << info.id << '\t' << param_module(info) << '\t' << param_name(info)
            << '\t' << format_number(info.min_value) << '\t' << format_number(info.max_value)
            << '\t' << format_number(info.default_value) << '\t' << param_flag_words(info.flags)
            << '\t' << (text ? *text : "(value_to_text failed)") << '\n';
    }
    return missing_text;
}

// Tab-separated id, name, numeric value and the plug-in's text, with "?" when no text comes back.
std::string param_label(const HostedPlugin& plugin, const clap_param_info_t& info, double value) {
    std::optional<std::string> text = plugin.value_text(info.id, value);
    return std::to_string(info.id) + '\t' + param_name(info) + '\t' + format_number(value) + '\t' +
           (text ? *text : "?");
}

// "rendered  42% at 120.5 times realtime", rewritten in place.
void print_progress(std::ostream& err, const RenderProgress& p, double sample_rate) {
    // A render of zero frames counts as complete, which avoids 0/0. Example: 24000 of 48000 frames
    // gives 0.5 and prints "50%".
    const double done = p.frames_total == 0 ? 1.0
                                            : static_cast<double>(p.frames_done) /
                                                  static_cast<double>(p.frames_total);
    // Example: 96000 frames at 48000 Hz is 2 s of audio; with 0.5 s of processing it prints "4.0
    // times realtime".
    const double audio_seconds = static_cast<double>(p.frames_done) / sample_rate;
    err << "\rrendered " << format_fixed(std::floor(done * 100.0), 0) << "%";
    // The speed is omitted until some processing time has been measured, so it never divides by
    // zero.
    if (p.process_seconds > 0.0)
        err << " at " << format_fixed(audio_seconds / p.process_seconds, 1) << " times realtime";
    // The leading \r and the trailing spaces overwrite the previous, possibly longer, progress
    // line; the flush shows it at once.
    err << "   " << std::flush;
}

// Bit-exact, so a NaN or a -0 that changes is noticed.
using engine::same_bits;

}  // namespace

std::string param_flag_words(clap_param_info_flags flags) {
    return flag_words(flags, PARAM_FLAG_WORDS);
}

int run_info(const InfoOptions& options, std::ostream& out, std::ostream& err) {
    return guarded(err, [&] {
        auto module = ClapModule::load(options.module);
        HostedPlugin plugin(module, host_options(err));
        print_descriptor(plugin.descriptor(), out);
        print_extensions(plugin, out);
        print_audio_ports(plugin, out);
        print_note_ports(plugin, out);
        const size_t missing_text = print_params(plugin, out);
        // The plug-in is activated before the latency query so the figure belongs to 48000 Hz, and
        // it is deactivated again before the status is decided.
        plugin.activate(48000.0, 1, 4096);
        if (const auto* latency = plugin.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY)) {
            out << "latency at 48000 Hz: " << latency->get(plugin.plugin()) << " samples\n";
        }
        plugin.deactivate();
        // Missing default texts fail the command even when nothing was logged; this return also
        // skips status_after_log, so logged errors are not reported.
        if (missing_text != 0) {
            err << "error: " << missing_text << " parameters have no text for their default\n";
            return EXIT_FAILED;
        }
        return status_after_log(plugin.host(), err, EXIT_OK);
    });
}

int run_render(const RenderOptions& options, std::ostream& out, std::ostream& err) {
    return guarded(err, [&] {
        // Bad render settings are rejected before any file is opened or any module is loaded.
        check_render_settings(options.render);
        // Before any rendering: a render that cannot be written is not worth its minutes.
        OutputFile output(options.out_path);
        const double rate = options.render.sample_rate;
        auto module = ClapModule::load(options.module);
        HostedPlugin plugin(module, host_options(err));
        RenderSettings settings = options.render;
        // A preset replaces the settings list from options.render entirely; the resolved
        // command-line settings are then appended after it.
        if (options.preset) settings.settings = factory_preset_settings(*options.preset);
        for (const ParamSetting& set : resolve_settings(plugin, options.sets))
            settings.settings.push_back(set);
        ProgressFn progress;
        if (options.show_progress) {
            // Captures err and rate by reference; both outlive the render call that invokes the
            // callback.
            progress = [&](const RenderProgress& p) { print_progress(err, p, rate); };
        }
        const RenderResult result = render(plugin, settings, progress);
        // Ends the line that the \r progress updates kept rewriting.
        if (options.show_progress) err << '\n';
        output.write(
            encode_wav_stereo_float(result.left, result.right, static_cast<uint32_t>(rate)));
        output.commit();
        const double audio_seconds = static_cast<double>(result.frames) / rate;
        out << "frames: " << result.frames << '\n';
        out << "blocks: " << result.blocks << '\n';
        out << "peak: " << format_number(result.peak) << '\n';
        // Prints "inf" when no processing time was measured.
        out << "realtime factor: "
            << (result.process_seconds > 0.0
                    ? format_fixed(audio_seconds / result.process_seconds, 1)
                    : std::string("inf"))
            << '\n';
        out << "wrote " << options.out_path << '\n';
        // The WAV is already committed, so the file stays on disk even when this fails.
        if (result.non_finite_samples != 0) {
            err << "error: " << result.non_finite_samples << " output samples are not finite\n";
            return EXIT_FAILED;
        }
        return status_after_log(plugin.host(), err, EXIT_OK);
    });
}

namespace {

// A fresh instance with the factory preset (when one is named) and the settings on top.
void prepare_instance(HostedPlugin& plugin, const StateOptions& options) {
    // The preset state is loaded first and the settings are applied after it, so they override the
    // preset's values.
    if (options.preset) plugin.load_state(factory_preset_state(*options.preset), options.chunk);
    plugin.apply_settings(resolve_settings(plugin, options.sets));
}

// The editor's part of the state the plug-in holds: its page and preset pairs.
void print_state_pairs(const std::vector<uint8_t>& record, std::ostream& out) {
    // One "pair" line per key and value, each passed through printable.
    for (const auto& [key, value] : state_record_pairs(record))
        out << "pair\t" << printable(key) << '\t' << printable(value) << '\n';
}

}  // namespace

int run_state_save(const StateOptions& options, std::ostream& out, std::ostream& err) {
    return guarded(err, [&] {
        auto module = ClapModule::load(options.module);
        HostedPlugin plugin(module, host_options(err));
        prepare_instance(plugin, options);
        const std::vector<uint8_t> bytes = plugin.save_state(options.chunk);
        // The file is written before the pairs are printed; a failure in printing still leaves the
        // file on disk.
        write_file_bytes(options.file, bytes);
        out << "saved " << bytes.size() << " bytes to " << options.file << '\n';
        print_state_pairs(bytes, out);
        return status_after_log(plugin.host(), err, EXIT_OK);
    });
}

int run_state_load(const StateOptions& options, std::ostream& out, std::ostream& err) {
    return guarded(err, [&] {
        // The read is capped at MAX_STATE_FILE_BYTES.
        const std::vector<uint8_t> bytes =
            read_file_bytes(options.file, MAX_STATE_FILE_BYTES, "a state file");
        auto module = ClapModule::load(options.module);
        HostedPlugin plugin(module, host_options(err));
        // The bytes go into a fresh instance; no preset or settings are applied here.
        plugin.load_state(bytes, options.chunk);
        out << "loaded " << bytes.size() << " bytes from " << options.file << '\n';
        size_t changed = 0;
        for (const clap_param_info_t& info : plugin.param_infos()) {
            std::optional<double> value = plugin.param_value(info.id);
            // Any parameter whose value cannot be read aborts the command.
            if (!value) throw HostError("get_value(" + std::to_string(info.id) + ") failed");
            // Bit comparison: -0 against a default of 0 counts as changed, while a NaN equal in
            // bits to the default does not.
            if (same_bits(*value, info.default_value)) continue;
            ++changed;
            out << "changed\t" << param_label(plugin, info, *value) << '\n';
        }
        out << changed << " parameters differ from their defaults\n";
        // What the instance now holds, as it would save it.
        print_state_pairs(plugin.save_state(options.chunk), out);
        return status_after_log(plugin.host(), err, EXIT_OK);
    });
}

int run_state_roundtrip(const StateOptions& options, std::ostream& out, std::ostream& err) {
    return guarded(err, [&] {
        auto module = ClapModule::load(options.module);
        // The first instance produces the record; the second, built from the same module, loads it
        // and saves it again.
        HostedPlugin first(module, host_options(err));
        prepare_instance(first, options);
        const std::vector<uint8_t> saved = first.save_state(options.chunk);

        HostedPlugin second(module, host_options(err));
        second.load_state(saved, options.chunk);
        const std::vector<uint8_t> again = second.save_state(options.chunk);
        out << "record size: " << saved.size() << " bytes\n";
        print_state_pairs(saved, out);

        int status = EXIT_OK;
        if (saved != again) {
            // The four-iterator mismatch also stops at the shorter end. Example: records of 100
            // and 98 bytes that agree on the first 98 report byte 98.
            const auto diff = std::mismatch(saved.begin(), saved.end(), again.begin(), again.end());
            err << "error: the records differ at byte " << (diff.first - saved.begin()) << " ("
                << saved.size() << " and " << again.size() << " bytes)\n";
            status = EXIT_FAILED;
        }
        // The ids come from the first instance; if the second cannot read any one of them, the
        // command aborts.
        const std::vector<clap_param_info_t> infos = first.param_infos();
        for (const clap_param_info_t& info : infos) {
            std::optional<double> a = first.param_value(info.id);
            std::optional<double> b = second.param_value(info.id);
            if (!a || !b) throw HostError("get_value(" + std::to_string(info.id) + ") failed");
            if (!same_bits(*a, *b)) {
                err << "error: parameter " << info.id << " (\"" << param_name(info) << "\") was "
                    << format_number(*a) << " and came back as " << format_number(*b) << '\n';
                status = EXIT_FAILED;
            }
        }
        out << "values compared: " << infos.size() << '\n';
        if (status == EXIT_OK) out << "roundtrip ok\n";
        // The first host's log is checked first; once it fails, the second check passes the
        // failure through without reporting its own count.
        return status_after_log(second.host(), err, status_after_log(first.host(), err, status));
    });
}

namespace {

// The preset sets a profile may name: the factory presets of the product this host is built
// with.
std::vector<CheckPatch> preset_set(const std::string& name) {
    // Only "factory" is accepted; any other name is a usage error.
    if (name != "factory")
        throw UsageError("the profile names the preset set \"" + name +
                         "\"; this host has \"factory\"");
    std::vector<CheckPatch> patches;
    for (FactoryPatch& patch : factory_patches())
        patches.push_back({patch.category + " / " + patch.name, std::move(patch.settings)});
    return patches;
}

}  // namespace

// Parses every embedded profile in turn until one names this plug-in id, so a malformed embedded
// profile throws even if it is not the one asked for. It returns an empty profile when none
// matches.
CheckProfile builtin_check_profile(std::string_view plugin_id) {
    for (size_t i = 0; i < CHECK_PROFILES_COUNT; ++i) {
        const auto& bytes = CHECK_PROFILES[i].second;
        CheckProfile profile = parse_check_profile(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            std::string(CHECK_PROFILES[i].first));
        // The first matching profile wins.
        if (profile.plugin_id == plugin_id) return profile;
    }
    return {};
}

int run_check(const CheckOptions& options, std::ostream& out, std::ostream& err) {
    return guarded(err, [&] {
        auto module = ClapModule::load(options.module);
        CheckSettings settings = options.check;
        // The id is taken from the module's first descriptor; a null id becomes an empty string.
        const char* id_text = module->descriptor(0)->id;
        const std::string id = id_text != nullptr ? id_text : "";
        std::string source = "none";
        // The source is an explicit file first, then the built-in profile unless no_profile is
        // set; otherwise it stays "none".
        if (options.profile_file) {
            source = printable(*options.profile_file);
            const std::vector<uint8_t> bytes =
                read_file_bytes(*options.profile_file, MAX_CHECK_PROFILE_BYTES, "a check profile");
            settings.profile = parse_check_profile(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                printable(*options.profile_file));
            // A profile written for another plug-in is rejected as a usage error, not run.
            if (settings.profile.plugin_id != id)
                throw UsageError("the profile is for \"" + printable(settings.profile.plugin_id) +
                                 "\", the module's plug-in is \"" + printable(id) + "\"");
        } else if (!options.no_profile) {
            settings.profile = builtin_check_profile(id);
            // The source stays "none" when no built-in profile matches.
            if (!settings.profile.empty()) source = "built in for " + printable(id);
        }
        out << "profile: " << source << '\n';
        if (!settings.profile.empty()) {
            // The profile supplies the patches only when none were given in the settings.
            if (settings.patches.empty()) {
                std::vector<CheckPatch> presets;
                for (const std::string& set : settings.profile.preset_sets)
                    for (CheckPatch& patch : preset_set(set)) presets.push_back(std::move(patch));
                // A separate instance with no log stream, used only to resolve the profile's
                // patches; its log is never checked.
                const HostedPlugin plugin(module, FakeHostOptions{HOST_EXT_ALL, nullptr});
                settings.patches = profile_patches(plugin, settings.profile, std::move(presets));
            }
        }
        const std::vector<CheckLine> lines =
            run_checks(module, settings,
                       [&](const CheckLine& line) { out << check_line_text(line) << std::endl; });
        const auto failed = static_cast<size_t>(
            std::count_if(lines.begin(), lines.end(), [](const CheckLine& l) { return !l.ok; }));
        out << lines.size() << " checks, "
            << (failed == 0 ? std::string("all passed") : std::to_string(failed) + " failed")
            << '\n';
        // The status depends only on the check results; there is no status_after_log for this
        // command.
        return failed == 0 ? EXIT_OK : EXIT_FAILED;
    });
}

}  // namespace polymobbet::host
