#include "tessiline/src/browser.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessiline-core/src/widget.hpp"
#include "tessiline-text/src/lib.hpp"
#include "tessiline/src/browser_menus.hpp"
#include "tessiline/src/dialog.hpp"
#include "tessiline/src/editor_view.hpp"
#include "tessiline/src/preset_io.hpp"
#include "tessiline/src/services.hpp"
#include "tessiline/tests/overlay_points.hpp"
#include "tessiline/tests/pixels.hpp"
#include "tessiline/tests/store_fixture.hpp"
#include "tessiline/tests/view_fixture.hpp"

namespace tessiline {
namespace {

using namespace testing;
using core::InputEvent;
using core::Key;
using core::NamedKey;
using core::Point;

const FactoryPreset BROWSER_FACTORY[] = {
    {"Bass", "Eerie Muffin", "name = Eerie Muffin\n"},
    {"Bass", "Faded Bun", "name = Faded Bun\n"},
    {"Keys", "Cheery Potato", "name = Cheery Potato\n"},
    {"Pad", "Keen Cabbage", "name = Keen Cabbage\n"},
    {"Pluck", "Fragile Cabbage", "name = Fragile Cabbage\n"},
};

// A memory store that counts its listings, and can be made to fail them.
class WatchedStore final : public ForwardingStore {
public:
    mutable int lists = 0;
    std::optional<std::string> failure;  // list throws this while set
    uint64_t bumps = 0;                  // a change the stamp shows without one in the listing

    std::vector<PresetFolder> list() const override {
        ++lists;
        if (failure) throw std::runtime_error(*failure);
        return inner.list();
    }
    uint64_t change_stamp() const override { return inner.change_stamp() + bumps; }
};

class FakeIo final : public PresetIo {
public:
    explicit FakeIo(bool share) : share_(share) {}
    void export_text(std::string_view, std::string_view) override {}
    void import() override {}
    bool take_drop(std::span<const uint32_t>) override { return false; }
    bool can_share() const override { return share_; }
    Status share(std::string_view) override { return {}; }
    std::optional<PresetIoEvent> poll() override { return std::nullopt; }

private:
    bool share_;
};

core::Layout area(float w, float h) {
    core::Layout l;
    l.width = w;
    l.height = h;
    return l;
}

// The product's editor size, where the rig opens unless told otherwise.
constexpr float EDITOR_W = 842, EDITOR_H = 448;

// An editor over a faceplate area with the factory rows and a watched user store, which the
// tests also write directly, as another plug-in instance on the same folder would.
struct BrowserRig {
    core::Layout layout;
    StateRig rig;
    EditorState& state;
    WatchedStore* store;

