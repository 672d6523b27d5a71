// The clipboard and the text prompt against a real X server.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "tessiline-host-native/src/clipboard.hpp"
#include "tessiline-host-native/src/prompt.hpp"
#include "tessiline-host-native/tests/native_probes.hpp"
#include "tessiline-host-native/tests/x11/x11_support.hpp"

namespace tessiline::host_native {
namespace {

using testing::TestClient;
using Answer = AnswerSlot::Answer;

using testing::wait_until;

// Pumps the editor's connection (and whatever else) until the handle answers.
std::optional<Answer> wait_for(
    TestClient& editor, PendingText& pending, const std::function<void()>& also = [] {},
    int timeout_ms = testing::WAIT_DEADLINE_MS) {
    // Filled by the lambda below; it stays empty when the deadline runs out, which is how a caller
    // sees that no answer came.
    std::optional<Answer> answer;
    wait_until(
        [&] {
            // The clipboard learns of the owner's reply only from events on the editor's
            // connection, so each poll dispatches them before asking the handle.
            editor.x->dispatch();
            // Runs the other side, such as an Owner's serve, in this same thread, since nothing
            // else would answer the selection request.
            also();
            // take gets the current time so the pending read can give none once its own deadline
            // has passed; the assignment keeps what it gave for the return.
            return (answer = pending.take(now_ms())).has_value();
        },
        timeout_ms);
    return answer;
}

// The same for a prompt's answer.
std::optional<Answer> wait_for(TestClient& editor, PromptHandle& handle) {
    std::optional<Answer> answer;
    wait_until([&] {
        editor.x->dispatch();
        // The prompt's slot takes no time: it answers only from what the prompt's window sees on
        // the editor's connection.
        return (answer = handle.slot->take()).has_value();
    });
    return answer;
}

// A selection owner of our own that answers per target (none: refuse), or never.
struct Owner {
    TestClient client;
    xcb_window_t window;
    // Target name to the bytes sent for it; nullopt refuses that target, and a target missing from
    // the map is refused too.
    std::map<std::string, std::optional<std::string>> targets;
    // False makes serve read selection requests and drop them unanswered, which lets a test reach
    // the reader's deadline.
    bool answer = true;

