// The "clap.state" record: layout, round trips, and what a broken record or stream does.
#include "tessiline-clap/src/state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "src/src/factory_presets.hpp"
#include "src/src/param_table.hpp"
#include "src/tests/plugin_fixture.hpp"
#include "tessiline-clap/src/instance.hpp"
#include "tessiline-clap/src/params.hpp"
#include "tools/host_support/src/stream_adapters.hpp"

namespace polymobbet::testing {
namespace {

using tessiline::clap::ParamIdMap;
using tessiline::clap::parse_state_blob;
using tessiline::clap::write_state_blob;

// The id map every parse in this file checks entries against, built from the parameter table on
// first use and then shared by all tests; the build's error text is not used.
const ParamIdMap& ids() {
    static const ParamIdMap map = [] {
        std::string error;
        return *ParamIdMap::build(param_table(), error);
    }();
    return map;
}

// Where the record's parts start: after "TINE", the version and the entry count, an (id, value)
// entry per parameter, then the zoom, the pair count and the pairs.
constexpr size_t ENTRIES_AT = 12;
// Each entry is 8 bytes, a 32-bit id then a 32-bit float value, so with the 12-byte header (4
// bytes of magic, 4 of version, 4 of entry count) the zoom starts at 12 + 8 × PARAM_COUNT.
constexpr size_t ZOOM_AT = ENTRIES_AT + 8 * size_t{PARAM_COUNT};
// The zoom is a 4-byte float and the pair count a 4-byte integer; PAIRS_AT is also the full length
// of a record with no pairs, which DefaultRecordLayout checks.
constexpr size_t PAIR_COUNT_AT = ZOOM_AT + 4;
constexpr size_t PAIRS_AT = PAIR_COUNT_AT + 4;

// Where the value of a parameter's entry lies in the default record.
constexpr size_t value_at(uint32_t index) { return ENTRIES_AT + 8 * size_t{index} + 4; }

// Writes v little-endian over four existing bytes: byte i takes bits 8i to 8i+7, so 0x20000000
// becomes 00 00 00 20. The vector is not grown, so at + 3 must already lie inside it.
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The float's bit pattern is copied out with memcpy and then written like any other 32-bit field,
// so a NaN reaches the record as written.
void put_f32(std::vector<uint8_t>& b, size_t at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put_u32(b, at, bits);
}

// Every parameter at its default, zoom 1.0 and the given pairs; the layout constants and value_at
// describe exactly this record, with entries in parameter-index order.
std::vector<uint8_t> default_record(const tessiline::StringPairs& pairs = {}) {
    return write_state_blob(param_table(), tessiline::model::default_values(param_table()), 1.0f,
                            pairs);
}

// chunk is handed to the memory stream; the round-trip test runs 1, 17, 23 and UNLIMITED_CHUNK to
// show the saved bytes do not depend on it.
std::vector<uint8_t> save(Instance& p, uint64_t chunk = host::UNLIMITED_CHUNK) {
    host::MemoryOStream out(chunk);
    EXPECT_TRUE(p.state()->save(p.get(), out.clap()));
    return out.bytes();
}

// Unlike save, this returns the plugin's verdict instead of expecting success, so refused loads
// can be checked.
bool load(Instance& p, const std::vector<uint8_t>& bytes, uint64_t chunk = host::UNLIMITED_CHUNK) {
    host::MemoryIStream in(bytes, chunk);
    return p.state()->load(p.get(), in.clap());
}

// Values by id 1 to PARAM_COUNT, in id order, so two instances can be compared position by
// position.
std::vector<double> all_values(Instance& p) {
    std::vector<double> values;
    for (clap_id id = 1; id <= PARAM_COUNT; ++id) values.push_back(p.value(id));
    return values;
}

// bytes[4] and bytes[8] are only the low bytes of the little-endian version and entry count.
TEST(StateRecord, DefaultRecordLayout) {
    const auto bytes = default_record();
    ASSERT_EQ(bytes.size(), PAIRS_AT);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TINE");
    EXPECT_EQ(bytes[4], 3);
    EXPECT_EQ(bytes[8], PARAM_COUNT);
    const auto parsed = parse_state_blob(bytes, ids());
    ASSERT_TRUE(parsed.state) << parsed.error;
    EXPECT_EQ(parsed.state->values.size(), PARAM_COUNT);
    EXPECT_EQ(parsed.state->zoom, 1.0f);
    EXPECT_TRUE(parsed.state->pairs.empty());
}

// The value is 65539 bytes. A 16-bit length keeps at most 65535, which would end two bytes into
// the first euro sign (bytes 65533 to 65535), so the writer drops that sign entirely and keeps the
// 65533 'a's.
TEST(StateRecord, LongStringsAreCutAtACharacterBoundary) {
    std::string value(65533, 'a');
    value += "\xE2\x82\xAC\xE2\x82\xAC";  // two euro signs: the cut falls inside the first
    const auto bytes = default_record({{"preset.name", value}});
    const auto parsed = parse_state_blob(bytes, ids());
    ASSERT_TRUE(parsed.state) << parsed.error;
    ASSERT_EQ(parsed.state->pairs.size(), 1u);
    EXPECT_EQ(parsed.state->pairs[0].second.size(), 65533u + 0u);
    EXPECT_EQ(parsed.state->pairs[0].second, value.substr(0, 65533));
}

// Corrupt or unusual records: (what, how the default record is changed, outcome).
struct Corruption {
    const char* what;
    // A plain function pointer, so each entry is a captureless lambda that builds its record
    // afresh.
    std::vector<uint8_t> (*make)();
    const char* error;  // null: loads
};

// The default record with one 32-bit field overwritten: offset 4 is the version, 8 the entry
// count.
std::vector<uint8_t> with_u32(size_t at, uint32_t v) {
    auto b = default_record();
    put_u32(b, at, v);
    return b;
}

// Two of the counts are chosen for their numbers. PARAM_COUNT + 1 entries use up the 8 bytes of
// zoom and pair count, leaving nothing to read after them. 0x20000000 entries of 8 bytes, or pairs
// of at least 4, make 2^32 or more bytes, which is 0 in 32-bit arithmetic; the expected outcome is
// still "truncated".
const Corruption CORRUPTIONS[] = {
    {"bad magic",
     [] {
         auto b = default_record();
         b[0] = 'X';
         return b;
     },
     "not tessiline state (bad magic)"},
    {"three bytes",
     [] {
         // Shorter than the magic itself: the outcome is the bad-magic error, not "truncated".
         return std::vector<uint8_t>{'T', 'I', 'N'};
     },
     "not tessiline state (bad magic)"},
    {"version 4", [] { return with_u32(4, 4); },
     "state version 4 is newer than this build supports (3)"},
    {"version 0", [] { return with_u32(4, 0); },
     "state version 0 is unknown (this build reads 1 to 3)"},
    {"count past the end", [] { return with_u32(8, PARAM_COUNT + 1); }, "state is truncated"},
    {"huge entry count", [] { return with_u32(8, 0x20000000); }, "state is truncated"},
    {"huge pair count", [] { return with_u32(PAIR_COUNT_AT, 0x20000000); }, "state is truncated"},
    {"pair count without pairs", [] { return with_u32(PAIR_COUNT_AT, 1); }, "state is truncated"},
    {"string longer than the record",
     [] {
         auto b = default_record({{"k", "v"}});
         // Sets the 16-bit key length of the only pair far beyond the few bytes that follow it.
         b[PAIRS_AT] = 0xFF;  // key length 0xFF01
         b[PAIRS_AT + 1] = 0xFF;
         return b;
     },
     "state is truncated"},
    {"version 2 one byte short of its zoom",
     [] {
         // By these cases, a version 2 record carries a zoom but no pairs, so it must hold all 4
         // zoom bytes.
         auto b = with_u32(4, 2);
         b.resize(ZOOM_AT + 3);
         return b;
     },
     "state is truncated"},
    {"version 1 without zoom",
     [] {
         // A version 1 record ends after its entries: with no zoom and no pair count, it is
         // accepted.
         auto b = with_u32(4, 1);
         b.resize(ZOOM_AT);
         return b;
     },
     nullptr},
    {"bytes after the end",
     [] {
         auto b = default_record();
         // Bytes after the last pair are ignored.
         b.push_back(7);
         return b;
     },
     nullptr},
    {"unknown and 0xFFFFFFFF ids",
     [] {
         // The first two entries get ids the map does not know; they are skipped, and their two
         // parameters keep their defaults.
         auto b = with_u32(ENTRIES_AT, 500);
         put_u32(b, ENTRIES_AT + 8, 0xFFFFFFFF);
         return b;
     },
     nullptr},
    {"invalid UTF-8 in a pair",
     [] {
         return default_record({{"preset.name", "\xC3\x28"}});
     },
     nullptr},
};

TEST(StateRecord, CorruptRecords) {
    for (const Corruption& c : CORRUPTIONS) {
        const auto parsed = parse_state_blob(c.make(), ids());
        if (c.error) {
            EXPECT_FALSE(parsed.state) << c.what;
            EXPECT_EQ(parsed.error, c.error) << c.what;
        } else {
            EXPECT_TRUE(parsed.state) << c.what << ": " << parsed.error;
        }
    }
}

// Every proper prefix is refused, from the empty record up to one byte short, including cuts
// inside a pair's lengths or text.
TEST(StateRecord, EveryTruncationIsRefused) {
    const auto full = default_record({{"preset.name", "Glass"}, {"page.fx", "2"}});
    for (size_t n = 0; n < full.size(); ++n) {
        const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(parse_state_blob(cut, ids()).state) << "length " << n;
    }
}

// The editor keeps a handful of pairs: past the bounds they are dropped without being built,
// while every length is still checked.
TEST(StateRecord, PairsPastTheBoundsAreDroppedUnread) {
    using tessiline::clap::MAX_STATE_PAIR_BYTES;
    using tessiline::clap::MAX_STATE_PAIRS;
    // Keys are "0", "1", … in order, so the key of the last kept pair shows that the leading pairs
    // are the ones kept.
    const auto with_pairs = [](uint32_t count, const std::string& value) {
        tessiline::StringPairs pairs;
        for (uint32_t i = 0; i < count; ++i) pairs.emplace_back(std::to_string(i), value);
        return default_record(pairs);
    };
    // (record, pairs kept)
    const std::pair<std::vector<uint8_t>, size_t> cases[] = {
        {with_pairs(MAX_STATE_PAIRS, "v"), MAX_STATE_PAIRS},
        {with_pairs(MAX_STATE_PAIRS + 44, "v"), MAX_STATE_PAIRS},
        // 65535-byte values: as many as the byte bound holds.
        {with_pairs(40, std::string(65535, 'v')), MAX_STATE_PAIR_BYTES / (65535 + 3)},
    };
    for (const auto& [record, kept] : cases) {
        const auto parsed = parse_state_blob(record, ids());
        ASSERT_TRUE(parsed.state) << parsed.error;
        EXPECT_EQ(parsed.state->pairs.size(), kept);
        EXPECT_EQ(parsed.state->pairs.back().first, std::to_string(kept - 1));
    }
    // Four million empty pairs: the count is what the bytes hold, and only the first pairs are
    // built; one byte fewer is still a truncated record.
    auto bomb = default_record();
    // 4 << 20 is 4194304 pairs. The resize appends zeros, and each zero-length key and value is
    // two 2-byte lengths, so 4 bytes a pair. Dropping one byte cuts the last pair, and the parser
    // still reports it, although it builds only MAX_STATE_PAIRS of them.
    const uint32_t count = 4u << 20;
    put_u32(bomb, PAIR_COUNT_AT, count);
    bomb.resize(bomb.size() + 4ull * count);
    const auto parsed = parse_state_blob(bomb, ids());
    ASSERT_TRUE(parsed.state) << parsed.error;
    EXPECT_EQ(parsed.state->pairs.size(), MAX_STATE_PAIRS);
    bomb.pop_back();
    EXPECT_EQ(parse_state_blob(bomb, ids()).error, "state is truncated");
}

TEST(StateRecord, EntriesKeepTheirValuesAndDuplicatesLoadInOrder) {
    auto b = default_record();
    // The first entry, Scale's by the check below, now carries Balance's id, so Balance appears
    // twice: 0.9 first, 0.2 at its own place.
    put_u32(b, ENTRIES_AT, param_id(BALANCE));  // a second Balance entry before the real one
    put_f32(b, ENTRIES_AT + 4, 0.9f);
    put_f32(b, value_at(BALANCE), 0.2f);
    put_f32(b, value_at(LOW_PASS), std::numeric_limits<float>::quiet_NaN());
    const auto parsed = parse_state_blob(b, ids());
    // Parsing accepts both the duplicate and the NaN; what they do shows only once the record is
    // applied to an instance.
    ASSERT_TRUE(parsed.state);
    Instance p;
    ASSERT_TRUE(p->init(p.get()));
    ASSERT_TRUE(load(p, b));
    EXPECT_FLOAT_EQ(static_cast<float>(p.value(param_id(BALANCE))), 0.2f);  // the later entry wins
    EXPECT_EQ(p.value(param_id(LOW_PASS)), 10.0);  // NaN leaves the default
    EXPECT_EQ(p.value(param_id(SCALE)), 2.0);      // Scale lost its entry: default
}

// Each test gets a freshly initialised instance; set() sends a value through a params flush with
// no processing running, as a host would between blocks.
class StatePlugin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(p->init(p.get())); }
    void set(clap_id id, double v) {
        host::InputEventList in;
        host::OutputEventList out;
        in.push_event(param_event(id, v));
        p.params()->flush(p.get(), in.clap(), out.clap());
    }
    Instance p;
};

