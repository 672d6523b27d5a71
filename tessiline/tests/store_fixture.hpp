#pragma once
// A preset store for tests that forwards every operation to a memory store; a test overrides
// only what it changes (a listing that shows more, a name taken by another writer, ...). And a
// library text of a given size.
#include <cstddef>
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
    Outcome<StoredPreset> read(const PresetId& id) const override { return inner.read(id); }
    Outcome<SaveResult> write(const PresetId& id, std::string_view text, SaveMode how) override {
        return inner.write(id, text, how);
    }
    Status delete_preset(const PresetId& id) override { return inner.delete_preset(id); }
    Status rename_preset(const PresetId& id, std::string_view name) override {
        return inner.rename_preset(id, name);
    }
    Status move_preset(const PresetId& id, const std::optional<std::string>& folder) override {
        return inner.move_preset(id, folder);
    }
    Status create_folder(std::string_view name) override { return inner.create_folder(name); }
    Status rename_folder(std::string_view a, std::string_view b) override {
        return inner.rename_folder(a, b);
    }
    Status delete_folder(std::string_view name) override { return inner.delete_folder(name); }
    uint64_t change_stamp() const override { return inner.change_stamp(); }

    MemoryPresetStore inner;
};

// A library of exactly `bytes` bytes: "Bass/Small", then "Big", whose comment line fills it up.
// No product line, so any editor imports it.
inline std::string sized_library(size_t bytes) {
    const std::string head =
        "# tessiline preset library\nlibrary = 1\n\n[Bass/Small]\nname = Small\n\n[Big]\nname = "
        "Big\n# ";
    return head + std::string(bytes - head.size() - 1, 'x') + "\n";
}

}  // namespace tessiline::testing
