// The effect chain through the plug-in, as a host drives it: echo spacing with the transport's
// tempo, ping-pong sides, the reverb's decay, dry passes at Mix 0, tails that end in exact zeros,
// bad tempos and sample-rate switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "curves/src/control_curves.hpp"
#include "src/tests/plugin_fixture.hpp"

namespace polymobbet::testing {
namespace {

using ParamValues = std::vector<std::pair<uint32_t, double>>;

struct Stereo {
    std::vector<float> left, right;
};

// Settings as a host sets them before activation, so every stage starts at its mix.
void preload(Instance& p, const ParamValues& params) {
    host::InputEventList in;
    host::OutputEventList out;
    for (const auto& [index, value] : params) in.push_event(param_event(param_id(index), value));
    p.params()->flush(p.get(), in.clap(), out.clap());
}

// `seconds` of blocks with one short note (10 ms, then the 10 ms release) `lead` seconds in.
Stereo render_burst(Instance& p, double rate, double tempo, double seconds, double lead = 0.0,
                    uint8_t key = 60) {
    constexpr uint32_t FRAMES = 256;
    clap_event_transport transport{};
    transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO;
    transport.tempo = tempo;
    Block block(FRAMES);
    block.process.transport = &transport;
    Stereo out;
    const auto total = static_cast<size_t>(seconds * rate);
    // On a block boundary, so a lead moves the whole response by whole blocks.
    const size_t on_at = static_cast<size_t>(lead * rate) / FRAMES * FRAMES;
    const auto off_at = on_at + static_cast<size_t>(0.01 * rate);
    for (size_t at = 0; at < total; at += FRAMES) {
        block.in.clear();
        block.out.clear();
        if (at == on_at) block.in.push_event(note_event(CLAP_EVENT_NOTE_ON, 0, key, 1.0));
        if (off_at >= at && off_at < at + FRAMES)
            block.in.push_event(
                note_event(CLAP_EVENT_NOTE_OFF, static_cast<uint32_t>(off_at - at), key));
        EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);
        out.left.insert(out.left.end(), block.left.begin(), block.left.begin() + FRAMES);
        out.right.insert(out.right.end(), block.right.begin(), block.right.begin() + FRAMES);
    }
    return out;
}

Stereo render_once(const ParamValues& params, double rate = 48000.0, double tempo = 120.0,
                   double seconds = 2.0, double lead = 0.0) {
    Instance p;
    EXPECT_TRUE(p->init(p.get()));
    preload(p, params);
    EXPECT_TRUE(p->activate(p.get(), rate, 1, 256));
    EXPECT_TRUE(p->start_processing(p.get()));
    Stereo out = render_burst(p, rate, tempo, seconds, lead);
    p->stop_processing(p.get());
    p->deactivate(p.get());
    return out;
}

size_t first_nonzero(const std::vector<float>& x, size_t from = 0) {
    for (size_t i = from; i < x.size(); ++i)
        if (x[i] != 0.0f) return i;
    return x.size();
}

// The first frame from `from` on louder than `threshold`.
size_t onset(const std::vector<float>& x, size_t from, float threshold) {
    for (size_t i = from; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold) return i;
    return x.size();
}

double energy(const std::vector<float>& x, size_t from, size_t to) {
    double e = 0.0;
    for (size_t i = from; i < std::min(to, x.size()); ++i) e += double(x[i]) * x[i];
    return e;
}

// Seconds to fall 60 dB, from the slope of the backward-integrated energy between -5 and -25 dB.
double decay_time(const std::vector<float>& x, size_t from, double rate) {
    std::vector<double> edc(x.size() - from);
    double sum = 0.0;
    for (size_t i = x.size(); i-- > from;) {
        sum += double(x[i]) * x[i];
        edc[i - from] = sum;
    }
    const auto at_db = [&](double db) {
        for (size_t i = 0; i < edc.size(); ++i)
            if (10.0 * std::log10(edc[i] / edc[0]) <= db) return static_cast<double>(i);
        return static_cast<double>(edc.size());
    };
    return (at_db(-25.0) - at_db(-5.0)) / rate * 3.0;
}

// Synced quarter notes on the delay, wet only, with feedback.
ParamValues synced_echo() {
    return {
        {DELAY_ON, 1}, {DELAY_SYNC, 1}, {DELAY_DIVISION, 6}, {DELAY_MIX, 1}, {DELAY_FEEDBACK, 0.5}};
}

// The onsets of the first three echoes of a wet-only synced delay, from the note's own onset.
std::vector<size_t> echo_onsets(const Stereo& s, size_t spacing_guess) {
    const std::vector<float>& x = s.left;
    const size_t first = first_nonzero(x, spacing_guess / 2);
    float loudest = 0.0f;
    for (size_t i = first; i < first + spacing_guess / 4; ++i)
        loudest = std::max(loudest, std::fabs(x[i]));
    std::vector<size_t> onsets{first};
    for (int k = 1; k < 3; ++k)
        onsets.push_back(onset(x, onsets.back() + spacing_guess / 2, 0.01f * loudest));
    return onsets;
}

struct ResponseCase {
    std::string name;
    ParamValues params;
    double tempo;
    double seconds;
    double lead;  // silence before the burst
    std::function<double(const Stereo&)> measure;
    double expected;
    double tolerance;
};

// Impulse responses of the chain with a 20 ms burst as the impulse.
TEST(Effects, ImpulseResponsesThroughThePlugin) {
    constexpr double RATE = 48000.0;
    const size_t dry_onset = first_nonzero(render_once({}, RATE, 120.0, 0.1).left);
    const auto spacing = [](size_t k) {
        return [k](const Stereo& s) {
            const auto onsets = echo_onsets(s, 24000);
            return static_cast<double>(onsets[k] - (k == 0 ? 0 : onsets[k - 1]));
        };
    };
    ParamValues ping_pong = synced_echo();
    // Slot 2 pans every voice hard left: the dry signal is on the left only.
    ping_pong.insert(ping_pong.end(), {{curves::mod_param(1, curves::SLOT_ON), 1},
                                       {curves::mod_param(1, curves::SLOT_SOURCE), 15},
                                       {curves::mod_param(1, curves::SLOT_DEST), 8},
                                       {curves::mod_param(1, curves::SLOT_DEPTH), -1}});
    // The share of echo k's energy on the right side.
    const auto right_share = [](size_t k) {
        return [k](const Stereo& s) {
            const size_t from = 24000 * (k + 1) - 2400, to = from + 12000;
            const double r = energy(s.right, from, to), l = energy(s.left, from, to);
            return r / (r + l);
        };
    };
    const auto reverb = [](double decay) {
        return ParamValues{{REVERB_ON, 1},
                           {REVERB_MIX, 1},
                           {REVERB_DECAY, curves::reverb_decay_from_seconds(decay)}};
    };
    const auto measured_decay = [](const Stereo& s) { return decay_time(s.left, 4800, 48000.0); };
    const std::vector<ResponseCase> cases = {
        // The first echo is the burst itself, exactly one quarter note late.
        {"first echo at 120 bpm", synced_echo(), 120.0, 1.2, 0.0,
         [&](const Stereo& s) {
             return static_cast<double>(first_nonzero(s.left, 4800) - dry_onset);
         },
         24000.0, 0.0},
        {"second echo", synced_echo(), 120.0, 1.6, 0.0, spacing(1), 24000.0, 2.0},
        {"third echo", synced_echo(), 120.0, 2.1, 0.0, spacing(2), 24000.0, 2.0},
        // The engine is built at 120 bpm: a host tempo from the first block on glides the delay
        // time with a 100 ms time constant, so the burst waits until it has landed.
        {"a quarter at 90 bpm", synced_echo(), 90.0, 4.0, 2.5,
         [&](const Stereo& s) {
             const size_t on_at = size_t{120000} / 256 * 256;
             return static_cast<double>(first_nonzero(s.left, on_at + 4800) - (dry_onset + on_at));
         },
         32000.0, 0.0},
        {"ping-pong: the first echo on the right", ping_pong, 120.0, 2.1, 0.0, right_share(0), 1.0,
         1e-3},
        {"ping-pong: the second on the left", ping_pong, 120.0, 2.1, 0.0, right_share(1), 0.0,
         1e-3},
        {"ping-pong: the third on the right", ping_pong, 120.0, 2.1, 0.0, right_share(2), 1.0,
         1e-3},
        {"reverb decay 1 s", reverb(1.0), 120.0, 2.0, 0.0, measured_decay, 1.0, 0.15},
        {"reverb decay 3 s", reverb(3.0), 120.0, 3.0, 0.0, measured_decay, 3.0, 0.15},
    };
    for (const ResponseCase& c : cases) {
        const Stereo s = render_once(c.params, RATE, c.tempo, c.seconds, c.lead);
        EXPECT_NEAR(c.measure(s), c.expected, c.tolerance * std::max(1.0, std::fabs(c.expected)))
            << c.name;
    }
}

// With its Mix at 0 an effect that is on passes the dry signal, to the bit (Gain 1).
TEST(Effects, MixZeroPassesTheDrySignal) {
    const Stereo dry = render_once({}, 48000.0, 120.0, 0.5);
    const ParamValues mixes[] = {
        {{CHORUS_ON, 1}, {CHORUS_MIX, 0}},
        {{DELAY_ON, 1}, {DELAY_MIX, 0}},
        {{REVERB_ON, 1}, {REVERB_MIX, 0}},
        {{CHORUS_ON, 1},
         {CHORUS_MIX, 0},
         {DELAY_ON, 1},
         {DELAY_MIX, 0},
         {REVERB_ON, 1},
         {REVERB_MIX, 0}},
    };
    for (const ParamValues& params : mixes) {
        const Stereo s = render_once(params, 48000.0, 120.0, 0.5);
        EXPECT_EQ(s.left, dry.left) << params.front().first;
        EXPECT_EQ(s.right, dry.right) << params.front().first;
    }
}

// After the last note every stage's tail ends in exact zeros, with no subnormal on the way.
TEST(Effects, TailsEndInExactZeros) {
    const double min_decay = curves::reverb_decay_from_seconds(0.2);
    const Stereo s = render_once({{CHORUS_ON, 1},
                                  {DELAY_ON, 1},
                                  {DELAY_TIME, 0.05},
                                  {DELAY_FEEDBACK, 0.45},
                                  {REVERB_ON, 1},
                                  {REVERB_DECAY, min_decay},
                                  {LIMIT, 1}},
                                 48000.0, 120.0, 8.0);
    for (const std::vector<float>* x : {&s.left, &s.right}) {
        size_t last = 0;
        for (size_t i = 0; i < x->size(); ++i) {
            const float v = (*x)[i];
            ASSERT_TRUE(v == 0.0f || std::isnormal(v)) << "frame " << i << " is " << v;
            if (v != 0.0f) last = i;
        }
        EXPECT_GT(last, 48000u);              // the tail rang on
        EXPECT_LT(last, x->size() - 48000u);  // and ended in zeros before the last second
    }
}

// Tempos a host may send that are no tempo at all count as 120; absurd ones stay sound.
TEST(Effects, BadTransportTemposKeepTheEchoesSane) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const size_t dry_onset = first_nonzero(render_once({}, 48000.0, 120.0, 0.1).left);
    ParamValues params = synced_echo();
    params.push_back({REPEAT, 1});
    params.push_back({SYNC, 1});
    for (const double tempo : {0.0, -60.0, nan, inf}) {
        const Stereo s = render_once(params, 48000.0, tempo, 0.8);
        EXPECT_EQ(first_nonzero(s.left, 4800) - dry_onset, 24000u) << tempo;
    }
    for (const double tempo : {1e9, 1e-9, 1.0}) {
        const Stereo s = render_once(params, 48000.0, tempo, 0.5);
        for (const float v : s.left) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 8.0f) << tempo;
    }
}

// One instance activated at 44.1, 192 and again 44.1 kHz: each run's buffers are built for its
// rate, and the echo lands a quarter note late in frames of that rate.
TEST(Effects, SampleRateSwitchesBetweenActivations) {
    Instance p;
    ASSERT_TRUE(p->init(p.get()));
    preload(p, synced_echo());
    for (const double rate : {44100.0, 192000.0, 44100.0}) {
        const size_t dry_onset = first_nonzero(render_once({}, rate, 120.0, 0.1).left);
        ASSERT_TRUE(p->activate(p.get(), rate, 1, 256));
        ASSERT_TRUE(p->start_processing(p.get()));
        const Stereo s = render_burst(p, rate, 120.0, 0.7);
        p->stop_processing(p.get());
        p->deactivate(p.get());
        for (const float v : s.left) ASSERT_TRUE(std::isfinite(v)) << rate;
        EXPECT_EQ(first_nonzero(s.left, static_cast<size_t>(0.1 * rate)) - dry_onset,
                  static_cast<size_t>(0.5 * rate))
            << rate;
    }
}

}  // namespace
}  // namespace polymobbet::testing
