// Bit-exact output of whole-engine scenarios, as 64-bit hashes of every rendered sample, on every
// SIMD path this CPU has. They guard speed work on the engine: a change that is meant to keep the
// sound must keep every hash on every path. Beside each hash is the rendering's fingerprint (the
// RMS of every 1,024-frame window and the peak, in dB): a mismatch says how far off the samples are
// and where they first part, so a rounding change reads apart from a broken voice. A change that
// is meant to alter the sound re-records the row the failure prints, or every row at once:
//   POLYMOBBET_GOLDEN_PRINT=1 build/engine/engine_tests --gtest_filter='Scenarios/EngineGolden.*'
// prints each scenario's fresh row in source form (from the SSE2 path; the others must match it).
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/src/poly_engine.hpp"
#include "engine/src/simd.hpp"
#include "engine/tests/golden_fingerprint.hpp"
#include "engine/tests/poly_engine_probe.hpp"
#include "engine/tests/product_defaults.hpp"

namespace engine {

// The path's name in test parameters.
void PrintTo(SimdPath path, std::ostream* os) { *os << simd_path_name(path); }

namespace {

using enum curves::ParamIndex;
using enum curves::Source;
using enum curves::Dest;

// One scripted step of a scenario, applied by run once playback reaches its frame. Only the
// members its kind reads matter: event for Event, index and value for SetParam, value as beats per
// minute for Tempo, and nothing for Reset.
struct Action {
    enum Kind : uint8_t { Event, SetParam, Reset, Tempo } kind;
    // The frame at which the step takes effect. run applies it before rendering the slice that
    // starts there, and cuts any slice that would otherwise run past it.
    uint32_t frame;
    EngineEvent event{};
    uint32_t index = 0;
    float value = 0.0f;
};

// The helpers fill the aggregate in member order, so an Event leaves index and value at zero, and
// the other kinds leave event default-built. Notes without an explicit velocity all play at 0.8.
Action on_at(uint32_t frame, uint8_t key, float velocity = 0.8f) {
    return {Action::Event, frame, note_on_event(key, velocity)};
}
Action off_at(uint32_t frame, uint8_t key) { return {Action::Event, frame, note_off_event(key)}; }
Action bend(uint32_t frame, float value) { return {Action::Event, frame, bend_event(value)}; }
// A raw channel message: a status byte and two data bytes. For example, status 0xB0 with 64 and
// 127 is a MIDI control change that presses the sustain pedal fully.
Action midi(uint32_t frame, uint8_t status, uint8_t d1, uint8_t d2) {
    return {Action::Event, frame, channel_event(status, d1, d2)};
}
Action set(uint32_t frame, uint32_t index, float value) {
    return {Action::SetParam, frame, {}, index, value};
}
// Reset carries nothing but its frame. tempo puts the beats per minute in value, which run passes
// to set_tempo.
Action reset_at(uint32_t frame) { return {Action::Reset, frame}; }
Action tempo(uint32_t frame, float bpm) { return {Action::Tempo, frame, {}, 0, bpm}; }

// Notes on at one frame, off at another.
void chord(std::vector<Action>& script, std::initializer_list<uint8_t> keys, uint32_t start,
           uint32_t stop) {
    // Every note-on is appended before every note-off, so a single chord stays in frame order as
    // long as start is not after stop. Scenarios that append actions after a chord either use
    // later frames or sort the script afterwards.
    for (const uint8_t k : keys) script.push_back(on_at(start, k));
    for (const uint8_t k : keys) script.push_back(off_at(stop, k));
}

// Everything one golden run needs: the parameters that differ from the product defaults, what
// happens when, and how a host would render it (length, slice sizes, rate, channel count and
// floating-point mode).
struct GoldenScenario {
    explicit GoldenScenario(std::string n, std::vector<std::pair<uint32_t, float>> p = {})
        : name(std::move(n)), params(std::move(p)) {}

