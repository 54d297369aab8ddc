#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

namespace cardenor {

// Starts `job` on a background thread of low priority, for the passes
// over the whole catalogue that must not slow what the reader is doing.
void startUtilityTask(std::function<void()> job);

// Runs `work` as a utility task and hands its result to `then` on the main
// thread, unless `context` (an object of the main thread) is gone by then.
// `work` must not throw.
template <class Result>
void runUtilityTask(QObject* context, std::function<Result()> work, std::function<void(Result)> then)
{
    QPointer<QObject> guard(context);
    startUtilityTask([guard, work = std::move(work), then = std::move(then)]() mutable {
        auto result = std::make_shared<Result>(work());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, then = std::move(then), result] {
                if (guard) then(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace cardenor
