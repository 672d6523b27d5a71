/*
 * Keeps two image stores: a per-thread AssetCache of pixmaps by name, with a request queue that
 * holds each name once and a generation counter, and one process-wide map from a hash of encoded
 * bytes to the pixmap decoded from them, guarded by a mutex.
 */
#include "tessiline-core/src/assets.hpp"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "tessiline-base/src/per_thread.hpp"

namespace tessiline::core {

AssetCache& AssetCache::thread_default() {
    thread_local base::PerThread<AssetCache> cache;
    return cache.get([] { return std::make_unique<AssetCache>(); });
}

std::optional<text::Pixmap> AssetCache::get(std::string_view name) const {
    // The name is copied into a std::string because the map is keyed by std::string; an unknown
    // name gives nullopt.
    const auto it = images_.find(std::string(name));
    if (it == images_.end()) return std::nullopt;
    return it->second;
}

void AssetCache::request(std::string_view name) {
    // requested_ keeps every name ever asked for, even after provide, so a name enters the queue
    // once, in first-request order.
    if (requested_.emplace(name).second) queue_.emplace_back(name);
}

void AssetCache::provide(std::string_view name, text::Pixmap pixmap) {
    images_[std::string(name)] = std::move(pixmap);
    ++generation_;
}

namespace {

// 64-bit FNV-1a over the words, then the tail: a few hundred kilobytes per image, once.
uint64_t content_hash(std::span<const unsigned char> bytes) {
    uint64_t h = 0xcbf29ce484222325u;
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t w;
        // memcpy reads each 8-byte word without needing it to be aligned; the length is mixed in
        // at the end.
        std::memcpy(&w, bytes.data() + i, 8);
        h = (h ^ w) * 0x100000001b3u;
    }
    for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 0x100000001b3u;
    return h ^ bytes.size();
}

struct DecodedImages {
    std::mutex lock;
    std::unordered_map<uint64_t, text::Pixmap> images;
};

DecodedImages& decoded_images() {
    static DecodedImages images;
    return images;
}

}  // namespace

text::Pixmap decoded_once(std::span<const unsigned char> bytes,
                          const std::function<text::Pixmap()>& decode) {
    const uint64_t key = content_hash(bytes);
    DecodedImages& shared = decoded_images();
    {
        std::lock_guard guard(shared.lock);
        if (const auto it = shared.images.find(key); it != shared.images.end()) return it->second;
    }
    text::Pixmap image = decode();
    if (image) {
        std::lock_guard guard(shared.lock);
        shared.images.emplace(key, image);
    }
    return image;
}

void forget_decoded_images() {
    DecodedImages& shared = decoded_images();
    std::lock_guard guard(shared.lock);
    shared.images.clear();
}

}  // namespace tessiline::core