// The default record and the one page pair ("page.fx" = "0", each string after its 16-bit
// length): a fresh instance has no preset.
TEST_F(StatePlugin, ADefaultSaveHoldsThePagePairAlone) {
    // The strings are written with a 2-byte length each: "page.fx" is 2 + 7 bytes and "0" is 2 +
    // 1, after the 4-byte pair count.
    const auto bytes = save(p);
    EXPECT_EQ(bytes.size(), PAIRS_AT + (2 + 7) + (2 + 1));
    EXPECT_EQ(parse_state_blob(bytes, ids()).state->pairs,
              (tessiline::StringPairs{{"page.fx", "0"}}));
}

// Values that are awkward in binary are set. The chunk sizes 1, 17 and 23 do not divide the 4-byte
// fields, so the reads and writes are split inside fields.
TEST_F(StatePlugin, RoundTripIsBitExactThroughChunkedStreams) {
    set(4, 0.123456789);
    set(7, -0.333);
    set(29, 0.0);
    set(111, 1.0);
    set(33, 49.99);
    for (uint64_t chunk : {uint64_t{1}, uint64_t{17}, uint64_t{23}, host::UNLIMITED_CHUNK}) {
        const auto bytes = save(p, chunk);
        Instance fresh;
        ASSERT_TRUE(fresh->init(fresh.get()));
        ASSERT_TRUE(load(fresh, bytes, chunk)) << chunk;
        // Readable right after the load, before any process call.
        const auto a = all_values(p), b = all_values(fresh);
        // memcmp rather than ==, so the values must match bit for bit.
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(double)), 0)
                << "id " << i + 1 << " chunk " << chunk;
        EXPECT_EQ(save(fresh, chunk), bytes);
        // The fresh instance was never asked for values, so the load has nothing to tell its host.
        EXPECT_TRUE(fresh.host().rescan_calls().empty()) << "its host held no values to rescan";
    }
}

