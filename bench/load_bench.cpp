// What a host pays to load the module and get an instance playing, as a host that scans plug-ins
// or plays without the editor does: dlopen alone; dlopen, clap_entry.init and the factory, then
// create, init and activate at 48 kHz; and all that to the first processed block of 256 frames.
// Each iteration starts from an unloaded module (the teardown is not timed). A program of its own
// that links none of the plug-in, so the libraries the module needs are loaded by the module.
//
//   load_bench [benchmark flags] [MODULE]   (MODULE: the module this build makes)
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>

#include "clap-abi/src/clap_abi.hpp"
#include "tools/host_support/src/clap_module.hpp"
#include "tools/host_support/src/fake_host.hpp"

namespace {

std::string module_path = POLYMOBBET_MODULE_PATH;

void dlopen_alone(benchmark::State& state) {
    for (auto _ : state) {
        void* handle = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            state.SkipWithError(dlerror());
            break;
        }
        state.PauseTiming();
        dlclose(handle);
        state.ResumeTiming();
    }
}

// One stereo output block and empty event lists.
struct FirstBlock {
    static constexpr uint32_t FRAMES = 256;
    float left[FRAMES] = {}, right[FRAMES] = {};
    float* channels[2] = {left, right};
    clap_audio_buffer_t output{channels, nullptr, 2, 0, 0};
    clap_input_events_t in{nullptr, [](const clap_input_events_t*) { return 0u; },
                           [](const clap_input_events_t*, uint32_t) {
                               return static_cast<const clap_event_header_t*>(nullptr);
                           }};
    clap_output_events_t out{
        nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    clap_process_t process{0, FRAMES, nullptr, nullptr, &output, 0, 1, &in, &out};
};

// Loads the module and makes an instance ready to play; with `first_block`, it processes one.
void load_and_play(benchmark::State& state, bool first_block) {
    polymobbet::host::FakeHost host(
        polymobbet::host::FakeHostOptions{polymobbet::host::HOST_EXT_ALL, nullptr});
    FirstBlock block;
    for (auto _ : state) {
        auto module = polymobbet::host::ClapModule::load(module_path);
        const clap_plugin* p = module->factory().create_plugin(&module->factory(), host.clap(),
                                                               module->descriptor(0)->id);
        if (!p || !p->init(p) || !p->activate(p, 48000, 1, FirstBlock::FRAMES)) {
            state.SkipWithError("the module did not load, init and activate");
            break;
        }
        bool processing = false;
        if (first_block) {
            polymobbet::host::FakeHost::AudioThreadScope audio(host);
            processing = p->start_processing(p);
            if (!processing || p->process(p, &block.process) == CLAP_PROCESS_ERROR) {
                state.SkipWithError("the first block was not processed");
                break;
            }
        }
        state.PauseTiming();
        if (processing) {
            polymobbet::host::FakeHost::AudioThreadScope audio(host);
            p->stop_processing(p);
        }
        p->deactivate(p);
        p->destroy(p);
        module.reset();
        state.ResumeTiming();
    }
}

void load_init_activate(benchmark::State& state) { load_and_play(state, false); }
void load_to_first_block(benchmark::State& state) { load_and_play(state, true); }

}  // namespace

BENCHMARK(dlopen_alone)->Unit(benchmark::kMillisecond);
BENCHMARK(load_init_activate)->Unit(benchmark::kMillisecond);
BENCHMARK(load_to_first_block)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 2) {
        std::fprintf(stderr, "usage: load_bench [benchmark flags] [MODULE]\n");
        return 2;
    }
    if (argc == 2) module_path = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
