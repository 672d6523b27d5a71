// The editor view over the product's faceplate and skin: the cost of a tick while the scope and
// two meters move (a new audio block published before each tick), and of rendering the damage
// of one knob whose value the host changed, at zoom 1 and 2. Reports microseconds per tick or
// frame and the pixels written per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "src/src/faceplate_layout.hpp"
#include "src/src/param_table.hpp"
#include "src/src/skin.hpp"
#include "tessiline-bridge/src/native.hpp"
#include "curves/src/param_index.hpp"
#include "tessiline/src/binding.hpp"
#include "tessiline/src/editor_view.hpp"

namespace {

using namespace tessiline;
using core::ControlKind;
using model::ParamKind;

constexpr core::ControlId FX_IN_METER = 44;
constexpr core::ControlId HEADROOM = 39;

// Bindings that fit the faceplate's rows: enough to drive it, not the product's own list.
std::vector<std::unique_ptr<Controller>> faceplate_bindings() {
    const auto table = polymobbet::param_table();
    std::vector<std::unique_ptr<Controller>> out;
    for (const polymobbet::FaceplateControl& row : polymobbet::FACEPLATE_CONTROLS) {
        const uint32_t p = static_cast<uint32_t>(row.param);
        const bool has = row.param >= 0;
        switch (row.kind) {
            case ControlKind::Knob:
                out.push_back(std::make_unique<ParamKnob>(p));
                break;
            case ControlKind::Fader:
                out.push_back(std::make_unique<ParamFader>(p));
                break;
            case ControlKind::Selector:
                out.push_back(std::make_unique<ParamSelector>(p));
                break;
            case ControlKind::Toggle:
                if (table[p].kind == ParamKind::Stepped)
                    out.push_back(std::make_unique<ParamSelector>(p));
                else
                    out.push_back(std::make_unique<ParamToggle>(p));
                break;
            case ControlKind::Button:
                if (has && table[p].kind == ParamKind::Toggle)
                    out.push_back(std::make_unique<ParamToggle>(p));
                else
                    out.push_back(std::make_unique<PanelButton>(std::vector<uint32_t>{}, nullptr));
                break;
            case ControlKind::Tab:
                out.push_back(
                    std::make_unique<TabButton>(has ? std::optional<uint32_t>(p) : std::nullopt));
                break;
            case ControlKind::Action:
                if (&row - polymobbet::FACEPLATE_CONTROLS.data() == HEADROOM)
                    out.push_back(std::make_unique<LevelCommand>(1, 28, -3.0f));
                else
                    out.push_back(std::make_unique<PresetCommand>(PresetCommand::Save));
                break;
            case ControlKind::Preset:
                out.push_back(std::make_unique<PresetButton>());
                break;
            default:
                out.push_back(std::make_unique<Unbound>());
                break;
        }
    }
    return out;
}

struct Editor {
    std::unique_ptr<EditorState> state;
    std::unique_ptr<EditorView> view;
    std::optional<bridge::TelemetryWriter> writer;
    text::Pixmap target;
    std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);
    double now = 0.0;
    uint32_t phase = 0;

    explicit Editor(float zoom) {
        const auto table = polymobbet::param_table();
        auto [editor_end, audio_end] =
            bridge::ParamBridge::create(model::default_values(table), 1024, 0);
        writer.emplace(audio_end.telemetry());
        state = std::make_unique<EditorState>(polymobbet::product_layout(), table,
                                              faceplate_bindings(), std::move(editor_end));
        state->set_meter_source(FX_IN_METER, 0u);
        state->live().scope_style.interval_ms = 0;  // a new snapshot every tick
        view = std::make_unique<EditorView>(
            *state, core::FaceplateSource::create(&polymobbet::faceplate_image()));
        view->set_scale(zoom);
        target = text::Pixmap(static_cast<int32_t>(view->frame_size().width),
                              static_cast<int32_t>(view->frame_size().height));
        view->render(*state, target);
    }
    // One block of a tone whose level swings, as the audio thread would publish it.
    void publish() {
        const float level = 0.3f + 0.3f * std::sin(static_cast<float>(phase) * 1e-4f);
        for (size_t i = 0; i < left.size(); ++i, ++phase)
            left[i] = right[i] = level * std::sin(static_cast<float>(phase) * 0.07f);
        const float* channels[] = {left.data(), right.data()};
        writer->publish(channels, 2, 256, {level, level}, level);
    }
};

double pixels(const std::vector<core::DeviceRect>& rects) {
    double n = 0;
    for (const core::DeviceRect& r : rects) n += static_cast<double>(r.w) * r.h;
    return n;
}

float zoom_of(const benchmark::State& state) { return static_cast<float>(state.range(0)) / 100.0f; }

void tick_with_moving_scope_and_meters(benchmark::State& state) {
    Editor editor(zoom_of(state));
    uint64_t snapshots = editor.state->live().scope_generation;
    for (auto _ : state) {
        editor.publish();
        editor.view->tick(*editor.state, editor.now += 16.0);
    }
    snapshots = editor.state->live().scope_generation - snapshots;
    state.counters["snapshots/tick"] = static_cast<double>(snapshots) / state.iterations();
    // What those ticks left to draw: the scope and the two meters.
    state.counters["pixels"] = pixels(editor.view->render(*editor.state, editor.target));
}

void render_one_knob_damage(benchmark::State& state) {
    Editor editor(zoom_of(state));
    double written = 0;
    int step = 0;
    for (auto _ : state) {
        editor.state->model().load_value(curves::RESO, static_cast<float>(++step % 100) / 100.0f);
        written = pixels(editor.view->render(*editor.state, editor.target));
    }
    state.counters["pixels"] = written;
}

}  // namespace

BENCHMARK(tick_with_moving_scope_and_meters)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(render_one_knob_damage)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
