// export_bench FOLDER [--threads N] [--out DIR] [--overlays] [--preview] [--vrt]
// export_bench --key-image [--threads N]
//
// Reads the synthetic PET/CT of make_open_bench_data.py (600 CT slices of
// 512 × 512 at 1.5 mm, 300 PET slices of 200 × 200) with the workstation's
// reader, installs it in a workspace without a window, opens the export
// preview of the fused axial pane as the toolbar does, sets the compute
// engine to CPU and exports into DIR (a private temporary folder by default):
//   1. DICOM, axial range 1 … 300 at 1.5 mm (300 frames; slices render on the
//      GPU engine, Mesa's llvmpipe without a GPU);
//   2. "MP4 Cine" of the 3D MIP at step 10 (36 frames at 15 fps, the CPU caster).
// Prints per export the frames, the seconds, the main thread's time in
// rendering and in the overlays, the rest (encoding and writing on the
// worker beyond what overlapped the renders), the finish and move after the
// last frame, and the bytes written; checks the results. --overlays burns
// the overlays in; --threads N confines the process to N processors.
//
// --preview instead shows the export preview of the axial target in an
// offscreen window of 1380 × 860 with the configured engines and drags the
// "From" handle (the range box's lower edge over the sagittal pane) 2 points
// up 100 times, printing the time from each move until the three slice panes
// show their new frames (a pane whose view did not change has none pending).
//
// --key-image instead stores 20 key images of 1380 × 860 pixels through the
// window workspace's Snapshot command (a stand-in screen capture hands over
// a ready image) into a temporary database whose catalogue holds 5,000
// studies of 300 instances (as catalogue_bench makes them), and prints per
// image the wall time, the main thread's processor time, its longest stall
// (the largest gap between the ticks of a 5 ms timer on it, less 5 ms) and
// the time of one synchronous catalogue write (an empty derived series
// merged into the same study).
//
// --vrt instead opens the VRT view of the CT in the bone look and exports a
// full turn of its CT pane in 36 frames, 768 pixels on the longer side, as
// an MP4 movie with the CPU engine, as the VRT export panel does; prints the
// seconds, the main thread's time in rendering and the finish and move.
#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QPainter>
#include <QTimer>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchCatalogue.h"
#include "BenchSupport.h"
#include "ConfineThreads.h"
#include "WindowProcess.h"
#include "display/CTWindowLibrary.h"
#include "export/BatchRangeBox.h"
#include "export/views/BatchExportView.h"
#include "exporting/VRTCineRun.h"
#include "platform/UserDefaults.h"
#include "render/views/GpuCanvas.h"
#include "database/StudyDatabase.h"
#include "database/StudyImport.h"
#include "workspace/KeyImageServices.h"
#include "export/BatchPlan.h"
#include "export/BatchWriter.h"
#include "preferences/StationPreferences.h"
#include "render/gpu/ProjectionRenderer.h"
#include "viewport/ExportOverlays.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLayout.h"

using namespace cardenor;

namespace {

struct Figures {
    std::int64_t frames = 0;
    double seconds = 0, render = 0, overlays = 0, afterLast = 0;
    qint64 bytes = 0;
    QString result, error;
};

qint64 bytesUnder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile()) return info.size();
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) total += QFileInfo(it.next()).size();
    return total;
}

// The projection renderer of a pane on the configured engine, its time
// added to the figures.
FrameRenderer timedRender(Figures& f, const std::shared_ptr<Workspace>& model, Pane pane)
{
    const ComputeEngine engine = configuredComputeEngine(*model);
    return [&f, model, pane, engine](const Camera& camera, QObject* receiver, FrameDone done) {
        const auto start = bench::Clock::now();
        ProjectionRenderer::renderProjection(*model, pane, camera, engine, receiver,
                                             [&f, start, done](QImage image, std::exception_ptr error) {
                                                 f.render += bench::secondsSince(start);
                                                 done(std::move(image), error);
                                             });
    };
}

