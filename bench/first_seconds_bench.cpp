// The first 5 s after activate with every effect on (chorus, delay, reverb, limiter), as a host
// drives the plug-in: activate on this thread, process on an audio thread of its own. Counters per
// run: the page faults taken inside process() (minor and major, from getrusage on the audio
// thread), how many blocks took one and the time activate takes; over every run's blocks, the
// p50, p99 and maximum of the block times, on the clock and in the audio thread's CPU time (which
// a loaded machine's preemption leaves out, and a fault's kernel time keeps in).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "curves/src/param_index.hpp"
#include "src/src/plugin_definition.hpp"
#include "tools/host_support/src/clap_module.hpp"
#include "tools/host_support/src/event_list.hpp"
#include "tools/host_support/src/hosted_plugin.hpp"
#include "tools/host_support/src/process_block.hpp"

namespace {

using curves::param_id;
using polymobbet::host::make_note_event;
using Block = polymobbet::host::ProcessBlock;
using Clock = std::chrono::steady_clock;
using enum curves::ParamIndex;

constexpr double RATE = 48000.0;
constexpr double SECONDS = 5.0;
constexpr int16_t CHORD[] = {0, 4, 7, 11};

// A host's audio thread: one long-lived thread, so its stack is warm after the first run.
class AudioThread {
public:
    AudioThread() : thread_([this] { loop(); }) {}
    ~AudioThread() {
        run({});
        thread_.join();
    }
    // Runs job on the audio thread and waits for it; an empty job ends the thread.
    void run(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        job_ = std::move(job);
        pending_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return !pending_; });
    }

private:
    void loop() {
        for (;;) {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return pending_; });
            const bool last = !job_;
            if (job_) job_();
            pending_ = false;
            cv_.notify_all();
            if (last) return;
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::function<void()> job_;
    bool pending_ = false;
    std::thread thread_;
};

double thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

uint64_t thread_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<uint64_t>(usage.ru_minflt) + static_cast<uint64_t>(usage.ru_majflt);
}

struct BlockTimes {
    std::vector<double> wall, cpu;  // microseconds
};

struct RunFigures {
    uint64_t faults = 0;
    uint64_t faulting_blocks = 0;
    double activate_ms = 0.0;
};

// One instance from init: every effect on, activate, then SECONDS of blocks with a four-note chord
// that changes every quarter second. Block times go to `times`.
RunFigures first_seconds(AudioThread& audio, uint32_t frames, BlockTimes& times) {
    polymobbet::host::HostedPlugin plugin(
        polymobbet::host::ClapModule::from_entry(&polymobbet::PRODUCT_ENTRY,
                                                 "PolyMobbet (linked in)"),
        polymobbet::host::FakeHostOptions{polymobbet::host::HOST_EXT_ALL, nullptr});
    const polymobbet::host::ParamSetting effects[] = {{param_id(CHORUS_ON), 1.0},
                                                      {param_id(DELAY_ON), 1.0},
                                                      {param_id(REVERB_ON), 1.0},
                                                      {param_id(LIMIT), 1.0}};
    plugin.apply_settings(effects);
    Block block(frames);
    block.in.reserve(16, 4096);
    block.out.reserve(1024, 1 << 16);

    RunFigures figures;
    const auto before = Clock::now();
    plugin.activate(RATE, 1, frames);
    figures.activate_ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();

    const clap_plugin* p = plugin.plugin();
    const auto blocks = static_cast<uint32_t>(SECONDS * RATE / frames);
    const uint32_t chord_blocks =
        std::max<uint32_t>(1, static_cast<uint32_t>(0.25 * RATE / frames));
    times.wall.reserve(times.wall.size() + blocks);
    times.cpu.reserve(times.cpu.size() + blocks);
    audio.run([&] {
        p->start_processing(p);
        int16_t root = 48;
        for (uint32_t b = 0; b < blocks; ++b) {
            block.in.clear();
            block.out.clear();
            if (b % chord_blocks == 0) {
                if (b > 0) {
                    for (const int16_t k : CHORD)
                        block.in.push_event(make_note_event(
                            CLAP_EVENT_NOTE_OFF, 0, static_cast<int16_t>(root + k), 0.0, 0, 0));
                    root = static_cast<int16_t>(36 + (root + 5) % 36);
                }
                for (const int16_t k : CHORD)
                    block.in.push_event(make_note_event(CLAP_EVENT_NOTE_ON, 0,
                                                        static_cast<int16_t>(root + k), 0.8, 0, 0));
            }
            const uint64_t faults = thread_faults();
            const double cpu = thread_cpu_us();
            const auto start = Clock::now();
            benchmark::DoNotOptimize(p->process(p, &block.process));
            const auto end = Clock::now();
            const double cpu_taken = thread_cpu_us() - cpu;
            const uint64_t taken = thread_faults() - faults;
            times.cpu.push_back(cpu_taken);
            figures.faults += taken;
            figures.faulting_blocks += taken != 0;
            times.wall.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
        p->stop_processing(p);
    });
    plugin.deactivate();
    return figures;
}

double percentile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0.0;
    const auto i = static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

void first_seconds_after_activate(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    AudioThread audio;
    // A first instance that is not counted brings the code and the audio thread's stack in, as
    // a host that has run for a while has them.
    BlockTimes times;
    first_seconds(audio, frames, times);
    times = {};

    RunFigures total;
    for (auto _ : state) {
        const RunFigures run = first_seconds(audio, frames, times);
        total.faults += run.faults;
        total.faulting_blocks += run.faulting_blocks;
        total.activate_ms += run.activate_ms;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["faults"] = static_cast<double>(total.faults) / runs;
    state.counters["faulting_blocks"] = static_cast<double>(total.faulting_blocks) / runs;
    state.counters["activate_ms"] = total.activate_ms / runs;
    for (auto [name, values] : {std::pair{"", &times.wall}, std::pair{"cpu_", &times.cpu}}) {
        std::sort(values->begin(), values->end());
        const std::string prefix = name;
        state.counters[prefix + "p50_us"] = percentile(*values, 0.50);
        state.counters[prefix + "p99_us"] = percentile(*values, 0.99);
        state.counters[prefix + "max_us"] = percentile(*values, 1.0);
    }
}
BENCHMARK(first_seconds_after_activate)
    ->ArgNames({"frames"})
    ->Arg(64)
    ->Arg(256)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
