#include "tessiline-base/src/per_thread.hpp"

#include <mutex>
#include <vector>

namespace tessiline::base {
namespace {

// Destroyed with the module's other statics, when it unloads or the program ends.
struct Kept {
    std::mutex lock;
    std::vector<std::shared_ptr<void>> objects;
};

Kept& kept() {
    static Kept k;
    return k;
}

}  // namespace

void keep_until_unload(std::shared_ptr<void> object) {
    Kept& k = kept();
    std::lock_guard guard(k.lock);
    k.objects.push_back(std::move(object));
}

}  // namespace tessiline::base
