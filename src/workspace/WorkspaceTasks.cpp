/*
 * Supplies the scheduler behind delayed actions and background work, and cancels tasks kept by id.
 * Guarded work goes to whatever scheduler is current at the moment it starts: the installed one,
 * or else one built on Qt. Both cancel functions take the entries out of the table before they
 * signal the tokens, so code reacting to a cancellation finds the table already updated.
 */
#include "workspace/WorkspaceTasks.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(tasksLog, "cardenor.workspace.tasks")

class ApplicationScheduler final : public TaskScheduler {
public:
    void schedule(std::chrono::milliseconds delay, std::function<void()> action) override
    {
        // The application object as context makes the action run on its thread, and drops it if
        // the application is gone first.
        QTimer::singleShot(delay, QCoreApplication::instance(), std::move(action));
    }
    // The last net: work that lets a failure through ends as a logged line.
    void startWork(std::function<void()> work) override
    {
        startGuardedWork(tasksLog(), QStringLiteral("Background work"), std::move(work));
    }
};

std::shared_ptr<TaskScheduler>& installed()
{
    // Empty until something is installed; current() reads that as the application's scheduler.
    static std::shared_ptr<TaskScheduler> scheduler;
    return scheduler;
}

}  // namespace

TaskScheduler& TaskScheduler::current()
{
    static ApplicationScheduler application;
    if (const auto& scheduler = installed()) return *scheduler;
    return application;
}

std::shared_ptr<TaskScheduler> TaskScheduler::install(std::shared_ptr<TaskScheduler> scheduler)
{
    return std::exchange(installed(), std::move(scheduler));
}

void startGuardedTask(const QLoggingCategory& log, QString what, std::function<void()> work, FailureSink failed)
{
    TaskScheduler::current().startWork(guardedWork(log, std::move(what), std::move(work), std::move(failed)));
}

void cancelTask(std::map<QString, CancellationToken>& table, const QString& id)
{
    const auto task = table.find(id);
    if (task == table.end()) return;
    // Copied first, because erasing destroys the entry's own token.
    const CancellationToken token = task->second;
    table.erase(task);
    token.cancel();
}

void cancelTasks(std::map<QString, CancellationToken>& table)
{
    const std::map<QString, CancellationToken> tasks = std::exchange(table, {});
    for (const auto& [id, token] : tasks) token.cancel();
}

}  // namespace cardenor
