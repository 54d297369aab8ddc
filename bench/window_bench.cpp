// window_bench FOLDER [--threads N] [--changes C]
//
// Opens the study in FOLDER (the PET/CT that make_open_bench_data.py
// writes) in a real viewer window of the application, as a reader does:
// the launcher's "Import DICOM…" with the open panel answering FOLDER,
// the GPU engine on every pane. Prints the seconds from the click to the
// installed study (the viewer replacing the launcher) and to each pane's
// first frame. Then makes C CT window changes (1000 by default) of the
// focused pane and prints the main-thread milliseconds per change outside
// canvas drawing (the change and the refreshes of the views it reaches)
// and, per view and change, the refreshes of the view and the frames its
// canvas drew. Before the changes it adds a generated tree of 3 studies
// and 120 series to the series browser and prints the time until every
// thumbnail shows and the main thread's longest pause meanwhile; the
// changes then run with that browser on screen.
//
// Then lists 40 circle ROIs and an inspected sphere VOI in the inspector
// and prints the main-thread milliseconds of the inspector per CT window
// change and per step of its MTV threshold slider, and the widgets made.
//
// --threads N confines the process, the CPU caster and Mesa's llvmpipe to
// N processors. Runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise, with private settings and database folders.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "BenchSupport.h"
#include "WindowProcess.h"
#include "app/CardenorApp.h"
#include "inspector/views/FloatSlider.h"
#include "inspector/views/Inspector.h"
#include "inspector/views/MeasurementsContent.h"
#include "app/StudySession.h"
#include "app/ViewerWindow.h"
#include "app/Workstation.h"
#include "browser/views/SeriesBrowserSidebar.h"
#include "app/WorkstationContent.h"
#include "app/WorkstationPlaces.h"
#include "browser/views/VolumeThumbnail.h"
#include "commands/views/WorkstationGrid.h"
#include "core/Parallel.h"
#include "launcher/views/LauncherTileButton.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "preferences/StationPreferences.h"
#include "render/gpu/GpuEngine.h"
#include "render/views/CPUProjectionCanvas.h"
#include "render/views/GpuCanvas.h"
#include "viewport/views/Viewport.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

using namespace cardenor;
using bench::runUntil;

