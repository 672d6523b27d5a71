/*
 * Connects the shell to the editor view. It turns shell events into editor input in logical
 * coordinates, and it reaches the editor state only through WindowCell::try_write. When the state
 * is busy, a frame or resize is remembered and redone at the next timer tick. build_window puts
 * the pieces together in order: presenter, services, view, timer, state, then a first resize and
 * render. NativeWindow owns the X11 shell and keeps only a weak reference to the state, for zoom
 * and badge changes from the host.
 */
#include "tessiline-host-native/src/window.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-host-native/src/x11_shell.hpp"
#include "tessiline-text/src/utf8.hpp"

namespace tessiline::host_native {

namespace {

// The window's one timer: events, the editor's tick, host values in and frames.
constexpr uint32_t IDLE_TIMER_MS = 16;

struct NamedKeyName {
    std::string_view name;
    core::NamedKey key;
};
// Looked up first, so these names become named keys and are never treated as character text.
constexpr NamedKeyName NAMED_KEYS[] = {
    {"Enter", core::NamedKey::Enter},
    {"Escape", core::NamedKey::Escape},
    {"Backspace", core::NamedKey::Backspace},
    {"Delete", core::NamedKey::Delete},
    {"Tab", core::NamedKey::Tab},
    {"ArrowUp", core::NamedKey::ArrowUp},
    {"ArrowDown", core::NamedKey::ArrowDown},
    {"ArrowLeft", core::NamedKey::ArrowLeft},
    {"ArrowRight", core::NamedKey::ArrowRight},
    {"Home", core::NamedKey::Home},
    {"End", core::NamedKey::End},
    {"PageUp", core::NamedKey::PageUp},
    {"PageDown", core::NamedKey::PageDown},
};
// A modifier pressed alone gives no editor key; its state comes with other events' modifiers.
constexpr std::string_view MODIFIER_KEYS[] = {"Shift", "Control",  "Alt", "AltGraph",
                                              "Meta",  "CapsLock", "Fn"};

core::Modifiers modifiers(const ShellModifiers& m) {
    return {m.shift, m.alt, m.control, m.control};
}

// Back and Forward become Other with numbers 3 and 4; only ShellButton::Other passes the shell's
// own number on.
core::PointerButton button(ShellButton b, uint8_t number) {
    switch (b) {
        case ShellButton::Left:
            return {core::PointerButton::Left, 0};
        case ShellButton::Right:
            return {core::PointerButton::Right, 0};
        case ShellButton::Middle:
            return {core::PointerButton::Middle, 0};
        case ShellButton::Back:
            return {core::PointerButton::Other, 3};
        case ShellButton::Forward:
            return {core::PointerButton::Other, 4};
        case ShellButton::Other:
            break;
    }
    return {core::PointerButton::Other, number};
}

// Physical pixels divided by the device scale (zoom × system scale): x = 300 at zoom 1.5 and scale
// 2 gives 100.
core::Point logical(const WindowState& state, double x, double y) {
    const double s = state.device_scale();
    return {static_cast<float>(x / s), static_cast<float>(y / s)};
}

}  // namespace

// Order: the named table, then the modifiers (no key), then a name of exactly one code point as a
// character. For example, the two UTF-8 bytes of "é" are one code point, so they make a character.
// "F5" is two code points and an empty name has none, so both give NamedKey::Other.
std::optional<core::Key> key_from_name(const ShellKey& key) {
    const std::string_view name = key.value;
    for (const auto& n : NAMED_KEYS) {
        if (n.name == name) return core::Key::named(n.key);
    }
    for (const auto m : MODIFIER_KEYS) {
        if (m == name) return std::nullopt;
    }
    if (!name.empty()) {
        size_t i = 0;
        const char32_t c = text::next_code_point(name, i);
        if (i == name.size()) return core::Key::character(c);
    }
    return core::Key::named(core::NamedKey::Other);
}

// The view's cursor byte: 0 and any value above 7 give the arrow.
CursorShape cursor_shape(uint8_t kind) {
    switch (kind) {
        case 1:
            return CursorShape::Hand;
        case 2:
            return CursorShape::Grabbing;
        case 3:
            return CursorShape::ResizeNorthSouth;
        case 4:
            return CursorShape::ResizeEastWest;
        case 5:
            return CursorShape::ResizeNorthWestSouthEast;
        case 6:
            return CursorShape::ResizeNorthEastSouthWest;
        case 7:
            return CursorShape::Text;
        default:
            return CursorShape::Arrow;
    }
}

// The 1×1 pixmap only fills the member; its real size comes from the first resize, which
// build_window does before the first render.
WindowState::WindowState(std::unique_ptr<WindowView> view,
                         std::unique_ptr<FramePresenter> presenter, const WindowOptions& options,
                         double shell_scale)
    : clock(now_ms),
      view_(std::move(view)),
      presenter_(std::move(presenter)),
      pixmap_(1, 1),
      device_scale_(double{options.zoom} * shell_scale),
      shell_scale_(shell_scale),
      base_width_(options.base_width),
      base_height_(options.base_height),
      zoom_(options.zoom),
      keys_(options.key_pass_through) {}

WindowState::~WindowState() {
    // The view leaves the editor state (a drag's gesture closes, the services go back) before it
    // goes.
    if (view_) view_->detach_from_state();
}

// The pointer is set outside the window, so a press or wheel before the next move carries no stale
// point. The new frame size replaces the pixmap and presenter size. Only a successful presenter
// resize sets level 2, making the next present whole.
Error WindowState::resize(double shell_scale) {
    device_scale_ = double{zoom_} * shell_scale;
    shell_scale_ = shell_scale;
    pointer_ = {-1.0f, -1.0f};
    view_->set_scale(static_cast<float>(device_scale_));
    const auto [w, h] = view_->frame_size();
    if (w == 0 || h == 0) throw base::RuleError("non-empty editor");
    pixmap_ = text::Pixmap(static_cast<int32_t>(w), static_cast<int32_t>(h));
    Error err = presenter_->resize(w, h);
    if (!err) redraw_level_ = 2;
    return err;
}

Error WindowState::render() {
    std::vector<core::DeviceRect> changed;
    // A render that reports failure sends no damage rectangles.
    if (!view_->render(pixmap_, changed)) changed.clear();
    const auto result =
        presenter_->present(pixmap_, changed, redraw_level_ == 2, redraw_level_ == 1);
    if (result.error) return result.error;
    // The level is cleared only after a successful present, so a failed present is tried again at
    // the same level.
    redraw_level_ = 0;
    return std::nullopt;
}

void WindowState::idle_tick() {
    const double now = clock();
    // The first tick always reaches the view; after that the view ticks at most once every
    // TICK_THROTTLE_MS.
    if (tick_seen_ && now - last_tick_ < TICK_THROTTLE_MS) return;
    tick_seen_ = true;
    last_tick_ = now;
    view_->tick(now);
}

// A frame is due for a whole redraw (level 2) or for the view's own damage; level 1 alone does not
// ask for one.
bool WindowState::wants_frame() const { return redraw_level_ == 2 || view_->has_damage(); }

// Press, release and wheel carry the position kept from the last PointerMoved. Entering, drag
// entry, movement and leaving give no editor input. A drop gives input only when it carries files.
std::optional<core::InputEvent::Data> convert_event(WindowState& state, const ShellEvent& event) {
    using core::InputEvent;
    return std::visit(
        [&](const auto& e) -> std::optional<InputEvent::Data> {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, ShellEvent::PointerMoved>) {
                const core::Point p = logical(state, e.x, e.y);
                state.set_pointer(p);
                return InputEvent::Move{modifiers(e.mods), p, e.left_up};
            } else if constexpr (std::is_same_v<T, ShellEvent::ButtonPressed>) {
                return InputEvent::Press{modifiers(e.mods), state.pointer(),
                                         button(e.button, e.number)};
            } else if constexpr (std::is_same_v<T, ShellEvent::ButtonReleased>) {
                return InputEvent::Release{modifiers(e.mods), state.pointer(),
                                           button(e.button, e.number)};
            } else if constexpr (std::is_same_v<T, ShellEvent::Wheel>) {
                double dx = e.dx, dy = e.dy;
                if (e.unit == ShellEvent::Wheel::Unit::Pixels) {
                    // Pixels become lines at 16 pixels per line times the system scale, without
                    // zoom: dy = 64 at scale 2 is 2 lines.
                    const double per_line = 16.0 * state.shell_scale();
                    dx /= per_line;
                    dy /= per_line;
                }
                return InputEvent::Wheel{modifiers(e.mods),
                                         state.pointer(),
                                         {static_cast<float>(dx), static_cast<float>(dy)}};
            } else if constexpr (std::is_same_v<T, ShellEvent::PointerLeft>) {
                return InputEvent::Leave{};
            } else if constexpr (std::is_same_v<T, ShellEvent::Dropped>) {
                if (!e.data.is_files) return std::nullopt;
                return InputEvent::DropFiles{e.data.files, logical(state, e.x, e.y)};
            } else if constexpr (std::is_same_v<T, ShellEvent::KeyEvent>) {
                const auto key = key_from_name(e.key);
                if (!key) return std::nullopt;
                return InputEvent::KeyInput{*key, modifiers(e.mods), e.pressed};
            } else if constexpr (std::is_same_v<T, ShellEvent::PointerLost>) {
                return InputEvent::Cancel{};
            } else {
                return std::nullopt;
            }
        },
        event.data);
}

