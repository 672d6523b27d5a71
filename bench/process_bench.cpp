// The plug-in's process() as a host drives it, and the telemetry publish, in realtime factors.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "curves/src/param_index.hpp"
#include "src/src/plugin_definition.hpp"
#include "tessiline-bridge/src/telemetry.hpp"
#include "tools/host_support/src/clap_module.hpp"
#include "tools/host_support/src/event_list.hpp"
#include "tools/host_support/src/hosted_plugin.hpp"
#include "tools/host_support/src/process_block.hpp"

namespace {

using curves::param_id;
using polymobbet::host::make_note_event;
using polymobbet::host::make_param_value_event;
using Block = polymobbet::host::ProcessBlock;
using enum curves::ParamIndex;

// The product linked in, behind a fake host with every extension, initialised.
class Instance {
public:
    // Builds the hosted plug-in from the entry linked into this program rather than from a module
    // opened at run time, so the timings include no dynamic loading; the fake host is given every
    // host extension.
    Instance()
        : plugin_(polymobbet::host::ClapModule::from_entry(&polymobbet::PRODUCT_ENTRY,
                                                           "PolyMobbet (linked in)"),
                  polymobbet::host::FakeHostOptions{polymobbet::host::HOST_EXT_ALL, nullptr}) {}
    // The arrow reaches the clap_plugin_t function table, and get() supplies the same pointer as
    // the first argument that each CLAP call takes, so call sites read p->process(p.get(), ...).
    const clap_plugin_t* operator->() const { return plugin_.plugin(); }
    const clap_plugin_t* get() const { return plugin_.plugin(); }

private:
    // Lives as long as the Instance, so the plug-in is torn down when a benchmark function
    // returns, after stop_processing and deactivate have been called.
    polymobbet::host::HostedPlugin plugin_;
};

// Every note gets the same arguments after the key, so only type, time and key differ between
// events.
clap_event_note note_event(uint16_t type, uint32_t time, int16_t key) {
    return make_note_event(type, time, key, 0.8, 0, 0);
}

clap_event_param_value param_event(clap_id id, double value, uint32_t time = 0) {
    return make_param_value_event(time, id, value);
}

constexpr double RATE = 48000.0;

// The benchmark's second argument; EVERY_FRAME puts one event on each frame of the block.
enum Events { NONE = 0, SIXTEEN = 1, EVERY_FRAME = 2 };

// Spreads the events evenly over the block and alternates their kinds. Odd i is a BALANCE change
// to (i % 10) / 10; even i is a note, off when i % 4 is 0 and on when it is 2, at key 48 + i % 24.
// With 256 frames and SIXTEEN, i = 2 is a note-on at key 50, time 32, and i = 3 sets BALANCE to
// 0.3 at time 48.
void fill(Block& block, uint32_t frames, int events) {
    // Clearing first keeps a refill from appending to the events of an earlier call.
    block.in.clear();
    if (events == NONE) return;
    const uint32_t count = events == SIXTEEN ? 16 : frames;
    for (uint32_t i = 0; i < count; ++i) {
        // The product is taken in 64 bits so that i * frames cannot wrap in 32; with count equal
        // to frames, t is just i.
        const uint32_t t = static_cast<uint32_t>(uint64_t{i} * frames / count);
        if (i % 2)
            block.in.push_event(param_event(param_id(BALANCE), (i % 10) / 10.0, t));
        else
            block.in.push_event(note_event(i % 4 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, t,
                                           static_cast<int16_t>(48 + i % 24)));
    }
}

void process_block(benchmark::State& state) {
    const uint32_t frames = static_cast<uint32_t>(state.range(0));
    const int events = static_cast<int>(state.range(1));
    Instance p;
    p->activate(p.get(), RATE, 1, frames);
    p->start_processing(p.get());
    Block block(frames);
    // Room is made for one event per frame plus 16 before filling, which covers both SIXTEEN and
    // EVERY_FRAME.
    block.in.reserve(frames + 16, (frames + 16) * 64);
    fill(block, frames, events);
    // The same event list is handed over on every call, so warm-up and timed blocks all carry the
    // same notes and parameter changes.
    for (int warm = 0; warm < 50; ++warm) p->process(p.get(), &block.process);
    for (auto _ : state) {
        // Output events pushed by the plug-in are dropped each block so the list does not grow
        // across iterations.
        block.out.clear();
        benchmark::DoNotOptimize(p->process(p.get(), &block.process));
    }
    // Seconds of audio rendered divided by wall time, as kIsRate divides by the elapsed time: 1000
    // blocks of 256 frames are 5.33 s of audio, and if they take 0.05 s the factor is about 107.
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames / RATE, benchmark::Counter::kIsRate);
    p->stop_processing(p.get());
    p->deactivate(p.get());
}
// Twelve runs: four block sizes times three event densities.
BENCHMARK(process_block)
    ->ArgNames({"frames", "events"})
    ->ArgsProduct({{16, 64, 256, 2048}, {NONE, SIXTEEN, EVERY_FRAME}});