// Runs an export that `start` begins with its progress and end callbacks
// until it ends, and fills in the figures.
template <typename Start>
Figures& runToEnd(Figures& f, Start start)
{
    bool ended = false;
    auto last = bench::Clock::now();
    const auto begun = bench::Clock::now();
    ExportRun* run = start(
        [&](std::int64_t n) {
            f.frames = n;
            last = bench::Clock::now();
        },
        [&](const QString& result, std::exception_ptr error) {
            f.seconds = bench::secondsSince(begun);
            f.afterLast = bench::secondsSince(last);
            f.result = result;
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    f.error = QString::fromUtf8(e.what());
                }
            }
            ended = true;
        });
    while (!ended) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    delete run;
    if (f.error.isEmpty()) f.bytes = bytesUnder(f.result);
    return f;
}

Figures exportOnce(const std::shared_ptr<Workspace>& model, const BatchPlan& plan, const QString& out)
{
    Figures f;
    const Pane pane = plan.target();
    BatchWriter::Request request;
    request.plan = std::shared_ptr<const BatchPlan>(plan.copy());
    request.volume = model->volume(pane);
    request.destination = out;
    request.fps = int(model->settings.current()->fps);
    request.render = timedRender(f, model, pane);
    if (plan.overlays()) {
        auto overlays = std::make_shared<BatchOverlays::Model>(exportOverlayModel(model, pane));
        request.overlays = [&f, overlays, pane](const QImage& frame, const Camera& camera) {
            const auto start = bench::Clock::now();
            QImage composed = BatchOverlays::compose(frame, *overlays, pane, camera);
            f.overlays += bench::secondsSince(start);
            return composed;
        };
    }
    return runToEnd(f, [&](auto progress, auto done) {
        return BatchWriter::run(std::move(request), std::move(progress), std::move(done));
    });
}

void print(const char* what, const Figures& f)
{
    if (!f.error.isEmpty()) {
        std::printf("%s: FAILED: %s\n", what, f.error.toStdString().c_str());
        return;
    }
    const double rest = std::max(0.0, f.seconds - f.render - f.overlays - f.afterLast);
    const auto share = [&](double part) { return f.seconds > 0 ? 100 * part / f.seconds : 0; };
    std::printf("%s: %lld frames in %.2f s (%.1f frames/s); rendering %.2f s (%.0f%%), overlays %.2f s (%.0f%%), "
                "encoding and writing beyond the renders %.2f s (%.0f%%), finish and move %.3f s (%.0f%%); "
                "%.1f MB written\n",
                what, static_cast<long long>(f.frames), f.seconds, double(f.frames) / std::max(f.seconds, 1e-9),
                f.render, share(f.render), f.overlays, share(f.overlays), rest, share(rest), f.afterLast,
                share(f.afterLast), double(f.bytes) / 1e6);
}

// Median, 95th percentile and worst of the step times, in ms.
void printLatencies(std::vector<double> ms, int missed)
{
    if (ms.empty()) {
        std::printf("no step was shown\n");
        return;
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double p) { return ms[std::min(ms.size() - 1, std::size_t(p * double(ms.size() - 1) + 0.5))]; };
    std::printf("\"From\" handle step to the three slice panes shown: median %.1f ms, p95 %.1f ms, worst %.1f ms "
                "(%zu steps%s)\n",
                at(0.5), at(0.95), ms.back(), ms.size(), missed ? ", some not shown within 10 s" : "");
}

