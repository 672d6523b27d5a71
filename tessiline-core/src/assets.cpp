#include "tessiline-core/src/assets.hpp"

#include <utility>

namespace tessiline::core {

AssetCache& AssetCache::thread_default() {
    thread_local AssetCache cache;
    return cache;
}

std::optional<text::Pixmap> AssetCache::get(std::string_view name) const {
    const auto it = images_.find(std::string(name));
    if (it == images_.end()) return std::nullopt;
    return it->second;
}

void AssetCache::request(std::string_view name) {
    if (requested_.emplace(name).second) queue_.emplace_back(name);
}

void AssetCache::provide(std::string_view name, text::Pixmap pixmap) {
    images_[std::string(name)] = std::move(pixmap);
    ++generation_;
}

}  // namespace tessiline::core