    explicit BrowserRig(float w = EDITOR_W, float h = EDITOR_H)
        : layout(area(w, h)), rig(layout, {}), state(*rig.state) {
        auto owned = std::make_unique<WatchedStore>();
        store = owned.get();
        state.set_presets(std::move(owned), BROWSER_FACTORY);
    }
    void save(std::optional<std::string> folder, std::string name) {
        ASSERT_TRUE(store->save(PresetId(std::move(folder), std::move(name)), "name = x\n"));
    }
    std::unique_ptr<Browser> open() {
        std::unique_ptr<Overlay> overlay = state.open_browser();
        EXPECT_NE(dynamic_cast<Browser*>(overlay.get()), nullptr);
        return std::unique_ptr<Browser>(static_cast<Browser*>(overlay.release()));
    }
    // A refresh after the editor's clock moved on by ms.
    OverlayDamage::Kind refresh(Browser& b, double ms = 0) {
        state.set_last_event_time(state.last_event_time() + ms);
        return b.refresh(state).kind;
    }
    OverlayReply key(Browser& b, Key k, core::Modifiers mods = {}) {
        return b.handle_event({0, InputEvent::KeyInput{k, mods, true}}, state);
    }
    void type(Browser& b, std::u32string_view text) {
        for (const char32_t c : text) key(b, Key::character(c));
    }
};

std::vector<std::string> names(const std::vector<PresetRow>& rows) {
    std::vector<std::string> out;
    for (const PresetRow& row : rows) out.push_back(row.name);
    return out;
}

void expect_rect(const core::Rect& got, const core::Rect& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
    EXPECT_NEAR(got.w, want.w, 1e-3) << what;
    EXPECT_NEAR(got.h, want.h, 1e-3) << what;
}

// ---- opening ----

TEST(BrowserOpening, OverTheCentredRectOnlyWithAUserStore) {
    {
        core::Layout l = area(842, 448);
        StateRig bare(l, {});
        EXPECT_EQ(bare.state->open_browser(), nullptr);
    }
    struct Case {
        float w, h;
        core::Rect rect;
    };
    for (const Case& c : {Case{842, 448, {161, 64, 520, 320}}, Case{300, 200, {8, 8, 284, 184}},
                          Case{841, 447, {161, 64, 520, 320}}}) {
        BrowserRig r(c.w, c.h);
        const auto b = r.open();
        EXPECT_EQ(b->bounds(), c.rect) << c.w;
        EXPECT_EQ(b->area_size(), (std::pair<float, float>{c.w, c.h}));
        EXPECT_TRUE(b->takes_keys());
        expect_rect(*b->opaque_rect(), {c.rect.x + 3, c.rect.y + 3, c.rect.w - 6, c.rect.h - 6},
                    "opaque");
    }
}

TEST(BrowserOpening, AtTheEditorsPresetWithItsRowSelected) {
    BrowserRig r;
    r.save("Bass", "Eerie Muffin");
    r.state.presets().set_name("Keen Cabbage");
    r.state.presets().set_place(PresetPlace::factory("Pad"));
    auto b = r.open();
    EXPECT_EQ(b->selected_place(), BrowserPlace::factory("Pad"));
    EXPECT_EQ(b->folder_list().selected(), 3u);  // FACTORY, Bass, Keys, Pad
    EXPECT_EQ(names(b->preset_rows()), std::vector<std::string>{"Keen Cabbage"});
    EXPECT_EQ(b->preset_list().selected(), 0u);
    EXPECT_EQ(b->search_text(), "");
    EXPECT_EQ(b->search_field().rect(), (core::Rect{166, 69, 484, 18}));

    // A random preset placed nowhere but named like a factory one opens at its category; named
    // like a user preset in a folder called like a category, at that folder.
    r.state.presets().set_place(PresetPlace::none());
    r.state.presets().set_name("Fragile Cabbage");
    EXPECT_EQ(r.open()->selected_place(), BrowserPlace::factory("Pluck"));
    r.state.presets().set_place(PresetPlace::user("Bass"));
    r.state.presets().set_name("Eerie Muffin");
    b = r.open();
    EXPECT_EQ(b->folder_list().selected(), 7u);  // ... Pluck, USER, root, Bass
    EXPECT_EQ(names(b->preset_rows()), std::vector<std::string>{"Eerie Muffin"});
    EXPECT_EQ(b->preset_rows()[0].place, BrowserPlace::user("Bass"));
    EXPECT_EQ(b->preset_list().selected(), 0u);
    // A folder that has gone opens the root.
    r.state.presets().set_place(PresetPlace::user("Gone"));
    EXPECT_EQ(r.open()->selected_place(), BrowserPlace::root());
}

// ---- layout ----

TEST(BrowserLayout, EveryRectangleAtTheProductsSizeAndSmaller) {
    struct Case {
        const char* what;
        core::Rect rect;
        float fw;
    };
    for (const Case& c : {Case{"the product's 520 x 320", {161, 64, 520, 320}, 170},
                          Case{"a 284 x 184 browser", {8, 8, 284, 184}, 0.36f * 284},
                          Case{"250 wide: the folder column stays 100", {0, 0, 250, 150}, 100}}) {
        const BrowserLayout l(c.rect);
        const float x = c.rect.x, y = c.rect.y, w = c.rect.w, h = c.rect.h, fw = c.fw;
        EXPECT_NEAR(l.folder_width, fw, 1e-3) << c.what;
        expect_rect(l.search_field, {x + 5, y + 5, w - 36, 18}, c.what);
        expect_rect(l.close_box, {x + w - 23, y + 5, 18, 18}, c.what);
        expect_rect(l.close_area, {x + w - 27, y + 1, 26, 26}, c.what);
        expect_rect(l.folder_list, {x + 4, y + 27, fw, h - 56}, c.what);
        expect_rect(l.preset_list, {x + fw + 8, y + 27, w - fw - 12, h - 56}, c.what);
        expect_rect(l.folder_rows, {x + 5, y + 30, fw - 2, h - 62}, c.what);
        expect_rect(l.preset_rows, {x + fw + 9, y + 30, w - fw - 14, h - 62}, c.what);
        EXPECT_EQ(l.buttons_top, y + h - 25) << c.what;
        EXPECT_EQ(l.placeholder_x, x + 13) << c.what;
        EXPECT_EQ(l.status_x, x + 7) << c.what;
    }
    // The product's numbers, spelled out.
    const BrowserLayout p({161, 64, 520, 320});
    EXPECT_EQ(p.folder_list, (core::Rect{165, 91, 170, 264}));
    EXPECT_EQ(p.preset_list, (core::Rect{339, 91, 338, 264}));
    EXPECT_EQ(p.close_box, (core::Rect{658, 69, 18, 18}));
}

TEST(BrowserLayout, ButtonsAreFlushRightAndShrinkTogetherWhenTheyDoNotFit) {
    const float widths[] = {40, 30, 50};
    const std::vector<core::Rect> wide = bottom_buttons({0, 0, 520, 320}, widths);
    EXPECT_EQ(wide, (std::vector<core::Rect>{
                        {387, 295, 40, 20}, {431, 295, 30, 20}, {465, 295, 50, 20}}));
    // 132 points of buttons and gaps in a bar of 94: k = 94 / 132 for buttons and gaps alike.
    const std::vector<core::Rect> narrow = bottom_buttons({0, 0, 100, 50}, widths);
    EXPECT_EQ(narrow,
              (std::vector<core::Rect>{{5, 25, 28, 20}, {36, 25, 21, 20}, {61, 25, 35, 20}}));
    const double k = 94.0 / 132.0;
    EXPECT_NEAR(narrow[2].x + narrow[2].w, 99 - 4 * k, 1.0);
}

TEST(BrowserLayout, TheBarsLabelsFollowThePresetService) {
    const FakeIo native(false), sharing(true);
    using L = std::vector<std::string>;
    EXPECT_EQ(browser_button_labels(nullptr), (L{"Random", "Init", "Save", "Save As\u2026"}));
    EXPECT_EQ(browser_button_labels(&native),
              (L{"Export", "Import", "Random", "Init", "Save", "Save As\u2026"}));
    EXPECT_EQ(browser_button_labels(&sharing),
              (L{"Export", "Import", "Share", "Random", "Init", "Save", "Save As\u2026"}));
}

TEST(BrowserLayout, StatusStripExportMenuAndDragLabel) {
    BrowserRig r;
    r.state.set_preset_io(std::make_shared<FakeIo>(false));
    r.state.presets().set_place(PresetPlace::factory("Bass"));
    auto b = r.open();
    ASSERT_EQ(b->button_labels().size(), 6u);
    const core::Rect first = b->button_rect(0);
    const core::Rect strip = b->status_strip();
    EXPECT_EQ(strip.x, 162);
    EXPECT_EQ(strip.y, 355);
    EXPECT_EQ(strip.h, 28);
    EXPECT_EQ(strip.x + strip.w, first.x - 4);
    // Each button's label and its 16 points of margin, measured at scale 1.
    const float export_width =
        text::TextRenderer::thread_init().text_width("Export", OVERLAY_TEXT_SIZE, 1) + 16;
    EXPECT_EQ(first.w, std::floor(export_width));
    EXPECT_EQ(first.y, 359);
    EXPECT_NEAR(b->button_rect(5).x + b->button_rect(5).w, 161 + 520 - 1 - 4, 1);

    struct Menu {
        const char* what;
        core::Rect rect;
        bool io;
        core::Rect menu;  // x < 0: the Export button's x
    };
    const Menu menus[] = {
        {"above the Export button", {161, 64, 520, 320}, true, {-1, 317, 150, 42}},
        {"no Export button: above the status strip",
         {161, 64, 520, 320},
         false,
         {162, 313, 150, 42}},
        {"kept 2 points inside the area", {700, 100, 250, 184}, true, {690, 217, 150, 42}},
        {"below the area: above its anchor", {161, 400, 520, 320}, false, {162, 607, 150, 42}},
    };
    for (const Menu& m : menus) {
        r.state.set_preset_io(m.io ? std::make_shared<FakeIo>(false) : nullptr);
        const Browser browser(m.rect, r.state.presets().store(), BROWSER_FACTORY, r.state);
        core::Rect want = m.menu;
        if (want.x < 0) want.x = browser.button_rect(0).x;
        EXPECT_EQ(browser.export_menu_rect(), want) << m.what;
    }

    // The drag label: 10 points right of the pointer, inside the browser on the right, the top
    // and the bottom.
    const float tw = text::TextRenderer::thread_init().text_width("Eerie Muffin", 11, 2);
    struct Drag {
        Point p;
        core::Rect box;
    };
    const Drag drags[] = {
        {{200, 200}, {210, 191, tw + 12, 18}},
        {{670, 70}, {680 - (tw + 12), 65, tw + 12, 18}},
        {{200, 390}, {210, 365, tw + 12, 18}},
    };
    for (const Drag& d : drags)
        expect_rect(b->drag_label_rect("Eerie Muffin", d.p, 2), d.box, "drag label");
}

TEST(BrowserLayout, RowsUnderThePointerAndDropTargets) {
    BrowserRig r;
    r.save(std::nullopt, "Mine");
    r.save("Bass", "Deep");
    r.save("Folk", "Song");
    r.state.presets().set_place(PresetPlace::user("Bass"));
    auto b = r.open();
    // Folder rows: FACTORY, 4 categories, USER, root (6), Bass (7), Folk (8), + New Folder (9).
    const auto folder_row = [](int row) {
        return Point{200, 64 + 30 + 18.0f * static_cast<float>(row) + 9};
    };
    EXPECT_EQ(b->folder_row_at(folder_row(7)), 7u);
    EXPECT_EQ(b->folder_row_at({165, folder_row(7).y}), std::nullopt);  // left of the rows area
    EXPECT_EQ(b->folder_row_at(folder_row(10)), std::nullopt);          // below the last row
    EXPECT_EQ(b->preset_row_at({400, 94 + 9}), 0u);
    EXPECT_EQ(b->preset_row_at({400, 94 + 18 + 9}), std::nullopt);
    EXPECT_EQ(b->cursor_at(400, 103), 1);
    EXPECT_EQ(b->cursor_at(400, 130), 0);
    EXPECT_EQ(b->cursor_at(300, 78), 0);  // the search field

    struct Case {
        int row;
        std::optional<std::optional<std::string>> folder;  // none: no target
    };
    const Case cases[] = {{6, std::optional<std::string>()},
                          {8, "Folk"},
                          {7, std::nullopt},
                          {1, std::nullopt},
                          {5, std::nullopt},
                          {9, std::nullopt}};
    for (const Case& c : cases) {
        const auto target = b->drop_target(b->preset_rows()[0], folder_row(c.row));
        ASSERT_EQ(target.has_value(), c.folder.has_value()) << c.row;
        if (!target) continue;
        EXPECT_EQ(target->row, static_cast<uint64_t>(c.row));
        EXPECT_EQ(target->folder, *c.folder);
        expect_rect(b->drop_target_outline(target->row),
                    {166, 94 + 18.0f * static_cast<float>(c.row), 168, 18}, "outline");
    }
    EXPECT_EQ(b->drop_target(b->preset_rows()[0], {400, 103}), std::nullopt);  // over the presets
    // A preset of the root, over the root's row.
    EXPECT_EQ(b->drop_target({"Mine", BrowserPlace::root()}, folder_row(6)), std::nullopt);
}

// ---- refresh ----

TEST(BrowserRefresh, NothingChangedMeansNoDamage) {
    BrowserRig r;
    auto b = r.open();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.refresh(*b, 600), OverlayDamage::Kind::None);
    EXPECT_EQ(r.store->lists, 1);
}

TEST(BrowserRefresh, APresetSavedElsewhereShowsAtTheNextPoll) {
    BrowserRig r;
    r.state.presets().set_place(PresetPlace::user(std::nullopt));
    auto b = r.open();
    EXPECT_TRUE(b->preset_rows().empty());
    r.save(std::nullopt, "From elsewhere");
    r.save("New", "Other");
    // Not before the poll is due; then once, with both columns rebuilt.
    EXPECT_EQ(r.refresh(*b, 100), OverlayDamage::Kind::None);
    EXPECT_EQ(r.refresh(*b, 400), OverlayDamage::Kind::Bounds);
    EXPECT_EQ(names(b->preset_rows()), std::vector<std::string>{"From elsewhere"});
    EXPECT_TRUE(b->folder_rows()[7].is_place(BrowserPlace::user("New")));
    EXPECT_EQ(r.store->lists, 2);
    // A stamp that moved while the listing stayed the same rebuilds nothing.
    ++r.store->bumps;
    EXPECT_EQ(r.refresh(*b, 500), OverlayDamage::Kind::None);
    EXPECT_EQ(r.store->lists, 3);
}

// Every listing the open browser takes is handed to the editor's presets with its stamp, also
// one that shows nothing new: an undo or redo then lists nothing until the stamp moves again.
TEST(BrowserRefresh, TheBrowsersListingsSpareTheUndoStepsTheirOwn) {
    BrowserRig r;
    r.save(std::nullopt, "Warm");
    r.save(std::nullopt, "Cold");
    for (const char* name : {"Warm", "Cold"})
        ASSERT_EQ(r.state.load_preset_entry({PresetPlace::user(std::nullopt), name}), std::nullopt);
    auto b = r.open();
    EXPECT_EQ(r.store->lists, 1);
    // Back to the start and forth to Cold again.
    const auto steps = [&] {
        for (const bool redo : {false, false, true, true})
            EXPECT_TRUE(redo ? r.state.redo() : r.state.undo());
    };
    steps();
    EXPECT_EQ(r.store->lists, 1);
    // Touched elsewhere, listing the same.
    ++r.store->bumps;
    EXPECT_EQ(r.refresh(*b, 500), OverlayDamage::Kind::None);
    EXPECT_EQ(r.store->lists, 2);
    steps();
    EXPECT_EQ(r.store->lists, 2);
    // Deleted elsewhere: the poll's listing is followed, and the steps list nothing.
    ASSERT_TRUE(r.store->inner.delete_preset(PresetId(std::nullopt, "Warm")));
    EXPECT_EQ(r.refresh(*b, 500), OverlayDamage::Kind::Bounds);
    EXPECT_EQ(r.store->lists, 3);
    EXPECT_TRUE(r.state.undo());
    EXPECT_TRUE(r.state.presets().origin().place.is_none());
    EXPECT_EQ(r.state.presets().origin().name, "Warm");
    EXPECT_TRUE(r.state.redo());
    EXPECT_EQ(r.state.presets().origin().place, PresetPlace::user(std::nullopt));
    EXPECT_EQ(r.store->lists, 3);
}

TEST(BrowserRefresh, TheLibrarysOutcomeIsPickedUp) {
    BrowserRig r;
    r.save("Pads", "Warm");
    r.state.presets().set_place(PresetPlace::user("Pads"));
    auto b = r.open();
    // A step that moved a preset and asks for its folder to be selected.
    ASSERT_TRUE(r.store->move_preset(PresetId("Pads", "Warm"), std::nullopt));
    {
        auto lib = b->library()->try_write();
        (*lib)->pending_place = BrowserPlace::root();
        (*lib)->changed = true;
    }
    EXPECT_EQ(r.refresh(*b), OverlayDamage::Kind::Bounds);
    EXPECT_EQ(b->selected_place(), BrowserPlace::root());
    EXPECT_EQ(names(b->preset_rows()), std::vector<std::string>{"Warm"});
    EXPECT_EQ(r.refresh(*b), OverlayDamage::Kind::None);

    // The selected folder deleted: the root is selected.
    r.state.presets().set_place(PresetPlace::user("Pads"));
    b = r.open();
    ASSERT_TRUE(r.store->delete_folder("Pads"));
    EXPECT_EQ(r.refresh(*b, 500), OverlayDamage::Kind::Bounds);
    EXPECT_EQ(b->selected_place(), BrowserPlace::root());
    EXPECT_EQ(b->folder_list().selected(), 6u);
}

TEST(BrowserRefresh, TheEditorsStatusIsShownUntilTheEditorClearsIt) {
    BrowserRig r;
    auto b = r.open();
    const auto message = [&] { return (*b->library()->try_read())->message; };
    r.state.set_status("Exported \u201cx\u201d");
    EXPECT_EQ(r.refresh(*b), OverlayDamage::Kind::Bounds);
    EXPECT_EQ(message(), "Exported \u201cx\u201d");
    r.state.clear_status();
    EXPECT_EQ(r.refresh(*b), OverlayDamage::Kind::Bounds);
    EXPECT_EQ(message(), std::nullopt);
    // The browser's own message stays while the editor's preset changes.
    set_browser_status(*b->library(), "Deleted \u201cx\u201d");
    r.state.presets().set_name("Other");
    EXPECT_EQ(r.refresh(*b), OverlayDamage::Kind::Bounds);
    EXPECT_EQ(message(), "Deleted \u201cx\u201d");
}

TEST(BrowserRefresh, AStoreThatFailsToListKeepsTheRowsAndSaysWhy) {
    BrowserRig r;
    r.save(std::nullopt, "Kept");
    r.state.presets().set_place(PresetPlace::user(std::nullopt));
    auto b = r.open();
    const std::string why = "/home/u/Presets: Permission denied (os error 13)";
    r.store->failure = why;
    ++r.store->bumps;
    EXPECT_EQ(r.refresh(*b, 500), OverlayDamage::Kind::Bounds);
    EXPECT_EQ(names(b->preset_rows()), std::vector<std::string>{"Kept"});
    EXPECT_EQ((*b->library()->try_read())->message, why);
    EXPECT_NE(b->describe().find("message \"" + why + "\""), std::string::npos);
    // Tried again at every poll; the same failure changes nothing on screen.
    EXPECT_EQ(r.refresh(*b, 500), OverlayDamage::Kind::None);
    // Listing again works: the new rows come.
    r.store->failure.reset();
    r.save(std::nullopt, "Later");
    EXPECT_EQ(r.refresh(*b, 500), OverlayDamage::Kind::Bounds);
    EXPECT_EQ(names(b->preset_rows()), (std::vector<std::string>{"Kept", "Later"}));
    EXPECT_EQ((*b->library()->try_read())->message, std::nullopt);
    // A store that fails when the browser opens gives an empty user section, not a crash.
    r.store->failure = why;
    b = r.open();
    EXPECT_EQ((*b->library()->try_read())->message, why);
}

// ---- selection across rebuilds ----

TEST(BrowserSelection, TheCurrentRowIsSelectedAndCentredOrNothingIs) {
    BrowserRig r;
    for (int i = 0; i < 40; ++i)
        r.save("Long", "P " + std::string(i < 10 ? "0" : "") + std::to_string(i));
    r.state.presets().set_place(PresetPlace::user("Long"));
    struct Case {
        const char* name;
        std::optional<uint64_t> row;
        float scroll;  // viewport 258 points high, 40 rows of 18
    };
    const Case cases[] = {{"P 20", 20, 240}, {"P 02", 2, 0}, {"P 39", 39, 462}, {"Q", {}, 0}};
    auto b = r.open();
    for (const Case& c : cases) {
        r.state.presets().set_name(c.name);
        EXPECT_EQ(r.refresh(*b), OverlayDamage::Kind::Bounds) << c.name;
        EXPECT_EQ(b->preset_list().selected(), c.row) << c.name;
        EXPECT_EQ(b->preset_list().scroll(), c.scroll) << c.name;
    }
    // The current preset renamed elsewhere: no row is selected after the next poll.
    r.state.presets().set_name("P 20");
    r.refresh(*b);
    ASSERT_TRUE(r.store->rename_preset(PresetId("Long", "P 20"), "Renamed"));
    EXPECT_EQ(r.refresh(*b, 500), OverlayDamage::Kind::Bounds);
    EXPECT_EQ(b->preset_list().selected(), std::nullopt);
    EXPECT_EQ(b->preset_list().scroll(), 0);

    // The folder column centres the selected place the same way.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(r.store->create_folder("F " + std::to_string(10 + i)));
    r.state.presets().set_place(PresetPlace::user("F 39"));
    b = r.open();
    // 5 factory rows, USER, the root, F 10 .. F 39, Long, + New Folder: 39 rows; F 39 is 36.
    EXPECT_EQ(b->folder_list().selected(), 36u);
    EXPECT_EQ(b->folder_list().scroll(), 18 * 39 - 258);
}

// ---- the search field ----

TEST(BrowserSearchField, TypingNarrowsThePresetsFromTheSameListing) {
    BrowserRig r;
    r.save(std::nullopt, "cabaret");
    r.save("Folk", "Cabin");
    r.state.presets().set_place(PresetPlace::factory("Bass"));
    auto b = r.open();
    EXPECT_EQ(b->preset_rows().size(), 2u);
    r.type(*b, U"c");
    EXPECT_EQ(b->preset_rows().size(), 5u);  // Cheery Potato, the two Cabbages, cabaret, Cabin
    r.type(*b, U"aB");
    EXPECT_EQ(names(b->preset_rows()),
              (std::vector<std::string>{"Keen Cabbage", "Fragile Cabbage", "cabaret", "Cabin"}));
    EXPECT_EQ(b->preset_list().items()[2], "cabaret  \u00b7  User \u00b7 Uncategorised");
    EXPECT_EQ(b->search_text(), "caB");
    // ArrowDown moves the preset selection and leaves the editor's preset alone.
    EXPECT_EQ(r.key(*b, Key::named(NamedKey::ArrowDown)).kind, OverlayReply::Kind::Repaint);
    EXPECT_EQ(b->preset_list().selected(), 0u);
    EXPECT_EQ(r.state.presets().origin().name, std::nullopt);
    for (int i = 0; i < 3; ++i) r.key(*b, Key::named(NamedKey::Backspace));
    EXPECT_EQ(names(b->preset_rows()), (std::vector<std::string>{"Eerie Muffin", "Faded Bun"}));
    // One listing for all of it.
    EXPECT_EQ(r.store->lists, 1);
}

TEST(BrowserSearchField, HugeAndInvalidPastesNeitherHangNorCrash) {
    BrowserRig r;
    auto clipboard = std::make_shared<FakeClipboard>();
    r.state.set_clipboard(clipboard);
    auto b = r.open();
    const core::Modifiers cmd{false, false, false, true};
    struct Case {
        const char* what;
        std::string pasted;
        std::string text;
        size_t rows;
    };
    const Case cases[] = {
        {"10,000 characters", std::string(10000, 'x'), std::string(64, 'x'), 0},
        {"invalid UTF-8",
         "\xff"
         "cab\xc3",
         "\xef\xbf\xbd"
         "cab\xef\xbf\xbd",
         0},
        {"spaces around a match", "  cab  ", "cab", 2},
    };
    for (const Case& c : cases) {
        r.key(*b, Key::character(U'a'), cmd);  // select all, so the paste replaces it
        clipboard->text = c.pasted;
        EXPECT_EQ(r.key(*b, Key::character(U'v'), cmd).kind, OverlayReply::Kind::Repaint) << c.what;
        EXPECT_EQ(b->search_text(), c.text) << c.what;
        EXPECT_EQ(b->preset_rows().size(), c.rows) << c.what;
    }
    // Set directly, a long search is cut as the field cuts it.
    b->set_search(std::string(10000, 'e') + "\xff", r.state);
    EXPECT_EQ(b->search_text(), std::string(64, 'e'));
    EXPECT_TRUE(b->preset_rows().empty());
}

// ---- events: the close box, loading, places ----

// Points of the browser the rig opens at its default size: folder row r and preset row r.
const testing::BrowserPoints& rig_browser() {
    static const testing::BrowserPoints points(area(EDITOR_W, EDITOR_H));
    return points;
}
Point folder_at(int row) { return rig_browser().folder_row(static_cast<uint64_t>(row)); }
Point preset_at(int row) { return rig_browser().preset_row(static_cast<uint64_t>(row)); }

OverlayReply press(Browser& b, EditorState& s, Point p,
                   core::PointerButton::Kind button = core::PointerButton::Left) {
    return b.handle_event({0, InputEvent::Press{{}, p, {button, 0}}}, s);
}
OverlayReply release(Browser& b, EditorState& s, Point p) {
    return b.handle_event({0, InputEvent::Release{{}, p, {}}}, s);
}
OverlayReply move_to(Browser& b, EditorState& s, Point p) {
    return b.handle_event({0, InputEvent::Move{{}, p}}, s);
}
OverlayReply click(Browser& b, EditorState& s, Point p) {
    press(b, s, p);
    return release(b, s, p);
}
std::optional<std::string> message_of(const Browser& b) {
    return (*b.library()->try_read())->message;
}
// Clicks row r of a pushed menu.
OverlayReply choose(Overlay& menu, EditorState& s, int row) {
    const core::Rect r = menu.bounds();
    const Point p = testing::menu_row({r.x, r.y}, static_cast<uint64_t>(row));
    menu.handle_event({0, InputEvent::Press{{}, p, {}}}, s);
    return menu.handle_event({0, InputEvent::Release{{}, p, {}}}, s);
}
OverlayReply enter(Overlay& o, EditorState& s) {
    return o.handle_event({0, InputEvent::KeyInput{Key::named(NamedKey::Enter), {}, true}}, s);
}
// The text of a field, replaced as typing over its selection would.
OverlayReply::Kind commit(Overlay& field, EditorState& s, std::string_view text) {
    static_cast<TextField&>(field).set_text(text);
    return enter(field, s).kind;
}

TEST(BrowserEvents, TheCloseAreaClosesAndPressesOnNothingDoNothing) {
    BrowserRig r;
    auto b = r.open();
    // Inside the 26 x 26 area, outside the painted box.
    EXPECT_EQ(press(*b, r.state, rig_browser().close()).kind, OverlayReply::Kind::Close);
    EXPECT_EQ(press(*b, r.state, {400, 330}).kind, OverlayReply::Kind::None);
    EXPECT_EQ(r.state.presets().origin().name, std::nullopt);
}

TEST(BrowserLoading, ByClickDoubleClickAndKeysAsOneUndoStep) {
    BrowserRig r;
    r.save(std::nullopt, "Warm");
    ASSERT_TRUE(r.store->save(PresetId(std::nullopt, "Bright"), "name = Other\np1 = 0.9\n"));
    r.state.presets().set_place(PresetPlace::user(std::nullopt));
    auto b = r.open();
    ASSERT_EQ(names(b->preset_rows()), (std::vector<std::string>{"Bright", "Warm"}));
    // A press on one row released on another loads nothing.
    press(*b, r.state, preset_at(0));
    release(*b, r.state, preset_at(1));
    EXPECT_EQ(r.state.presets().origin().name, std::nullopt);
    // A click loads under the listed name, placed where the row is.
    EXPECT_EQ(click(*b, r.state, preset_at(0)).kind, OverlayReply::Kind::Repaint);
    EXPECT_EQ(r.state.presets().origin().name, "Bright");
    EXPECT_EQ(r.state.presets().origin().place, PresetPlace::user(std::nullopt));
    EXPECT_FLOAT_EQ(r.state.model().value(0), 0.9f);
    // A double-click loads it again and changes nothing more: one undo step back to the start.
    click(*b, r.state, preset_at(0));
    EXPECT_EQ(r.refresh(*b), OverlayDamage::Kind::Bounds);
    EXPECT_EQ(b->preset_list().selected(), 0u);
    EXPECT_TRUE(r.state.undo());
    EXPECT_FLOAT_EQ(r.state.model().value(0), 0.5f);
    EXPECT_EQ(r.state.presets().origin().name, std::nullopt);  // the undo takes the name back too
    EXPECT_FALSE(r.state.undo());

    // Keys: a search, ArrowDown selects without loading, Enter loads.
    r.type(*b, U"cab");
    EXPECT_EQ(r.key(*b, Key::named(NamedKey::ArrowDown)).kind, OverlayReply::Kind::Repaint);
    EXPECT_EQ(r.state.presets().origin().name, std::nullopt);
    EXPECT_EQ(r.key(*b, Key::named(NamedKey::Enter)).kind, OverlayReply::Kind::Repaint);
    EXPECT_EQ(r.state.presets().origin().name, "Keen Cabbage");
    EXPECT_EQ(r.state.presets().origin().place, PresetPlace::factory("Pad"));
    EXPECT_EQ(b->search_text(), "cab");  // the browser stays as it was
}

TEST(BrowserLoading, ARowThatWentOrDoesNotReadSaysSoAndTheListIsRebuilt) {
    BrowserRig r;
    r.save(std::nullopt, "Gone");
    ASSERT_TRUE(r.store->save(PresetId(std::nullopt, "Junk"), "not a preset\n"));
    r.state.presets().set_place(PresetPlace::user(std::nullopt));
    r.state.presets().set_name("Before");
    auto b = r.open();
    ASSERT_TRUE(r.store->delete_preset(PresetId(std::nullopt, "Gone")));
    click(*b, r.state, preset_at(0));
    EXPECT_EQ(message_of(*b), "\u201cGone\u201d has gone");
    EXPECT_EQ(r.state.presets().origin().name, "Before");
    EXPECT_EQ(r.refresh(*b), OverlayDamage::Kind::Bounds);
    EXPECT_EQ(names(b->preset_rows()), std::vector<std::string>{"Junk"});
    click(*b, r.state, preset_at(0));
    EXPECT_EQ(message_of(*b),
              "\u201cJunk\u201d: line 1: expected `key = value`, found \"not a preset\"");
    EXPECT_EQ(r.state.presets().origin().name, "Before");
}

TEST(BrowserPlaces, APlaceOpensAHeaderDoesNothingANewFolderIsNamedAtOnce) {
    BrowserRig r;
    r.state.presets().set_place(PresetPlace::factory("Bass"));
    auto b = r.open();
    r.type(*b, U"cab");
    // Rows: FACTORY, Bass, Keys, Pad, Pluck, USER, root, + New Folder.
    EXPECT_EQ(click(*b, r.state, folder_at(2)).kind, OverlayReply::Kind::Repaint);
    EXPECT_EQ(b->selected_place(), BrowserPlace::factory("Keys"));
    EXPECT_EQ(b->search_text(), "");
    EXPECT_EQ(b->search_field().text(), "");
    EXPECT_EQ(names(b->preset_rows()), std::vector<std::string>{"Cheery Potato"});
    EXPECT_EQ(r.state.presets().origin().name, std::nullopt);
    click(*b, r.state, folder_at(5));
    EXPECT_EQ(b->selected_place(), BrowserPlace::factory("Keys"));
    EXPECT_EQ(b->folder_list().selected(), 2u);

    OverlayReply made = click(*b, r.state, folder_at(7));
    ASSERT_EQ(made.kind, OverlayReply::Kind::Push);
    EXPECT_EQ(b->selected_place(), BrowserPlace::user("New Folder"));
    auto* field = dynamic_cast<TextField*>(made.overlay.get());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "New Folder");
    EXPECT_EQ(field->label(), "Folder Name");
    expect_rect(field->rect(), b->folder_row_rect(7), "over the new folder's row");
    EXPECT_EQ(commit(*field, r.state, "  Leads "), OverlayReply::Kind::Close);
    EXPECT_EQ(r.refresh(*b), OverlayDamage::Kind::Bounds);
    EXPECT_EQ(b->selected_place(), BrowserPlace::user("Leads"));
    EXPECT_EQ(b->folder_list().selected(), 7u);
    // The next one is numbered past a name taken in any case.
    ASSERT_TRUE(r.store->create_folder("new folder"));
    r.refresh(*b, 500);
    ASSERT_EQ(click(*b, r.state, folder_at(9)).kind, OverlayReply::Kind::Push);
    EXPECT_EQ(b->selected_place(), BrowserPlace::user("New Folder 2"));
}

