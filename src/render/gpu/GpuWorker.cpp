#include "render/gpu/GpuWorker.h"

#include <QLoggingCategory>

#include <exception>
#include <utility>

#include <pthread.h>

namespace cardenor {

namespace {
Q_LOGGING_CATEGORY(workerLog, "cardenor.render.gpu")
}

GpuWorker::GpuWorker(const GpuContext& group)
    : context_(std::make_unique<GpuContext>(GpuContext::Sharing{group})), thread_([this] { run(); })
{
}

GpuWorker::~GpuWorker() { stop(); }

// Dropped jobs are destroyed outside the lock: the last texture one holds
// has the engine let go of it, which posts a job here. An idle job under
// way may queue more idle jobs (the warming up does): those go too.
void GpuWorker::drain()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        std::deque<std::function<void()>> dropped = std::exchange(idleJobs_, {});
        if (!dropped.empty()) {
            lock.unlock();
            dropped.clear();
            lock.lock();
        }
        drained_.wait(lock, [this] { return jobs_.empty() && !running_; });
        if (idleJobs_.empty()) return;
    }
}

void GpuWorker::stop()
{
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped = std::exchange(idleJobs_, {});
    }
    dropped.clear();
    wake_.notify_one();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void GpuWorker::post(std::function<void()> job)
{
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void GpuWorker::postIdle(std::function<void()> job)
{
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) return;
        idleJobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void GpuWorker::run()
{
    pthread_setname_np(pthread_self(), "cardenor-gpu");
    eglMakeCurrent(context_->display(), EGL_NO_SURFACE, EGL_NO_SURFACE, context_->context());
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty() || !idleJobs_.empty(); });
            // Left for later on stopping: warming up is never needed then.
            std::deque<std::function<void()>>& queue = !jobs_.empty() || stopping_ ? jobs_ : idleJobs_;
            if (queue.empty()) break;
            job = std::move(queue.front());
            queue.pop_front();
            running_ = true;
        }
        try {
            job();
        } catch (const std::exception& error) {
            // Jobs report their own results; this only keeps the thread alive.
            qCWarning(workerLog) << "A GPU job failed:" << error.what();
        }
        job = nullptr;
        {
            const std::lock_guard lock(mutex_);
            running_ = false;
        }
        drained_.notify_all();
    }
    eglMakeCurrent(context_->display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
}

}  // namespace cardenor