    Owner() {
        // A 1x1 window to hold the CLIPBOARD selection; the sync makes the claim reach the server
        // before any editor asks for it.
        window = client.make_window(0, 0, 1, 1);
        xcb_set_selection_owner(client.c, window, client.x->atom("CLIPBOARD"), XCB_CURRENT_TIME);
        client.sync();
    }
    void serve() {
        // Drains without blocking whatever has queued, so it can be called in every round of a
        // pump.
        while (auto* e = xcb_poll_for_event(client.c)) {
            // The 0x7f mask strips the high bit X sets on events sent by another client.
            if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST && answer) {
                auto* r = reinterpret_cast<xcb_selection_request_event_t*>(e);
                std::optional<std::string> bytes;
                for (const auto& [name, value] : targets) {
                    // Compares atoms, and distinct names have distinct atoms, so at most one entry
                    // matches and the map's order does not matter.
                    if (client.x->atom(name) == r->target) bytes = value;
                }
                // Called even when bytes is empty, so the requestor always gets a reply, with
                // property None as the refusal.
                client.answer_selection(*r, bytes);
            }
            // xcb hands out each event in malloc'd memory that the caller frees.
            std::free(e);
        }
    }
};

TEST(X11Clipboard, TextsFromAnOwner) {
    struct Case {
        const char* name;
        std::map<std::string, std::optional<std::string>> targets;
        Answer expected;
    };
    // Worked cases: with UTF8_STRING refused the read falls back to STRING, taking 0xE9 as Latin-1
    // and giving its UTF-8 pair C3 A9; the lone 0xFF becomes one U+FFFD (EF BF BD); the three
    // bytes of the encoded surrogate become three U+FFFD; empty text and a refusal of every target
    // both answer none.
    const Case cases[] = {
        {"UTF8_STRING", {{"UTF8_STRING", "Warm Pad \xe2\x80\x94 2"}}, "Warm Pad \xe2\x80\x94 2"},
        {"STRING only, as Latin-1",
         {{"UTF8_STRING", std::nullopt}, {"STRING", "caf\xe9"}},
         "caf\xc3\xa9"},
        {"invalid UTF-8 becomes U+FFFD",
         {{"UTF8_STRING",
           "a\xff"
           "b"}},
         "a\xef\xbf\xbd"
         "b"},
        {"an unpaired surrogate becomes U+FFFD",
         {{"UTF8_STRING", "x\xed\xa0\x80y"}},
         "x\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdy"},
        {"the empty text is none", {{"UTF8_STRING", ""}}, std::nullopt},
        {"no text at all", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh owner per case, made before the editor, so the selection already has an owner
        // when the read starts.
        Owner owner;
        owner.targets = c.targets;
        TestClient editor;
        NativeClipboard clipboard(editor.x);
        PendingText pending = clipboard.start_read();
        // owner.serve runs in each round so the owner's reply is sent between dispatches of the
        // editor's connection.
        const auto answer = wait_for(editor, pending, [&] { owner.serve(); });
        // The read finished; its answer may still be none, as the last two cases expect.
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.expected);
    }
}

TEST(X11Clipboard, NoOwnerAnOwnerThatNeverAnswersAndMegabytes) {
    {
        TestClient editor;
        NativeClipboard clipboard(editor.x);
        PendingText pending = clipboard.start_read();
        // No pumping at all: with no owner the read answers at once, with none.
        auto a = pending.take();
        ASSERT_TRUE(a);  // at once
        EXPECT_FALSE(*a);
    }
    {
        Owner owner;
        owner.answer = false;
        TestClient editor;
        NativeClipboard clipboard(editor.x);
        PendingText pending = clipboard.start_read();
        // The owner drops every request, so nothing comes within 100 ms.
        EXPECT_FALSE(wait_for(
            editor, pending, [&] { owner.serve(); }, 100));
        // Past the deadline: none, and a new read works.
        const auto late = pending.take(now_ms() + NativeClipboard::TIMEOUT_MS);
        ASSERT_TRUE(late);
        EXPECT_FALSE(*late);
        owner.answer = true;
        owner.targets = {{"UTF8_STRING", "later"}};
        // A second read on the same clipboard after the timed-out one; the owner now answers, so
        // it must bring the text.
        PendingText again = clipboard.start_read();
        EXPECT_EQ(wait_for(editor, again, [&] { owner.serve(); }), Answer("later"));
    }
    // Through xclip, small and then over the cap.
    TestClient watcher;
    // Asks the server through a connection of its own which window owns CLIPBOARD; 0 when there is
    // no reply.
    const auto owner_now = [&] {
        auto* r = xcb_get_selection_owner_reply(
            watcher.c, xcb_get_selection_owner(watcher.c, watcher.x->atom("CLIPBOARD")), nullptr);
        const xcb_window_t w = r ? r->owner : 0;
        std::free(r);
        return w;
    };
    // 3u << 20 is 3145728 bytes; whether each size is under the cap is decided below against
    // MAX_BYTES.
    for (size_t size : {size_t{300000}, size_t{3u << 20}}) {
        SCOPED_TRACE(size);
        std::string text(size, 'x');
        // The owner before xclip runs, so the wait below can tell when xclip's window has taken
        // over.
        const xcb_window_t before = owner_now();
        // xclip reads the text on its standard input; pclose giving 0 means it exited without
        // error.
        FILE* xclip = popen("xclip -selection clipboard -i", "w");
        ASSERT_TRUE(xclip);
        std::fwrite(text.data(), 1, text.size(), xclip);
        ASSERT_EQ(pclose(xclip), 0);
        // xclip takes the selection from its background process.
        ASSERT_TRUE(wait_until([&] {
            const xcb_window_t now = owner_now();
            return now != before && now != 0;
        }));
        TestClient editor;
        NativeClipboard clipboard(editor.x);
        PendingText pending = clipboard.start_read();
        // No serve here: xclip answers the requests from its own process.
        const auto answer = wait_for(editor, pending);
        ASSERT_TRUE(answer);
        if (size <= NativeClipboard::MAX_BYTES) {
            EXPECT_EQ(*answer, text);
        } else {
            // Over the cap the read completes with none rather than with part of the text.
            EXPECT_FALSE(*answer);
        }
    }
}

TEST(X11Clipboard, ANewReadAnswersTheOldOneNone) {
    Owner owner;
    owner.answer = false;
    TestClient editor;
    NativeClipboard clipboard(editor.x);
    PendingText first = clipboard.start_read();
    // The second read starts while the first is still waiting on the silent owner.
    PendingText second = clipboard.start_read();
    // The first is answered at once with none, without any pumping.
    auto a = first.take();
    ASSERT_TRUE(a);
    EXPECT_FALSE(*a);
    // The second is still waiting, so take gives nothing yet.
    EXPECT_FALSE(second.take());
}

TEST(X11Clipboard, TextKnownNowFollowsTheOwner) {
    Owner first;
    first.targets = {{"UTF8_STRING", "one"}};
    TestClient editor;
    // The test stops here when the server lacks the XFixes extension.
    ASSERT_TRUE(editor.x->has_xfixes());
    NativeClipboard clipboard(editor.x);
    // Pumps the editor's connection and, when one is given, an owner, until read_text gives want;
    // nullptr pumps the editor alone.
    const auto known_within = [&](Owner* owner, const std::optional<std::string>& want) {
        return wait_until([&] {
            editor.x->dispatch();
            if (owner) owner->serve();
            return clipboard.read_text() == want;
        });
    };
    EXPECT_EQ(clipboard.read_text(), std::nullopt);  // not known yet: a read starts
    EXPECT_TRUE(known_within(&first, "one"));
    EXPECT_EQ(clipboard.read_text(), "one");  // no new read while the owner keeps it
    // A second owner takes CLIPBOARD from the first, which read_text must notice.
    Owner second;
    second.targets = {{"UTF8_STRING", "two"}};
    EXPECT_TRUE(known_within(&second, "two"));
    // The owner going away: nothing to paste.
    second.client.x.reset();
    first.client.x.reset();
    // With no owner left, read_text must turn back to nullopt.
    EXPECT_TRUE(known_within(nullptr, std::nullopt));
}

TEST(X11Prompt, OpensCentredOnTheOwnersTopLevel) {
    struct Case {
        int16_t x, y;
        uint16_t w, h;
        int32_t px, py;
    };
    // Worked: the prompt is 320x84 at scale 1, centred on the top-level: (1000 - 320) / 2 = 340
    // and (700 - 84) / 2 = 308; 100 + (400 - 320) / 2 = 140 and 50 + (300 - 84) / 2 = 158.
    for (const Case& c : {Case{0, 0, 1000, 700, 340, 308}, Case{100, 50, 400, 300, 140, 158}}) {
        TestClient host;
        const xcb_window_t top = host.make_window(c.x, c.y, c.w, c.h);
        // The prompt is given this inner window, yet centres on its top-level ancestor, top.
        const xcb_window_t inner = host.make_window(10, 10, 50, 50, top);
        TestClient editor;
        NativePrompt prompt(editor.x, inner, 1.0);
        PromptHandle handle = prompt.open("Preset name", "Warm Pad");
        ASSERT_NE(PromptProbe::last_window(prompt), 0u);
        const auto g = host.geometry(PromptProbe::last_window(prompt));
        EXPECT_EQ(g.x, c.px);
        EXPECT_EQ(g.y, c.py);
        EXPECT_EQ(g.w, 320u);
        EXPECT_EQ(g.h, 84u);
        // The prompt is a top-level window of its own on the root, not a child of the host's
        // window.
        EXPECT_EQ(g.parent, host.root());
    }
    // With false as the first argument the prompt sits at (100, 100).
    EXPECT_EQ(prompt_geometry(false, 0, 0, 0, 0, 1.0).x, 100);
    EXPECT_EQ(prompt_geometry(false, 0, 0, 0, 0, 1.0).y, 100);
    // At scale 2.0 the width doubles to 640, and centring gives (1000 - 640) / 2 = 180.
    const PromptGeometry big = prompt_geometry(true, 0, 0, 1000, 700, 2.0);
    EXPECT_EQ(big.width, 640u);
    EXPECT_EQ(big.x, 180);
}

TEST(X11Prompt, AnswersFromTheKeyboardAndTheWindow) {
    struct Case {
        const char* name;
        const char* initial;
        std::function<void(TestClient& host, xcb_window_t prompt)> act;
        Answer expected;
    };
    // The initial text starts selected. Worked: in "editing keys", Right drops the selection with
    // the caret after "ab", Backspace leaves "a", Home moves to the start and z gives "za".
    const Case cases[] = {
        {"typing replaces the selected text", "Warm Pad",
         [](TestClient& h, xcb_window_t) {
             h.key('x');
             h.key('Y', true);
             // Return (0xff0d) answers with the box's text.
             h.key(0xff0d);
         },
         "xY"},
        {"editing keys", "ab",
         [](TestClient& h, xcb_window_t) {
             h.key(0xff53);  // Right: to the end, the selection goes
             h.key(0xff08);  // Backspace
             h.key(0xff50);  // Home
             h.key('z');
             h.key(0xff0d);
         },
         "za"},
        {"Return with an empty box answers the empty text", "Warm Pad",
         [](TestClient& h, xcb_window_t) {
             h.key(0xffff);  // Delete the selection
             h.key(0xff0d);
         },
         ""},
        {"Escape answers none", "Warm Pad", [](TestClient& h, xcb_window_t) { h.key(0xff1b); },
         std::nullopt},
        {"losing the focus after having had it answers none", "Warm Pad",
         [](TestClient& h, xcb_window_t) { h.focus(h.root()); }, std::nullopt},
        {"destroyed by someone else answers none", "Warm Pad",
         [](TestClient& h, xcb_window_t p) {
             // Another client destroys the prompt's window.
             xcb_destroy_window(h.c, p);
             h.sync();
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestClient host;
        const xcb_window_t top = host.make_window(0, 0, 1000, 700);
        TestClient editor;
        NativePrompt prompt(editor.x, top, 1.0);
        PromptHandle handle = prompt.open("Preset name", c.initial);
        const xcb_window_t window = PromptProbe::last_window(prompt);
        ASSERT_NE(window, 0u);
        // The prompt takes the focus once it is mapped.
        const auto focused = [&] {
            editor.x->dispatch();
            auto* r = xcb_get_input_focus_reply(host.c, xcb_get_input_focus(host.c), nullptr);
            const bool ok = r && r->focus == window;
            std::free(r);
            return ok;
        };
        ASSERT_TRUE(wait_until(focused));
        // One more dispatch so the prompt has seen its focus before the case acts, which the
        // focus-loss case relies on.
        editor.x->dispatch();
        c.act(host, window);
        const auto answer = wait_for(editor, handle);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.expected);
        // Answering destroyed the window.
        EXPECT_EQ(PromptProbe::last_window(prompt), 0u);
    }
}

TEST(X11Prompt, FirstAnswerWinsAndDroppingTheHandleClosesTheWindow) {
    PromptSlot slot;
    // Two deliveries: only the first is kept.
    slot.deliver(std::string("first"));
    slot.deliver(std::nullopt);
    EXPECT_EQ(slot.take(), std::optional<Answer>(std::string("first")));
    EXPECT_FALSE(slot.take());  // taken once

    TestClient host;
    const xcb_window_t top = host.make_window(0, 0, 500, 300);
    TestClient editor;
    NativePrompt prompt(editor.x, top, 1.0);
    {
        PromptHandle handle = prompt.open("Name", "x");
        EXPECT_NE(PromptProbe::last_window(prompt), 0u);
        // Nothing has answered yet, so take gives nothing.
        EXPECT_FALSE(handle.slot->take());
    }
    EXPECT_EQ(PromptProbe::last_window(prompt), 0u);
    // A connection that is gone: the prompt answers none at once.
    TestClient doomed;
    NativePrompt lost(doomed.x, top, 1.0);
    // Killing the client that made this window closes doomed's whole connection.
    xcb_kill_client(host.c, doomed.make_window(0, 0, 1, 1));
    host.sync();
    // A dispatch lets doomed's connection notice that it is gone before open is called.
    doomed.x->dispatch();
    PromptHandle handle = lost.open("Name", "x");
    // Answered without any dispatch.
    const auto a = handle.slot->take();
    ASSERT_TRUE(a);
    EXPECT_FALSE(*a);
}

}  // namespace
}  // namespace tessiline::host_native
