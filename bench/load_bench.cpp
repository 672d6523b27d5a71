// What a host pays to load the module and get an instance ready to play, as a host that scans
// plug-ins or plays without the editor does: dlopen, clap_entry.init and the factory, then
// create, init and activate at 48 kHz. Each iteration starts from an unloaded module (the
// teardown is not timed). A program of its own that links none of the plug-in, so the libraries
// the module needs are loaded by the module.
//
//   load_bench [benchmark flags] [MODULE]   (MODULE: the module this build makes)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "clap-abi/src/clap_abi.hpp"
#include "tools/host_support/src/clap_module.hpp"
#include "tools/host_support/src/fake_host.hpp"

namespace {

std::string module_path = POLYMOBBET_MODULE_PATH;

void load_init_activate(benchmark::State& state) {
    polymobbet::host::FakeHost host(
        polymobbet::host::FakeHostOptions{polymobbet::host::HOST_EXT_ALL, nullptr});
    for (auto _ : state) {
        auto module = polymobbet::host::ClapModule::load(module_path);
        const clap_plugin* p = module->factory().create_plugin(&module->factory(), host.clap(),
                                                               module->descriptor(0)->id);
        if (!p || !p->init(p) || !p->activate(p, 48000, 1, 256)) {
            state.SkipWithError("the module did not load, init and activate");
            break;
        }
        state.PauseTiming();
        p->deactivate(p);
        p->destroy(p);
        module.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(load_init_activate)->Unit(benchmark::kMillisecond);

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
