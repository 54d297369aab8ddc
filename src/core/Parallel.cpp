/*
 * Splits an index range into chunks that the calling thread and a process-wide pool take from a
 * shared atomic counter. `parallelFor` keeps the job on its own stack; `Pool::run` queues it,
 * works on it too, then takes it off the queue and waits until the last worker has left. That wait
 * is what keeps the job and `body` alive for the workers. The first exception recorded from a
 * chunk is rethrown in the caller.
 */
#include "core/Parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace cardenor {

namespace {

struct Job {
    std::size_t count = 0;
    std::size_t grain = 1;
    std::size_t maxThreads = 1;
    const std::function<void(std::size_t, std::size_t)>* body = nullptr;
    std::atomic<std::size_t> next{0};
    std::size_t workers = 0;  // pool threads inside run(), guarded by the pool's mutex
    std::mutex errorMutex;
    std::exception_ptr error;

    bool hasChunks() const { return next.load(std::memory_order_relaxed) < count; }

    void run()
    {
        for (;;) {
            // With `count` 10 and `grain` 4 the threads draw 0, 4 and 8, the last chunk ending at
            // 10; a draw of 12 ends the loop.
            const std::size_t begin = next.fetch_add(grain, std::memory_order_relaxed);
            if (begin >= count) return;
            try {
                (*body)(begin, std::min(count, begin + grain));
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error) error = std::current_exception();
                // Jumping to the end stops further chunks from being handed out; those already
                // running finish.
                next.store(count, std::memory_order_relaxed);
            }
        }
    }
};

// One pool for the process: hardware threads − 1 workers, the calling
// thread being the last one. Workers join the oldest job that still has
// chunks and room for another thread.
class Pool {
public:
    Pool()
    {
        const std::size_t workers = parallelThreadCount() - 1;
        for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { workerLoop(); });
    }

    ~Pool()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    void run(Job& job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(&job);
        }
        // The caller takes one place, so a limit of 2 leaves room for a single helper.
        if (job.maxThreads > 2) wake_.notify_all();
        else wake_.notify_one();

        job.run();

        std::unique_lock lock(mutex_);
        // Removal comes first, under the lock, so that no further worker can join while the last
        // ones are awaited.
        jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
        finished_.wait(lock, [&] { return job.workers == 0; });
    }

private:
    Job* joinable()
    {
        for (Job* job : jobs_)
            if (job->hasChunks() && job->workers + 1 < job->maxThreads) return job;
        return nullptr;
    }

    void workerLoop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            Job* job = nullptr;
            wake_.wait(lock, [&] { return stopping_ || (job = joinable()) != nullptr; });
            if (stopping_) return;
            // Counted before the lock is released; otherwise `run` could return and the job vanish
            // before this worker entered it.
            ++job->workers;
            lock.unlock();
            job->run();
            lock.lock();
            // Several callers may wait on `finished_`, each for its own job, so all are woken.
            if (--job->workers == 0) finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Job*> jobs_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

Pool& sharedPool()
{
    static Pool pool;
    return pool;
}

}  // namespace

std::size_t parallelThreadCount()
{
    // A process confined to some processors (taskset, a container's CPU
    // set) gets as many threads as it may run at once.
    static const std::size_t count = [] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
            return std::size_t(CPU_COUNT(&allowed));
        return std::size_t(std::max(1u, std::thread::hardware_concurrency()));
    }();
    return count;
}

void parallelFor(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body,
                 ParallelOptions options)
{
    if (count == 0) return;
    const std::size_t threads =
        std::min(parallelThreadCount(), options.maxThreads == 0 ? parallelThreadCount() : options.maxThreads);
    // The default aims at about four chunks per thread so that uneven work evens out: 1000 items
    // on 8 threads give a grain of 31.
    const std::size_t grain =
        options.grain > 0 ? options.grain : std::max<std::size_t>(1, count / (threads * 4));
    if (threads <= 1 || count <= grain) {
        body(0, count);
        return;
    }

    Job job;
    job.count = count;
    job.grain = grain;
    job.maxThreads = threads;
    job.body = &body;
    sharedPool().run(job);
    if (job.error) std::rethrow_exception(job.error);
}

}  // namespace cardenor
