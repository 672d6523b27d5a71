/*
 * Replays a parsed script against an offscreen editor, turning each pointer, key, text, clipboard,
 * wait and print action into what a window would send or report. The driver installs its own
 * prompt and clipboard on the editor state for as long as it lives and removes them when
 * destroyed. Every action runs through run_action, which dispatches on the action's type and then
 * renders if the view has damage. Time only moves inside wait, which steps a timer clock that runs
 * queued undo and redo requests and the editor tick. The driver tracks the pointer position and
 * whether the left button is held, and pointer moves pass along whether it is up.
 */
#include "tools/gui_script/src/driver.hpp"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <utility>

#include "tessiline-text/src/utf8.hpp"
#include "tessiline/src/controller.hpp"
#include "tessiline/src/overlay.hpp"
#include "tessiline/src/presets.hpp"
#include "tools/host_support/src/file_io.hpp"
#include "tools/host_support/src/host_error.hpp"

namespace polymobbet::gui_script {

using tessiline::core::InputEvent;
using tessiline::core::NamedKey;

namespace {

// Gives "(none)" for absent text, so a print line always has a value in that column.
std::string shown(const std::optional<std::string>& text) {
    return text ? host::printable(*text) : std::string("(none)");
}

// An empty position never matches, so the first point_at of a script always sends a move.
bool same_point(const std::optional<Point>& a, Point b) {
    return a && a->x == b.x && a->y == b.y;  // NaN is never the same point
}

bool is_named(Key key, NamedKey named) { return key == Key::named(named); }

// FNV-1a, 64 bits: enough to tell whether a preset's bytes changed.
std::string checksum(std::string_view bytes) {
    uint64_t h = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001b3u;
    }
    // Sixteen hex digits plus the terminating null fill the buffer exactly, and %016llx pads with
    // zeros, so a hash of 0xff prints as "00000000000000ff".
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

}  // namespace

// The editor's copy, paste and prompt requests go to the driver's own objects, which script lines
// can then inspect or feed.
ScriptDriver::ScriptDriver(OffscreenEditor& editor, std::ostream& out)
    : editor_(editor),
      out_(out),
      prompt_(std::make_shared<ScriptPrompt>()),
      clipboard_(std::make_shared<ScriptClipboard>()) {
    editor_.state().set_clipboard(clipboard_);
    editor_.state().set_prompt(prompt_);
}

ScriptDriver::~ScriptDriver() {
    // The services die with the driver, as the window's die with the window.
    editor_.state().set_clipboard(nullptr);
    editor_.state().set_prompt(nullptr);
}

// A parse error is returned before any action runs, so a bad script changes nothing.
tessiline::Status ScriptDriver::run_script(std::string_view text) {
    auto lines = parse_script(text, editor_.state());
    if (!lines) return tessiline::fail(lines.error());
    return run(*lines);
}

tessiline::Status ScriptDriver::run(std::span<const ScriptLine> lines) {
    for (const ScriptLine& line : lines) {
        tessiline::Status done = run_action(line.action);
        if (!done)
            return tessiline::fail("line " + std::to_string(line.number) + ": " + done.error());
    }
    return {};
}

// The result stays a success unless WritePng fails, and frame() still runs after a failing action.
tessiline::Status ScriptDriver::run_action(const Action& action) {
    tessiline::Status result;
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Move>) {
                // Unlike point_at, a Move line always sends an event, even to the point the
                // pointer is already at.
                send(InputEvent::Move{a.mods, a.pos, !left_held_});
                pointer_ = a.pos;
            } else if constexpr (std::is_same_v<A, Press>) {
                press(a.mods, a.button, a.pos);
            } else if constexpr (std::is_same_v<A, Release>) {
                release(a.mods, a.button, a.pos);
            } else if constexpr (std::is_same_v<A, Click>) {
                // With a count of 2 this sends press, release, press, release; point_at only sends
                // a move before the first press, because pointer_ already matches afterwards.
                for (uint8_t i = 0; i < a.count; ++i) {
                    press(a.mods, a.button, a.pos);
                    release(a.mods, a.button, a.pos);
                }
            } else if constexpr (std::is_same_v<A, Wheel>) {
                // The pointer is moved first so the wheel lands where the view believes the
                // pointer is.
                point_at(a.pos, a.mods);
                send(InputEvent::Wheel{a.mods, a.pos, a.delta});
            } else if constexpr (std::is_same_v<A, Leave>) {
                send(InputEvent::Leave{});
                pointer_.reset();
            } else if constexpr (std::is_same_v<A, Hide>) {
                // As the window reports an unmap; the editor sees no release.
                send(InputEvent::Cancel{});
                pointer_.reset();
                left_held_ = false;
            } else if constexpr (std::is_same_v<A, KeyPress>) {
                key(a.mods, a.key);
            } else if constexpr (std::is_same_v<A, TypeText>) {
                // An open prompt takes the whole string at once; otherwise each code point becomes
                // its own key line, so a key that opens a prompt sends the remaining characters
                // into it.
                if (prompt_->is_open()) {
                    prompt_->type(a.text);
                } else {
                    for (size_t i = 0; i < a.text.size();)
                        key({}, Key::character(tessiline::text::next_code_point(a.text, i)));
                }
            } else if constexpr (std::is_same_v<A, OfferClipboard>) {
                clipboard_->offer(a.text);
            } else if constexpr (std::is_same_v<A, Wait>) {
                wait(a.ms);
            } else if constexpr (std::is_same_v<A, WritePng>) {
                result = write_png(a.path);
            } else if constexpr (std::is_same_v<A, Print>) {
                print(a);
            } else if constexpr (std::is_same_v<A, History>) {
                editor_.view().step_history(editor_.state(), a.redo ? tessiline::HistoryStep::Redo
                                                                    : tessiline::HistoryStep::Undo);
            } else if constexpr (std::is_same_v<A, OpenValueMenu>) {
                // What a binding that offers a value menu would queue.
                tessiline::EditorState& state = editor_.state();
                // Queues a value-menu action in the model and processes events at once, so the
                // menu exists before the next line.
                state.model().actions().push_back(tessiline::make_action(
                    tessiline::ActionKind::ValueMenu, a.control, 0, static_cast<int32_t>(a.param)));
                editor_.view().process_events(state);
            } else if constexpr (std::is_same_v<A, PassThrough>) {
                // The window gives the editor a native prompt only while keys pass through.
                keys_.set_pass_through(a.on);
                // A prompt still open when pass-through ends is cancelled before it is detached
                // from the state.
                if (!a.on) prompt_->cancel();
                editor_.state().set_prompt(a.on ? prompt_ : nullptr);
            }
        },
        action);
    frame();
    return result;
}