WindowHandler::WindowHandler(ShellWindow& shell, std::shared_ptr<WindowCell> state)
    : shell_(shell), state_(std::move(state)) {}

Error WindowHandler::frame() {
    auto guard = state_->try_write();
    // With the state busy, the frame is skipped and render_pending_ makes the next tick raise the
    // level to a whole redraw.
    if (!guard) {
        render_pending_ = true;
        return std::nullopt;
    }
    return (*guard)->render();
}

void WindowHandler::invalidate() {
    // A repaint that finds the state busy is made up like a busy frame.
    auto guard = state_->try_write();
    if (!guard) {
        render_pending_ = true;
        return;
    }
    (*guard)->raise_redraw_level(1);
}

void WindowHandler::prepare() {}

Error WindowHandler::resized(const ShellSize& size) {
    auto guard = state_->try_write();
    // Only the latest size is kept; the next tick that gets the state applies it.
    if (!guard) {
        pending_resize_ = size;
        return std::nullopt;
    }
    WindowState& state = **guard;
    Error err = state.resize(size.scale);
    if (!err && state.wants_frame()) shell_.request_frame();
    return err;
}

EventStatus WindowHandler::event(const ShellEvent& event) {
    auto guard = state_->try_write();
    // A busy state leaves the event to the host.
    if (!guard) return EventStatus::Ignored;
    WindowState& state = **guard;
    if (const auto* key = std::get_if<ShellEvent::KeyEvent>(&event.data)) {
        // Keys are routed before conversion: Taken ends here as captured, Host is returned as
        // ignored so the host gets the key, and View goes on to the view.
        switch (state.keys().route(key_from_name(key->key), modifiers(key->mods), key->pressed,
                                   state.view().top_takes_keys())) {
            case KeyRoute::Taken:
                return EventStatus::Captured;
            case KeyRoute::Host:
                return EventStatus::Ignored;
            case KeyRoute::View:
                break;
        }
    }

    if (auto data = convert_event(state, event)) {
        core::InputEvent input{state.clock(), std::move(*data)};
        // The cursor byte goes in and out of the view; the shell cursor changes only when the view
        // handled the event and changed the byte.
        uint8_t cursor = state.cursor();
        if (state.view().handle_input(input, cursor) && cursor != state.cursor()) {
            state.set_cursor(cursor);
            (void)shell_.set_cursor(cursor_shape(cursor));
        }
    }
    if (state.wants_frame()) shell_.request_frame();
    // Drag entry and movement always answer copy-accept, whatever the view did with them.
    if (std::holds_alternative<ShellEvent::DragEntered>(event.data) ||
        std::holds_alternative<ShellEvent::DragMoved>(event.data))
        return EventStatus::AcceptDropCopy;
    return EventStatus::Captured;
}

