// export_bench FOLDER [--threads N] [--out DIR] [--overlays]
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
#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "ConfineThreads.h"
#include "database/StudyImport.h"
#include "export/BatchPlan.h"
#include "export/BatchWriter.h"
#include "preferences/StationPreferences.h"
#include "render/gpu/ProjectionRenderer.h"
#include "viewport/ExportOverlays.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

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

Figures exportOnce(const std::shared_ptr<Workspace>& model, const BatchPlan& plan, const QString& out)
{
    Figures f;
    const Pane pane = plan.target();
    const ComputeEngine engine = configuredComputeEngine(*model);
    BatchWriter::Request request;
    request.plan = std::shared_ptr<const BatchPlan>(plan.copy());
    request.volume = model->volume(pane);
    request.destination = out;
    request.fps = int(model->settings.current()->fps);
    request.render = [&f, model, pane, engine](const Camera& camera, QObject* receiver, FrameDone done) {
        const auto start = bench::Clock::now();
        ProjectionRenderer::renderProjection(*model, pane, camera, engine, receiver,
                                             [&f, start, done](QImage image, std::exception_ptr error) {
                                                 f.render += bench::secondsSince(start);
                                                 done(std::move(image), error);
                                             });
    };
    if (plan.overlays()) {
        auto overlays = std::make_shared<BatchOverlays::Model>(exportOverlayModel(model, pane));
        request.overlays = [&f, overlays, pane](const QImage& frame, const Camera& camera) {
            const auto start = bench::Clock::now();
            QImage composed = BatchOverlays::compose(frame, *overlays, pane, camera);
            f.overlays += bench::secondsSince(start);
            return composed;
        };
    }
    bool ended = false;
    auto last = bench::Clock::now();
    const auto start = bench::Clock::now();
    ExportRun* run = BatchWriter::run(
        std::move(request),
        [&](std::int64_t n) {
            f.frames = n;
            last = bench::Clock::now();
        },
        [&](const QString& result, std::exception_ptr error) {
            f.seconds = bench::secondsSince(start);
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

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string folder, outDir;
    int threads = 0;
    bool overlays = false;
    const char* usage = "usage: export_bench FOLDER [--threads N] [--out DIR] [--overlays]\n";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (option == "--out" && i + 1 < argc) outDir = argv[++i];
        else if (option == "--overlays") overlays = true;
        else if (!option.empty() && option[0] != '-' && folder.empty()) folder = option;
        else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (folder.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (threads > 0 && !confineTo(threads)) {
        std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
        return 2;
    }
    QApplication application(argc, argv);
    QTemporaryDir scratch;
    const QString out = outDir.empty() ? scratch.path() : QString::fromStdString(outDir);
    StationPreferences::shared().pickComputeEngine(ComputeEngine::cpu);

    const auto readStart = bench::Clock::now();
    const StudyImport study = Workspace::readStudyImport(QString::fromStdString(folder), StationPreferences::snapshot());
    Workspace window;
    window.installStudyImport(study, QString::fromStdString(folder), false);
    window.applyArrangement(GridLayout::mpr);
    if (!window.anatomy() || !window.nuclear()) {
        std::fprintf(stderr, "the folder holds no PET/CT pair\n");
        return 1;
    }
    std::printf("study read and installed in %.2f s\n", bench::secondsSince(readStart));
    window.focus(Pane::axial);
    window.openExportTab(window);
    const std::shared_ptr<Workspace> preview = window.exportTab();
    if (!preview) {
        std::fprintf(stderr, "no export preview\n");
        return 1;
    }
    BatchPlan& plan = *preview->batchPlan;
    plan.overlays.set(overlays);
    int status = 0;

    plan.target.set(Pane::axial);
    plan.format.set(BatchFormat::dicom);
    plan.ranges.set({{Pane::axial, {1, 300}}});
    plan.thickness.set(1.5f);
    const std::int64_t slices = plan.frameCount();
    const Figures dicom = exportOnce(preview->frozenExportCopy(), plan, out);
    print("DICOM axial 1 … 300 at 1.5 mm", dicom);
    const int files = dicom.error.isEmpty() ? int(QDir(dicom.result).entryList(QDir::Files).size()) : 0;
    if (!dicom.error.isEmpty() || slices != 300 || files != 300) {
        std::printf("check failed: %lld frames planned, %d files\n", static_cast<long long>(slices), files);
        status = 1;
    }

    plan.target.set(Pane::mip);
    plan.format.set(BatchFormat::mp4);
    plan.rotationStep.set(10);
    const Figures movie = exportOnce(preview->frozenExportCopy(), plan, out);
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
