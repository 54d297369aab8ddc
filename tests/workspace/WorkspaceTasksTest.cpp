#include <gtest/gtest.h>

#include <QObject>

#include <stdexcept>

#include "core/Cancellation.h"
#include "support/ManualScheduler.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {
namespace {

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

}  // namespace
}  // namespace cardenor
