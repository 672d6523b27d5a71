// A few blocks of process() on an active instance, with the input decoded into the host's side
// of the call: the sample rate, block lengths, the output buffers and a stream of CLAP events
// (notes, MIDI, parameter values including NaN and out-of-range ones, other event types), at
// times that may be out of order or past the block. Rules: every block is answered, the plug-in
// writes only inside its buffers, and every sample it writes is finite.
#include <cmath>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "src/src/param_table.hpp"
#include "tools/host_support/src/event_list.hpp"
#include "tools/host_support/src/hosted_plugin.hpp"

namespace {

using namespace polymobbet;

constexpr double RATES[] = {44100.0, 48000.0, 96000.0, 192000.0, 22050.0, 8000.0};
constexpr uint32_t MAX_FRAMES = 2048;
constexpr uint32_t GUARD = 16;
constexpr float SENTINEL = 1234.5f;

// Values a host may send, the awkward ones first.
double value_of(fuzz::Input& in) {
    static constexpr double SPECIAL[] = {NAN,    INFINITY, -INFINITY, -1e300, 1e300, 0.0,
                                         -0.0,   1.0,      -1.0,      0.5,    2.0,   117.0,
                                         1e-310, -24.0,    12.0,      10.0};
    const uint8_t pick = in.u8();
    if (pick < 16) return SPECIAL[pick];
    if (pick < 128) return in.f64();
    // A plain value spread over the widest range any parameter has.
    return -30.0 + 80.0 * (in.u16() / 65535.0);
}

clap_id param_id_of(fuzz::Input& in) {
    const uint8_t pick = in.u8();
    if (pick < 2 * PARAM_COUNT) return 1 + pick % PARAM_COUNT;
    static constexpr clap_id ODD[] = {0, PARAM_COUNT + 1, 9999, CLAP_INVALID_ID, 500, 0x80000000u};
    return ODD[pick % 6];
}

void push_event(fuzz::Input& in, host::InputEventList& list) {
    const uint8_t kind = in.u8();
    const uint32_t time = in.u16();
    const int16_t key = static_cast<int16_t>(static_cast<int>(in.u8() % 130) - 1);
    switch (kind % 8) {
        case 0:
        case 1:
        case 2: {
            static constexpr uint16_t TYPES[] = {CLAP_EVENT_NOTE_ON, CLAP_EVENT_NOTE_OFF,
                                                 CLAP_EVENT_NOTE_CHOKE};
            const auto channel = static_cast<int16_t>(static_cast<int>(in.u8() % 18) - 1);
            const auto port = static_cast<int16_t>(static_cast<int>(in.u8() % 3) - 1);
            list.push_event(
                host::make_note_event(TYPES[kind % 8], time, key, value_of(in), channel, port));
            break;
        }
        case 3: {
            const auto port = static_cast<uint16_t>(in.u8() % 2);
            const uint8_t status = in.u8();
            const uint8_t d1 = in.u8();
            list.push_event(host::make_midi_event(time, port, status, d1, in.u8()));
            break;
        }
        case 4:
        case 5: {
            auto event = host::make_param_value_event(time, param_id_of(in), value_of(in));
            // Now and then another event space, which must be ignored.
            if (in.u8() == 0xFF) event.header.space_id = 7;
            list.push_event(event);
            break;
        }
        case 6: {
            clap_event_param_mod_t mod{};
            mod.header = {sizeof mod, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
            mod.param_id = param_id_of(in);
            mod.note_id = -1;
            mod.port_index = -1;
            mod.channel = -1;
            mod.key = -1;
            mod.amount = value_of(in);
            list.push_event(mod);
            break;
        }
        default: {
            // Any other type, with only a header.
            clap_event_header_t header{sizeof(clap_event_header_t), time, CLAP_CORE_EVENT_SPACE_ID,
                                       static_cast<uint16_t>(in.u8() % 20), 0};
            if (header.type == CLAP_EVENT_NOTE_ON || header.type == CLAP_EVENT_NOTE_OFF ||
                header.type == CLAP_EVENT_NOTE_CHOKE || header.type == CLAP_EVENT_MIDI ||
                header.type == CLAP_EVENT_PARAM_VALUE)
                header.type = CLAP_EVENT_TRANSPORT;  // those need their whole body
            list.push(header);
            break;
        }
    }
}

// The output port of one block: 2, 1, 0 or 3 channels of 32-bit samples with a guard behind.
struct Output {
    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
    clap_audio_buffer_t port{};

    Output(uint32_t channel_count, uint32_t frames) {
        channels.assign(channel_count, std::vector<float>(frames + GUARD, SENTINEL));
        for (auto& c : channels) pointers.push_back(c.data());
        port.data32 = pointers.empty() ? nullptr : pointers.data();
        port.channel_count = channel_count;
    }
    void check(uint32_t frames) const {
        for (const auto& c : channels) {
            for (uint32_t i = 0; i < frames; ++i)
                if (!std::isfinite(c[i])) fuzz::fail("a sample is not finite");
            for (uint32_t i = frames; i < c.size(); ++i)
                if (c[i] != SENTINEL) fuzz::fail("a sample past the block was written");
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const double rate = RATES[in.u8() % 6];
    const uint32_t blocks = 1 + in.u8() % 8;

    host::HostedPlugin plugin(fuzz::product_module(), fuzz::quiet_host());
    plugin.activate(rate, 1, MAX_FRAMES);
    const clap_plugin_t* p = plugin.plugin();
    if (!p->start_processing(p)) fuzz::fail("start_processing refused");

    host::InputEventList events;
    host::OutputEventList out_events;
    for (uint32_t b = 0; b < blocks && !in.empty(); ++b) {
        const uint32_t frames = 1 + in.u16() % MAX_FRAMES;
        const uint8_t shape = in.u8();
        const uint32_t event_count = in.u8();
        events.clear();
        out_events.clear();
        for (uint32_t e = 0; e < event_count; ++e) push_event(in, events);

        static constexpr uint32_t CHANNELS[] = {2, 1, 0, 3};
        Output output(CHANNELS[shape % 4], frames);
        clap_event_transport_t transport{};
        transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        transport.flags = (shape & 0x10) ? CLAP_TRANSPORT_HAS_TEMPO : 0;
        transport.tempo = value_of(in);

        clap_process_t process{};
        process.steady_time = -1;
        process.frames_count = frames;
        process.transport = (shape & 0x20) ? &transport : nullptr;
        process.audio_outputs = (shape & 0x40) ? nullptr : &output.port;
        process.audio_outputs_count = (shape & 0x40) ? 0 : 1;
        process.in_events = events.clap();
        process.out_events = out_events.clap();
        if (shape & 0x80) {
            // The same events through the params flush of an active instance, between blocks.
            plugin.params()->flush(p, events.clap(), out_events.clap());
        } else {
            if (p->process(p, &process) != CLAP_PROCESS_CONTINUE)
                fuzz::fail("a well-formed block was refused");
            output.check(frames);
        }
        if ((shape & 0x0F) == 0x0F) p->reset(p);
    }
    p->stop_processing(p);
    plugin.deactivate();
    return 0;
}
