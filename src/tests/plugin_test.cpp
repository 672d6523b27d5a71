// The plug-in as a host drives it: entry, life cycle, ports and the params extension.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <limits>
#include <string>

#include "src/src/param_table.hpp"
#include "src/tests/plugin_fixture.hpp"
#include "tessiline-clap/src/entry.hpp"
#include "tessiline-clap/src/instance.hpp"
#include "tessiline-clap/src/params.hpp"
#include "tessiline-clap/tests/entry_probe.hpp"
#include "tessiline-model/tests/comma_locale.hpp"

namespace polymobbet::testing {
namespace {

// A factory is returned only for an exact match of its id string: a null id, an extra trailing
// dot, another letter case, a truncated id and the empty string must each give null. The test then
// calls factory() without any prior entry_init and expects a descriptor to be in place, so it ends
// with one entry_deinit to release it.
TEST(Entry, FactoryAnswersOnlyItsExactId) {
    EXPECT_EQ(entry_get_factory(nullptr), nullptr);
    for (const char* id : {"clap.plugin-factory.", "CLAP.plugin-factory", "clap.plugin-factor", ""})
        EXPECT_EQ(entry_get_factory(id), nullptr) << id;
    ASSERT_NE(factory(), nullptr);  // also before any init
    EXPECT_TRUE(tessiline::clap::entry_has_descriptor());
    entry_deinit();
}

// Inits nest: after two inits and one deinit the descriptor must still be present. Only after
// further deinits is the slot empty, and a deinit on an already empty slot must leave it empty
// rather than fail.
TEST(Entry, InitsNestAndTheLastDeinitEmptiesTheSlot) {
    ASSERT_TRUE(entry_init("/some/path"));
    ASSERT_TRUE(entry_init(nullptr));
    entry_deinit();
    EXPECT_TRUE(tessiline::clap::entry_has_descriptor());
    const clap_plugin_factory* f = factory();
    entry_deinit();  // the get_factory above found the slot filled, so this is the second deinit
    entry_deinit();
    EXPECT_FALSE(tessiline::clap::entry_has_descriptor());
    entry_deinit();  // nothing left to release
    EXPECT_FALSE(tessiline::clap::entry_has_descriptor());
    // A host that holds on to the factory after the last deinit gets nothing from it.
    EXPECT_EQ(f->get_plugin_descriptor(f, 0), nullptr);
    // No Instance is alive here, so a separate fake host supplies the host pointer; creating
    // through the factory pointer kept from before must also give null.
    host::FakeHost fake;
    EXPECT_EQ(f->create_plugin(f, fake.clap(), PLUGIN_ID), nullptr);
}

// The factory lists exactly one descriptor, so index 1 is already past the end. The features array
// is null-terminated, which the check on features[3] confirms.
TEST(Entry, DescriptorAndCreate) {
    ASSERT_TRUE(entry_init(""));
    const clap_plugin_factory* f = factory();
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const clap_plugin_descriptor* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, "labs.orvane.tessiline.mobbet");
    EXPECT_STREQ(d->name, "PolyMobbet");
    EXPECT_STREQ(d->vendor, "Orvane Labs");
    EXPECT_STREQ(d->version, "0.1.7");
    EXPECT_STREQ(d->url, "");
    EXPECT_STREQ(d->description, "");
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    ASSERT_NE(d->features, nullptr);
    EXPECT_STREQ(d->features[0], "instrument");
    EXPECT_STREQ(d->features[1], "synthesizer");
    EXPECT_STREQ(d->features[2], "stereo");
    EXPECT_EQ(d->features[3], nullptr);