// ---- dragging ----

TEST(BrowserDragging, FourPointsStillClickFivePointsDragOntoAFolder) {
    BrowserRig r;
    r.save("Bass", "Deep");
    r.save("Keys", "Deep");
    r.save("Keys", "Soft");
    r.state.presets().set_place(PresetPlace::user("Keys"));
    r.state.presets().set_name("Soft");
    auto b = r.open();
    // Rows: ..., USER 5, root 6, Bass 7, Keys 8, + New Folder 9; presets Deep 0, Soft 1.
    const Point from = preset_at(1);
    press(*b, r.state, from);
    move_to(*b, r.state, {from.x + 4, from.y});
    EXPECT_FALSE(b->pointer_state().drag.active);
    release(*b, r.state, {from.x + 4, from.y});
    EXPECT_EQ(r.state.model().value(0), 0.5f);  // loaded: the same name, nothing else moved
    EXPECT_EQ(r.state.presets().origin().place, PresetPlace::user("Keys"));

    struct Case {
        const char* what;
        int folder_row;
        std::vector<std::string> root, bass, keys;
        std::optional<std::string> message;
    };
    const std::vector<std::string> none;
    const Case cases[] = {
        {"+ New Folder", 9, none, {"Deep"}, {"Deep", "Soft"}, std::nullopt},
        {"a category", 2, none, {"Deep"}, {"Deep", "Soft"}, std::nullopt},
        {"a header", 5, none, {"Deep"}, {"Deep", "Soft"}, std::nullopt},
        {"its own folder", 8, none, {"Deep"}, {"Deep", "Soft"}, std::nullopt},
        {"the root", 6, {"Soft"}, {"Deep"}, {"Deep"}, std::nullopt},
    };
    for (const Case& c : cases) {
        b = r.open();
        press(*b, r.state, from);
        const OverlayReply started = move_to(*b, r.state, {from.x + 5, from.y});
        EXPECT_EQ(started.kind, OverlayReply::Kind::Damage) << c.what;
        EXPECT_TRUE(b->pointer_state().drag.active) << c.what;
        const OverlayReply over = move_to(*b, r.state, folder_at(c.folder_row));
        EXPECT_EQ(over.damage.size(), c.root.empty() ? 2u : 3u) << c.what;  // old label, target?
        EXPECT_EQ(release(*b, r.state, folder_at(c.folder_row)).kind, OverlayReply::Kind::Repaint);
        EXPECT_FALSE(b->pointer_state().drag.active);
        const auto listing = r.store->inner.list();
        EXPECT_EQ(listing[0].names, c.root) << c.what;
        EXPECT_EQ(listing[1].names, c.bass) << c.what;
        EXPECT_EQ(listing[2].names, c.keys) << c.what;
        EXPECT_EQ(message_of(*b), c.message) << c.what;
        // The press that started the drag loads nothing when it ends.
        EXPECT_EQ(r.state.presets().origin().name, "Soft") << c.what;
    }
    // Dropped onto the root: the root is selected and the current preset's place follows.
    EXPECT_EQ(b->selected_place(), BrowserPlace::root());
    EXPECT_EQ(r.state.presets().origin().place, PresetPlace::user(std::nullopt));

    // Onto a folder that holds one of that name: the store's message, nothing moves.
    r.state.presets().set_place(PresetPlace::user("Keys"));
    b = r.open();
    press(*b, r.state, preset_at(0));
    move_to(*b, r.state, folder_at(7));
    release(*b, r.state, folder_at(7));
    EXPECT_EQ(message_of(*b), "a preset called \"Bass/Deep\" already exists");
    EXPECT_EQ(r.store->inner.list()[2].names, std::vector<std::string>{"Deep"});
    EXPECT_EQ(r.store->inner.list()[1].names, std::vector<std::string>{"Deep"});
}

