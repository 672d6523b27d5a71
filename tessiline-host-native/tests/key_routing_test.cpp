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
// Whether the top overlay takes keys: the faceplate alone, or an overlay that takes none, or one
// that does.
constexpr bool FACEPLATE = false, KEYLESS_OVERLAY = false, KEYED_OVERLAY = true;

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
        bool pass_through;
        bool top_takes_keys;
        KeyRoute route;
        std::optional<HistoryStep> queued;  // the request a press leaves
    };
    const std::nullopt_t NO_STEP = std::nullopt;
    const Case cases[] = {
        {"Ctrl+Z undoes", letter(U'z'), CTRL, true, true, FACEPLATE, KeyRoute::Taken,
         HistoryStep::Undo},
        {"Command+Z undoes", letter(U'z'), COMMAND, true, true, FACEPLATE, KeyRoute::Taken,
         HistoryStep::Undo},
        {"Ctrl+Shift+Z redoes", letter(U'Z'), SHIFT_CTRL, true, true, FACEPLATE, KeyRoute::Taken,
         HistoryStep::Redo},
        {"Ctrl+Y redoes", letter(U'y'), CTRL, true, true, FACEPLATE, KeyRoute::Taken,
         HistoryStep::Redo},
        {"Caps Lock: Z without Shift undoes", letter(U'Z'), CTRL, true, true, FACEPLATE,
         KeyRoute::Taken, HistoryStep::Undo},
        {"Ctrl+Shift+Y is the host's", letter(U'Y'), SHIFT_CTRL, true, true, FACEPLATE,
         KeyRoute::Host, NO_STEP},
        {"Ctrl+Alt+Z is the host's", letter(U'z'), CTRL_ALT, true, true, FACEPLATE, KeyRoute::Host,
         NO_STEP},
        {"z alone is the host's", letter(U'z'), NO_MODS, true, true, FACEPLATE, KeyRoute::Host,
         NO_STEP},
        {"Ctrl+X is the host's", letter(U'x'), CTRL, true, true, FACEPLATE, KeyRoute::Host,
         NO_STEP},
        {"over an overlay that takes no keys", letter(U'z'), CTRL, true, true, KEYLESS_OVERLAY,
         KeyRoute::Taken, HistoryStep::Undo},
        {"an overlay that takes keys keeps Ctrl+Z", letter(U'z'), CTRL, true, true, KEYED_OVERLAY,
         KeyRoute::View, NO_STEP},
        {"an overlay that takes keys keeps Escape", Key::named(NamedKey::Escape), NO_MODS, true,
         true, KEYED_OVERLAY, KeyRoute::View, NO_STEP},
        {"Escape over an overlay that takes none", Key::named(NamedKey::Escape), NO_MODS, true,
         true, KEYLESS_OVERLAY, KeyRoute::Host, NO_STEP},
        {"pass-through off, Ctrl+Z", letter(U'z'), CTRL, true, false, FACEPLATE, KeyRoute::Taken,
         HistoryStep::Undo},
        {"pass-through off, Ctrl+X", letter(U'x'), CTRL, true, false, FACEPLATE, KeyRoute::View,
         NO_STEP},
        {"a modifier key is the host's", std::nullopt, CTRL, true, true, FACEPLATE, KeyRoute::Host,
         NO_STEP},
        {"pass-through off, a modifier key", std::nullopt, CTRL, true, false, FACEPLATE,
         KeyRoute::View, NO_STEP},
        {"a release of z with nothing held", letter(U'z'), CTRL, false, true, FACEPLATE,
         KeyRoute::Host, NO_STEP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyRouter keys(c.pass_through);
        EXPECT_EQ(keys.route(c.key, c.mods, c.pressed, c.top_takes_keys), c.route);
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
        KeyRouter keys(pass_through);
        EXPECT_EQ(keys.route(letter(U'z'), CTRL, true, FACEPLATE), KeyRoute::Taken);
        EXPECT_EQ(keys.route(letter(U'z'), CTRL, true, FACEPLATE), KeyRoute::Taken);
        EXPECT_EQ(keys.route(letter(U'x'), NO_MODS, false, FACEPLATE), elsewhere);
        // Ctrl let go first.
        EXPECT_EQ(keys.route(std::nullopt, NO_MODS, false, FACEPLATE), elsewhere);
        EXPECT_EQ(keys.route(letter(U'z'), NO_MODS, false, FACEPLATE), KeyRoute::Taken);
        EXPECT_FALSE(keys.history_key_held());
        EXPECT_EQ(keys.route(letter(U'z'), NO_MODS, false, FACEPLATE), elsewhere);
        // A press the top overlay took: its release is the overlay's too, and nothing is held.
        EXPECT_EQ(keys.route(letter(U'y'), CTRL, true, KEYED_OVERLAY), KeyRoute::View);
        EXPECT_FALSE(keys.history_key_held());
        EXPECT_EQ(keys.route(letter(U'y'), CTRL, false, FACEPLATE), elsewhere);
        // Caps Lock turns the release's letter: still the same key.
        EXPECT_EQ(keys.route(letter(U'y'), CTRL, true, FACEPLATE), KeyRoute::Taken);
        EXPECT_EQ(keys.route(letter(U'Y'), NO_MODS, false, FACEPLATE), KeyRoute::Taken);
        EXPECT_EQ(
            std::vector<HistoryStep>(keys.queued().begin(), keys.queued().end()),
            (std::vector<HistoryStep>{HistoryStep::Undo, HistoryStep::Undo, HistoryStep::Redo}));
    }
}

// The requests run in order; a runner that finds the editor state busy runs fewer and the rest
// wait, and a timer that stalls keeps as many as the history has groups.
TEST(KeyRouting, TheQueueRunsInOrderWaitsOutABusyStateAndKeepsTheHistorysWorth) {
    KeyRouter keys(true);
    Runner runner;
    keys.run_queue(std::ref(runner));
    EXPECT_TRUE(runner.ran.empty());
    for (size_t i = 0; i < model::UndoHistory::LIMIT + 50; ++i) {
        const Key k = letter(i == 1 ? U'y' : U'z');
        EXPECT_EQ(keys.route(k, CTRL, true, FACEPLATE), KeyRoute::Taken) << i;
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
