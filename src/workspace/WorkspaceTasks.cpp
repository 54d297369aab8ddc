#include "workspace/WorkspaceTasks.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

namespace cardenor {

namespace {

class ApplicationScheduler final : public TaskScheduler {
public:
    void schedule(std::chrono::milliseconds delay, std::function<void()> action) override
    {
        QTimer::singleShot(delay, QCoreApplication::instance(), std::move(action));
    }
    void startWork(std::function<void()> work) override { QThreadPool::globalInstance()->start(std::move(work)); }
};

std::shared_ptr<TaskScheduler>& installed()
{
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

void deliverToMainThread(std::function<void()> action)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action), Qt::QueuedConnection);
}

QString failureSentence(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QString unknownFailureSentence() { return QStringLiteral("The operation failed because of an unexpected error."); }

QString failureSentence(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return failureSentence(error);
    } catch (...) {
        return unknownFailureSentence();
    }
}

void cancelTask(std::map<QString, CancellationToken>& table, const QString& id)
{
    const auto task = table.find(id);
    if (task == table.end()) return;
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
