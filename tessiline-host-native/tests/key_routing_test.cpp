// The one key routing of the window and the scripted editor: where each key goes, a held
// history key's release, and the queue the timer runs.
#include "tessiline-host-native/src/key_routing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessiline-model/src/model.hpp"

namespace tessiline::host_native {
namespace {

using core::Key;
using core::Modifiers;
using core::NamedKey;

constexpr Modifiers NO_MODS{}, CTRL{false, false, true, true}, SHIFT_CTRL{true, false, true, true},
    CTRL_ALT{false, true, true, true}, COMMAND{false, false, false, true};
constexpr KeyTarget FACEPLATE{}, KEYLESS_OVERLAY{true, false}, KEYED_OVERLAY{true, true};

Key letter(char32_t c) { return Key::character(c); }

// What the queue's runner saw, taking at most `room` requests a tick.
struct Runner {
    std::vector<HistoryStep> ran;
    size_t room = SIZE_MAX;
    size_t operator()(std::span<const HistoryStep> requests) {
        const size_t n = std::min(room, requests.size());
        ran.insert(ran.end(), requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
};

TEST(KeyRouting, EachKeyGoesOneWay) {
    struct Case {
        const char* name;
        std::optional<Key> key;  // none: a modifier key
        Modifiers mods;
        bool pressed;
        bool zoom_keys;
        bool pass_through;
        KeyTarget target;
        KeyRoute route;
        float zoom;                         // for Zoom
        std::optional<HistoryStep> queued;  // the request a press leaves
    };
    const std::nullopt_t NO_STEP = std::nullopt;
    const Case cases[] = {
        {"3 sets 1.25", letter(U'3'), NO_MODS, true, true, false, FACEPLATE, KeyRoute::Zoom, 1.25f,
         NO_STEP},
        {"1 sets 0.75", letter(U'1'), NO_MODS, true, true, false, FACEPLATE, KeyRoute::Zoom, 0.75f,
         NO_STEP},
        {"5 sets 2", letter(U'5'), NO_MODS, true, true, true, FACEPLATE, KeyRoute::Zoom, 2.0f,
         NO_STEP},
        {"0 is no zoom key", letter(U'0'), NO_MODS, true, true, false, FACEPLATE, KeyRoute::View, 0,
         NO_STEP},
        {"6 is no zoom key", letter(U'6'), NO_MODS, true, true, false, FACEPLATE, KeyRoute::View, 0,
         NO_STEP},
        {"a digit's release", letter(U'3'), NO_MODS, false, true, false, FACEPLATE, KeyRoute::View,
         0, NO_STEP},
        {"an open overlay keeps the digits", letter(U'3'), NO_MODS, true, true, false,
         KEYLESS_OVERLAY, KeyRoute::View, 0, NO_STEP},
        {"zoom keys off", letter(U'3'), NO_MODS, true, false, true, FACEPLATE, KeyRoute::Host, 0,
         NO_STEP},
        {"Ctrl+Z undoes", letter(U'z'), CTRL, true, false, true, FACEPLATE, KeyRoute::Taken, 0,
         HistoryStep::Undo},
        {"Command+Z undoes", letter(U'z'), COMMAND, true, false, true, FACEPLATE, KeyRoute::Taken,
         0, HistoryStep::Undo},
        {"Ctrl+Shift+Z redoes", letter(U'Z'), SHIFT_CTRL, true, false, true, FACEPLATE,
         KeyRoute::Taken, 0, HistoryStep::Redo},
        {"Ctrl+Y redoes", letter(U'y'), CTRL, true, false, true, FACEPLATE, KeyRoute::Taken, 0,
         HistoryStep::Redo},
        {"Caps Lock: Z without Shift undoes", letter(U'Z'), CTRL, true, false, true, FACEPLATE,
         KeyRoute::Taken, 0, HistoryStep::Undo},
        {"Ctrl+Shift+Y is the host's", letter(U'Y'), SHIFT_CTRL, true, false, true, FACEPLATE,
         KeyRoute::Host, 0, NO_STEP},
        {"Ctrl+Alt+Z is the host's", letter(U'z'), CTRL_ALT, true, false, true, FACEPLATE,
         KeyRoute::Host, 0, NO_STEP},
        {"z alone is the host's", letter(U'z'), NO_MODS, true, false, true, FACEPLATE,
         KeyRoute::Host, 0, NO_STEP},
        {"Ctrl+X is the host's", letter(U'x'), CTRL, true, false, true, FACEPLATE, KeyRoute::Host,
         0, NO_STEP},
        {"over an overlay that takes no keys", letter(U'z'), CTRL, true, false, true,
         KEYLESS_OVERLAY, KeyRoute::Taken, 0, HistoryStep::Undo},
        {"an overlay that takes keys keeps Ctrl+Z", letter(U'z'), CTRL, true, false, true,
         KEYED_OVERLAY, KeyRoute::View, 0, NO_STEP},
        {"an overlay that takes keys keeps Escape", Key::named(NamedKey::Escape), NO_MODS, true,
         false, true, KEYED_OVERLAY, KeyRoute::View, 0, NO_STEP},
        {"Escape over an overlay that takes none", Key::named(NamedKey::Escape), NO_MODS, true,
         false, true, KEYLESS_OVERLAY, KeyRoute::Host, 0, NO_STEP},
        {"pass-through off, Ctrl+Z", letter(U'z'), CTRL, true, false, false, FACEPLATE,
         KeyRoute::Taken, 0, HistoryStep::Undo},
        {"pass-through off, Ctrl+X", letter(U'x'), CTRL, true, false, false, FACEPLATE,
         KeyRoute::View, 0, NO_STEP},
        {"a modifier key is the host's", std::nullopt, CTRL, true, false, true, FACEPLATE,
         KeyRoute::Host, 0, NO_STEP},
        {"pass-through off, a modifier key", std::nullopt, CTRL, true, false, false, FACEPLATE,
         KeyRoute::View, 0, NO_STEP},
        {"a release of z with nothing held", letter(U'z'), CTRL, false, false, true, FACEPLATE,
         KeyRoute::Host, 0, NO_STEP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyRouter keys(c.zoom_keys, c.pass_through);
        const KeyDecision to = keys.route(c.key, c.mods, c.pressed, c.target);
        EXPECT_EQ(to.route, c.route);
        if (c.route == KeyRoute::Zoom) {
            EXPECT_EQ(to.zoom, c.zoom);
        }
        std::vector<HistoryStep> queued;
        if (c.queued) queued.push_back(*c.queued);
        EXPECT_EQ(std::vector<HistoryStep>(keys.queued().begin(), keys.queued().end()), queued);
        EXPECT_EQ(keys.history_key_held(), c.route == KeyRoute::Taken);
    }
}

// The release of a history key whose press was taken is taken too, whatever is held by then:
// the host never sees half a key. Only the letter of a history key ends the hold.
TEST(KeyRouting, AHistoryKeysReleaseGoesWhereItsPressWent) {
    for (const bool pass_through : {true, false}) {
        SCOPED_TRACE(pass_through ? "pass-through" : "no pass-through");
        const KeyRoute elsewhere = pass_through ? KeyRoute::Host : KeyRoute::View;
        KeyRouter keys(false, pass_through);
        EXPECT_EQ(keys.route(letter(U'z'), CTRL, true, FACEPLATE).route, KeyRoute::Taken);
        EXPECT_EQ(keys.route(letter(U'z'), CTRL, true, FACEPLATE).route, KeyRoute::Taken);
        EXPECT_EQ(keys.route(letter(U'x'), NO_MODS, false, FACEPLATE).route, elsewhere);
        // Ctrl let go first.
        EXPECT_EQ(keys.route(std::nullopt, NO_MODS, false, FACEPLATE).route, elsewhere);
        EXPECT_EQ(keys.route(letter(U'z'), NO_MODS, false, FACEPLATE).route, KeyRoute::Taken);
        EXPECT_FALSE(keys.history_key_held());
        EXPECT_EQ(keys.route(letter(U'z'), NO_MODS, false, FACEPLATE).route, elsewhere);
        // A press the top overlay took: its release is the overlay's too, and nothing is held.
        EXPECT_EQ(keys.route(letter(U'y'), CTRL, true, KEYED_OVERLAY).route, KeyRoute::View);
        EXPECT_FALSE(keys.history_key_held());
        EXPECT_EQ(keys.route(letter(U'y'), CTRL, false, FACEPLATE).route, elsewhere);
        // Caps Lock turns the release's letter: still the same key.
        EXPECT_EQ(keys.route(letter(U'y'), CTRL, true, FACEPLATE).route, KeyRoute::Taken);
        EXPECT_EQ(keys.route(letter(U'Y'), NO_MODS, false, FACEPLATE).route, KeyRoute::Taken);
        EXPECT_EQ(
            std::vector<HistoryStep>(keys.queued().begin(), keys.queued().end()),
            (std::vector<HistoryStep>{HistoryStep::Undo, HistoryStep::Undo, HistoryStep::Redo}));
    }
}

// The requests run in order; a runner that finds the editor state busy runs fewer and the rest
// wait, and a timer that stalls keeps as many as the history has groups.
TEST(KeyRouting, TheQueueRunsInOrderWaitsOutABusyStateAndKeepsTheHistorysWorth) {
    KeyRouter keys(false, true);
    Runner runner;
    keys.run_queue(std::ref(runner));
    EXPECT_TRUE(runner.ran.empty());
    for (size_t i = 0; i < model::UndoHistory::LIMIT + 50; ++i) {
        const Key k = letter(i == 1 ? U'y' : U'z');
        EXPECT_EQ(keys.route(k, CTRL, true, FACEPLATE).route, KeyRoute::Taken) << i;
    }
    ASSERT_EQ(keys.queued().size(), model::UndoHistory::LIMIT);
    // Busy: nothing runs and nothing is lost.
    runner.room = 0;
    keys.run_queue(std::ref(runner));
    EXPECT_TRUE(runner.ran.empty());
    EXPECT_EQ(keys.queued().size(), model::UndoHistory::LIMIT);
    // Busy after two: the third waits for the next tick.
    runner.room = 2;
    keys.run_queue(std::ref(runner));
    EXPECT_EQ(runner.ran, (std::vector<HistoryStep>{HistoryStep::Undo, HistoryStep::Redo}));
    EXPECT_EQ(keys.queued().size(), model::UndoHistory::LIMIT - 2);
    runner.room = SIZE_MAX;
    keys.run_queue(std::ref(runner));
    EXPECT_EQ(runner.ran.size(), model::UndoHistory::LIMIT);
    EXPECT_TRUE(keys.queued().empty());
    // Room again once the queue ran.
    keys.route(letter(U'y'), CTRL, true, FACEPLATE);
    keys.run_queue(std::ref(runner));
    EXPECT_EQ(runner.ran.back(), HistoryStep::Redo);
    EXPECT_EQ(runner.ran.size(), model::UndoHistory::LIMIT + 1);
}

}  // namespace
}  // namespace tessiline::host_native