void WindowHandler::tick() {
    auto guard = state_->try_write();
    // When busy, nothing runs; the pending resize and render flags stay for a later tick.
    if (!guard) return;
    WindowState& state = **guard;
    if (auto pending = std::exchange(pending_resize_, std::nullopt)) {
        // A resize error at this point is dropped; the frame is only requested when the resize
        // worked.
        if (!state.resize(pending->scale) && state.wants_frame()) shell_.request_frame();
    }
    // A frame or repaint skipped while the state was busy becomes a whole redraw here.
    if (std::exchange(render_pending_, false)) state.raise_redraw_level(2);
    state.keys().run_queue(
        [&](std::span<const HistoryStep> requests) { return state.view().run_history(requests); });
    // History requests queued by key routing reach the view before its timed tick.
    state.idle_tick();
    if (state.wants_frame()) shell_.request_frame();
}

// Each failure returns null with error set, filled with a default message when the callee left it
// empty. state_out is set only after the first render succeeds.
std::unique_ptr<WindowHandler> build_window(ShellWindow& shell, ViewBuilder& builder,
                                            const WindowOptions& options,
                                            std::weak_ptr<WindowCell>& state_out, Error& error) {
    std::unique_ptr<FramePresenter> presenter = shell.make_presenter(error);
    if (!presenter) {
        if (!error) error = "could not make the frame presenter";
        return nullptr;
    }
    // The services first: the view may reach them as it is built.
    const bool with_prompt = options.key_pass_through && shell.x11_window().has_value();
    if (!builder.attach_services(shell.services(with_prompt))) {
        error = "the editor state was busy while the window opened";
        return nullptr;
    }
    std::unique_ptr<WindowView> view = builder.build_view(error);
    if (!view) {
        if (!error) error = "could not build the editor view";
        return nullptr;
    }
    if (Error err = shell.start_idle_timer(IDLE_TIMER_MS)) {
        error = std::move(err);
        return nullptr;
    }
    const double scale = shell.scale();
    auto cell = std::make_shared<WindowCell>(
        std::make_unique<WindowState>(std::move(view), std::move(presenter), options, scale));
    {
        // The cell has no other holder yet, so the guard is dereferenced without a check.
        auto guard = cell->try_write();
        if (Error err = (*guard)->resize(scale)) {
            error = std::move(err);
            return nullptr;
        }
        if (Error err = (*guard)->render()) {
            error = std::move(err);
            return nullptr;
        }
    }
    state_out = cell;
    return std::make_unique<WindowHandler>(shell, std::move(cell));
}

