/*
 * Runs work so that whatever it throws is caught and splits in two: the thrown type goes to the
 * log, a readable sentence to the main thread. startGuardedWork wraps the work with guardedWork
 * and hands the closure to the starter or the global pool. The failure travels as an
 * exception_ptr, which failureKind and failureSentence each rethrow to inspect.
 */
#include "platform/GuardedWork.h"

#include <cxxabi.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>

#include "core/Cancellation.h"

namespace cardenor {

namespace {

QString typeName(const std::type_info& type)
{
    int status = 0;
    // The demangled name is a malloc'd buffer, hence std::free as the deleter.
    const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                      std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

}  // namespace

QString failureSentence(const std::exception& error)
{
    // Derived types match too, so a std::bad_array_new_length also gets this sentence.
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("There is not enough memory to finish the operation.");
    return QString::fromUtf8(error.what());
}

QString unknownFailureSentence() { return QStringLiteral("The operation failed because of an unexpected error."); }

QString failureSentence(const std::exception_ptr& failure)
{
    try {
        // `failure` must hold an exception: rethrowing a null pointer is undefined.
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return failureSentence(error);
    } catch (...) {
        return unknownFailureSentence();
    }
}

QString failureKind(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        // typeid through the reference gives the dynamic type: a thrown std::runtime_error is
        // named as such, not as std::exception.
        return typeName(typeid(error));
    } catch (...) {
        return QStringLiteral("an exception of no standard type");
    }
}

void deliverToMainThread(std::function<void()> action)
{
    // Queued even when called on the main thread, so `action` runs only once control is back in
    // the event loop.
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(action), Qt::QueuedConnection);
}

std::function<void()> guardedWork(const QLoggingCategory& log, QString what, std::function<void()> work,
                                  FailureSink failed)
{
    // The categories are function statics: they outlive every task.
    return [log = &log, what = std::move(what), work = std::move(work), failed = std::move(failed)] {
        std::exception_ptr failure;
        try {
            work();
            return;
        } catch (const CancellationError&) {
            return;
        } catch (...) {
            failure = std::current_exception();
        }
        // With memory exhausted even the line may not be made: then the
        // task ends without it rather than the process.
        try {
            qCWarning(*log).noquote() << what << "failed:" << failureKind(failure);
            // The sentence is made here, on the working thread, so only text crosses over, not the
            // exception.
            if (failed) deliverToMainThread([failed, sentence = failureSentence(failure)] { failed(sentence); });
        } catch (...) {
        }
    };
}

void startGuardedWork(const QLoggingCategory& log, QString what, std::function<void()> work, FailureSink failed,
                      const WorkStarter& starter)
{
    std::function<void()> guarded = guardedWork(log, std::move(what), std::move(work), std::move(failed));
    if (starter)
        starter(std::move(guarded));
    else
        QThreadPool::globalInstance()->start(std::move(guarded));
}

}  // namespace cardenor
