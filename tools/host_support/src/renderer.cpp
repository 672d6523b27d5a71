/*
 * Drives a hosted plug-in offline and in real time. render validates the settings, schedules note
 * events at exact frames and builds silent port buffers from the audio-ports extension. It then
 * runs start_processing, one process() per block and stop_processing on a thread of its own,
 * copying the first output port into the result while the main thread polls atomics for progress.
 * LoopingChord asks for the port layout on the main thread and loops a chord on its own thread at
 * real-time pace. It keeps going until stop() sets a flag, joins and deactivates.
 */
#include "tools/host_support/src/renderer.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <string>
#include <thread>

#include "tools/host_support/src/host_error.hpp"
#include "tools/host_support/src/number_text.hpp"

namespace polymobbet::host {

namespace {

// An event at an absolute frame of the render; the audio thread rewrites its header time relative
// to the block it falls in, and is_note picks whether note or param is pushed.
struct ScheduledEvent {
    uint64_t frame;
    clap_event_note_t note;  // used when is_note
    clap_event_param_value_t param;
    bool is_note;
};

// buffer.data32 points into pointers, which points into the channel vectors, so resizing either
// after make_buffers would leave buffer dangling.
struct PortBuffers {
    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
    clap_audio_buffer_t buffer{};
};

// Main thread: the channel count of each of the plug-in's audio ports on one side.
std::vector<uint32_t> port_channels(const HostedPlugin& plugin, bool is_input) {
    std::vector<uint32_t> channels;
    const auto* ext = plugin.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    // A plug-in without the audio-ports extension gets no ports, and render's result then stays
    // all zeros.
    if (ext == nullptr) return channels;
    const uint32_t count = ext->count(plugin.plugin(), is_input);
    for (uint32_t index = 0; index < count; ++index) {
        clap_audio_port_info_t info{};
        if (!ext->get(plugin.plugin(), index, is_input, &info)) {
            throw HostError(std::string("audio_ports get(") + std::to_string(index) + ", " +
                            (is_input ? "input" : "output") + ") failed");
        }
        channels.push_back(info.channel_count);
    }
    return channels;
}

// Silent buffers of `block` frames for ports of these channel counts.
std::vector<PortBuffers> make_buffers(const std::vector<uint32_t>& channels, uint32_t block) {
    std::vector<PortBuffers> ports(channels.size());
    for (size_t index = 0; index < channels.size(); ++index) {
        PortBuffers& port = ports[index];
        port.channels.assign(channels[index], std::vector<float>(block, 0.0f));
        for (auto& channel : port.channels) port.pointers.push_back(channel.data());
        // A port of zero channels gets a null data32 rather than a pointer into an empty vector.
        port.buffer.data32 = port.pointers.empty() ? nullptr : port.pointers.data();
        port.buffer.data64 = nullptr;
        port.buffer.channel_count = channels[index];
        port.buffer.latency = 0;
        port.buffer.constant_mask = 0;
    }
    return ports;
}

// Main thread.
std::vector<PortBuffers> make_ports(const HostedPlugin& plugin, bool is_input, uint32_t block) {
    return make_buffers(port_channels(plugin, is_input), block);
}

// clap_process takes an array of buffers, so each port's record is copied into one contiguous
// list; the copies share the same sample pointers.
std::vector<clap_audio_buffer_t> buffer_list(const std::vector<PortBuffers>& ports) {
    std::vector<clap_audio_buffer_t> list;
    for (const PortBuffers& port : ports) list.push_back(port.buffer);
    return list;
}

// One block's process data over the host's buffers and event lists; no transport.
clap_process_t process_of(uint64_t at, uint32_t frames, std::vector<clap_audio_buffer_t>& inputs,
                          std::vector<clap_audio_buffer_t>& outputs, const InputEventList& in,
                          const OutputEventList& out) {
    clap_process_t process{};
    // steady_time is the block's first frame counted from the render's start, e.g. 512 for the
    // third 256-frame block.
    process.steady_time = static_cast<int64_t>(at);
    process.frames_count = frames;
    process.transport = nullptr;
    process.audio_inputs = inputs.empty() ? nullptr : inputs.data();
    process.audio_outputs = outputs.empty() ? nullptr : outputs.data();
    process.audio_inputs_count = static_cast<uint32_t>(inputs.size());
    process.audio_outputs_count = static_cast<uint32_t>(outputs.size());
    process.in_events = in.clap();
    process.out_events = out.clap();
    return process;
}

std::vector<ScheduledEvent> schedule(const RenderSettings& settings, uint64_t total_frames) {
    std::vector<ScheduledEvent> events;
    // At 48000 Hz with start 0.5 and length 1.0, every key goes on at frame 24000 and off at frame
    // 72000.
    const uint64_t on = frames_for_seconds(settings.start_seconds, settings.sample_rate);
    const uint64_t off =
        frames_for_seconds(settings.start_seconds + settings.length_seconds, settings.sample_rate);
    for (int16_t key : settings.keys) {
        events.push_back(
            {on, make_note_event(CLAP_EVENT_NOTE_ON, 0, key, settings.velocity), {}, true});
    }
    for (int16_t key : settings.keys) {
        events.push_back(
            {off, make_note_event(CLAP_EVENT_NOTE_OFF, 0, key, settings.velocity), {}, true});
    }
    // Events past the end of the render are never heard.
    std::erase_if(events,
                  [total_frames](const ScheduledEvent& e) { return e.frame >= total_frames; });
    // The sort is stable, so each frame keeps its events in key order, and note-ons stay ahead of
    // note-offs when the length rounds to zero frames.
    std::stable_sort(
        events.begin(), events.end(),
        [](const ScheduledEvent& a, const ScheduledEvent& b) { return a.frame < b.frame; });
    return events;
}

// Three decimals, matching the millisecond rounding of max_render_seconds.
std::string seconds_text(double seconds) { return format_fixed(seconds, 3); }

}  // namespace

double max_render_seconds(double sample_rate) {
    // At 48000 Hz, 2^28 frames last 5592.4053 s, which is shown and accepted as 5592.405.
    return std::floor(static_cast<double>(MAX_RENDER_FRAMES) / sample_rate * 1000.0) / 1000.0;
}

void check_render_settings(const RenderSettings& s) {
    const double rate = s.sample_rate;
    // The range is written negated so that NaN fails too. 44100.5 passes the range but fails the
    // whole-number test.
    if (!(rate >= 1.0 && rate <= MAX_SAMPLE_RATE) || rate != std::floor(rate)) {
        throw UsageError("--rate needs a whole number of hertz from 1 to " +
                         format_number(MAX_SAMPLE_RATE) + ", got " + format_number(rate));
    }
    if (s.block_frames < 1 || s.block_frames > MAX_BLOCK_FRAMES) {
        throw UsageError("--block needs a whole number from 1 to " +
                         std::to_string(MAX_BLOCK_FRAMES) + ", got " +
                         std::to_string(s.block_frames));
    }
    const double max_seconds = max_render_seconds(rate);
    const std::string at_rate = " at " + format_number(rate) + " Hz";
    const std::pair<const char*, double> times[] = {
        {"start", s.start_seconds}, {"length", s.length_seconds}, {"tail", s.tail_seconds}};
    for (const auto& [name, seconds] : times) {
        // Each time is checked alone first, so the message can name the option at fault. The sum
        // is checked after, so 3000 s each of start and length at 48000 Hz passes here but fails
        // below.
        if (!(seconds >= 0.0 && seconds <= max_seconds)) {
            throw UsageError(std::string("--") + name + " needs a number of seconds from 0 to " +
                             seconds_text(max_seconds) + at_rate + ", got " +
                             format_number(seconds));
        }
    }
    if (s.start_seconds + s.length_seconds + s.tail_seconds > max_seconds) {
        throw UsageError(
            "the render is too long: --start, --length and --tail together last at "
            "most " +
            seconds_text(max_seconds) + " s" + at_rate);
    }
    if (!(s.velocity >= 0.0 && s.velocity <= 1.0)) {
        throw UsageError("--velocity needs a number from 0 to 1, got " + format_number(s.velocity));
    }
    for (int16_t key : s.keys) {
        if (key < 0 || key > 127) throw UsageError("note keys must be within 0..127");
    }
}

std::optional<int16_t> parse_note_name(std::string_view text) {
    // A bare decimal is taken first; only text that is not a whole number goes on to the letter
    // form.
    if (auto number = parse_unsigned(text)) {
        if (*number > 127) return std::nullopt;
        return static_cast<int16_t>(*number);
    }
    if (text.empty()) return std::nullopt;
    // Semitones of C D E F G A B from C.
    static constexpr int LETTER_SEMITONES[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    char letter = text.front();
    if (letter >= 'a' && letter <= 'g') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'G') return std::nullopt;
    int semitone = LETTER_SEMITONES[letter - 'A'];
    text.remove_prefix(1);
    // A sharp adds one semitone and a lowercase 'b' after the letter subtracts one, so "Cb-1"
    // gives -1 and is rejected below.
    if (!text.empty() && (text.front() == '#' || text.front() == 'b')) {
        semitone += text.front() == '#' ? 1 : -1;
        text.remove_prefix(1);
    }
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    auto octave = parse_unsigned(text);
    if (!octave || *octave > 10) return std::nullopt;
    // Octave -1 starts at key 0. "C#4" is 12 * (4 + 1) + 1 = 61, and "G9" is 12 * 10 + 7 = 127,
    // while "G#9" is 128 and yields nothing.
    const int key =
        12 * ((negative ? -static_cast<int>(*octave) : static_cast<int>(*octave)) + 1) + semitone;
    if (key < 0 || key > 127) return std::nullopt;
    return static_cast<int16_t>(key);
}

uint64_t frames_for_seconds(double seconds, double sample_rate) {
    const double frames = std::round(seconds * sample_rate);
    // NaN, zero and negative products all map to 0 frames, and results at or above
    // MAX_RENDER_FRAMES are clamped so the cast cannot overflow. For example, 0.00001 s at 48000
    // Hz rounds 0.48 down to 0.
    if (!(frames > 0.0)) return 0;
    if (frames >= static_cast<double>(MAX_RENDER_FRAMES)) return MAX_RENDER_FRAMES;
    return static_cast<uint64_t>(frames);
}

RenderResult render(HostedPlugin& plugin, const RenderSettings& settings,
                    const ProgressFn& progress) {
    check_render_settings(settings);
    const uint64_t total =
        frames_for_seconds(settings.start_seconds + settings.length_seconds + settings.tail_seconds,
                           settings.sample_rate);
    const uint32_t block = settings.block_frames;
    const std::vector<ScheduledEvent> events = schedule(settings, total);

    std::vector<PortBuffers> inputs = make_ports(plugin, true, block);
    std::vector<PortBuffers> outputs = make_ports(plugin, false, block);
    std::vector<clap_audio_buffer_t> input_list = buffer_list(inputs);
    std::vector<clap_audio_buffer_t> output_list = buffer_list(outputs);

    RenderResult result;
    result.frames = total;
    result.left.assign(total, 0.0f);
    result.right.assign(total, 0.0f);

    InputEventList in_events;
    in_events.reserve(events.size() + 16, (events.size() + 16) * sizeof(clap_event_param_value_t));
    OutputEventList out_events;
    out_events.reserve(4096, 4096 * sizeof(clap_event_param_value_t));

    plugin.apply_settings(settings.settings);
    plugin.activate(settings.sample_rate, 1, block);
    // failure and result are written by the audio thread and read by this thread only after join,
    // which orders the two.
    std::string failure;
    // What the main thread may read while the audio thread runs.
    std::atomic<uint64_t> frames_done{0};
    std::atomic<int64_t> process_nanoseconds{0};
    std::atomic<bool> finished{false};
    std::thread audio([&] {
        try {
            FakeHost::AudioThreadScope audio_scope(plugin.host());
            const clap_plugin_t* p = plugin.plugin();
            if (!p->start_processing(p)) {
                failure = "start_processing failed";
                return;
            }
            size_t next_event = 0;
            // The last block is shorter when total is not a multiple of block: 1000 frames in
            // blocks of 256 run as 256, 256, 256 and 232.
            for (uint64_t at = 0; at < total; at += block) {
                const auto frames = static_cast<uint32_t>(std::min<uint64_t>(block, total - at));
                in_events.clear();
                out_events.clear();
                // events is sorted by frame, so next_event only moves forward. An event at frame
                // 300 falls in the block at 256 with header time 44.
                for (; next_event < events.size() && events[next_event].frame < at + frames;
                     ++next_event) {
                    const ScheduledEvent& e = events[next_event];
                    const auto time = static_cast<uint32_t>(e.frame - at);
                    if (e.is_note) {
                        clap_event_note_t note = e.note;
                        note.header.time = time;
                        in_events.push_event(note);
                    } else {
                        clap_event_param_value_t param = e.param;
                        param.header.time = time;
                        in_events.push_event(param);
                    }
                }
                // Outputs are zeroed before each call, so any sample the plug-in leaves unwritten
                // reads as silence instead of the previous block.
                for (PortBuffers& port : outputs) {
                    for (auto& channel : port.channels)
                        std::fill(channel.begin(), channel.end(), 0.0f);
                }
                clap_process_t process =
                    process_of(at, frames, input_list, output_list, in_events, out_events);

                const auto begin = std::chrono::steady_clock::now();
                const clap_process_status status = p->process(p, &process);
                const auto end = std::chrono::steady_clock::now();
                const auto spent = end - begin;
                // process_seconds is the audio thread's own total, and process_nanoseconds mirrors
                // it atomically for the progress reports.
                result.process_seconds += std::chrono::duration<double>(spent).count();
                process_nanoseconds.fetch_add(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count(),
                    std::memory_order_relaxed);
                frames_done.store(at + frames, std::memory_order_relaxed);
                ++result.blocks;
                // An error block still counts in blocks and its frames in frames_done, but its
                // audio is not copied. The loop stops and stop_processing still runs.
                if (status == CLAP_PROCESS_ERROR) {
                    failure = "process failed in the block at frame " + std::to_string(at);
                    break;
                }
                // Only the first output port is kept, and a mono port is copied into both result
                // channels.
                if (!outputs.empty() && !outputs[0].channels.empty()) {
                    const auto& channels = outputs[0].channels;
                    const std::vector<float>& l = channels[0];
                    const std::vector<float>& r = channels.size() > 1 ? channels[1] : channels[0];
                    std::copy(l.begin(), l.begin() + frames,
                              result.left.begin() + static_cast<std::ptrdiff_t>(at));
                    std::copy(r.begin(), r.begin() + frames,
                              result.right.begin() + static_cast<std::ptrdiff_t>(at));
                }
            }
            p->stop_processing(p);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // The release store pairs with the acquire load in the main thread's polling loop.
        finished.store(true, std::memory_order_release);
    });
    if (progress) {
        auto report = [&] {
            progress(RenderProgress{
                frames_done.load(std::memory_order_relaxed), total,
                static_cast<double>(process_nanoseconds.load(std::memory_order_relaxed)) * 1e-9});
        };
        // Polled, so the audio thread never waits on the main thread.
        constexpr std::chrono::milliseconds POLL{10};
        // Reports fall on a 250 ms grid from the start and are checked every 10 ms, so each may be
        // up to one poll late. The call after the loop reports the final figures.
        auto next_report = std::chrono::steady_clock::now() + PROGRESS_INTERVAL;
        while (!finished.load(std::memory_order_acquire)) {
            std::this_thread::sleep_for(POLL);
            if (std::chrono::steady_clock::now() >= next_report) {
                report();
                next_report += PROGRESS_INTERVAL;
            }
        }
        report();
    }
    // deactivate runs after join even when the render failed, so the plug-in is inactive before
    // HostError is thrown.
    audio.join();
    plugin.deactivate();
    if (!failure.empty()) throw HostError(failure);

    // Each non-finite sample is counted, and peak takes only finite magnitudes, so one NaN cannot
    // hide the level.
    for (size_t i = 0; i < result.left.size(); ++i) {
        for (float sample : {result.left[i], result.right[i]}) {
            if (!std::isfinite(sample)) {
                ++result.non_finite_samples;
            } else {
                result.peak = std::max(result.peak, std::fabs(sample));
            }
        }
    }
    return result;
}

LoopingChord::LoopingChord(HostedPlugin& plugin, std::vector<int16_t> keys, double sample_rate,
                           uint32_t block_frames)
    : plugin_(plugin) {
    // A failing activation throws out of the constructor before any thread exists.
    plugin_.activate(sample_rate, 1, block_frames);
    // The ports are the main thread's to ask; a failure is stop()'s to tell, as the thread's are.
    std::vector<uint32_t> inputs, outputs;
    try {
        inputs = port_channels(plugin_, true);
        outputs = port_channels(plugin_, false);
    } catch (const std::exception& e) {
        // With a failed port query no thread starts; stop() then only deactivates and returns this
        // message.
        failure_ = e.what();
        return;
    }
    // keys and the channel counts are moved into the thread, which alone uses them, and play
    // builds the port buffers there.
    thread_ = std::thread([this, keys = std::move(keys), sample_rate, block_frames,
                           inputs = std::move(inputs), outputs = std::move(outputs)]() mutable {
        play(std::move(keys), sample_rate, block_frames, inputs, outputs);
    });
}

LoopingChord::~LoopingChord() { stop(); }

std::string LoopingChord::stop() {
    // The audio thread tests stopping_ before each block, so join waits out the block in progress
    // and its sleep.
    stopping_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
    if (plugin_.active()) plugin_.deactivate();
    return failure_;
}

void LoopingChord::play(std::vector<int16_t> keys, double sample_rate, uint32_t block,
                        const std::vector<uint32_t>& input_channels,
                        const std::vector<uint32_t>& output_channels) {
    try {
        FakeHost::AudioThreadScope audio_scope(plugin_.host());
        const clap_plugin_t* p = plugin_.plugin();
        if (!p->start_processing(p)) {
            failure_ = "start_processing failed";
            return;
        }
        std::vector<PortBuffers> inputs = make_buffers(input_channels, block);
        std::vector<PortBuffers> outputs = make_buffers(output_channels, block);
        std::vector<clap_audio_buffer_t> input_list = buffer_list(inputs);
        std::vector<clap_audio_buffer_t> output_list = buffer_list(outputs);
        InputEventList in_events;
        in_events.reserve(2 * keys.size(), 2 * keys.size() * sizeof(clap_event_note_t));
        OutputEventList out_events;
        out_events.reserve(4096, 4096 * sizeof(clap_event_param_value_t));

        // At 48000 Hz the loop is 96000 frames, and the notes go off at frame 72000 of each.
        const uint64_t loop = frames_for_seconds(LOOP_SECONDS, sample_rate);
        const uint64_t held = frames_for_seconds(HELD_SECONDS, sample_rate);
        const auto block_time = std::chrono::duration<double>(block / sample_rate);
        auto due = std::chrono::steady_clock::now();
        for (uint64_t at = 0; !stopping_.load(std::memory_order_relaxed); at += block) {
            in_events.clear();
            out_events.clear();
            // Notes at their frames inside the block: on at the loop's start, off after `held`.
            for (uint64_t frame = at; frame < at + block; ++frame) {
                const uint64_t in_loop = frame % loop;
                if (in_loop != 0 && in_loop != held) continue;
                const uint16_t type = in_loop == 0 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF;
                for (int16_t key : keys)
                    in_events.push_event(
                        make_note_event(type, static_cast<uint32_t>(frame - at), key, 0.8));
            }
            clap_process_t process =
                process_of(at, block, input_list, output_list, in_events, out_events);
            if (p->process(p, &process) == CLAP_PROCESS_ERROR) {
                failure_ = "process failed in the block at frame " + std::to_string(at);
                break;
            }
            // Only this thread writes peak_, so a plain load, max and store keep a running maximum
            // over every port and channel.
            float peak = peak_.load(std::memory_order_relaxed);
            for (const PortBuffers& port : outputs)
                for (const auto& channel : port.channels)
                    for (float v : channel)
                        if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
            peak_.store(peak, std::memory_order_relaxed);
            blocks_.fetch_add(1, std::memory_order_relaxed);
            // At the pace of real time, as an audio device would ask.
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(block_time);
            std::this_thread::sleep_until(due);
        }
        p->stop_processing(p);
    } catch (const std::exception& e) {
        failure_ = e.what();
    }
}

}  // namespace polymobbet::host
