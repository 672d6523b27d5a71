// Bit-exact output of whole-engine scenarios, as 64-bit hashes of every rendered sample, on every
// SIMD path this CPU has. They guard speed work on the engine: a change that is meant to keep the
// sound must keep every hash on every path. A change that is meant to alter the sound re-records
// them (the failure message prints the new value).
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/src/poly_engine.hpp"
#include "engine/src/simd.hpp"
#include "engine/tests/poly_engine_probe.hpp"
#include "engine/tests/product_defaults.hpp"

namespace engine {

// The path's name in test parameters.
void PrintTo(SimdPath path, std::ostream* os) { *os << simd_path_name(path); }

namespace {

using enum curves::ParamIndex;
using enum curves::Source;
using enum curves::Dest;

struct Action {
    enum Kind : uint8_t { Event, SetParam, Reset, Tempo } kind;
    uint32_t frame;
    EngineEvent event{};
    uint32_t index = 0;
    float value = 0.0f;
};

Action on_at(uint32_t frame, uint8_t key, float velocity = 0.8f) {
    return {Action::Event, frame, note_on_event(key, velocity)};
}
Action off_at(uint32_t frame, uint8_t key) { return {Action::Event, frame, note_off_event(key)}; }
Action bend(uint32_t frame, float value) { return {Action::Event, frame, bend_event(value)}; }
Action midi(uint32_t frame, uint8_t status, uint8_t d1, uint8_t d2) {
    return {Action::Event, frame, channel_event(status, d1, d2)};
}
Action set(uint32_t frame, uint32_t index, float value) {
    return {Action::SetParam, frame, {}, index, value};
}
Action reset_at(uint32_t frame) { return {Action::Reset, frame}; }
Action tempo(uint32_t frame, float bpm) { return {Action::Tempo, frame, {}, 0, bpm}; }

// Notes on at one frame, off at another.
void chord(std::vector<Action>& script, std::initializer_list<uint8_t> keys, uint32_t start,
           uint32_t stop) {
    for (const uint8_t k : keys) script.push_back(on_at(start, k));
    for (const uint8_t k : keys) script.push_back(off_at(stop, k));
}

struct GoldenScenario {
    explicit GoldenScenario(std::string n, std::vector<std::pair<uint32_t, float>> p = {})
        : name(std::move(n)), params(std::move(p)) {}

