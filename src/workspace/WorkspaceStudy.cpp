// What a workspace does when the volumes of a study arrive or change: the
// per-study measurement reset and the tracer administration edits of a
// window; and the study part's own state: the browser's rows and the
// volumes they list.

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>

#include "core/Failure.h"
#include "core/Uuid.h"
#include "database/StudyAnnotations.h"
#include "database/StudyImport.h"
#include "measure/PatientNotes.h"
#include "platform/WholeFile.h"
#include "preferences/SettingsTables.h"
#include "volume/TracerCalibration.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {

namespace {

// A file as it was before an edit overwrote it: its bytes, or none when it
// did not exist.
struct EarlierFile {
    QString path;
    std::optional<QByteArray> bytes;
};

EarlierFile readEarlierFile(const QString& path)
{
    if (!QFileInfo::exists(path)) return {path, std::nullopt};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("\u201C%1\u201D could not be read: %2").arg(path, file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("\u201C%1\u201D could not be read: %2").arg(path, file.errorString()).toStdString());
    return {path, std::move(bytes)};
}

// Best effort: the edit being undone already failed, and that failure is
// what the reader is told.
void putBack(const EarlierFile& earlier)
{
    if (!earlier.bytes) {
        QFile::remove(earlier.path);
        return;
    }
    writeWholeFileAtomically(earlier.path, *earlier.bytes);
}

}  // namespace

void Workspace::applyTracerAdministration(TracerField field, const QString& text, const QString& unit,
                                          const Volume& volume)
{
    const std::shared_ptr<TracerCalibration>& calibration = volume.tracerCalibration();
    if (!calibration) throw Failure("A single documented tracer administration is required.");
    const TracerAdministration edited = calibration->current().applying(field, text, unit);
    Workspace& owner = annotationOwner ? *annotationOwner : *this;

    // The volumes calibrated from the same documented administration, each once.
    std::vector<const Volume*> matches;
    std::set<QString> handled;
    const auto consider = [&](const Volume& candidate) {
        const auto& own = candidate.tracerCalibration();
        if (candidate.study() != volume.study() || !own || !(own->original == calibration->original)) return;
        if (handled.insert(candidate.id()).second) matches.push_back(&candidate);
    };
    consider(volume);
    for (const VolumePtr& candidate : owner.volumes())
        if (candidate) consider(*candidate);

    // A volume in an SUV unit takes the SUV multiplier, any other 1: what
    // reopening the study gives it.
    const bool anySUV =
        std::any_of(matches.begin(), matches.end(), [](const Volume* match) { return isSUVUnit(match->unit()); });
    const float suvMultiplier = anySUV ? edited.suvMultiplier(calibration->original) : 1.0f;

    const auto redrawWindow = [&owner] {
        for (Workspace* workspace : owner.allWorkspaces()) workspace->announceChange();
    };

    // Every edit is written before any calibration changes, so that a
    // failed write leaves the study's volumes agreeing with each other and
    // with the files.
    StudyAnnotations& store = owner.marks().patientNotes->annotationFiles();
    std::vector<EarlierFile> written;
    try {
        for (const Volume* match : matches) {
            const std::optional<QString> path = store.tracerFile(*match);
            std::optional<EarlierFile> earlier;
            if (path) earlier = readEarlierFile(*path);
            store.saveTracer(calibration->original, edited, *match);
            if (earlier) written.push_back(std::move(*earlier));
        }
    } catch (...) {
        // Newest first, so that a file written twice gets its first content.
        for (auto earlier = written.rbegin(); earlier != written.rend(); ++earlier) putBack(*earlier);
        redrawWindow();
        throw;
    }

    for (const Volume* match : matches)
        match->tracerCalibration()->update(edited, isSUVUnit(match->unit()) ? suvMultiplier : 1.0f);
    redrawWindow();
}

// ---- The study part ------------------------------------------------------

WorkspaceStudy::WorkspaceStudy(Workspace& workspace)
    : WorkspacePart(workspace), browserSession(QString::fromStdString(makeUuidText()))
{
}

WorkspaceStudy::~WorkspaceStudy() { importStop_.cancel(); }

void WorkspaceStudy::toggleStudyExpanded(const QString& studyID)
{
    const auto& studies = browserStudies();
    const auto study = std::find_if(studies.begin(), studies.end(), [&](const BrowserStudy& s) { return s.id == studyID; });
    if (study == studies.end()) return;
    const auto index = std::size_t(study - studies.begin());
    browserStudies.modify([&](std::vector<BrowserStudy>& rows) { rows[index].expanded = !rows[index].expanded; });
}

void WorkspaceStudy::toggleAcquisitionExpanded(const QString& acquisitionID, const QString& studyID)
{
    const auto& studies = browserStudies();
    const auto study = std::find_if(studies.begin(), studies.end(), [&](const BrowserStudy& s) { return s.id == studyID; });
    if (study == studies.end()) return;
    const auto& acquisitions = study->acquisitions;
    const auto acquisition = std::find_if(acquisitions.begin(), acquisitions.end(),
                                          [&](const BrowserAcquisition& a) { return a.id == acquisitionID; });
    if (acquisition == acquisitions.end()) return;
    const auto s = std::size_t(study - studies.begin());
    const auto a = std::size_t(acquisition - acquisitions.begin());
    browserStudies.modify([&](std::vector<BrowserStudy>& rows) {
        rows[s].acquisitions[a].expanded = !rows[s].acquisitions[a].expanded;
    });
}

std::vector<WorkspaceStudy::VolumePtr> WorkspaceStudy::studyVolumes(const std::vector<BrowserStudy>& studies)
{
    std::vector<VolumePtr> result;
    for (const BrowserStudy& study : studies) result.insert(result.end(), study.volumes.begin(), study.volumes.end());
    return result;
}

std::vector<WorkspaceStudy::VolumePtr> WorkspaceStudy::importedVolumes(const std::vector<std::pair<StudyImport, QString>>& imports)
{
    std::vector<VolumePtr> result;
    for (const auto& [study, folder] : imports) result.insert(result.end(), study.volumes.begin(), study.volumes.end());
    return result;
}

std::vector<WorkspaceStudy::VolumePtr> WorkspaceStudy::planarVolumes(const std::vector<ReferenceSeries>& series)
{
    std::vector<VolumePtr> result;
    for (const ReferenceSeries& each : series)
        for (const ReferenceCapture& frame : each.frames)
            if (frame.planarVolume) result.push_back(frame.planarVolume);
    return result;
}

}  // namespace cardenor
