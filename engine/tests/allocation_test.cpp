/*
 * Table-driven test of PolyEngine's voice allocation and channel-state handling. Each Scenario
 * lists Steps (MIDI events, parameter writes and renders) that are applied in order to a fresh 48
 * kHz engine. It then gives the expected per-voice state string and the keys of the busy voices in
 * voice order. Optional columns give spread positions, retrigger requests, velocity sources and
 * poly pressures, and three scalars give bend, mod wheel and channel pressure. PolyEngineProbe
 * reads the engine's internals. Every busy voice's stack gain is also checked against 1/sqrt of
 * the number of busy voices sharing its note id.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/tests/poly_engine_probe.hpp"

namespace engine {
namespace {

// Used to check that NaN velocities become 0 and a NaN bend leaves the previous bend in place.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A tagged record: an Event step uses only ev, a Param step only index and value, and a Render
// step only frames.
struct Step {
    enum Kind { Event, Param, Render } kind;
    EngineEvent ev{};
    uint32_t index = 0;
    float value = 0.0f;
    uint32_t frames = 0;
};

Step on(uint8_t key, float velocity = 0.8f) { return {Step::Event, note_on_event(key, velocity)}; }
Step off(uint8_t key) { return {Step::Event, note_off_event(key)}; }
Step cc(uint8_t controller, uint8_t value) {
    // Status 0xB0 is a control change on channel 0.
    return {Step::Event, channel_event(0xB0, controller, value)};
}
// Controller 64 is the sustain pedal; down sends 127 and up sends 0.
Step pedal(bool down) { return cc(64, down ? 127 : 0); }
Step bend(float value) { return {Step::Event, bend_event(value)}; }
// Status 0xD0 is channel pressure, which carries one data byte, so the second is 0.
Step channel_pressure(uint8_t value) { return {Step::Event, channel_event(0xD0, value, 0)}; }
Step poly_pressure(uint8_t key, uint8_t value) {
    // Status 0xA0 is poly pressure: the key, then the pressure.
    return {Step::Event, channel_event(0xA0, key, value)};
}
// The aggregate fills kind, ev, index, value and frames in declaration order, so the empty braces
// stand for a default event.
Step param(uint32_t index, float value) { return {Step::Param, {}, index, value}; }
Step render(uint32_t frames) { return {Step::Render, {}, 0, 0.0f, frames}; }

std::vector<Step> keys_on(int first, int count) {
    std::vector<Step> steps;
    for (int k = first; k < first + count; ++k) {
        steps.push_back(on(static_cast<uint8_t>(k)));
    }
    return steps;
}

std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Each key is repeated times in a row, matching stacks that occupy consecutive voices: ({60, 61},
// 2) gives 60, 60, 61, 61.
std::vector<int> repeat_keys(std::initializer_list<int> keys, int times) {
    std::vector<int> out;
    for (const int k : keys) {
        out.insert(out.end(), static_cast<size_t>(times), k);
    }
    return out;
}

std::vector<int> key_range(int first, int count) {
    std::vector<int> out;
    for (int k = first; k < first + count; ++k) {
        out.push_back(k);
    }
    return out;
}

// a is taken by value so the result can be built in place and returned.
std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Initialisers are positional, so a scenario that checks only bend must still fill the four
// optional columns with {} before it. Every trailing field has a default.
struct Scenario {
    const char* name;
    std::vector<Step> steps;
    std::string states;                   // one character per voice ('.', 'G', 'R', 'S')
    std::vector<int> keys;                // keys of the busy voices, in voice order
    std::vector<double> positions = {};   // spread positions of the busy voices (when given)
    std::string retriggers = {};          // 'r' where a retrigger is requested (when given)
    std::vector<double> velocities = {};  // velocity sources of the busy voices (when given)
    std::vector<double> pressures = {};   // poly pressure of the busy voices (when given)
    double bend = 0.0;
    double mod_wheel = 0.0;
    double channel_pressure = 0.0;
};

// gtest prints a scenario by its name instead of its bytes.
void PrintTo(const Scenario& sc, std::ostream* os) { *os << sc.name; }

// Voices beyond the given string are expected to be free ('.').
std::string padded(const std::string& s) { return s + std::string(VOICE_COUNT - s.size(), '.'); }

// The interior geometric spread positions for a stack of five.
const double G = std::sqrt(0.5);

// A WIDTH value w gives stacks of w + 1 voices, rounded half away from zero and capped at sixteen:
// 0.5 gives two and 99 gives sixteen. Render steps separate events in time, so a restrike or
// release is not treated as simultaneous with the note on.
const std::vector<Scenario> SCENARIOS = {
    {"poly width 1 takes one voice", {on(60)}, "G", {60}, {0.0}},
    {"seventeenth held key steals the first and takes the lowest free voice", keys_on(60, 17),
     "SGGGGGGGGGGGGGGGG", key_range(60, 17)},
    {"a fifth stack of four steals the oldest stack whole",
     join({{param(WIDTH, 3)}, keys_on(60, 5)}), "SSSSGGGGGGGGGGGGGGGG",
     repeat_keys({60, 61, 62, 63, 64}, 4)},
    {"stolen voices are reused oldest steal first",
     join({{param(WIDTH, 3)}, keys_on(60, 6)}),
     "GGGGSSSSGGGGGGGGGGGG",
     repeat_keys({65, 61, 62, 63, 64}, 4),
     {},
     "rrrr"},
    {"released notes are stolen before held ones, oldest first",
     join({keys_on(60, 16), {render(64), off(64), off(62)}, keys_on(80, 3)}),
     "SGSGSGGGGGGGGGGGGGG.", concat(key_range(60, 16), {80, 81, 82})},
    {"width 15 stacks sixteen voices",
     {param(WIDTH, 15), on(60)},
     "GGGGGGGGGGGGGGGG",
     repeat_keys({60}, 16)},
    {"width above 15 still stacks sixteen",
     {param(WIDTH, 99), on(60)},
     "GGGGGGGGGGGGGGGG",
     repeat_keys({60}, 16)},
    {"width rounds half away from zero", {param(WIDTH, 0.5f), on(60)}, "GG", {60, 60}, {-1.0, 1.0}},
    {"dist lin with width 3", {param(WIDTH, 2), on(60)}, "GGG", {60, 60, 60}, {-1.0, 0.0, 1.0}},
    {"dist geo with width 3",
     {param(DIST, 1), param(WIDTH, 2), on(60)},
     "GGG",
     {60, 60, 60},
     {-1.0, 0.0, 1.0}},
    {"dist geo with width 5",
     {param(DIST, 1), param(WIDTH, 4), on(60)},
     "GGGGG",
     repeat_keys({60}, 5),
     {-1.0, -G, 0.0, G, 1.0}},
    {"restriking a gated key retriggers its stack",
     {param(WIDTH, 1), on(60), render(64), on(60)},
     "GG",
     {60, 60},
     {},
     "rr"},
    {"restriking a sustained key reuses its voice",
     {pedal(true), on(60), off(60), on(60)},
     "G",
     {60},
     {},
     "r"},
    {"sustain keeps a released key gated", {pedal(true), on(60), off(60)}, "G", {60}},
    {"pedal up releases exactly the keys released meanwhile",
     {pedal(true), on(60), on(62), off(60), pedal(false)},
     "RG",
     {60, 62}},
    {"a key struck again while sustained survives pedal up",
     {pedal(true), on(60), off(60), on(60), pedal(false)},
     "G",
     {60}},
    {"pedal data above 127 reads bit 6", {cc(64, 0xC0), on(60), off(60)}, "G", {60}},
    {"solo legato moves the voice without retrigger",
     {param(MODE, 1), param(LEGATO, 1), on(60), render(64), on(62)},
     "G",
     {62},
     {},
     "."},
    {"solo legato returns to the held key",
     {param(MODE, 1), param(LEGATO, 1), on(60), render(64), on(62), off(62)},
     "G",
     {60}},
    {"solo legato ends with the last key",
     {param(MODE, 1), param(LEGATO, 1), on(60), render(64), on(62), off(62), off(60)},
     "R",
     {60}},
    {"solo without legato retriggers at the new key",
     {param(MODE, 1), on(60), render(64), on(62)},
     "G",
     {62},
     {},
     "r"},
    {"solo reuses the released stack at the same width",
     {param(MODE, 1), on(60), render(64), off(60), on(62)},
     "G",
     {62}},
    {"solo width change allocates a new stack",
     {param(MODE, 1), on(60), render(64), off(60), param(WIDTH, 1), on(62)},
     "SGG",
     {60, 62, 62}},
    {"solo pedal up with no key held releases the solo note",
     {param(MODE, 1), pedal(true), on(60), off(60), pedal(false)},
     "R",
     {60}},
    {"note offs for notes never started change nothing", {off(60), on(61), off(99)}, "G", {61}},
    {"keys above 127 are ignored", {on(200), on(60), off(188)}, "G", {60}},
    {"channels are not read",
     {{Step::Event, note_on_event(60, 0.8f, 15)}, {Step::Event, note_off_event(60, 200)}},
     "R",
     {60}},
    {"velocities are cleaned",
     {on(60, NaN), on(61, -1.0f), on(62, 3.0f), on(63, 0.25f)},
     "GGGG",
     {60, 61, 62, 63},
     {},
     {},
     {0.0, 0.0, 1.0, 0.25}},
    {"note on and off at the same time release at once", {on(60), off(60)}, "R", {60}},
    {"a released voice keeps its slot while its bank sounds",
     {on(60), on(61), render(512), off(60), render(24000)},
     "RG",
     {60, 61}},
    {"a bank frees its released voices once all are done",
     {on(60), on(61), render(512), off(60), render(24000), off(61), render(4800)},
     "",
     {}},
    {"poly pressure reaches the gated voices of its key",
     {on(60), on(62), poly_pressure(60, 127)},
     "GG",
     {60, 62},
     {},
     {},
     {},
     {1.0, 0.0}},
    {"pitch bend 1 gives +2 semitones", {bend(1.0f)}, "", {}, {}, {}, {}, {}, 2.0},
    {"pitch bend -1 gives -2 semitones", {bend(-1.0f)}, "", {}, {}, {}, {}, {}, -2.0},
    {"pitch bend out of range is clamped", {bend(7.0f)}, "", {}, {}, {}, {}, {}, 2.0},
    {"pitch bend NaN is ignored", {bend(0.5f), bend(NaN)}, "", {}, {}, {}, {}, {}, 1.0},
    {"mod wheel 64", {cc(1, 64)}, "", {}, {}, {}, {}, {}, 0.0, 64.0 / 127.0},
    {"channel pressure 127 gives 1",
     {channel_pressure(127)},
     "",
     {},
     {},
     {},
     {},
     {},
     0.0,
     0.0,
     1.0},
    {"channel pressure data above 127 is masked",
     {channel_pressure(0xFF)},
     "",
     {},
     {},
     {},
     {},
     {},
     0.0,
     0.0,
     1.0},
};

class AllocationScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(AllocationScenario, VoicesAfterEvents) {
    const Scenario& sc = GetParam();
    // Each scenario starts from a fresh engine at 48 kHz.
    auto engine = std::make_unique<PolyEngine>(48000.0);
    for (const Step& step : sc.steps) {
        switch (step.kind) {
            case Step::Event:
                engine->handle_event(step.ev);
                break;
            case Step::Param:
                engine->set_param(step.index, step.value);
                break;
            case Step::Render:
                render_frames(*engine, step.frames);
                break;
        }
    }
    // Compared in full, so every voice past the listed ones must be free.
    EXPECT_EQ(PolyEngineProbe::states(*engine), padded(sc.states));
    EXPECT_EQ(PolyEngineProbe::busy_keys(*engine), sc.keys);

    // Busy voices in voice order; the optional columns line up with this list.
    std::vector<uint32_t> busy;
    for (uint32_t v = 0; v < VOICE_COUNT; ++v) {
        if (PolyEngineProbe::state(*engine, v) != VoiceState::Free) {
            busy.push_back(v);
        }
    }
    // An empty column skips its check. A size mismatch stops only this lambda, because ASSERT_EQ
    // returns from the function it is in, so the later checks still run.
    auto check_busy = [&](const std::vector<double>& expected, auto value, const char* what) {
        if (expected.empty()) {
            return;
        }
        ASSERT_EQ(expected.size(), busy.size()) << what;
        for (size_t i = 0; i < busy.size(); ++i) {
            EXPECT_NEAR(value(busy[i]), expected[i], 1e-4) << what << " of voice " << busy[i];
        }
    };
    check_busy(
        sc.positions, [&](uint32_t v) { return PolyEngineProbe::spread_position(*engine, v); },
        "position");
    check_busy(
        sc.velocities,
        [&](uint32_t v) { return PolyEngineProbe::base_sources(*engine, v)[SRC_VELOCITY]; },
        "velocity");
    check_busy(
        sc.pressures, [&](uint32_t v) { return PolyEngineProbe::poly_pressure(*engine, v); },
        "pressure");
    // Retrigger flags are read by voice index from 0, free voices included, over the length of the
    // expected string.
    if (!sc.retriggers.empty()) {
        std::string got;
        for (uint32_t v = 0; v < sc.retriggers.size(); ++v) {
            got += PolyEngineProbe::retrigger_request(*engine, v) ? 'r' : '.';
        }
        EXPECT_EQ(got, sc.retriggers);
    }
    for (const uint32_t v : busy) {
        // Counts the busy voices that share v's note id: a stack of three gives an expected gain
        // of 1/sqrt3, about 0.577.
        uint32_t stack = 0;
        for (const uint32_t u : busy) {
            stack += PolyEngineProbe::note_id(*engine, u) == PolyEngineProbe::note_id(*engine, v)
                         ? 1
                         : 0;
        }
        EXPECT_DOUBLE_EQ(PolyEngineProbe::stack_gain(*engine, v),
                         1.0 / std::sqrt(static_cast<double>(stack)))
            << "voice " << v;
    }
    // Bend is in semitones: a full bend of 1 gives 2, and out-of-range values clamp there.
    EXPECT_DOUBLE_EQ(PolyEngineProbe::bend(*engine), sc.bend);
    EXPECT_DOUBLE_EQ(PolyEngineProbe::mod_wheel(*engine), sc.mod_wheel);
    EXPECT_DOUBLE_EQ(PolyEngineProbe::channel_pressure(*engine), sc.channel_pressure);
}

std::string scenario_name(const ::testing::TestParamInfo<Scenario>& info) {
    std::string name;
    for (const char* c = info.param.name; *c != '\0'; ++c) {
        // gtest parameter names allow only letters, digits and underscores, so every other
        // character becomes '_'.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, AllocationScenario, ::testing::ValuesIn(SCENARIOS), scenario_name);

}  // namespace
}  // namespace engine
