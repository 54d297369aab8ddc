// window_bench FOLDER [--threads N] [--changes C] [--cycles K] [--station-engine]
//
// First imports the study in FOLDER (the PET/CT that make_open_bench_data.py
// writes) as a reader does: the launcher's Import tile with the import
// chooser answering FOLDER. Prints the seconds to the installed study. Then
// starts itself again over the same private settings and database, so that
// the study is opened by a fresh process from the database, and prints the
// phases of that open from the double-click on the launcher row: each
// pane's first image and its final picture (the GPU frame, where a CPU
// stand-in came first), the longest lateness of a 10 ms timer of the main
// thread meanwhile (its longest stall), the resident memory with the study
// open, and the seconds `StudyImport::readFolder` takes for FOLDER in the
// same process (what open_bench measures).
//
// Then adds a generated tree of 3 studies and 120 series to the series
// browser and prints the time until every thumbnail shows and the main
// thread's longest pause meanwhile; makes C CT window changes (1000 by
// default) of the focused pane and prints the main-thread milliseconds per
// change outside canvas drawing and, per view and change, the refreshes of
// the view and the frames its canvas drew.
//
// Then lists 40 circle ROIs and an inspected sphere VOI in the inspector
// and prints the main-thread milliseconds of the inspector per CT window
// change and per step of its MTV threshold slider, and the widgets made.
//
// --cycles K stops after the open: closes the study with Ctrl+W and opens
// it again from its row, K times, printing the resident memory and the
// GPU engine's live textures after each close. The launcher then shows
// 15 s before the first open, so that the memory read before it holds the
// engine's start and warm-up.
//
// The GPU engine draws every pane, as a reader picks it on a software
// rasteriser; --station-engine keeps the station's own choice instead
// (projections on the CPU engine on a software rasteriser).
//
// --threads N confines the process, the CPU caster and Mesa's llvmpipe to
// N processors. Runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise (QT_QPA_PLATFORM=xcb under xvfb-run for the real window), with
// private settings and database folders.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "BenchSupport.h"
#include "WindowProcess.h"
#include "app/CardenorApp.h"
#include "platform/views/FloatSlider.h"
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
#include "launcher/LauncherState.h"
#include "launcher/views/LauncherTableArea.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "database/StudyImport.h"
#include "preferences/StationPreferences.h"
#include "render/gpu/GpuEngine.h"
#include "render/views/CPUProjectionCanvas.h"
#include "render/views/GpuCanvas.h"
#include "viewport/views/Viewport.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceWindows.h"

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

// The pane shows its own engine's picture, not a stand-in.
bool hasFinalPicture(const Viewport& pane)
{
    if (!pane.canvas()) return false;
    if (const auto* gpu = qobject_cast<GpuCanvas*>(pane.canvas()->widget())) return gpu->showsGpuFrame();
    return hasPicture(pane);
}

// Times each event the application dispatches and names the slow ones
// during the open (where the main thread stalls).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool timing = false;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!timing) return QApplication::notify(receiver, event);
        const auto t0 = bench::Clock::now();
        const int type = event->type();
        QByteArray name = receiver->metaObject()->className();
        for (QObject* o = receiver; o; o = o->parent())
            name += "/" + QByteArray(o->metaObject()->className()) + ":" + o->objectName().toUtf8();
        const bool done = QApplication::notify(receiver, event);
        const double ms = 1000 * bench::secondsSince(t0);
        if (ms > (type == 12 ? 15 : 40)) std::fprintf(stderr, "slow event: %.0f ms, type %d to %s\n", ms, type, name.constData());
        return done;
    }
};

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

