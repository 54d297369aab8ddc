#pragma once

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "workspace/WorkspaceTasks.h"

// A clock and a pool that move only when the test says: pauses fall due as
// the test advances the clock, and work waits in a queue until the test runs
// it, in any order, on the test's own thread. The results work posts are
// delivered at once.
namespace cardenor::test {

class ManualScheduler : public TaskScheduler {
public:
    void schedule(std::chrono::milliseconds delay, std::function<void()> action) override
    {
        timers_.push_back({now_ + delay.count(), next_++, std::move(action)});
    }
    void startWork(std::function<void()> work) override
    {
        work_.push_back(std::move(work));
        ++started_;
    }

    std::int64_t now() const { return now_; }
    // Work started so far, run or not.
    int workStarted() const { return started_; }
    std::size_t pendingWork() const { return work_.size(); }
    std::size_t pendingTimers() const { return timers_.size(); }

    // Moves the clock on, running every action that falls due in time order
    // (also those scheduled meanwhile).
    void advance(std::chrono::milliseconds by)
    {
        const std::int64_t until = now_ + by.count();
        for (;;) {
            auto due = timers_.end();
            for (auto timer = timers_.begin(); timer != timers_.end(); ++timer)
                if (timer->at <= until && (due == timers_.end() || timer->at < due->at ||
                                           (timer->at == due->at && timer->order < due->order)))
                    due = timer;
            if (due == timers_.end()) break;
            now_ = due->at;
            std::function<void()> action = std::move(due->action);
            timers_.erase(due);
            action();
        }
        now_ = until;
    }

    // Runs queued work (0: the oldest) and delivers what it posted.
    void runWork(std::size_t index = 0)
    {
        std::function<void()> work = std::move(work_.at(index));
        work_.erase(work_.begin() + std::ptrdiff_t(index));
        work();
        QCoreApplication::sendPostedEvents();
    }
    void runAllWork()
    {
        while (!work_.empty()) runWork();
    }

private:
    struct Timer {
        std::int64_t at;
        std::int64_t order;
        std::function<void()> action;
    };
    std::int64_t now_ = 0;
    std::int64_t next_ = 0;
    int started_ = 0;
    std::vector<Timer> timers_;
    std::vector<std::function<void()>> work_;
};

// Installs a manual scheduler for the life of the guard.
class ScopedManualScheduler {
public:
    ScopedManualScheduler() : scheduler_(std::make_shared<ManualScheduler>())
    {
        previous_ = TaskScheduler::install(scheduler_);
    }
    ~ScopedManualScheduler() { TaskScheduler::install(previous_); }
    ScopedManualScheduler(const ScopedManualScheduler&) = delete;
    ScopedManualScheduler& operator=(const ScopedManualScheduler&) = delete;

    ManualScheduler* operator->() const { return scheduler_.get(); }
    ManualScheduler& operator*() const { return *scheduler_; }

private:
    std::shared_ptr<ManualScheduler> scheduler_;
    std::shared_ptr<TaskScheduler> previous_;
};

}  // namespace cardenor::test
