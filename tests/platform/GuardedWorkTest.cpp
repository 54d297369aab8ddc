#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <new>
#include <optional>

#include "core/Cancellation.h"
#include "core/Failure.h"
#include "platform/GuardedWork.h"
#include "support/CapturedLog.h"

namespace cardenor {
namespace {

Q_LOGGING_CATEGORY(guardedTestLog, "cardenor.test.guarded")

const QString category = QStringLiteral("cardenor.test.guarded");

struct Case {
    const char* what;
    std::function<void()> work;
    std::optional<QString> sentence;  // none: nothing logged, nobody told
    QString kind;                     // what the logged line names
};

std::vector<Case> throwingCases()
{
    return {
        {"a failure", [] { throw Failure("The study of Jane Doe could not be read."); },
         QStringLiteral("The study of Jane Doe could not be read."), QStringLiteral("cardenor::Failure")},
        {"exhausted memory", [] { throw std::bad_alloc(); },
         QStringLiteral("There is not enough memory to finish the operation."), QStringLiteral("std::bad_alloc")},
        {"no standard exception", [] { throw 42; }, unknownFailureSentence(),
         QStringLiteral("an exception of no standard type")},
        {"a cancellation", [] { throw CancellationError(); }, std::nullopt, {}},
        {"no failure", [] {}, std::nullopt, {}},
    };
}

// Whatever the work throws ends it: the log names the work and the type
// thrown, never the sentence (it may name the patient), and the reader who
// waits hears the sentence on the main thread. A cancellation is silent.
TEST(GuardedWork, WhatTheWorkThrowsIsLoggedAndToldNeverRethrown)
{
    for (const Case& c : throwingCases()) {
        test::CapturedLog log;
        std::optional<QString> told;
        const std::function<void()> guarded =
            guardedWork(guardedTestLog(), QStringLiteral("The test work"), c.work,
                        [&](const QString& sentence) { told = sentence; });
        ASSERT_NO_THROW(guarded()) << c.what;
        EXPECT_FALSE(told) << c.what << ": told on the main thread's loop, not at once";
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(told, c.sentence) << c.what;
        const std::vector<QString> lines = log.warnings(category);
        if (!c.sentence) {
            EXPECT_TRUE(lines.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_EQ(lines.front(), QStringLiteral("The test work failed: ") + c.kind) << c.what;
        EXPECT_FALSE(lines.front().contains(QStringLiteral("Jane"))) << c.what;
    }
}

// On Qt's own pool an exception that leaves a task ends the process
// (QThreadPool rethrows it on its thread); started through the guard, the
// program goes on and the line is logged.
TEST(GuardedWork, OnTheGlobalPoolAThrowingTaskLeavesTheProcessRunning)
{
    test::CapturedLog log;
    int told = 0;
    startGuardedWork(guardedTestLog(), QStringLiteral("A failing task"), [] { throw Failure("No voxels."); },
                     [&](const QString&) { ++told; });
    startGuardedWork(guardedTestLog(), QStringLiteral("A task out of memory"), [] { throw std::bad_alloc(); });
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(told, 1);
    std::vector<QString> lines = log.warnings(category);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<QString>{"A failing task failed: cardenor::Failure",
                                           "A task out of memory failed: std::bad_alloc"}));
}

// A starter of the caller's own (a store's services, a test's queue) is
// handed the guarded work, to run when it says.
TEST(GuardedWork, AStarterOfItsOwnRunsTheGuardedWork)
{
    test::CapturedLog log;
    std::vector<std::function<void()>> queued;
    startGuardedWork(
        guardedTestLog(), QStringLiteral("Queued work"), [] { throw Failure("Stopped."); }, {},
        [&](std::function<void()> work) { queued.push_back(std::move(work)); });
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_TRUE(log.warnings(category).empty());
    ASSERT_NO_THROW(queued.front()());
    EXPECT_EQ(log.warnings(category).size(), 1u);
}

}  // namespace
}  // namespace cardenor
