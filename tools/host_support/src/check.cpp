/*
 * Runs a fixed series of conformance checks against the first plug-in a CLAP module offers, then
 * plays one long random stream per patch. The checks cover the life cycle, sample rates and block
 * lengths, two instances at once, state round trips, malformed state records, parameter values and
 * value texts. Each check either returns a one-line summary or throws, and run_checks turns either
 * result into a CheckLine. Audio work runs inside an AudioThread, which brackets a body with
 * start_processing and stop_processing. Player builds each clap_process_t and checks every sample
 * and the guard area behind the block. All randomness comes from one seed, and streams run in
 * parallel but are reported in patch order.
 */
#include "tools/host_support/src/check.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>

#include "engine/src/same_bits.hpp"
#include "tools/host_support/src/event_list.hpp"
#include "tools/host_support/src/host_error.hpp"
#include "tools/host_support/src/number_text.hpp"
#include "tools/host_support/src/stream_adapters.hpp"
#include "tools/host_support/src/work_queue.hpp"

#if defined(__linux__)
#include <sched.h>
#endif

namespace polymobbet::host {

namespace {

// The rates the checks cycle through; check_lifecycle indexes this array with i % 4, so that
// divisor must match the count.
constexpr double RATES[] = {44100.0, 48000.0, 96000.0, 192000.0};
// Used for the streams and for activations that do not vary the rate, and also to turn seconds
// into frames in play_stream.
constexpr double STREAM_RATE = 48000.0;
// The largest block any check activates for; check_rates plays every length from 1 up to this
// value.
constexpr uint32_t MAX_BLOCK = 8192;
// The longest block in a stream, and the fixed length of every block played while waiting for a
// tail to settle.
constexpr uint32_t STREAM_BLOCK = 1024;
// Written behind every block; the plug-in must leave it alone.
constexpr uint32_t GUARD = 32;
// Written into every sample before each block and compared by bits afterwards, so any write behind
// the block that changes the bits is caught.
constexpr float SENTINEL = 7777.0f;
// Sets the size of the large random records and of the padding placed after a record.
constexpr uint32_t MIB = 1u << 20;

// Its own type so that check failures are plain exceptions; run_checks catches any std::exception
// and shows what() as the detail of a failed line.
class CheckFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every check stops at its first failure, because this throws.
[[noreturn]] void fail(const std::string& why) { throw CheckFailure(why); }

FakeHostOptions quiet_host() { return FakeHostOptions{HOST_EXT_ALL, nullptr}; }

// Errors and misbehaviour the plug-in logged fail the check, with the first message.
void require_clean_log(const FakeHost& host, const std::string& during) {
    // Asking for the count first lets a clean log return without walking its entries; otherwise
    // only the first entry at error level or above is reported, since fail throws.
    if (host.log_count_at_least(CLAP_LOG_ERROR) == 0) return;
    for (const LogEntry& entry : host.log_entries()) {
        if (entry.severity >= CLAP_LOG_ERROR)
            fail("the plug-in logged \"" + entry.message + "\" " + during);
    }
}

using Random = CheckRandom;

// Stepped parameters take only whole values, and random_plain and kept_value both treat them that
// way.
bool is_stepped(const clap_param_info_t& info) { return (info.flags & CLAP_PARAM_IS_STEPPED) != 0; }

// A value inside the parameter's range: a whole one for stepped parameters.
double random_plain(const clap_param_info_t& info, Random& rng) {
    if (is_stepped(info)) {
        // The number of steps is the span truncated to an integer. For example, min 0 and max 3
        // give steps 3, so below(4) yields 0 to 3.
        const auto steps = static_cast<uint32_t>(info.max_value - info.min_value);
        return info.min_value + rng.below(steps + 1);
    }
    // uniform never returns its upper end, so a continuous parameter is never drawn at exactly
    // max_value.
    return rng.uniform(info.min_value, info.max_value);
}

// What a host may send: mostly in range, sometimes outside it, infinite or not a number.
double random_host_value(const clap_param_info_t& info, Random& rng) {
    // The span also sets how far outside the range the out-of-range picks may go; the added 1.0
    // keeps that distance above zero even when min equals max.
    const double span = info.max_value - info.min_value;
    // Each of picks 0 to 3 has a 1 in 20 chance: NaN, an infinity, below the range and above it.
    // The other 16 of 20 fall in the range, which for stepped parameters reaches up to max + 1,
    // and clamping in kept_value brings those back to max.
    const uint32_t pick = rng.below(20);
    if (pick == 0) return NAN;
    if (pick == 1) return rng.chance(0.5) ? INFINITY : -INFINITY;
    if (pick == 2) return info.min_value - rng.uniform(0.0, span + 1.0);
    if (pick == 3) return info.max_value + rng.uniform(0.0, span + 1.0);
    return rng.uniform(info.min_value, info.max_value + (is_stepped(info) ? 1.0 : 0.0));
}

// The value a plug-in keeps for what a host sent: NaN changes nothing; others are limited to the
// range and, when stepped, rounded half away from zero. `narrow`: in 32 bits, as our plug-in
// keeps its values; a plug-in may keep them in 64.
double kept_value(const clap_param_info_t& info, double sent, double before, bool narrow) {
    // A NaN leaves the previous value standing, so the expected value carries over from whatever
    // was kept before.
    if (std::isnan(sent)) return before;
    // The sent value is rounded to float first, then clamped and rounded as a double. An infinity
    // survives the cast and is then clamped to the range limit.
    if (narrow) return kept_value(info, static_cast<float>(sent), before, false);
    double v =
        sent < info.min_value ? info.min_value : (sent > info.max_value ? info.max_value : sent);
    // std::round rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    if (is_stepped(info)) v = std::round(v);
    return v;
}

// Bit-exact, so a NaN or a -0 that changes is noticed.
using engine::same_bits;

// Prints the time with two decimals through format_fixed, followed by " s".
std::string seconds_text(double seconds) { return format_fixed(seconds, 2) + " s"; }

// A stereo output port with guard samples behind the block.
class StereoOutput {
public:
    // Each channel holds max_frames + GUARD samples, so even the longest block leaves GUARD
    // sentinel samples behind it; for shorter blocks, every sample past the block is checked.
    explicit StereoOutput(uint32_t max_frames)
        : left_(max_frames + GUARD), right_(max_frames + GUARD), max_frames_(max_frames) {
        // port_.data32 points at pointers_, which belongs to this object, so the port stays valid
        // only at this object's own address; Player holds it by value for its whole life.
        pointers_[0] = left_.data();
        pointers_[1] = right_.data();
        port_.data32 = pointers_;
        // Only 32-bit channels are set up; data64 stays null from the zeroed port.
        port_.channel_count = 2;
    }
    clap_audio_buffer_t* port() { return &port_; }
    uint32_t max_frames() const { return max_frames_; }
    const std::vector<float>& left() const { return left_; }
    const std::vector<float>& right() const { return right_; }

