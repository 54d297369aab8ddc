/*
 * Exports a dynamic planar series as a movie by filling in the steps of an ExportRun and starting
 * it. Everything that depends on the live workspace (camera, marks, settings) is read up front;
 * the steps then work on a frozen copy. For each frame the camera step swaps that frame's volume
 * into the copy, and rendering, overlays and the sink follow from it. The finished movie is
 * renamed from the staging folder onto the destination.
 */
#include "exporting/NMCineExport.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Failure.h"
#include "export/BatchOverlays.h"
#include "export/MovieSink.h"
#include "export/StagingFolder.h"
#include "planar/ReferenceSeries.h"
#include "platform/WholeFile.h"
#include "viewport/ExportOverlays.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceMarks.h"

namespace cardenor {

QSize nmCineFrameSize(double width, double height)
{
    // Halving, flooring and doubling gives the even number: 301.5 becomes 150 and then 300.
    // Negative or tiny sides give 0 and are raised to 2; 65534 is the upper limit.
    const auto side = [](double points) {
        const double even = std::floor(std::max(points, 0.0) / 2) * 2;
        return even < 3 ? 2 : int(std::min(even, 65534.0));
    };
    return QSize(side(width), side(height));
}

namespace {

Failure missingFrame(std::size_t index)
{
    return Failure("Missing NM frame " + std::to_string(index + 1));
}

}  // namespace

ExportRun* exportDynamicNMCine(const ReferenceSeries& series, const QString& to, double width, double height,
                               Workspace& model, ExportRun::Progress progress, ExportRun::Done done,
                               const PaneFrameSource& frames, QObject* parent)
{
    const Pane pane = model.focusedPane();
    const QSize size = nmCineFrameSize(width, height);
    // The camera is asked for at the rounded frame size, not the view's own, so that it fits the
    // pixels actually written.
    const Camera camera = model.camera(pane, Size{double(size.width()), double(size.height())});
    const std::shared_ptr<Workspace> copy = model.exporting().frozenExportCopy();
    // The marks of the other windows of the patient too; this workspace's
    // own are among its displayed ones.
    std::vector<ImageMeasurement> marks = model.marks().displayedMeasurements();
    if (model.marks().patientNotes)
        for (const auto& [id, entry] : model.marks().patientNotes->entries())
            if (!entry.owner || entry.owner != &model) marks.push_back(entry.mark);
    const auto settings = model.settings.current();
    const bool overlays = settings->burn && model.viewportTextShown();
    // At least 1 here, since a movie needs a positive frame rate; the upper bound keeps the cast
    // within int.
    const int fps = int(std::clamp<std::int64_t>(settings->fps, 1, 100000));
    // The movie is made in a staging folder beside `to` that names its
    // process, so that a later export there removes it after a kill.
    const QString stem = QStringLiteral("nm-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const StagingFolder staging(QFileInfo(to).absolutePath(), stem);
    const QString temporary = staging.filePath(QStringLiteral("cine.mp4"));
    std::vector<std::shared_ptr<Volume>> volumes;
    // Missing volumes are kept as null entries, so that an index here stays the frame number that
    // the error reports.
    for (const ReferenceCapture& frame : series.frames) volumes.push_back(frame.planarVolume);

    // An empty slot shared by the steps. They are built before the sink exists, and the slot is
    // filled just before the run starts.
    auto sink = std::make_shared<std::unique_ptr<MovieSink>>();

    ExportRun::Steps steps;
    steps.frameCount = std::int64_t(volumes.size());
    // Changes the shared copy for this frame, so it must run before the same frame's render and
    // overlay steps; these read whatever volume and marks the copy holds at that moment.
    steps.camera = [copy, volumes, marks, overlays, camera](std::int64_t frame) {
        const std::shared_ptr<Volume>& volume = volumes[std::size_t(frame)];
        if (!volume) throw missingFrame(std::size_t(frame));
        copy->nuclear.set(volume);
        if (overlays) {
            // Only marks that belong to this frame's volume are burned in, with their readings
            // taken again on that volume. The list is replaced for each frame, so marks of the
            // previous one do not linger.
            std::vector<ImageMeasurement> shown;
            for (const ImageMeasurement& mark : marks)
                if (mark.belongs(*volume)) shown.push_back(copy->marks().readings(mark, volume));
            copy->exporting().exportMarks = std::move(shown);
        }
        return camera;
    };
    steps.render = frames(copy, pane);
    if (overlays)
        steps.overlays = [copy, pane](const QImage& frame, const Camera& frameCamera) {
            return BatchOverlays::compose(frame, exportOverlayModel(copy, pane), pane, frameCamera);
        };
    steps.write = [sink](const QImage& frame, const Camera&, std::int64_t index) { (*sink)->append(frame, index); };
    // The sink is finished before the rename, so that the destination receives a complete file.
    // Staging beside the destination keeps both names in one directory, as rename cannot cross
    // file systems.
    steps.finish = [sink, temporary, to] {
        (*sink)->finish();
        // rename(2) replaces an existing destination in one step.
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(to).constData()) != 0)
            throw Failure("The movie could not be moved to “" + to.toStdString() + "” (" +
                              std::strerror(errno) + ").");
        return to;
    };
    steps.cleanUp = [sink, staging] {
        // The slot is still empty when the sink was not made, hence the test.
        if (*sink) (*sink)->cancel();
        sink->reset();
        staging.remove();
    };

    auto* run = new ExportRun(std::move(steps), std::move(progress), std::move(done), parent);
    // A series without frames would finish an empty movie: refused before
    // anything is made.
    if (volumes.empty() || !volumes.front()) {
        run->refuse(std::make_exception_ptr(missingFrame(0)));
        return run;
    }
    // A staging folder that was not made and a sink that throws end alike: the folder is removed
    // and the run is refused with the exception, so the caller still gets a run back.
    try {
        if (!staging.isMade())
            throw Failure(
                sentenceWithReason(QStringLiteral("The movie could not be written beside \u201C%1\u201D.").arg(to), staging.reason())
                    .toStdString());
        *sink = std::make_unique<MovieSink>(temporary, MovieFileType::mpeg4, size.width(), size.height(), fps);
    } catch (...) {
        staging.remove();
        run->refuse(std::current_exception());
        return run;
    }
    run->start();
    return run;
}

}  // namespace cardenor
