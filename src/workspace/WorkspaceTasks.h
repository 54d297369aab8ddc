#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/Cancellation.h"
#include "platform/GuardedWork.h"

// The task layer of the workspace.
//
// A task belongs to the main thread and is kept in one of the workspace's
// tables under its id, as the CancellationToken its work polls. Heavy work
// runs on the thread pool with that token; its outcome comes back by a
// queued call and is applied only while the workspace exists, the token is
// not cancelled and the request it answers is still the current one.
// Whoever cancels a task also removes its table entry; a cancelled task
// touches nothing.
namespace cardenor {

// Where tasks run: pauses on the main thread's clock, work on the pool. The
// application uses a QTimer and the global QThreadPool through
// `startGuardedWork`; tests install a manual clock that runs both when the
// test says.
class TaskScheduler {
public:
    virtual ~TaskScheduler() = default;
    // Runs `action` on the main thread once `delay` has passed.
    virtual void schedule(std::chrono::milliseconds delay, std::function<void()> action) = 0;
    // Runs `work` off the main thread. The application's guards it (what
    // it throws is logged, never the end of the process); a test's runs it
    // as it is, when the test says.
    virtual void startWork(std::function<void()> work) = 0;

    // The scheduler of the tasks started now (main thread).
    static TaskScheduler& current();
    // Makes `scheduler` the current one (none: the application's again) and
    // gives back the one it replaces (none for the application's).
    static std::shared_ptr<TaskScheduler> install(std::shared_ptr<TaskScheduler> scheduler);
};

// What background work gave: its value, or the sentence of its failure.
template <typename T>
struct TaskOutcome {
    std::optional<T> value;
    QString error;
};

// Starts `work` through the current scheduler, guarded (`guardedWork`,
// platform/GuardedWork.h): what it throws is logged to `log` and its
// sentence handed to `failed` on the main thread. The work posts its own
// result and drops it when its owner is gone or its request superseded.
void startGuardedTask(const QLoggingCategory& log, QString what, std::function<void()> work, FailureSink failed = {});

// Runs `work` on the pool with `token` and hands its outcome to `apply` on
// the main thread, while `context` exists, `token` is not cancelled and
// `isCurrent` (when given) holds. Work that ends by cancellation, or whose
// token was cancelled meanwhile, applies nothing: never a partial result.
template <typename T>
void runInBackground(QObject* context, const CancellationToken& token,
                     std::function<T(const CancellationToken&)> work, std::function<void(TaskOutcome<T>)> apply,
                     std::function<bool()> isCurrent = {})
{
    const QPointer<QObject> guard(context);
    TaskScheduler::current().startWork(
        [guard, token, work = std::move(work), apply = std::move(apply), isCurrent = std::move(isCurrent)] {
            auto outcome = std::make_shared<TaskOutcome<T>>();
            try {
                outcome->value = work(token);
            } catch (const CancellationError&) {
                return;
            } catch (const std::exception& error) {
                outcome->error = failureSentence(error);
            } catch (...) {
                outcome->error = unknownFailureSentence();
            }
            if (token.isCancelled()) return;
            deliverToMainThread([guard, token, apply, isCurrent, outcome] {
                if (!guard || token.isCancelled() || (isCurrent && !isCurrent())) return;
                apply(std::move(*outcome));
            });
        });
}

// Cancels the task under `id` and removes its entry; nothing without one.
void cancelTask(std::map<QString, CancellationToken>& table, const QString& id);
// Cancels every task of the table and empties it.
void cancelTasks(std::map<QString, CancellationToken>& table);

}  // namespace cardenor
