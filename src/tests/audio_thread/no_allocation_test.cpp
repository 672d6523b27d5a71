// Counts heap allocations and mutex locks made on the audio thread by the real module during
// process() and flush(), and the page faults process() takes. The counters sit in this program,
// which interposes malloc and pthread_mutex_lock for every library it loads, the module included;
// page faults come from getrusage for the calling thread.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "clap-abi/src/clap_abi.hpp"
#include "src/tests/plugin_fixture.hpp"
#include "tessiline-clap/src/instance.hpp"
#include "tools/host_support/src/clap_module.hpp"
#include "tools/host_support/src/hosted_plugin.hpp"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
int real_pthread_mutex_lock(pthread_mutex_t*);
__asm__(".symver real_pthread_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
}

#define INTERPOSE __attribute__((visibility("default")))

namespace {
thread_local bool counting = false;
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> locks{0};
void count_allocation() {
    if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
INTERPOSE void* malloc(size_t n) {
    count_allocation();
    return __libc_malloc(n);
}
INTERPOSE void* calloc(size_t n, size_t size) {
    count_allocation();
    return __libc_calloc(n, size);
}
INTERPOSE void* realloc(void* p, size_t n) {
    count_allocation();
    return __libc_realloc(p, n);
}
INTERPOSE void* memalign(size_t alignment, size_t n) {
    count_allocation();
    return __libc_memalign(alignment, n);
}
INTERPOSE void* aligned_alloc(size_t alignment, size_t n) {
    count_allocation();
    return __libc_memalign(alignment, n);
}
INTERPOSE int posix_memalign(void** out, size_t alignment, size_t n) {
    count_allocation();
    void* p = __libc_memalign(alignment, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
INTERPOSE void free(void* p) { __libc_free(p); }
INTERPOSE int pthread_mutex_lock(pthread_mutex_t* m) {
    if (counting) locks.fetch_add(1, std::memory_order_relaxed);
    return real_pthread_mutex_lock(m);
}
}

namespace polymobbet::testing {
namespace {

struct Counting {
    Counting() {
        allocations = 0;
        locks = 0;
        counting = true;
    }
    ~Counting() { counting = false; }
};

int* volatile sink = nullptr;

TEST(AudioThread, TheCountersSeeAllocationsAndLocks) {
    uint64_t seen_allocations, seen_locks, from_malloc;
    {
        Counting scope;
        void* volatile p = std::malloc(16);
        std::free(p);
        from_malloc = allocations;
        sink = new int(3);  // escapes, so it cannot be elided
        delete sink;
        pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
        pthread_mutex_lock(&m);
        pthread_mutex_unlock(&m);
        seen_allocations = allocations;
        seen_locks = locks;
    }
    EXPECT_EQ(from_malloc, 1u);
    EXPECT_EQ(seen_allocations, 2u);
    EXPECT_EQ(seen_locks, 1u);
}

void fill_events(host::InputEventList& in, uint32_t block, uint32_t frames) {
    in.clear();
    const int16_t key = static_cast<int16_t>(36 + (block * 7) % 60);
    in.push_event(note_event(CLAP_EVENT_NOTE_ON, 0, key, 0.9));
    in.push_event(note_event(CLAP_EVENT_NOTE_ON, 0, static_cast<int16_t>(key + 4), 0.5));
    in.push_event(param_event(param_id(BALANCE), (block % 10) / 10.0, 10));
    in.push_event(param_event(param_id(WAVE), 2.6, 10));
    in.push_event(param_event(param_id(RESO), std::numeric_limits<double>::quiet_NaN(), 11));
    clap_event_midi bend{};
    bend.header = {sizeof(clap_event_midi), 40, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    bend.data[0] = 0xE0;
    bend.data[1] = 0x00;
    bend.data[2] = static_cast<uint8_t>(block % 128);
    in.push_event(bend);
    clap_event_midi pedal = bend;
    pedal.header.time = 50;
    pedal.data[0] = 0xB0;
    pedal.data[1] = 64;
    pedal.data[2] = block % 2 ? 127 : 0;
    in.push_event(pedal);
    in.push_event(note_event(CLAP_EVENT_NOTE_OFF, frames / 2, key));
    in.push_event(note_event(CLAP_EVENT_NOTE_CHOKE, frames - 1, static_cast<int16_t>(key + 4)));
    in.push_event(note_event(CLAP_EVENT_NOTE_ON, frames + 40, key));  // past the end
}

constexpr uint32_t FRAMES = 256;

// The real module, active and processing, with a block whose event lists have room enough that
// pushing to them never allocates, and a transport with a tempo.
struct ProcessingModule {
    std::shared_ptr<host::ClapModule> module = host::ClapModule::load(POLYMOBBET_MODULE_PATH);
    host::HostedPlugin plugin{module, host::FakeHostOptions{host::HOST_EXT_ALL, nullptr}};
    Block block{FRAMES};
    clap_event_transport transport{};

    ProcessingModule() {
        block.in.reserve(64, 4096);
        block.out.reserve(4096, 1 << 20);
        transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        transport.flags = CLAP_TRANSPORT_HAS_TEMPO;
        transport.tempo = 133;
        block.process.transport = &transport;
    }
    void start() {
        plugin.activate(48000, 1, FRAMES);
        const clap_plugin* p = plugin.plugin();
        ASSERT_TRUE(p->start_processing(p));
    }
};

TEST(AudioThread, ProcessAndFlushNeitherAllocateNorLock) {
    ProcessingModule rig;
    host::HostedPlugin& plugin = rig.plugin;
    const auto saved = plugin.save_state();
    rig.start();
    const clap_plugin* p = plugin.plugin();
    Block& block = rig.block;

    const auto run = [&](uint32_t blocks, bool count) {
        for (uint32_t b = 0; b < blocks; ++b) {
            fill_events(block.in, b, FRAMES);
            block.out.clear();
            if (b % 25 == 10) plugin.load_state(saved);  // main thread: a whole-value replacement
            std::optional<Counting> scope;
            if (count) scope.emplace();
            EXPECT_EQ(p->process(p, &block.process), CLAP_PROCESS_CONTINUE);
            if (b % 10 == 3) plugin.params()->flush(p, block.in.clap(), block.out.clap());
            const uint64_t a = allocations, l = locks;
            scope.reset();
            if (count) {
                ASSERT_EQ(a, 0u) << "block " << b;
                ASSERT_EQ(l, 0u) << "block " << b;
            }
        }
    };
    run(64, false);  // warm-up
    run(400, true);
    p->stop_processing(p);
    // The counters do see what the module allocates: a state load reads the record into memory.
    {
        Counting scope;
        plugin.load_state(saved);
        EXPECT_GT(allocations.load(), 0u);
    }
}

// Every effect and the limiter switched at every block, in changing combinations, with notes
// sounding and the transport's tempo moving: the stages wake, fade and sleep without an
// allocation or a lock, and the output stays finite.
TEST(AudioThread, EffectsSwitchedEveryBlockNeitherAllocateNorLock) {
    ProcessingModule rig;
    rig.start();
    const clap_plugin* p = rig.plugin.plugin();
    Block& block = rig.block;
    clap_event_transport& transport = rig.transport;
    const uint32_t switches[] = {CHORUS_ON, DELAY_ON, REVERB_ON, LIMIT, DELAY_SYNC};
    for (uint32_t b = 0; b < 600; ++b) {
        block.in.clear();
        block.out.clear();
        transport.tempo = 60.0 + (b % 7) * 30.0;
        for (uint32_t i = 0; i < std::size(switches); ++i)
            block.in.push_event(
                param_event(param_id(switches[i]), ((b >> i) ^ (b * 7 >> 3)) & 1u, i * 9));
        block.in.push_event(param_event(param_id(DELAY_TIME), 0.01 + (b % 13) * 0.15, 40));
        if (b % 3 == 0)
            block.in.push_event(
                note_event(CLAP_EVENT_NOTE_ON, 50, static_cast<int16_t>(40 + b % 40), 0.9));
        if (b % 3 == 2)
            block.in.push_event(
                note_event(CLAP_EVENT_NOTE_OFF, 70, static_cast<int16_t>(40 + (b - 2) % 40)));
        const bool count = b >= 20;
        std::optional<Counting> scope;
        if (count) scope.emplace();
        EXPECT_EQ(p->process(p, &block.process), CLAP_PROCESS_CONTINUE);
        const uint64_t a = allocations, l = locks;
        scope.reset();
        if (count) {
            ASSERT_EQ(a, 0u) << "block " << b;
            ASSERT_EQ(l, 0u) << "block " << b;
        }
        for (uint32_t t = 0; t < FRAMES; ++t) {
            ASSERT_TRUE(std::isfinite(block.left[t]) && std::isfinite(block.right[t]))
                << "block " << b;
        }
    }
    p->stop_processing(p);
}

uint64_t thread_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<uint64_t>(usage.ru_minflt) + static_cast<uint64_t>(usage.ru_majflt);
}

// process() takes no page fault from the first block after activate, with every effect on and a
// chord that changes as it plays, until the delay has written its whole 4 s ring. A first
// activation, played and deactivated, brings in what is not the engine's: the module's code, this
// thread's stack and the block's buffers. The second builds a new engine, whose effect rings are
// fresh pages: without the prefault in activate its first block faults them in.
TEST(AudioThread, ProcessTakesNoPageFaultFromTheFirstBlockAfterActivate) {
    ProcessingModule rig;
    host::HostedPlugin& plugin = rig.plugin;
    const host::ParamSetting effects[] = {{param_id(CHORUS_ON), 1.0},
                                          {param_id(DELAY_ON), 1.0},
                                          {param_id(REVERB_ON), 1.0},
                                          {param_id(LIMIT), 1.0}};
    plugin.apply_settings(effects);
    const clap_plugin* p = plugin.plugin();
    Block& block = rig.block;
    const auto play = [&](uint32_t blocks, bool count) {
        int root = 0;  // of the chord sounding, none at first
        for (uint32_t b = 0; b < blocks; ++b) {
            block.in.clear();
            block.out.clear();
            if (b % 24 == 0) {
                for (const int k : {0, 4, 7}) {
                    if (root != 0)
                        block.in.push_event(
                            note_event(CLAP_EVENT_NOTE_OFF, 0, static_cast<int16_t>(root + k)));
                }
                root = 40 + static_cast<int>((b / 24) % 30);
                for (const int k : {0, 4, 7})
                    block.in.push_event(
                        note_event(CLAP_EVENT_NOTE_ON, 0, static_cast<int16_t>(root + k), 0.8));
            }
            const uint64_t before = thread_faults();
            const clap_process_status status = p->process(p, &block.process);
            const uint64_t faults = thread_faults() - before;
            ASSERT_EQ(status, CLAP_PROCESS_CONTINUE) << "block " << b;
            if (count) {
                ASSERT_EQ(faults, 0u) << "block " << b;
            }
        }
    };
    rig.start();
    play(64, false);
    p->stop_processing(p);
    plugin.deactivate();

    // The count sees a fresh page written on this thread.
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    const uint64_t before = thread_faults();
    *static_cast<volatile char*>(page) = 1;
    EXPECT_GE(thread_faults() - before, 1u);
    munmap(page, 4096);

    rig.start();
    constexpr uint32_t DELAY_RING_BLOCKS = (1u << 18) / FRAMES;  // 4 s at 48 kHz, to a power of 2
    play(DELAY_RING_BLOCKS + 16, true);
    p->stop_processing(p);
}

// A host that does nothing on its side that the counters would see: its log copies into a fixed
// buffer, its callback request counts.
class QuietHost {
public:
    explicit QuietHost(bool with_log) : with_log_(with_log) {
        host_.clap_version = CLAP_VERSION_INIT;
        host_.host_data = this;
        host_.name = "quiet";
        host_.vendor = "";
        host_.url = "";
        host_.version = "1";
        host_.get_extension = [](const clap_host* h, const char* id) -> const void* {
            const QuietHost& self = *static_cast<const QuietHost*>(h->host_data);
            return self.with_log_ && std::strcmp(id, CLAP_EXT_LOG) == 0 ? &self.log_ : nullptr;
        };
        host_.request_restart = [](const clap_host*) {};
        host_.request_process = [](const clap_host*) {};
        host_.request_callback = [](const clap_host* h) {
            ++static_cast<QuietHost*>(h->host_data)->callbacks;
        };
        log_.log = [](const clap_host* h, clap_log_severity, const char* msg) {
            QuietHost& self = *static_cast<QuietHost*>(h->host_data);
            std::strncpy(self.last_log, msg, sizeof self.last_log - 1);
            ++self.logs;
        };
    }
    const clap_host* clap() const { return &host_; }

    std::atomic<uint32_t> callbacks{0};
    std::atomic<uint32_t> logs{0};
    char last_log[1024] = {};

private:
    bool with_log_;
    clap_host host_{};
    clap_host_log log_{};
};

// Counts what one call makes on this thread.
template <typename F>
std::pair<uint64_t, uint64_t> counted(F&& call) {
    Counting scope;
    call();
    return {allocations.load(), locks.load()};
}

// The refusals and the bad-buffer answers of the audio-thread calls, with and without the host's
// log (without it, the report waits for the main-thread callback instead of going to stderr).
TEST(AudioThread, RefusalsAndBadBuffersNeitherAllocateNorLock) {
    auto module = host::ClapModule::load(POLYMOBBET_MODULE_PATH);
    for (const bool with_log : {true, false}) {
        QuietHost host(with_log);
        const clap_plugin* p =
            module->factory().create_plugin(&module->factory(), host.clap(), PLUGIN_ID);
        ASSERT_NE(p, nullptr);
        Block block(64);
        const auto expect_quiet = [&](const char* what, auto call) {
            const auto [a, l] = counted(call);
            EXPECT_EQ(a, 0u) << what << (with_log ? " with log" : " without log");
            EXPECT_EQ(l, 0u) << what << (with_log ? " with log" : " without log");
        };
        // Not yet initialised.
        expect_quiet("process before init",
                     [&] { EXPECT_EQ(p->process(p, &block.process), CLAP_PROCESS_ERROR); });
        expect_quiet("get_extension before init",
                     [&] { EXPECT_EQ(p->get_extension(p, CLAP_EXT_PARAMS), nullptr); });
        ASSERT_TRUE(p->init(p));
        const auto* params =
            static_cast<const clap_plugin_params*>(p->get_extension(p, CLAP_EXT_PARAMS));
        // Initialised, not active.
        expect_quiet("process while inactive",
                     [&] { EXPECT_EQ(p->process(p, &block.process), CLAP_PROCESS_ERROR); });
        expect_quiet("start_processing while inactive",
                     [&] { EXPECT_FALSE(p->start_processing(p)); });
        expect_quiet("reset while inactive", [&] { p->reset(p); });
        // Active, with bad data.
        ASSERT_TRUE(p->activate(p, 48000, 1, 64));
        ASSERT_TRUE(p->start_processing(p));
        expect_quiet("no process data",
                     [&] { EXPECT_EQ(p->process(p, nullptr), CLAP_PROCESS_ERROR); });
        block.output.data32 = nullptr;
        expect_quiet("no buffers",
                     [&] { EXPECT_EQ(p->process(p, &block.process), CLAP_PROCESS_ERROR); });
        double* wide[2] = {nullptr, nullptr};
        block.output.data64 = wide;
        expect_quiet("f64 buffers",
                     [&] { EXPECT_EQ(p->process(p, &block.process), CLAP_PROCESS_ERROR); });
        block.output.data64 = nullptr;
        block.output.data32 = block.channels;
        block.channels[1] = nullptr;
        expect_quiet("a missing channel",
                     [&] { EXPECT_EQ(p->process(p, &block.process), CLAP_PROCESS_ERROR); });
        block.channels[1] = block.right.data();
        expect_quiet("a good block",
                     [&] { EXPECT_EQ(p->process(p, &block.process), CLAP_PROCESS_CONTINUE); });
        expect_quiet("flush while active",
                     [&] { params->flush(p, block.in.clap(), block.out.clap()); });

        // The log is looked up at init: after it, reports go there. Before it (and without a log)
        // the first report waited; the main-thread callback writes it out.
        EXPECT_EQ(host.logs.load() > 0, with_log);
        EXPECT_GT(host.callbacks.load(), 0u);
        ::testing::internal::CaptureStderr();
        p->on_main_thread(p);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "process refused: uninitialised\n");
        p->stop_processing(p);
        p->deactivate(p);
        p->destroy(p);
    }
}

// An exception caught at the audio-thread boundary is reported without an allocation of its own:
// the only one is the throw's.
TEST(AudioThread, CaughtExceptionsAreReportedWithoutAllocating) {
    struct Boom : std::exception {
        const char* what() const noexcept override { return "boom"; }
    };
    const auto [thrown, thrown_locks] = counted([] {
        try {
            throw Boom{};
        } catch (const std::exception&) {
        }
    });
    for (const bool with_log : {true, false}) {
        QuietHost host(with_log);
        entry_init("");
        const clap_plugin* plugin = factory()->create_plugin(factory(), host.clap(), PLUGIN_ID);
        ASSERT_TRUE(plugin->init(plugin));
        const auto* instance = tessiline::clap::PluginInstance::from(plugin);
        const auto [a, l] = counted([&] {
            const auto status = tessiline::clap::guarded(
                instance, "process", static_cast<clap_process_status>(CLAP_PROCESS_ERROR),
                []() -> clap_process_status { throw Boom{}; }, tessiline::clap::CallThread::Audio);
            EXPECT_EQ(status, CLAP_PROCESS_ERROR);
        });
        EXPECT_EQ(a, thrown) << (with_log ? "with log" : "without log");
        EXPECT_EQ(l, thrown_locks);
        if (with_log) {
            EXPECT_STREQ(host.last_log, "process: boom");
        } else {
            ::testing::internal::CaptureStderr();
            plugin->on_main_thread(plugin);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "process: boom\n");
        }
        plugin->destroy(plugin);
        entry_deinit();
    }
}

}  // namespace
}  // namespace polymobbet::testing
