#pragma once
// Jobs run a few at a time, the next one starting as soon as any ends.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace polymobbet::host {

class WorkQueue {
public:
    // Keeps up to `width` (at least 1) of jobs 0 .. count - 1 running, started in order.
    // start(i) begins job i and returns whether it runs; a job that runs calls done(i) from its
    // own thread as its last act, and finish(i) then follows on this thread before the next job
    // starts. A job that did not start is finished at once. Returns once every job is finished.
    // Main thread.
    void run(size_t count, uint32_t width, const std::function<bool(size_t)>& start,
             const std::function<void(size_t)>& finish);
    // Any thread.
    void done(size_t job);

private:
    std::mutex mutex_;
    std::condition_variable ended_cv_;
    std::vector<size_t> ended_;
};

}  // namespace polymobbet::host
