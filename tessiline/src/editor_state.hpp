#pragma once
// The editor's per-instance state. It lives from plug-in init to destroy, whether the editor
// window is open or not, and is reached only on the main thread through a SharedCell.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tessiline-bridge/src/native.hpp"
#include "tessiline-model/src/model.hpp"
#include "tessiline-model/src/param.hpp"

namespace tessiline {

using StringPairs = std::vector<std::pair<std::string, std::string>>;

class EditorState {
public:
    // Main thread.
    EditorState(std::span<const model::ParamSpec> table, std::unique_ptr<bridge::EditorLink> link,
                std::string product_name, std::string product_version);

    model::ParamModel& model() { return model_; }
    const model::ParamModel& model() const { return model_; }
    bridge::EditorLink& link() { return *link_; }
    const std::string& product_name() const { return product_name_; }
    const std::string& product_version() const { return product_version_; }

    // Main thread. Forwards the model's new change records to the bridge, except the host's own.
    void flush_edits();
    // Main thread. Takes the values the host changed into the model, then flushes.
    void pull_link_changes();
    // Main thread. A loaded state: values into the model (as the host's), then the whole
    // vector replaces the bridge's editor-side values.
    void load_values(std::span<const std::pair<uint32_t, float>> index_values);

    // Main thread. One editor gesture (begin, set, end) on a parameter, then a flush.
    void set_param(uint32_t index, float plain);
    bool undo();
    bool redo();

    // Main thread. The string pairs saved beside the values in the plug-in state.
    StringPairs save_extras() const;
    void restore_extras(const StringPairs& pairs);

    // Main thread. Takes and clears the flag that edits went out since the last take.
    bool take_edits_pending() { return std::exchange(edits_pending_, false); }
    bool edits_pending() const { return edits_pending_; }
    bool modified() const { return modified_; }

    // The faceplate's logical size in points.
    std::pair<float, float> base_size() const { return {BASE_WIDTH, BASE_HEIGHT}; }
    static constexpr float BASE_WIDTH = 842.0f;
    static constexpr float BASE_HEIGHT = 448.0f;

private:
    model::ParamModel model_;
    std::unique_ptr<bridge::EditorLink> link_;
    std::string product_name_;
    std::string product_version_;
    uint64_t link_cursor_ = 0;
    bool edits_pending_ = false;
    bool modified_ = false;
    bool loading_ = false;
};

}  // namespace tessiline