    host::FakeHost fake;
    // Creation needs an exact, case-sensitive id: different case, one extra character and a bare
    // prefix each give null, as do a null host and a null id.
    for (const char* id : {"LABS.orvane.tessiline.mobbet", "labs.orvane.tessiline.mobbet2", "labs"})
        EXPECT_EQ(f->create_plugin(f, fake.clap(), id), nullptr) << id;
    EXPECT_EQ(f->create_plugin(f, nullptr, PLUGIN_ID), nullptr);
    EXPECT_EQ(f->create_plugin(f, fake.clap(), nullptr), nullptr);
    entry_deinit();
}

TEST(Lifecycle, CallsOutOfOrderAreRefusedAndLogged) {
    // Instance's constructor creates and attaches the plug-in but never calls init, so the calls
    // that follow run before init.
    Instance p;
    // Before init only init and destroy are accepted.
    EXPECT_FALSE(p->activate(p.get(), 48000, 1, 512));
    EXPECT_EQ(p->get_extension(p.get(), CLAP_EXT_PARAMS), nullptr);
    const size_t before_init = p.errors();  // reported on stderr: no host extension before init

    // A second init is refused. Then start_processing, stop_processing, reset, deactivate and
    // process while inactive each count as one misuse, so the six calls must add at least six
    // logged errors to the baseline.
    ASSERT_TRUE(p->init(p.get()));
    EXPECT_FALSE(p->init(p.get()));
    EXPECT_FALSE(p->start_processing(p.get()));
    p->stop_processing(p.get());
    p->reset(p.get());
    p->deactivate(p.get());
    clap_process empty{};
    EXPECT_EQ(p->process(p.get(), &empty), CLAP_PROCESS_ERROR);
    EXPECT_GE(p.errors(), before_init + 6);

    // A second activate while active is refused, and process with a null clap_process fails even
    // though the plug-in is active.
    ASSERT_TRUE(p->activate(p.get(), 48000, 1, 512));
    EXPECT_FALSE(p->activate(p.get(), 48000, 1, 512));
    EXPECT_EQ(p->process(p.get(), nullptr), CLAP_PROCESS_ERROR);
    EXPECT_TRUE(p->start_processing(p.get()));
    p->stop_processing(p.get());
    p->deactivate(p.get());
    // The link came back: a second activation works.
    ASSERT_TRUE(p->activate(p.get(), 44100, 1, 512));
    // Going through Instance::destroy nulls the pointer, so the destructor does not destroy the
    // plug-in a second time.
    p.destroy();  // while active: deactivates first
}

TEST(Lifecycle, UnusableSampleRatesAreRefusedAndAGoodOneStillWorks) {
    Instance p;
    ASSERT_TRUE(p->init(p.get()));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, a negative rate, NaN, both infinities, 1e39 (beyond the largest float) and 2,000,000
    // must each be refused with exactly one logged error. The final activate shows that the
    // refusals left the plug-in usable.
    for (double rate : {0.0, -1.0, nan, inf, -inf, 1e39, 2'000'000.0}) {
        const size_t errors = p.errors();
        EXPECT_FALSE(p->activate(p.get(), rate, 1, 512)) << rate;
        EXPECT_EQ(p.errors(), errors + 1) << rate;
    }
    EXPECT_TRUE(p->activate(p.get(), 48000, 1, 512));
    p->deactivate(p.get());
}

TEST(Lifecycle, InvalidTableFailsInitAndDestroyStillWorks) {
    // The plug-in is built directly from a copy of the product's table rather than through the
    // factory, with a descriptor that carries only the id, so the table can be altered first.
    std::vector<tessiline::model::ParamSpec> table(param_table().begin(), param_table().end());
    // Ids elsewhere are index + 1, so index 6 already holds id 7; giving index 7 the same id makes
    // two params share it.
    table[7].id = 7;  // Tuning takes Fine's id
    tessiline::clap::PluginDefinition definition = plugin_definition();
    definition.table = table;
    clap_plugin_descriptor descriptor{};
    descriptor.id = PLUGIN_ID;
    host::FakeHost fake;
    const clap_plugin* plugin =
        tessiline::clap::create_plugin_instance(definition, &descriptor, fake.clap());
    // init must fail and name both params. It must also give no params extension, and destroy must
    // still work on an instance whose init failed.
    EXPECT_FALSE(plugin->init(plugin));
    const auto log = fake.log_entries();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().message,
              "invalid parameter table: params \"Fine\" and \"Tuning\" share id 7. Param ids "
              "must be unique");
    EXPECT_EQ(plugin->get_extension(plugin, CLAP_EXT_PARAMS), nullptr);
    plugin->destroy(plugin);
}

TEST(Lifecycle, AHostWithoutAnyExtensionGetsAWorkingPlugin) {
    // HOST_EXT_NONE gives a host that offers no extensions. The plug-in must still init, activate,
    // process, and take a parameter event from the block.
    Instance p(host::HOST_EXT_NONE);
    ASSERT_TRUE(p->init(p.get()));
    ASSERT_TRUE(p->activate(p.get(), 48000, 1, 256));
    ASSERT_TRUE(p->start_processing(p.get()));
    Block block(256);
    block.in.push_event(param_event(param_id(BALANCE), 0.25));
    EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);
    EXPECT_FLOAT_EQ(static_cast<float>(p.value(param_id(BALANCE))), 0.25f);
    // No error count is checked after this refusal: with no host log extension there are no
    // entries to count.
    EXPECT_FALSE(p->activate(p.get(), 48000, 1, 256));  // refused, reported on stderr
    p->stop_processing(p.get());
    p->deactivate(p.get());
}

