#pragma once
// Objects made once per thread (reached through a thread_local pointer) that live until the
// module, or the program, that made them unloads. A thread_local object with a destructor would
// be destroyed when its thread ends instead, and so the C library keeps a module that made one
// loaded for as long as the thread lives: on the host's main thread, until the host exits. These
// leave nothing behind that points into the module once it unloads. An object whose thread ended
// stays until then; only the host's main thread draws.
#include <memory>
#include <type_traits>
#include <utility>

namespace tessiline::base {

// Any thread. Takes `object`, destroyed when the module unloads.
void keep_until_unload(std::shared_ptr<void> object);

// Any thread. The same for an object of type T, which it returns.
template <typename T>
T& keep_until_unload(std::unique_ptr<T> object) {
    T& kept = *object;
    keep_until_unload(std::shared_ptr<void>(std::move(object)));
    return kept;
}

// One object per thread, for the one place that declares it a `thread_local` variable: the
// variable is the key, so two places that want a T each declare their own and never share one
// by accident. It holds a pointer alone, so the thread's end destroys nothing.
template <typename T>
class PerThread {
public:
    constexpr PerThread() = default;

    // Any thread. The calling thread's T, made by `make()` (a std::unique_ptr<T>) on the
    // thread's first call and kept until the module unloads.
    template <typename Make>
    T& get(Make&& make) {
        if (!object_) object_ = &keep_until_unload(make());
        return *object_;
    }

private:
    T* object_ = nullptr;
};
static_assert(std::is_trivially_destructible_v<PerThread<int>>);

}  // namespace tessiline::base
