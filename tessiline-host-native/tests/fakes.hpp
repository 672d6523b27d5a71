/*
 * Recording fakes for the window code's shell, presenter, view and view builder, steered by plain
 * public fields. The records live outside the fakes behind pointers: FakeShell gives each
 * presenter pointers to its own vectors and to fail_present, and FakeBuilder gives each view its
 * ViewLog. So what they saw stays readable after they are destroyed, as long as the shell or the
 * log outlives them. A test sets a flag such as busy, damage or fail_present before the call it
 * wants to steer.
 */
#pragma once
// Recording stand-ins for the shell, the presenter, the host loop and the editor view.
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tessiline-host-native/src/shell.hpp"
#include "tessiline-host-native/src/window.hpp"

namespace tessiline::host_native::testing {

struct PresentCall {
    std::vector<core::DeviceRect> rects;
    bool full = false, again = false;
};

struct FakePresenter : FramePresenter {
    std::vector<std::pair<uint32_t, uint32_t>>* sizes;
    std::vector<PresentCall>* presents;
    Error* fail_next;
    FakePresenter(std::vector<std::pair<uint32_t, uint32_t>>* s, std::vector<PresentCall>* p,
                  Error* f)
        : sizes(s), presents(p), fail_next(f) {}
    Error resize(uint32_t w, uint32_t h) override {
        sizes->push_back({w, h});
        return std::nullopt;
    }
    Result present(const text::Pixmap&, const std::vector<core::DeviceRect>& rects, bool full,
                   bool again) override {
        // A pending error fails this one present, which is not recorded; std::exchange clears it,
        // so the next present succeeds.
        if (*fail_next) return {false, std::exchange(*fail_next, std::nullopt)};
        presents->push_back({rects, full, again});
        // The first value is true when the present was full or carried no rects, and false
        // otherwise.
        return {full || rects.empty(), std::nullopt};
    }
};

struct FakeShell : ShellWindow {
    double shell_scale = 1.0;
    int frame_requests = 0;
    std::vector<std::pair<double, double>> resizes;
    std::vector<CursorShape> cursors;
    std::vector<uint32_t> idle_timers;
    bool refuse_timer = false;
    std::vector<std::pair<uint32_t, uint32_t>> presenter_sizes;
    std::vector<PresentCall> presents;
    Error fail_present;
    // x11_window reports this id; a test can set it empty.
    std::optional<uint32_t> window_id = 0x400001;

    double scale() const override { return shell_scale; }
    void request_frame() override { ++frame_requests; }
    Error resize(double w, double h) override {
        resizes.push_back({w, h});
        return std::nullopt;
    }
    Error set_cursor(CursorShape shape) override {
        cursors.push_back(shape);
        return std::nullopt;
    }
    Error start_idle_timer(uint32_t period_ms) override {
        // A refused timer returns an error and is not recorded.
        if (refuse_timer) return std::string("the host refused a timer for the editor window");
        idle_timers.push_back(period_ms);
        return std::nullopt;
    }
    std::unique_ptr<FramePresenter> make_presenter(Error&) override {
        // Each presenter writes into this shell's fields, so the shell must outlive every
        // presenter it made.
        return std::make_unique<FakePresenter>(&presenter_sizes, &presents, &fail_present);
    }
    WindowServices services(bool) override { return {}; }
    std::optional<uint32_t> x11_window() const override { return window_id; }
};

// What a fake view saw, kept outside it so tests can read it after the view is gone.
struct ViewLog {
    std::vector<core::InputEvent> inputs;
    std::vector<double> ticks;
    std::vector<float> scales;
    std::vector<std::optional<std::string>> badges;
    int renders = 0;
    std::vector<HistoryStep> history;  // the undo and redo requests run
    int detaches = 0;
};

// A view whose frame is base size x scale, rounded up; it answers as the flags say.
struct FakeView : WindowView {
    ViewLog* log;
    float base_w, base_h;
    float scale_ = 1.0f;
    bool busy = false;  // the editor state is borrowed elsewhere
    bool damage = false;
    bool modal = false;
    bool takes_keys = false;
    uint8_t cursor_kind = 0;
    std::vector<core::DeviceRect> next_rects;
    std::optional<text::Rgba8> fill;  // painted over the whole frame at each render

    FakeView(ViewLog* l, float w, float h) : log(l), base_w(w), base_h(h) {}
    void set_scale(float s) override {
        scale_ = s;
        log->scales.push_back(s);
    }
    std::pair<uint32_t, uint32_t> frame_size() const override {
        // Rounded up per side: a 101 x 50 view at scale 1.5 gives ceil(151.5) = 152 by 75.
        return {static_cast<uint32_t>(std::ceil(base_w * scale_)),
                static_cast<uint32_t>(std::ceil(base_h * scale_))};
    }
    bool has_damage() const override { return damage; }
    // True only when a modal is up and takes_keys is set; either flag alone gives false.
    bool top_takes_keys() const override { return modal && takes_keys; }
    bool render(const text::Pixmap& target, std::vector<core::DeviceRect>& changed) override {
        // While busy, render, tick, input and history report failure or zero and record nothing.
        if (busy) return false;
        ++log->renders;
        if (fill) target.fill(*fill);
        // The queued rects are handed over and next_rects is left empty, so a second render
        // reports no change unless a test queues more; damage is cleared too.
        changed = std::exchange(next_rects, {});
        damage = false;
        return true;
    }
    bool tick(double now) override {
        if (busy) return false;
        log->ticks.push_back(now);
        return true;
    }
    bool handle_input(const core::InputEvent& e, uint8_t& cursor) override {
        if (busy) return false;
        log->inputs.push_back(e);
        cursor = cursor_kind;
        return true;
    }
    size_t run_history(std::span<const HistoryStep> requests) override {
        if (busy) return 0;
        log->history.insert(log->history.end(), requests.begin(), requests.end());
        return requests.size();
    }
    void set_badge(std::optional<std::string> text) override {
        log->badges.push_back(text);
        // A badge change marks the view damaged, so the next frame has something to draw.
        damage = true;
    }
    void detach_from_state() override { ++log->detaches; }
};

struct FakeBuilder : ViewBuilder {
    ViewLog* log;
    float w, h;
    FakeView* built = nullptr;
    bool busy = false;
    int attached = 0;
    std::optional<text::Rgba8> fill;
    WindowServices services;
    FakeBuilder(ViewLog* l, float width, float height) : log(l), w(width), h(height) {}
    std::unique_ptr<WindowView> build_view(Error&) override {
        auto v = std::make_unique<FakeView>(log, w, h);
        // Each new view gets the builder's fill, and built points at the newest view, which the
        // caller owns.
        v->fill = fill;
        built = v.get();
        return v;
    }
    bool attach_services(const WindowServices& s) override {
        // While busy, attaching fails and the services from the last successful attach stay.
        if (busy) return false;
        services = s;
        ++attached;
        return true;
    }
};

}  // namespace tessiline::host_native::testing
