// Counts heap allocations and mutex locks made on the audio thread by the real module during
// process() and flush(). The counters sit in this program, which interposes malloc and
// pthread_mutex_lock for every library it loads, the module included.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

#include "clap-abi/src/clap_abi.hpp"
#include "src/tests/plugin_fixture.hpp"
#include "tools/host/src/clap_module.hpp"
#include "tools/host/src/hosted_plugin.hpp"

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

TEST(AudioThread, ProcessAndFlushNeitherAllocateNorLock) {
    auto module = host::ClapModule::load(POLYMOBBET_MODULE_PATH);
    host::HostedPlugin plugin(module, host::FakeHostOptions{host::HOST_EXT_ALL, nullptr});
    const auto saved = plugin.save_state();
    constexpr uint32_t FRAMES = 256;
    plugin.activate(48000, 1, FRAMES);
    const clap_plugin* p = plugin.plugin();
    ASSERT_TRUE(p->start_processing(p));

    Block block(FRAMES);
    block.in.reserve(64, 4096);
    block.out.reserve(4096, 1 << 20);
    clap_event_transport transport{};
    transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO;
    transport.tempo = 133;
    block.process.transport = &transport;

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

}  // namespace
}  // namespace polymobbet::testing
