// Counts the allocations of an idle editor tick. The program's operator new is replaced, and it
// counts only while a test asks it to, on the test's own thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tessiline/src/presets.hpp"
#include "tessiline/src/table.hpp"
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

// Ticks 9 to 39 of a warmed-up view, each followed by the plug-in's look at whether the saved
// string pairs changed: none allocates, damages or changes anything.
void expect_idle_ticks(EditorView& view, EditorState& state, const text::Pixmap& target) {
    state.take_extras_changed();
    for (int i = 9; i < 40; ++i) {
        size_t n = 0;
        bool extras_changed = false;
        {
            Counted counted;
            view.tick(state, 16.0 * i);
            extras_changed = state.take_extras_changed();
            n = counted.count();
        }
        EXPECT_EQ(n, 0u) << "tick " << i;
        EXPECT_FALSE(view.has_damage()) << "tick " << i;
        EXPECT_FALSE(extras_changed) << "tick " << i;
    }
    EXPECT_TRUE(view.render(state, target).empty());
}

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
    // A preset identity longer than a short string holds: comparing it must not copy it.
    state.presets().set_name(std::string(40, 'n'));
    state.presets().set_comment(std::string(80, 'c'));
    for (int i = 1; i <= 8; ++i) view.tick(state, 16.0 * i);
    view.render(state, target);
    ASSERT_FALSE(view.has_damage());
    expect_idle_ticks(view, state, target);
}

TEST(IdleTick, AnOpenTableComparesItsValuesWithoutAllocatingOrDamaging) {
    core::Layout layout = small_layout();
    StateRig rig(layout, small_bindings());
    EditorState& state = *rig.state;
    EditorView view(state, core::FaceplateSource::create(&BACKGROUND));
    const text::Pixmap target(300, 200);
    std::vector<TableRow> rows(2);
    for (TableRow& row : rows) {
        row.cells = {TableCell::toggle(ON), TableCell::menu(WAVE), TableCell::slider(PAN)};
        row.inactive = [](const model::ParamModel& m) { return m.value(ON) < 0.5f; };
    }
    view.push_modal(state, std::make_unique<Table>(
                               core::Rect{10, 10, 200, 62},
                               std::vector<TableColumn>{{"On", 30}, {"Wave", 100}, {"Pan", 68}},
                               std::move(rows), state));
    // A host change shown by both rows, then a few ticks.
    rig.link->host_changes = {{PAN, 0.5f}};
    for (int i = 1; i <= 8; ++i) view.tick(state, 16.0 * i);
    view.render(state, target);
    ASSERT_FALSE(view.has_damage());
    expect_idle_ticks(view, state, target);
}

// The open preset browser checks the editor's preset every tick and the store's change stamp
// twice a second (a poll falls among the idle ticks); while nothing changes, neither costs an
// allocation or damage.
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
    expect_idle_ticks(view, state, target);
}

}  // namespace
}  // namespace tessiline
