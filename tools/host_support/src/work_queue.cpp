/*
 * Runs numbered jobs with at most `width` in flight: run starts them in order on its own thread,
 * then blocks on the condition variable until a job's thread reports through done, finishes that
 * job and starts more. ended_, under mutex_, is the only state the two sides share.
 */
#include "tools/host_support/src/work_queue.hpp"

#include <algorithm>

namespace polymobbet::host {

void WorkQueue::run(size_t count, uint32_t width, const std::function<bool(size_t)>& start,
                    const std::function<void(size_t)>& finish) {
    // A width of 0 is treated as 1.
    const size_t most = std::max<uint32_t>(width, 1);
    {
        // done() then never allocates.
        const std::lock_guard lock(mutex_);
        ended_.reserve(most);
    }
    size_t next = 0;
    size_t running = 0;
    while (next < count || running > 0) {
        while (next < count && running < most) {
            const size_t job = next++;
            if (start(job))
                ++running;
            else
                finish(job);
        }
        // Every job so far was refused or finished, so there is nothing to wait for; loop to start
        // more or end.
        if (running == 0) continue;
        size_t job = 0;
        {
            std::unique_lock lock(mutex_);
            ended_cv_.wait(lock, [&] { return !ended_.empty(); });
            // Taken from the back, so jobs that end together are finished last-ended first.
            job = ended_.back();
            ended_.pop_back();
        }
        --running;
        finish(job);
    }
}

void WorkQueue::done(size_t job) {
    {
        const std::lock_guard lock(mutex_);
        ended_.push_back(job);
    }
    ended_cv_.notify_one();
}

}  // namespace polymobbet::host
