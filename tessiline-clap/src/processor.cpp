/*
 * Turns one CLAP process call into engine work: pending editor changes are pulled through the host
 * link, the transport tempo is set, the output buffers are filled with a copy of the input or with
 * silence, and the block is rendered in slices cut at the input events' times. Note and MIDI
 * events are decoded into engine events. Parameter value events go to the engine and to the link's
 * copy, and set the shared flag that the host has sent values. params_flush does the same pull and
 * event handling with no audio. Before the first block the constructor gives the engine every
 * parameter value, then resets it, then prefaults it.
 */
#include "tessiline-clap/src/processor.hpp"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tessiline-clap/src/plugin_shared.hpp"

namespace tessiline::clap {
namespace {

using engine::EngineEvent;
using engine::EngineEventKind;

// OR'ed into the SSE control word for the life of a DenormalGuard; the whole old word is restored,
// so bits the guard did not set are kept.
constexpr unsigned FTZ_DAZ = 0x8040;
// Used when the host sends no transport, sends no tempo flag, or sends a tempo that is not finite
// and positive.
constexpr double DEFAULT_TEMPO = 120.0;

// Flush-to-zero and denormals-are-zero for the block; the old control word comes back on
// every way out.
class DenormalGuard {
public:
    // The word is saved before the bits are set, so the destructor undoes exactly this guard,
    // including on each early return from process.
    DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | FTZ_DAZ); }
    ~DenormalGuard() { _mm_setcsr(saved_); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    unsigned saved_;
};

// The fourth byte is 0 for notes; only pitch bend fills it.
EngineEvent note_event(EngineEventKind kind, uint8_t channel, uint8_t key, float velocity) {
    return EngineEvent{static_cast<uint8_t>(kind), channel, key, 0, velocity};
}

// Values outside [0, 1] are pinned to the nearer end, so 1.5 becomes 1 and -0.2 becomes 0.
float clamp_velocity(double v) {
    if (std::isnan(v)) return 0.0f;  // NaN from outside counts as silence
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

enum class PortWidth { Either, F32, F64, Broken };

// process inspects only the first port of each direction. A port with no channels pairs with
// either width. A port with channels but neither pointer is Broken. A port with both pointers fits
// either width.
PortWidth width_of(const clap_audio_buffer& port) {
    if (port.channel_count == 0) return PortWidth::Either;
    const bool has32 = port.data32 != nullptr;
    const bool has64 = port.data64 != nullptr;
    if (!has32 && !has64) return PortWidth::Broken;
    if (has32 && has64) return PortWidth::Either;
    return has32 ? PortWidth::F32 : PortWidth::F64;
}

double tempo_of(const clap_event_transport* transport) {
    if (!transport || !(transport->flags & CLAP_TRANSPORT_HAS_TEMPO)) return DEFAULT_TEMPO;
    const double tempo = transport->tempo;
    return std::isfinite(tempo) && tempo > 0.0 ? tempo : DEFAULT_TEMPO;
}

}  // namespace

// The channel is the low nibble of the status byte, and data bytes are masked to seven bits for
// note and bend messages. A note on with velocity 0 is treated as a note off.
std::optional<EngineEvent> decode_midi1(uint8_t status, uint8_t data1, uint8_t data2) {
    if (status < 0x80) return std::nullopt;
    const uint8_t channel = status & 0x0F;
    const uint8_t d1 = data1 & 0x7F;
    const uint8_t d2 = data2 & 0x7F;
    switch (status & 0xF0) {
        case 0x80:
            return note_event(EngineEventKind::NoteOff, channel, d1, d2 / 127.0f);
        case 0x90:
            if (d2 == 0) return note_event(EngineEventKind::NoteOff, channel, d1, 0.0f);
            return note_event(EngineEventKind::NoteOn, channel, d1, d2 / 127.0f);
        case 0xE0: {
            // A 14-bit bend built from LSB d1 and MSB d2, centred on 8192. The two halves are
            // scaled separately so both ends reach exactly ±1: 16383 gives 8191/8191 = 1, 0 gives
            // -8192/8192 = -1, and 8192 gives 0.
            const int value = d2 * 128 + d1;
            const int v = value - 8192;
            const float bend = value >= 8192 ? static_cast<float>(v) / 8191.0f
                                             : static_cast<float>(v) * (1.0f / 8192.0f);
            // The raw 14-bit value rides along, split into its low eight bits and its top six
            // bits; for example, 16383 becomes 0xFF and 0x3F.
            return EngineEvent{static_cast<uint8_t>(EngineEventKind::PitchBend), channel,
                               static_cast<uint8_t>(value & 0xFF),
                               static_cast<uint8_t>((value >> 8) & 0x3F), bend};
        }
        // Everything else, including other channel messages and system bytes, passes through with
        // the status and data bytes unmasked.
        default:
            return EngineEvent{static_cast<uint8_t>(EngineEventKind::ChannelMessage), status, data1,
                               data2, 0.0f};
    }
}

std::optional<EngineEvent> decode_note_event(const clap_event_header* event) {
    if (!event || event->space_id != CLAP_CORE_EVENT_SPACE_ID) return std::nullopt;
    switch (event->type) {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE: {
            // The size is checked before the cast, so a short event is never read past its end.
            if (event->size < sizeof(clap_event_note)) return std::nullopt;
            const auto* note = reinterpret_cast<const clap_event_note*>(event);
            // Only channels 0 to 15 and keys 0 to 127 fit the engine's byte fields, and a port
            // index above 0 is refused.
            if (note->port_index > 0 || note->channel < 0 || note->channel > 15 || note->key < 0 ||
                note->key > 127)
                return std::nullopt;
            const auto channel = static_cast<uint8_t>(note->channel);
            const auto key = static_cast<uint8_t>(note->key);
            if (event->type == CLAP_EVENT_NOTE_ON)
                return note_event(EngineEventKind::NoteOn, channel, key,
                                  clamp_velocity(note->velocity));
            if (event->type == CLAP_EVENT_NOTE_OFF)
                return note_event(EngineEventKind::NoteOff, channel, key,
                                  clamp_velocity(note->velocity));
            // A choke becomes a note off with velocity 0.
            return note_event(EngineEventKind::NoteOff, channel, key, 0.0f);
        }
        case CLAP_EVENT_MIDI: {
            if (event->size < sizeof(clap_event_midi)) return std::nullopt;
            const auto* midi = reinterpret_cast<const clap_event_midi*>(event);
            // Only MIDI on port 0 is decoded.
            if (midi->port_index != 0) return std::nullopt;
            return decode_midi1(midi->data[0], midi->data[1], midi->data[2]);
        }
        default:
            return std::nullopt;
    }
}

AudioProcessor::AudioProcessor(std::shared_ptr<const PluginShared> shared, HostLink link,
                               std::unique_ptr<engine::PolyEngine> engine)
    : shared_(std::move(shared)), engine_(std::move(engine)), link_(std::move(link)) {
    // Set before anything can call through target_, which forwards bridge values to this engine.
    target_.engine = engine_.get();
    const uint32_t n = static_cast<uint32_t>(shared_->table.size());
    // Every index in the shared table gets the link's current value before the reset, so the reset
    // starts from the instance's values.
    for (uint32_t i = 0; i < n; ++i) engine_->set_param(i, link_.value(i));
    engine_->reset();
    engine_->prefault();
}

void AudioProcessor::handle_event(const clap_event_header* event) {
    // An event that decodes as a note or MIDI event is never also tried as a parameter event.
    if (const auto note = decode_note_event(event)) {
        engine_->handle_event(*note);
        return;
    }
    if (const auto param = decode_param_value_event(event, shared_->ids, shared_->table)) {
        engine_->set_param(param->index, param->value);
        // Keeps the link's per-parameter value equal to what the engine now has.
        link_.set_from_host(param->index, param->value);
        // Only the flag is published; a relaxed store orders no other memory.
        shared_->host_sent_values.store(true, std::memory_order_relaxed);
    }
}

void AudioProcessor::params_flush(const clap_input_events* in, const clap_output_events* out) {
    // Editor changes are pulled before the host's events. A host value in this flush is therefore
    // applied last and overwrites an editor value for the same parameter.
    link_.pull(shared_->table, out, target_);
    // A null list or a missing callback still leaves the pull done.
    if (!in || !in->size || !in->get) return;
    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i) handle_event(in->get(in, i));
}

