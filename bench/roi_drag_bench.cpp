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
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "BenchStudy.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTools.h"

using namespace cardenor;

namespace {

constexpr int steps = 300;
constexpr float travel = 60;  // mm
constexpr float radius = 15;    // mm

bool finalStatistics(const Workspace& w)
{
    return !w.marks().measurements().empty() && w.marks().statisticsTasks.empty() &&
           w.marks().measurements().back().stats.peak.has_value();
}

void printRows(const Measurements& stats)
{
    const double maximum = stats.distribution ? stats.distribution->maximum : 0.0;
    const double mean = stats.distribution ? stats.distribution->mean : 0.0;
    std::printf("  SUVmax %.3f, SUVmean %.3f, SUVpeak %.3f, MTV %.2f mL, TLG %.2f\n", maximum, mean,
                double(stats.peak.value_or(0)), double(stats.mtv.value_or(0)), stats.tlg.value_or(0));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<bench::StudyArguments> study = bench::studyArguments(argc, argv, "roi_drag_bench");
    if (!study) return 2;
    const Float3 centre = study->point;
    const bench::BenchHome home;
    QCoreApplication app(argc, argv);
    if (!home.useDatabase()) return 1;

    Workspace w;
    if (!bench::openStudy(w, study->folder)) return 1;
    if (w.nuclear()->modality() != u"PT") {
        std::fprintf(stderr, "no PET shown\n");
        return 1;
    }

    // The sphere, drawn on the axial pane through the point.
    const Pane pane = Pane::axial;
    w.setLocation(centre, pane);
    const Camera view = w.camera(pane, {800, 800});
    w.tools().tool.set(DrawTool::voi);
    if (!w.marks().beginMeasurementDrag(pane, std::nullopt, view.viewPoint(centre), view, true)) {
        std::fprintf(stderr, "the axial pane draws nothing\n");
        return 1;
    }
    w.marks().dragMeasurement(pane, centre + view.right * radius);
    w.marks().finishMeasurementDrag(pane);
    if (w.marks().measurements().empty() || !bench::waitFor(w, [&] { return finalStatistics(w); })) {
        std::fprintf(stderr, "no statistics for the sphere\n");
        return 1;
    }
    const QString id = w.marks().measurements().back().id;
    std::printf("sphere of %.0f mm radius at (%.1f, %.1f, %.1f):\n", double(radius), double(centre.x), double(centre.y),
                double(centre.z));
    printRows(w.marks().measurements().back().stats);

    // The drag: a press on its centre, 300 moves 4 ms apart, the release.
    const Point press = view.viewPoint(centre);
    if (!w.marks().beginMeasurementDrag(pane, w.marks().measurementHit(press, pane, view, false), press, view, true)) {
        std::fprintf(stderr, "the press missed the sphere\n");
        return 1;
    }
    QElapsedTimer clock;
    int moved = 0;
    int liveResults = 0;
    double lastResult = 0;
    double longestWait = 0;
    double released = 0;
    double finished = 0;
    std::optional<Measurements> shown = w.marks().measurementDrag()->mark.stats;
    QObject::connect(&w, &Workspace::changed, [&](const void* property) {
        if (property != &w.marks().measurementDrag || !w.marks().measurementDrag() || moved == 0) return;
        if (w.marks().measurementDrag()->mark.stats == shown) return;
        shown = w.marks().measurementDrag()->mark.stats;
        const double now = double(clock.nsecsElapsed()) / 1e6;
        longestWait = std::max(longestWait, now - lastResult);
        lastResult = now;
        ++liveResults;
    });
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        ++moved;
        w.marks().dragMeasurement(pane, centre + view.right * (travel * float(moved) / steps));
        if (moved < steps) return;
        ticks.stop();
        const double now = double(clock.nsecsElapsed()) / 1e6;
        longestWait = std::max(longestWait, now - lastResult);
        released = now;
        w.marks().finishMeasurementDrag(pane);
    });
    clock.start();
    ticks.start(4);
    if (!bench::waitFor(w, [&] { return moved == steps && finalStatistics(w); })) {
        std::fprintf(stderr, "no final statistics after the release\n");
        return 1;
    }
    finished = double(clock.nsecsElapsed()) / 1e6;

    std::printf("%d steps over %.0f ms: %d live results, longest wait for one %.1f ms\n", steps, released, liveResults,
                longestWait);
    std::printf("release to final statistics: %.1f ms\n", finished - released);
    const ImageMeasurement& mark = w.marks().measurements().back();
    if (mark.id != id) return 1;
    std::printf("after the drag:\n");
    printRows(mark.stats);
    return 0;
}