TEST_F(StatePlugin, ARefusedLoadChangesNothing) {
    set(4, 0.6);
    const auto before = save(p);
    for (const Corruption& c : CORRUPTIONS) {
        if (!c.error) continue;
        EXPECT_FALSE(load(p, c.make())) << c.what;
        EXPECT_EQ(p.host().log_entries().back().message, std::string("invalid state: ") + c.error)
            << c.what;
    }
    // A stream that fails half-way.
    auto other = default_record();
    host::MemoryIStream broken(other, 16);
    // With 16-byte reads, the stream stops after 100 bytes, in the middle of the record.
    broken.fail_after(100);
    EXPECT_FALSE(p.state()->load(p.get(), broken.clap()));
    EXPECT_EQ(p.host().log_entries().back().message, "could not read state");
    // Neither the refused records nor the broken stream changed what the instance saves.
    EXPECT_EQ(save(p), before);
    EXPECT_TRUE(p.host().rescan_calls().empty());
}

// The stream takes 64 bytes at a time and fails after 128, so the save is cut off partway through.
TEST_F(StatePlugin, AFailingWriteReportsIt) {
    host::MemoryOStream out(64);
    out.fail_after(128);
    EXPECT_FALSE(p.state()->save(p.get(), out.clap()));
    EXPECT_EQ(p.host().log_entries().back().message, "could not write state");
}