    // Fills the block and its guard with the sentinel before a block.
    void arm() {
        // The whole vector is filled, block included, so any sample the plug-in leaves unwritten
        // still holds the sentinel and is checked against the bound like any other.
        std::fill(left_.begin(), left_.end(), SENTINEL);
        std::fill(right_.begin(), right_.end(), SENTINEL);
    }

private:
    std::vector<float> left_, right_;
    float* pointers_[2];
    clap_audio_buffer_t port_{};
    // Checked in play() before the plug-in is called, so a longer block never reaches process.
    uint32_t max_frames_;
};

struct BlockStats {
    // The largest absolute sample in either channel across the block's frames.
    float peak = 0.0f;
    // Frames at the end of the block no larger than the quiet level asked for, in both channels
    // (exact zeros for a level of 0).
    uint32_t trailing_quiet = 0;
};

// Plays blocks through one active plug-in. Audio thread.
class Player {
public:
    // Capacity is reserved ahead as a number of events plus bytes measured in parameter-value
    // events: 512 for input and 4096 for output.
    Player(const HostedPlugin& plugin, uint32_t max_frames) : plugin_(plugin), output_(max_frames) {
        in_.reserve(512, 512 * sizeof(clap_event_param_value_t));
        out_.reserve(4096, 4096 * sizeof(clap_event_param_value_t));
    }

    // Lets a caller push events straight into the next block's list, as check_param_values does
    // through queue_values.
    InputEventList& events() { return in_; }
    // The count of frames played since this Player was made; it also serves as steady_time.
    uint64_t position() const { return position_; }

    // One block with the events given since the last; every sample must be finite and within
    // `bound`, and nothing behind the block may change.
    BlockStats play(uint32_t frames, float bound, float quiet = 0.0f) {
        // Rejects a block longer than the output can hold, before the plug-in is ever called.
        if (frames > output_.max_frames()) fail("a block longer than the activation allows");
        // Events are pushed in any order (note offs at their end times, random parameter times),
        // and CLAP expects input events in time order.
        in_.sort_by_time();
        output_.arm();
        // Output events are collected but never read here; clearing keeps one block's events from
        // piling onto the next.
        out_.clear();
        // Zeroed, so there are no audio inputs and no transport.
        clap_process_t process{};
        process.steady_time = static_cast<int64_t>(position_);
        process.frames_count = frames;
        process.audio_outputs = output_.port();
        process.audio_outputs_count = 1;
        process.in_events = in_.clap();
        process.out_events = out_.clap();
        const clap_plugin_t* p = plugin_.plugin();
        // Only CLAP_PROCESS_ERROR fails the block; continue, sleep and tail statuses are all
        // accepted.
        const clap_process_status status = p->process(p, &process);
        if (status == CLAP_PROCESS_ERROR)
            fail("process failed at frame " + std::to_string(position_));
        BlockStats stats;
        for (const std::vector<float>* channel : {&output_.left(), &output_.right()}) {
            const std::vector<float>& c = *channel;
            for (uint32_t i = 0; i < frames; ++i) {
                // The first sample that is NaN, infinite or louder than the bound fails the block,
                // and the message gives its absolute frame, position_ + i.
                if (!std::isfinite(c[i]) || std::fabs(c[i]) > bound) {
                    fail("sample " + format_number(c[i]) + " at frame " +
                         std::to_string(position_ + i) + " (bound " + format_number(bound) + ")");
                }
                stats.peak = std::max(stats.peak, std::fabs(c[i]));
            }
            // Everything from the end of the block to the end of the vector must still hold the
            // sentinel.
            for (size_t i = frames; i < c.size(); ++i) {
                // Compares raw bytes, so a changed bit pattern counts even where a float
                // comparison would call the values equal.
                if (std::memcmp(&c[i], &SENTINEL, sizeof(float)) != 0)
                    fail("the plug-in wrote behind the block at frame " +
                         std::to_string(position_));
            }
        }
        // Counts backwards from the last frame while both channels are at or below quiet. For
        // example, with 1024 frames where only the last 100 are quiet in both channels, n is 100;
        // a fully quiet block gives n = frames. A quiet level of 0 accepts only zeros, including
        // -0.
        uint32_t n = 0;
        while (n < frames && std::fabs(output_.left()[frames - 1 - n]) <= quiet &&
               std::fabs(output_.right()[frames - 1 - n]) <= quiet)
            ++n;
        stats.trailing_quiet = n;
        // The position moves on only after the checks, so a failure reports the frame where this
        // block began.
        position_ += frames;
        // Each pushed event reaches exactly one block.
        in_.clear();
        return stats;
    }

