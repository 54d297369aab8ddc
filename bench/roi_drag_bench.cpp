// An ROI dragged over a PET/CT, headless, with the real scheduler: opens the
// study folder the way a window does, draws a sphere VOI of 15 mm radius on
// the PET at the given point, then drags it 60 mm to the right in 300 pointer
// steps 4 ms apart and releases. Prints:
//
//   - the live computations that reached the mark during the drag, and the
//     longest wait for a live result (from the first step to the release);
//   - the time from the release to the final statistics (with SUVpeak);
//   - the final rows: SUVmax, SUVmean, SUVpeak, MTV, TLG.
//
//   usage: roi_drag_bench DIR X Y Z [--threads N]
//
// X Y Z: the sphere's centre in patient mm; --threads N confines the process
// to N processors. The settings and the database live in a fresh temporary
// folder. Test data: make_lesion_bench_data.py (its 20 mm ball: -100 100 100).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "ConfineThreads.h"
#include "core/Parallel.h"
#include "database/StudyAnnotations.h"
#include "preferences/StationPreferences.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

using namespace cardenor;

namespace {

constexpr int steps = 300;
constexpr float distance = 60;  // mm
constexpr float radius = 15;    // mm

int usage()
{
    std::fprintf(stderr, "usage: roi_drag_bench DIR X Y Z [--threads N]\n");
    return 2;
}

// Runs the event loop until `done` holds after a change of the workspace,
// or 60 s have passed; false then.
bool waitFor(Workspace& w, const std::function<bool()>& done)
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

bool finalStatistics(const Workspace& w)
{
    return !w.measurements().empty() && w.statisticsTasks.empty() && w.measurements().back().stats.peak.has_value();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) return usage();
    const Float3 centre{std::strtof(argv[2], nullptr), std::strtof(argv[3], nullptr), std::strtof(argv[4], nullptr)};
    int threads = 0;
    for (int i = 5; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else
            return usage();
    }
    // Before the first parallel loop, which sizes the worker pool.
    if (threads > 0 && !confineTo(threads)) {
        std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
        return 1;
    }

    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    StationConfiguration settings = StationPreferences::snapshot();
    settings.databasePath = home.path() + QStringLiteral("/Database");
    if (const auto error = StationPreferences::shared().update(settings)) {
        std::fprintf(stderr, "settings refused: %s\n", qPrintable(*error));
        return 1;
    }

    Workspace w;
    StudyAnnotations& store = w.patientNotes->annotationFiles();
    store.setDatabaseFolder([] { return StationPreferences::snapshot().databasePath; });
    store.setReportError([](const QString& report) { std::fprintf(stderr, "%s\n", qPrintable(report)); });

    QElapsedTimer clock;
    clock.start();
    w.importFolder(QString::fromLocal8Bit(argv[1]), false);
    if (!waitFor(w, [&] { return !w.loading(); })) return 1;
    std::printf("%s: opened in %.0f ms, %zu volumes, %zu threads\n", argv[1], double(clock.nsecsElapsed()) / 1e6,
                w.volumes().size(), parallelThreadCount());
    if (!w.nuclear() || w.nuclear()->modality() != u"PT") {
        std::fprintf(stderr, "no PET shown\n");
        return 1;
    }

    // The sphere, drawn on the axial pane through the point.
    const Pane pane = Pane::axial;
    w.setLocation(centre, pane);
    const Camera view = w.camera(pane, {800, 800});
    w.tool.set(DrawTool::voi);
    if (!w.beginMeasurementDrag(pane, std::nullopt, view.viewPoint(centre), view, true)) {
        std::fprintf(stderr, "the axial pane draws nothing\n");
        return 1;
    }
    w.dragMeasurement(pane, centre + view.right * radius);
    w.finishMeasurementDrag(pane);
    if (w.measurements().empty() || !waitFor(w, [&] { return finalStatistics(w); })) {
        std::fprintf(stderr, "no statistics for the sphere\n");
        return 1;
    }
    const QString id = w.measurements().back().id;

    // The drag: a press on its centre, 300 moves 4 ms apart, the release.
    const Point press = view.viewPoint(centre);
    if (!w.beginMeasurementDrag(pane, w.measurementHit(press, pane, view, false), press, view, true)) {
        std::fprintf(stderr, "the press missed the sphere\n");
        return 1;
    }
    int moved = 0;
    int liveResults = 0;
    double lastResult = 0;
    double longestWait = 0;
    double released = 0;
    double finished = 0;
    std::optional<Measurements> shown = w.measurementDrag()->mark.stats;
    QObject::connect(&w, &Workspace::changed, [&](const void* property) {
        if (property != &w.measurementDrag || !w.measurementDrag() || moved == 0) return;
        if (w.measurementDrag()->mark.stats == shown) return;
        shown = w.measurementDrag()->mark.stats;
        const double now = double(clock.nsecsElapsed()) / 1e6;
        longestWait = std::max(longestWait, now - lastResult);
        lastResult = now;
        ++liveResults;
    });
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        ++moved;
        w.dragMeasurement(pane, centre + view.right * (distance * float(moved) / steps));
        if (moved < steps) return;
        ticks.stop();
        const double now = double(clock.nsecsElapsed()) / 1e6;
        longestWait = std::max(longestWait, now - lastResult);
        released = now;
        w.finishMeasurementDrag(pane);
    });
    clock.restart();
    ticks.start(4);
    if (!waitFor(w, [&] { return moved == steps && finalStatistics(w); })) {
        std::fprintf(stderr, "no final statistics after the release\n");
        return 1;
    }
    finished = double(clock.nsecsElapsed()) / 1e6;

    std::printf("%d steps over %.0f ms: %d live results, longest wait for one %.1f ms\n", steps, released, liveResults,
                longestWait);
    std::printf("release to final statistics: %.1f ms\n", finished - released);
    const ImageMeasurement& mark = w.measurements().back();
    if (mark.id != id) return 1;
    const Measurements& stats = mark.stats;
    std::printf("  SUVmax %.3f\n  SUVmean %.3f\n  SUVpeak %.3f\n", stats.distribution ? stats.distribution->maximum : 0.0,
                stats.distribution ? stats.distribution->mean : 0.0, double(stats.peak.value_or(0)));
    std::printf("  MTV %.2f mL\n  TLG %.2f\n", double(stats.mtv.value_or(0)), stats.tlg.value_or(0));
    return 0;
}