clap_process_status AudioProcessor::process(const clap_process& p, const HostReporter& reporter) {
    // Restores the control word on every return below.
    DenormalGuard denormals;
    link_.pull(shared_->table, p.out_events, target_);
    engine_->set_tempo(tempo_of(p.transport));

    const clap_input_events* in = p.in_events;
    // There are zero events when the list or either callback is missing; the loops below then only
    // render.
    const uint32_t event_count = in && in->size && in->get ? in->size(in) : 0;

    const bool has_input = p.audio_inputs_count > 0 && p.audio_inputs;
    const bool has_output = p.audio_outputs_count > 0 && p.audio_outputs;
    // With no audio ports at all, events are still applied before returning.
    if (!has_input && !has_output) {
        for (uint32_t i = 0; i < event_count; ++i) handle_event(in->get(in, i));
        return CLAP_PROCESS_CONTINUE;
    }

    const PortWidth in_width = has_input ? width_of(p.audio_inputs[0]) : PortWidth::Either;
    const PortWidth out_width = has_output ? width_of(p.audio_outputs[0]) : PortWidth::Either;
    // A 32-bit input paired with a 64-bit output, or the reverse, cannot be copied across, so it
    // is reported as host misbehaviour.
    if (in_width == PortWidth::Broken || out_width == PortWidth::Broken ||
        (in_width == PortWidth::F32 && out_width == PortWidth::F64) ||
        (in_width == PortWidth::F64 && out_width == PortWidth::F32)) {
        reporter.report(CallThread::Audio, CLAP_LOG_HOST_MISBEHAVING, "invalid audio buffers");
        return CLAP_PROCESS_ERROR;
    }
    // Only f32 is rendered; a consistent 64-bit layout is refused as a plain error.
    if (in_width == PortWidth::F64 || out_width == PortWidth::F64) {
        reporter.report(CallThread::Audio, CLAP_LOG_ERROR, "expected f32 audio");
        return CLAP_PROCESS_ERROR;
    }

    // Output channels: a copy of the input partner, else silence.
    const uint32_t frames = p.frames_count;
    float* channels[2] = {nullptr, nullptr};
    uint32_t channel_count = 0;
    if (has_output) {
        const clap_audio_buffer& out = p.audio_outputs[0];
        const clap_audio_buffer* inp = has_input ? &p.audio_inputs[0] : nullptr;
        for (uint32_t c = 0; c < out.channel_count; ++c) {
            float* dst = out.data32[c];
            // Each output channel pointer is checked on its own, and a single null fails the whole
            // block before anything renders.
            if (!dst) {
                reporter.report(CallThread::Audio, CLAP_LOG_HOST_MISBEHAVING,
                                "invalid audio buffers");
                return CLAP_PROCESS_ERROR;
            }
            const float* src =
                inp && c < inp->channel_count && inp->data32 ? inp->data32[c] : nullptr;
            // When the host processes in place (src equals dst), the samples are already there and
            // the copy is skipped; memcpy on the same buffer would be undefined.
            if (src && src != dst)
                std::memcpy(dst, src, sizeof(float) * frames);
            else if (!src)
                std::memset(dst, 0, sizeof(float) * frames);
            // At most two channels go to the engine. Any further output channels keep only the
            // copied input or silence.
            if (channel_count < 2) channels[channel_count++] = dst;
        }
    }
    // With no channel to render into, block is 0, so every render_to below returns at once while
    // events are still handled.
    const uint32_t block = channel_count > 0 ? frames : 0;

    // Slices cut at event times. The render position only moves forward, so events out of
    // order or past the end never make the engine render more than the block.
    uint32_t position = 0;
    // Example: with block 64 and position 10, an end of 80 renders frames 10 to 64, and a later
    // end of 5 renders nothing.
    const auto render_to = [&](uint32_t end) {
        end = std::min(end, block);
        if (end <= position) return;
        float* slice[2] = {channels[0] ? channels[0] + position : nullptr,
                           channels[1] ? channels[1] + position : nullptr};
        engine_->render(slice, channel_count, end - position);
        position = end;
    };
    uint32_t i = 0;
    // Events sharing a timestamp are applied together at one point. Example with times 0, 0, 10
    // and a 64-frame block: render_to(0) does nothing, both time-0 events are handled, frames 0 to
    // 10 render, the event at 10 is handled, then frames 10 to 64 render.
    while (i < event_count) {
        const clap_event_header* first = in->get(in, i);
        // A null event counts as time 0.
        const uint32_t t = first ? first->time : 0;
        // Only the first group needs a render up to its own time; later groups start where the
        // previous render_to stopped.
        if (i == 0) render_to(t);
        uint32_t next = i;
        while (next < event_count) {
            const clap_event_header* e = in->get(in, next);
            if ((e ? e->time : 0) != t) break;
            handle_event(e);
            ++next;
        }
        const clap_event_header* following = next < event_count ? in->get(in, next) : nullptr;
        // Renders up to the next group's time, or to the block end after the last group.
        render_to(following ? following->time : block);
        i = next;
    }
    // Covers a block with no events; after the loop has reached the end it does nothing.
    render_to(block);

    // Published once per block, after every slice has rendered.
    link_.telemetry().publish(channels, channel_count, block, engine_->take_peak(),
                              engine_->output_level());
    return CLAP_PROCESS_CONTINUE;
}

}  // namespace tessiline::clap
