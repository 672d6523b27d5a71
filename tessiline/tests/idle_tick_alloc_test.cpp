// Counts the allocations of an idle editor tick. The program's operator new is replaced, and it
// counts only while a test asks it to, on the test's own thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "tessiline/src/presets.hpp"
#include "tessiline/tests/view_access.hpp"
#include "tessiline/tests/view_fixture.hpp"

namespace {

thread_local bool counting = false;
thread_local size_t allocations = 0;

void* allocate(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms too, so every plain delete frees what malloc gave (a sanitizer's runtime
// has nothrow forms of its own that would not).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tessiline {
namespace {

using namespace testing;

struct Counted {
    Counted() {
        allocations = 0;
        counting = true;
    }
    ~Counted() { counting = false; }
    size_t count() const { return allocations; }
};

TEST(IdleTick, AllocatesNothingAndDamagesNothing) {
    {
        // The counter sees allocations at all (a direct call: new-expressions may be elided).
        Counted counted;
        ::operator delete(::operator new(16));
        ASSERT_EQ(counted.count(), 1u);
    }
    core::Layout layout = small_layout();
    StateRig rig(layout, small_bindings());
    rig.link->telemetry.emplace(0u);
    EditorState& state = *rig.state;
    EditorView view(state, core::FaceplateSource::create(&BACKGROUND));
    const text::Pixmap target(300, 200);

    // Warm up: a drag, a host change, a hover and a few ticks, so buffers have their sizes.
    const auto at = [&](ControlId id) { return centre_of(layout, id); };
    view.handle_input(state, {0, core::InputEvent::Press{{}, at(C_CUT), {}}});
    view.handle_input(state, {5, core::InputEvent::Move{{}, {at(C_CUT).x, at(C_CUT).y - 20}}});
    view.handle_input(state, {9, core::InputEvent::Release{{}, {at(C_CUT).x, 0}, {}}});
    rig.link->host_changes = {{PAN, 0.5f}};
    view.handle_input(state, {10, core::InputEvent::Move{{}, {290, 190}}});
    for (int i = 1; i <= 8; ++i) view.tick(state, 16.0 * i);
    view.render(state, target);
    ASSERT_FALSE(view.has_damage());

    for (int i = 9; i < 40; ++i) {
        size_t n = 0;
        {
            Counted counted;
            view.tick(state, 16.0 * i);
            n = counted.count();
        }
        EXPECT_EQ(n, 0u) << "tick " << i;
        EXPECT_FALSE(view.has_damage()) << "tick " << i;
    }
    EXPECT_TRUE(view.render(state, target).empty());
}

// The open preset browser checks the editor's preset and, twice a second, the store's change
// stamp; while nothing changes, neither costs an allocation or damage.
TEST(IdleTick, WithTheBrowserOpenAllocatesNothingAndDamagesNothing) {
    static const FactoryPreset FACTORY[] = {{"Bass", "Deep", "name = Deep\n"}};
    core::Layout layout = small_layout();
    StateRig rig(layout, small_bindings());
    EditorState& state = *rig.state;
    auto store = std::make_unique<MemoryPresetStore>();
    ASSERT_TRUE(store->save(PresetId("Pads", "Warm"), "name = Warm\n"));
    state.set_presets(std::move(store), FACTORY);
    EditorView view(state, core::FaceplateSource::create(&BACKGROUND));
    const text::Pixmap target(300, 200);
    view.push_modal(state, state.open_browser());
    for (int i = 1; i <= 8; ++i) view.tick(state, 16.0 * i);
    view.render(state, target);
    ASSERT_FALSE(view.has_damage());

    for (int i = 9; i < 80; ++i) {  // past two polls
        size_t n = 0;
        {
            Counted counted;
            view.tick(state, 16.0 * i);
            n = counted.count();
        }
        EXPECT_EQ(n, 0u) << "tick " << i;
        EXPECT_FALSE(view.has_damage()) << "tick " << i;
    }
}

}  // namespace
}  // namespace tessiline