TEST(BrowserDragging, WithABarPressesInItsColumnScrollTheListAndDragNoPreset) {
    BrowserRig r;
    for (int i = 0; i < 20; ++i) r.save("Many", "P " + std::to_string(10 + i));
    r.save(std::nullopt, "Loose");
    r.state.presets().set_place(PresetPlace::user("Many"));
    auto b = r.open();
    // Folder rows: ..., USER 5, root 6, Many 7, + New Folder 8. The preset list (339, 91, 338,
    // 264) holds 20 rows in 258 points: its bar's column starts at x 668, its thumb spans
    // y 96 to 278 and travels 72 points over the 102 of scroll.
    ASSERT_TRUE(b->preset_list().has_bar());
    const Point thumb{671, 150};
    EXPECT_EQ(b->preset_row_at(thumb), std::nullopt);
    EXPECT_EQ(b->preset_row_at({667, 150}), 3u);
    EXPECT_EQ(b->cursor_at(thumb.x, thumb.y), 0);
    const auto before = r.store->inner.list();

    // Dragged off the bar onto the root's row, as a hand drifts: the list scrolls, nothing
    // is dragged, loaded or moved.
    EXPECT_EQ(press(*b, r.state, thumb).kind, OverlayReply::Kind::Repaint);
    EXPECT_FALSE(b->pointer_state().press.preset.has_value());
    move_to(*b, r.state, {500, 180});
    move_to(*b, r.state, folder_at(6));
    EXPECT_FALSE(b->pointer_state().drag.active);
    EXPECT_NEAR(b->preset_list().scroll(), 61 * 102 / 72.0f, 0.5f);
    release(*b, r.state, folder_at(6));
    EXPECT_FALSE(b->preset_list().thumb_dragging());
    EXPECT_EQ(r.store->inner.list(), before);
    EXPECT_EQ(r.state.presets().origin().name, std::nullopt);
    EXPECT_EQ(b->selected_place(), BrowserPlace::user("Many"));
    // The track above the thumb pages back up; the row beside it is neither chosen nor loaded.
    EXPECT_EQ(click(*b, r.state, {671, 100}).kind, OverlayReply::Kind::None);
    EXPECT_EQ(b->preset_list().scroll(), 0.0f);
    EXPECT_EQ(r.state.presets().origin().name, std::nullopt);
    // A right press in the column opens no menu.
    EXPECT_NE(press(*b, r.state, thumb, core::PointerButton::Right).kind, OverlayReply::Kind::Push);

    // Without a bar the rows reach the list's edge, and a press there arms a drag.
    click(*b, r.state, folder_at(6));
    ASSERT_FALSE(b->preset_list().has_bar());
    EXPECT_EQ(b->preset_row_at({671, 103}), 0u);
    press(*b, r.state, {671, 103});
    EXPECT_TRUE(b->pointer_state().press.preset.has_value());
}