    // Times are frame offsets within the next block played.
    void note(uint16_t type, uint32_t time, int16_t key, double velocity) {
        in_.push_event(make_note_event(type, time, key, velocity));
    }
    void midi(uint32_t time, uint8_t status, uint8_t d1, uint8_t d2) {
        // Raw MIDI events always go out on port 0.
        in_.push_event(make_midi_event(time, 0, status, d1, d2));
    }
    void param(uint32_t time, clap_id id, double value) {
        in_.push_event(make_param_value_event(time, id, value));
    }

private:
    // A reference, so the hosted plug-in must outlive the Player; every caller makes the Player
    // inside an AudioThread body that ends before the plug-in goes.
    const HostedPlugin& plugin_;
    StereoOutput output_;
    InputEventList in_;
    OutputEventList out_;
    uint64_t position_ = 0;
};

// Runs `body` on an audio thread of its own, between start_processing and stop_processing,
// then `ended` (which must not throw) as the thread's last act. join() hands back what the body
// threw.
class AudioThread {
public:
    // The thread starts inside the member initialiser. error_ is declared before thread_, so it is
    // already constructed when the thread may write it.
    template <class Body>
    AudioThread(HostedPlugin& plugin, Body body, std::function<void()> ended = {})
        : thread_([this, &plugin, body = std::move(body), ended = std::move(ended)]() mutable {
              try {
                  // The scope lives for the try block only, so it has ended before ended() runs.
                  FakeHost::AudioThreadScope scope(plugin.host());
                  const clap_plugin_t* p = plugin.plugin();
                  // When start_processing fails, stop_processing is not called, and the failure
                  // goes to error_.
                  if (!p->start_processing(p)) fail("start_processing failed");
                  try {
                      body();
                  } catch (...) {
                      p->stop_processing(p);
                      throw;
                  }
                  p->stop_processing(p);
              } catch (...) {
                  // Catches anything, not only std exceptions, for join() to rethrow on the
                  // calling thread.
                  error_ = std::current_exception();
              }
              // Runs whether the body succeeded or failed, after processing has stopped; in
              // run_checks it tells the queue that stream k is done.
              if (ended) ended();
          }) {}
    ~AudioThread() {
        // Joins when join() was never reached, for example when an earlier join in the same scope
        // threw; any error stored here is then dropped.
        if (thread_.joinable()) thread_.join();
    }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    void join() {
        thread_.join();
        // Rethrows the body's exception on the caller's thread, so a check fails as if the body
        // had thrown there.
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::exception_ptr error_;
    std::thread thread_;
};

// A few held notes that come and go over the blocks.
void play_notes_for(Player& player, Random& rng, uint32_t blocks, uint32_t frames, float bound,
                    float* peak) {
    // Keys in the order they started; at most 6 are held at once, and the oldest is released
    // first.
    std::vector<int16_t> held;
    for (uint32_t b = 0; b < blocks; ++b) {
        // In each block, a note starts with a 30% chance while fewer than 6 are held, on keys 36
        // to 95 with velocity 0.2 to 1.0, at a random frame.
        if (rng.chance(0.3) && held.size() < 6) {
            const auto key = static_cast<int16_t>(36 + rng.below(60));
            player.note(CLAP_EVENT_NOTE_ON, rng.below(frames), key, rng.uniform(0.2, 1.0));
            held.push_back(key);
        }
        // With a 20% chance, the oldest held key gets a note off at a random frame in the block.
        if (rng.chance(0.2) && !held.empty()) {
            player.note(CLAP_EVENT_NOTE_OFF, rng.below(frames), held.front(), 0.5);
            held.erase(held.begin());
        }
        *peak = std::max(*peak, player.play(frames, bound).peak);
    }
}

// ---- the checks ----

std::string check_lifecycle(const std::shared_ptr<ClapModule>& module, Random& rng) {
    // Only the module's first descriptor is checked.
    const clap_plugin_factory_t& factory = module->factory();
    const char* id = module->descriptor(0)->id;
    // Each cycle gets a fresh FakeHost, so a log entry is tied to that single create and destroy.
    for (int i = 0; i < 100; ++i) {
        FakeHost host(quiet_host());
        const clap_plugin_t* p = factory.create_plugin(&factory, host.clap(), id);
        if (p == nullptr) fail("create_plugin failed in cycle " + std::to_string(i + 1));
        p->destroy(p);
        require_clean_log(host, "in a create and destroy without init");
    }
    // Each HostedPlugin lives for one iteration, so making and tearing down an instance repeats
    // 100 times.
    for (int i = 0; i < 100; ++i) {
        HostedPlugin plugin(module, quiet_host());
        require_clean_log(plugin.host(), "in a create, init and destroy");
    }
    for (int i = 0; i < 30; ++i) {
        HostedPlugin plugin(module, quiet_host());
        // Rates cycle through all four, with blocks of 1 to 1024 frames.
        plugin.activate(RATES[i % 4], 1, 1024);
        AudioThread audio(plugin, [&] {
            Player player(plugin, 1024);
            // One note on a key from 48 to 71, then a single block of 1 to 1024 frames.
            player.note(CLAP_EVENT_NOTE_ON, 0, static_cast<int16_t>(48 + rng.below(24)), 0.8);
            player.play(1 + rng.below(1024), CHECK_SAMPLE_BOUND);
        });
        // Joining first means processing has stopped on the audio thread before the main thread
        // deactivates.
        audio.join();
        plugin.deactivate();
        require_clean_log(plugin.host(), "around an activation");
    }
    HostedPlugin plugin(module, quiet_host());
    for (int i = 0; i < 20; ++i) {
        // The minimum block is 1 to 64 frames and the maximum 64 to 8191, since below(8128) gives
        // 0 to 8127.
        plugin.activate(RATES[i % 4], 1 + rng.below(64), 64 + rng.below(MAX_BLOCK - 64));
        plugin.deactivate();
    }
    require_clean_log(plugin.host(), "in repeated activations");
    return "100 without init, 100 with init, 30 with an activation and a block, "
           "20 activations of one instance";
}

std::string check_rates(const std::shared_ptr<ClapModule>& module, Random& rng) {
    // Eighteen lengths: the extremes, odd sizes and neighbours of powers of two. 8192 appears
    // twice in a row, and the list ends with a single frame after the largest blocks.
    const std::vector<uint32_t> fixed = {1,   2,    3,    7,    31,   64,   100,  255,  256,
                                         257, 1000, 1024, 4095, 4096, 8191, 8192, 8192, 1};
    constexpr uint32_t RANDOM_LENGTHS = 100;
    for (double rate : RATES) {
        HostedPlugin plugin(module, quiet_host());
        // One activation allows every length from 1 to MAX_BLOCK, so all 118 lengths play without
        // reactivating.
        plugin.activate(rate, 1, MAX_BLOCK);
        float peak = 0.0f;
        AudioThread audio(plugin, [&] {
            Player player(plugin, MAX_BLOCK);
            std::vector<uint32_t> lengths = fixed;
            for (uint32_t i = 0; i < RANDOM_LENGTHS; ++i)
                lengths.push_back(1 + rng.below(MAX_BLOCK));
            // Key 60 starts at frame 0 and is never released, so some sound is expected at every
            // rate.
            player.note(CLAP_EVENT_NOTE_ON, 0, 60, 0.9);
            for (uint32_t frames : lengths) {
                // In each block, with a 30% chance, an on or an off for a random key from 36 to
                // 95; offs may name keys that are not held.
                if (rng.chance(0.3))
                    player.note(rng.chance(0.5) ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF,
                                rng.below(frames), static_cast<int16_t>(36 + rng.below(60)), 0.7);
                peak = std::max(peak, player.play(frames, CHECK_SAMPLE_BOUND).peak);
            }
        });
        audio.join();
        plugin.deactivate();
        // A rate at which every sample stays at zero fails the check.
        if (peak == 0.0f) fail("no sound at " + format_number(rate) + " Hz");
        // Again at the same rate, with one fixed block length.
        plugin.activate(rate, MAX_BLOCK, MAX_BLOCK);
        AudioThread again(plugin, [&] {
            Player player(plugin, MAX_BLOCK);
            float again_peak = 0.0f;
            play_notes_for(player, rng, 12, MAX_BLOCK, CHECK_SAMPLE_BOUND, &again_peak);
        });
        again.join();
        plugin.deactivate();
        // Covers both activations at this rate.
        require_clean_log(plugin.host(), "at " + format_number(rate) + " Hz");
    }
    return "44100, 48000, 96000 and 192000 Hz; blocks of 1 to 8192 frames, " +
           std::to_string(fixed.size() + RANDOM_LENGTHS) + " lengths in one activation";
}

// The seed comes from the caller, so both threads draw the same sequence and send the same notes
// to two instances.
std::string check_two_threads(const std::shared_ptr<ClapModule>& module, uint64_t seed) {
    constexpr uint32_t BLOCKS = 400;
    HostedPlugin a(module, quiet_host());
    HostedPlugin b(module, quiet_host());
    // The two instances share nothing but the module, and each has its own host and log.
    a.activate(STREAM_RATE, 1, 256);
    b.activate(STREAM_RATE, 1, 256);
    float peak_a = 0.0f, peak_b = 0.0f;
    {
        // Both threads start before either is joined, so the two instances process at the same
        // time.
        AudioThread first(a, [&] {
            Random rng(seed);
            Player player(a, 256);
            play_notes_for(player, rng, BLOCKS, 256, CHECK_SAMPLE_BOUND, &peak_a);
        });
        AudioThread second(b, [&] {
            Random rng(seed);
            Player player(b, 256);
            play_notes_for(player, rng, BLOCKS, 256, CHECK_SAMPLE_BOUND, &peak_b);
        });
        // If the first join throws, the second thread is still joined by its destructor as the
        // block unwinds.
        first.join();
        second.join();
    }
    a.deactivate();
    b.deactivate();
    require_clean_log(a.host(), "on the first thread");
    require_clean_log(b.host(), "on the second thread");
    // Since both threads play identical notes, either instance staying silent fails the check.
    if (peak_a == 0.0f || peak_b == 0.0f) fail("an instance stayed silent");
    return "two instances, " + std::to_string(BLOCKS) + " blocks of 256 frames each, at once";
}

// Where two records first differ.
std::string difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Stops at the first unequal byte or at the end of the shorter record. For example, records of
    // 10 and 12 bytes that match for 10 bytes are reported as differing from byte 10.
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "records of " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           " bytes differ from byte " + std::to_string(i);
}

// Gives one in-range value for every parameter, drawn in the order param_infos returns them.
std::vector<ParamSetting> random_settings(const HostedPlugin& plugin, Random& rng) {
    std::vector<ParamSetting> settings;
    for (const clap_param_info_t& info : plugin.param_infos())
        settings.push_back({info.id, random_plain(info, rng)});
    return settings;
}

std::string check_state_roundtrip(const std::shared_ptr<ClapModule>& module, Random& rng) {
    size_t record_size = 0;
    // Two rounds: first with random values, then with the defaults of an instance left untouched.
    for (bool random_values : {true, false}) {
        HostedPlugin first(module, quiet_host());
        if (random_values) first.apply_settings(random_settings(first, rng));
        // The 7 here and the 13 in the load are the piece sizes the summary names, so saving and
        // loading see different chunking.
        const std::vector<uint8_t> saved = first.save_state(7);
        HostedPlugin second(module, quiet_host());
        second.load_state(saved, 13);
        const std::vector<uint8_t> again = second.save_state();
        // The reloaded instance must save exactly the same bytes.
        if (again != saved) fail(difference(saved, again));
        for (const clap_param_info_t& info : first.param_infos()) {
            const auto a = first.param_value(info.id);
            const auto b = second.param_value(info.id);
            // A missing value on either side fails too, and shows as NaN in the message.
            if (!a || !b || !same_bits(*a, *b))
                fail(param_name(info) + " reads " + format_number(b.value_or(NAN)) +
                     " after the load, not " + format_number(a.value_or(NAN)));
        }
        // Saving while active gives the same record.
        first.activate(STREAM_RATE, 1, 256);
        // Saving while active must give the same bytes as saving while inactive.
        if (first.save_state() != saved) fail("an active instance saves another record");
        first.deactivate();
        require_clean_log(first.host(), "in a save");
        require_clean_log(second.host(), "in a load");
        // Keeps the size from the last round, the one with default values.
        record_size = saved.size();
    }
    return std::to_string(record_size) +
           "-byte records of random and of default values, in 7- and 13-byte pieces";
}

std::string check_bad_states(const std::shared_ptr<ClapModule>& module, Random& rng,
                             const CheckProfile& profile) {
    HostedPlugin plugin(module, quiet_host());
    // Random values, so a refused load that resets to defaults is caught by the comparison with
    // before.
    plugin.apply_settings(random_settings(plugin, rng));
    const std::vector<uint8_t> before = plugin.save_state();
    // The extension is called directly here, because a refusal needs load's own boolean result.
    const clap_plugin_state_t* state = plugin.state();

    uint32_t refused = 0;
    // A record the plug-in refuses must leave its state as it was.
    const auto expect_refused = [&](const std::vector<uint8_t>& bytes, const std::string& what,
                                    uint64_t fail_after = UINT64_MAX) {
        MemoryIStream stream(bytes, UNLIMITED_CHUNK);
        // UINT64_MAX is the value used when no failure point is asked for.
        stream.fail_after(fail_after);
        // Accepting any of these records fails the check.
        if (state->load(plugin.plugin(), stream.clap())) fail(what + " was accepted");
        const std::vector<uint8_t> now = plugin.save_state();
        // After each refusal, the instance must still save the record it had before.
        if (now != before) fail(what + " changed the state: " + difference(before, now));
        ++refused;
    };
    // A record in the plug-in's own format, as far as the profile describes it.
    const auto with_header = [&](uint32_t version, uint32_t count, std::vector<uint8_t> tail) {
        // Magic bytes, then version and count as 4-byte little-endian words. For example, a count
        // of 0xFFFFFFFF adds FF FF FF FF, and version 1 adds 01 00 00 00.
        std::vector<uint8_t> bytes(profile.record_magic.begin(), profile.record_magic.end());
        for (uint32_t word : {version, count})
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };

    expect_refused({}, "an empty record");
    // Random bytes of nine sizes, each expected to be refused.
    for (size_t size : {1u, 3u, 4u, 11u, 12u, 13u, 100u, 956u, 4096u})
        expect_refused(rng.bytes(size), std::to_string(size) + " random bytes");
    expect_refused(rng.bytes(MIB), "1 MiB of random bytes");
    // The header-shaped records are tried only when the profile gives the format's magic.
    if (!profile.record_magic.empty()) {
        const uint32_t version = profile.record_version;
        // The count field takes its largest value, followed by random bytes 1 MiB less 12 long.
        expect_refused(with_header(version, 0xFFFFFFFFu, rng.bytes(MIB - 12)),
                       "a 1 MiB record claiming 2^32 - 1 entries");
        expect_refused(with_header(version, 131070, rng.bytes(MIB - 12)),
                       "a 1 MiB record with random entries and no room for its pairs");
        // A version one above the profile's, and version 0, both with no entries.
        expect_refused(with_header(version + 1, 0, {}), "a record of a newer version");
        expect_refused(with_header(0, 0, {}), "a record of version 0");
    }
    // Cuts at fixed small sizes, at half and at one byte short; any cut not shorter than the
    // record is skipped. For example, a 300-byte record is tried at 4, 8, 11, 12, 20, 150 and 299
    // bytes.
    for (size_t cut : {size_t{4}, size_t{8}, size_t{11}, size_t{12}, size_t{20}, before.size() / 2,
                       before.size() - 1})
        if (cut < before.size())
            expect_refused(std::vector<uint8_t>(before.begin(),
                                                before.begin() + static_cast<std::ptrdiff_t>(cut)),
                           "the record cut to " + std::to_string(cut) + " bytes");
    // The whole, valid record, but through a stream whose failure point is half its size.
    expect_refused(before, "a stream that fails halfway", before.size() / 2);

    // Bytes after the record are ignored, and reads of one byte are enough.
    std::vector<uint8_t> padded = before;
    const std::vector<uint8_t> tail = rng.bytes(MIB);
    padded.insert(padded.end(), tail.begin(), tail.end());
    plugin.load_state(padded);
    // A megabyte of random bytes after a valid record must load the same state.
    if (plugin.save_state() != before) fail("1 MiB behind a record changed what it loads");
    plugin.load_state(before, 1);
    if (plugin.save_state() != before) fail("a record read one byte at a time loads otherwise");

    // And the instance still plays.
    plugin.activate(STREAM_RATE, 1, 512);
    AudioThread audio(plugin, [&] {
        Player player(plugin, 512);
        float peak = 0.0f;
        play_notes_for(player, rng, 40, 512, CHECK_SAMPLE_BOUND, &peak);
    });
    audio.join();
    plugin.deactivate();
    // With a magic, the count of refused records is 1 + 9 + 1 + 4, plus the cuts shorter than the
    // record, plus 1 for the failing stream.
    return std::to_string(refused) +
           " refused without a change (empty, random, 1 MiB, truncated, " +
           (profile.record_magic.empty() ? "" : "other versions, ") +
           "a failing stream); 1 MiB behind a record and 1-byte reads load";
}

std::string check_param_values(const std::shared_ptr<ClapModule>& module, Random& rng) {
    HostedPlugin plugin(module, quiet_host());
    const std::vector<clap_param_info_t> infos = plugin.param_infos();
    // With no parameters, the check passes with nothing to test.
    if (infos.empty()) return "no parameters";
    // What the values must read: kept in 32 bits, or in 64.
    std::vector<double> narrow, wide;
    // Both expectations start at the defaults, since the instance is fresh and nothing has been
    // set.
    for (const clap_param_info_t& info : infos) narrow.push_back(info.default_value);
    wide = narrow;

    // Some parameters at random times; the expected values follow in time order.
    const auto queue_values = [&](InputEventList& list, uint32_t frames) {
        // Twelve events at random frames on random parameters; the same parameter may be picked
        // more than once.
        std::vector<std::pair<uint32_t, size_t>> picks;
        for (int k = 0; k < 12; ++k)
            picks.emplace_back(rng.below(frames), rng.below(static_cast<uint32_t>(infos.size())));
        // A stable sort keeps events at the same frame in the order they were drawn, which is the
        // order the expected values are updated below.
        std::stable_sort(picks.begin(), picks.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        for (const auto& [time, index] : picks) {
            const double sent = random_host_value(infos[index], rng);
            list.push_event(make_param_value_event(time, infos[index].id, sent));
            // Both expectations follow each event, so a plug-in may store its values in either
            // width.
            narrow[index] = kept_value(infos[index], sent, narrow[index], true);
            wide[index] = kept_value(infos[index], sent, wide[index], false);
        }
    };
    const auto compare = [&](const std::string& when) {
        for (size_t i = 0; i < infos.size(); ++i) {
            const auto value = plugin.param_value(infos[i].id);
            if (!value) fail(param_name(infos[i]) + " has no value " + when);
            // A value passes when its bits match either expectation; the message shows only the
            // 32-bit one.
            if (!same_bits(*value, narrow[i]) && !same_bits(*value, wide[i]))
                fail(param_name(infos[i]) + " reads " + format_number(*value) + " " + when +
                     ", not " + format_number(narrow[i]));
        }
    };

    // With one frame, every event is at time 0.
    constexpr int FLUSHES = 20;
    for (int round = 0; round < FLUSHES; ++round) {
        InputEventList in;
        OutputEventList out;
        queue_values(in, 1);
        plugin.flush_params(in, out);
        compare("after a flush while inactive");
    }

    constexpr uint32_t BLOCKS = 100;
    constexpr uint32_t ACTIVE_FLUSHES = 10;
    plugin.activate(STREAM_RATE, 1, 1024);
    AudioThread audio(plugin, [&] {
        Player player(plugin, 1024);
        for (uint32_t b = 0; b < BLOCKS; ++b) {
            // Blocks of 1 to 1024 frames.
            const uint32_t frames = 1 + rng.below(1024);
            // The parameter events go into the block about to play, so processing applies them in
            // time order.
            queue_values(player.events(), frames);
            if (rng.chance(0.2)) player.note(CLAP_EVENT_NOTE_ON, rng.below(frames), 60, 0.8);
            // Loudness is not the point here: only finite samples are asked for.
            player.play(frames, INFINITY);
            // Blocks 0, 10, 20 and so on up to 90 are each followed by a flush on the audio
            // thread, giving 10 in all.
            if (b % (BLOCKS / ACTIVE_FLUSHES) == 0) {
                InputEventList in;
                OutputEventList out;
                queue_values(in, 1);
                // The flush goes straight to the extension on the audio thread, between blocks.
                plugin.params()->flush(plugin.plugin(), in.clap(), out.clap());
            }
        }
    });
    audio.join();
    // Checked only after the join, from the main thread, once processing has stopped.
    compare("after processing");
    plugin.deactivate();
    compare("after deactivation");
    require_clean_log(plugin.host(), "while values were set");
    return std::to_string(FLUSHES) + " flushes while inactive, " + std::to_string(BLOCKS) +
           " blocks and " + std::to_string(ACTIVE_FLUSHES) +
           " flushes while active, with NaN, infinite and out-of-range values";
}

std::string check_value_texts(const std::shared_ptr<ClapModule>& module, Random& rng) {
    HostedPlugin plugin(module, quiet_host());
    const std::vector<clap_param_info_t> infos = plugin.param_infos();
    size_t tried = 0;
    for (const clap_param_info_t& info : infos) {
        // Each parameter is tried at its min, max and default, plus 40 random in-range values.
        std::vector<double> values = {info.min_value, info.max_value, info.default_value};
        for (int k = 0; k < 40; ++k) values.push_back(random_plain(info, rng));
        for (double value : values) {
            const std::string name = param_name(info);
            const auto text = plugin.value_text(info.id, value);
            if (!text) fail(name + ": no text for " + format_number(value));
            const auto back = plugin.text_value(info.id, *text);
            if (!back)
                fail(name + ": \"" + *text + "\" (for " + format_number(value) +
                     ") does not read back");
            // The comparison is written so that a NaN read back also fails the range check.
            if (!(*back >= info.min_value && *back <= info.max_value))
                fail(name + ": \"" + *text + "\" reads back as " + format_number(*back) +
                     ", outside the range");
            const auto again = plugin.value_text(info.id, *back);
            // The read-back value need not equal the original; only its text must match the first
            // text. A missing second text also counts as a mismatch.
            if (again != text)
                fail(name + ": " + format_number(value) + " reads \"" + *text +
                     "\", which reads back as " + format_number(*back) + ", which reads \"" +
                     again.value_or("") + "\"");
            ++tried;
        }
    }
    require_clean_log(plugin.host(), "in the value texts");
    return std::to_string(infos.size()) + " parameters, " + std::to_string(tried) +
           " values: each text reads back to a value with the same text";
}

// ---- random streams ----

struct StreamOutcome {
    // True when the stream passed; detail then holds the summary, and otherwise the reason it
    // failed.
    bool ok = false;
    std::string detail;
};

// A profile's rules, resolved against the plug-in: parameter ids and plain values.
struct StreamRules {
    // A sample bound that applies only when the patch meets its condition, if it has one.
    struct Bound {
        float limit;
        std::optional<ParamSetting> when;
    };
    // A parameter whose source keeps sounding: `floor` is the level the tail must settle to before
    // the source is turned down, and `word` names it in messages.
    struct Noise {
        std::string word;
        clap_id param;
        float floor;
        std::optional<ParamSetting> when;
    };
    // Parameter ids that streams never automate.
    std::vector<clap_id> kept;
    std::vector<Bound> bounds;
    std::vector<Noise> noises;
};

// Called at the start of run_checks, outside any try, so a profile naming an unknown parameter
// throws UsageError out of run_checks before any check runs.
StreamRules stream_rules(const std::shared_ptr<ClapModule>& module, const CheckProfile& profile) {
    StreamRules rules;
    if (profile.empty()) return rules;
    // A throwaway instance, used only to look up parameter names and resolve conditions.
    const HostedPlugin plugin(module, quiet_host());
    const auto param = [&](const std::string& name, const char* line) {
        const std::optional<clap_id> id = plugin.find_param(name);
        if (!id)
            throw UsageError(std::string("the profile's ") + line + " names no parameter \"" +
                             name + "\"");
        return *id;
    };
    const auto condition = [&](const std::string& when,
                               const char* line) -> std::optional<ParamSetting> {
        if (when.empty()) return std::nullopt;
        try {
            // The condition text is resolved as a one-item settings list, and the first setting is
            // kept.
            return resolve_settings(plugin, {when}).front();
        } catch (const UsageError& e) {
            // Adds which profile line the condition came from, then rethrows.
            throw UsageError(std::string("the profile's ") + line + " condition: " + e.what());
        }
    };
    for (const std::string& name : profile.kept) rules.kept.push_back(param(name, "keep"));
    for (const CheckBound& b : profile.bounds)
        rules.bounds.push_back({b.limit, condition(b.when, "bound")});
    for (const CheckNoise& n : profile.noises)
        rules.noises.push_back(
            {n.word, param(n.param, "noise"), n.floor, condition(n.when, "noise")});
    return rules;
}

// Parameters a stream automates: every automatable one but those the profile keeps (the output
// level controls, say, which keep the patch's values so that the bound measures runaways, not
// loudness).
bool automated(const clap_param_info_t& info, const StreamRules& rules) {
    if ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) == 0) return false;
    return std::find(rules.kept.begin(), rules.kept.end(), info.id) == rules.kept.end();
}

// Notes and automation for `seconds`, then every note ends and the automated parameters go back
// to the patch; the output must then reach exact zeros for a second. Audio thread.
StreamOutcome play_stream(const HostedPlugin& plugin, const std::vector<clap_param_info_t>& infos,
                          const std::vector<double>& patch_values, const StreamRules& rules,
                          double seconds, uint64_t seed) {
    Random rng(seed);
    Player player(plugin, STREAM_BLOCK);
    // Indexes into infos of the parameters this stream may automate.
    std::vector<size_t> lanes;
    for (size_t i = 0; i < infos.size(); ++i)
        if (automated(infos[i], rules)) lanes.push_back(i);
    // The patch's value of a parameter, and whether the patch meets a rule's condition.
    const auto index_of = [&](clap_id id) {
        for (size_t i = 0; i < infos.size(); ++i)
            if (infos[i].id == id) return i;
        // infos.size() stands for not found, and every caller checks for it.
        return infos.size();
    };
    const auto holds = [&](const std::optional<ParamSetting>& when) {
        if (!when) return true;
        const size_t i = index_of(when->id);
        // A condition holds when the patch's value is at least the condition's value; an unknown
        // parameter never holds.
        return i < infos.size() && patch_values[i] >= when->value;
    };
    float bound = CHECK_SAMPLE_BOUND;
    // The tightest limit among rules that hold, never looser than CHECK_SAMPLE_BOUND. For example,
    // an unconditional 2.0 and a met 0.5 give 0.5.
    for (const StreamRules::Bound& b : rules.bounds)
        if (holds(b.when)) bound = std::min(bound, b.limit);
    // A noise source that never stops: such a tail first settles at its floor, then, with the
    // source turned down, must end in exact zeros like any other.
    const StreamRules::Noise* noise = nullptr;
    const clap_param_info_t* noise_info = nullptr;
    // Only the first noise rule whose parameter is above its minimum in the patch and whose
    // condition holds is used.
    for (const StreamRules::Noise& n : rules.noises) {
        const size_t i = index_of(n.param);
        if (i < infos.size() && patch_values[i] > infos[i].min_value && holds(n.when)) {
            noise = &n;
            noise_info = &infos[i];
            break;
        }
    }

    struct Held {
        int16_t key;
        // The absolute frame at which the note is to be released.
        uint64_t end;
    };
    std::vector<Held> held;
    bool pedal = false;
    // For example, 10 s gives 480000 frames.
    const auto stream_frames = static_cast<uint64_t>(seconds * STREAM_RATE);
    float peak = 0.0f;
    while (player.position() < stream_frames) {
        // Blocks of 32 to 1024 frames, since below(993) gives 0 to 992, each cut short so the
        // stream ends exactly at stream_frames; the last block may be under 32.
        const auto frames = static_cast<uint32_t>(std::min<uint64_t>(
            32 + rng.below(STREAM_BLOCK - 31), stream_frames - player.position()));
        const double block_seconds = frames / STREAM_RATE;
        const uint64_t start = player.position();
        for (auto it = held.begin(); it != held.end();) {
            // Notes ending before this block ends get their off here, at their own frame, or at
            // frame 0 when that frame has already passed.
            if (it->end < start + frames) {
                player.note(CLAP_EVENT_NOTE_OFF,
                            static_cast<uint32_t>(std::max(it->end, start) - start), it->key,
                            rng.uniform(0.0, 1.0));
                it = held.erase(it);
            } else {
                ++it;
            }
        }
        // The chance scales with the block's length, giving about 4 new notes a second; a
        // 1024-frame block has about 0.085.
        if (rng.chance(4.0 * block_seconds)) {
            // At most 10 notes are held; the oldest is released at frame 0 to make room.
            if (held.size() >= 10) {
                player.note(CLAP_EVENT_NOTE_OFF, 0, held.front().key, 0.5);
                held.erase(held.begin());
            }
            // Keys 24 to 107.
            const auto key = static_cast<int16_t>(24 + rng.below(84));
            const uint32_t time = rng.below(frames);
            // One in five notes starts as a raw MIDI note on, channel 1, with velocity 1 to 127;
            // it is never 0, which in MIDI would mean a note off.
            if (rng.chance(0.2))
                player.midi(time, 0x90, static_cast<uint8_t>(key),
                            static_cast<uint8_t>(1 + rng.below(127)));
            else
                player.note(CLAP_EVENT_NOTE_ON, time, key, rng.uniform(0.05, 1.0));
            // Each note lasts 0.02 to 2.5 s from the frame where it began.
            held.push_back(
                {key, start + time + static_cast<uint64_t>(rng.uniform(0.02, 2.5) * STREAM_RATE)});
        }
        // Up to three automation events per block, each with chance 8 × block_seconds, giving
        // about 24 a second.
        for (int k = 0; k < 3; ++k) {
            if (!lanes.empty() && rng.chance(8.0 * block_seconds)) {
                const clap_param_info_t& info =
                    infos[lanes[rng.below(static_cast<uint32_t>(lanes.size()))]];
                player.param(rng.below(frames), info.id, random_plain(info, rng));
            }
        }
        if (rng.chance(2.0 * block_seconds)) {
            // A 14-bit bend sent as low and high 7-bit bytes; for example 8192 gives 0x00 and
            // 0x40, the centre sent at the end.
            const uint32_t bend = rng.below(16384);
            player.midi(rng.below(frames), 0xE0, static_cast<uint8_t>(bend & 0x7F),
                        static_cast<uint8_t>(bend >> 7));
        }
        if (rng.chance(0.2 * block_seconds)) {
            // The sustain pedal, controller 64, toggles about once every five seconds.
            pedal = !pedal;
            player.midi(rng.below(frames), 0xB0, 64, pedal ? 127 : 0);
        }
        peak = std::max(peak, player.play(frames, bound).peak);
    }
    // The end: notes off, pedal up, bend centred, the lanes back at the patch's values.
    for (const Held& h : held) player.note(CLAP_EVENT_NOTE_OFF, 0, h.key, 0.5);
    player.midi(0, 0xB0, 64, 0);
    player.midi(0, 0xE0, 0x00, 0x40);
    for (size_t i : lanes) player.param(0, infos[i].id, patch_values[i]);

    const uint64_t end = player.position();
    // One second of quiet is needed, and the tail may run at most CHECK_MAX_TAIL_SECONDS.
    const auto need = static_cast<uint64_t>(STREAM_RATE);
    const auto limit = static_cast<uint64_t>(CHECK_MAX_TAIL_SECONDS * STREAM_RATE);
    // Plays until a whole second stays at or below `quiet`: the seconds from `from` until that
    // second began, or nothing past the tail limit.
    const auto settle = [&](float quiet, uint64_t from) -> std::optional<double> {
        uint64_t run = 0;
        while (run < need) {
            // Checked before each block, so a tail is abandoned once the limit has passed since
            // `from`.
            if (player.position() - from >= limit) return std::nullopt;
            const BlockStats stats = player.play(STREAM_BLOCK, bound, quiet);
            peak = std::max(peak, stats.peak);
            run = stats.trailing_quiet == STREAM_BLOCK ? run + STREAM_BLOCK : stats.trailing_quiet;
        }
        return static_cast<double>(player.position() - run - from) / STREAM_RATE;
    };
    const std::string after_limit = seconds_text(CHECK_MAX_TAIL_SECONDS);
    const std::string last = noise != nullptr ? noise->word : "note";
    std::string noise_text;
    // Silence is counted from the last note, or, with a noise source, from the moment that source
    // is turned down.
    uint64_t silence_from = end;
    if (noise != nullptr) {
        const auto floor = settle(noise->floor, end);
        if (!floor)
            return {false, "not down to the " + noise->word + " floor (" +
                               format_number(noise->floor) + ") " + after_limit +
                               " after the last note"};
        noise_text = "the " + noise->word + " floor (below " + format_number(noise->floor) + ") " +
                     seconds_text(*floor) + " after the last note, ";
        // The noise parameter drops to its minimum at the start of the next block played.
        player.param(0, noise_info->id, noise_info->min_value);
        silence_from = player.position();
    }
    // Exact zeros are required, not just a low level.
    const auto silent = settle(0.0f, silence_from);
    if (!silent)
        return {false,
                noise_text + "not at exact zeros " + after_limit + " after the last " + last};
    return {true, seconds_text(seconds) + ", peak " + format_fixed(peak, 3) + " (bound " +
                      format_number(bound) + "), " + noise_text + "exact zeros " +
                      seconds_text(*silent) + " after the last " + last};
}

uint32_t stream_jobs(uint32_t asked) {
    // A positive request wins; otherwise the count of CPUs this process may run on, where Linux
    // reports it.
    if (asked > 0) return asked;
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    // hardware_concurrency may return 0, so at least one job is kept.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

double CheckRandom::uniform(double a, double b) {
    // Returns a when a equals b, when a exceeds b, and when either is NaN.
    if (!(a < b)) return a;
    // The top 53 bits, scaled by 2^-53, give a value in [0, 1).
    const double unit = static_cast<double>(next() >> 11) * 0x1p-53;
    const double x = a + (b - a) * unit;
    // The sum can round up to b.
    return x < b ? x : std::nextafter(b, a);
}

uint32_t CheckRandom::below(uint32_t n) {
    if (n == 0) return 0;
    // Draws below 2^64 mod n would make the low results likelier: they are drawn again.
    const uint64_t wide = n;
    // With unsigned wrap, skip is 2^64 mod n. For example, with n = 3, skip is 1: only x = 0 is
    // redrawn, leaving a count of values divisible by 3. With n = 0, the result is 0.
    const uint64_t skip = (0 - wide) % wide;
    uint64_t x = next();
    while (x < skip) x = next();
    return static_cast<uint32_t>(x % wide);
}

std::vector<uint8_t> CheckRandom::bytes(size_t n) {
    std::vector<uint8_t> out(n);
    // One byte() draw per element, in order.
    for (uint8_t& b : out) b = byte();
    return out;
}

std::string check_line_text(const CheckLine& line) {
    // "ok   " is padded to the width of "FAIL " so the names line up.
    return std::string(line.ok ? "ok   " : "FAIL ") + line.name + ": " + line.detail;
}

std::vector<CheckLine> run_checks(const std::shared_ptr<ClapModule>& module,
                                  const CheckSettings& settings, const CheckReport& report) {
    // Resolved before any check, so a bad profile stops the run at once.
    const StreamRules rules = stream_rules(module, settings.profile);
    std::vector<CheckLine> lines;
    const auto add = [&](CheckLine line) {
        // The report callback sees each line as it is added, in the same order as the returned
        // list.
        if (report) report(line);
        lines.push_back(std::move(line));
    };
    // One master generator: each check and each stream takes its own seed from it in a fixed
    // order, so how many draws one check makes does not change the next check's draws.
    Random seeds(settings.seed);
    using Body = std::function<std::string(const std::shared_ptr<ClapModule>&, Random&)>;
    struct Check {
        const char* name;
        Body body;
    };
    // A fixed order; this order is also the order of the seeds and of the lines.
    const Check checks[] = {
        {"life cycle", check_lifecycle},
        {"rates and block sizes", check_rates},
        {"two threads", [](const std::shared_ptr<ClapModule>& m,
                           Random& r) { return check_two_threads(m, r.next()); }},
        {"state round trip", check_state_roundtrip},
        {"bad state records",
         [&settings](const std::shared_ptr<ClapModule>& m, Random& r) {
             return check_bad_states(m, r, settings.profile);
         }},
        {"parameter values", check_param_values},
        {"value texts", check_value_texts},
    };
    // Any exception becomes a FAIL line, and the next check still runs.
    for (const Check& check : checks) {
        Random rng(seeds.next());
        try {
            add({true, check.name, check.body(module, rng)});
        } catch (const std::exception& e) {
            add({false, check.name, e.what()});
        }
    }

    std::vector<CheckPatch> patches = settings.patches;
    // With no patches given, one stream plays with no settings applied.
    if (patches.empty()) patches.push_back({"default sound", {}});
    // Seeds in patch order, whatever order the streams end in.
    std::vector<uint64_t> stream_seeds(patches.size());
    // Drawn after all seven checks have taken theirs.
    for (uint64_t& seed : stream_seeds) seed = seeds.next();
    // Lines in patch order: each one waits for those before it.
    std::vector<std::optional<CheckLine>> ended(patches.size());
    size_t reported = 0;
    // Stores the line, then adds every consecutive finished line from the first unreported one.
    // For example, with streams 0 to 2, if 2 ends first it waits; when 0 ends it is added; when 1
    // ends, 1 and 2 are added.
    const auto end_stream = [&](size_t k, bool ok, std::string detail) {
        ended[k] = CheckLine{ok, "stream \"" + patches[k].name + "\"", std::move(detail)};
        while (reported < ended.size() && ended[reported]) add(std::move(*ended[reported++]));
    };

    // Each stream's plug-in is set up and taken down here, on the main thread, and plays on an
    // audio thread of its own. The queue outlives the streams, whose threads report to it.
    WorkQueue queue;
    struct Stream {
        // Held by pointer, since the audio thread's body refers to it by reference.
        std::unique_ptr<HostedPlugin> plugin;
        std::vector<clap_param_info_t> infos;
        std::vector<double> values;
        StreamOutcome outcome;
        std::unique_ptr<AudioThread> thread;
    };
    std::vector<std::unique_ptr<Stream>> streams(patches.size());
    // Sets up instance k, records its parameter values after the patch as the values to return to,
    // activates, and starts its audio thread. Returns false after reporting the failure when any
    // step throws.
    const auto start = [&](size_t k) {
        try {
            auto stream = std::make_unique<Stream>();
            Stream& s = *stream;
            s.plugin = std::make_unique<HostedPlugin>(module, quiet_host());
            s.plugin->apply_settings(patches[k].settings);
            s.infos = s.plugin->param_infos();
            for (const clap_param_info_t& info : s.infos)
                s.values.push_back(s.plugin->param_value(info.id).value_or(info.default_value));
            s.plugin->activate(STREAM_RATE, 1, STREAM_BLOCK);
            const uint64_t seed = stream_seeds[k];
            // The Stream is on the heap, so the reference captured as s stays valid when the
            // pointer moves into streams[k].
            s.thread = std::make_unique<AudioThread>(
                *s.plugin,
                [&s, &settings, &rules, seed] {
                    s.outcome = play_stream(*s.plugin, s.infos, s.values, rules,
                                            settings.stream_seconds, seed);
                },
                [&queue, k] { queue.done(k); });
            streams[k] = std::move(stream);
            return true;
        } catch (const std::exception& e) {
            end_stream(k, false, e.what());
            return false;
        }
    };
    // Joins the thread, rethrowing a failure from inside the stream, then deactivates and checks
    // the log; any exception becomes the stream's failed line.
    const auto finish = [&](size_t k) {
        if (!streams[k]) return;  // it never started, and said why
        Stream& s = *streams[k];
        try {
            s.thread->join();
            s.plugin->deactivate();
            require_clean_log(s.plugin->host(), "in the stream");
            end_stream(k, s.outcome.ok, s.outcome.detail);
        } catch (const std::exception& e) {
            end_stream(k, false, e.what());
        }
        // Frees the instance and its thread as soon as the stream is reported, rather than at the
        // end of the run.
        streams[k].reset();
    };
    // Hands the queue the stream count, the number of jobs, and the start and finish steps.
    queue.run(patches.size(), stream_jobs(settings.jobs), start, finish);
    // The check lines come first, in the fixed order, followed by the stream lines in patch order.
    return lines;
}

}  // namespace polymobbet::host