    std::string name;
    std::vector<std::pair<uint32_t, float>> params;  // over the defaults, before the first reset
    std::vector<Action> script;                      // in frame order
    // Frames, not seconds. 48,000 frames is one second at the default rate, and the recorded
    // DefaultChord fingerprint holds 47 window values: 48000 / 1024 rounded up.
    uint32_t frames = 48000;
    // Each render takes the next length in this list, wrapping round, unless an action or the end
    // comes first. run's buffers hold 512 frames, so no length here may exceed that.
    std::vector<uint32_t> slices{256};  // slice lengths, cycled (events cut them too)
    // Passed both to the engine's constructor and to fix_noise_seeds. At 8000, as in the
    // resting-bank scenarios, each 1,024-frame fingerprint window spans 0.128 seconds.
    double rate = 48000.0;
    // The number of buffers handed to render. Scenarios below exercise 1 and 3 besides the default
    // 2.
    uint32_t channels = 2;
    bool flush_denormals = false;  // as the plug-in's processor renders: FTZ and DAZ set
};

// 64-bit FNV-1a: each byte is XORed into the state, and the state is then multiplied by the FNV
// prime. Words are fed low byte first, so the hash follows the value's bits rather than the host's
// byte order.
struct Fnv {
    uint64_t h = 0xcbf29ce484222325ull;
    void add(uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            h ^= (word >> (8 * i)) & 0xFFu;
            h *= 0x100000001b3ull;
        }
    }
    // Floats are hashed by their bit patterns. Any change in a sample's last bit changes the hash,
    // and so does the sign of a zero.
    void add(float x) { add(std::bit_cast<uint32_t>(x)); }
    // A double is fed as two 32-bit words, low half first.
    void add(double x) {
        const auto bits = std::bit_cast<uint64_t>(x);
        add(static_cast<uint32_t>(bits));
        add(static_cast<uint32_t>(bits >> 32));
    }
};

// What one run yields: the hash, which must match exactly, and the fingerprint, which locates and
// sizes a mismatch.
struct Rendering {
    uint64_t hash;
    Fingerprint fingerprint;
};

// Runs a scenario as the processor would: defaults and overrides, reset, then events between
// event-free slices. Noise seeds are fixed so the result does not depend on earlier engines.
Rendering run(const GoldenScenario& s, SimdPath path) {
    // Every run builds a fresh engine on the requested path. The noise seeds are fixed straight
    // after construction, before any parameter or event reaches the engine.
    auto e = std::make_unique<PolyEngine>(s.rate, path);
    PolyEngineProbe::fix_noise_seeds(*e, s.rate);
    // The order matters: product defaults first, then the scenario's overrides on top of them,
    // then reset. Overrides that came after reset would instead arrive as live changes.
    set_product_defaults(*e);
    for (const auto& [index, value] : s.params) e->set_param(index, value);
    e->reset();

    // One 512-frame buffer per channel, reused for every slice. render is asked for n frames, and
    // only those first n are hashed and fingerprinted.
    std::vector<std::vector<float>> buffers(s.channels, std::vector<float>(512));
    std::vector<float*> channels;
    for (auto& b : buffers) channels.push_back(b.data());

    Fnv fnv;
    FingerprintBuilder fingerprint;
    std::size_t next = 0;
    std::size_t slice = 0;
    for (uint32_t pos = 0; pos < s.frames;) {
        // Every action whose frame has been reached is applied, in script order, before the next
        // render. Several actions at one frame, such as a parameter set followed by a note-on,
        // therefore take effect together at the start of that slice. An action listed after one
        // with a later frame waits until that later frame is reached.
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
        // The slice ends at the next action's frame or at the end of the scenario. Every action at
        // or before pos has just been consumed, so until lies past pos and n is at least one while
        // slice lengths are nonzero.
        const uint32_t until = next < s.script.size() ? s.script[next].frame : s.frames;
        // For example, MonoAt44k's chord starts at frame 100, so its first render is min(256, 100
        // − 0, 30000) = 100 frames. The slice counter still advances, so the next render takes the
        // next length in the list.
        const uint32_t n =
            std::min({s.slices[slice++ % s.slices.size()], until - pos, s.frames - pos});
        // MXCSR is saved, and restored right after render. Only the engine's own arithmetic runs
        // with 0x8040 (flush-to-zero and denormals-are-zero); hashing, fingerprinting and later
        // scenarios see the mode as it was.
        const unsigned mxcsr = _mm_getcsr();
        if (s.flush_denormals) _mm_setcsr(mxcsr | 0x8040);
        e->render(channels.data(), s.channels, n);
        _mm_setcsr(mxcsr);
        // Within each slice the channels are hashed one after another, not interleaved, so
        // swapping two channels' contents changes the hash.
        for (const auto& b : buffers) {
            for (uint32_t t = 0; t < n; ++t) fnv.add(b[t]);
        }
        fingerprint.add(channels, n);
        // The peaks and the output level are read after every render and folded into the hash, so
        // the hash also depends on where slices end. This is why DefaultChord and
        // DefaultChordOddSlices share a fingerprint but not a hash.
        const auto [peak_left, peak_right] = e->take_peak();
        fnv.add(peak_left);
        fnv.add(peak_right);
        fnv.add(e->output_level());
        pos += n;
    }
    return {fnv.h, fingerprint.finish()};
}

// Builds the scenario list in a fixed order, which sets the order of the test listing. run builds
// a new engine for each scenario, with fixed seeds.
std::vector<GoldenScenario> scenarios() {
    std::vector<GoldenScenario> all;
    // Uneven slice lengths: a single frame, 37, 64, and 300, which is longer than the default 256.
    // When cycled, they put slice boundaries at many different offsets.
    const std::vector<uint32_t> odd{1, 37, 64, 300};

    {
        // The chord is pushed twice, the copy differing only in name and slice lengths, so the
        // pair of rows isolates what slicing does to the result.
        GoldenScenario s{"DefaultChord"};
        chord(s.script, {60, 64, 67}, 0, 24000);
        all.push_back(s);
        s.name = "DefaultChordOddSlices";
        s.slices = odd;
        all.push_back(s);
    }
    {
        // Sixteen keys, 40 to 85 in steps of 3, all start at frame 0 and are released one every
        // 500 frames from 30000 to 37500. The 60000 frames give the 59 window values recorded for
        // this scenario.
        GoldenScenario s{"BrightSixteen", {{SELECT, 0}, {BALANCE, 0.5f}, {RESO, 0.5f}}};
        for (uint8_t v = 0; v < 16; ++v)
            s.script.push_back(on_at(0, static_cast<uint8_t>(40 + 3 * v)));
        for (uint8_t v = 0; v < 16; ++v)
            s.script.push_back(off_at(30000 + 500 * v, static_cast<uint8_t>(40 + 3 * v)));
        s.frames = 60000;
        all.push_back(s);
    }
    {
        // A wide stack with spread, phase and a 25-cent detune, under two overlapping notes,
        // rendered in the uneven slices.
        GoldenScenario s{"StackOfSixteenRandom",
                         {{WIDTH, 15}, {DIST, 2}, {SPREAD, 0.7f}, {PHASE, 0.5f}, {DETUNE, 25}}};
        s.script = {on_at(0, 48), on_at(12000, 55), off_at(20000, 48), off_at(30000, 55)};
        s.slices = odd;
        all.push_back(s);
    }
    {
        GoldenScenario s{"StacksLinearAndGeometric",
                         {{WIDTH, 2}, {DIST, 1}, {SPREAD, 1}, {PHASE, 0}}};
        // WIDTH and DIST change at frame 9000, listed before the note-on at that frame, so key 62
        // starts with the new stack while 50 and 57 still hold. PHASE changes at 21000, ahead of
        // the last note.
        s.script = {on_at(0, 50),       on_at(3000, 57),   set(9000, WIDTH, 4),
                    set(9000, DIST, 0), on_at(9000, 62),   off_at(15000, 50),
                    off_at(15000, 57),  off_at(20000, 62), set(21000, PHASE, 1),
                    on_at(21000, 45),   off_at(36000, 45)};
        all.push_back(s);
    }
    {
        GoldenScenario s{"SoloLegatoGlide",
                         {{MODE, 1}, {LEGATO, 1}, {PORTAMENTO, 1}, {GLIDE_TIME, 0.4f}}};
        // Legato overlaps come first: 55 starts before 48 is released, and 60 before 55. LEGATO is
        // then turned off at 24000 with another overlapping pair, and WIDTH 2 arrives at 33000
        // together with the last note.
        s.script = {on_at(0, 48),      on_at(5000, 55),   off_at(8000, 48),      on_at(12000, 60),
                    off_at(14000, 55), off_at(20000, 60), set(24000, LEGATO, 0), on_at(24000, 52),
                    on_at(28000, 64),  off_at(30000, 64), set(33000, WIDTH, 2),  on_at(33000, 40),
                    off_at(40000, 52), off_at(44000, 40)};
        s.slices = odd;
        all.push_back(s);
    }
    {
        GoldenScenario s{"PolyGlide", {{PORTAMENTO, 1}, {GLIDE_TIME, 0.2f}, {WIDTH, 1}}};
        // The glide time rises at 15000, in the same slice start as the jump down to key 36, a
        // thousand frames after 72 was released.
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
        // Two overlapping repeating notes, then the repeat speed is lowered just before a third
        // note at the same frame.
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
        // Tempo and the first note share frame 0. The second note at 9001 falls off any round
        // boundary, and the tempo drops from 140 to 96 at 20000 while both notes still hold.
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
        // The first note has vibrato delay and cutoff vibrato but VIBRATO left at its default.
        // VIBRATO is switched on at 31000, together with a second note, a thousand frames after
        // the first note's release.
        s.script = {on_at(0, 60), off_at(30000, 60), set(31000, VIBRATO, 1), on_at(31000, 67),
                    off_at(46000, 67)};
        s.frames = 56000;
        all.push_back(s);
    }
    // One scenario each for SELECT 4 and 5. EFFECT is switched to 0 and back to 1, and BALANCE is
    // pushed to 1, while both notes hold.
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
        // Controller 64 on 0xB0 is the MIDI sustain pedal: pressed at 5000, before key 60 is
        // released at 6000, and lifted at 20000. Bends of 0.5, −1 and 0 fall around those, and
        // LONG is switched on at 27000 for a last note. The 72000 frames give 71 windows.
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
        // Five notes start at frame 0 and are all released by 8000. No key is then held until key
        // 69 at 20000, and four more follow together at 23333, in the uneven slices.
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
        // Reset and a note-on share frame 10007, in that order, so key 62 starts on an engine just
        // reset. The second reset at 22222 comes after 62 and 69 are released and before the last
        // note at 25000.
        s.script = {on_at(0, 60),     on_at(0, 67),      reset_at(10007),   on_at(10007, 62),
                    on_at(15000, 69), off_at(20000, 62), off_at(20000, 69), reset_at(22222),
                    on_at(25000, 48), off_at(35000, 48)};
        s.slices = odd;
        all.push_back(s);
    }
    for (const auto& [name, wave] : {std::pair{"Triangle", 0.0f}, std::pair{"Square", 1.0f},
                                     std::pair{"ChorusI", 3.0f}, std::pair{"ChorusII", 4.0f}}) {
        // One scenario per WAVE value 0, 1, 3 and 4. Keys 24, 60 and 108 start together, 127 joins
        // at 16000, and SCALE changes three times while they sound.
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
        // One scenario each for SELECT 1, 2 and 3, with VCO2 and FINE set. TUNING moves to 1 and
        // then 2, and at 18000 VCO2 goes to its top and FINE to −1 in the same slice.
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
        // Two notes with the second oscillator detuned. BALANCE drops to 0 at 9000 and rises to
        // 0.9 at 12000 while the notes hold.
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
        // Twenty-four keys, 36 to 82 in steps of 2, start every 700 frames up to 16100. None is
        // released before 20000, so all twenty-four are held together; the releases then follow
        // every 300 frames up to 26900.
        for (uint8_t k = 0; k < 24; ++k)
            s.script.push_back(on_at(k * 700u, static_cast<uint8_t>(36 + 2 * k)));
        for (uint8_t k = 0; k < 24; ++k)
            s.script.push_back(off_at(20000 + k * 300u, static_cast<uint8_t>(36 + 2 * k)));
        s.slices = odd;
        all.push_back(s);
    }
    {
        GoldenScenario s{"MonoAt44k", {{WAVE, 0}}};
        // The chord starts at frame 100, so the first slice is cut short. A single output channel
        // at 44100 Hz gives 30 windows for 30000 frames.
        chord(s.script, {57, 61, 64}, 100, 20000);
        s.rate = 44100.0;
        s.channels = 1;
        s.frames = 30000;
        all.push_back(s);
    }
    {
        // Three output buffers at 96000 Hz, with a stack and SELECT 5; the two-note chord holds
        // for 40000 frames.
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
        // TRIM goes down 6 and then up 6, and GAIN jumps half a slice-length later, all while one
        // note holds.
        s.script = {on_at(0, 60), set(4000, TRIM, -6), set(9000, TRIM, 6), set(9500, GAIN, 1.5f),
                    off_at(20000, 60)};
        s.frames = 26000;
        all.push_back(s);
    }
    {
        // Mode 1 with BENDER on. 62 and 64 are released in the same slices in which 64 and 60
        // change, then 72 plays alone after a gap.
        GoldenScenario s{"BenderRetriggers", {{BENDER, 1}, {MODE, 1}}};
        s.script = {on_at(0, 60),      on_at(4000, 62),   on_at(8000, 64),  off_at(8000, 62),
                    off_at(12000, 64), off_at(12000, 60), on_at(16000, 72), off_at(24000, 72)};
        s.frames = 30000;
        all.push_back(s);
    }
    {
        GoldenScenario s{"ControllersAndPressure"};
        // The raw messages are controller 1 (the modulation wheel) on 0xB0, channel pressure on
        // 0xD0, whose single data byte is 90, and polyphonic pressure on 0xA0 for key 60. The
        // wheel returns to 0 after a second note has started.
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
        // At 8000 Hz the chord is released at 0.2 seconds, and nothing happens until 64000, eight
        // seconds in. Then the low-pass, a note, a bend, portamento, width with a note, and phase
        // with a note follow, 800 to 1600 frames apart.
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
        // A note released early, then cutoff vibrato switched on at 64000, long after the note
        // ended.
        GoldenScenario s{"RestingBanksVibrato", {{DELAY_VIBRATO, 1}, {VIBRATO_DEPTH, 0.7f}}};
        s.script = {on_at(0, 50), off_at(1200, 50), set(64000, CUTOFF_VIBRATO, 1)};
        // The chord appends its note-offs at 70000 before the later actions at 66400 to 70000, so
        // the script is out of order until the sort below.
        chord(s.script, {45, 52, 57, 61, 64, 69}, 64800, 70000);
        const std::vector<Action> later = {set(66400, CUTOFF_VIBRATO, 0), set(67000, VIBRATO, 1),
                                           set(67500, WIDTH, 3), on_at(67500, 40),
                                           off_at(70000, 40)};
        s.script.insert(s.script.end(), later.begin(), later.end());
        // A stable sort restores frame order and keeps same-frame actions in the order written, so
        // WIDTH 3 still precedes the note-on at 67500.
        std::stable_sort(s.script.begin(), s.script.end(),
                         [](const Action& a, const Action& b) { return a.frame < b.frame; });
        s.frames = 76000;
        s.rate = 8000.0;
        all.push_back(s);
    }
    {
        GoldenScenario s{"RestingBanksRepeat", {{REPEAT, 1}, {REPEAT_SPEED, 0.9f}}};
        // Repeat is turned off at 68000 while key 64, started at 66000, still holds; key 67 then
        // starts without it.
        s.script = {on_at(0, 60),     off_at(800, 60),   on_at(66000, 64), set(68000, REPEAT, 0),
                    on_at(69000, 67), off_at(72000, 64), off_at(72000, 67)};
        s.frames = 76000;
        s.rate = 8000.0;
        all.push_back(s);
    }
    {
        // Routes to per-voice and engine-wide destinations, the envelope times among them.
        using curves::mod_param;
        // The six parameters switch on one modulation slot and set its source, destination, curve,
        // scale-by and depth. Curve and scale-by default to 0.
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
        // Seven slots, one route each, mixing per-voice and engine-wide destinations and several
        // curve values.
        for (const auto& r :
             {route(1, SRC_LFO, DEST_CUTOFF, 0.5f),
              route(2, SRC_VELOCITY, DEST_ENV_LENGTH, 0.3f, 1),
              route(3, SRC_KEY, DEST_PITCH, 0.2f, 2), route(4, SRC_CHORUS_LFO, DEST_BALANCE, 0.4f),
              route(5, SRC_ENV, DEST_RESO, 0.6f, 9), route(6, SRC_SAMPLE_HOLD, DEST_PAN, 0.8f, 3),
              route(7, SRC_MOD_WHEEL, DEST_VIBRATO_SPEED, 0.5f, 0, 1 + SRC_PITCH_BEND)}) {
            // The routes are appended to params, so they are set after the base overrides and
            // before reset.
            s.params.insert(s.params.end(), r.begin(), r.end());
        }
        // Velocities 0.4 and 1.0 feed the velocity route, and the wheel and bend moves feed slots
        // 7 and the bend-scaled depth.
        s.script = {on_at(0, 48, 0.4f), on_at(3000, 55, 1.0f), midi(6000, 0xB0, 1, 90),
                    bend(9000, 0.7f),   off_at(20000, 48),     off_at(26000, 55),
                    on_at(30000, 60),   off_at(40000, 60)};
        s.slices = odd;
        all.push_back(s);
    }
    {
        // A loud chord through the limiter, switched off and on again while it sounds.
        GoldenScenario s{"Limited", {{GAIN, 2}, {TRIM, 12}, {LIMIT, 1}}};
        // Five ons at frame 0, then five offs at 30000, occupying indices 0 to 9 of the script.
        chord(s.script, {48, 52, 55, 60, 64}, 0, 30000);
        // Inserting at index 5 puts the 12000 set between the ons and the offs. The 18000 set then
        // goes at index 6, right after it, which keeps frame order.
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
        // The tempo is set before the first notes and changes at 20000 under the synced delay.
        // REVERB_ON, DELAY_ON and DELAY_SYNC are switched while the tails that follow the releases
        // at 9000 and 30000 are still sounding.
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
        // Three keys held for 40000 frames with repeat on and DECAY at 1, then 6000 frames after
        // their release.
        chord(s.script, {50, 57, 62}, 0, 40000);
        s.frames = 46000;
        all.push_back(s);
    }
    {
        using curves::mod_param;
        // Slot 1 routes the wheel to the cutoff with negative depth. The wheel rises to 90 and
        // returns to 0, channel pressure arrives at 15000, a bend goes down and back, and RESO and
        // LOW_PASS change while three notes hold.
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
        // The same lengths as the uneven slices, written out.
        s.slices = {1, 37, 64, 300};
        s.frames = 44000;
        all.push_back(s);
    }
    {
        // Oscillator 2 heard and unheard while notes hold: the wheel moves the balance up from
        // zero and back, and the mixer changes, so its streams start and stop being made.
        using curves::mod_param;
        // Slot 1 routes the wheel to BALANCE. The wheel rises and returns to 0 three times, with
        // SELECT switched to 4 and back to 0 in between, and a third note joins at 33000.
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
        // Copies of four scenarios that differ only in name and in rendering with flush-to-zero
        // and denormals-are-zero. Each copy's recorded hash equals its original's, so flushing
        // does not change these renderings.
        GoldenScenario s = *std::find_if(all.begin(), all.end(),
                                         [&](const GoldenScenario& x) { return x.name == name; });
        s.name += "Flushed";
        s.flush_denormals = true;
        all.push_back(s);
    }
    return all;
}

