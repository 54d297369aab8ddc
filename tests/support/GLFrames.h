#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

// Waiting for GL frames in the tests that draw: the event loop runs (the
// canvases' frame triggers and completions are timers) until a condition
// holds, with a generous limit, since a first frame may build the pane
// program on a loaded machine.
namespace cardenor::test {

// Runs the event loop until `done` holds or `limit` milliseconds (two
// minutes) pass; false when it never held.
[[nodiscard]] inline bool waitForFrames(const std::function<bool()>& done, int limit = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for a while, as an idle canvas would see it.
inline void idle(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

}  // namespace cardenor::test
