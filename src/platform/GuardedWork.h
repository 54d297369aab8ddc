#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <functional>

// Work off the main thread that cannot end the process. Qt's thread pool
// lets an exception that leaves a task terminate the program, so every
// task the model starts is guarded here: whatever it throws ends the task,
// is logged through the starting area's category and, where a reader waits,
// comes back to the main thread as the sentence to show. Dropping a result
// that is no longer wanted stays with the caller (its owner's QPointer and
// its request number or token), since only it knows what "current" means.
namespace cardenor {

// The sentence a failure shows: the error's own text (a Failure's finished
// sentence), or a sentence of its own for exhausted memory, whose text is
// no sentence.
QString failureSentence(const std::exception& error);
// The sentence of a failure that is no standard exception (anything else
// thrown by work): it still ends the task as a failure, not the process.
QString unknownFailureSentence();
// The sentence of a caught failure, whatever was thrown.
QString failureSentence(const std::exception_ptr& failure);
// What the log says of a failure: the type thrown, never its sentence,
// which may quote a folder or a patient's name.
QString failureKind(const std::exception_ptr& failure);

// Posts `action` to the main thread's event loop; without an application
// it is dropped.
void deliverToMainThread(std::function<void()> action);

// Where guarded work goes: a function that runs what it is given off the
// main thread (or, in tests, when the test says). Empty: the global pool.
using WorkStarter = std::function<void(std::function<void()>)>;
// Hears the sentence of a failed task, on the main thread.
using FailureSink = std::function<void(const QString& sentence)>;

// `work` wrapped so that it never throws. A cancellation (CancellationError)
// ends it silently; any other failure is logged to `log` as "<what> failed:
// <type>" and, when `failed` is given, its sentence is posted to `failed`.
// `what` names the work, never the patient or a path.
std::function<void()> guardedWork(const QLoggingCategory& log, QString what, std::function<void()> work,
                                  FailureSink failed = {});

// Starts `work`, guarded as `guardedWork` does, through `starter` (empty:
// the global thread pool).
void startGuardedWork(const QLoggingCategory& log, QString what, std::function<void()> work,
                      FailureSink failed = {}, const WorkStarter& starter = {});

}  // namespace cardenor