// A scenario's recorded hash and fingerprint.
struct GoldenRecord {
    // Matched against the scenario name. The rendered hash must equal hash exactly, and
    // fingerprint is compared only when it does.
    std::string name;
    uint64_t hash;
    Fingerprint fingerprint;
};

// Recorded values; a mismatch prints the new row.
const std::vector<GoldenRecord> RECORDED = {
    {"DefaultChord",
     0x8bfaeb548b529b24ull,
     {-0.66,
      {-12.27,  -12.11,  -11.28,  -12.01,  -12.00,  -11.96,  -11.56,  -12.51,  -11.46,  -12.37,
       -12.39,  -11.90,  -12.19,  -12.09,  -12.68,  -11.54,  -12.96,  -11.93,  -12.16,  -12.78,
       -12.30,  -12.13,  -12.28,  -14.11,  -27.72,  -56.10,  -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"DefaultChordOddSlices",
     0x377f7ef8d0ef8ea1ull,
     {-0.66,
      {-12.27,  -12.11,  -11.28,  -12.01,  -12.00,  -11.96,  -11.56,  -12.51,  -11.46,  -12.37,
       -12.39,  -11.90,  -12.19,  -12.09,  -12.68,  -11.54,  -12.96,  -11.93,  -12.16,  -12.78,
       -12.30,  -12.13,  -12.28,  -14.11,  -27.72,  -56.10,  -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"BrightSixteen",
     0xfcf07d04e68b45b4ull,
     {10.72,
      {-3.31,   -1.72,   -1.27,   -1.93,   -1.73,   -1.50,   -1.54,   -1.82,   -1.71,   -1.50,
       -1.39,   -1.70,   -1.45,   -1.66,   -1.75,   -1.59,   -1.64,   -1.45,   -1.61,   -1.51,
       -2.24,   -1.18,   -1.92,   -1.26,   -2.19,   -1.20,   -1.66,   -1.35,   -1.90,   -2.23,
       -2.05,   -3.47,   -4.83,   -6.26,   -8.35,   -11.33,  -15.73,  -30.37,  -51.28,  -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"StackOfSixteenRandom",
     0x6717a8d47ea677f2ull,
     {-3.06,
      {-11.32,  -10.73,  -11.27,  -11.26,  -12.00,  -12.16,  -13.03,  -13.80,  -14.45,  -15.79,
       -17.11,  -18.30,  -20.63,  -20.90,  -19.97,  -18.95,  -17.54,  -16.53,  -16.09,  -15.93,
       -15.41,  -15.71,  -15.98,  -16.99,  -17.43,  -17.41,  -17.04,  -16.41,  -15.79,  -18.65,
       -35.80,  -59.85,  -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"StacksLinearAndGeometric",
     0x80bc43b64f2162adull,
     {-0.88,
      {-14.34,  -14.32,  -14.54,  -11.13,  -12.51,  -11.76,  -12.59, -13.23, -12.98,  -9.39,
       -10.40,  -10.76,  -11.41,  -11.83,  -12.78,  -16.25,  -17.72, -18.86, -19.86,  -22.21,
       -19.01,  -16.20,  -16.09,  -15.93,  -17.04,  -16.84,  -16.90, -17.63, -17.58,  -17.74,
       -17.98,  -18.18,  -18.36,  -18.14,  -18.45,  -22.80,  -40.51, -69.84, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"SoloLegatoGlide",
     0xc164c4858ddfd6a8ull,
     {-7.62, {-17.66, -16.68, -16.55,  -16.74, -17.38, -16.87, -16.73, -16.52, -17.30, -16.46,
              -17.16, -16.95, -16.84,  -16.74, -16.77, -16.73, -17.13, -16.90, -16.85, -18.07,
              -32.11, -55.46, -240.00, -19.40, -16.88, -16.84, -17.19, -16.53, -16.88, -16.87,
              -16.85, -17.22, -16.50,  -16.84, -17.34, -16.44, -16.76, -17.28, -16.97, -16.27,
              -17.42, -17.00, -16.34,  -24.36, -46.23, -89.64, -240.00}}},
    {"PolyGlide",
     0x1d71346ff6299d64ull,
     {-3.35,
      {-15.39,  -16.16,  -17.48,  -18.58,  -19.42,  -19.93,  -20.44,  -18.07,  -17.71,  -15.49,
       -14.44,  -16.65,  -18.84,  -20.61,  -23.80,  -23.38,  -16.36,  -14.89,  -13.61,  -13.46,
       -13.77,  -14.23,  -14.63,  -14.90,  -14.92,  -14.88,  -14.19,  -15.83,  -16.13,  -17.58,
       -34.31,  -66.74,  -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"RepeatFree",
     0x486c30988bf92ceaull,
     {-4.04,
      {-17.36,  -17.07,  -23.86,  -42.37,  -17.39,  -17.10,  -19.10, -16.91, -14.02,  -14.41,
       -21.78,  -41.70,  -14.39,  -14.32,  -21.52,  -41.04,  -14.38, -14.18, -19.86,  -39.31,
       -17.36,  -17.35,  -22.87,  -43.56,  -17.43,  -19.17,  -35.69, -57.79, -240.00, -19.07,
       -17.01,  -17.61,  -17.74,  -17.87,  -18.44,  -18.45,  -20.86, -36.99, -60.71,  -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"RepeatSynced",
     0x5b739d71c65e9e48ull,
     {-3.06,
      {-17.37,  -16.62,  -16.90,  -17.11,  -16.66,  -22.97,  -43.13,  -72.80,  -23.13,  -16.66,
       -14.30,  -14.00,  -13.57,  -13.80,  -14.04,  -18.99,  -36.72,  -65.78,  -240.00, -240.00,
       -15.79,  -14.19,  -14.15,  -13.84,  -13.56,  -13.69,  -14.22,  -14.59,  -25.48,  -44.77,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"VibratoWithDelay",
     0xa09830d7767b5061ull,
     {-5.24, {-17.44,  -16.93,  -17.91,  -17.74,  -17.49, -16.84, -16.81, -17.28, -16.88,  -17.55,
              -16.92,  -17.39,  -16.82,  -17.33,  -17.04, -17.58, -18.12, -16.95, -16.76,  -17.27,
              -16.82,  -17.41,  -16.97,  -17.43,  -16.81, -17.32, -16.89, -17.14, -18.22,  -19.86,
              -18.48,  -17.18,  -17.11,  -17.05,  -17.40, -17.57, -17.39, -17.12, -16.99,  -17.16,
              -16.92,  -17.38,  -16.91,  -17.08,  -16.90, -25.33, -45.77, -85.19, -240.00, -240.00,
              -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"PitchedNoise",
     0xfd27d18cf10db874ull,
     {-4.83,
      {-23.53,  -22.21,  -21.29,  -21.20,  -21.06,  -21.47,  -21.53,  -21.90,  -21.00,  -18.76,
       -13.90,  -13.96,  -13.95,  -15.63,  -21.69,  -21.62,  -21.11,  -20.82,  -24.28,  -27.06,
       -22.41,  -22.00,  -25.53,  -27.20,  -24.69,  -23.02,  -35.95,  -67.00,  -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"WhiteNoise",
     0x7d9b56dbc533c4dfull,
     {-4.84,
      {-24.47,  -24.31,  -21.24,  -21.19,  -21.04,  -20.92,  -21.12,  -21.24,  -20.96,  -19.51,
       -13.90,  -13.96,  -13.95,  -15.63,  -21.38,  -21.58,  -21.90,  -22.64,  -25.69,  -25.62,
       -25.55,  -25.48,  -26.06,  -25.47,  -27.19,  -29.91,  -46.87,  -70.59,  -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"BendAndSustainPedal",
     0x03c0e3d085ef9076ull,
     {-2.89,
      {-17.27, -16.80, -17.34, -17.11, -17.17, -17.24, -17.32, -17.00, -14.46, -14.26, -14.54,
       -14.20, -15.02, -14.47, -14.20, -14.64, -14.28, -13.76, -14.75, -14.93, -14.34, -15.19,
       -15.53, -15.65, -16.42, -15.78, -16.56, -14.17, -14.07, -13.38, -14.33, -14.18, -13.46,
       -14.15, -13.63, -14.19, -13.82, -14.12, -13.39, -14.00, -14.63, -13.63, -14.29, -14.18,
       -14.25, -14.74, -14.98, -14.05, -15.11, -15.18, -14.80, -15.22, -15.24, -15.01, -15.76,
       -15.83, -14.96, -16.08, -15.55, -15.99, -15.85, -16.15, -15.84, -16.13, -16.67, -15.60,
       -16.52, -16.45, -16.33, -16.39, -17.68}}},
    {"ReleasedToSilenceAndWoken",
     0x62d98d088c87ab9eull,
     {3.87,
      {-9.83,   -8.25,   -6.37,   -8.06,   -5.88,   -6.20,   -11.40,  -12.98,  -22.67,  -42.48,
       -156.43, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -17.84,
       -12.49,  -12.33,  -11.90,  -5.04,   -5.15,   -5.62,   -4.28,   -5.31,   -5.52,   -8.00,
       -25.01,  -46.92,  -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"ResetMidway",
     0xe18956bee747def4ull,
     {-2.55,
      {-9.62,   -8.90,   -8.91,   -9.28,   -9.94,   -9.34,   -8.87,  -8.94,   -9.30,   -9.43,
       -12.12,  -12.12,  -12.09,  -12.15,  -10.77,  -8.86,   -9.18,  -8.96,   -9.18,   -10.38,
       -23.68,  -45.30,  -240.00, -240.00, -14.84,  -12.22,  -12.03, -12.06,  -12.33,  -12.00,
       -12.12,  -12.07,  -12.03,  -12.18,  -16.10,  -34.09,  -59.96, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"WaveTriangle",
     0x1e419892910c4933ull,
     {-2.74, {-13.33, -12.17, -12.14, -12.34, -12.06, -12.58,  -12.11,  -12.22,  -12.74,
              -12.85, -12.93, -12.77, -12.93, -12.83, -12.83,  -12.81,  -12.14,  -12.13,
              -12.12, -12.01, -11.70, -12.16, -12.19, -12.03,  -11.99,  -12.20,  -12.13,
              -12.45, -12.20, -14.92, -31.79, -57.13, -240.00, -240.00, -240.00, -240.00}}},
    {"WaveSquare",
     0x4d77115452750da6ull,
     {4.42, {-8.82, -7.53, -7.38,  -8.06,  -7.74,  -7.06,   -8.45,   -7.27,   -8.30,
             -8.34, -8.20, -8.36,  -8.38,  -8.35,  -8.25,   -7.26,   -7.58,   -7.49,
             -7.67, -6.17, -7.20,  -7.43,  -7.87,  -7.02,   -7.75,   -7.55,   -8.10,
             -7.76, -7.52, -10.60, -27.68, -52.32, -240.00, -240.00, -240.00, -240.00}}},
    {"WaveChorusI",
     0x05ffdbee83455e1bull,
     {2.61, {-8.71,  -11.79, -8.49,  -8.58,  -9.30,  -9.26,   -8.24,   -8.67,   -8.92,
             -8.67,  -8.48,  -8.06,  -7.93,  -8.13,  -8.21,   -8.39,   -7.48,   -7.51,
             -7.84,  -7.23,  -7.02,  -7.82,  -7.99,  -8.10,   -9.02,   -9.15,   -10.42,
             -10.70, -10.38, -14.01, -29.86, -55.15, -240.00, -240.00, -240.00, -240.00}}},
    {"WaveChorusII",
     0x44b7d7ec8f4e5d23ull,
     {2.29, {-8.16, -7.08, -7.86,  -8.38,  -7.43,  -8.34,   -7.60,   -7.47,   -7.98,
             -8.27, -8.06, -8.20,  -8.69,  -8.75,  -8.61,   -8.57,   -7.38,   -7.50,
             -6.10, -7.77, -7.25,  -6.99,  -7.45,  -7.69,   -8.26,   -7.93,   -7.39,
             -7.60, -7.64, -10.15, -26.98, -52.89, -240.00, -240.00, -240.00, -240.00}}},
    {"RingLo",
     0x16ecc80964ee6670ull,
     {-3.03,
      {-15.82, -17.19, -17.04, -17.67, -16.40, -16.49, -17.86,  -15.57,  -17.50,  -17.09, -16.37,
       -17.43, -17.17, -16.25, -16.58, -16.73, -17.05, -16.22,  -16.86,  -16.99,  -16.97, -16.88,
       -16.76, -15.87, -17.01, -19.75, -34.28, -57.32, -240.00, -240.00, -240.00, -240.00}}},
    {"RingHi",
     0xb819c0337d6ab444ull,
     {-4.74,
      {-17.24, -16.70, -16.85, -16.95, -16.79, -16.32, -17.07,  -16.62,  -16.30,  -16.97, -16.58,
       -16.90, -16.77, -17.05, -16.60, -16.74, -17.00, -16.22,  -17.16,  -17.10,  -16.79, -16.66,
       -17.12, -17.02, -16.71, -19.22, -35.15, -57.30, -240.00, -240.00, -240.00, -240.00}}},
    {"RingFix",
     0x851902e60a722459ull,
     {-2.66,
      {-16.08, -14.52, -18.28, -18.23, -17.98, -14.45, -16.91,  -18.04,  -16.76,  -15.91, -17.08,
       -18.61, -16.80, -15.85, -16.68, -18.16, -17.87, -16.03,  -16.89,  -16.54,  -18.33, -16.34,
       -17.00, -16.78, -16.69, -20.11, -35.20, -59.97, -240.00, -240.00, -240.00, -240.00}}},
    {"DuetDetunedSecondOscillator",
     0x34a706207f36403aull,
     {-2.47, {-13.80, -13.61, -14.28, -14.28, -14.18, -13.27, -13.57,  -13.40,  -14.18,  -9.37,
              -9.10,  -9.86,  -14.58, -14.78, -14.86, -15.03, -15.06,  -14.60,  -15.03,  -14.72,
              -14.94, -15.25, -15.00, -16.79, -31.69, -54.41, -240.00, -240.00, -240.00, -240.00}}},
    {"Filters",
     0x0ee3962d44ab3c8cull,
     {0.19, {-12.94, -13.24,  -12.88,  -14.00,  -14.51,  -14.17,  -14.24, -15.46, -24.22,
             -25.55, -24.75,  -21.18,  -23.06,  -22.12,  -22.38,  -18.84, -12.61, -12.81,
             -11.97, -14.03,  -15.33,  -16.30,  -15.99,  -16.41,  -17.00, -18.01, -36.11,
             -63.53, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"StealingOverflow",
     0x7affbdfd21ee614eull,
     {5.23, {-18.49, -13.20, -11.95, -13.13, -9.80,  -6.34,  -4.39,  -7.46,  -6.53,  -4.87,
             -5.84,  -4.40,  -4.26,  -7.44,  -5.35,  -5.50,  -5.43,  -6.27,  -5.42,  -6.93,
             -5.14,  -6.58,  -5.90,  -6.19,  -6.77,  -6.80,  -7.81,  -7.69,  -9.12,  -8.78,
             -9.53,  -11.39, -11.28, -11.90, -12.40, -13.75, -13.39, -14.01, -15.23, -15.39,
             -16.42, -17.30, -17.61, -17.78, -19.31, -19.61, -20.20}}},
    {"MonoAt44k",
     0xb1c5600f56669d96ull,
     {-3.19,
      {-12.56, -12.26, -12.41,  -12.23,  -11.72,  -12.42,  -11.24,  -12.68,  -12.87,  -11.28,
       -11.72, -12.49, -12.35,  -11.62,  -12.53,  -11.17,  -12.62,  -12.87,  -11.62,  -13.52,
       -31.84, -55.96, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"ThreeChannelsAt96k",
     0x2bf5a86f024af725ull,
     {-5.69,
      {-14.39,  -18.31,  -15.17,  -14.65,  -16.83,  -13.40,  -16.36,  -13.76,  -16.90,  -13.92,
       -14.76,  -15.58,  -13.07,  -16.23,  -13.11,  -15.63,  -12.49,  -15.51,  -14.09,  -13.01,
       -15.81,  -12.41,  -15.87,  -13.60,  -16.01,  -13.62,  -14.86,  -15.95,  -13.67,  -17.61,
       -13.66,  -16.73,  -14.23,  -17.31,  -15.64,  -15.43,  -17.84,  -14.57,  -18.56,  -19.44,
       -29.98,  -39.25,  -52.48,  -79.33,  -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"TrimAndGain",
     0x9eed2241f2786535ull,
     {0.91, {-23.26, -22.71, -23.17, -22.66, -26.25,  -28.75,  -28.87,  -29.03, -27.78,
             -9.80,  -7.12,  -7.52,  -7.30,  -7.20,   -7.60,   -7.09,   -7.63,  -7.18,
             -7.39,  -8.68,  -22.43, -45.80, -240.00, -240.00, -240.00, -240.00}}},
    {"BenderRetriggers",
     0x1e523420481c09e8ull,
     {-8.59,
      {-17.03, -17.02, -17.03, -16.62, -16.96,  -16.99, -16.94,  -16.66,  -16.89,  -16.89,
       -16.88, -17.61, -28.06, -50.27, -240.00, -22.09, -16.86,  -16.89,  -16.92,  -16.93,
       -16.94, -16.95, -16.96, -18.79, -33.90,  -56.60, -240.00, -240.00, -240.00, -240.00}}},
    {"ControllersAndPressure",
     0xc4730e688b4136a7ull,
     {-2.82, {-17.24, -16.69,  -17.15,  -15.97,  -13.71,  -14.37, -13.30, -14.35,
              -13.32, -14.60,  -13.43,  -14.03,  -13.98,  -13.66, -15.11, -25.26,
              -49.94, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"RestingBanksWoken",
     0x2cb63f73f00d06efull,
     {2.33,
      {-9.06,   -11.15,  -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -18.74,  -17.27,  -17.21,  -14.97,  -14.89,  -12.68,  -11.27,
       -15.46,  -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"RestingBanksVibrato",
     0x94a2f23518142bfdull,
     {2.14,
      {-17.13,  -23.24,  -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -11.23,  -9.77,   -9.81,   -9.10,   -9.08,   -13.09,  -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"RestingBanksRepeat",
     0xa9d27885608993c2ull,
     {-9.38,
      {-20.35,  -128.96, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -21.95,  -19.35,  -23.99,  -19.67,  -17.32,  -17.32,
       -21.79,  -240.00, -240.00, -240.00, -240.00}}},
    {"ModRoutes",
     0x1c5d07ac1cfb0ac2ull,
     {-3.14, {-15.63, -15.62, -15.19,  -13.72,  -14.00,  -14.43,  -13.37,  -14.28,  -14.55,  -15.97,
              -23.48, -44.41, -83.80,  -19.06,  -15.83,  -15.48,  -16.08,  -29.37,  -50.03,  -48.08,
              -19.00, -16.38, -17.75,  -21.88,  -39.85,  -65.96,  -240.00, -240.00, -240.00, -17.18,
              -13.49, -14.96, -17.49,  -30.52,  -52.97,  -60.36,  -19.18,  -18.44,  -17.69,  -22.00,
              -41.66, -72.55, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"Limited",
     0x40ba226bd6647e00ull,
     {21.17, {-5.83, -9.71, -8.98,  -10.76, -8.83,  -9.19,   -9.10,   -9.04,   -9.56,
              -9.10, -9.06, -5.39,  7.40,   9.72,   8.01,    10.49,   9.55,    8.12,
              -6.90, -9.82, -8.52,  -9.64,  -8.40,  -9.64,   -9.16,   -9.02,   -9.60,
              -9.23, -9.86, -11.93, -23.03, -42.43, -240.00, -240.00, -240.00, -240.00}}},
    {"AllEffects",
     0xc65ec595c08b7fb3ull,
     {-3.53, {-17.46, -15.47, -13.96, -13.31, -13.13, -13.33, -13.67, -12.73, -12.13, -13.96,
              -14.64, -14.05, -14.50, -14.88, -16.90, -18.45, -18.94, -18.82, -19.28, -19.33,
              -19.91, -16.41, -15.41, -15.64, -16.43, -15.53, -16.59, -18.20, -18.09, -18.04,
              -18.81, -19.45, -19.13, -19.91, -20.43, -20.36, -22.18, -21.69, -23.14, -22.07,
              -19.89, -20.61, -22.23, -21.23, -20.95, -21.79, -19.63, -21.93, -22.87, -22.36,
              -23.67, -22.79, -25.29, -25.90, -26.95, -28.77, -27.16, -25.53, -26.76}}},
    {"HeldRepeat",
     0x64990cbe7bc3c843ull,
     {0.17, {-10.97,  -9.95,   -11.23,  -9.99,   -11.31,  -10.12,  -14.10,  -29.53,  -59.25,
             -240.00, -240.00, -240.00, -12.96,  -11.41,  -10.29,  -11.43,  -10.41,  -11.05,
             -10.87,  -23.29,  -46.05,  -240.00, -240.00, -240.00, -32.60,  -10.56,  -11.47,
             -10.66,  -11.00,  -10.72,  -10.64,  -16.29,  -33.02,  -62.99,  -240.00, -240.00,
             -240.00, -14.40,  -10.85,  -16.06,  -35.39,  -70.20,  -240.00, -240.00, -240.00}}},
    {"HeldWheelBendAndPressure",
     0xfac3ee2863a113f1ull,
     {-1.39,
      {-12.27, -12.43, -10.92, -12.37, -11.82, -11.02, -12.80, -11.42,  -12.18,  -12.23, -12.04,
       -12.68, -12.01, -12.22, -12.11, -12.07, -12.88, -11.98, -12.96,  -13.04,  -11.33, -12.83,
       -12.51, -10.48, -11.31, -11.73, -11.41, -12.09, -12.05, -11.94,  -11.64,  -9.64,  -10.57,
       -10.70, -10.73, -10.58, -11.45, -15.67, -34.03, -65.87, -240.00, -240.00, -240.00}}},
    {"BalanceFromTheWheel",
     0x5d9d4f403e77afb7ull,
     {-1.56, {-13.32, -13.42, -13.65, -13.61, -13.68, -12.80, -18.43,  -19.95,  -20.10,
              -20.10, -20.05, -16.94, -14.03, -13.57, -13.84, -13.87,  -14.25,  -16.26,
              -18.28, -18.40, -18.24, -18.54, -16.54, -13.07, -14.12,  -14.05,  -15.95,
              -15.53, -14.93, -15.06, -14.95, -14.17, -12.94, -12.57,  -11.86,  -12.25,
              -12.24, -12.36, -12.78, -17.62, -35.89, -70.11, -240.00, -240.00, -240.00}}},
    {"DefaultChordFlushed",
     0x8bfaeb548b529b24ull,
     {-0.66,
      {-12.27,  -12.11,  -11.28,  -12.01,  -12.00,  -11.96,  -11.56,  -12.51,  -11.46,  -12.37,
       -12.39,  -11.90,  -12.19,  -12.09,  -12.68,  -11.54,  -12.96,  -11.93,  -12.16,  -12.78,
       -12.30,  -12.13,  -12.28,  -14.11,  -27.72,  -56.10,  -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"WhiteNoiseFlushed",
     0x7d9b56dbc533c4dfull,
     {-4.84,
      {-24.47,  -24.31,  -21.24,  -21.19,  -21.04,  -20.92,  -21.12,  -21.24,  -20.96,  -19.51,
       -13.90,  -13.96,  -13.95,  -15.63,  -21.38,  -21.58,  -21.90,  -22.64,  -25.69,  -25.62,
       -25.55,  -25.48,  -26.06,  -25.47,  -27.19,  -29.91,  -46.87,  -70.59,  -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"RestingBanksWokenFlushed",
     0x2cb63f73f00d06efull,
     {2.33,
      {-9.06,   -11.15,  -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00,
       -240.00, -240.00, -240.00, -18.74,  -17.27,  -17.21,  -14.97,  -14.89,  -12.68,  -11.27,
       -15.46,  -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00, -240.00}}},
    {"AllEffectsFlushed",
     0xc65ec595c08b7fb3ull,
     {-3.53, {-17.46, -15.47, -13.96, -13.31, -13.13, -13.33, -13.67, -12.73, -12.13, -13.96,
              -14.64, -14.05, -14.50, -14.88, -16.90, -18.45, -18.94, -18.82, -19.28, -19.33,
              -19.91, -16.41, -15.41, -15.64, -16.43, -15.53, -16.59, -18.20, -18.09, -18.04,
              -18.81, -19.45, -19.13, -19.91, -20.43, -20.36, -22.18, -21.69, -23.14, -22.07,
              -19.89, -20.61, -22.23, -21.23, -20.95, -21.79, -19.63, -21.93, -22.87, -22.36,
              -23.67, -22.79, -25.29, -25.90, -26.95, -28.77, -27.16, -25.53, -26.76}}},
};

// Makes gtest print a scenario parameter as its name rather than as the object's bytes.
void PrintTo(const GoldenScenario& s, std::ostream* os) { *os << s.name; }

// Each test instance gets one scenario and one SIMD path.
class EngineGolden : public ::testing::TestWithParam<std::tuple<GoldenScenario, SimdPath>> {};

TEST_P(EngineGolden, RendersTheRecordedSamples) {
    const GoldenScenario& s = std::get<0>(GetParam());
    const SimdPath path = std::get<1>(GetParam());
    // Paths this CPU cannot run are reported as skipped, not failed, so a machine without some
    // extension still passes the paths it has.
    if (!cpu_supports(path)) GTEST_SKIP() << "this CPU has no " << simd_path_name(path) << " path";
    const Rendering now = run(s, path);
    char digits[17];
    // to_chars writes lowercase hex without leading zeros into the 17-byte buffer. The row pads it
    // to 16 digits: 0x03c0e3d085ef9076 comes out as 15 digits and gets one '0' in front.
    const auto end = std::to_chars(digits, digits + sizeof digits, now.hash, 16).ptr;
    const std::string row = "{\"" + s.name + "\", 0x" + std::string(16 - (end - digits), '0') +
                            std::string(digits, end) + "ull, " +
                            fingerprint_source(now.fingerprint) + "},";
    // Printing happens on the SSE2 path only, so each scenario prints once whatever other paths
    // run, and it happens before the comparison, whether or not the row matches.
    if (path == SimdPath::Sse2 && golden_print_requested()) std::printf("%s\n", row.c_str());
    const auto it = std::find_if(RECORDED.begin(), RECORDED.end(),
                                 [&](const GoldenRecord& r) { return r.name == s.name; });
    // The assertion ends the test when no recorded row has this name, and it prints the row to
    // paste in.
    ASSERT_NE(it, RECORDED.end()) << "no recorded row; now renders\n" << row;
    // A hash mismatch is a non-fatal failure that reports how the fingerprints differ. The
    // fingerprint check below is then skipped.
    if (now.hash != it->hash) {
        ADD_FAILURE() << "renders other samples than recorded: "
                      << describe_fingerprint_difference(it->fingerprint, now.fingerprint)
                      << ".\nIf the change is meant, the new row:\n"
                      << row;
    } else {
        // The same samples give the same fingerprint, to a hundredth where a log10 rounds the other
        // way: anything more is a fingerprint left behind when its hash was re-recorded.
        const FingerprintDifference d = compare_fingerprints(it->fingerprint, now.fingerprint);
        // With the hashes equal, both conditions must hold; otherwise the test fails with the
        // rendered row.
        EXPECT_TRUE(d.largest <= 1 && !d.counts_differ)
            << "the hash matches but the recorded fingerprint does not: "
            << describe_fingerprint_difference(it->fingerprint, now.fingerprint)
            << ".\nThe row as rendered:\n"
            << row;
    }
}

// Every scenario runs on every path in SIMD_PATHS against the same recorded row, so all paths must
// render identical bits. Test names come out as scenario name, underscore, path name.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, EngineGolden,
    ::testing::Combine(::testing::ValuesIn(scenarios()), ::testing::ValuesIn(SIMD_PATHS)),
    [](const ::testing::TestParamInfo<std::tuple<GoldenScenario, SimdPath>>& param_info) {
        return std::get<0>(param_info.param).name + "_" +
               std::string(simd_path_name(std::get<1>(param_info.param)));
    });

}  // namespace
}  // namespace engine
