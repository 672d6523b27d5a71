#pragma once
// A preset store for tests that forwards every operation to a memory store; a test overrides
// only what it changes (a listing that shows more, a name taken by another writer, ...).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessiline/src/presets.hpp"

namespace tessiline::testing {

class ForwardingStore : public PresetStore {
public:
    std::vector<PresetFolder> list() const override { return inner.list(); }
    std::optional<std::string> load(const PresetId& id) const override { return inner.load(id); }
    Status save(const PresetId& id, std::string_view text) override { return inner.save(id, text); }
    Status delete_preset(const PresetId& id) override { return inner.delete_preset(id); }
    Status create_folder(std::string_view name) override { return inner.create_folder(name); }
    Status rename_folder(std::string_view a, std::string_view b) override {
        return inner.rename_folder(a, b);
    }
    Status delete_folder(std::string_view name) override { return inner.delete_folder(name); }
    uint64_t change_stamp() const override { return inner.change_stamp(); }

    MemoryPresetStore inner;
};

}  // namespace tessiline::testing
