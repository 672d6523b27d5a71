// The thread of each host call, as a checking build verifies it through the host's thread-check,
// and the frame counts activate accepts.
#include "tessiline-clap/src/thread_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "src/src/param_table.hpp"
#include "src/tests/plugin_fixture.hpp"
#include "tessiline-clap/src/instance.hpp"
#include "tools/host_support/src/stream_adapters.hpp"

namespace tessiline::clap {

// Turns the thread checks on for one instance before its init, as a checking build has them.
struct InstanceProbe {
    static void check_threads(const clap_plugin* plugin) {
        PluginInstance::from(plugin)->checks_threads_ = true;
    }
};

}  // namespace tessiline::clap

namespace polymobbet::testing {
namespace {

using tessiline::clap::InstanceProbe;

// The thread reports the host logged, in order.
std::vector<std::string> thread_reports(const host::FakeHost& host) {
    std::vector<std::string> out;
    for (const host::LogEntry& entry : host.log_entries())
        if (entry.message.find(" called off the ") != std::string::npos) {
            EXPECT_EQ(entry.severity, CLAP_LOG_HOST_MISBEHAVING) << entry.message;
            out.push_back(entry.message);
        }
    return out;
}

// Runs `body` on a thread the host marks as its audio thread.
template <class F>
void on_audio_thread(host::FakeHost& host, F body) {
    std::thread audio([&] {
        host::FakeHost::AudioThreadScope scope(host);
        body();
    });
    audio.join();
}

// A checked instance, initialised and active.
struct Checked {
    explicit Checked(uint32_t extensions = host::HOST_EXT_ALL) : p(extensions) {
        InstanceProbe::check_threads(p.get());
        EXPECT_TRUE(p->init(p.get()));
        EXPECT_TRUE(p->activate(p.get(), 48000, 1, 256));
    }
    Instance p;
};

TEST(ThreadCheck, CallsOnTheirThreadsReportNothing) {
    Checked c;
    Instance& p = c.p;
    const clap_plugin_state* state = p.state();
    on_audio_thread(p.host(), [&] {
        ASSERT_TRUE(p->start_processing(p.get()));
        Block block(256);
        block.in.push_event(param_event(param_id(BALANCE), 0.25));
        EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);
        host::InputEventList none;
        host::OutputEventList out;
        p.params()->flush(p.get(), none.clap(), out.clap());  // active: the audio thread's call
        p->reset(p.get());
        p->stop_processing(p.get());
        EXPECT_NE(p->get_extension(p.get(), CLAP_EXT_PARAMS), nullptr);  // any thread
    });
    EXPECT_FLOAT_EQ(static_cast<float>(p.value(param_id(BALANCE))), 0.25f);
    host::MemoryOStream saved;
    EXPECT_TRUE(state->save(p.get(), saved.clap()));
    p->deactivate(p.get());
    host::InputEventList none;
    host::OutputEventList out;
    p.params()->flush(p.get(), none.clap(), out.clap());  // inactive: the main thread's call
    p->on_main_thread(p.get());
    EXPECT_EQ(thread_reports(p.host()), std::vector<std::string>{});
    EXPECT_EQ(p.errors(), 0u);
}

// A call on the wrong thread still does its work; the host hears of it once per call.
TEST(ThreadCheck, AWrongThreadIsReportedOncePerCallThroughTheHostLog) {
    Checked c;
    Instance& p = c.p;
    ASSERT_TRUE(p->start_processing(p.get()));
    Block block(256);
    block.in.push_event(param_event(param_id(BALANCE), 0.25));
    EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);
    host::InputEventList none;
    host::OutputEventList out;
    p.params()->flush(p.get(), none.clap(), out.clap());  // active, so the audio thread's
    EXPECT_FLOAT_EQ(static_cast<float>(p.value(param_id(BALANCE))), 0.25f);

    on_audio_thread(p.host(), [&] {
        EXPECT_EQ(p.params()->count(p.get()), PARAM_COUNT);
        double value = 0.0;
        EXPECT_TRUE(p.params()->get_value(p.get(), param_id(BALANCE), &value));
        EXPECT_EQ(value, 0.25);
        EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);  // its thread
        p->stop_processing(p.get());
    });
    p->deactivate(p.get());

    EXPECT_EQ(thread_reports(p.host()), (std::vector<std::string>{
                                            "start_processing called off the audio thread",
                                            "process called off the audio thread",
                                            "params.flush called off the audio thread",
                                            "params.count called off the main thread",
                                            "params.get_value called off the main thread",
                                        }));
}

// Without the host's log the report waits for the main-thread callback it asks for.
TEST(ThreadCheck, WithoutTheHostLogTheReportWaitsForTheMainThread) {
    Checked c(host::HOST_EXT_ALL & ~host::HOST_EXT_LOG);
    Instance& p = c.p;
    const uint32_t callbacks = p.host().callback_requests();
    on_audio_thread(p.host(), [&] { EXPECT_EQ(p.params()->count(p.get()), PARAM_COUNT); });
    EXPECT_EQ(p.host().callback_requests(), callbacks + 1);
    ::testing::internal::CaptureStderr();
    p->on_main_thread(p.get());
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("params.count called off the main thread"), std::string::npos)
        << written;
    p->deactivate(p.get());
}

// A host without thread-check cannot say which thread a call came on: nothing is reported.
TEST(ThreadCheck, AHostWithoutThreadCheckHearsNothing) {
    Checked c(host::HOST_EXT_ALL & ~host::HOST_EXT_THREAD_CHECK);
    Instance& p = c.p;
    ASSERT_TRUE(p->start_processing(p.get()));
    Block block(64);
    EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);
    p->stop_processing(p.get());
    p->deactivate(p.get());
    EXPECT_EQ(thread_reports(p.host()), std::vector<std::string>{});
    EXPECT_EQ(p.errors(), 0u);
}

// Only a checking build asks the host for its thread-check.
TEST(ThreadCheck, OnlyACheckingBuildAsksForTheHostsThreadCheck) {
    Instance p;
    ASSERT_TRUE(p->init(p.get()));
    const auto queries = p.host().extension_queries();
    const bool asked = std::find(queries.begin(), queries.end(),
                                 std::string(CLAP_EXT_THREAD_CHECK)) != queries.end();
    EXPECT_EQ(asked, tessiline::clap::thread_checks_enabled());
}

TEST(Lifecycle, ActivateRefusesAMinFrameCountAboveTheMax) {
    Instance p;
    ASSERT_TRUE(p->init(p.get()));
    EXPECT_FALSE(p->activate(p.get(), 48000, 512, 256));
    ASSERT_FALSE(p.host().log_entries().empty());
    EXPECT_EQ(p.host().log_entries().back().message,
              "activate refused: the min frame count 512 is above the max frame count 256");
    EXPECT_EQ(p.host().log_entries().back().severity, CLAP_LOG_ERROR);
    // Equal counts are a fixed block size; the refused call left the instance ready for it.
    ASSERT_TRUE(p->activate(p.get(), 48000, 256, 256));
    ASSERT_TRUE(p->start_processing(p.get()));
    Block block(256);
    EXPECT_EQ(p->process(p.get(), &block.process), CLAP_PROCESS_CONTINUE);
    p->stop_processing(p.get());
    p->deactivate(p.get());
}

}  // namespace
}  // namespace polymobbet::testing