TEST(BrowserEvents, ARightPressOpensARowsMenuAndNothingElseAnswersOtherButtons) {
    BrowserRig r;
    r.save(std::nullopt, "Mine");
    r.state.presets().set_place(PresetPlace::user(std::nullopt));
    auto b = std::unique_ptr<Browser>();
    const auto open = [&] {
        b = r.open();
        move_to(*b, r.state, preset_at(0));  // the row's "more" icon shows
    };
    open();
    const core::Rect more = Browser::more_box(b->preset_list(), 0);
    // The close box, the search field and every bottom button.
    std::vector<Point> points = {rig_browser().close(), rig_browser().search()};
    for (size_t i = 0; i < b->button_labels().size(); ++i)
        points.push_back({b->button_rect(i).x + 2, b->button_rect(i).y + 10});
    const std::vector<float> values = [&] {
        std::vector<float> v;
        for (uint32_t i = 0; i < r.state.table().size(); ++i) v.push_back(r.state.model().value(i));
        return v;
    }();
    for (const auto button : {core::PointerButton::Right, core::PointerButton::Middle}) {
        for (const Point p : points) {
            open();
            const OverlayReply::Kind kind = press(*b, r.state, p, button).kind;
            // The right button asks for a row's menu; over no row that is a repaint.
            EXPECT_EQ(kind, button == core::PointerButton::Right ? OverlayReply::Kind::Repaint
                                                                 : OverlayReply::Kind::None)
                << p.x << ", " << p.y;
            EXPECT_EQ(b->handle_event({0, InputEvent::Release{{}, p, {button, 0}}}, r.state).kind,
                      OverlayReply::Kind::None);
        }
        // On the row and its "more" box only the right button opens the menu; neither loads.
        for (const Point p : {preset_at(0), Point{more.x + 11, more.y + 9}}) {
            open();
            EXPECT_EQ(press(*b, r.state, p, button).kind, button == core::PointerButton::Right
                                                              ? OverlayReply::Kind::Push
                                                              : OverlayReply::Kind::None);
            b->handle_event({0, InputEvent::Release{{}, p, {button, 0}}}, r.state);
        }
    }
    std::vector<float> now;
    for (uint32_t i = 0; i < r.state.table().size(); ++i) now.push_back(r.state.model().value(i));
    EXPECT_EQ(now, values);
    EXPECT_EQ(r.state.presets().origin().name, std::nullopt);
    EXPECT_EQ(b->search_text(), "");

    // While the left button holds a press on the row, a right release neither ends the press
    // nor loads the row (a right press never reaches an overlay under a primary press).
    open();
    press(*b, r.state, preset_at(0));
    EXPECT_EQ(
        b->handle_event({0, InputEvent::Release{{}, preset_at(0), {core::PointerButton::Right, 0}}},
                        r.state)
            .kind,
        OverlayReply::Kind::None);
    EXPECT_TRUE(b->pointer_state().press.preset.has_value());
    EXPECT_EQ(r.state.presets().origin().name, std::nullopt);
    release(*b, r.state, preset_at(0));
    EXPECT_EQ(r.state.presets().origin().name, "Mine");
}

