/*
 * Tests LinkedFader, a fader that drives High Pass or Low Pass through widget events on a
 * ParamModel, with its partner parameter linked. With Fix on, moving one moves the other by the
 * same amount, and the move stops where either reaches the end of its range. With Stop on, one
 * pushes the other where they meet; with neither on, both move freely. Rig binds both faders to
 * one rectangle and sets the four parameters through a host handle, so each test starts from known
 * positions.
 */
#include "src/src/linked_fader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "src/src/param_table.hpp"

namespace polymobbet {
namespace {

using tessiline::core::ControlKind;
using tessiline::core::ControlSpec;
using tessiline::core::Modifiers;
using tessiline::core::WidgetEvent;
using tessiline::model::EditSource;
using tessiline::model::ParamModel;

// The faders' rectangle on the faceplate: a thumb of 9.6 and 75.21 points of travel.
constexpr tessiline::core::Rect FADER = {329, 98.1f, 16, 84.81f};
// Rectangle height less the thumb. A full travel spans 10 units of value here, so TRAVEL / 10
// moves one unit.
constexpr float TRAVEL = 84.81f - 9.6f;

struct Rig {
    ParamModel model{param_table()};
    LinkedFader high{LinkedFader::HighPass}, low{LinkedFader::LowPass};

    // bind returns nullopt on success. Fix and Stop are set before the positions, as host edits.
    Rig(float hp, float lp, bool fix, bool stop) {
        ControlSpec spec;
        spec.kind = ControlKind::Fader;
        spec.rect = FADER;
        spec.name = "high_pass";
        const tessiline::core::Layout layout;
        EXPECT_EQ(high.bind(spec, param_table(), layout), std::nullopt);
        EXPECT_EQ(low.bind(spec, param_table(), layout), std::nullopt);
        auto host = model.handle(EditSource::Host);
        host.set(FIX, fix ? 1.0f : 0.0f);
        host.set(STOP, stop ? 1.0f : 0.0f);
        host.set(HIGH_PASS, hp);
        host.set(LOW_PASS, lp);
    }
    // A drag of dy points (upwards negative), in steps of at most 5 points.
    void drag(LinkedFader& f, float dy) {
        f.on_event({0, WidgetEvent::DragStart{{}, {0, 0}}}, model);
        for (float done = 0; std::fabs(done) < std::fabs(dy);) {
            const float d = std::fabs(dy - done) < 5 ? dy - done : (dy < 0 ? -5.0f : 5.0f);
            f.on_event({0, WidgetEvent::DragMove{{}, {0, d}, {0, 0}}}, model);
            done += d;
        }
        f.on_event({0, WidgetEvent::DragEnd{std::nullopt, {}}}, model);
    }
    float hp() const { return model.value(HIGH_PASS); }
    float lp() const { return model.value(LOW_PASS); }
};

// From 2 and 7, a full travel up would add 10, but Low Pass reaches 10 after 3 units. Both stop
// there, at 5 and 10. Down, High Pass reaches 0 after 2, so Low Pass ends at 5.
TEST(LinkedFader, WithFixTheFadersKeepTheirDistanceAndStopAtTheRange) {
    Rig up(2, 7, true, false);
    up.drag(up.high, -TRAVEL);  // the whole range up
    EXPECT_FLOAT_EQ(up.hp(), 5.0f);
    EXPECT_FLOAT_EQ(up.lp(), 10.0f);
    // The drag does not run past the limit: coming back down moves at once.
    up.drag(up.high, -TRAVEL);
    up.high.on_event({0, WidgetEvent::DragStart{{}, {0, 0}}}, up.model);
    up.high.on_event({0, WidgetEvent::DragMove{{}, {0, -30}, {0, 0}}}, up.model);
    up.high.on_event({0, WidgetEvent::DragMove{{}, {0, TRAVEL / 10}, {0, 0}}}, up.model);
    up.high.on_event({0, WidgetEvent::DragEnd{std::nullopt, {}}}, up.model);
    EXPECT_NEAR(up.hp(), 4.0f, 1e-4f);
    EXPECT_NEAR(up.lp(), 9.0f, 1e-4f);

    Rig down(2, 7, true, false);
    down.drag(down.low, TRAVEL);
    EXPECT_FLOAT_EQ(down.lp(), 5.0f);
    EXPECT_FLOAT_EQ(down.hp(), 0.0f);
}

TEST(LinkedFader, StopPushesThePartnerAndWithoutItTheyAreFree) {
    struct Case {
        const char* what;
        bool stop;
        bool move_high;
        float dy;  // points
        float hp, lp;
    };
    // From 2 and 5. 0.6 of travel is 6 units, so High Pass reaches 8 and pushes Low Pass to 8. 0.4
    // is 4 units, so Low Pass reaches 1 and pushes High Pass to 1. At 4, High Pass stays below 5
    // and leaves Low Pass alone.
    const Case cases[] = {
        {"high pass pushes low pass up", true, true, -TRAVEL * 0.6f, 8, 8},
        {"low pass pushes high pass down", true, false, TRAVEL * 0.4f, 1, 1},
        {"high pass below low pass leaves it", true, true, -TRAVEL * 0.2f, 4, 5},
        {"free: high pass passes low pass", false, true, -TRAVEL * 0.6f, 8, 5},
        {"free: low pass passes high pass", false, false, TRAVEL * 0.4f, 2, 1},
    };
    for (const Case& c : cases) {
        Rig rig(2, 5, false, c.stop);
        rig.drag(c.move_high ? rig.high : rig.low, c.dy);
        EXPECT_NEAR(rig.hp(), c.hp, 1e-4f) << c.what;
        EXPECT_NEAR(rig.lp(), c.lp, 1e-4f) << c.what;
        // Each drag closes its gesture, for both parameters.
        EXPECT_FALSE(rig.model.any_gesture_open()) << c.what;
    }
}

TEST(LinkedFader, ALinkedMoveUndoesAsOneStep) {
    Rig rig(2, 7, true, false);
    rig.drag(rig.high, -TRAVEL * 0.2f);
    EXPECT_NEAR(rig.hp(), 4.0f, 1e-4f);
    EXPECT_NEAR(rig.lp(), 9.0f, 1e-4f);
    // One drag is one history group, for both parameters, so a single undo restores 2 and 7.
    EXPECT_EQ(rig.model.history().group_count(), 1u);
    EXPECT_TRUE(rig.model.undo());
    EXPECT_FLOAT_EQ(rig.hp(), 2.0f);
    EXPECT_FLOAT_EQ(rig.lp(), 7.0f);

    // A double click, a jump and a wheel notch are linked steps too.
    Rig steps(2, 7, true, false);
    // High Pass resets to its default 0, and Fix moves Low Pass by the same -2, from 7 to 5.
    steps.high.on_event({0, WidgetEvent::Click{{}, 2}}, steps.model);  // High Pass default 0
    EXPECT_FLOAT_EQ(steps.hp(), 0.0f);
    EXPECT_FLOAT_EQ(steps.lp(), 5.0f);
    // A wheel delta of 10 moves one unit: High Pass 0 to 1, Low Pass 5 to 6.
    steps.high.on_event({0, WidgetEvent::Wheel{{}, {0, 10}}}, steps.model);
    EXPECT_NEAR(steps.hp(), 1.0f, 1e-4f);
    EXPECT_NEAR(steps.lp(), 6.0f, 1e-4f);
    const float top = FADER.y + 9.6f / 2;  // the top of the travel: 10
    // A press at the top of the travel, then a click, jumps toward 10. Fix stops it at 5, where
    // Low Pass (6 + 4) reaches 10.
    steps.high.on_event({0, WidgetEvent::Press{{}, {337, top}, {}}}, steps.model);
    steps.high.on_event({0, WidgetEvent::Click{{}, 1}}, steps.model);
    EXPECT_FLOAT_EQ(steps.hp(), 5.0f);  // Fix holds it where Low Pass reaches 10
    EXPECT_FLOAT_EQ(steps.lp(), 10.0f);
    // Double click, wheel and jump make three groups, so undo returns to the state after the
    // wheel.
    EXPECT_EQ(steps.model.history().group_count(), 3u);
    EXPECT_TRUE(steps.model.undo());
    EXPECT_NEAR(steps.hp(), 1.0f, 1e-4f);
    EXPECT_NEAR(steps.lp(), 6.0f, 1e-4f);
}

TEST(LinkedFader, BindsAsAFaderAndReportsOnlyItsOwnParameter) {
    LinkedFader f(LinkedFader::LowPass);
    ControlSpec knob;
    knob.kind = ControlKind::Knob;
    knob.rect = FADER;
    // A knob spec is refused with an error text instead of nullopt.
    EXPECT_EQ(f.bind(knob, param_table(), {}),
              "is a knob but is bound with ParamFader, which drives faders. Use the knob's own "
              "binding");
    // Only its own parameter is listed, even though its moves also change the partner.
    ASSERT_EQ(f.params().size(), 1u);
    EXPECT_EQ(f.params()[0], LOW_PASS);
}

}  // namespace
}  // namespace polymobbet