TEST(Extensions, ExactIdsOnlyAndThePorts) {
    Instance p;
    ASSERT_TRUE(p->init(p.get()));
    // All eight extensions must be present after init. Ids that differ by a trailing character, a
    // missing letter, the letter case or a newline, the empty id and null must all give null.
    for (const char* id :
         {CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_AUDIO_PORTS, CLAP_EXT_NOTE_PORTS,
          CLAP_EXT_LATENCY, CLAP_EXT_GUI, CLAP_EXT_TIMER_SUPPORT, CLAP_EXT_POSIX_FD_SUPPORT})
        EXPECT_NE(p->get_extension(p.get(), id), nullptr) << id;
    for (const char* id : {"clap.params.", "clap.param", "CLAP.params", "clap.params\n", ""})
        EXPECT_EQ(p->get_extension(p.get(), id), nullptr) << id;
    EXPECT_EQ(p->get_extension(p.get(), nullptr), nullptr);

    const auto* audio = static_cast<const clap_plugin_audio_ports*>(
        p->get_extension(p.get(), CLAP_EXT_AUDIO_PORTS));
    // Audio ports: no input and one main stereo output named "main" with no in-place pair. Index 1
    // and input index 0 are out of range.
    EXPECT_EQ(audio->count(p.get(), true), 0u);
    EXPECT_EQ(audio->count(p.get(), false), 1u);
    clap_audio_port_info info{};
    EXPECT_FALSE(audio->get(p.get(), 1, false, &info));
    EXPECT_FALSE(audio->get(p.get(), 0, true, &info));
    ASSERT_TRUE(audio->get(p.get(), 0, false, &info));
    EXPECT_STREQ(info.name, "main");
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_EQ(info.flags, CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
    EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);

    const auto* notes =
        static_cast<const clap_plugin_note_ports*>(p->get_extension(p.get(), CLAP_EXT_NOTE_PORTS));
    // Note ports: one input accepting both CLAP and MIDI dialects with CLAP preferred, and no note
    // output.
    EXPECT_EQ(notes->count(p.get(), true), 1u);
    EXPECT_EQ(notes->count(p.get(), false), 0u);
    clap_note_port_info note{};
    EXPECT_FALSE(notes->get(p.get(), 0, false, &note));
    ASSERT_TRUE(notes->get(p.get(), 0, true, &note));
    EXPECT_STREQ(note.name, "notes");
    EXPECT_EQ(note.supported_dialects, CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);
    EXPECT_EQ(note.preferred_dialect, CLAP_NOTE_DIALECT_CLAP);

    const auto* latency =
        static_cast<const clap_plugin_latency*>(p->get_extension(p.get(), CLAP_EXT_LATENCY));
    EXPECT_EQ(latency->get(p.get()), 0u);
}

// Each Params test starts from an instance that is initialised but never activated; Instance's
// destructor destroys it.
class Params : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(p->init(p.get())); }
    Instance p;
};

