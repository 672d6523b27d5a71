// The check command's own machinery: its random numbers, the queue its streams run in and the
// profiles that tell it about a plug-in.
#include "tools/host_support/src/check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/host_support/src/host_error.hpp"
#include "tools/host_support/src/work_queue.hpp"

namespace polymobbet::host {
namespace {

// A seed's numbers are the same on every standard library: these come from the generator's
// first four outputs (2469588189546311528, 2516265689700432462, 8323445853463659930,
// 387828560950575246 for seed 1), mapped by our own rules.
TEST(CheckRandom, ASeedGivesTheSameNumbersEverywhere) {
    CheckRandom rng(1);
    EXPECT_EQ(rng.uniform(0.0, 1.0), 0.13387664401253263);
    EXPECT_EQ(rng.uniform(10.0, 20.0), 10.0 + 10.0 * 0.13640703636619722);
    EXPECT_EQ(rng.below(100), 30u);
    EXPECT_EQ(rng.byte(), 5u);
}

TEST(CheckRandom, RangesHoldAtTheirEdges) {
    CheckRandom rng(7);
    const double just_above_one = std::nextafter(1.0, 2.0);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(rng.uniform(1.0, just_above_one), 1.0);
        EXPECT_EQ(rng.uniform(-1e300, 1e300) < 1e300, true);
        EXPECT_EQ(rng.below(1), 0u);
        EXPECT_LT(rng.below(3), 3u);
    }
    EXPECT_EQ(rng.uniform(2.0, 2.0), 2.0);
    EXPECT_EQ(rng.uniform(3.0, 2.0), 3.0);
    EXPECT_EQ(rng.below(0), 0u);
}

// Jobs on threads of their own that record how many run at once; a job may be held until
// others have ended (with a deadline, so a queue that waits for it fails instead of hanging).
struct QueueRig {
    explicit QueueRig(size_t count) : threads(count), finished(count, 0) {}

    WorkQueue queue;
    std::vector<std::unique_ptr<std::thread>> threads;
    std::vector<int> finished;
    std::mutex mutex;
    std::condition_variable changed;
    size_t running = 0, most_running = 0, ended = 0;
    bool timed_out = false;

    void run_job(size_t job, size_t hold_until_ended) {
        {
            const std::lock_guard lock(mutex);
            most_running = std::max(most_running, ++running);
        }
        {
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return ended >= hold_until_ended; }))
                timed_out = true;
            --running;
            ++ended;
        }
        changed.notify_all();
        queue.done(job);
    }
};

// The next job starts as soon as any ends: one long job does not hold back those after it.
TEST(WorkQueue, KeepsItsWidthRunningPastALongJob) {
    constexpr size_t COUNT = 8;
    QueueRig rig(COUNT);
    // Job 0 ends only once all the others have, which only a queue lets happen.
    rig.queue.run(
        COUNT, 3,
        [&](size_t job) {
            const size_t hold = job == 0 ? COUNT - 1 : 0;
            rig.threads[job] =
                std::make_unique<std::thread>([&rig, job, hold] { rig.run_job(job, hold); });
            return true;
        },
        [&](size_t job) {
            rig.threads[job]->join();
            ++rig.finished[job];
        });
    EXPECT_FALSE(rig.timed_out) << "job 0 held back the jobs after it";
    EXPECT_LE(rig.most_running, 3u);
    EXPECT_EQ(rig.finished, std::vector<int>(COUNT, 1));
}

TEST(WorkQueue, JobsThatDoNotStartAreFinishedAtOnce) {
    constexpr size_t COUNT = 5;
    QueueRig rig(COUNT);
    std::vector<size_t> order;
    rig.queue.run(
        COUNT, 2,
        [&](size_t job) {
            if (job % 2 == 1) return false;
            rig.threads[job] = std::make_unique<std::thread>([&rig, job] { rig.run_job(job, 0); });
            return true;
        },
        [&](size_t job) {
            if (rig.threads[job]) rig.threads[job]->join();
            ++rig.finished[job];
            order.push_back(job);
        });
    EXPECT_EQ(rig.finished, std::vector<int>(COUNT, 1));
    EXPECT_EQ(order.size(), COUNT);
    EXPECT_EQ(rig.ended, 3u);
    EXPECT_LE(rig.most_running, 2u);
}