namespace {

bool hasPicture(const Viewport& pane)
{
    if (!pane.canvas()) return false;
    if (const auto* gpu = qobject_cast<GpuCanvas*>(pane.canvas()->widget())) return !gpu->image().isNull();
    if (auto* cpu = qobject_cast<CPUProjectionCanvas*>(pane.canvas()->widget())) return !cpu->frames().image().isNull();
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_bench FOLDER [--threads N] [--changes C]\n");
        return 2;
    }
    int threads = 0, changes = 1000;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (option == "--changes" && i + 1 < argc) changes = std::max(1, std::atoi(argv[++i]));
    }
    const std::unique_ptr<QTemporaryDir> home = bench::prepareWindowProcess("window-bench", threads);
    if (!home) return 1;
    QApplication application(argc, argv);

    StationConfiguration record = StationPreferences::shared().configuration();
    record.computeEngine = ComputeEngine::gpu;
    StationPreferences::shared().update(record);
    try {
        std::printf("GL renderer: %s, %zu threads\n", GpuEngine::shared().deviceName().c_str(), parallelThreadCount());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the GPU engine did not start: %s\n", error.what());
        return 1;
    }

    const QString folder = QString::fromLocal8Bit(argv[1]);
    ShellServices services;
    services.folderPanel = [folder](QWidget*) {
        return [folder](const Workspace::FolderRequest&) -> std::optional<QString> { return folder; };
    };
    CardenorApp app(services);
    ViewerWindow* window = app.openWindow();
    StudySession& session = *window->session();
    runUntil([] { return false; }, 0.2);

    const auto start = bench::Clock::now();
    session.workstation()->launcher()->importButton()->click();
    if (!runUntil([&] { return session.workstation()->content() != nullptr; }, 600)) {
        std::fprintf(stderr, "the study was not installed\n");
        return 1;
    }
    std::printf("%s: study installed after %.2f s\n", argv[1], bench::secondsSince(start));
    WorkstationContent& content = *session.workstation()->content();
    Workspace& main = session.workstation()->main();
    auto* grid = qobject_cast<WorkstationGrid*>(content.mainArea());
    if (!grid || !main.anatomy()) {
        std::fprintf(stderr, "the folder holds no CT\n");
        return 1;
    }
    std::map<Viewport*, double> firstFrame;
    runUntil(
        [&] {
            for (Viewport* pane : grid->panes())
                if (!firstFrame.contains(pane) && hasPicture(*pane)) firstFrame[pane] = bench::secondsSince(start);
            return firstFrame.size() == grid->panes().size();
        },
        600);
    for (Viewport* pane : grid->panes())
        if (firstFrame.contains(pane))
            std::printf("  %-12s first frame after %.2f s\n", qPrintable(pane->title()), firstFrame[pane]);
        else
            std::printf("  %-12s no frame within 600 s\n", qPrintable(pane->title()));
    // The browser column over a generated tree of 3 studies and 120 series:
    // the time until every thumbnail shows and the main thread's longest
    // pause meanwhile (the pictures are made on the pool).
    {
        std::vector<BrowserStudy> studies = main.browserStudies();
        std::vector<std::shared_ptr<Volume>> volumes = main.volumes();
        for (int s = 0; s < 3; ++s) {
            BrowserStudy study;
            study.id = QStringLiteral("bench.study.%1").arg(s);
            study.title = QStringLiteral("Generated study %1").arg(s + 1);
            for (int a = 0; a < 4; ++a) {
                BrowserAcquisition acquisition;
                acquisition.id = study.id + QStringLiteral("/%1").arg(a);
                acquisition.title = QStringLiteral("Acquisition %1").arg(a + 1);
                acquisition.expanded = true;
                for (int v = 0; v < 10; ++v) {
                    Volume::Parameters p;
                    p.name = QStringLiteral("Series %1").arg(s * 40 + a * 10 + v + 1);
                    p.modality = v % 2 ? QStringLiteral("PT") : QStringLiteral("CT");
                    p.study = study.id;
                    p.size = {128, 128, 64};
                    p.spacing = {2, 2, 3};
                    p.frame = study.id;
                    p.sourceStack = acquisition.id + QStringLiteral("-%1/x").arg(v);
                    p.voxels.resize(std::size_t(128) * 128 * 64);
                    for (std::size_t i = 0; i < p.voxels.size(); ++i) p.voxels[i] = float((i * 7 + std::size_t(v)) % 1000);
                    auto volume = Volume::make(std::move(p));
                    acquisition.volumes.push_back(volume);
                    study.volumes.push_back(volume);
                    volumes.push_back(volume);
                }
                study.acquisitions.push_back(std::move(acquisition));
            }
            studies.push_back(std::move(study));
        }
        const auto shown = bench::Clock::now();
        main.volumes.set(volumes);
        main.browserStudies.set(studies);
        content.refreshNow();
        const double build = bench::secondsSince(shown);
        const auto thumbnails = content.places()->browser()->findChildren<VolumeThumbnail*>();
        double longestPause = 0;
        auto last = bench::Clock::now();
        const bool all = runUntil(
            [&] {
                longestPause = std::max(longestPause, bench::secondsSince(last));
                last = bench::Clock::now();
                return std::all_of(thumbnails.begin(), thumbnails.end(),
                                   [](VolumeThumbnail* t) { return !t->isVisible() || !t->image().isNull(); });
            },
            120);
        std::printf("browser of %zu series: built in %.1f ms, every thumbnail after %.3f s%s; longest main-thread pause "
                    "%.1f ms\n",
                    thumbnails.size(), 1000 * build, bench::secondsSince(shown), all ? "" : " (not all within 120 s)",
                    1000 * longestPause);
    }

    // The MIP turns on its own; it is stopped so that only the changes are counted.
    main.rotating.set(false);
    runUntil([] { return false; }, 1.0);

    // A window change reaches a GPU canvas directly, without a refresh of
    // its view: the frames it draws are counted apart.
    const auto framesOf = [](Viewport* pane) {
        const auto* gpu = pane->canvas() ? qobject_cast<GpuCanvas*>(pane->canvas()->widget()) : nullptr;
        return gpu ? gpu->framesDrawn() : 0;
    };
    std::map<Viewport*, int> framesBefore;
    for (Viewport* pane : grid->panes()) framesBefore[pane] = framesOf(pane);
    std::map<Viewport*, int> refreshes;
    for (Viewport* pane : grid->panes())
        QObject::connect(pane, &Viewport::refreshed, [&refreshes, pane] { ++refreshes[pane]; });
    double mainThread = 0;
    for (int change = 0; change < changes; ++change) {
        const auto t0 = bench::Clock::now();
        main.setAnatomicalWindow(change % 2 ? 400.0f : 350.0f + float(change % 50), 40.0f);
        for (Viewport* pane : grid->panes()) pane->refreshNow();
        content.refreshNow();
        mainThread += bench::secondsSince(t0);
        // The canvases draw (not counted), and any further refresh shows up.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    runUntil([] { return false; }, 1.0);
    std::printf("%d CT window changes of the focused pane: %.3f ms of main thread per change outside canvas drawing\n",
                changes, 1000 * mainThread / changes);
    for (Viewport* pane : grid->panes())
        std::printf("  %-12s %.2f view refreshes, %.2f canvas frames per change\n", qPrintable(pane->title()),
                    double(refreshes[pane]) / changes, double(framesOf(pane) - framesBefore[pane]) / changes);

    // The inspector with 40 listed marks and an inspected sphere.
    Inspector* inspector = content.inspector();
    if (!inspector || !main.nuclear()) {
        std::fprintf(stderr, "no inspector or no PET\n");
        return 1;
    }
    std::vector<ImageMeasurement> marks;
    const Float3 centre = main.nuclear()->worldCenter();
    for (int i = 0; i < 40; ++i) {
        ImageMeasurement mark;
        mark.tool = i == 39 ? DrawTool::voi : DrawTool::roi;
        mark.seriesNumber = i + 1;
        mark.number = i + 1;
        mark.a = centre + Float3{float(i % 8) * 12 - 42, float(i / 8) * 12 - 24, 0};
        mark.b = mark.a + Float3{5, 0, 0};
        mark.normal = {0, 0, 1};
        mark.targetVolume = main.nuclear();
        mark.emissionSourceID = main.nuclear()->id();
        mark.stats.distribution = RegionStatistics{100, 2, 1.8, 0.4, 0.5, 4, 200, std::nullopt};
        mark.stats.peak = 3.5f;
        mark.stats.mtv = 1.2f;
        marks.push_back(mark);
    }
    main.measurements.set(marks);
    main.selectedIDs.set({marks.back().id});
    main.inspectedID.set(marks.back().id);
    runUntil([] { return false; }, 1.0);
    inspector->refreshNow();
    const int steps = std::min(changes, 500);
    const auto timed = [&](const char* what, const std::function<void(int)>& step) {
        const qsizetype widgets = QApplication::allWidgets().size();
        double spent = 0;
        for (int i = 0; i < steps; ++i) {
            const auto t0 = bench::Clock::now();
            step(i);
            inspector->refreshNow();
            spent += bench::secondsSince(t0);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        std::printf("inspector, %d %s: %.3f ms of main thread per step, %lld widgets made\n", steps, what,
                    1000 * spent / steps, static_cast<long long>(QApplication::allWidgets().size() - widgets));
    };
    timed("CT window changes", [&](int i) { main.setAnatomicalWindow(i % 2 ? 400.0f : 350.0f + float(i % 50), 40.0f); });
    timed("MTV threshold steps", [&](int i) { inspector->measurements().mtvSlider().moveTo(2.0 + (i % 40) * 0.1); });
    return 0;
}
