/*
 * Unit tests for the host's support pieces: note-name and number parsing, frame rounding, CLAP
 * event lists, chunked memory streams, the fake host's extensions, thread checks, timers and
 * descriptors, the WAV encoder, bounded file reads and name matching. Each test builds the piece
 * it checks directly and, where the piece exposes a CLAP table, calls it through that table as a
 * plug-in would.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "tools/host_support/src/event_list.hpp"
#include "tools/host_support/src/fake_host.hpp"
#include "tools/host_support/src/file_io.hpp"
#include "tools/host_support/src/host_error.hpp"
#include "tools/host_support/src/name_match.hpp"
#include "tools/host_support/src/number_text.hpp"
#include "tools/host_support/src/renderer.hpp"
#include "tools/host_support/src/stream_adapters.hpp"
#include "tools/host_support/src/wav_file.hpp"
#include "tools/host_support/tests/test_files.hpp"

namespace polymobbet::host {
namespace {

// C4 is key 60, so the ends of the MIDI range are C-1 (0) and G9 (127); G#9 would be 128 and Cb-1
// would be -1, both refused.
TEST(NoteNames, ParseToMidiKeys) {
    struct Case {
        const char* text;
        std::optional<int16_t> key;
    };
    // Flats and sharps may cross an octave: Cb4 is 59 and B#3 is 60. Bare numbers from 0 to 127
    // are taken as keys too.
    const Case cases[] = {
        {"C4", 60},
        {"c4", 60},
        {"C#4", 61},
        {"Db4", 61},
        {"A4", 69},
        {"B3", 59},
        {"Cb4", 59},
        {"B#3", 60},
        {"C-1", 0},
        {"G9", 127},
        {"G#9", std::nullopt},
        {"Cb-1", std::nullopt},
        {"60", 60},
        {"0", 0},
        {"127", 127},
        {"128", std::nullopt},
        {"", std::nullopt},
        {"H4", std::nullopt},
        {"C", std::nullopt},
        {"C4x", std::nullopt},
        {"C##4", std::nullopt},
        {"-5", std::nullopt},
    };
    // Each case names its text on failure.
    for (const Case& c : cases) {
        EXPECT_EQ(parse_note_name(c.text), c.key) << c.text;
    }
}

// Only a whole number is taken: trailing letters, a leading space, an empty text or a lone sign
// are refused.
TEST(Numbers, ParseWholeTextOnly) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"1.5", 1.5},           {"+1.5", 1.5},      {"-2", -2.0},        {"1e3", 1000.0},
        {"1.5x", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {" 1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_number(c.text), c.value) << c.text;
    }
    EXPECT_EQ(parse_unsigned("17"), 17u);
    EXPECT_EQ(parse_unsigned("-1"), std::nullopt);
    // 2^64, one past the largest uint64_t.
    EXPECT_EQ(parse_unsigned("18446744073709551616"), std::nullopt);
}

// Formatting keeps enough digits for parse_number to give back the same double.
TEST(Numbers, FormattedTextReadsBackExactly) {
    for (double v : {0.1, 1.0 / 3.0, -2.5e-300, 48000.0}) {
        EXPECT_EQ(parse_number(format_number(v)), v);
    }
    EXPECT_EQ(format_number(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(format_number(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(format_number(0.1f), "0.1");
    EXPECT_EQ(format_number(500000.0), "500000");  // plain, not "5e+05"
    EXPECT_EQ(format_number(-0.00025), "-0.00025");
    EXPECT_EQ(format_number(1e20), "1e+20");
    EXPECT_EQ(format_fixed(12.5, 2), "12.50");
}

// Seconds times rate, rounded: 1.5 / 48000 s is 1.5 frames and rounds to 2. Negative and NaN give
// 0, and anything too long is capped at MAX_RENDER_FRAMES.
TEST(Frames, SecondsRoundToTheNearestFrame) {
    EXPECT_EQ(frames_for_seconds(1.0, 48000.0), 48000u);
    EXPECT_EQ(frames_for_seconds(0.013, 1000.0), 13u);
    EXPECT_EQ(frames_for_seconds(1.5 / 48000.0, 48000.0), 2u);
    EXPECT_EQ(frames_for_seconds(-1.0, 48000.0), 0u);
    EXPECT_EQ(frames_for_seconds(std::nan(""), 48000.0), 0u);
    EXPECT_EQ(frames_for_seconds(1e12, 48000.0), MAX_RENDER_FRAMES);
}

// Reads the key through a note-event view; valid only for the note events these tests push.
int16_t key_at(const InputEventList& list, uint32_t index) {
    return reinterpret_cast<const clap_event_note_t*>(list.get(index))->key;
}

TEST(EventLists, SortByTimeKeepsTheOrderOfEqualTimes) {
    InputEventList list;
    // Keys 0..3 are pushed at these times; a stable sort puts the time-0 keys first in push order
    // (1, 3), then the time-5 keys (0, 2).
    const uint32_t times[] = {5, 0, 5, 0};
    for (int16_t key = 0; key < 4; ++key) {
        list.push_event(make_note_event(CLAP_EVENT_NOTE_ON, times[key], key, 1.0));
    }
    list.sort_by_time();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(key_at(list, 0), 1);
    EXPECT_EQ(key_at(list, 1), 3);
    EXPECT_EQ(key_at(list, 2), 0);
    EXPECT_EQ(key_at(list, 3), 2);
    EXPECT_EQ(list.clap()->size(list.clap()), 4u);
    // An index past the end gives nullptr through the CLAP table as well.
    EXPECT_EQ(list.clap()->get(list.clap(), 4), nullptr);
}

TEST(EventLists, EventsKeepEveryByteAndAlignment) {
    InputEventList list;
    list.push_event(make_midi_event(
        3, 0, 0x90, 60, 100));  // 24 bytes, leaves the next one unaligned without padding
    list.push_event(make_param_value_event(7, 42, 0.25));
    const auto* param = reinterpret_cast<const clap_event_param_value_t*>(list.get(1));
    // The list pads each event so the double inside the next one is aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(param) % alignof(double), 0u);
    EXPECT_EQ(param->header.size, sizeof(clap_event_param_value_t));
    EXPECT_EQ(param->param_id, 42u);
    EXPECT_EQ(param->value, 0.25);
    const auto* midi = reinterpret_cast<const clap_event_midi_t*>(list.get(0));
    EXPECT_EQ(midi->data[0], 0x90);
    EXPECT_EQ(midi->data[2], 100);
}

TEST(EventLists, MalformedEventsAreRefused) {
    clap_event_header_t header{};
    // A size smaller than the header itself marks the event as malformed.
    header.size = sizeof(header) - 1;
    InputEventList in;
    EXPECT_THROW(in.push(header), HostError);

    // Room for two events only.
    OutputEventList out(2);
    const clap_output_events_t* list = out.clap();
    EXPECT_FALSE(list->try_push(list, &header));
    EXPECT_FALSE(list->try_push(list, nullptr));
    const auto note = make_note_event(CLAP_EVENT_NOTE_END, 0, 60, 0.0);
    EXPECT_TRUE(list->try_push(list, &note.header));
    EXPECT_TRUE(list->try_push(list, &note.header));
    EXPECT_FALSE(list->try_push(list, &note.header));  // full
    EXPECT_EQ(out.size(), 2u);
    // Three refusals: the short header, the null pointer and the note pushed when full.
    EXPECT_EQ(out.refused(), 3u);
    ASSERT_NE(out.get_as<clap_event_note_t>(0, CLAP_EVENT_NOTE_END), nullptr);
    // get_as gives nullptr when the stored event is not of the asked type.
    EXPECT_EQ(out.get_as<clap_event_note_t>(0, CLAP_EVENT_NOTE_ON), nullptr);
}

// A plug-in may push back an event it read from the same list; growing the list must not
// leave it copying from freed memory.
TEST(EventLists, PushingAnEventFromTheListItselfCopiesIt) {
    OutputEventList out;
    const clap_output_events_t* list = out.clap();
    const auto first = make_param_value_event(1, 9, 0.75);
    ASSERT_TRUE(list->try_push(list, &first.header));
    // Each of the 200 pushes copies element 0 from inside the list, across many growths.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(list->try_push(list, out.get(0)));
    }
    const auto* last = out.get_as<clap_event_param_value_t>(out.size() - 1, CLAP_EVENT_PARAM_VALUE);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->param_id, 9u);
    EXPECT_EQ(last->value, 0.75);
}

// Bytes 0, 1, 2, ... so any lost, repeated or reordered byte shows; past 255 they wrap as uint8_t.
std::vector<uint8_t> counting_bytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

TEST(Streams, HandOverAtMostOneChunkPerCall) {
    const std::vector<uint8_t> record = counting_bytes(100);
    for (uint64_t chunk : {uint64_t{1}, uint64_t{17}, uint64_t{23}, UNLIMITED_CHUNK}) {
        SCOPED_TRACE(chunk);
        // One call per chunk, rounded up: 100 calls for chunk 1, 6 for 17, 5 for 23, and a single
        // call when unlimited.
        const uint64_t expected_calls =
            chunk == UNLIMITED_CHUNK ? 1 : (record.size() + chunk - 1) / chunk;

        MemoryOStream out(chunk);
        size_t done = 0;
        while (done < record.size()) {
            const int64_t n =
                out.clap()->write(out.clap(), record.data() + done, record.size() - done);
            // Each write must make progress, or this loop would never end.
            ASSERT_GT(n, 0);
            ASSERT_LE(static_cast<uint64_t>(n), chunk);
            done += static_cast<size_t>(n);
        }
        EXPECT_EQ(out.bytes(), record);
        EXPECT_EQ(out.write_calls(), expected_calls);

        MemoryIStream in(record, chunk);
        // The buffer is 10 bytes larger than the record, so only the stream's own end, a read of
        // 0, stops the loop.
        std::vector<uint8_t> read(record.size() + 10);
        size_t got = 0;
        while (true) {
            const int64_t n = in.clap()->read(in.clap(), read.data() + got, read.size() - got);
            ASSERT_GE(n, 0);
            if (n == 0) break;
            ASSERT_LE(static_cast<uint64_t>(n), chunk);
            got += static_cast<size_t>(n);
        }
        read.resize(got);
        EXPECT_EQ(read, record);
        EXPECT_EQ(in.read_calls(), expected_calls + 1);  // the last call reports the end
    }
}

TEST(Streams, InjectedFailuresReportErrors) {
    const std::vector<uint8_t> record = counting_bytes(10);
    MemoryOStream out;
    // The first write hands over the 4 bytes still allowed; every later one fails with -1 and
    // keeps nothing more.
    out.fail_after(4);
    EXPECT_EQ(out.clap()->write(out.clap(), record.data(), record.size()), 4);
    EXPECT_EQ(out.clap()->write(out.clap(), record.data(), record.size()), -1);
    EXPECT_EQ(out.bytes().size(), 4u);

    MemoryIStream in(record);
    // Reads fail the same way: 6 bytes, then -1.
    in.fail_after(6);
    uint8_t buffer[10];
    EXPECT_EQ(in.clap()->read(in.clap(), buffer, sizeof(buffer)), 6);
    EXPECT_EQ(in.clap()->read(in.clap(), buffer, sizeof(buffer)), -1);
}

// The seven host extension ids the fake host can serve.
constexpr const char* ALL_HOST_EXTENSION_IDS[] = {
    CLAP_EXT_LOG, CLAP_EXT_PARAMS,        CLAP_EXT_THREAD_CHECK,    CLAP_EXT_STATE,
    CLAP_EXT_GUI, CLAP_EXT_TIMER_SUPPORT, CLAP_EXT_POSIX_FD_SUPPORT};

const void* query(const FakeHost& host, const char* id) {
    return host.clap()->get_extension(host.clap(), id);
}

TEST(FakeHost, ServesOnlyTheExtensionsItWasGiven) {
    FakeHost none(FakeHostOptions{HOST_EXT_NONE, nullptr});
    for (const char* id : ALL_HOST_EXTENSION_IDS) EXPECT_EQ(query(none, id), nullptr) << id;
    // Every query is recorded, refused ones included: one per id.
    EXPECT_EQ(none.extension_queries().size(), std::size(ALL_HOST_EXTENSION_IDS));

    FakeHost all;
    for (const char* id : ALL_HOST_EXTENSION_IDS) EXPECT_NE(query(all, id), nullptr) << id;
    // Ids match whole: a longer id and a shorter prefix both miss.
    EXPECT_EQ(query(all, "clap.params.extra"), nullptr);
    EXPECT_EQ(query(all, "clap.param"), nullptr);

    FakeHost log_only(FakeHostOptions{HOST_EXT_LOG, nullptr});
    EXPECT_NE(query(log_only, CLAP_EXT_LOG), nullptr);
    EXPECT_EQ(query(log_only, CLAP_EXT_PARAMS), nullptr);
}

// The thread running the test counts as main; another thread is audio only while an
// AudioThreadScope lives on it.
TEST(FakeHost, ThreadCheckNamesTheMainAndTheAudioThread) {
    FakeHost host;
    const auto* check =
        static_cast<const clap_host_thread_check_t*>(query(host, CLAP_EXT_THREAD_CHECK));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->is_main_thread(host.clap()));
    EXPECT_FALSE(check->is_audio_thread(host.clap()));

    bool main_seen_from_worker = true;
    bool audio_inside_scope = false;
    bool audio_after_scope = true;
    // The flags start at the values the checks must change, so a worker that never set them fails
    // the test.
    std::thread worker([&] {
        main_seen_from_worker = check->is_main_thread(host.clap());
        {
            FakeHost::AudioThreadScope scope(host);
            audio_inside_scope = check->is_audio_thread(host.clap());
        }
        audio_after_scope = check->is_audio_thread(host.clap());
    });
    worker.join();
    EXPECT_FALSE(main_seen_from_worker);
    EXPECT_TRUE(audio_inside_scope);
    EXPECT_FALSE(audio_after_scope);
}

TEST(FakeHost, RecordsLogParamsAndStateCalls) {
    std::ostringstream echo;
    // The echo stream receives a line for each log call.
    FakeHost host(FakeHostOptions{HOST_EXT_ALL, &echo});
    const auto* log = static_cast<const clap_host_log_t*>(query(host, CLAP_EXT_LOG));
    log->log(host.clap(), CLAP_LOG_WARNING, "careful");
    log->log(host.clap(), CLAP_LOG_PLUGIN_MISBEHAVING, "bad call");
    // A null message is printed as "(null message)" rather than read.
    log->log(host.clap(), CLAP_LOG_INFO, nullptr);
    EXPECT_EQ(echo.str(),
              "[warning] careful\n[plugin misbehaving] bad call\n[info] (null message)\n");
    EXPECT_EQ(host.log_entries().size(), 3u);
    EXPECT_EQ(host.log_count_at_least(CLAP_LOG_WARNING), 2u);
    EXPECT_EQ(host.log_count_at_least(CLAP_LOG_ERROR), 1u);  // misbehaving ranks as an error

    const auto* params = static_cast<const clap_host_params_t*>(query(host, CLAP_EXT_PARAMS));
    params->rescan(host.clap(), CLAP_PARAM_RESCAN_VALUES);
    // Combined flags are kept as one call, named in calls() as "info|all".
    params->rescan(host.clap(), CLAP_PARAM_RESCAN_ALL | CLAP_PARAM_RESCAN_INFO);
    params->clear(host.clap(), 7, CLAP_PARAM_CLEAR_ALL);
    params->request_flush(host.clap());
    EXPECT_EQ(host.rescan_calls(),
              (std::vector<clap_param_rescan_flags>{
                  CLAP_PARAM_RESCAN_VALUES, CLAP_PARAM_RESCAN_ALL | CLAP_PARAM_RESCAN_INFO}));
    ASSERT_EQ(host.clear_calls().size(), 1u);
    EXPECT_EQ(host.clear_calls()[0].first, 7u);
    EXPECT_EQ(host.flush_requests(), 1u);

    const auto* state = static_cast<const clap_host_state_t*>(query(host, CLAP_EXT_STATE));
    state->mark_dirty(host.clap());
    EXPECT_EQ(host.dirty_marks(), 1u);
    // request_callback shows up only in calls().
    host.clap()->request_callback(host.clap());
    // Every call in order, as a test of what a plug-in told its host reads them.
    EXPECT_EQ(host.calls(), (std::vector<std::string>{
                                "log warning: careful", "log plugin misbehaving: bad call",
                                "log info: (null message)", "params.rescan values",
                                "params.rescan info|all", "params.clear 7", "params.request_flush",
                                "state.mark_dirty", "request_callback"}));
}

// A flush asked from the audio thread is logged as one error.
TEST(FakeHost, FlushRequestsFromTheAudioThreadAreReported) {
    FakeHost host;
    const auto* params = static_cast<const clap_host_params_t*>(query(host, CLAP_EXT_PARAMS));
    std::thread audio([&] {
        FakeHost::AudioThreadScope scope(host);
        params->request_flush(host.clap());
    });
    audio.join();
    EXPECT_EQ(host.log_count_at_least(CLAP_LOG_ERROR), 1u);
}

TEST(FakeHost, DirtyMarksOffTheMainThreadAreReported) {
    FakeHost host(FakeHostOptions{HOST_EXT_ALL, nullptr});
    const auto* state = static_cast<const clap_host_state_t*>(query(host, CLAP_EXT_STATE));
    state->mark_dirty(host.clap());
    EXPECT_EQ(host.log_count_at_least(CLAP_LOG_ERROR), 0u);
    // A mark off the main thread is logged as an error and still counted, so dirty_marks reaches
    // 2.
    std::thread other([&] { state->mark_dirty(host.clap()); });
    other.join();
    ASSERT_EQ(host.log_count_at_least(CLAP_LOG_ERROR), 1u);
    EXPECT_EQ(host.log_entries().back().message, "state mark_dirty called off the main thread");
    EXPECT_EQ(host.dirty_marks(), 2u);
}

// A stand-in plug-in whose timer callback does what a test asks of it.
struct TimerPlugin {
    // Static, since CLAP hands on_timer only a plugin pointer; TimerHost resets these for each
    // test.
    static inline FakeHost* host = nullptr;
    static inline std::vector<clap_id> fired;
    static inline std::function<void(clap_id)> during;

    static void on_timer(const clap_plugin_t*, clap_id id) {
        fired.push_back(id);
        // std::exchange clears the action before calling it, so it runs once, inside the first
        // callback, even if it makes more timers fire.
        if (during) std::exchange(during, nullptr)(id);
    }
    static inline const clap_plugin_timer_support_t table{&on_timer};
    static const void* get_extension(const clap_plugin_t*, const char* id) {
        return std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 ? &table : nullptr;
    }
};

struct TimerHost {
    // Members initialize in declaration order, so host exists before timers is looked up on it.
    FakeHost host{FakeHostOptions{HOST_EXT_ALL, nullptr}};
    clap_plugin_t plugin{};
    const clap_host_timer_support_t* timers =
        static_cast<const clap_host_timer_support_t*>(query(host, CLAP_EXT_TIMER_SUPPORT));

    TimerHost() {
        plugin.get_extension = &TimerPlugin::get_extension;
        // Attached so the host dispatches timer and descriptor callbacks to this plugin's table.
        host.attach(&plugin);
        TimerPlugin::host = &host;
        TimerPlugin::fired.clear();
        TimerPlugin::during = nullptr;
    }
    // Gives CLAP_INVALID_ID, with a failed expectation, when the host refuses the timer.
    clap_id add(uint32_t period_ms) {
        clap_id id = CLAP_INVALID_ID;
        EXPECT_TRUE(timers->register_timer(host.clap(), period_ms, &id));
        return id;
    }
    bool remove(clap_id id) { return timers->unregister_timer(host.clap(), id); }
    // Only the misbehaviour entries, in the order logged.
    std::vector<std::string> complaints() const {
        std::vector<std::string> out;
        for (const LogEntry& e : host.log_entries())
            if (e.severity == CLAP_LOG_PLUGIN_MISBEHAVING) out.push_back(e.message);
        return out;
    }
};

TEST(FakeHost, TimersRegisterUnregisterAndFire) {
    TimerHost t;
    const clap_id a = t.add(16);
    const clap_id b = t.add(30);
    EXPECT_NE(a, b);
    // A null id pointer is refused.
    EXPECT_FALSE(t.timers->register_timer(t.host.clap(), 16, nullptr));
    // One callback per registered timer, in registration order.
    EXPECT_EQ(t.host.fire_timers(), 2u);
    EXPECT_EQ(TimerPlugin::fired, (std::vector<clap_id>{a, b}));
    EXPECT_TRUE(t.remove(b));
    ASSERT_EQ(t.host.timers().size(), 1u);
    EXPECT_EQ(t.host.timers()[0].period_ms, 16u);
    // Timer a has fired once, from the single fire_timers.
    EXPECT_EQ(t.host.timers()[0].fired, 1u);
    EXPECT_TRUE(t.complaints().empty());

    bool registered_off_main = true;
    std::thread other([&] {
        clap_id id = 0;
        // Registration off the main thread is refused and logged as an error.
        registered_off_main = t.timers->register_timer(t.host.clap(), 16, &id);
    });
    other.join();
    EXPECT_FALSE(registered_off_main);
    EXPECT_EQ(t.host.log_count_at_least(CLAP_LOG_ERROR), 1u);

    // A host told to refuse timers fails every later registration.
    t.host.set_refuse_timers(true);
    clap_id refused = CLAP_INVALID_ID;
    EXPECT_FALSE(t.timers->register_timer(t.host.clap(), 16, &refused));
    // Every change asked for, refused ones included.
    const std::vector<TimerChange> changes{{true, a, 16},
                                           {true, b, 30},
                                           {true, CLAP_INVALID_ID, 16},
                                           {false, b, 0},
                                           {true, CLAP_INVALID_ID, 16}};
    // Each change as {register?, id, period}: refused registrations carry CLAP_INVALID_ID and the
    // unregistration a period of 0.
    EXPECT_EQ(t.host.timer_changes(), changes);
}

// What a strict host in the field holds against a plug-in: its timers changed while it runs a
// timer or descriptor callback, or a timer unregistered that is not registered.
TEST(FakeHost, TimerChangesInsideCallbacksAreMisbehaviour) {
    struct Case {
        const char* name;
        std::function<void(TimerHost&, clap_id other)> act;
        std::string complaint;
        size_t fired;  // callbacks in one fire_timers
    };
    // Dropping the other timer mid-dispatch leaves 1 callback; the other cases still fire both
    // timers.
    const Case cases[] = {
        {"unregisters another timer", [](TimerHost& t, clap_id other) { t.remove(other); },
         "unregister_timer called inside on_timer", 1},
        {"registers a timer", [](TimerHost& t, clap_id) { t.add(40); },
         "register_timer called inside on_timer", 2},
        {"unregisters a stranger", [](TimerHost& t, clap_id) { EXPECT_FALSE(t.remove(999)); },
         "unregister_timer called inside on_timer", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimerHost t;
        t.add(16);
        const clap_id other = t.add(30);
        // The action runs inside the first callback, that of the 16 ms timer registered first.
        TimerPlugin::during = [&](clap_id) { c.act(t, other); };
        EXPECT_EQ(t.host.fire_timers(), c.fired);
        ASSERT_FALSE(t.complaints().empty());
        EXPECT_EQ(t.complaints().front(), c.complaint);
    }
    {
        // Outside callbacks, only a stranger's unregistration is a fault.
        TimerHost t;
        // Refused, and complained of even outside a callback.
        EXPECT_FALSE(t.remove(999));
        EXPECT_EQ(t.complaints(), std::vector<std::string>{"unregister_timer: timer 999 is not "
                                                           "registered"});
    }
    {
        // A descriptor callback that drops its descriptor, or a timer.
        TimerHost t;
        const clap_id timer = t.add(1000);
        const auto* fds = static_cast<const clap_host_posix_fd_support_t*>(
            query(t.host, CLAP_EXT_POSIX_FD_SUPPORT));
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        ASSERT_TRUE(fds->register_fd(t.host.clap(), pipe_fds[0], CLAP_POSIX_FD_READ));
        ASSERT_EQ(write(pipe_fds[1], "x", 1), 1);
        // No timer callback; the descriptor callback drops both its descriptor and the timer.
        t.host.set_loop_target({nullptr, [&](int fd, clap_posix_fd_flags_t) {
                                    fds->unregister_fd(t.host.clap(), fd);
                                    t.remove(timer);
                                }});
        // The loop goes on only while a descriptor is registered, so it ends after the one
        // callback.
        t.host.run_loop(500.0, [&] { return !t.host.fds().empty(); });
        EXPECT_EQ(t.complaints(),
                  (std::vector<std::string>{"unregister_fd called inside on_fd",
                                            "unregister_timer called inside on_fd"}));
        close(pipe_fds[0]);
        close(pipe_fds[1]);
    }
}

// A plug-in that unregisters the very timer being dispatched: the host writes the freed entry
// after on_timer returns. Under AddressSanitizer that is the crash a host in the field has;
// elsewhere the host logs it and leaves the freed memory alone.
TEST(FakeHost, UnregisteringTheDispatchedTimerIsAWriteAfterFree) {
    // A lambda so that EXPECT_DEATH can run the whole case in its child process.
    const auto unregister_own = [] {
        TimerHost t;
        t.add(16);
        TimerPlugin::during = [&](clap_id self) { t.remove(self); };
        t.host.fire_timers();
        return t.complaints();
    };
    if (WRITES_FREED_TIMER_ENTRIES) {
        // The threadsafe style runs the child as a fresh run of the test binary, which gtest
        // advises when threads may exist.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_DEATH(unregister_own(), "heap-use-after-free");
    } else {
        EXPECT_EQ(unregister_own(),
                  std::vector<std::string>{"unregister_timer called inside on_timer"});
    }
}

TEST(FakeHost, GuiAndFdRequestsAreRecorded) {
    FakeHost host;
    const auto* gui = static_cast<const clap_host_gui_t*>(query(host, CLAP_EXT_GUI));
    // Accepted by default; once refused, requests are still recorded in order.
    EXPECT_TRUE(gui->request_resize(host.clap(), 842, 448));
    host.set_accept_resize(false);
    EXPECT_FALSE(gui->request_resize(host.clap(), 1053, 560));
    EXPECT_EQ(host.resize_requests(),
              (std::vector<std::pair<uint32_t, uint32_t>>{{842, 448}, {1053, 560}}));

    const auto* fds =
        static_cast<const clap_host_posix_fd_support_t*>(query(host, CLAP_EXT_POSIX_FD_SUPPORT));
    // Descriptor 5 is never opened here: registration records only its number and flags.
    EXPECT_TRUE(fds->register_fd(host.clap(), 5, CLAP_POSIX_FD_READ));
    // A second registration of the same descriptor is refused; modify replaces its flags; a second
    // unregistration fails.
    EXPECT_FALSE(fds->register_fd(host.clap(), 5, CLAP_POSIX_FD_READ));
    EXPECT_TRUE(fds->modify_fd(host.clap(), 5, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_WRITE));
    EXPECT_EQ(host.fds().at(5), CLAP_POSIX_FD_READ | CLAP_POSIX_FD_WRITE);
    EXPECT_TRUE(fds->unregister_fd(host.clap(), 5));
    EXPECT_FALSE(fds->unregister_fd(host.clap(), 5));
}

TEST(Wav, HeaderDescribesInterleavedFloatStereo) {
    testing::TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Three frames; they come back interleaved as left, right pairs.
    const std::vector<float> left{0.5f, -1.0f, 0.25f};
    const std::vector<float> right{0.0f, 1.0f, -0.125f};
    const std::string path = dir.file("t.wav");
    write_file_bytes(path, encode_wav_stereo_float(left, right, 44100));
    const auto wav = testing::read_wav(path);
    ASSERT_TRUE(wav);
    testing::expect_float_stereo(*wav, 44100, 3);
    EXPECT_EQ(wav->samples, (std::vector<float>{0.5f, 0.0f, -1.0f, 1.0f, 0.25f, -0.125f}));

    // Channels of unequal length are refused.
    EXPECT_THROW(encode_wav_stereo_float(left, std::vector<float>{1.0f}, 44100), HostError);
}

TEST(Files, MissingFilesAreNamedInTheError) {
    try {
        // The error text must hold the full path.
        read_file_bytes("/nonexistent/polymobbet/state.bin");
        FAIL() << "no error";
    } catch (const HostError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/polymobbet/state.bin"),
                  std::string::npos);
    }
}

// The bound holds for files that say their size; streams, which do not, and FIFOs, which could
// wait for a writer forever, are refused at once.
TEST(Files, ReadsStopAtTheirBound) {
    testing::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string exact = dir.file("exact.bin");
    write_file_bytes(exact, std::vector<uint8_t>(1000, 7));
    // A file exactly at its bound is read whole.
    EXPECT_EQ(read_file_bytes(exact, 1000).size(), 1000u);
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        std::string path;
        uint64_t max;
        const char* message;
    };
    // One message for every file that does not state a size.
    const char* not_regular = "it is not a regular file (a FIFO, a device or a socket)";
    // dir.file("") is the directory itself, whose error comes from the system's own text.
    const Case cases[] = {
        {exact, 999, "it is larger than 999 bytes, the most a test file may hold"},
        {"/dev/zero", 100000, not_regular},
        {fifo, uint64_t{1} << 20, not_regular},
        {dir.file(""), 100, "Is a directory"},
    };
    for (const Case& c : cases) {
        try {
            read_file_bytes(c.path, c.max, "a test file");
            ADD_FAILURE() << c.path << " was read";
        } catch (const HostError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Case is ignored for ASCII letters only; each insertion, deletion or substitution costs 1.
TEST(Names, EditDistanceIgnoresAsciiCase) {
    EXPECT_EQ(edit_distance("Low Pass", "low pass"), 0u);
    EXPECT_EQ(edit_distance("Lowpass", "Low Pass"), 1u);
    EXPECT_EQ(edit_distance("Lo Pass", "Low Pass"), 1u);
    // k to S is a substitution even with case ignored, e to i another, and the g an insertion: 3.
    EXPECT_EQ(edit_distance("kitten", "Sitting"), 3u);
    EXPECT_EQ(edit_distance("", "Gain"), 4u);
    EXPECT_EQ(edit_distance("Attack", "Atack"), 1u);
    // Release is 1 edit away and Reso 3; Decay needs at least 4, so the best two are kept, nearest
    // first.
    EXPECT_EQ(closest_names("Relase", {"Release", "Decay", "Reverb Size", "Reso"}, 2),
              (std::vector<std::string>{"Release", "Reso"}));
}

}  // namespace
}  // namespace polymobbet::host
