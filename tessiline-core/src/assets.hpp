#pragma once
// Decoded images by name, shared by every image that names them. Nothing in the product loads
// named images (its art is all embedded); the cache keeps the requests and a generation that a
// loader advances when it provides an image. GUI thread: one cache per thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tessiline-text/src/pixmap.hpp"

namespace tessiline::core {

class AssetCache {
public:
    // The calling thread's cache, made on first use; it stays until the module unloads.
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

// Embedded images as decoded once for the module: every ScaledImage of every instance and
// editor, at every zoom, shares the pixmap the first decode of those bytes made, found by the
// bytes' contents, and it stays until the module unloads (at most the skin's decoded size). The
// pixmaps are read, never drawn into. Any thread.
//
// The shared pixmap of the bytes, else decode()'s result, kept when it is not null.
text::Pixmap decoded_once(std::span<const unsigned char> bytes,
                          const std::function<text::Pixmap()>& decode);
// Drops every shared pixmap (benchmarks of a first frame in a fresh process).
void forget_decoded_images();

}  // namespace tessiline::core