// Held voices (Width 1, distinct keys) at the default patch and at a bright patch.
void held_voices(benchmark::State& state) {
    // One block here is 256 / 48000, about 5.3 ms of audio.
    constexpr uint32_t FRAMES = 256;
    const int voices = static_cast<int>(state.range(0));
    const bool bright = state.range(1) != 0;
    Instance p;
    p->activate(p.get(), RATE, 1, FRAMES);
    p->start_processing(p.get());
    Block block(FRAMES);
    // The bright patch is reached by parameter events in the first block, at time 0, before the
    // notes.
    if (bright) {
        block.in.push_event(param_event(param_id(SELECT), 0));  // Duet
        block.in.push_event(param_event(param_id(BALANCE), 0.5));
        block.in.push_event(param_event(param_id(RESO), 0.5));
    }
    // Keys go up in whole tones from 48, so 16 voices reach key 78 with no key struck twice.
    for (int v = 0; v < voices; ++v)
        block.in.push_event(note_event(CLAP_EVENT_NOTE_ON, 0, static_cast<int16_t>(48 + 2 * v)));
    // The one block that carries the parameter changes and note-ons; after it the list is emptied,
    // so the voices stay held with no further events.
    p->process(p.get(), &block.process);
    block.in.clear();
    // 200 blocks, about 1.07 s at 48 kHz, before timing starts.
    for (int warm = 0; warm < 200; ++warm) p->process(p.get(), &block.process);
    for (auto _ : state) benchmark::DoNotOptimize(p->process(p.get(), &block.process));
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * FRAMES / RATE, benchmark::Counter::kIsRate);
    p->stop_processing(p.get());
    p->deactivate(p.get());
}
BENCHMARK(held_voices)->ArgNames({"voices", "bright"})->ArgsProduct({{1, 4, 8, 16}, {0, 1}});

void telemetry_publish(benchmark::State& state) {
    constexpr uint32_t FRAMES = 2048;
    tessiline::bridge::Telemetry telemetry(0);
    auto writer = telemetry.writer();
    // Left is a ramp from 0 to 0.99 that repeats every 100 frames, and right is its negation.
    std::vector<float> left(FRAMES), right(FRAMES);
    for (uint32_t i = 0; i < FRAMES; ++i) {
        left[i] = static_cast<float>(i % 100) / 100.0f;
        right[i] = -left[i];
    }
    const float* channels[] = {left.data(), right.data()};
    for (auto _ : state) writer.publish(channels, 2, FRAMES, {0.5f, 0.25f}, 0.1);
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * FRAMES / RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(telemetry_publish);

}  // namespace

// Expands to a main that parses the benchmark flags and runs the benchmarks registered above.
BENCHMARK_MAIN();
