#pragma once

// What the benchmarks that open a study folder share: the command line
// "DIR X Y Z [--threads N]", a fresh settings and database folder, the
// opening of the study as a window does it, and waiting for the workspace.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "ConfineThreads.h"
#include "core/Parallel.h"
#include "database/StudyAnnotations.h"
#include "preferences/StationPreferences.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"

namespace cardenor::bench {

struct StudyArguments {
    QString folder;
    Float3 point;  // patient mm
};

// Parses "DIR X Y Z [--threads N]" and confines the process to N processors
// (before the first parallel loop, which sizes the worker pool). None, with
// the usage or the error printed, when that fails.
inline std::optional<StudyArguments> studyArguments(int argc, char** argv, const char* program)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s DIR X Y Z [--threads N]\n", program);
        return std::nullopt;
    }
    StudyArguments arguments{QString::fromLocal8Bit(argv[1]),
                             {std::strtof(argv[2], nullptr), std::strtof(argv[3], nullptr),
                              std::strtof(argv[4], nullptr)}};
    int threads = 0;
    for (int i = 5; i < argc; ++i) {
        const std::string option = argv[i];
        if (option != "--threads" || i + 1 >= argc) {
            std::fprintf(stderr, "usage: %s DIR X Y Z [--threads N]\n", program);
            return std::nullopt;
        }
        threads = std::atoi(argv[++i]);
    }
    if (threads > 0 && !confineTo(threads)) {
        std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
        return std::nullopt;
    }
    return arguments;
}

// The settings, the database and the annotations in a fresh folder: made
// before the application, which reads the settings folders' places.
class BenchHome {
public:
    BenchHome()
    {
        qputenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home_.path() + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (home_.path() + QStringLiteral("/cache")).toLocal8Bit());
    }

    // Points the settings at the database of this folder (the application exists).
    bool useDatabase() const
    {
        StationConfiguration settings = StationPreferences::snapshot();
        settings.databasePath = home_.path() + QStringLiteral("/Database");
        if (const auto error = StationPreferences::shared().update(settings)) {
            std::fprintf(stderr, "settings refused: %s\n", qPrintable(*error));
            return false;
        }
        return true;
    }

private:
    QTemporaryDir home_;
};

// Runs the event loop until `done` holds after a change of the workspace,
// or 60 s have passed; false then.
inline bool waitFor(Workspace& w, const std::function<bool()>& done)
{
    if (done()) return true;
    QEventLoop loop;
    QObject::connect(&w, &Workspace::changed, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Opens the folder into the workspace as a window does (the store files
// into the settings' database and reports on stderr), and prints how long
// it took. False when it did not finish or shows no emission volume.
inline bool openStudy(Workspace& w, const QString& folder)
{
    StudyAnnotations& store = w.marks().patientNotes->annotationFiles();
    store.setDatabaseFolder([] { return StationPreferences::snapshot().databasePath; });
    store.setReportError([](const QString& report) { std::fprintf(stderr, "%s\n", qPrintable(report)); });

    QElapsedTimer clock;
    clock.start();
    w.study().importFolder(folder, false);
    if (!waitFor(w, [&] { return !w.study().loading(); })) return false;
    std::printf("%s: opened in %.0f ms, %zu volumes, %zu threads\n", qPrintable(folder),
                double(clock.nsecsElapsed()) / 1e6, w.volumes().size(), parallelThreadCount());
    if (!w.nuclear()) {
        std::fprintf(stderr, "no emission volume shown\n");
        return false;
    }
    return true;
}

}  // namespace cardenor::bench