// Row i carries id i + 1, with an empty module and no cookie. Each row must be either automatable
// or hidden, never both and never neither, which is what comparing the two booleans with EXPECT_NE
// checks. 68 rows are automatable.
TEST_F(Params, InfoForEveryRowAndNothingBeyond) {
    const auto* params = p.params();
    ASSERT_EQ(params->count(p.get()), PARAM_COUNT);
    clap_param_info info{};
    // Indexes at or past the count must be refused, including the largest 32-bit value and
    // INT32_MAX.
    for (uint32_t index : {PARAM_COUNT, 0xFFFFFFFFu, static_cast<uint32_t>(INT32_MAX)})
        EXPECT_FALSE(params->get_info(p.get(), index, &info)) << index;
    uint32_t automatable = 0;
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) {
        ASSERT_TRUE(params->get_info(p.get(), i, &info));
        EXPECT_EQ(info.id, i + 1);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.cookie, nullptr);
        automatable += (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0;
        EXPECT_NE((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0,
                  (info.flags & CLAP_PARAM_IS_HIDDEN) != 0);
    }
    EXPECT_EQ(automatable, 68u);

    // Index 30 is id 31 and index 37 is id 38, following the index + 1 rule.
    ASSERT_TRUE(params->get_info(p.get(), 30, &info));
    EXPECT_EQ(info.id, 31u);
    EXPECT_STREQ(info.name, "Mode");
    EXPECT_EQ(info.flags, CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_ENUM);
    EXPECT_EQ(info.min_value, 0.0);
    EXPECT_EQ(info.max_value, 1.0);
    ASSERT_TRUE(params->get_info(p.get(), 37, &info));
    EXPECT_EQ(info.id, 38u);
    EXPECT_STREQ(info.name, "Mod 1 Source");
    EXPECT_EQ(info.flags, CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_ENUM);
    EXPECT_EQ(info.default_value, 7.0);
    ASSERT_TRUE(params->get_info(p.get(), 110, &info));
    // The default is held as a float, so the expected value is that float widened to double rather
    // than the decimal literal.
    EXPECT_EQ(info.default_value, static_cast<double>(0.5693234f));  // as stored, widened
}

TEST_F(Params, UnknownIdsAnswerFalse) {
    const auto* params = p.params();
    double v = 42;
    char text[64] = "unchanged";
    // 0 and 118 fall outside the ids the table uses, and 9999 and CLAP_INVALID_ID are unknown. A
    // failing call must leave both the value and the text buffer untouched, which the checks after
    // the loop confirm.
    for (clap_id id : {0u, 118u, 9999u, CLAP_INVALID_ID}) {
        EXPECT_FALSE(params->get_value(p.get(), id, &v)) << id;
        EXPECT_FALSE(params->value_to_text(p.get(), id, 0.5, text, sizeof text)) << id;
        EXPECT_FALSE(params->text_to_value(p.get(), id, "1", &v)) << id;
    }
    EXPECT_EQ(v, 42);
    EXPECT_STREQ(text, "unchanged");
}

TEST_F(Params, TextToValueRefusesWhatIsNoNumber) {
    const auto* params = p.params();
    const std::string long_letters(10 * 1024, 'x');
    const std::string long_digits(10 * 1024, '9');
    struct Case {
        clap_id id;
        std::string text;
    };
    // Refused texts include empty and blank text, words, "nan" and "inf", a doubled sign, 10 KiB
    // strings of letters and of digits, invalid bytes, a misspelt choice, a lone sign or point, an
    // overflow to infinity, a comma decimal and unknown units.
    const Case refused[] = {
        {4, ""},      {4, "   "},        {4, "abc"},       {4, "nan"},
        {4, "--2"},   {4, long_letters}, {4, long_digits}, {4, "\xff\xfe"},
        {10, "inf"},  {2, "Sawtooh"},    {33, "+"},        {33, "."},
        {4, "1e999"}, {12, "0,5"},       {93, "6 volts"},  {14, "20 parsecs"},
    };
    for (const Case& c : refused) {
        double v = -7;
        EXPECT_FALSE(params->text_to_value(p.get(), c.id, c.text.c_str(), &v))
            << c.text.substr(0, 20);
        // A refused text must not touch the output, so v keeps its sentinel -7.
        EXPECT_EQ(v, -7);
    }
    struct Accepted {
        clap_id id;
        const char* text;
        double value;
    };
    // For id 2 "sawtooth" gives 2.0 and the number 9 gives 4.0. For id 4, "75" gives 0.75. Unit
    // texts map onto their stored values, such as "1 kHz" to log2(50) for id 10. Results are
    // compared as floats.
    const Accepted accepted[] = {
        {2, "sawtooth", 2.0},       {2, "9", 4.0},        {4, "75", 0.75},
        {31, "Solo", 1.0},          {105, "1/16T", 14.0}, {10, "1 kHz", std::log2(50.0f)},
        {14, "20 ms", 0.37051171f},
    };
    for (const Accepted& c : accepted) {
        double v = -7;
        EXPECT_TRUE(params->text_to_value(p.get(), c.id, c.text, &v)) << c.text;
        EXPECT_FLOAT_EQ(static_cast<float>(v), static_cast<float>(c.value)) << c.text;
    }
}

