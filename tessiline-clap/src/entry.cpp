/*
 * Keeps the process's one CLAP plug-in factory and descriptor, built from a PluginDefinition and
 * counted across init and deinit calls. entry_init fills the slot on its first call and counts
 * later calls; entry_deinit counts down and empties the slot on the last. entry_get_factory also
 * fills the slot when it is empty. The factory callbacks read the slot without the lock, through
 * the present flag, which is stored with release order only after the slot is filled.
 */
#include "tessiline-clap/src/entry.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

#include "tessiline-clap/src/instance.hpp"

namespace tessiline::clap {
namespace {

// Process-wide state. The descriptor has static storage; deinit only empties the slot.
struct EntryState {
    std::mutex lock;
    uint64_t init_count = 0;
    // Once a fill has thrown, every later init and get_factory fails and deinit does nothing.
    bool broken = false;
    // Read by the factory callbacks without the lock; the lock guards every other field.
    std::atomic<bool> present{false};
    const PluginDefinition* definition = nullptr;
    clap_plugin_descriptor descriptor{};
    clap_plugin_factory factory{};
};

EntryState& state() {
    static EntryState s;
    return s;
}

uint32_t factory_count(const clap_plugin_factory*) { return 1; }

const clap_plugin_descriptor* factory_descriptor(const clap_plugin_factory*, uint32_t index) {
    EntryState& s = state();
    // Only index 0 exists, and only while the slot is filled.
    if (index != 0 || !s.present.load(std::memory_order_acquire)) return nullptr;
    return &s.descriptor;
}

// Before init a plug-in may not ask the host for its log: these failures go to stderr.
const clap_plugin* factory_create(const clap_plugin_factory*, const clap_host* host,
                                  const char* plugin_id) {
    try {
        EntryState& s = state();
        if (!s.present.load(std::memory_order_acquire)) return nullptr;
        if (!host) {
            std::fprintf(stderr, "%s: create_plugin was given no host\n", s.descriptor.id);
            return nullptr;
        }
        // Only the descriptor's own id creates an instance.
        if (!plugin_id || std::strcmp(plugin_id, s.descriptor.id) != 0) return nullptr;
        return create_plugin_instance(*s.definition, &s.descriptor, host);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "create_plugin failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "create_plugin failed\n");
    }
    return nullptr;
}

// Under the lock.
void fill_slot(EntryState& s, const PluginDefinition& definition) {
    s.definition = &definition;
    s.descriptor = clap_plugin_descriptor{};
    s.descriptor.clap_version = CLAP_VERSION_INIT;
    s.descriptor.id = definition.id;
    s.descriptor.name = definition.name;
    s.descriptor.vendor = definition.vendor;
    // Unused descriptor strings are empty, not null.
    s.descriptor.url = "";
    s.descriptor.manual_url = "";
    s.descriptor.support_url = "";
    s.descriptor.version = definition.version;
    s.descriptor.description = "";
    s.descriptor.features = definition.features;
    s.factory.get_plugin_count = factory_count;
    s.factory.get_plugin_descriptor = factory_descriptor;
    s.factory.create_plugin = factory_create;
    s.init_count = 1;
    // This release store pairs with the acquire loads in the factory callbacks, so a reader that
    // sees true also sees the descriptor and factory filled.
    s.present.store(true, std::memory_order_release);
}

}  // namespace

bool entry_init(const PluginDefinition& definition, const char*) {
    EntryState& s = state();
    try {
        std::lock_guard guard(s.lock);
        if (s.broken) return false;
        try {
            // A relaxed load is enough here because the lock orders it against every writer.
            if (!s.present.load(std::memory_order_relaxed))
                fill_slot(s, definition);
            else
                ++s.init_count;
            return true;
        } catch (...) {
            s.broken = true;
            return false;
        }
    } catch (...) {
        return false;
    }
}

void entry_deinit(const PluginDefinition&) {
    EntryState& s = state();
    try {
        std::lock_guard guard(s.lock);
        if (s.broken || !s.present.load(std::memory_order_relaxed)) return;
        // When the last counted init is undone, the slot empties, and a later init fills it again.
        if (s.init_count <= 1) {
            s.present.store(false, std::memory_order_release);
            s.init_count = 0;
        } else {
            --s.init_count;
        }
    } catch (...) {
    }
}

const void* entry_get_factory(const PluginDefinition& definition, const char* factory_id) {
    if (!factory_id) return nullptr;
    EntryState& s = state();
    try {
        std::lock_guard guard(s.lock);
        if (s.broken) return nullptr;
        try {
            // Filling here sets the count to 1, so an entry_init that comes after it raises the
            // count to 2.
            if (!s.present.load(std::memory_order_relaxed)) fill_slot(s, definition);
        } catch (...) {
            s.broken = true;
            return nullptr;
        }
        // The slot is filled before the id is compared, so even an unknown id fills it.
        if (std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
        return &s.factory;
    } catch (...) {
        return nullptr;
    }
}

// Declared for the tests by EntryProbe (tessiline-clap/tests/entry_probe.hpp).
bool entry_has_descriptor() { return state().present.load(std::memory_order_acquire); }

}  // namespace tessiline::clap
