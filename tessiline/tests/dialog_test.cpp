/*
 * Exercises the editor's dialog overlays: where centre_box places a box, how SaveAsDialog lays out
 * its folder menu, how a chosen folder and name reach the save callback, how a refused save is
 * shown, and which button rects a hover damages. It also covers how ConfirmDialog treats keys and
 * presses, how the save dialog waits for a prompt service and uses its answer, what
 * open_save_as_dialog takes from the editor's preset state, and how save_as_commit asks before
 * replacing a taken name. DialogRig joins an EditorState built by StateRig to a SaveAsDialog whose
 * callback records every call. SlotPrompt keeps each prompt it opens so a test can answer it
 * later.
 */
#include "tessiline/src/dialog.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tessiline-core/src/widget.hpp"
#include "tessiline-text/src/pixmap.hpp"
#include "tessiline/src/list.hpp"
#include "tessiline/src/presets.hpp"
#include "tessiline/tests/view_fixture.hpp"

namespace tessiline {
namespace {

using namespace testing;
using core::InputEvent;
using core::Key;
using core::NamedKey;
using Kind = OverlayReply::Kind;

// A TextPrompt whose open keeps a new PromptSlot and the text it was opened with, both at the same
// index, so slots[i] and initial[i] belong to the same call. A test answers prompt i with
// slots[i]->deliver. The returned handle wraps the newest slot, with nullptr as its second
// argument.
class SlotPrompt final : public TextPrompt {
public:
    std::vector<std::shared_ptr<PromptSlot>> slots;
    std::vector<std::string> initial;
    PromptHandle open(std::string_view, std::string_view text) override {
        slots.push_back(std::make_shared<PromptSlot>());
        initial.emplace_back(text);
        return PromptHandle(slots.back(), nullptr);
    }
};

// Builds n folder names starting at "F10", so folders(2) is {"F10", "F11"} and folders(0) is
// empty.
std::vector<std::string> folders(size_t n) {
    std::vector<std::string> out;
    // Appended, not concatenated: GCC 12 warns falsely about the concatenation.
    for (size_t i = 0; i < n; ++i) out.emplace_back("F").append(std::to_string(10 + i));
    return out;
}

// A dialog over an editor state whose save records what it was given and answers with a
// message while `refuse` is set.
struct DialogRig {
    // The members are initialised in declaration order: layout must come before rig, whose
    // initialiser reads it, and rig must come before state, which refers into rig.state.
    core::Layout layout = small_layout();
    StateRig rig{layout, small_bindings()};
    EditorState& state = *rig.state;
    // One entry per call of the save callback, holding the name and folder it was given, in call
    // order.
    std::vector<std::pair<std::string, std::optional<std::string>>> saves;
    std::optional<std::string> refuse;
    // Declared after saves and refuse, so both exist before the callback captured in the
    // constructor can touch them.
    SaveAsDialog dialog;

    // By default the dialog is at {10, 20, 280, 130} with the name "Pad", the folders F10 and F11
    // and no current folder. The callback records the pair, then answers fail(*refuse) while
    // refuse holds a message, and OverlayReply::close() otherwise.
    explicit DialogRig(core::Rect rect = {10, 20, 280, 130}, size_t folder_count = 2,
                       std::optional<std::string> folder = std::nullopt, float area_h = 200)
        : dialog(rect, "Pad", folders(folder_count), std::move(folder), 300, area_h,
                 [this](std::string name, std::optional<std::string> f,
                        EditorState&) -> Outcome<OverlayReply> {
                     saves.emplace_back(name, f);
                     if (refuse) return fail(*refuse);
                     return OverlayReply::close();
                 }) {}