// Every kind of line, comments, blank lines, quoted fields with escapes and CRLF line ends.
TEST(CheckProfile, ReadsEveryKindOfLine) {
    const CheckProfile p = parse_check_profile(
        "# a comment with a \"stray quote\r\n"
        "plugin org.example.synth\r\n"
        "\n"
        "keep Gain\n"
        "keep \"Out \\\"Level\\\"\"\n"
        "bound 8\n"
        "bound 1 when Limit=On\n"
        "noise hiss \"Chorus Hiss\" 0.05 when \"Chorus On=On\"\n"
        "noise rumble Rumble 0.5\n"
        "record \"AB C\" 7\n"
        "presets factory\n"
        "patch default \"plain, Limit on\" Limit=On\n"
        "patch first \"{}, louder\" Trim=12 Gain=2\n",
        "p.profile");
    EXPECT_EQ(p.plugin_id, "org.example.synth");
    EXPECT_EQ(p.kept, (std::vector<std::string>{"Gain", "Out \"Level\""}));
    ASSERT_EQ(p.bounds.size(), 2u);
    EXPECT_EQ(p.bounds[0].limit, 8.0f);
    EXPECT_EQ(p.bounds[0].when, "");
    EXPECT_EQ(p.bounds[1].limit, 1.0f);
    EXPECT_EQ(p.bounds[1].when, "Limit=On");
    ASSERT_EQ(p.noises.size(), 2u);
    EXPECT_EQ(p.noises[0].word, "hiss");
    EXPECT_EQ(p.noises[0].param, "Chorus Hiss");
    EXPECT_EQ(p.noises[0].floor, 0.05f);
    EXPECT_EQ(p.noises[0].when, "Chorus On=On");
    EXPECT_EQ(p.noises[1].when, "");
    EXPECT_EQ(p.record_magic, "AB C");
    EXPECT_EQ(p.record_version, 7u);
    EXPECT_EQ(p.preset_sets, std::vector<std::string>{"factory"});
    ASSERT_EQ(p.patches.size(), 2u);
    EXPECT_FALSE(p.patches[0].from_first);
    EXPECT_EQ(p.patches[0].name, "plain, Limit on");
    EXPECT_EQ(p.patches[0].settings, std::vector<std::string>{"Limit=On"});
    EXPECT_TRUE(p.patches[1].from_first);
    EXPECT_EQ(p.patches[1].settings, (std::vector<std::string>{"Trim=12", "Gain=2"}));
}

// A broken profile is refused with its file, the line and what the line needs.
TEST(CheckProfile, RefusesBrokenLinesNamingThem) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "p.profile: no plugin line"},
        {"# only a comment\n", "p.profile: no plugin line"},
        {"keep Gain\n", "p.profile line 1: the first line names the plug-in"},
        {"plugin a\nplugin b\n", "p.profile line 2: a profile is for one plug-in"},
        {"plugin\n", "line 1: plugin needs the plug-in's id"},
        {"plugin a\nkeep\n", "line 2: keep needs a parameter's name"},
        {"plugin a\nkeep \"Gain\n", "line 2: a quoted text is left open"},
        {"plugin a\nkeep \"G\\ain\"\n", "line 2: a quoted text is left open or holds an escape"},
        {"plugin a\nbound 0\n", "line 2: bound needs a limit above 0"},
        {"plugin a\nbound nan\n", "line 2: bound needs a limit above 0"},
        {"plugin a\nbound 1 if Limit=On\n", "line 2: bound needs a limit above 0"},
        {"plugin a\nbound 1 when Limit\n", "line 2: bound needs a limit above 0"},
        {"plugin a\nnoise hiss Hiss\n", "line 2: noise needs a word, a parameter and a floor"},
        {"plugin a\nnoise hiss Hiss -1\n", "line 2: noise needs a word, a parameter and a floor"},
        {"plugin a\nrecord TIN 3\n", "line 2: record needs 4 bytes of magic and a version"},
        {"plugin a\nrecord TINE 0\n", "line 2: record needs 4 bytes of magic and a version"},
        {"plugin a\nrecord TINE 2.5\n", "line 2: record needs 4 bytes of magic and a version"},
        {"plugin a\nrecord TINE 4294967295\n", "line 2: record needs 4 bytes of magic"},
        {"plugin a\nrecord TINE\n", "line 2: record needs 4 bytes of magic and a version"},
        {"plugin a\nrecord TINE 3\nrecord TINE 4\n", "line 3: record comes once"},
        {"plugin a\npresets\n", "line 2: presets needs the name of a set"},
        {"plugin a\npatch louder x Gain=1\n", "line 2: patch needs default or first"},
        {"plugin a\npatch default x Gain\n", "line 2: \"Gain\" is no setting: Name=value"},
        {"plugin a\nmute Gain\n", "line 2: unknown line \"mute\""},
    };
    for (const Case& c : cases) {
        try {
            parse_check_profile(c.text, "p.profile");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << "\n"
                                                                                << e.what();
        }
    }
}

}  // namespace
}  // namespace polymobbet::host
