#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "render/gpu/GpuContext.h"

namespace cardenor {

// One worker thread with a context of the engine's share group current for
// its whole life: what is made there is the main context's too once the
// work has finished. Jobs run in order. The engine has two: one makes the
// volume textures, one draws the frames of the live panes.
class GpuWorker {
public:
    // Throws GpuPlatformError when the shared context cannot be had.
    explicit GpuWorker(const GpuContext& group);
    // Finishes the queued jobs, then ends the thread.
    ~GpuWorker();
    GpuWorker(const GpuWorker&) = delete;
    GpuWorker& operator=(const GpuWorker&) = delete;

    void post(std::function<void()> job);
    // A job that runs only when no posted job waits (warming up).
    void postIdle(std::function<void()> job);
    // Drops the idle jobs (and those the job under way queues) and waits
    // until the job under way and the posted ones are done; the thread
    // stays for later jobs. Jobs are destroyed outside the worker's lock,
    // so a job's captures may post again as they go.
    void drain();
    // Finishes the job under way and the posted ones, drops the idle ones
    // and ends the thread; later jobs never run. Idempotent.
    void stop();

private:
    void run();

    std::unique_ptr<GpuContext> context_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::deque<std::function<void()>> idleJobs_;
    bool stopping_ = false;
    bool running_ = false;  // a job is under way
    std::condition_variable drained_;
    std::thread thread_;
};

}  // namespace cardenor
