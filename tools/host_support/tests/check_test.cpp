// The check command's own machinery: its random numbers and the queue its streams run in.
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

}  // namespace
}  // namespace polymobbet::host
