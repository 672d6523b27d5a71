#pragma once
// Runs script lines against the product's off-screen editor the way its window would: input
// events in logical points at the editor's clock, the window's 16 ms timer ticking while the
// script waits, frames rendered while damage is pending, keys routed by the window's own key
// routing (passed through to the host unless the top overlay takes them; the undo and redo keys
// queue requests for the timer instead), and a clipboard and a native prompt played by the
// script. What a line prints goes to the output, one tab-separated record a line. Main thread.
#include <iosfwd>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "src/src/offscreen_editor.hpp"
#include "tessiline-host-native/src/key_routing.hpp"
#include "tessiline/src/outcome.hpp"
#include "tools/gui_script/src/script.hpp"
#include "tools/gui_script/src/stand_ins.hpp"

namespace polymobbet::gui_script {

// The window timer's period.
inline constexpr double TIMER_MS = 16.0;

class ScriptDriver {
public:
    // Gives the editor the driver's clipboard and prompt (keys pass through). The clock starts at
    // 0; the first timer tick comes at 16 ms.
    ScriptDriver(OffscreenEditor& editor, std::ostream& out);
    ~ScriptDriver();
    ScriptDriver(const ScriptDriver&) = delete;
    ScriptDriver& operator=(const ScriptDriver&) = delete;

    // Parses the whole script, then runs it line by line. The first line that cannot be read or
    // fails stops it: "line {n}: {reason}".
    tessiline::Status run_script(std::string_view text);
    tessiline::Status run(std::span<const ScriptLine> lines);
    // One action; a failure's message has no line number.
    tessiline::Status run_action(const Action& action);

    double now() const { return now_; }
    OffscreenEditor& editor() { return editor_; }
    ScriptPrompt& prompt() { return *prompt_; }
    ScriptClipboard& clipboard() { return *clipboard_; }

private:
    void send(tessiline::core::InputEvent::Data data);
    // The pointer moves to p first when it is elsewhere (or nowhere yet).
    void point_at(Point p, Modifiers mods);
    void press(Modifiers mods, PointerButton button, Point p);
    void release(Modifiers mods, PointerButton button, Point p);
    void key(Modifiers mods, Key key);
    void wait(double ms);
    // Renders when the view holds damage, as the window's frame timer would.
    void frame();
    tessiline::Status write_png(const std::string& path);
    void print(const Print& what);

    OffscreenEditor& editor_;
    std::ostream& out_;
    std::shared_ptr<ScriptPrompt> prompt_;
    std::shared_ptr<ScriptClipboard> clipboard_;
    double now_ = 0.0;
    double next_tick_ = TIMER_MS;
    std::optional<Point> pointer_;
    // As in a host's window: no zoom keys, keys pass through.
    tessiline::host_native::KeyRouter keys_{true};
    // The left button is down: moves report it, as the window's do.
    bool left_held_ = false;
};

// The host command: reads nothing itself; runs a script's text (named for messages) against the
// editor and reports a failure on err as "error: {name}:{line}: {reason}". Exit status 0, or 1
// when a line cannot be read or fails.
int run_script_command(OffscreenEditor& editor, std::string_view script, std::string_view name,
                       std::ostream& out, std::ostream& err);

}  // namespace polymobbet::gui_script