    // Every helper wraps its data in an InputEvent with 0 as its first field and hands it to the
    // dialog together with the rig's state.
    OverlayReply send(InputEvent::Data data) { return dialog.handle_event({0, data}, state); }
    OverlayReply press(float x, float y) { return send(InputEvent::Press{{}, {x, y}, {}}); }
    OverlayReply move(float x, float y) { return send(InputEvent::Move{{}, {x, y}}); }
    // The final true on a key event is needed for Enter to act; the ConfirmDialog test shows that
    // the same key with false does nothing.
    OverlayReply key(NamedKey k) { return send(InputEvent::KeyInput{Key::named(k), {}, true}); }
};

// Midpoint of a rect, so {10, 20, 280, 130} gives {150, 85}; used to press or hover in the middle
// of a button or field.
core::Point centre(const core::Rect& r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

// Each case centres a 280 by 130 box on the region, then keeps it at least 2 from every edge of an
// aw by ah area and rounds the origin. First case: 161 + 520/2 − 140 = 281 and 64 + 320/2 − 65 =
// 159. Third case: x would be 660 but is held at 842 − 2 − 280 = 560, and y is held at 448 − 2 −
// 130 = 316. Last case: 100.4 rounds to 100 and 50.6 rounds to 51.
TEST(CentreBox, CentresOnTheRegionAndStaysTwoPointsInside) {
    struct Case {
        core::Rect region;
        float aw, ah;
        core::Rect expected;
    };
    const Case cases[] = {
        {{161, 64, 520, 320}, 842, 448, {281, 159, 280, 130}},       // the editor's Save As
        {{0, 0, 250, 200}, 250, 200, {2, 35, 280, 130}},             // an editor narrower than it
        {{700, 300, 200, 200}, 842, 448, {560, 316, 280, 130}},      // kept inside at the far side
        {{0.5f, 0.25f, 281, 131}, 842, 448, {2, 2, 280, 130}},       // never nearer than 2
        {{100.4f, 50.6f, 280, 130}, 842, 448, {100, 51, 280, 130}},  // the origin rounded
    };
    // Streaming region.x tells a failing case apart from the others.
    for (const Case& c : cases)
        EXPECT_EQ(centre_box(c.region, 280, 130, c.aw, c.ah), c.expected) << c.region.x;
}

// The menu has a row for the root, "Uncategorised", at index 0, followed by one row per folder.
// Three rows give a menu 60 high and thirteen rows are cut to 150. With the dialog at y 20 the
// menu starts at 79, below the button. When it would not fit under the area height, it opens above
// and is held 2 from the top, as at y 60 with a 250 high area.
TEST(SaveAsDialog, TheFolderMenuOffersTheRootAndTheFoldersWhereTheyFit) {
    struct Case {
        const char* what;
        core::Rect rect;
        size_t folders;
        std::optional<std::string> folder;
        float area_h;
        core::Rect menu;
        uint64_t selected;
        float scroll;
    };
    const Case cases[] = {
        {"two folders below the button",
         {10, 20, 280, 130},
         2,
         std::nullopt,
         200,
         {72, 79, 208, 60},
         0,
         0},
        {"twelve folders show eight rows",
         {10, 20, 280, 130},
         12,
         std::nullopt,
         448,
         {72, 79, 208, 150},
         0,
         0},
        {"the current folder is selected and centred",
         {10, 20, 280, 130},
         12,
         "F17",
         448,
         {72, 79, 208, 150},
         8,
         81},
        {"a folder that is not offered selects the root",
         {10, 20, 280, 130},
         12,
         "Nope",
         448,
         {72, 79, 208, 150},
         0,
         0},
        {"near the bottom it opens above",
         {10, 300, 280, 130},
         12,
         std::nullopt,
         448,
         {72, 187, 208, 150},
         0,
         0},
        {"above, it stays 2 points inside",
         {10, 60, 280, 130},
         12,
         std::nullopt,
         250,
         {72, 2, 208, 150},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogRig r(c.rect, c.folders, c.folder, c.area_h);
        // open_folder_menu builds the List that a press on the folder button pushes, so its
        // geometry and selection can be checked without sending a press.
        const std::unique_ptr<List> menu = r.dialog.open_folder_menu();
        EXPECT_EQ(menu->rect(), c.menu);
        EXPECT_EQ(menu->row_count(), c.folders + 1);
        EXPECT_EQ(menu->items()[0], "Uncategorised");
        EXPECT_EQ(menu->selected(), c.selected);
        EXPECT_EQ(menu->scroll(), c.scroll);
    }
}

// The folder is chosen in the pushed List, which writes it back to the dialog when Enter closes
// the menu. A later save takes whatever folder the dialog then holds.
TEST(SaveAsDialog, ChoosingAFolderIsWhatTheSaveGets) {
    DialogRig r;
    // A press on the folder button pushes the menu; choosing closes it.
    OverlayReply pushed =
        r.press(centre(r.dialog.folder_rect()).x, centre(r.dialog.folder_rect()).y);
    ASSERT_EQ(pushed.kind, Kind::Push);
    auto* menu = dynamic_cast<List*>(pushed.overlay.get());
    ASSERT_NE(menu, nullptr);
    // Row 2 is F11, because row 0 is the root and row 1 is F10.
    menu->set_selected(2);
    EXPECT_EQ(menu->handle_event({0, InputEvent::KeyInput{Key::named(NamedKey::Enter), {}, true}},
                                 r.state)
                  .kind,
              Kind::Close);
    EXPECT_EQ(r.dialog.folder(), "F11");
    // Enter on the dialog submits. The callback closes because refuse is unset, which records
    // {"Pad", "F11"}.
    EXPECT_EQ(r.key(NamedKey::Enter).kind, Kind::Close);
    // Back to the root.
    auto again = r.dialog.open_folder_menu();
    // A menu opened again starts on the folder already chosen.
    EXPECT_EQ(again->selected(), 2u);
    again->set_selected(0);
    (void)again->handle_event({0, InputEvent::KeyInput{Key::named(NamedKey::Enter), {}, true}},
                              r.state);
    EXPECT_EQ(r.dialog.folder(), std::nullopt);
    (void)r.press(centre(r.dialog.button_rect(1)).x, centre(r.dialog.button_rect(1)).y);
    EXPECT_EQ(r.saves, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                           {"Pad", "F11"}, {"Pad", std::nullopt}}));
}

// A refused save answers Repaint rather than Close, keeps the typed name, and shows the callback's
// message through error().
TEST(SaveAsDialog, AFailedSaveShowsItsMessageAndKeepsTheDialog) {
    DialogRig r;
    r.refuse = "a preset needs a name";
    const core::Point save = centre(r.dialog.button_rect(1));
    EXPECT_EQ(r.press(save.x, save.y).kind, Kind::Repaint);
    EXPECT_EQ(r.dialog.error(), "a preset needs a name");
    EXPECT_EQ(r.dialog.name_field().text(), "Pad");
    // Cancel closes without saving; a press on the panel only repaints.
    EXPECT_EQ(r.press(15, 140).kind, Kind::Repaint);
    const core::Point cancel = centre(r.dialog.button_rect(0));
    EXPECT_EQ(r.press(cancel.x, cancel.y).kind, Kind::Close);
    // Only the refused press called the callback, because Cancel closes without saving.
    EXPECT_EQ(r.saves.size(), 1u);
}

TEST(SaveAsDialog, ALongMessageWrapsOntoTwoLinesInTheDialog) {
    // The dialog sits at the origin, so its rects are also pixel coordinates in the 280 by 130
    // pixmap.
    DialogRig r({0, 0, 280, 130});
    r.dialog.name_field().set_text("a/b");
    r.refuse = "\"a/b\" can't be a preset name (no / \\ : or leading dot)";
    (void)r.dialog.submit(r.state);
    text::Pixmap target(280, 130);
    cairo_t* canvas = cairo_create(target.surface());
    r.dialog.paint(canvas, text::Transform{});
    cairo_destroy(canvas);
    // The surface is flushed so that cairo's drawing is written out before pixels are read.
    cairo_surface_flush(target.surface());
    const core::Rect area = r.dialog.error_rect();
    // Counts pixels whose green channel is above 150 in a band of rows across the error rect. Lit
    // pixels in both halves show that the text took two lines: more than 40 above the middle and
    // more than 10 below it.
    const auto bright = [&](float top, float bottom) {
        int n = 0;
        for (int y = static_cast<int>(top); y < static_cast<int>(bottom); ++y)
            for (int x = static_cast<int>(area.x); x < static_cast<int>(area.x + area.w); ++x)
                if (target.pixel(x, y).g > 150) ++n;
        return n;
    };
    const float middle = area.y + area.h / 2;
    EXPECT_GT(bright(area.y, middle), 40);
    EXPECT_GT(bright(middle, area.y + area.h), 10);
    // Nothing of it runs into the buttons.
    EXPECT_LE(area.y + area.h, r.dialog.button_rect(0).y);
}

TEST(Dialogs, HoverDamagesOnlyTheButtonsThatChange) {
    DialogRig save_as;
    // The confirm callback is nullptr; this test only moves the pointer and never presses the
    // confirm button.
    ConfirmDialog confirm({10, 20, 260, 74}, "Replace \u201cPad\u201d?", "Replace", nullptr);
    struct Target {
        const char* what;
        Overlay& dialog;
        core::Rect cancel, ok;
    } targets[] = {
        {"save as", save_as.dialog, save_as.dialog.button_rect(0), save_as.dialog.button_rect(1)},
        {"confirm", confirm, confirm.button_rect(0), confirm.button_rect(1)},
    };
    for (Target& t : targets) {
        SCOPED_TRACE(t.what);
        const auto move = [&](core::Point p) {
            // Both dialogs take save_as.state, because handle_event needs an EditorState even for
            // the ConfirmDialog.
            return t.dialog.handle_event({0, InputEvent::Move{{}, p}}, save_as.state);
        };
        // Only buttons whose hover state changes are damaged. Entering Cancel damages just Cancel,
        // and a move inside it damages nothing, so it answers None. Crossing to the other button
        // damages the old rect and then the new one. Leaving to the panel at (15, 25) damages only
        // the button that was hovered. cursor_at gives 1 over a button and 0 over the panel.
        OverlayReply onto = move(centre(t.cancel));
        EXPECT_EQ(onto.kind, Kind::Damage);
        EXPECT_EQ(onto.damage, std::vector<core::Rect>{t.cancel});
        EXPECT_EQ(t.dialog.cursor_at(centre(t.cancel).x, centre(t.cancel).y), 1);
        EXPECT_EQ(move({centre(t.cancel).x + 1, centre(t.cancel).y}).kind, Kind::None);
        OverlayReply across = move(centre(t.ok));
        EXPECT_EQ(across.damage, (std::vector<core::Rect>{t.cancel, t.ok}));
        OverlayReply off = move({15, 25});
        EXPECT_EQ(off.damage, std::vector<core::Rect>{t.ok});
        EXPECT_EQ(t.dialog.cursor_at(15, 25), 0);
    }
}

// ConfirmDialog acts only on Enter sent with true, on its Cancel button, and on its confirm
// button. Any other key answers None, and a press elsewhere in the panel only repaints. The
// callback runs for Enter and for the confirm button but not for Cancel, so confirmed ends at 2.
TEST(ConfirmDialog, EnterConfirmsOtherKeysAndPanelPressesDoNothing) {
    DialogRig r;
    int confirmed = 0;
    ConfirmDialog dialog({10, 20, 260, 74}, "Delete \u201cPad\u201d?", "Delete", [&](EditorState&) {
        ++confirmed;
        return OverlayReply::close();
    });
    const auto send = [&](InputEvent::Data data) {
        return dialog.handle_event({0, data}, r.state);
    };
    EXPECT_EQ(send(InputEvent::KeyInput{Key::character(U'y'), {}, true}).kind, Kind::None);
    EXPECT_EQ(send(InputEvent::KeyInput{Key::named(NamedKey::Enter), {}, false}).kind, Kind::None);
    EXPECT_EQ(confirmed, 0);
    // (20, 30) is on the message and (40, 70) is on the button row between the buttons; both lie
    // inside {10, 20, 260, 74}.
    EXPECT_EQ(send(InputEvent::Press{{}, {20, 30}, {}}).kind, Kind::Repaint);  // the message
    EXPECT_EQ(send(InputEvent::Press{{}, {40, 70}, {}}).kind, Kind::Repaint);  // the row, no button
    const core::Point cancel = centre(dialog.button_rect(0));
    EXPECT_EQ(send(InputEvent::Press{{}, cancel, {}}).kind, Kind::Close);
    EXPECT_EQ(confirmed, 0);
    EXPECT_EQ(send(InputEvent::KeyInput{Key::named(NamedKey::Enter), {}, true}).kind, Kind::Close);
    const core::Point ok = centre(dialog.button_rect(1));
    EXPECT_EQ(send(InputEvent::Press{{}, ok, {}}).kind, Kind::Close);
    EXPECT_EQ(confirmed, 2);
    // takes_keys is false for this dialog.
    EXPECT_FALSE(dialog.takes_keys());
}

TEST(SaveAsDialog, TheNativePromptOpensOnceOfferedAndItsAnswerIsSaved) {
    DialogRig r;
    // No prompt service yet: the dialog takes keys and looks again on later ticks.
    EXPECT_EQ(r.dialog.poll(r.state).kind, Kind::None);
    EXPECT_TRUE(r.dialog.takes_keys());
    auto prompt = std::make_shared<SlotPrompt>();
    r.state.set_prompt(prompt);
    // The first poll after set_prompt opens one prompt filled with the current name. From then on
    // the dialog stops taking keys.
    EXPECT_EQ(r.dialog.poll(r.state).kind, Kind::None);
    ASSERT_EQ(prompt->slots.size(), 1u);
    EXPECT_EQ(prompt->initial[0], "Pad");
    EXPECT_FALSE(r.dialog.takes_keys());
    EXPECT_EQ(r.dialog.poll(r.state).kind, Kind::None);  // waiting: no second prompt
    // Cancelled: the dialog stays; a press on the name field opens a new prompt.
    prompt->slots[0]->deliver(std::nullopt);
    // Delivering nullopt means the prompt was cancelled. Later polls open no new prompt and leave
    // the dialog up.
    EXPECT_EQ(r.dialog.poll(r.state).kind, Kind::None);
    EXPECT_EQ(r.dialog.poll(r.state).kind, Kind::None);
    EXPECT_EQ(prompt->slots.size(), 1u);
    const core::Point name = centre(r.dialog.name_rect());
    // A press on the name field opens a new prompt at once and answers Repaint.
    EXPECT_EQ(r.press(name.x, name.y).kind, Kind::Repaint);
    ASSERT_EQ(prompt->slots.size(), 2u);
    prompt->slots[1]->deliver(std::string(70, 'x'));
    // The poll that finds an answer saves it, and the callback's Close becomes the poll's reply.
    // The 70 characters are cut to the first 64.
    EXPECT_EQ(r.dialog.poll(r.state).kind, Kind::Close);
    ASSERT_EQ(r.saves.size(), 1u);
    EXPECT_EQ(r.saves[0].first, std::string(64, 'x'));  // cut to the field's limit
}

// open_save_as_dialog centres a 280 by 130 dialog in the region, so {0, 0, 300, 200} gives x 150 −
// 140 = 10 and y 100 − 65 = 35. It then picks the name and the folder from the editor's preset
// state.
TEST(OpenSaveAsDialog, GathersTheNameAndTheFolderFromTheEditor) {
    struct Case {
        const char* what;
        PresetPlace place;
        std::optional<std::string> name;
        std::optional<std::string> category;
        std::optional<std::string> suggested;
        std::string shown_name;
        std::optional<std::string> folder;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {"a user preset keeps its folder",
         PresetPlace::user("Keys"),
         "Pad",
         "Bass",
         "Lead",
         "Pad",
         "Keys",
         {"Bass", "Keys"}},
        {"a root preset keeps the root",
         PresetPlace::user(std::nullopt),
         "Pad",
         std::nullopt,
         "Keys",
         "Pad",
         std::nullopt,
         {"Bass", "Keys"}},
        {"a random category finds its folder in any case",
         PresetPlace::none(),
         "Zap",
         "bass",
         std::nullopt,
         "Zap",
         "Bass",
         {"Bass", "Keys"}},
        {"a new category is offered among the folders",
         PresetPlace::none(),
         std::nullopt,
         "FX",
         std::nullopt,
         "New Preset",
         "FX",
         {"Bass", "FX", "Keys"}},
        {"else the suggested folder",
         PresetPlace::factory("Keys"),
         "Cheery",
         std::nullopt,
         "Keys",
         "Cheery",
         "Keys",
         {"Bass", "Keys"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogRig r;
        auto store = std::make_unique<MemoryPresetStore>();
        ASSERT_TRUE(store->create_folder("Keys"));
        ASSERT_TRUE(store->create_folder("Bass"));
        r.state.set_presets(std::move(store), {});
        r.state.presets().set_place(c.place);
        r.state.presets().set_name(c.name);
        r.state.presets().set_generated_category(c.category);
        const auto dialog = open_save_as_dialog(r.state, {0, 0, 300, 200}, c.suggested);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->bounds(), (core::Rect{10, 35, 280, 130}));
        EXPECT_EQ(dialog->name_field().text(), c.shown_name);
        EXPECT_EQ(dialog->name_field().label(), "Save Preset As");
        EXPECT_EQ(dialog->folder(), c.folder);
        EXPECT_EQ(dialog->folders(), c.folders);
    }
    // Without a preset store there is nothing to save into, so no dialog is made.
    DialogRig bare;
    EXPECT_EQ(open_save_as_dialog(bare.state, {0, 0, 300, 200}, std::nullopt), nullptr);
}

TEST(SaveAsCommit, ATakenNameIsConfirmedBeforeItIsReplaced) {
    DialogRig r;
    r.state.set_presets(std::make_unique<MemoryPresetStore>(), {});
    // The SharedPresetStore is built from the state's own store, so what the test writes through
    // it is what the state sees.
    auto store = std::make_shared<SharedPresetStore>(r.state.presets().store());
    ASSERT_TRUE(store->save(PresetId(std::nullopt, "Pad"), "old text"));
    // save_as_commit turns a store and a rect into the dialog's Save callback. A taken name is
    // answered with a ConfirmDialog at that rect.
    const SaveAsDialog::Save save = save_as_commit(store, {1, 2, 260, 74});

    // The name is trimmed to "Pad", which already exists. The reply is Replace with a
    // confirmation, and nothing has been written yet.
    Outcome<OverlayReply> asked = save("  Pad ", std::nullopt, r.state);
    ASSERT_TRUE(asked);
    ASSERT_EQ(asked->kind, Kind::Replace);
    auto* confirm = dynamic_cast<ConfirmDialog*>(asked->overlay.get());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->message(), "Replace \u201cPad\u201d?");
    EXPECT_EQ(confirm->confirm_label(), "Replace");
    EXPECT_EQ(confirm->bounds(), (core::Rect{1, 2, 260, 74}));
    EXPECT_EQ(store->load(PresetId(std::nullopt, "Pad")), "old text");  // nothing written yet

    // Confirming writes the preset, sets the status, and makes the saved one the editor's current
    // preset at the root.
    EXPECT_EQ(confirm
                  ->handle_event({0, InputEvent::KeyInput{Key::named(NamedKey::Enter), {}, true}},
                                 r.state)
                  .kind,
              Kind::Close);
    EXPECT_NE(store->load(PresetId(std::nullopt, "Pad")), "old text");
    EXPECT_EQ(r.state.status(), "Saved \u201cPad\u201d");
    EXPECT_EQ(r.state.presets().origin().name, "Pad");
    EXPECT_EQ(r.state.presets().origin().place, PresetPlace::user(std::nullopt));

    // A free name saves at once; a name the rule refuses is the dialog's message.
    Outcome<OverlayReply> fresh = save("Lead", "Keys", r.state);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->kind, Kind::Close);
    EXPECT_TRUE(store->exists(PresetId("Keys", "Lead")));
    Outcome<OverlayReply> refused = save("", std::nullopt, r.state);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "a preset needs a name");
}

}  // namespace
}  // namespace tessiline
