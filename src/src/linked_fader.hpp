#pragma once
// The product's binding for the High Pass and Low Pass faders: with Fix on the two move
// together at the distance they had when the move began (and stop where the partner would leave
// its range); with Stop on, High Pass pushes Low Pass up and Low Pass pushes High Pass down. A
// linked move is one undo step. Main thread.
#include <cstdint>
#include <optional>

#include "tessiline/src/binding.hpp"

namespace polymobbet {

inline constexpr uint32_t HIGH_PASS = 8;
inline constexpr uint32_t LOW_PASS = 9;
inline constexpr uint32_t STOP = 10;
inline constexpr uint32_t FIX = 116;

class LinkedFader final : public tessiline::Controller {
public:
    enum Side : uint8_t { HighPass = 0, LowPass = 1 };
    explicit LinkedFader(Side side);

    void on_event(const tessiline::core::WidgetEvent& event,
                  tessiline::model::ParamModel& model) override;
    tessiline::ControlVisual visual(const tessiline::model::ParamModel& model) const override {
        return inner_.visual(model);
    }
    std::span<const uint32_t> params() const override { return {&param_, 1}; }
    std::optional<std::string> bind(const tessiline::core::ControlSpec& control,
                                    std::span<const tessiline::model::ParamSpec> table,
                                    const tessiline::core::Layout& layout) override;

    // Sets its parameter to x (plain), narrowed with Fix so the partner stays in range, and
    // moves the partner as Fix or Stop say; gives its own value after the move.
    float move_to(tessiline::model::ParamModel& model, float x);
    // One linked move to x as a gesture and one undo group.
    void step(tessiline::model::ParamModel& model, float x);

private:
    void begin(tessiline::model::ParamModel& model);
    void finish(tessiline::model::ParamModel& model);

    tessiline::ParamFader inner_;
    tessiline::core::Rect rect_;
    float thumb_ = 0.0f;
    std::optional<float> jump_;
    bool dragging_ = false;
    float drag_value_ = 0.0f;
    uint32_t param_;
    uint32_t partner_;
    float distance_ = 0.0f;  // partner minus own, when the move began
    Side side_;
    bool partner_open_ = false;
    bool bound_ = false;
};

}  // namespace polymobbet