// ---- the command bar ----

class RecordingIo final : public PresetIo {
public:
    std::vector<std::pair<std::string, std::string>> exports;
    int imports = 0;
    bool sharing = false;
    void export_text(std::string_view name, std::string_view text) override {
        exports.emplace_back(name, text);
    }
    void import() override { ++imports; }
    bool take_drop(std::span<const uint32_t>) override { return false; }
    bool can_share() const override { return sharing; }
    Status share(std::string_view) override { return {}; }
    std::optional<PresetIoEvent> poll() override { return std::nullopt; }
};

// Presses the bottom button with a label.
OverlayReply command(Browser& b, EditorState& s, std::string_view label) {
    for (size_t i = 0; i < b.button_labels().size(); ++i)
        if (b.button_labels()[i] == label) {
            const core::Rect r = b.button_rect(i);
            return press(b, s, {r.x + 2, r.y + 10});
        }
    ADD_FAILURE() << "no button " << label;
    return OverlayReply::none();
}

TEST(BrowserCommands, RandomInitSaveAndSaveAs) {
    BrowserRig r;
    ASSERT_TRUE(r.store->create_folder("Pads"));
    r.state.presets().set_place(PresetPlace::factory("Bass"));
    r.state.presets().set_name("Eerie Muffin");
    auto b = r.open();
    set_browser_status(*b->library(), "old");
    EXPECT_EQ(command(*b, r.state, "Random").kind, OverlayReply::Kind::Repaint);
    EXPECT_TRUE(r.state.presets().origin().place.is_none());
    EXPECT_NE(r.state.presets().origin().name, "Eerie Muffin");
    EXPECT_EQ(message_of(*b), std::nullopt);
    EXPECT_EQ(command(*b, r.state, "Init").kind, OverlayReply::Kind::Repaint);
    EXPECT_EQ(r.state.presets().origin().name, std::nullopt);

    // Save of a sound that is not a user preset asks for a name, in the selected named folder.
    click(*b, r.state, folder_at(7));  // Pads
    OverlayReply asked = command(*b, r.state, "Save");
    ASSERT_EQ(asked.kind, OverlayReply::Kind::Push);
    auto* dialog = dynamic_cast<SaveAsDialog*>(asked.overlay.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->folder(), "Pads");
    EXPECT_EQ(dialog->name_field().text(), "New Preset");
    EXPECT_EQ(dialog->bounds(), centre_box(b->bounds(), 280, 130, 842, 448));
    // From the root (or a factory place): the root.
    click(*b, r.state, folder_at(6));
    asked = command(*b, r.state, "Save As\u2026");
    ASSERT_EQ(asked.kind, OverlayReply::Kind::Push);
    EXPECT_EQ(static_cast<SaveAsDialog&>(*asked.overlay).folder(), std::nullopt);

    // A user preset saves in place; the editor's status comes through the refresh.
    ASSERT_TRUE(r.state.save_preset_as("Mine", std::string("Pads")));
    EXPECT_EQ(command(*b, r.state, "Save").kind, OverlayReply::Kind::Repaint);
    EXPECT_EQ(r.state.status(), "Saved \u201cMine\u201d");
    r.refresh(*b);
    EXPECT_EQ(message_of(*b), "Saved \u201cMine\u201d");
}

TEST(BrowserCommands, ExportImportAndShareGoThroughThePresetService) {
    BrowserRig r;
    auto io = std::make_shared<RecordingIo>();
    r.state.set_preset_io(io);
    r.state.presets().set_name("Eerie Muffin");
    auto b = r.open();
    OverlayReply menu = command(*b, r.state, "Export");
    ASSERT_EQ(menu.kind, OverlayReply::Kind::Push);
    auto* list = dynamic_cast<List*>(menu.overlay.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->items(),
              (std::vector<std::string>{"This preset\u2026", "All user presets\u2026"}));
    EXPECT_EQ(list->rect(), b->export_menu_rect());
    // Nothing to export: the status line says so and no dialog opens.
    EXPECT_EQ(choose(*list, r.state, 1).kind, OverlayReply::Kind::Close);
    EXPECT_TRUE(io->exports.empty());
    EXPECT_EQ(r.refresh(*b), OverlayDamage::Kind::Bounds);
    EXPECT_EQ(message_of(*b), "No user presets to export");
    EXPECT_EQ(choose(*list, r.state, 0).kind, OverlayReply::Kind::Close);
    ASSERT_EQ(io->exports.size(), 1u);
    EXPECT_EQ(io->exports[0].first, "Eerie Muffin.preset");
    EXPECT_NE(io->exports[0].second.find("name = Eerie Muffin"), std::string::npos);
    r.save("Folk", "Song");
    choose(*list, r.state, 1);
    ASSERT_EQ(io->exports.size(), 2u);
    EXPECT_EQ(io->exports[1].first, "User presets.presetbank");
    EXPECT_NE(io->exports[1].second.find("Song"), std::string::npos);

    EXPECT_EQ(command(*b, r.state, "Import").kind, OverlayReply::Kind::Repaint);
    EXPECT_EQ(io->imports, 1);
    io->sharing = true;
    b = r.open();
    EXPECT_EQ(command(*b, r.state, "Share").kind, OverlayReply::Kind::Repaint);
    EXPECT_EQ(message_of(*b), "Link copied");
}

// ---- context menus ----

TEST(BrowserContextMenus, OnlyUserPresetsAndNamedFoldersHaveOne) {
    BrowserRig r;
    r.save(std::nullopt, "Mine");
    r.save("Folk", "Song");
    r.state.presets().set_place(PresetPlace::factory("Bass"));
    auto b = r.open();
    using K = core::PointerButton::Kind;
    struct Case {
        const char* what;
        Point p;
        size_t rows;  // 0: no menu
    };
    // Rows: FACTORY, Bass, Keys, Pad, Pluck, USER, root, Folk, + New Folder.
    const Case factory_cases[] = {
        {"a factory preset", preset_at(0), 0}, {"the header", folder_at(0), 0},
        {"a category", folder_at(1), 0},       {"the root", folder_at(6), 0},
        {"+ New Folder", folder_at(8), 0},     {"a named folder", folder_at(7), 2},
        {"below the rows", preset_at(5), 0}};
    for (const Case& c : factory_cases) {
        OverlayReply reply = press(*b, r.state, c.p, K::Right);
        if (c.rows == 0) {
            EXPECT_EQ(reply.kind, OverlayReply::Kind::Repaint) << c.what;
            continue;
        }
        ASSERT_EQ(reply.kind, OverlayReply::Kind::Push) << c.what;
        const auto& menu = static_cast<List&>(*reply.overlay);
        EXPECT_EQ(menu.items(), (std::vector<std::string>{"Rename", "Delete"})) << c.what;
        EXPECT_EQ(menu.rect(), (core::Rect{c.p.x, c.p.y, 150, 42})) << c.what;
    }
    // A user preset, by the right button or the "more" box, without its icon showing.
    click(*b, r.state, folder_at(6));
    OverlayReply reply = press(*b, r.state, preset_at(0), K::Right);
    ASSERT_EQ(reply.kind, OverlayReply::Kind::Push);
    EXPECT_EQ(static_cast<List&>(*reply.overlay).items(),
              (std::vector<std::string>{"Rename", "Move to\u2026", "Delete"}));
    EXPECT_EQ(static_cast<List&>(*reply.overlay).rect(), (core::Rect{450, 103, 150, 60}));
    const core::Rect more = Browser::more_box(b->preset_list(), 0);
    EXPECT_EQ(press(*b, r.state, {more.x + 11, more.y + 9}).kind, OverlayReply::Kind::Push);
    EXPECT_EQ(r.state.presets().origin().name, std::nullopt);
}