int runPreview(Workspace& window, const std::shared_ptr<Workspace>& preview)
{
    CTWindowLibrary windows(UserDefaults::standard(), StationPreferences::shared());
    ViewportEnvironment environment;
    environment.windows = &windows;
    environment.settings = &StationPreferences::shared();
    environment.defaults = &UserDefaults::standard();
    BatchPlan& plan = *preview->exporting().batchPlan;
    plan.target.set(Pane::axial);
    auto view = std::make_unique<BatchExportView>(*preview, preview->exporting().batchPlan, window, nullptr, environment);
    view->resize(1380, 860);
    view->show();

    std::vector<GpuCanvas*> slices;
    std::vector<int> shown(3, 0);
    for (std::size_t i = 0; i < 3; ++i) {
        auto* canvas = qobject_cast<GpuCanvas*>(view->cells()[i]->viewport()->canvas()->widget());
        if (!canvas) {
            std::fprintf(stderr, "the GPU engine did not start\n");
            return 1;
        }
        QObject::connect(canvas, &GpuCanvas::frameShown, [&shown, i] { ++shown[i]; });
        slices.push_back(canvas);
    }
    const auto start = bench::Clock::now();
    if (!bench::runUntil([&] { return std::all_of(shown.begin(), shown.end(), [](int n) { return n > 0; }); }, 300)) {
        std::fprintf(stderr, "no first frame in every slice pane\n");
        return 1;
    }
    std::printf("first frames in the three slice panes after %.2f s\n", bench::secondsSince(start));
    bench::runUntil([] { return false; }, 0.5);

    Viewport& sagittal = *view->cells()[1]->viewport();
    sagittal.refreshNow();
    const ExportStack stack = plan.stacks.at(Pane::axial);
    const Camera camera = sagittal.camera();
    const auto edge = BatchRangeGeometry(plan, stack, camera).edgePaths()[0];
    if (edge.size() != 2) {
        std::fprintf(stderr, "the range box has no lower edge in the sagittal pane\n");
        return 1;
    }
    const Point grab{(edge[0].x + edge[1].x) / 2, (edge[0].y + edge[1].y) / 2};
    const auto drag = BatchRangeGeometry::dragHandler(preview->exporting().batchPlan, stack, camera, DrawTool::cursor, grab);
    if (!drag) {
        std::fprintf(stderr, "the \"From\" handle did not take the press\n");
        return 1;
    }
    std::vector<double> latencies;
    int missed = 0, redrawn = 0;
    const auto first = plan.targetRange().lowerBound;
    for (int step = 1; step <= 100; ++step) {
        const std::vector<int> before = shown;
        const auto t0 = bench::Clock::now();
        (*drag)({grab.x, grab.y - 2.0 * step});
        QCoreApplication::processEvents();  // the panes' refresh
        const auto settled = [&] {
            for (std::size_t i = 0; i < 3; ++i)
                if (shown[i] == before[i] && (slices[i]->isTriggerRunning() || slices[i]->isFrameInFlight())) return false;
            return true;
        };
        if (bench::runUntil(settled, 10)) latencies.push_back(1000 * bench::secondsSince(t0));
        else ++missed;
        for (std::size_t i = 0; i < 3; ++i) redrawn += shown[i] > before[i];
    }
    std::printf("range %lld … %lld after the drag (from %lld); %.2f slice panes redrawn per step\n",
                static_cast<long long>(plan.targetRange().lowerBound), static_cast<long long>(plan.targetRange().upperBound),
                static_cast<long long>(first), double(redrawn) / 100);
    printLatencies(latencies, missed);
    view.reset();
    return missed ? 1 : 0;
}

// ---- --vrt: the VRT cine export ----------------------------------------------

Figures exportTurn(const std::shared_ptr<Workspace>& model, Pane pane, const Camera& camera, const QString& out)
{
    Figures f;
    VRTCineWriter::Request request = vrtCineRequest(model, pane, camera);
    request.orbit.full = true;
    request.orbit.frames = 36;
    request.orbit.fps = 15;
    request.format = CineFormat::mp4;
    request.name = QStringLiteral("VRT bench turn");
    request.destination = out;
    request.size = 768;
    request.render = timedRender(f, model, pane);
    return runToEnd(f, [&](auto progress, auto done) {
        return VRTCineWriter::run(std::move(request), std::move(progress), std::move(done));
    });
}

int runVrt(Workspace& window, const QString& out)
{
    window.tabs().openVRT();
    const std::shared_ptr<Workspace> tab = window.tabs().vrtTab();
    if (!tab || !tab->isVRT() || !tab->anatomy()) {
        std::fprintf(stderr, "no VRT view of the CT\n");
        return 1;
    }
    if (tab->vrt().tissue() != Tissue::bone) tab->vrt().chooseTissue(Tissue::bone);
    const Pane pane = Pane::anatomy;
    // The panel's camera: the pane at its laid-out size, 512 × 512 without one.
    const Camera camera = tab->camera(pane, {512, 512}, false);
    const Figures turn = exportTurn(tab->exporting().frozenExportCopy(), pane, camera, out);
    print("VRT turn of the CT in the bone look, 36 frames of 768 x 768, MP4 (CPU engine)", turn);
    const bool ok = turn.error.isEmpty() && turn.frames == 36 && turn.result.endsWith(".mp4") && turn.bytes > 0;
    const QStringList left = QDir(out).entryList(QStringList{".vrt-*"}, QDir::AllEntries | QDir::Hidden);
    if (!ok || !left.isEmpty()) {
        std::printf("check failed: the VRT movie\n");
        return 1;
    }
    return 0;
}

}  // namespace