    std::string name;
    std::vector<std::pair<uint32_t, float>> params;  // over the defaults, before the first reset
    std::vector<Action> script;                      // in frame order
    uint32_t frames = 48000;
    std::vector<uint32_t> slices{256};  // slice lengths, cycled (events cut them too)
    double rate = 48000.0;
    uint32_t channels = 2;
    bool flush_denormals = false;  // as the plug-in's processor renders: FTZ and DAZ set
};

struct Fnv {
    uint64_t h = 0xcbf29ce484222325ull;
    void add(uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            h ^= (word >> (8 * i)) & 0xFFu;
            h *= 0x100000001b3ull;
        }
    }
    void add(float x) { add(std::bit_cast<uint32_t>(x)); }
    void add(double x) {
        const auto bits = std::bit_cast<uint64_t>(x);
        add(static_cast<uint32_t>(bits));
        add(static_cast<uint32_t>(bits >> 32));
    }
};

// Runs a scenario as the processor would: defaults and overrides, reset, then events between
// event-free slices. Noise seeds are fixed so the result does not depend on earlier engines.
uint64_t run(const GoldenScenario& s, SimdPath path) {
    auto e = std::make_unique<PolyEngine>(s.rate, path);
    PolyEngineProbe::fix_noise_seeds(*e, s.rate);
    set_product_defaults(*e);
    for (const auto& [index, value] : s.params) e->set_param(index, value);
    e->reset();

    std::vector<std::vector<float>> buffers(s.channels, std::vector<float>(512));
    std::vector<float*> channels;
    for (auto& b : buffers) channels.push_back(b.data());

    Fnv fnv;
    std::size_t next = 0;
    std::size_t slice = 0;
    for (uint32_t pos = 0; pos < s.frames;) {
        for (; next < s.script.size() && s.script[next].frame <= pos; ++next) {
            const Action& a = s.script[next];
            switch (a.kind) {
                case Action::Event:
                    e->handle_event(a.event);
                    break;
                case Action::SetParam:
                    e->set_param(a.index, a.value);
                    break;
                case Action::Reset:
                    e->reset();
                    break;
                case Action::Tempo:
                    e->set_tempo(a.value);
                    break;
            }
        }
        const uint32_t until = next < s.script.size() ? s.script[next].frame : s.frames;
        const uint32_t n =
            std::min({s.slices[slice++ % s.slices.size()], until - pos, s.frames - pos});
        const unsigned mxcsr = _mm_getcsr();
        if (s.flush_denormals) _mm_setcsr(mxcsr | 0x8040);
        e->render(channels.data(), s.channels, n);
        _mm_setcsr(mxcsr);
        for (const auto& b : buffers) {
            for (uint32_t t = 0; t < n; ++t) fnv.add(b[t]);
        }
        const auto [peak_left, peak_right] = e->take_peak();
        fnv.add(peak_left);
        fnv.add(peak_right);
        fnv.add(e->output_level());
        pos += n;
    }
    return fnv.h;
}

std::vector<GoldenScenario> scenarios() {
    std::vector<GoldenScenario> all;
    const std::vector<uint32_t> odd{1, 37, 64, 300};

    {
        GoldenScenario s{"DefaultChord"};
        chord(s.script, {60, 64, 67}, 0, 24000);
        all.push_back(s);
        s.name = "DefaultChordOddSlices";
        s.slices = odd;
        all.push_back(s);
    }
    {
        GoldenScenario s{"BrightSixteen", {{SELECT, 0}, {BALANCE, 0.5f}, {RESO, 0.5f}}};
        for (uint8_t v = 0; v < 16; ++v)
            s.script.push_back(on_at(0, static_cast<uint8_t>(40 + 3 * v)));
        for (uint8_t v = 0; v < 16; ++v)
            s.script.push_back(off_at(30000 + 500 * v, static_cast<uint8_t>(40 + 3 * v)));
        s.frames = 60000;
        all.push_back(s);
    }
    {
        GoldenScenario s{"StackOfSixteenRandom",
                         {{WIDTH, 15}, {DIST, 2}, {SPREAD, 0.7f}, {PHASE, 0.5f}, {DETUNE, 25}}};
        s.script = {on_at(0, 48), on_at(12000, 55), off_at(20000, 48), off_at(30000, 55)};
        s.slices = odd;
        all.push_back(s);
    }
    {
        GoldenScenario s{"StacksLinearAndGeometric",
                         {{WIDTH, 2}, {DIST, 1}, {SPREAD, 1}, {PHASE, 0}}};
        s.script = {on_at(0, 50),       on_at(3000, 57),   set(9000, WIDTH, 4),
                    set(9000, DIST, 0), on_at(9000, 62),   off_at(15000, 50),
                    off_at(15000, 57),  off_at(20000, 62), set(21000, PHASE, 1),
                    on_at(21000, 45),   off_at(36000, 45)};
        all.push_back(s);
    }
    {
        GoldenScenario s{"SoloLegatoGlide",
                         {{MODE, 1}, {LEGATO, 1}, {PORTAMENTO, 1}, {GLIDE_TIME, 0.4f}}};
        s.script = {on_at(0, 48),      on_at(5000, 55),   off_at(8000, 48),      on_at(12000, 60),
                    off_at(14000, 55), off_at(20000, 60), set(24000, LEGATO, 0), on_at(24000, 52),
                    on_at(28000, 64),  off_at(30000, 64), set(33000, WIDTH, 2),  on_at(33000, 40),
                    off_at(40000, 52), off_at(44000, 40)};
        s.slices = odd;
        all.push_back(s);
    }
    {
        GoldenScenario s{"PolyGlide", {{PORTAMENTO, 1}, {GLIDE_TIME, 0.2f}, {WIDTH, 1}}};
        s.script = {on_at(0, 60),
                    off_at(6000, 60),
                    on_at(7000, 72),
                    off_at(14000, 72),
                    set(15000, GLIDE_TIME, 0.8f),
                    on_at(15000, 36),
                    off_at(30000, 36)};
        all.push_back(s);
    }
    {
        GoldenScenario s{"RepeatFree", {{REPEAT, 1}, {REPEAT_SPEED, 0.7f}, {DECAY, 0.4f}}};
        s.script = {on_at(0, 60),
                    on_at(7000, 63),
                    off_at(20000, 60),
                    off_at(26000, 63),
                    set(30000, REPEAT_SPEED, 0.2f),
                    on_at(30000, 67),
                    off_at(44000, 67)};
        all.push_back(s);
    }
    {
        GoldenScenario s{"RepeatSynced", {{REPEAT, 1}, {SYNC, 1}, {REPEAT_SPEED, 0.6f}}};
        s.script = {tempo(0, 140),    on_at(0, 57),      on_at(9001, 61),
                    tempo(20000, 96), off_at(30000, 57), off_at(34000, 61)};
        s.slices = odd;
        all.push_back(s);
    }
    {
        GoldenScenario s{"VibratoWithDelay",
                         {{DELAY_VIBRATO, 1},
                          {CUTOFF_VIBRATO, 1},
                          {VIBRATO_DEPTH, 0.8f},
                          {VIBRATO_SPEED, 0.3f},
                          {ENV, 0.5f},
                          {LOW_PASS, 6}}};
        s.script = {on_at(0, 60), off_at(30000, 60), set(31000, VIBRATO, 1), on_at(31000, 67),
                    off_at(46000, 67)};
        s.frames = 56000;
        all.push_back(s);
    }
    for (const auto& [name, select] :
         {std::pair{"PitchedNoise", 4.0f}, std::pair{"WhiteNoise", 5.0f}}) {
        GoldenScenario s{name, {{SELECT, select}, {BALANCE, 0.6f}}};
        s.script = {on_at(0, 55),          on_at(2000, 62),        set(10000, EFFECT, 0),
                    set(14000, EFFECT, 1), set(18000, BALANCE, 1), off_at(25000, 55),
                    off_at(26000, 62)};
        all.push_back(s);
    }
    {
        GoldenScenario s{"BendAndSustainPedal", {{SUSTAIN, 1}, {DECAY, 0.6f}}};
        s.script = {on_at(0, 60),       bend(3000, 0.5f),  midi(5000, 0xB0, 64, 127),
                    off_at(6000, 60),   on_at(8000, 64),   off_at(9000, 64),
                    bend(12000, -1.0f), on_at(15000, 60),  midi(20000, 0xB0, 64, 0),
                    bend(22000, 0.0f),  off_at(26000, 60), set(27000, LONG, 1),
                    on_at(27000, 67),   off_at(33000, 67)};
        s.frames = 72000;
        all.push_back(s);
    }
    {
        GoldenScenario s{"ReleasedToSilenceAndWoken", {{WAVE, 3}, {ATTACK, 0.2f}}};
        s.script = {on_at(0, 60),      on_at(0, 62),      on_at(0, 64),      on_at(0, 65),
                    on_at(0, 67),      off_at(6000, 60),  off_at(6000, 62),  off_at(6000, 64),
                    off_at(6000, 65),  off_at(8000, 67),  on_at(20000, 69),  on_at(23333, 71),
                    on_at(23333, 72),  on_at(23333, 74),  on_at(23333, 76),  off_at(30000, 69),
                    off_at(30000, 71), off_at(30000, 72), off_at(30000, 74), off_at(30000, 76)};
        s.frames = 50000;
        s.slices = odd;
        all.push_back(s);
    }
    {
        GoldenScenario s{"ResetMidway", {{WAVE, 4}}};
        s.script = {on_at(0, 60),     on_at(0, 67),      reset_at(10007),   on_at(10007, 62),
                    on_at(15000, 69), off_at(20000, 62), off_at(20000, 69), reset_at(22222),
                    on_at(25000, 48), off_at(35000, 48)};
        s.slices = odd;
        all.push_back(s);
    }
    for (const auto& [name, wave] : {std::pair{"Triangle", 0.0f}, std::pair{"Square", 1.0f},
                                     std::pair{"ChorusI", 3.0f}, std::pair{"ChorusII", 4.0f}}) {
        GoldenScenario s{std::string("Wave") + name, {{WAVE, wave}}};
        s.script = {on_at(0, 24),         on_at(0, 60),         on_at(0, 108),
                    set(8000, SCALE, 4),  set(16000, SCALE, 0), on_at(16000, 127),
                    set(24000, SCALE, 3), off_at(30000, 24),    off_at(30000, 60),
                    off_at(30000, 108),   off_at(30000, 127)};
        s.frames = 36000;
        all.push_back(s);
    }
    for (const auto& [name, select] :
         {std::pair{"RingLo", 1.0f}, std::pair{"RingHi", 2.0f}, std::pair{"RingFix", 3.0f}}) {
        GoldenScenario s{name, {{SELECT, select}, {BALANCE, 0.7f}, {VCO2, 0.3f}, {FINE, 0.2f}}};
        s.script = {on_at(0, 50),          on_at(0, 57),        set(6000, TUNING, 1),
                    set(12000, TUNING, 2), set(18000, VCO2, 1), set(18000, FINE, -1),
                    off_at(26000, 50),     off_at(26000, 57)};
        s.frames = 32000;
        all.push_back(s);
    }
    {
        GoldenScenario s{"DuetDetunedSecondOscillator",
                         {{SELECT, 0}, {BALANCE, 0.5f}, {VCO2, 0.5f}, {FINE, 0.3f}, {WAVE, 1}}};
        s.script = {on_at(0, 45),          on_at(0, 52),
                    set(9000, BALANCE, 0), set(12000, BALANCE, 0.9f),
                    off_at(24000, 45),     off_at(24000, 52)};
        s.frames = 30000;
        all.push_back(s);
    }
    {
        GoldenScenario s{
            "Filters",
            {{HIGH_PASS, 3}, {LOW_PASS, 2}, {RESO, 1}, {ENV, 1}, {ATTACK, 0.3f}, {DECAY, 0.5f}}};
        s.script = {on_at(0, 48),
                    on_at(0, 55),
                    set(8000, STOP, 0),
                    set(12000, LOW_PASS, 8),
                    set(16000, HIGH_PASS, 0),
                    set(20000, RESO, 0.3f),
                    off_at(26000, 48),
                    off_at(26000, 55)};
        s.frames = 34000;
        all.push_back(s);
    }
    {
        GoldenScenario s{"StealingOverflow", {{DECAY, 0.7f}, {SUSTAIN, 1}}};
        for (uint8_t k = 0; k < 24; ++k)
            s.script.push_back(on_at(k * 700u, static_cast<uint8_t>(36 + 2 * k)));
        for (uint8_t k = 0; k < 24; ++k)
            s.script.push_back(off_at(20000 + k * 300u, static_cast<uint8_t>(36 + 2 * k)));
        s.slices = odd;
        all.push_back(s);
    }
    {
        GoldenScenario s{"MonoAt44k", {{WAVE, 0}}};
        chord(s.script, {57, 61, 64}, 100, 20000);
        s.rate = 44100.0;
        s.channels = 1;
        s.frames = 30000;
        all.push_back(s);
    }
    {
        GoldenScenario s{"ThreeChannelsAt96k",
                         {{SELECT, 5}, {BALANCE, 0.3f}, {WIDTH, 3}, {SPREAD, 0.5f}}};
        chord(s.script, {40, 47}, 0, 40000);
        s.rate = 96000.0;
        s.channels = 3;
        s.frames = 60000;
        all.push_back(s);
    }
    {
        GoldenScenario s{"TrimAndGain", {{GAIN, 0.5f}}};
        s.script = {on_at(0, 60), set(4000, TRIM, -6), set(9000, TRIM, 6), set(9500, GAIN, 1.5f),
                    off_at(20000, 60)};
        s.frames = 26000;
        all.push_back(s);
    }
    {
        GoldenScenario s{"BenderRetriggers", {{BENDER, 1}, {MODE, 1}}};
        s.script = {on_at(0, 60),      on_at(4000, 62),   on_at(8000, 64),  off_at(8000, 62),
                    off_at(12000, 64), off_at(12000, 60), on_at(16000, 72), off_at(24000, 72)};
        s.frames = 30000;
        all.push_back(s);
    }
    {
        GoldenScenario s{"ControllersAndPressure"};
        s.script = {on_at(0, 60),
                    midi(1000, 0xB0, 1, 100),
                    midi(2000, 0xD0, 90, 0),
                    midi(3000, 0xA0, 60, 127),
                    on_at(4000, 64),
                    midi(5000, 0xB0, 1, 0),
                    off_at(15000, 60),
                    off_at(15000, 64)};
        s.frames = 22000;
        all.push_back(s);
    }
    {
        // Long enough for released voices to decay to exact zeros and their banks to rest, then
        // parameter, bend and note changes reach the resting banks.
        GoldenScenario s{"RestingBanksWoken", {{DECAY, 1}}};
        chord(s.script, {48, 52, 55, 59, 62, 65}, 0, 1600);
        const std::vector<Action> later = {
            set(64000, LOW_PASS, 7),   on_at(64800, 60),     bend(66400, 0.3f),
            set(67200, PORTAMENTO, 1), set(68000, WIDTH, 3), on_at(68000, 67),
            set(69600, PHASE, 0.6f),   on_at(69600, 43),     off_at(72000, 60),
            off_at(72000, 67),         off_at(72000, 43)};
        s.script.insert(s.script.end(), later.begin(), later.end());
        s.frames = 80000;
        s.rate = 8000.0;
        s.slices = odd;
        all.push_back(s);
    }
    {
        GoldenScenario s{"RestingBanksVibrato", {{DELAY_VIBRATO, 1}, {VIBRATO_DEPTH, 0.7f}}};
        s.script = {on_at(0, 50), off_at(1200, 50), set(64000, CUTOFF_VIBRATO, 1)};
        chord(s.script, {45, 52, 57, 61, 64, 69}, 64800, 70000);
        const std::vector<Action> later = {set(66400, CUTOFF_VIBRATO, 0), set(67000, VIBRATO, 1),
                                           set(67500, WIDTH, 3), on_at(67500, 40),
                                           off_at(70000, 40)};
        s.script.insert(s.script.end(), later.begin(), later.end());
        std::stable_sort(s.script.begin(), s.script.end(),
                         [](const Action& a, const Action& b) { return a.frame < b.frame; });
        s.frames = 76000;
        s.rate = 8000.0;
        all.push_back(s);
    }
    {
        GoldenScenario s{"RestingBanksRepeat", {{REPEAT, 1}, {REPEAT_SPEED, 0.9f}}};
        s.script = {on_at(0, 60),     off_at(800, 60),   on_at(66000, 64), set(68000, REPEAT, 0),
                    on_at(69000, 67), off_at(72000, 64), off_at(72000, 67)};
        s.frames = 76000;
        s.rate = 8000.0;
        all.push_back(s);
    }
    {
        // Routes to per-voice and engine-wide destinations, the envelope times among them.
        using curves::mod_param;
        const auto route = [](uint32_t slot, float source, float dest, float depth, float curve = 0,
                              float scale_by = 0) {
            return std::vector<std::pair<uint32_t, float>>{
                {mod_param(slot, curves::SLOT_ON), 1},
                {mod_param(slot, curves::SLOT_SOURCE), source},
                {mod_param(slot, curves::SLOT_DEST), dest},
                {mod_param(slot, curves::SLOT_CURVE), curve},
                {mod_param(slot, curves::SLOT_SCALE_BY), scale_by},
                {mod_param(slot, curves::SLOT_DEPTH), depth}};
        };
        GoldenScenario s{"ModRoutes",
                         {{SELECT, 0},
                          {BALANCE, 0.3f},
                          {LOW_PASS, 6},
                          {VIBRATO, 1},
                          {REPEAT, 1},
                          {WIDTH, 2},
                          {SPREAD, 0.5f}}};
        for (const auto& r :
             {route(1, SRC_LFO, DEST_CUTOFF, 0.5f),
              route(2, SRC_VELOCITY, DEST_ENV_LENGTH, 0.3f, 1),
              route(3, SRC_KEY, DEST_PITCH, 0.2f, 2), route(4, SRC_CHORUS_LFO, DEST_BALANCE, 0.4f),
              route(5, SRC_ENV, DEST_RESO, 0.6f, 9), route(6, SRC_SAMPLE_HOLD, DEST_PAN, 0.8f, 3),
              route(7, SRC_MOD_WHEEL, DEST_VIBRATO_SPEED, 0.5f, 0, 1 + SRC_PITCH_BEND)}) {
            s.params.insert(s.params.end(), r.begin(), r.end());
        }
        s.script = {on_at(0, 48, 0.4f), on_at(3000, 55, 1.0f), midi(6000, 0xB0, 1, 90),
                    bend(9000, 0.7f),   off_at(20000, 48),     off_at(26000, 55),
                    on_at(30000, 60),   off_at(40000, 60)};
        s.slices = odd;
        all.push_back(s);
    }
    {
        // A loud chord through the limiter, switched off and on again while it sounds.
        GoldenScenario s{"Limited", {{GAIN, 2}, {TRIM, 12}, {LIMIT, 1}}};
        chord(s.script, {48, 52, 55, 60, 64}, 0, 30000);
        s.script.insert(s.script.begin() + 5, set(12000, LIMIT, 0));
        s.script.insert(s.script.begin() + 6, set(18000, LIMIT, 1));
        s.frames = 36000;
        all.push_back(s);
    }
    {
        // Every stage of the chain, the delay synced to a tempo that changes, stages switched
        // off and on again while their tails ring.
        GoldenScenario s{"AllEffects",
                         {{CHORUS_ON, 1},
                          {CHORUS_HISS, 0.3f},
                          {CHORUS_DRIFT, 0.5f},
                          {CHORUS_RIPPLE, 0.4f},
                          {DELAY_ON, 1},
                          {DELAY_SYNC, 1},
                          {DELAY_DIVISION, 9},
                          {DELAY_COLOUR, 0.6f},
                          {DELAY_FEEDBACK, 0.7f},
                          {REVERB_ON, 1},
                          {REVERB_SIZE, 0.3f},
                          {LIMIT, 1}}};
        s.script = {tempo(0, 132),
                    on_at(0, 52),
                    on_at(0, 59),
                    off_at(9000, 52),
                    off_at(9000, 59),
                    set(14000, REVERB_ON, 0),
                    set(14500, CHORUS_MODE, 1),
                    tempo(20000, 75),
                    set(21000, REVERB_ON, 1),
                    on_at(22000, 64),
                    set(26000, DELAY_ON, 0),
                    off_at(30000, 64),
                    set(31000, DELAY_ON, 1),
                    set(33000, DELAY_SYNC, 0)};
        s.frames = 60000;
        s.slices = odd;
        all.push_back(s);
    }
    {
        // Held notes whose ticks come to rest (Decay at its top holds the level), then what
        // moves them again: the repeat clock gating them, routed wheel and pressure, bend,
        // parameter changes.
        GoldenScenario s{"HeldRepeat", {{REPEAT, 1}, {REPEAT_SPEED, 0.25f}, {DECAY, 1}}};
        chord(s.script, {50, 57, 62}, 0, 40000);
        s.frames = 46000;
        all.push_back(s);
    }
    {
        using curves::mod_param;
        GoldenScenario s{"HeldWheelBendAndPressure",
                         {{DECAY, 1},
                          {mod_param(1, curves::SLOT_ON), 1},
                          {mod_param(1, curves::SLOT_SOURCE), SRC_MOD_WHEEL},
                          {mod_param(1, curves::SLOT_DEST), DEST_CUTOFF},
                          {mod_param(1, curves::SLOT_DEPTH), -0.6f},
                          {LOW_PASS, 8}}};
        s.script = {on_at(0, 48),
                    on_at(0, 55),
                    on_at(300, 64),
                    midi(9000, 0xB0, 1, 90),
                    midi(15000, 0xD0, 70, 0),
                    bend(19000, -0.4f),
                    set(23000, RESO, 0.6f),
                    midi(27000, 0xB0, 1, 0),
                    set(31000, LOW_PASS, 5),
                    bend(34000, 0.0f),
                    off_at(38000, 48),
                    off_at(38000, 55),
                    off_at(38000, 64)};
        s.slices = {1, 37, 64, 300};
        s.frames = 44000;
        all.push_back(s);
    }
    {
        // Oscillator 2 heard and unheard while notes hold: the wheel moves the balance up from
        // zero and back, and the mixer changes, so its streams start and stop being made.
        using curves::mod_param;
        GoldenScenario s{"BalanceFromTheWheel",
                         {{DECAY, 1},
                          {SELECT, 1},
                          {mod_param(1, curves::SLOT_ON), 1},
                          {mod_param(1, curves::SLOT_SOURCE), SRC_MOD_WHEEL},
                          {mod_param(1, curves::SLOT_DEST), DEST_BALANCE},
                          {mod_param(1, curves::SLOT_DEPTH), 0.8f}}};
        s.script = {on_at(0, 45),
                    on_at(0, 52),
                    midi(6000, 0xB0, 1, 100),
                    midi(12000, 0xB0, 1, 0),
                    set(16000, SELECT, 4),
                    midi(17000, 0xB0, 1, 64),
                    midi(23000, 0xB0, 1, 0),
                    set(26000, SELECT, 0),
                    midi(26500, 0xB0, 1, 127),
                    midi(31000, 0xB0, 1, 0),
                    on_at(33000, 69),
                    off_at(40000, 45),
                    off_at(40000, 52),
                    off_at(40000, 69)};
        s.frames = 46000;
        all.push_back(s);
    }
    // The same paths as the plug-in runs them, with denormals flushed.
    for (const std::string name :
         {"DefaultChord", "WhiteNoise", "RestingBanksWoken", "AllEffects"}) {
        GoldenScenario s = *std::find_if(all.begin(), all.end(),
                                         [&](const GoldenScenario& x) { return x.name == name; });
        s.name += "Flushed";
        s.flush_denormals = true;
        all.push_back(s);
    }
    return all;
}

// Recorded values; a mismatch prints the new one.
const std::vector<std::pair<std::string, uint64_t>> RECORDED = {
    {"DefaultChord", 0x8bfaeb548b529b24ull},
    {"DefaultChordOddSlices", 0x377f7ef8d0ef8ea1ull},
    {"BrightSixteen", 0xfcf07d04e68b45b4ull},
    {"StackOfSixteenRandom", 0x6717a8d47ea677f2ull},
    {"StacksLinearAndGeometric", 0x80bc43b64f2162adull},
    {"SoloLegatoGlide", 0xc164c4858ddfd6a8ull},
    {"PolyGlide", 0x1d71346ff6299d64ull},
    {"RepeatFree", 0x486c30988bf92ceaull},
    {"RepeatSynced", 0x5b739d71c65e9e48ull},
    {"VibratoWithDelay", 0xa09830d7767b5061ull},
    {"PitchedNoise", 0xfd27d18cf10db874ull},
    {"WhiteNoise", 0x7d9b56dbc533c4dfull},
    {"BendAndSustainPedal", 0x03c0e3d085ef9076ull},
    {"ReleasedToSilenceAndWoken", 0x62d98d088c87ab9eull},
    {"ResetMidway", 0xe18956bee747def4ull},
    {"WaveTriangle", 0x1e419892910c4933ull},
    {"WaveSquare", 0x4d77115452750da6ull},
    {"WaveChorusI", 0x05ffdbee83455e1bull},
    {"WaveChorusII", 0x44b7d7ec8f4e5d23ull},
    {"RingLo", 0x16ecc80964ee6670ull},
    {"RingHi", 0xb819c0337d6ab444ull},
    {"RingFix", 0x851902e60a722459ull},
    {"DuetDetunedSecondOscillator", 0x34a706207f36403aull},
    {"Filters", 0x0ee3962d44ab3c8cull},
    {"StealingOverflow", 0x7affbdfd21ee614eull},
    {"MonoAt44k", 0xb1c5600f56669d96ull},
    {"ThreeChannelsAt96k", 0x2bf5a86f024af725ull},
    {"TrimAndGain", 0x9eed2241f2786535ull},
    {"BenderRetriggers", 0x1e523420481c09e8ull},
    {"ControllersAndPressure", 0xc4730e688b4136a7ull},
    {"RestingBanksWoken", 0x2cb63f73f00d06efull},
    {"RestingBanksVibrato", 0x94a2f23518142bfdull},
    {"RestingBanksRepeat", 0xa9d27885608993c2ull},
    {"ModRoutes", 0x1c5d07ac1cfb0ac2ull},
    {"Limited", 0x40ba226bd6647e00ull},
    {"AllEffects", 0xc65ec595c08b7fb3ull},
    {"HeldRepeat", 0x64990cbe7bc3c843ull},
    {"HeldWheelBendAndPressure", 0xfac3ee2863a113f1ull},
    {"BalanceFromTheWheel", 0x5d9d4f403e77afb7ull},
    {"DefaultChordFlushed", 0x8bfaeb548b529b24ull},
    {"WhiteNoiseFlushed", 0x7d9b56dbc533c4dfull},
    {"RestingBanksWokenFlushed", 0x2cb63f73f00d06efull},
    {"AllEffectsFlushed", 0xc65ec595c08b7fb3ull},
};

void PrintTo(const GoldenScenario& s, std::ostream* os) { *os << s.name; }

class EngineGolden : public ::testing::TestWithParam<std::tuple<GoldenScenario, SimdPath>> {};

TEST_P(EngineGolden, RendersTheRecordedSamples) {
    const GoldenScenario& s = std::get<0>(GetParam());
    const SimdPath path = std::get<1>(GetParam());
    if (!cpu_supports(path)) GTEST_SKIP() << "this CPU has no " << simd_path_name(path) << " path";
    const uint64_t h = run(s, path);
    char digits[17];
    const auto end = std::to_chars(digits, digits + sizeof digits, h, 16).ptr;
    const std::string text =
        "0x" + std::string(16 - (end - digits), '0') + std::string(digits, end) + "ull";
    const auto it = std::find_if(RECORDED.begin(), RECORDED.end(),
                                 [&](const auto& r) { return r.first == s.name; });
    ASSERT_NE(it, RECORDED.end()) << "no recorded hash: {\"" << s.name << "\", " << text << "},";
    EXPECT_EQ(h, it->second) << "now renders {\"" << s.name << "\", " << text << "},";
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, EngineGolden,
    ::testing::Combine(::testing::ValuesIn(scenarios()), ::testing::ValuesIn(SIMD_PATHS)),
    [](const ::testing::TestParamInfo<std::tuple<GoldenScenario, SimdPath>>& param_info) {
        return std::get<0>(param_info.param).name + "_" +
               std::string(simd_path_name(std::get<1>(param_info.param)));
    });

}  // namespace
}  // namespace engine