// The zoom is snapped: 1.1 gives 1.0 and 1.8 gives 2.0. A NaN is ignored, so the zoom stays at the
// previous 2.0 rather than returning to the default 1.0.
TEST_F(StatePlugin, ZoomIsSnappedAndANonFiniteOneIgnored) {
    auto b = default_record();
    put_f32(b, ZOOM_AT, 1.1f);
    ASSERT_TRUE(load(p, b));
    float zoom;
    auto saved = save(p);
    std::memcpy(&zoom, &saved[ZOOM_AT], 4);
    EXPECT_EQ(zoom, 1.0f);
    put_f32(b, ZOOM_AT, 1.8f);
    ASSERT_TRUE(load(p, b));
    saved = save(p);
    std::memcpy(&zoom, &saved[ZOOM_AT], 4);
    EXPECT_EQ(zoom, 2.0f);
    put_f32(b, ZOOM_AT, std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(load(p, b));
    saved = save(p);
    std::memcpy(&zoom, &saved[ZOOM_AT], 4);
    EXPECT_EQ(zoom, 2.0f);
}

// The editor's preset identity: (name, place) of an instance's editor state, and the preset
// pairs of a record.
std::pair<std::optional<std::string>, tessiline::PresetPlace> identity(Instance& p) {
    // Reads the editor state through try_read, which would fail if a writer held it.
    auto state = tessiline::clap::PluginInstance::from(p.get())->main()->editor_state.try_read();
    EXPECT_TRUE(state);
    return {(*state)->presets().origin().name, (*state)->presets().origin().place};
}

// Only "preset." keys are kept, so the page pair that every save carries does not matter.
tessiline::StringPairs preset_pairs(const std::vector<uint8_t>& record) {
    const auto parsed = parse_state_blob(record, ids());
    EXPECT_TRUE(parsed.state) << parsed.error;
    tessiline::StringPairs pairs;
    for (const auto& pair : parsed.state->pairs)
        if (pair.first.starts_with("preset.")) pairs.push_back(pair);
    return pairs;
}

// The write handle lives only inside this block; save and load are refused while the editor state
// is held, as ABusyEditorStateRefusesAndChangesNothing shows.
TEST_F(StatePlugin, AFactoryPresetChosenInTheEditorSurvivesSaveAndLoad) {
    {
        auto state =
            tessiline::clap::PluginInstance::from(p.get())->main()->editor_state.try_write();
        ASSERT_TRUE(state);
        ASSERT_EQ((*state)->step_preset(false), std::nullopt);  // from Init to the last row
    }
    // The expected comment is taken from the factory preset's own text, so it need not be spelled
    // out here.
    const auto text = tessiline::read_preset_text(find_factory_preset("Wan Cardigan")->text);
    ASSERT_TRUE(text.ok());
    const auto bytes = save(p);
    EXPECT_EQ(preset_pairs(bytes), (tessiline::StringPairs{{"preset.name", "Wan Cardigan"},
                                                           {"preset.comment", *text->comment},
                                                           {"preset.place", "factory:Poly"}}));

    Instance fresh;
    ASSERT_TRUE(fresh->init(fresh.get()));
    ASSERT_TRUE(load(fresh, bytes));
    EXPECT_EQ(identity(fresh), identity(p));
    EXPECT_EQ(all_values(fresh), all_values(p));
    EXPECT_EQ(save(fresh), bytes);

    // A record from before the pairs leaves no stale preset behind.
    auto old = with_u32(4, 2);
    // A version 2 record cut at the pair count has no pairs; loading it clears the preset name and
    // place to their empty values.
    old.resize(PAIR_COUNT_AT);
    ASSERT_TRUE(load(fresh, old));
    EXPECT_EQ(identity(fresh), (std::pair<std::optional<std::string>, tessiline::PresetPlace>{}));
    EXPECT_TRUE(preset_pairs(save(fresh)).empty());
}

// The saved page need not match the loaded text: "3" and "-1" both save as "2", and "2 " saves as
// "1".
TEST_F(StatePlugin, APagePairShowsItsEffectPage) {
    const std::pair<const char*, const char*> cases[] = {{"2", "2"},  {"3", "2"},  {"-1", "2"},
                                                         {"+1", "1"}, {"2 ", "1"}, {"00", "0"}};
    for (const auto& [value, shown] : cases) {
        ASSERT_TRUE(load(p, default_record({{"page.fx", value}}))) << value;
        const auto pairs = parse_state_blob(save(p), ids()).state->pairs;
        EXPECT_EQ(pairs, (tessiline::StringPairs{{"page.fx", shown}})) << value;
    }
}

// The gain is set only through the record, so the louder output of the plain instance shows that
// activation started the engine from the loaded values.
TEST_F(StatePlugin, LoadWhileInactiveIsHeardAfterActivate) {
    auto b = default_record();
    put_f32(b, value_at(GAIN), 0.25f);
    ASSERT_TRUE(load(p, b));
    EXPECT_EQ(p.host().flush_requests(), 0u) << "the load itself is no edit to flush";
    EXPECT_FLOAT_EQ(static_cast<float>(p.value(param_id(GAIN))), 0.25f);
    // The engine starts from the loaded values: the quieter gain.
    Instance plain;
    ASSERT_TRUE(plain->init(plain.get()));
    // A full cycle: activate, start, one 512-frame block with a note-on for key 60, stop,
    // deactivate. The load itself must not add parameter events to that block.
    const auto render = [](Instance& i) {
        EXPECT_TRUE(i->activate(i.get(), 48000, 1, 4096));
        EXPECT_TRUE(i->start_processing(i.get()));
        Block block(512);
        block.in.push_event(note_event(CLAP_EVENT_NOTE_ON, 0, 60));
        EXPECT_EQ(i->process(i.get(), &block.process), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(block.out.size(), 0u);
        i->stop_processing(i.get());
        i->deactivate(i.get());
        return block.left;
    };
    EXPECT_NE(render(p), render(plain));
}

// What the host hears while a state loads, call by call, and the parameter events of the flush
// or block that follows: only a rescan, and that only where values the host may hold changed.
TEST(StateLoadTellsTheHost, OnlyARescanWhereValuesItHoldsChange) {
    using tessiline::clap::PluginInstance;
    // The write handle is a temporary, so it lives only until the end of the statement that uses
    // it.
    const auto editor = [](Instance& p) {
        return PluginInstance::from(p.get())->main()->editor_state.try_write();
    };
    const auto send = [](Instance& p, clap_id id, double v) {
        host::InputEventList in;
        host::OutputEventList out;
        in.push_event(param_event(id, v));
        p.params()->flush(p.get(), in.clap(), out.clap());
    };
    // Each case sets up the instance, loads a record, then compares the host calls made during the
    // load and the event types of the next flush or block.
    struct Case {
        const char* name;
        bool processing;
        std::function<void(Instance&)> before;  // what happened before the load
        bool reload_own;                        // loads the instance's own state
        std::vector<std::string> calls;         // host calls during the load
        std::vector<uint16_t> events;           // event types after it (core space)
    };
    const std::vector<std::string> RESCAN{"params.rescan values"};
    const Case cases[] = {
        {"a fresh instance restored, inactive", false, nullptr, false, {}, {}},
        {"a fresh instance restored, processing", true, nullptr, false, {}, {}},
        {"values the host read change, inactive",
         false,
         [](Instance& p) { p.value(param_id(BALANCE)); },
         false,
         RESCAN,
         {}},
        {"values the host read change, processing",
         true,
         [](Instance& p) { p.value(param_id(RESO)); },
         false,
         RESCAN,
         {}},
        {"values the host sent change",
         false,
         [&](Instance& p) { send(p, param_id(RESO), 0.5); },
         false,
         RESCAN,
         {}},
        {"values the host read stay",
         false,
         [](Instance& p) { p.value(param_id(RESO)); },
         true,
         {},
         {}},
        {"an edit made just before the load goes out",
         false,
         [&](Instance& p) { (*editor(p))->set_param(RESO, 0.7f); },
         false,
         {"params.request_flush", "params.rescan values"},
         {CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END}},
        {"a gesture open across the load stays open",
         true,
         [&](Instance& p) {
             (*editor(p))->begin_param_gesture(RESO);
             // The begin of the gesture goes out in this block, so the gesture is open when the
             // load runs.
             Block block(64);
             host::FakeHost::AudioThreadScope audio(p.host());
             ASSERT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);
             ASSERT_EQ(block.out.size(), 1u);  // its begin
         },
         false,
         RESCAN,
         {}},
    };
    // Balance and Reso are given values of 0.75 and 0.25 in the record, so loading it changes
    // values the host may have read or sent.
    auto record = default_record();
    put_f32(record, value_at(BALANCE), 0.75f);
    put_f32(record, value_at(RESO), 0.25f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance p;
        ASSERT_TRUE(p->init(p.get()));
        if (c.processing) {
            ASSERT_TRUE(p->activate(p.get(), 48000, 1, 4096));
            host::FakeHost::AudioThreadScope audio(p.host());
            ASSERT_TRUE(p->start_processing(p.get()));
        }
        if (c.before) c.before(p);
        // Loading the instance's own save changes nothing, so no rescan is expected.
        const auto bytes = c.reload_own ? save(p) : record;
        // Only the host calls made by the load itself are compared.
        const size_t calls_before = p.host().calls().size();
        ASSERT_TRUE(load(p, bytes));
        const auto calls = p.host().calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<ptrdiff_t>(calls_before),
                                           calls.end()),
                  c.calls);
        // The next flush or block: the load sends no value and no gesture.
        host::OutputEventList out;
        // A processing instance sends parameter events from a block, an inactive one from a flush
        // with no input.
        Block block(64);
        if (c.processing) {
            host::FakeHost::AudioThreadScope audio(p.host());
            ASSERT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);
        } else {
            host::InputEventList none;
            p.params()->flush(p.get(), none.clap(), out.clap());
        }
        const host::OutputEventList& sent = c.processing ? block.out : out;
        std::vector<uint16_t> types;
        for (uint32_t i = 0; i < sent.size(); ++i) types.push_back(sent.get(i)->type);
        EXPECT_EQ(types, c.events);
        // The instance's own save keeps its own Balance, not the record's 0.75.
        if (!c.reload_own) {
            EXPECT_FLOAT_EQ(static_cast<float>(p.value(param_id(BALANCE))), 0.75f);
        }
        EXPECT_EQ(p.errors(), 0u);
        if (c.processing) {
            {
                // stop_processing is made on the audio thread, as start_processing was, before
                // deactivating.
                host::FakeHost::AudioThreadScope audio(p.host());
                p->stop_processing(p.get());
            }
            p->deactivate(p.get());
        }
    }
}

}  // namespace
}  // namespace polymobbet::testing