// The private settings and database folders of the second process.
void reuseHome(const QString& home)
{
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(variable, (home + QLatin1Char('/') + QString::fromLatin1(variable)).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Closes the open study with Ctrl+W and opens it again from its launcher
// row, `cycles` times, printing the resident memory and the engine's live
// textures a few seconds after each close (when what the study held has
// been let go).
bool openAndClose(StudySession& session, ViewerWindow& window, int cycles)
{
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const int renewals = session.renewals();
        // The window's keys (its shortcuts and the workstation's key
        // handler) act only in the active window, which a real window is
        // once the window system has given it the focus (an offscreen one
        // at once): Ctrl+W sent to a window that is not active does
        // nothing. The key goes where the window system sends keys, to the
        // focused widget.
        window.activateWindow();
        if (!runUntil([&] { return window.isActiveWindow(); }, 10)) {
            std::fprintf(stderr, "the window did not become active\n");
            return false;
        }
        QWidget* focus = QApplication::focusWidget();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
        QApplication::sendEvent(focus ? focus : &window, &press);
        if (!runUntil([&] { return session.renewals() > renewals && session.workstation()->launcher(); }, 60)) {
            std::fprintf(stderr, "the study did not close\n");
            return false;
        }
        runUntil([] { return false; }, 3.0);
        const double resident = residentMiB();
        // What the heap still keeps of freed memory, apart from what is in use.
        malloc_trim(0);
        std::printf("close %2d: resident %.0f MiB (%.0f MiB once the heap is trimmed), %lld live textures of %.1f MiB\n",
                    cycle, resident, residentMiB(), static_cast<long long>(GpuTexture::liveCount()),
                    double(GpuTexture::liveBytes()) / (1 << 20));
        std::fflush(stdout);
        if (cycle == cycles) break;
        StudyDatabaseLauncher* launcher = session.workstation()->launcher();
        if (!runUntil([&] { return !launcher->state().busy && !launcher->state().visibleRows().empty(); }, 60)) {
            std::fprintf(stderr, "the launcher lists no study\n");
            return false;
        }
        launcher->tableArea()->performPrimaryAction({launcher->state().visibleRows().front().id()});
        const bool opened = runUntil(
            [&] {
                WorkstationContent* shown = session.workstation()->content();
                auto* grid = shown ? qobject_cast<WorkstationGrid*>(shown->mainArea()) : nullptr;
                return grid && !grid->panes().empty() &&
                       std::all_of(grid->panes().begin(), grid->panes().end(),
                                   [](Viewport* pane) { return hasFinalPicture(*pane); });
            },
            600);
        if (!opened) {
            std::fprintf(stderr, "the study did not open again\n");
            return false;
        }
        runUntil([] { return false; }, 1.0);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto processStart = bench::Clock::now();
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_bench FOLDER [--threads N] [--changes C] [--cycles K] [--station-engine]\n");
        return 2;
    }
    int threads = 0, changes = 1000, cycles = 0;
    bool stationEngine = false;
    QString reopen;  // the home of the first process, in the second
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (option == "--changes" && i + 1 < argc) changes = std::max(1, std::atoi(argv[++i]));
        else if (option == "--cycles" && i + 1 < argc) cycles = std::max(1, std::atoi(argv[++i]));
        else if (option == "--station-engine") stationEngine = true;
        else if (option == "--reopen" && i + 1 < argc) reopen = QString::fromLocal8Bit(argv[++i]);
    }
    std::unique_ptr<QTemporaryDir> home;
    if (reopen.isEmpty()) {
        home = bench::prepareWindowProcess("window-bench", threads);
        if (!home) return 1;
    } else {
        if (threads > 0) qputenv("LP_NUM_THREADS", QByteArray::number(threads));
        if (threads > 0 && !confineTo(threads)) return 1;
        reuseHome(reopen);
    }
    TimedApplication application(argc, argv);

    // The GPU engine on every pane, as a reader picks it on a software
    // rasteriser; or the station's own choice, projections on the CPU there.
    if (!stationEngine) StationPreferences::shared().pickComputeEngine(ComputeEngine::gpu);

    const QString folder = QString::fromLocal8Bit(argv[1]);
    ShellServices services;
    services.folderPanel = [folder](QWidget*) {
        return [folder](const WorkspaceStudy::FolderRequest&) -> std::optional<QString> { return folder; };
    };
    services.importPanel = [folder](QWidget*) { return std::optional(std::vector<QUrl>{QUrl::fromLocalFile(folder)}); };
    CardenorApp app(services);
    ViewerWindow* window = app.openWindow();
    window->resize(1920, 1200);
    window->show();
    StudySession& session = *window->session();

    if (reopen.isEmpty()) {
        // The import, then the same folders in a fresh process.
        runUntil([] { return false; }, 0.2);
        const auto start = bench::Clock::now();
        session.workstation()->launcher()->importButton()->click();
        // The study is in the database when the launcher lists it, or in
        // the viewer when the import opened it.
        const auto listed = [&] {
            StudyDatabaseLauncher* shown = session.workstation()->launcher();
            if (!shown) return session.workstation()->content() != nullptr;
            if (QMessageBox* alert = shown->alert()) {
                std::fprintf(stderr, "alert: %s\n", qPrintable(alert->text()));
                alert->accept();
            }
            return !shown->state().busy && !shown->state().visibleRows().empty();
        };
        if (!runUntil(listed, 600)) {
            std::fprintf(stderr, "the study was not imported\n");
            return 1;
        }
        std::printf("%s: imported after %.2f s\n", argv[1], bench::secondsSince(start));
        std::fflush(stdout);
        home->setAutoRemove(false);
        std::vector<std::string> arguments(argv, argv + argc);
        arguments.push_back("--reopen");
        arguments.push_back(home->path().toStdString());
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        execv("/proc/self/exe", pointers.data());
        std::perror("window_bench: restart");
        return 1;
    }
    struct RemoveHome {
        QString path;
        ~RemoveHome() { QDir(path).removeRecursively(); }
    } removeHome{reopen};

    // The launcher lists the study; the reader double-clicks its row.
    StudyDatabaseLauncher* launcher = nullptr;
    if (!runUntil(
            [&] {
                launcher = session.workstation()->launcher();
                return launcher && !launcher->state().visibleRows().empty();
            },
            60)) {
        std::fprintf(stderr, "the launcher lists no study\n");
        return 1;
    }
    std::printf("process start to launcher with the study row: %.2f s\n", bench::secondsSince(processStart));
    // A reader looks at the list a while: the engine has started and
    // warmed up when the memory before the open is read.
    if (cycles > 0) runUntil([] { return false; }, 15.0);
    std::printf("resident memory before the open: %.0f MiB\n", residentMiB());
    const QString row = launcher->state().visibleRows().front().id();
    const auto start = bench::Clock::now();
    // The main thread's stalls: the lateness of a 10 ms timer.
    double longestStall = 0;
    auto lastTick = bench::Clock::now();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, bench::secondsSince(lastTick) - 0.010);
        lastTick = bench::Clock::now();
    });
    ticker.start();
    application.timing = true;
    launcher->tableArea()->performPrimaryAction({row});
    WorkstationGrid* grid = nullptr;
    std::map<Viewport*, double> firstFrame, finalFrame;
    const bool opened = runUntil(
        [&] {
            WorkstationContent* shown = session.workstation()->content();
            grid = shown ? qobject_cast<WorkstationGrid*>(shown->mainArea()) : nullptr;
            if (!grid || grid->panes().empty()) return false;
            for (Viewport* pane : grid->panes()) {
                if (!firstFrame.contains(pane) && hasPicture(*pane)) firstFrame[pane] = bench::secondsSince(start);
                if (!finalFrame.contains(pane) && hasFinalPicture(*pane)) finalFrame[pane] = bench::secondsSince(start);
            }
            return finalFrame.size() == grid->panes().size();
        },
        600);
    ticker.stop();
    application.timing = false;
    if (!grid) {
        std::fprintf(stderr, "the study did not open\n");
        return 1;
    }
    double firstAll = 0, finalAll = 0;
    for (Viewport* pane : grid->panes()) {
        const double first = firstFrame.contains(pane) ? firstFrame[pane] : -1;
        const double last = finalFrame.contains(pane) ? finalFrame[pane] : -1;
        firstAll = std::max(firstAll, first);
        finalAll = std::max(finalAll, last);
        std::printf("  %-12s first image after %.2f s, final after %.2f s\n", qPrintable(pane->title()), first, last);
    }
    std::printf("double-click to a first image in every pane: %.2f s; to every pane final: %.2f s%s\n", firstAll,
                finalAll, opened ? "" : " (not all within 600 s)");
    std::printf("longest main-thread stall during the open: %.0f ms\n", 1000 * std::max(0.0, longestStall));
    runUntil([] { return false; }, 1.0);
    std::printf("resident memory with the study open: %.0f MiB\n", residentMiB());
    if (cycles > 0) return openAndClose(session, *window, cycles) ? 0 : 1;
    try {
        std::printf("GL renderer: %s, %zu threads\n", GpuEngine::shared().deviceName().c_str(), parallelThreadCount());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the GPU engine did not start: %s\n", error.what());
        return 1;
    }
    {
        const auto read = bench::Clock::now();
        const StudyImport study = StudyImport::readFolder(folder);
        std::printf("StudyImport::readFolder in the same process (open_bench): %.2f s, %zu volumes\n",
                    bench::secondsSince(read), study.volumes.size());
    }
    std::fflush(stdout);
    WorkstationContent& content = *session.workstation()->content();
    Workspace& main = session.workstation()->main();
    // The browser column over a generated tree of 3 studies and 120 series:
    // the time until every thumbnail shows and the main thread's longest
    // pause meanwhile (the pictures are made on the pool).
    {
        std::vector<BrowserStudy> studies = main.study().browserStudies();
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
        main.study().browserStudies.set(studies);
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
                    std::size_t(thumbnails.size()), 1000 * build, bench::secondsSince(shown), all ? "" : " (not all within 120 s)",
                    1000 * longestPause);
    }

    // The MIP turns on its own; it is stopped so that only the changes are counted.
    main.cine().rotating.set(false);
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
        main.windowing().setAnatomicalWindow(change % 2 ? 400.0f : 350.0f + float(change % 50), 40.0f);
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
    main.marks().measurements.set(marks);
    main.marks().selectedIDs.set({marks.back().id});
    main.marks().inspectedID.set(marks.back().id);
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
    timed("CT window changes", [&](int i) { main.windowing().setAnatomicalWindow(i % 2 ? 400.0f : 350.0f + float(i % 50), 40.0f); });
    timed("MTV threshold steps", [&](int i) { inspector->measurements().mtvSlider().moveTo(2.0 + (i % 40) * 0.1); });
    return 0;
}
