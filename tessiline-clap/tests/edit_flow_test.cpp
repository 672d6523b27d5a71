// The edit flow end to end without a window: input through the editor view, the real parameter
// bridge, and the host link's idle flush into a recording host queue.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tessiline-clap/src/link.hpp"
#include "tessiline-clap/tests/host_queue.hpp"
#include "tessiline/tests/view_fixture.hpp"

namespace tessiline::clap {
namespace {

using namespace tessiline::testing;
using clap::testing::HostEvent;

// Drives the editor view with synthetic presses, moves, wheels and releases, lets the host link's
// idle flush carry the resulting edits to a recording host queue, and compares what the queue got
// with expected events. The three helpers build those expected events for a row of TABLE, with
// value zero on gesture events.
HostEvent begin(uint32_t index) { return {CLAP_EVENT_PARAM_GESTURE_BEGIN, TABLE[index].id, 0.0}; }
HostEvent value(uint32_t index, float v) { return {CLAP_EVENT_PARAM_VALUE, TABLE[index].id, v}; }
HostEvent end(uint32_t index) { return {CLAP_EVENT_PARAM_GESTURE_END, TABLE[index].id, 0.0}; }

struct EditFlow : ::testing::Test {
    core::Layout layout = small_layout();
    std::unique_ptr<EditorState> state;
    std::optional<HostLink> host_link;
    std::unique_ptr<EditorView> view;
    clap::testing::RecordingQueue host;
    double now = 0;

    EditFlow() {
        auto [editor_end, audio_end] =
            bridge::ParamBridge::create(model::default_values(TABLE), 1024, 0);
        state =
            std::make_unique<EditorState>(layout, TABLE, small_bindings(), std::move(editor_end));
        host_link.emplace(std::move(audio_end));
        view = std::make_unique<EditorView>(*state, core::FaceplateSource::create(&BACKGROUND));
        // The constructor's own flush may send events; taking them here leaves every test starting
        // with an empty record.
        flush();
        host.take();
    }
    // Each event is stamped 5 later than the one before it, so event times always increase.
    void input(core::InputEvent::Data data) { view->handle_input(*state, {now += 5, data}); }
    void flush() { host_link->flush_idle(TABLE, &host.out); }
};

TEST_F(EditFlow, TheHostSeesOneBeginTheValuesAndOneEndForADrag) {
    const core::Point c = centre_of(layout, C_CUT);
    input(core::InputEvent::Press{{}, c, {}});
    input(core::InputEvent::Move{{}, {c.x, c.y - 5}});
    input(core::InputEvent::Move{{}, {c.x, c.y - 25}});
    input(core::InputEvent::Release{{}, {c.x, c.y - 25}, {}});
    EXPECT_TRUE(state->take_edits_pending());
    flush();
    // From CUT's default of 0.5, moving up 5 and then 25 gives 0.525 and 0.625, which is 0.005 per
    // unit of upward travel; both moves fall inside one begin and end.
    EXPECT_EQ(host.take(), (std::vector<HostEvent>{begin(CUT), value(CUT, 0.525f),
                                                   value(CUT, 0.625f), end(CUT)}));
    EXPECT_EQ(host_link->bridge().processor_value(CUT), 0.625f);

    // Undo is a gesture of its own.
    EXPECT_TRUE(state->undo());
    flush();
    // Undo restores 0.5 and reaches the host with no input event at all.
    EXPECT_EQ(host.take(), (std::vector<HostEvent>{begin(CUT), value(CUT, 0.5f), end(CUT)}));
}

TEST_F(EditFlow, AHostChangeReachesTheControlsAndNothingGoesBack) {
    host_link->set_from_host(GAIN, 1.5f);
    // The host's value reaches the editor only through this tick, and it arrives as a model change
    // rather than an edit: nothing is pending, nothing can be undone, and nothing is sent back.
    view->tick(*state, 16);
    EXPECT_EQ(state->model().value(GAIN), 1.5f);
    EXPECT_FALSE(state->edits_pending());
    flush();
    EXPECT_TRUE(host.take().empty());
    EXPECT_FALSE(state->undo());
    EXPECT_FALSE(state->presets().modified());
}

TEST_F(EditFlow, AStateLoadReachesTheAudioSideWithoutHostEvents) {
    const std::pair<uint32_t, float> pairs[] = {{CUT, 0.75f}};
    state->load_values(pairs);
    flush();
    EXPECT_TRUE(host.take().empty());
    EXPECT_EQ(host_link->bridge().processor_value(CUT), 0.75f);
}

TEST_F(EditFlow, AWheelAndAToggleClickAreOneGestureEach) {
    input(core::InputEvent::Wheel{{}, centre_of(layout, C_CUT), {0, 2}});
    const core::Point toggle = centre_of(layout, C_ON);
    input(core::InputEvent::Press{{}, toggle, {}});
    input(core::InputEvent::Release{{}, toggle, {}});
    flush();
    // Two wheel steps move CUT from 0.5 to 0.52, and the click turns ON to 1.0; each change gets
    // its own begin and end.
    EXPECT_EQ(host.take(), (std::vector<HostEvent>{begin(CUT), value(CUT, 0.52f), end(CUT),
                                                   begin(ON), value(ON, 1.0f), end(ON)}));
}

}  // namespace
}  // namespace tessiline::clap