void ScriptDriver::send(InputEvent::Data data) {
    // Each event carries now_, which only wait advances.
    editor_.view().handle_input(editor_.state(), InputEvent{now_, std::move(data)});
}

void ScriptDriver::point_at(Point p, Modifiers mods) {
    if (same_point(pointer_, p)) return;
    send(InputEvent::Move{mods, p, !left_held_});
    pointer_ = p;
}

void ScriptDriver::press(Modifiers mods, PointerButton button, Point p) {
    // Pressing into the editor takes the focus from the prompt, which then answers none.
    prompt_->cancel();
    point_at(p, mods);
    send(InputEvent::Press{mods, p, button});
    // The held flag is set after the press is sent, so the move just before it reports the button
    // as up.
    if (button.kind == PointerButton::Left) left_held_ = true;
}

void ScriptDriver::release(Modifiers mods, PointerButton button, Point p) {
    point_at(p, mods);
    // The flag is cleared before the release is sent; a later move then reports the button as up.
    if (button.kind == PointerButton::Left) left_held_ = false;
    send(InputEvent::Release{mods, p, button});
}

void ScriptDriver::key(Modifiers mods, Key key) {
    if (prompt_->is_open()) {
        // The prompt window has the keyboard.
        if (is_named(key, NamedKey::Enter)) {
            prompt_->answer();
        } else if (is_named(key, NamedKey::Escape)) {
            prompt_->cancel();
        } else if (is_named(key, NamedKey::Backspace)) {
            prompt_->backspace();
        } else if (!key.is_named() && (mods.control || mods.command)) {
            // Control or Command with v pastes any clipboard text, and other shortcut characters
            // are dropped.
            if (key == Key::character(U'v') || key == Key::character(U'V'))
                if (auto text = clipboard_->read_text()) prompt_->type(*text);
        } else if (!key.is_named()) {
            std::string text;
            // A plain character is typed as its UTF-8 encoding.
            tessiline::text::append_utf8(text, static_cast<char32_t>(key.code));
            prompt_->type(text);
        }
        return;
    }
    // A key line is a press and a release, each routed as the window routes it.
    for (const bool pressed : {true, false}) {
        // The press and the release are routed separately, and top_takes_keys is asked each time,
        // so the view may get only one of them.
        if (keys_.route(key, mods, pressed, editor_.view().top_takes_keys()) ==
            tessiline::host_native::KeyRoute::View)
            send(InputEvent::KeyInput{key, mods, pressed});
    }
}

