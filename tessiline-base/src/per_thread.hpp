#pragma once
// Objects made once per thread (reached through a thread_local pointer) that live until the
// module, or the program, that made them unloads. A thread_local object with a destructor would
// be destroyed when its thread ends instead, and so the C library keeps a module that made one
// loaded for as long as the thread lives: on the host's main thread, until the host exits. These
// leave nothing behind that points into the module once it unloads. An object whose thread ended
// stays until then; only the host's main thread draws.
#include <memory>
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

// Any thread. The calling thread's T, made by `make()` (a std::unique_ptr<T>) on the thread's
// first call and kept until the module unloads. One object per thread and type.
template <typename T, typename Make>
T& per_thread(Make&& make) {
    thread_local T* object = nullptr;
    if (!object) object = &keep_until_unload(make());
    return *object;
}

}  // namespace tessiline::base
