#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "core/Cancellation.h"
#include "core/Failure.h"
#include "support/CapturedLog.h"
#include "support/ManualScheduler.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {
namespace {

Q_LOGGING_CATEGORY(testTasksLog, "cardenor.workspace.test")

// Whatever the work throws ends as the task's failure on the main thread,
// never as the end of the process; cancellation applies nothing.
TEST(WorkspaceTasks, WorkThatThrowsEndsAsTheTasksFailure)
{
    struct Case {
        const char* what;
        std::function<int(const CancellationToken&)> work;
        bool applied;
        std::optional<int> value;
        QString error;
    };
    const std::vector<Case> cases{
        {"a value", [](const CancellationToken&) { return 7; }, true, 7, {}},
        {"a standard exception", [](const CancellationToken&) -> int { throw std::runtime_error("No voxels."); },
         true, std::nullopt, QStringLiteral("No voxels.")},
        {"exhausted memory", [](const CancellationToken&) -> int { throw std::bad_alloc(); }, true, std::nullopt,
         QStringLiteral("There is not enough memory to finish the operation.")},
        {"something else", [](const CancellationToken&) -> int { throw 42; }, true, std::nullopt,
         unknownFailureSentence()},
        {"a cancellation", [](const CancellationToken&) -> int { throw CancellationError(); }, false, std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        test::ScopedManualScheduler scheduler;
        QObject context;
        std::optional<TaskOutcome<int>> outcome;
        runInBackground<int>(&context, CancellationToken(), c.work,
                             [&](TaskOutcome<int> result) { outcome = std::move(result); });
        scheduler->runAllWork();
        ASSERT_EQ(outcome.has_value(), c.applied) << c.what;
        if (!outcome) continue;
        EXPECT_EQ(outcome->value, c.value) << c.what;
        EXPECT_EQ(outcome->error, c.error) << c.what;
    }
    EXPECT_FALSE(unknownFailureSentence().isEmpty());
}

// The application's scheduler is the last net under every task: work that
// lets a failure through is logged, and the process goes on (Qt's pool
// would end it). A guarded task through a test's scheduler runs when the
// test says and tells its reader the sentence.
TEST(WorkspaceTasks, WorkThatLetsAFailureThroughIsLoggedNotTheEndOfTheProcess)
{
    {
        test::CapturedLog log;
        TaskScheduler::current().startWork([] { throw Failure("The volume is empty."); });
        TaskScheduler::current().startWork([] { throw std::bad_alloc(); });
        QThreadPool::globalInstance()->waitForDone();
        std::vector<QString> lines = log.warnings(QStringLiteral("cardenor.workspace.tasks"));
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (std::vector<QString>{"Background work failed: cardenor::Failure",
                                               "Background work failed: std::bad_alloc"}));
    }

    test::ScopedManualScheduler scheduler;
    test::CapturedLog log;
    std::optional<QString> told;
    startGuardedTask(testTasksLog(), QStringLiteral("A test task"), [] { throw Failure("The volume is empty."); },
                     [&](const QString& sentence) { told = sentence; });
    EXPECT_EQ(scheduler->pendingWork(), 1u);
    scheduler->runAllWork();
    EXPECT_EQ(told, QStringLiteral("The volume is empty."));
    EXPECT_EQ(log.warnings(QStringLiteral("cardenor.workspace.test")),
              std::vector<QString>{"A test task failed: cardenor::Failure"});
}

}  // namespace
}  // namespace cardenor