TEST(BrowserContextMenus, MenusKeepInsideTheArea) {
    struct Case {
        const char* what;
        Point anchor;
        uint64_t rows;
        core::Rect rect;
    };
    const Case cases[] = {
        {"at the pointer", {100, 100}, 3, {100, 100, 150, 60}},
        {"shifted left at the right edge", {800, 100}, 3, {690, 100, 150, 60}},
        {"above the pointer at the bottom", {100, 400}, 3, {100, 340, 150, 60}},
        {"fits exactly", {100, 386}, 3, {100, 386, 150, 60}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(context_menu_rect(c.anchor, c.rows, {842, 100 + 348}), c.rect) << c.what;
    EXPECT_EQ(context_menu_rect({0, 40}, 3, {842, 90}), (core::Rect{2, 2, 150, 60}));
}

// The menu of preset row `row` (after choosing place row `place`).
std::unique_ptr<Overlay> preset_menu(Browser& b, EditorState& s, int place, int row) {
    click(b, s, folder_at(place));
    OverlayReply reply = press(b, s, preset_at(row), core::PointerButton::Right);
    EXPECT_EQ(reply.kind, OverlayReply::Kind::Push);
    return std::move(reply.overlay);
}
std::unique_ptr<Overlay> next_step(Overlay& menu, EditorState& s, int row) {
    OverlayReply reply = choose(menu, s, row);
    EXPECT_EQ(reply.kind, OverlayReply::Kind::Replace);
    return std::move(reply.overlay);
}

TEST(BrowserContextMenus, MoveToListsTheRootFirstAndLeavesTheOwnFolderOut) {
    BrowserRig r;
    r.save(std::nullopt, "Mine");
    auto b = r.open();
    // In the root with no folders: an empty menu 24 high.
    auto menu = preset_menu(*b, r.state, 6, 0);
    auto moves = next_step(*menu, r.state, 1);
    EXPECT_EQ(static_cast<List&>(*moves).row_count(), 0u);
    EXPECT_EQ(moves->bounds(), (core::Rect{450, 103, 150, 24}));
    EXPECT_EQ(choose(*moves, r.state, 0).kind, OverlayReply::Kind::None);

    r.save("Bass", "Deep");
    ASSERT_TRUE(r.store->create_folder("Keys"));
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(r.store->create_folder("F " + std::to_string(10 + i)));
    r.refresh(*b, 500);
    // Rows: ..., root 6, Bass 7, F 10 .. F 39, Keys 38.
    menu = preset_menu(*b, r.state, 7, 0);
    moves = next_step(*menu, r.state, 1);
    const auto& list = static_cast<List&>(*moves);
    ASSERT_EQ(list.row_count(), 32u);
    EXPECT_EQ(list.items()[0], "Uncategorised");
    EXPECT_EQ(list.items()[1], "F 10");
    EXPECT_EQ(list.items()[31], "Keys");
    // 24 rows fit in 448 - 4 points; the menu is kept inside and scrolls.
    EXPECT_EQ(moves->bounds(), (core::Rect{450, 2, 150, 18 * 24 + 6}));
    EXPECT_GT(list.max_scroll(), 0);
    // Moving the current preset: the editor's place and the browser's selection follow.
    r.state.presets().set_place(PresetPlace::user("Bass"));
    r.state.presets().set_name("Deep");
    EXPECT_EQ(choose(*moves, r.state, 0).kind, OverlayReply::Kind::Close);
    EXPECT_EQ(r.state.presets().origin().place, PresetPlace::user(std::nullopt));
    EXPECT_EQ(r.refresh(*b), OverlayDamage::Kind::Bounds);
    EXPECT_EQ(b->selected_place(), BrowserPlace::root());
    EXPECT_EQ(names(b->preset_rows()), (std::vector<std::string>{"Deep", "Mine"}));

    // A clash: the store's message, nothing moves, the menu closes all the same.
    r.save("F 10", "Mine");
    r.refresh(*b, 500);
    menu = preset_menu(*b, r.state, 6, 1);
    moves = next_step(*menu, r.state, 1);
    EXPECT_EQ(choose(*moves, r.state, 1).kind, OverlayReply::Kind::Close);
    r.refresh(*b);
    EXPECT_EQ(message_of(*b), "a preset called \"F 10/Mine\" already exists");
    EXPECT_EQ(names(b->preset_rows()), (std::vector<std::string>{"Deep", "Mine"}));
    EXPECT_EQ(r.state.presets().origin().place, PresetPlace::user(std::nullopt));
}

TEST(BrowserContextMenus, RenamesKeepTheFileUnlessTheStoreTakesTheName) {
    struct Case {
        const char* what;
        std::string typed;
        std::optional<std::string> message;  // none: renamed to `now`
        std::string now;
    };
    const Case cases[] = {
        {"a taken name", "Other", "a preset called \"Other\" already exists", "Mine"},
        {"empty", "   ", "a preset needs a name", "Mine"},
        {"a separator", "a/b", "\"a/b\" can't be a preset name (no / \\ : or leading dot)", "Mine"},
        {"a control character",
         "a\x01"
         "b",
         "\"a\x01"
         "b\" can't be a preset name (no / \\ : or leading dot)",
         "Mine"},
        {"a leading dot", ".hidden",
         "\".hidden\" can't be a preset name (no / \\ : or leading dot)", "Mine"},
        {"spaces around", "  Bright One ", std::nullopt, "Bright One"},
        {"case only", "MINE", std::nullopt, "MINE"},
    };
    for (const Case& c : cases) {
        BrowserRig r;
        r.save(std::nullopt, "Mine");
        r.save(std::nullopt, "Other");
        r.state.presets().set_place(PresetPlace::user(std::nullopt));
        r.state.presets().set_name("Mine");
        auto b = r.open();
        auto menu = preset_menu(*b, r.state, 6, 0);
        auto field = next_step(*menu, r.state, 0);
        const auto& text_field = static_cast<TextField&>(*field);
        EXPECT_EQ(text_field.label(), "Preset Name");
        EXPECT_EQ(text_field.text(), "Mine");
        EXPECT_EQ(text_field.selection_start(), 0u);  // typing replaces the old name
        expect_rect(text_field.rect(), b->preset_row_rect(0), c.what);
        const OverlayReply::Kind kind = commit(*field, r.state, c.typed);
        r.refresh(*b);
        std::vector<std::string> root = r.store->inner.list()[0].names;
        if (c.message) {
            EXPECT_EQ(kind, OverlayReply::Kind::Repaint) << c.what;
            EXPECT_EQ(message_of(*b), c.message) << c.what;
            EXPECT_EQ(r.state.presets().origin().name, "Mine") << c.what;
            EXPECT_EQ(root, (std::vector<std::string>{"Mine", "Other"})) << c.what;
        } else {
            EXPECT_EQ(kind, OverlayReply::Kind::Close) << c.what;
            EXPECT_EQ(message_of(*b), std::nullopt) << c.what;
            EXPECT_EQ(r.state.presets().origin().name, c.now) << c.what;
            EXPECT_EQ(r.state.presets().origin().place, PresetPlace::user(std::nullopt)) << c.what;
            EXPECT_EQ(r.store->inner.load(PresetId(std::nullopt, c.now)), "name = x\n") << c.what;
            EXPECT_EQ(b->preset_list().selected(),
                      current_row(b->preset_rows(), c.now, r.state.presets().origin().place))
                << c.what;
        }
    }
}

TEST(BrowserContextMenus, FolderRenameFollowsOnlyTheSelectedFolder) {
    BrowserRig r;
    r.save("Bass", "Deep");
    ASSERT_TRUE(r.store->create_folder("Keys"));
    r.state.presets().set_place(PresetPlace::user("Bass"));
    r.state.presets().set_name("Deep");
    auto b = r.open();
    // Rows: ..., root 6, Bass 7, Keys 8. Bass is selected: its rename follows.
    OverlayReply menu = press(*b, r.state, folder_at(7), core::PointerButton::Right);
    auto field = next_step(*menu.overlay, r.state, 0);
    EXPECT_EQ(static_cast<TextField&>(*field).label(), "Folder Name");
    expect_rect(static_cast<TextField&>(*field).rect(), b->folder_row_rect(7), "folder row");
    EXPECT_EQ(commit(*field, r.state, "Keys"), OverlayReply::Kind::Repaint);
    r.refresh(*b);
    EXPECT_EQ(message_of(*b), "a folder called \"Keys\" already exists");
    EXPECT_EQ(commit(*field, r.state, " Low "), OverlayReply::Kind::Close);
    EXPECT_EQ(r.state.presets().origin().place, PresetPlace::user("Low"));
    r.refresh(*b);
    EXPECT_EQ(b->selected_place(), BrowserPlace::user("Low"));
    EXPECT_EQ(message_of(*b), std::nullopt);
    // Another folder (rows now root 6, Keys 7, Low 8): renamed, the selection stays.
    menu = press(*b, r.state, folder_at(7), core::PointerButton::Right);
    field = next_step(*menu.overlay, r.state, 0);
    EXPECT_EQ(commit(*field, r.state, "Ivories"), OverlayReply::Kind::Close);
    r.refresh(*b);
    EXPECT_EQ(b->selected_place(), BrowserPlace::user("Low"));
    EXPECT_EQ(folder_names(r.store->inner.list()), (std::vector<std::string>{"Ivories", "Low"}));
}

TEST(BrowserContextMenus, DeletesAskCountAndLeaveTheSoundUnstored) {
    BrowserRig r;
    for (const char* name : {"A", "B", "C"}) r.save("Three", name);
    r.save("One", "Solo");
    ASSERT_TRUE(r.store->create_folder("Zero"));
    r.state.presets().set_place(PresetPlace::user("Three"));
    r.state.presets().set_name("B");
    auto b = r.open();
    // Rows: ..., root 6, One 7, Three 8, Zero 9.
    struct Case {
        int row;
        const char* question;
    };
    for (const Case& c : {Case{7, "Delete \u201cOne\u201d and its preset?"},
                          Case{8, "Delete \u201cThree\u201d and its 3 presets?"},
                          Case{9, "Delete \u201cZero\u201d?"}}) {
        OverlayReply menu = press(*b, r.state, folder_at(c.row), core::PointerButton::Right);
        auto confirm = next_step(*menu.overlay, r.state, 1);
        auto& dialog = static_cast<ConfirmDialog&>(*confirm);
        EXPECT_EQ(dialog.message(), c.question);
        EXPECT_EQ(dialog.confirm_label(), "Delete");
        EXPECT_EQ(dialog.bounds(), centre_box(b->bounds(), 260, 74, 842, 448));
    }
    // The current preset deleted: its name stays, its place is nowhere, so Save asks.
    auto menu = preset_menu(*b, r.state, 8, 1);
    auto confirm = next_step(*menu, r.state, 2);
    EXPECT_EQ(static_cast<ConfirmDialog&>(*confirm).message(), "Delete \u201cB\u201d?");
    EXPECT_EQ(enter(*confirm, r.state).kind, OverlayReply::Kind::Close);
    EXPECT_EQ(r.state.presets().origin().name, "B");
    EXPECT_TRUE(r.state.presets().origin().place.is_none());
    EXPECT_EQ(r.state.save_preset().kind, SaveOutcome::Kind::NeedsSaveAs);
    r.refresh(*b);
    EXPECT_EQ(message_of(*b), "Deleted \u201cB\u201d");
    EXPECT_EQ(names(b->preset_rows()), (std::vector<std::string>{"A", "C"}));
    // The same confirmation again finds nothing: the store's message.
    EXPECT_EQ(enter(*confirm, r.state).kind, OverlayReply::Kind::Close);
    r.refresh(*b);
    EXPECT_EQ(message_of(*b), "no preset \"Three/B\"");

    // The selected folder deleted with the editor in it: the root is selected, the place none.
    r.state.presets().set_place(PresetPlace::user("Three"));
    OverlayReply folder_menu = press(*b, r.state, folder_at(8), core::PointerButton::Right);
    confirm = next_step(*folder_menu.overlay, r.state, 1);
    EXPECT_EQ(enter(*confirm, r.state).kind, OverlayReply::Kind::Close);
    EXPECT_TRUE(r.state.presets().origin().place.is_none());
    r.refresh(*b);
    EXPECT_EQ(message_of(*b), "Deleted \u201cThree\u201d");
    EXPECT_EQ(b->selected_place(), BrowserPlace::root());
    EXPECT_EQ(folder_names(r.store->inner.list()), (std::vector<std::string>{"One", "Zero"}));
}

// ---- painting ----

class BrowserPainting : public ::testing::TestWithParam<float> {};

TEST_P(BrowserPainting, PanelRowsPlaceholderStatusIconsAndDragInTheThemeColours) {
    const float s = GetParam();
    const core::Theme theme = core::Theme::defaults();
    const core::ThemeScope scope(theme);
    const auto& c = theme.colours;
    BrowserRig r(560, 360);
    r.save(std::nullopt, "Mine");
    r.state.presets().set_place(PresetPlace::factory("Keys"));
    const core::Rect rect{10, 10, 520, 320};
    Browser b(rect, r.state.presets().store(), BROWSER_FACTORY, r.state);

    const text::Pixmap target(static_cast<int32_t>(560 * s), static_cast<int32_t>(360 * s));
    const auto paint = [&] {
        target.fill({0, 0, 0, 255});
        cairo_t* cr = cairo_create(target.surface());
        b.paint(cr, {s, 0, 0});
        cairo_destroy(cr);
    };
    const auto at = [&](float x, float y) {
        return target.pixel(static_cast<int32_t>(x * s), static_cast<int32_t>(y * s));
    };
    // Whether anything but the panel colour lies in a box (text, an icon).
    const auto inked = [&](float x0, float y0, float x1, float y1) {
        for (float y = y0; y < y1; y += 0.5f)
            for (float x = x0; x < x1; x += 0.5f)
                if (!near(at(x, y), c[0])) return true;
        return false;
    };

    paint();
    EXPECT_TRUE(near(at(5, 5), {0, 0, 0, 255}));  // outside
    EXPECT_TRUE(near(at(12, 160), c[0]));         // the panel beside the folder list
    EXPECT_FALSE(near(at(10.2f, 160), c[0]));     // the outline
    // The selected place: Keys, folder row 2, its right end clear of the text.
    EXPECT_TRUE(near(at(164, 10 + 30 + 36 + 9), over(c[6], c[0])));
    // "Search" runs from 23 to 56; a typed "mine" and its caret end before 48.
    EXPECT_TRUE(inked(48, 17, 56, 31));     // the placeholder while the field is empty
    EXPECT_FALSE(inked(17, 307, 60, 323));  // no status text

    // Hovering a factory preset shows no "more" icon; a user preset does.
    const List& presets = b.preset_list();
    const Point icon = Browser::more_icon_centre(presets, 0);
    b.pointer_state().preset_hover = 0;
    paint();
    EXPECT_FALSE(inked(icon.x - 6, icon.y - 2, icon.x + 6, icon.y + 2));
    b.set_search("mine", r.state);
    set_browser_status(*b.library(), "A message");
    paint();
    EXPECT_GT(at(icon.x - 0.5f, icon.y - 0.5f).g, 150);  // the icon, in the text colour
    EXPECT_FALSE(inked(48, 17, 56, 31));                 // the placeholder has gone
    EXPECT_TRUE(inked(17, 307, 60, 323));                // the status text

    // While dragging: the drop target's outline in the opaque red, and no icons.
    b.set_search("cab", r.state);
    // Over the root's row.
    b.pointer_state().drag = {true, b.preset_rows()[0], {100, 10 + 30 + 18 * 6 + 9}};
    paint();
    // Keen Cabbage is a factory row: every user folder takes it; the outline's left edge.
    EXPECT_TRUE(near(at(15.5f, 10 + 30 + 18 * 6 + 9), {226, 38, 46, 255}));
    EXPECT_FALSE(inked(icon.x - 6, icon.y - 2, icon.x + 6, icon.y + 2));
}

INSTANTIATE_TEST_SUITE_P(Zooms, BrowserPainting, ::testing::Values(1.0f, 2.0f));

// ---- in the editor ----

// The small faceplate with its preset bar, a user store and an editor view.
struct ViewedBrowser {
    core::Layout layout = small_layout();
    StateRig rig{layout, small_bindings()};
    EditorState& state = *rig.state;
    WatchedStore* store = nullptr;
    std::unique_ptr<EditorView> view;

    ViewedBrowser() {
        auto owned = std::make_unique<WatchedStore>();
        store = owned.get();
        state.set_presets(std::move(owned), BROWSER_FACTORY);
        view = std::make_unique<EditorView>(state, core::FaceplateSource::create(&BACKGROUND));
    }
    void click(Point p) {
        view->handle_input(state, {0, InputEvent::Press{{}, p, {}}});
        view->handle_input(state, {0, InputEvent::Release{{}, p, {}}});
    }
};

TEST(BrowserInTheEditor, ThePresetNameOpensItAndTheTickKeepsItCurrent) {
    ViewedBrowser v;
    v.click(centre_of(v.layout, C_PROGRAM));
    std::vector<std::string> modals = v.view->describe_modals();
    ASSERT_EQ(modals.size(), 1u);
    EXPECT_EQ(modals[0], "browser [8 8 284 184] at Factory \u00b7 Bass folders 8 presets 2");
    EXPECT_EQ(v.state.status(), std::nullopt);
    ASSERT_TRUE(v.store->save(PresetId(std::nullopt, "Saved elsewhere"), "name = x\n"));
    ASSERT_TRUE(v.store->save(PresetId("Bass", "Low"), "name = x\n"));
    v.view->tick(v.state, 600);
    modals = v.view->describe_modals();
    EXPECT_EQ(modals[0], "browser [8 8 284 184] at Factory \u00b7 Bass folders 9 presets 2");
    v.view->handle_input(v.state,
                         {700, InputEvent::KeyInput{Key::named(NamedKey::Escape), {}, true}});
    EXPECT_FALSE(v.view->has_modal());
}

}  // namespace
}  // namespace tessiline
