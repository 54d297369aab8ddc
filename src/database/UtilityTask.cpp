#include "database/UtilityTask.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QRunnable>
#include <QThreadPool>

namespace cardenor {

namespace {

// Threads of this pool run niced; a thread cannot raise its priority again
// by itself, so the pool keeps them apart from the shared ones.
Q_GLOBAL_STATIC(QThreadPool, utilityPool)

}  // namespace

void startUtilityTask(std::function<void()> job)
{
    utilityPool()->start([job = std::move(job)] {
        // Linux takes the nice value per thread.
        ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 10);
        job();
    });
}

}  // namespace cardenor
