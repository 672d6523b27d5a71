#pragma once
// Decoded images by name, shared by every image that names them. Nothing in the product loads
// named images (its art is all embedded); the cache keeps the requests and a generation that a
// loader advances when it provides an image. GUI thread: one cache per thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tessiline-text/src/pixmap.hpp"

namespace tessiline::core {

class AssetCache {
public:
    // The calling thread's cache, made on first use.
    static AssetCache& thread_default();

    std::optional<text::Pixmap> get(std::string_view name) const;
    // Queues the name unless it was requested before.
    void request(std::string_view name);
    // Stores a decoded image and advances the generation, so provisional pixmaps are remade.
    void provide(std::string_view name, text::Pixmap pixmap);

    uint64_t generation() const { return generation_; }
    const std::vector<std::string>& queue() const { return queue_; }

private:
    std::unordered_map<std::string, text::Pixmap> images_;
    std::vector<std::string> queue_;
    std::unordered_set<std::string> requested_;
    uint64_t generation_ = 0;
};

}  // namespace tessiline::core