void window_set_zoom(const std::weak_ptr<WindowCell>& state, ShellWindow& shell, float zoom) {
    // Zero, negatives, infinities and NaN are ignored, since NaN fails the comparison.
    if (!std::isfinite(zoom) || !(zoom > 0.0f)) return;
    auto cell = state.lock();
    if (!cell) return;
    auto guard = cell->try_write();
    if (!guard) return;
    WindowState& s = **guard;
    // The logical size follows base × zoom: 400×300 at zoom 1.5 asks the shell for 600×450; an
    // error there is dropped.
    if (zoom == s.zoom()) return;
    s.set_zoom(zoom);
    (void)shell.resize(double{s.base_width()} * zoom, double{s.base_height()} * zoom);
    shell.request_frame();
}

void window_set_badge(const std::weak_ptr<WindowCell>& state, ShellWindow& shell,
                      std::optional<std::string> text) {
    auto cell = state.lock();
    if (!cell) return;
    auto guard = cell->try_write();
    if (!guard) return;
    (*guard)->view().set_badge(std::move(text));
    // A frame is requested only when the badge change damaged the view.
    if ((*guard)->view().has_damage()) shell.request_frame();
}

std::unique_ptr<NativeWindow> NativeWindow::open(uint32_t parent, const WindowOptions& options,
                                                 ViewBuilder& builder, HostLoop& loop,
                                                 std::string& error, const char* display) {
    std::unique_ptr<NativeWindow> window(new NativeWindow());
    X11Shell::Options shell_options;
    shell_options.parent = parent;
    shell_options.title = options.title;
    shell_options.logical_width = double{options.base_width} * options.zoom;
    shell_options.logical_height = double{options.base_height} * options.zoom;
    shell_options.display = display;
    // The builder callback writes window->state_ while the shell opens; an exception from the
    // shell or the build becomes the error message and drops the shell.
    try {
        window->shell_ = X11Shell::open(
            loop, shell_options,
            [&](X11Shell& shell, Error& err) -> std::unique_ptr<ShellHandler> {
                return build_window(shell, builder, options, window->state_, err);
            },
            error);
    } catch (const std::exception& e) {
        error = e.what();
        window->shell_.reset();
    }
    if (!window->shell_) return nullptr;
    return window;
}

NativeWindow::~NativeWindow() { close(); }

void NativeWindow::show() {
    if (shell_) shell_->show();
}

void NativeWindow::hide() {
    if (shell_) shell_->hide();
}

void NativeWindow::set_zoom(float zoom) {
    if (shell_) window_set_zoom(state_, *shell_, zoom);
}

void NativeWindow::set_badge(std::optional<std::string> text) {
    if (shell_) window_set_badge(state_, *shell_, std::move(text));
}

void NativeWindow::close() {
    // The weak state reference goes first, then the shell, which destroys the handler owning the
    // state.
    state_.reset();
    shell_.reset();
}

// With the shell closed, no timer or descriptor is the window's, so false.
bool NativeWindow::on_timer(uint32_t timer_id) { return shell_ && shell_->on_timer(timer_id); }

bool NativeWindow::on_fd(int fd) { return shell_ && shell_->on_fd(fd); }

std::optional<uint32_t> NativeWindow::x11_window() const {
    return shell_ ? shell_->x11_window() : std::nullopt;
}

// The window counts as open only while the shell exists and reports itself alive.
bool NativeWindow::is_open() const { return shell_ && shell_->alive(); }

}  // namespace tessiline::host_native