// Runs a tick at every timer time up to and including end. For example, with now_ 0, next_tick_ 5
// and a TIMER_MS of 10, wait(20) ticks at 5 and 15 and leaves next_tick_ at 25 and now_ at 20.
void ScriptDriver::wait(double ms) {
    const double end = now_ + ms;
    while (next_tick_ <= end) {
        now_ = next_tick_;
        next_tick_ += TIMER_MS;
        // The window's timer runs the queued undo and redo requests, then its tick. The
        // editor state here is never busy, so every request runs.
        keys_.run_queue([&](std::span<const tessiline::HistoryStep> requests) {
            for (const tessiline::HistoryStep step : requests)
                editor_.view().step_history(editor_.state(), step);
            // Reporting every request as handled lets the queue drop them all.
            return requests.size();
        });
        editor_.tick(now_);
        frame();
    }
    // The clock stops at end even between ticks, so the leftover time counts toward the next wait.
    now_ = end;
}

void ScriptDriver::frame() {
    if (editor_.view().has_damage()) editor_.render();
}

tessiline::Status ScriptDriver::write_png(const std::string& path) {
    // Renders even without damage, so the image always shows the current state.
    editor_.render();
    const tessiline::text::Pixmap& frame = editor_.frame();
    try {
        host::write_png_file(path, frame.surface());
    } catch (const host::HostError& e) {
        return tessiline::fail(host::printable(e.what()));
    }
    out_ << "wrote\t" << host::printable(path) << '\t' << frame.width() << " x " << frame.height()
         << '\n';
    return {};
}

void ScriptDriver::print(const Print& p) {
    tessiline::EditorState& state = editor_.state();
    tessiline::EditorView& view = editor_.view();
    switch (p.what) {
        case Print::What::Status:
            out_ << "status\t" << shown(state.status()) << '\n';
            break;
        case Print::What::Preset:
            out_ << "preset\t" << shown(state.presets().origin().name) << '\t'
                 << (state.presets().modified() ? "modified" : "not modified") << '\n';
            break;
        case Print::What::Pairs:
            for (const auto& [key, value] : state.save_extras())
                out_ << "pair\t" << host::printable(key) << '\t' << host::printable(value) << '\n';
            break;
        case Print::What::Param: {
            const auto& spec = state.table()[p.param];
            const float value = state.model().value(p.param);
            // Prints the parameter's name, its raw value as number text, and its formatted display
            // text.
            out_ << "param\t" << spec.name << '\t' << tessiline::number_text(value) << '\t'
                 << host::printable(spec.format(value)) << '\n';
            break;
        }
        case Print::What::Overlays: {
            const std::vector<std::string> modals = view.describe_modals();
            // An empty stack still prints one "(none)" line, so every print produces output.
            if (modals.empty()) out_ << "overlay\t(none)\n";
            for (const std::string& m : modals) out_ << "overlay\t" << host::printable(m) << '\n';
            break;
        }
        case Print::What::Tooltip:
            out_ << "tooltip\t" << shown(view.shown_tooltip()) << '\n';
            break;
        case Print::What::Prompt:
            if (prompt_->is_open())
                out_ << "prompt\t" << host::printable(prompt_->label()) << '\t'
                     << host::printable(prompt_->text()) << '\n';
            else
                out_ << "prompt\t(none)\n";
            break;
        case Print::What::Cursor:
            out_ << "cursor\t" << static_cast<int>(view.cursor_at(state)) << '\n';
            break;
        case Print::What::Presets: {
            if (!state.presets().store()) {
                out_ << "user\t(no store)\n";
                break;
            }
            const tessiline::SharedPresetStore store(state.presets().store());
            // Counts presets across all folders; "(none)" appears only when no folder holds any.
            size_t count = 0;
            for (const tessiline::PresetFolder& folder : store.list()) {
                // A folder with nothing in it shows too, so a script sees it made or renamed.
                if (folder.folder && folder.names.empty())
                    out_ << "folder\t" << host::printable(*folder.folder) << "\tempty\n";
                for (const std::string& name : folder.names) {
                    const tessiline::PresetId id(folder.folder, name);
                    // A preset that fails to load shows as 0 bytes with the checksum of empty
                    // text.
                    const std::string text = store.load(id).value_or("");
                    out_ << "user\t" << host::printable(id.shown()) << '\t' << text.size()
                         << " bytes\t" << checksum(text) << '\n';
                    ++count;
                }
            }
            if (count == 0) out_ << "user\t(none)\n";
            break;
        }
    }
}

int run_script_command(OffscreenEditor& editor, std::string_view script, std::string_view name,
                       std::ostream& out, std::ostream& err) {
    // The driver, and with it the prompt and clipboard it installed, lives only for this call.
    ScriptDriver driver(editor, out);
    const tessiline::Status done = driver.run_script(script);
    if (!done) {
        // The error line names the script, followed by the message that already carries the line
        // number.
        err << "error: " << host::printable(std::string(name)) << ": " << done.error() << '\n';
        return host::EXIT_FAILED;
    }
    return host::EXIT_OK;
}

}  // namespace polymobbet::gui_script
