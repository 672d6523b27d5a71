// When the host hears that its saved copy of the state is stale: a change of the editor's part
// of the state (pages, preset name, comment, place, modified flag) marks it dirty through the
// host's "clap.state" at the next host-timer tick, once; a state load or save never does.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/src/factory_presets.hpp"
#include "src/tests/plugin_fixture.hpp"
#include "tessiline-clap/src/instance.hpp"
#include "tessiline/src/presets.hpp"
#include "tools/host_support/src/stream_adapters.hpp"

namespace polymobbet::testing {
namespace {

using tessiline::EditorState;
using tessiline::PresetPlace;
using tessiline::clap::PluginInstance;
using tessiline::clap::PluginMain;

const tessiline::PresetEntry CHEERY{PresetPlace::factory("Keys"), "Cheery Potato"};

// An instance whose user presets live in memory, with its editor state and the host timer's
// tick at hand.
struct Marked {
    Instance p;

    explicit Marked(uint32_t extensions = host::HOST_EXT_ALL) : p(extensions) {
        EXPECT_TRUE(p->init(p.get()));
        edit([](EditorState& s) {
            s.set_presets(std::make_unique<tessiline::MemoryPresetStore>(), factory_presets());
        });
    }
    PluginMain& main() { return *PluginInstance::from(p.get())->main(); }
    void edit(const std::function<void(EditorState&)>& action) {
        auto state = main().editor_state.try_write();
        ASSERT_TRUE(state);
        action(**state);
    }
    // What the plug-in does after the open editor's window ticked on the host's timer.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) main().after_window_tick();
    }
    std::vector<uint8_t> save() {
        host::MemoryOStream out;
        EXPECT_TRUE(p.state()->save(p.get(), out.clap()));
        return out.bytes();
    }
    void load(const std::vector<uint8_t>& bytes) {
        host::MemoryIStream in(bytes);
        EXPECT_TRUE(p.state()->load(p.get(), in.clap()));
    }
    uint32_t marks() { return p.host().dirty_marks(); }
};

// A record of another instance: the reverb page and a user preset "Other".
std::vector<uint8_t> other_record() {
    Marked other;
    other.edit([](EditorState& s) {
        s.select_page(0, 2);
        ASSERT_TRUE(s.save_preset_as("Other", std::nullopt));
    });
    return other.save();
}

TEST(DirtyMark, EachChangeOfTheEditorsPartMarksOnceAtTheNextTick) {
    const std::vector<uint8_t> record = other_record();
    struct Case {
        const char* what;
        std::function<void(Marked&)> act;  // between the ticks that took the baseline and the rest
        uint32_t marks;
    };
    const auto editing = [](std::function<void(EditorState&)> action) {
        return [action](Marked& m) { m.edit(action); };
    };
    const Case cases[] = {
        {"unchanged ticks", [](Marked&) {}, 0},
        {"a tab", editing([](EditorState& s) { s.select_page(0, 1); }), 1},
        {"the tab already shown", editing([](EditorState& s) { s.select_page(0, 0); }), 0},
        {"a Save As of an unchanged sound",
         editing([](EditorState& s) { ASSERT_TRUE(s.save_preset_as("Mine", std::nullopt)); }), 1},
        {"two tabs and a Save As within one tick", editing([](EditorState& s) {
             s.select_page(0, 1);
             s.select_page(0, 2);
             ASSERT_TRUE(s.save_preset_as("Mine", std::nullopt));
         }),
         1},
        {"a rename of the current preset",
         editing([](EditorState& s) { s.presets().set_name(std::string("Renamed")); }), 1},
        {"a comment", editing([](EditorState& s) { s.presets().set_comment(std::string("warm")); }),
         1},
        {"a factory preset",
         editing([](EditorState& s) { ASSERT_EQ(s.load_preset_entry(CHEERY), std::nullopt); }), 1},
        {"a knob edit that sets modified",
         editing([](EditorState& s) { s.set_param(curves::RESO, 0.7f); }), 1},
        {"a host value change (modified stays clear)",
         [](Marked& m) {
             host::InputEventList in;
             host::OutputEventList out;
             in.push_event(param_event(param_id(RESO), 0.4));
             m.p.params()->flush(m.p.get(), in.clap(), out.clap());
         },
         0},
        {"a state load", [&](Marked& m) { m.load(record); }, 0},
        {"a tab overtaken by a state load before the tick",
         [&](Marked& m) {
             m.edit([](EditorState& s) { s.select_page(0, 1); });
             m.load(record);
         },
         0},
        {"a state save", [](Marked& m) { m.save(); }, 0},
        // The host may save for something other than its session: the change is still told.
        {"a state save between a tab and the tick",
         [](Marked& m) {
             m.edit([](EditorState& s) { s.select_page(0, 1); });
             m.save();
             EXPECT_EQ(m.marks(), 0u) << "a save itself never marks";
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Marked m;
        m.ticks(3);
        ASSERT_EQ(m.marks(), 0u) << "a fresh instance";
        c.act(m);
        m.ticks(4);
        EXPECT_EQ(m.marks(), c.marks);
        EXPECT_EQ(m.p.errors(), 0u);
    }
}

TEST(DirtyMark, AChangeBackAndAPresetReloadedAsItWasMarkOnlyWhatDiffers) {
    Marked m;
    m.edit([](EditorState& s) { ASSERT_EQ(s.load_preset_entry(CHEERY), std::nullopt); });
    m.ticks(1);
    EXPECT_EQ(m.marks(), 1u);
    // The same preset again, unedited: the saved pairs stay as they were.
    m.edit([](EditorState& s) { ASSERT_EQ(s.load_preset_entry(CHEERY), std::nullopt); });
    m.ticks(2);
    EXPECT_EQ(m.marks(), 1u);
    // An edit sets modified; reloading clears it: each is a change the host has not seen.
    m.edit([](EditorState& s) { s.set_param(curves::RESO, 0.7f); });
    m.ticks(1);
    m.edit([](EditorState& s) { ASSERT_EQ(s.load_preset_entry(CHEERY), std::nullopt); });
    m.ticks(1);
    EXPECT_EQ(m.marks(), 3u);
}

// An undo or redo of a preset load changes the bar with the sound: the host hears it as any
// change of the editor's part, once a tick, and not when the bar is back where it last heard it.
TEST(DirtyMark, UndoAndRedoOfAPresetLoadMarkWhereTheBarChanged) {
    const tessiline::FactoryPreset& pad = *find_factory_preset("Keen Cabbage");
    const tessiline::PresetEntry other{PresetPlace::factory(std::string(pad.category)),
                                       std::string(pad.name)};
    struct Case {
        const char* what;
        std::function<void(Marked&)> act;  // after Cheery Potato, then the other preset, loaded
        uint32_t marks;
    };
    const auto undo = [](Marked& m) { m.edit([](EditorState& s) { ASSERT_TRUE(s.undo()); }); };
    const auto redo = [](Marked& m) { m.edit([](EditorState& s) { ASSERT_TRUE(s.redo()); }); };
    const Case cases[] = {
        {"an undo of the load", undo, 1},
        {"an undo and its redo within one tick",
         [&](Marked& m) {
             undo(m);
             redo(m);
         },
         0},
        {"an undo, a tick and the redo",
         [&](Marked& m) {
             undo(m);
             m.ticks(1);
             redo(m);
         },
         2},
        {"an edit of the loaded preset, a tick and its undo",
         [&](Marked& m) {
             m.edit([](EditorState& s) { s.set_param(curves::RESO, 0.7f); });
             m.ticks(1);
             undo(m);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Marked m;
        m.edit([&](EditorState& s) {
            ASSERT_EQ(s.load_preset_entry(CHEERY), std::nullopt);
            ASSERT_EQ(s.load_preset_entry(other), std::nullopt);
        });
        m.ticks(3);
        const uint32_t before = m.marks();
        c.act(m);
        m.ticks(4);
        EXPECT_EQ(m.marks() - before, c.marks);
        EXPECT_EQ(m.p.errors(), 0u);
    }
}

// A SAVE that finds its preset gone (another writer took it away) leaves the sound no longer
// stored: the state's place changed, and the host hears it once. A SAVE over a preset still
// there changes nothing the state says.
TEST(DirtyMark, ASaveThatFindsItsPresetGoneMarksThePlaceItLost) {
    Marked m;
    m.edit([](EditorState& s) { ASSERT_TRUE(s.save_preset_as("Mine", std::nullopt)); });
    m.ticks(2);
    ASSERT_EQ(m.marks(), 1u);
    m.edit([](EditorState& s) {
        ASSERT_EQ(s.save_preset().kind, tessiline::SaveOutcome::Kind::Saved);
    });
    m.ticks(2);
    EXPECT_EQ(m.marks(), 1u);
    m.edit([](EditorState& s) {
        ASSERT_TRUE(tessiline::SharedPresetStore(s.presets().store()).delete_preset({{}, "Mine"}));
        EXPECT_EQ(s.save_preset().kind, tessiline::SaveOutcome::Kind::NeedsSaveAs);
    });
    m.ticks(2);
    EXPECT_EQ(m.marks(), 2u);
    EXPECT_EQ(m.p.errors(), 0u);
}

TEST(DirtyMark, ClosingTheEditorTellsAChangeMadeAfterTheLastTick) {
    Marked m;
    const auto* gui =
        static_cast<const clap_plugin_gui*>(m.p->get_extension(m.p.get(), CLAP_EXT_GUI));
    ASSERT_TRUE(gui->create(m.p.get(), CLAP_WINDOW_API_X11, false));
    m.edit([](EditorState& s) { s.select_page(0, 1); });
    gui->destroy(m.p.get());
    EXPECT_EQ(m.marks(), 1u);
    const auto calls = m.p.host().calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "state.mark_dirty"), 1);
}

// A host that has no "clap.state", or one whose table has no mark_dirty: nothing is called.
const clap_host_state NO_MARK{nullptr};
const void* host_with_no_mark(const clap_host*, const char* id) {
    return std::string_view(id) == CLAP_EXT_STATE ? &NO_MARK : nullptr;
}

TEST(DirtyMark, AHostWithoutTheStateExtensionOrItsMarkHearsNothing) {
    {
        Marked m(host::HOST_EXT_ALL & ~host::HOST_EXT_STATE);
        m.edit([](EditorState& s) { s.select_page(0, 1); });
        m.ticks(2);
        const auto calls = m.p.host().calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "state.mark_dirty"), 0);
    }
    clap_host bare{};
    bare.clap_version = CLAP_VERSION_INIT;
    bare.name = "bare";
    bare.vendor = "";
    bare.url = "";
    bare.version = "1";
    bare.get_extension = host_with_no_mark;
    entry_init("");
    const clap_plugin* plugin = factory()->create_plugin(factory(), &bare, PLUGIN_ID);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    PluginMain& main = *PluginInstance::from(plugin)->main();
    EXPECT_EQ(main.host_state, nullptr);
    if (auto state = main.editor_state.try_write()) (*state)->select_page(0, 1);
    main.after_window_tick();
    plugin->destroy(plugin);
    entry_deinit();
}

}  // namespace
}  // namespace polymobbet::testing