TEST_F(Params, ValueToTextNeverOverrunsOrSplitsACharacter) {
    const auto* params = p.params();
    // Chorus Rate shows "1.00 ×", whose last character takes two bytes.
    const std::string full = "1.00 \xC3\x97";
    struct Case {
        uint32_t size;
        bool ok;
        std::string text;
    };
    // The full text is 7 bytes and needs 8 with its terminator. Sizes 0 and 1 fail. Size 2 gives
    // "1". Size 7 has no room for the two-byte character and its terminator, so the character is
    // dropped whole and "1.00 " is left. Sizes 8 and 64 give the full text.
    const Case cases[] = {{0, false, ""},     {1, false, ""},  {2, true, "1"},
                          {7, true, "1.00 "}, {8, true, full}, {64, true, full}};
    for (const Case& c : cases) {
        char buffer[80];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(params->value_to_text(p.get(), 96, 1.0, buffer, c.size), c.ok) << c.size;
        if (c.ok) {
            EXPECT_EQ(std::string(buffer), c.text) << c.size;
        }
        // On success the bytes after the terminator must still read '#'. On failure the check
        // starts at byte 0, so a refused call must write nothing at all.
        for (uint32_t i = c.ok ? static_cast<uint32_t>(c.text.size()) + 1 : 0; i < sizeof buffer;
             ++i)
            ASSERT_EQ(buffer[i], '#') << "byte " << i << " written for size " << c.size;
    }
    char buffer[64];
    ASSERT_TRUE(params->value_to_text(p.get(), 4, 0.5, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "50 %");
    char small[3];
    // With 3 bytes the percentage keeps "50" and its terminator and drops " %" instead of failing.
    ASSERT_TRUE(params->value_to_text(p.get(), 4, 0.5, small, sizeof small));
    EXPECT_STREQ(small, "50");
}

TEST_F(Params, TextsDoNotFollowTheProcessLocale) {
    // The current locale is saved first so that it can be restored at the end. The case texts
    // expect a point as the decimal mark even under a comma locale.
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    SWITCH_TO_COMMA_LOCALE_OR_SKIP();
    const auto* params = p.params();
    char buffer[64];
    struct Case {
        clap_id id;
        double value;
        const char* text;
    };
    for (const Case& c : {Case{7, -1.0, "-50.0 ct"}, Case{29, 1.0, "0.0 dB"},
                          Case{111, 0.5693234, "2.500 s"}, Case{96, 1.5, "1.50 \xC3\x97"}}) {
        ASSERT_TRUE(params->value_to_text(p.get(), c.id, c.value, buffer, sizeof buffer));
        EXPECT_STREQ(buffer, c.text);
    }
    double v = 0;
    EXPECT_TRUE(params->text_to_value(p.get(), 96, "1.25", &v));
    EXPECT_FLOAT_EQ(static_cast<float>(v), 1.25f);
    // A comma is no decimal point here, nor is the text misread as 1.
    EXPECT_FALSE(params->text_to_value(p.get(), 96, "1,25", &v));
    EXPECT_FLOAT_EQ(static_cast<float>(v), 1.25f);
    std::setlocale(LC_ALL, saved.c_str());
}

// flush is called while inactive, with no process running.
TEST_F(Params, InactiveFlushTakesHostValuesAndDropsNaN) {
    const auto* params = p.params();
    host::InputEventList in;
    host::OutputEventList out;
    in.push_event(param_event(param_id(BALANCE), 0.3));
    in.push_event(param_event(param_id(WAVE), 2.6));  // stepped: rounded
    in.push_event(param_event(param_id(RESO), std::numeric_limits<double>::quiet_NaN()));
    in.push_event(param_event(9999, 1.0));
    in.push_event(param_event(param_id(LOW_PASS), 1e9));  // clamped to the range
    // The host's values must be applied directly. BALANCE takes 0.3, stepped WAVE rounds 2.6 to 3,
    // the NaN for RESO is dropped so it keeps 0, the unknown id is skipped, and 1e9 is clamped to
    // LOW_PASS's top of 10.
    params->flush(p.get(), in.clap(), out.clap());
    EXPECT_FLOAT_EQ(static_cast<float>(p.value(param_id(BALANCE))), 0.3f);
    EXPECT_EQ(p.value(param_id(WAVE)), 3.0);
    EXPECT_EQ(p.value(param_id(RESO)), 0.0);
    EXPECT_EQ(p.value(param_id(LOW_PASS)), 10.0);
    EXPECT_EQ(out.size(), 0u);  // host values are not echoed back
}

}  // namespace
}  // namespace polymobbet::testing