// The main thread's processor time in seconds.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

int runKeyImages()
{
    const int count = 20;
    auto start = bench::Clock::now();
    std::vector<StudyRecord> records = makeCatalogue(5000, 300);
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    StudyDatabase::Services services;
    services.defaults = &defaults;
    StudyDatabase database(folder.filePath(QStringLiteral("Database/Studies.json")), services);
    if (!database.save(records)) {
        std::fprintf(stderr, "the catalogue could not be saved\n");
        return 1;
    }
    const QString study = records[records.size() / 2].id;
    records.clear();
    std::printf("catalogue of 5000 studies (%.0f MB) saved in %.2f s\n",
                double(QFileInfo(database.file()).size()) / 1e6, bench::secondsSince(start));

    // A pane-like picture: a gradient with text, not one flat colour.
    QImage pane(1380, 860, QImage::Format_RGB32);
    for (int y = 0; y < pane.height(); ++y)
        for (int x = 0; x < pane.width(); ++x) pane.setPixel(x, y, qRgb((x * 255) / 1380, (y * 255) / 860, (x ^ y) & 255));
    {
        QPainter painter(&pane);
        painter.setPen(Qt::white);
        painter.drawText(20, 30, QStringLiteral("ZZTEST^SENTINEL  W 400 L 40"));
    }
    Workspace window;
    Volume::Parameters p;
    p.study = study;
    p.modality = QStringLiteral("CT");
    p.size = {4, 4, 4};
    p.spacing = {1, 1, 1};
    p.voxels.assign(64, 0.0f);
    window.anatomy.set(Volume::make(std::move(p)));
    window.focus(Pane::axial);
    BrowserStudy open;
    open.id = study;
    window.study().browserStudies.set({open});
    keyImageServices().capture = [&pane](Workspace&, Pane, PaneImageDone done) {
        QTimer::singleShot(0, QCoreApplication::instance(), [&pane, done] { done(pane, std::nullopt); });
        return true;
    };

    // The main thread's stalls: a 5 ms timer ticks on it, and the largest
    // gap between its ticks (less the 5 ms) while an image is stored is
    // that image's longest stall.
    constexpr double tick = 0.005;
    auto lastTick = bench::Clock::now();
    double longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, bench::secondsSince(lastTick) - tick);
        lastTick = bench::Clock::now();
    });
    ticker.start(5);

    double wall = 0, main = 0, write = 0, stalls = 0, worst = 0;
    int status = 0;
    for (int i = 0; i < count; ++i) {
        start = bench::Clock::now();
        lastTick = start;
        longest = 0;
        const double cpu = threadSeconds();
        window.study().captureKeyImage(window, database);
        // Sleeps until the next event: the ticks, the capture, the store's answer.
        while (window.study().snapshotBusy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longest = std::max(longest, bench::secondsSince(lastTick) - tick);
        main += threadSeconds() - cpu;
        wall += bench::secondsSince(start);
        stalls += std::max(0.0, longest);
        worst = std::max(worst, longest);
        if (database.error() || window.study().snapshotMessage() != QStringLiteral("Key image %1 saved").arg(i + 1)) {
            std::printf("check failed: image %d: %s\n", i + 1, qPrintable(database.error().value_or(window.study().snapshotMessage())));
            status = 1;
            break;
        }
        // One catalogue write of the same size, for its share.
        StudyRecord empty;
        empty.id = study;
        start = bench::Clock::now();
        database.addDerivedSeries(empty);
        write += bench::secondsSince(start);
    }
    ticker.stop();
    keyImageServices() = {};
    std::printf("key images of 1380 x 860: %.1f ms per image; main thread: %.1f ms of processor time, longest stall "
                "%.1f ms (mean per image), %.1f ms (worst); a catalogue write of the same size %.1f ms (%.0f %% of "
                "the wall time)\n",
                1000 * wall / count, 1000 * main / count, 1000 * stalls / count, 1000 * worst, 1000 * write / count,
                100 * write / wall);
    return status;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string folder, outDir;
    int threads = 0;
    bool overlays = false, previewOnly = false, keyImages = false, vrtOnly = false;
    const char* usage = "usage: export_bench FOLDER [--threads N] [--out DIR] [--overlays] [--preview] [--vrt]\n"
                        "       export_bench --key-image [--threads N]\n";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (option == "--out" && i + 1 < argc) outDir = argv[++i];
        else if (option == "--overlays") overlays = true;
        else if (option == "--preview") previewOnly = true;
        else if (option == "--key-image") keyImages = true;
        else if (option == "--vrt") vrtOnly = true;
        else if (!option.empty() && option[0] != '-' && folder.empty()) folder = option;
        else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (keyImages) {
        if (threads > 0 && !confineTo(threads)) {
            std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
            return 2;
        }
        QApplication application(argc, argv);
        return runKeyImages();
    }
    if (folder.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    // The preview keeps its settings in private folders and confines llvmpipe too.
    std::unique_ptr<QTemporaryDir> home;
    if (previewOnly && !(home = bench::prepareWindowProcess("export_bench", threads))) return 2;
    if (!previewOnly && threads > 0 && !confineTo(threads)) {
        std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
        return 2;
    }
    QApplication application(argc, argv);
    QTemporaryDir scratch;
    const QString out = outDir.empty() ? scratch.path() : QString::fromStdString(outDir);
    if (!previewOnly) StationPreferences::shared().pickComputeEngine(ComputeEngine::cpu);

    const auto readStart = bench::Clock::now();
    const StudyImport study = WorkspaceStudy::readStudyImport(QString::fromStdString(folder), StationPreferences::snapshot());
    // The model reads the station store, so that the CPU pick above holds.
    Workspace window{SettingsSource(StationPreferences::shared())};
    window.study().installStudyImport(study, QString::fromStdString(folder), false);
    window.layout().applyArrangement(GridLayout::mpr);
    if (!window.anatomy() || !window.nuclear()) {
        std::fprintf(stderr, "the folder holds no PET/CT pair\n");
        return 1;
    }
    std::printf("study read and installed in %.2f s\n", bench::secondsSince(readStart));
    if (vrtOnly) return runVrt(window, out);
    window.focus(Pane::axial);
    window.exporting().openExportTab(window);
    const std::shared_ptr<Workspace> preview = window.tabs().exportTab();
    if (!preview) {
        std::fprintf(stderr, "no export preview\n");
        return 1;
    }
    if (previewOnly) return runPreview(window, preview);
    BatchPlan& plan = *preview->exporting().batchPlan;
    plan.overlays.set(overlays);
    int status = 0;

    plan.target.set(Pane::axial);
    plan.format.set(BatchFormat::dicom);
    plan.ranges.set({{Pane::axial, {1, 300}}});
    plan.thickness.set(1.5f);
    const std::int64_t slices = plan.frameCount();
    const Figures dicom = exportOnce(preview->exporting().frozenExportCopy(), plan, out);
    print("DICOM axial 1 … 300 at 1.5 mm", dicom);
    const int files = dicom.error.isEmpty() ? int(QDir(dicom.result).entryList(QDir::Files).size()) : 0;
    if (!dicom.error.isEmpty() || slices != 300 || files != 300) {
        std::printf("check failed: %lld frames planned, %d files\n", static_cast<long long>(slices), files);
        status = 1;
    }

    plan.target.set(Pane::mip);
    plan.format.set(BatchFormat::mp4);
    plan.rotationStep.set(10);
    const Figures movie = exportOnce(preview->exporting().frozenExportCopy(), plan, out);
    print("MP4 Cine of the 3D MIP at step 10", movie);
    if (!movie.error.isEmpty() || movie.frames != 36 || !movie.result.endsWith(".mp4") || movie.bytes <= 0) {
        std::printf("check failed: the movie\n");
        status = 1;
    }
    const QStringList left = QDir(out).entryList(QStringList{".nerith-*"}, QDir::AllEntries | QDir::Hidden);
    if (!left.isEmpty()) {
        std::printf("check failed: staging left behind\n");
        status = 1;
    }
    return status;
}
