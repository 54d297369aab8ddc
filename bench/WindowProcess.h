#pragma once

// The process set-up of the benchmarks that open views (processors,
// platform and private settings folders, before the QApplication exists)
// and their wait on the event loop.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

#include "ConfineThreads.h"

namespace cardenor::bench {

// With `threads` > 0 confines the process and Mesa's llvmpipe to that many
// processors (before the first parallel loop and the GL context, which
// size their worker threads); chooses the offscreen platform unless
// QT_QPA_PLATFORM names one; points the settings, data and cache folders
// into a private temporary folder that lives as long as the returned
// object. None, after a message, when the processors cannot be had.
inline std::unique_ptr<QTemporaryDir> prepareWindowProcess(const char* name, int threads)
{
    if (threads > 0) {
        if (!confineTo(threads)) {
            std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
            return nullptr;
        }
        qputenv("LP_NUM_THREADS", QByteArray::number(threads));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + QString::fromLatin1(name) +
                                                QStringLiteral("-XXXXXX"));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString path = home->path() + QLatin1Char('/') + QString::fromLatin1(variable);
        QDir().mkpath(path);
        qputenv(variable, path.toLocal8Bit());
    }
    return home;
}

// Runs the event loop until `done` holds or `seconds` pass.
inline bool runUntil(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (!done()) QThread::usleep(200);
    }
    return true;
}

}  // namespace cardenor::bench
