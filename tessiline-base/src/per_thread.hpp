#pragma once
// Objects made once per thread (a thread_local pointer at the call site) that live until the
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

}  // namespace tessiline::base