namespace polymobbet::testing {
namespace {

// Host calls made while an editor operation holds the editor state never wait for it.
TEST_F(StatePlugin, ABusyEditorStateRefusesAndChangesNothing) {
    set(4, 0.6);
    // The instance behind the CLAP handle, used to reach the editor state directly.
    auto* instance = tessiline::clap::PluginInstance::from(p.get());
    const auto before = save(p);
    auto other = default_record();
    {
        // While the write handle is held, get_value, save and load each fail at once, and save and
        // load log that the editor state is busy.
        auto held = instance->main()->editor_state.try_write();
        ASSERT_TRUE(held);
        double v = 0;
        EXPECT_FALSE(p.params()->get_value(p.get(), param_id(BALANCE), &v));
        host::MemoryOStream out;
        EXPECT_FALSE(p.state()->save(p.get(), out.clap()));
        EXPECT_EQ(p.host().log_entries().back().message, "editor state is busy");
        EXPECT_FALSE(load(p, other));
        EXPECT_EQ(p.host().log_entries().back().message, "editor state is busy");
    }
    // After the handle is released, the refused load has left the saved record and Balance's 0.6
    // as they were.
    EXPECT_EQ(save(p), before);
    EXPECT_FLOAT_EQ(static_cast<float>(p.value(param_id(BALANCE))), 0.6f);
    // Readers do not block a save.
    auto reader = instance->main()->editor_state.try_read();
    EXPECT_EQ(save(p), before);
}

}  // namespace
}  // namespace polymobbet::testing
