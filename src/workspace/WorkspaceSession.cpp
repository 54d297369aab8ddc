// Saving a study's workspace beside its annotation files, and restoring
// it with its comparison studies: every check before the first change,
// then the whole tree, the measurements and the reduction switches in one
// pass on the main thread.

#include "workspace/WorkspaceSession.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

#include "core/Failure.h"
#include "database/StudyAnnotations.h"
#include "database/StudyDatabase.h"
#include "database/StudyImport.h"
#include "database/StudyRecord.h"
#include "mar/MetalReduction.h"
#include "measure/PatientNotes.h"
#include "platform/BinaryPropertyList.h"
#include "platform/Folders.h"
#include "platform/PropertyList.h"
#include "platform/WholeFile.h"
#include "volume/Volume.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {

Q_LOGGING_CATEGORY(workspaceSessionLog, "cardenor.workspace.session")

namespace {

// A saved workspace is a few megabytes at most; a larger file is refused
// before it is read.
constexpr qint64 largestSessionFile = qint64(1) << 30;

const char* const noStudyMessage = "Open a study first.";
const char* const noSavedWorkspaceMessage = "This study has no saved workspace yet.";
const char* const otherStudyMessage = "This workspace belongs to another study or version.";
const char* const missingStudyMessage = "A comparison study is missing from the database.";
const char* const missingSourceMessage = "A measurement is missing its source series.";
const char* const cancelledMessage = "The restore stopped because another study was opened.";

QString unreadable(const QString& reason)
{
    return QStringLiteral("The saved workspace of this study cannot be read (%1).").arg(reason);
}

[[noreturn]] void failSave(const QString& reason)
{
    throw Failure(QStringLiteral("The workspace cannot be saved (%1).").arg(reason).toStdString());
}

QString quoted(const QString& path) { return u'\u201C' + path + u'\u201D'; }

// A decoded file, or the sentence that refuses it.
struct ReadSession {
    std::shared_ptr<const WorkspaceSaving::Session> session;
    std::optional<QString> failure;
};

// Reads, decodes and checks the file of `study`; any thread.
ReadSession readSessionFile(const QString& path, const QString& study)
{
    if (QFileInfo(path).size() > largestSessionFile)
        return {nullptr, unreadable(QStringLiteral("the file is larger than 1 GiB"))};
    const auto [bytes, failure] = readWholeFile(path);
    if (failure) return {nullptr, unreadable(*failure)};
    try {
        // Our own binary reader: the cut masks hold millions of numbers.
        const PlistValue tree =
            BinaryPropertyList::isBinary(bytes) ? BinaryPropertyList::read(bytes) : PropertyList::read(bytes);
        auto session = std::make_shared<WorkspaceSaving::Session>(WorkspaceSaving::Session::decode(tree));
        if (session->version != WorkspaceSaving::Session::currentVersion || session->studies.empty() ||
            session->studies.front() != study)
            return {nullptr, QString::fromLatin1(otherStudyMessage)};
        session->check();
        return {std::move(session), std::nullopt};
    } catch (const std::exception& error) {
        return {nullptr, unreadable(QString::fromUtf8(error.what()))};
    }
}

// Runs `work` off the main thread and hands its result to `then` on the
// main thread; a failure it lets through reaches `failed` as its sentence.
template <typename Result, typename Work, typename Then>
void offMainThread(QString what, Work work, Then then, FailureSink failed)
{
    startGuardedTask(
        workspaceSessionLog(), std::move(what),
        [work = std::move(work), then = std::move(then)] {
            auto result = std::make_shared<Result>(work());
            deliverToMainThread([then, result] { then(std::move(*result)); });
        },
        std::move(failed));
}

}  // namespace

// ---- Save ----------------------------------------------------------------------

WorkspaceSaving::WorkspaceSaving(Workspace& workspace) : WorkspacePart(workspace) {}

void WorkspaceSaving::storeSession()
{
    Workspace& w = workspace_;
    std::vector<QString> studies;
    for (const BrowserStudy& study : w.study().browserStudies()) studies.push_back(study.id);
    StudyAnnotations& store = w.marks().patientNotes->annotationFiles();
    const QString path = store.workspaceFile(studies.empty() ? QString() : studies.front());

    // The measurement files first: of the ordinary workspaces, then of the
    // export previews, each measurement once.
    std::vector<Workspace*> ordered = w.allWorkspaces();
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](const Workspace* workspace) { return !workspace->exporting().isBatchPreview; });
    std::set<QString> written;
    for (Workspace* workspace : ordered) {
        for (const ImageMeasurement& mark : workspace->marks().measurements()) {
            if (!written.insert(mark.id).second) continue;
            const VolumePtr source = workspace->marks().sourceVolume(mark);
            if (!source) throw Failure(missingSourceMessage);
            store.writeMeasurement(mark, *source, false);
        }
        // Reference-organ readings go with the PET volume they were read on,
        // when it is loaded.
        for (const auto& [key, spheres] : workspace->marks().patientNotes->references()) {
            for (const auto& [organ, reading] : spheres) {
                if (!written.insert(reading.id).second) continue;
                std::vector<VolumePtr> candidates{workspace->nuclear()};
                candidates.insert(candidates.end(), w.volumes().begin(), w.volumes().end());
                for (const VolumePtr& volume : candidates)
                    if (volume && reading.emissionSourceID == volume->id()) {
                        store.writeMeasurement(reading, *volume, false);
                        break;
                    }
            }
        }
    }

    Session session;
    session.studies = std::move(studies);
    session.browserVisible = w.study().browserVisible();
    for (const VolumePtr& volume : w.volumes())
        if (volume && volume->modality() == u"CT") {
            const MetalReduction& reduction = volume->metalReduction();
            session.metal.push_back({StackKey::of(*volume), reduction.enabled(), rawValue(reduction.strength())});
        }
    session.root = captureSavedPane();

    // Never a file that a restore would refuse.
    QByteArray bytes;
    try {
        session.check();
        bytes = BinaryPropertyList::write(session.encode());
    } catch (const CodingError& error) {
        failSave(QString::fromUtf8(error.what()));
    }
    const QString folder = QFileInfo(path).path();
    if (QString why; !makePrivateFolders(folder, &why))
        failSave(QStringLiteral("%1 could not be created: %2").arg(quoted(folder), why));
    if (const auto failure = writeWholeFileAtomically(path, bytes))
        failSave(QStringLiteral("%1 could not be written: %2").arg(quoted(path), *failure));
}

// ---- Restore -------------------------------------------------------------------

namespace {

// The state of one restore across its waits. The workspace and the
// database are held weakly: a window closed meanwhile ends the restore.
struct SessionRestore {
    QPointer<Workspace> workspace;
    QPointer<const StudyDatabase> database;
    QString browserSession;  // of the study the file belongs to
    std::function<StudyImport(const StudyRecord&)> readStudy;
    std::function<void(const std::optional<QString>&)> done;
    bool quietly = false;
    std::shared_ptr<const WorkspaceSaving::Session> session;
    std::vector<std::pair<StudyImport, QString>> loaded;  // import, folder
    std::size_t next = 0;                                // the next study id to look at

    void finish(const std::optional<QString>& failure) const
    {
        // A quiet restore's caller may show nothing.
        if (failure && quietly) qCWarning(workspaceSessionLog) << "Saved workspace not restored:" << *failure;
        if (done) done(failure);
    }

    // After a wait: whether the restore may go on. Ends it when the window
    // is gone (silently) or shows another study.
    bool stillCurrent() const
    {
        if (!workspace) return false;
        if (workspace->study().browserSession == browserSession) return true;
        finish(QString::fromLatin1(cancelledMessage));
        return false;
    }
};

void loadNextStudy(const std::shared_ptr<SessionRestore>& restore);
void applySession(SessionRestore& restore);

// A read that failed ends the restore with its sentence, while it is current.
FailureSink failedRead(const std::shared_ptr<SessionRestore>& restore)
{
    return [restore](const QString& sentence) {
        if (restore->stillCurrent()) restore->finish(sentence);
    };
}

}  // namespace

void WorkspaceSaving::restoreSession(const StudyDatabase& database, bool quietly,
                                     std::function<void(const std::optional<QString>& failure)> done)
{
    Workspace& w = workspace_;
    auto restore = std::make_shared<SessionRestore>();
    restore->workspace = &w;
    restore->database = &database;
    restore->browserSession = w.study().browserSession;  // remembered before the read
    restore->readStudy = readComparisonStudy ? readComparisonStudy
                                             : [](const StudyRecord& record) { return record.readImport(); };
    restore->done = std::move(done);
    restore->quietly = quietly;

    if (w.study().browserStudies().empty()) return restore->finish(QString::fromLatin1(noStudyMessage));
    const QString study = w.study().browserStudies().front().id;
    QString path;
    try {
        path = w.marks().patientNotes->annotationFiles().workspaceFile(study);
    } catch (const Failure& error) {
        return restore->finish(QString::fromUtf8(error.what()));
    }
    if (!QFileInfo::exists(path)) {
        if (quietly) return restore->finish(std::nullopt);
        return restore->finish(QString::fromLatin1(noSavedWorkspaceMessage));
    }

    // Large files take a while to decode: off the main thread.
    offMainThread<ReadSession>(
        QStringLiteral("The read of a saved workspace"), [path, study] { return readSessionFile(path, study); },
        [restore](ReadSession read) {
            if (!restore->stillCurrent()) return;
            if (read.failure) return restore->finish(read.failure);
            restore->session = std::move(read.session);
            loadNextStudy(restore);
        },
        failedRead(restore));
}

namespace {

// The studies of the file not open in the window, one at a time, from the
// database's worklist; then the apply.
void loadNextStudy(const std::shared_ptr<SessionRestore>& restore)
{
    const std::vector<QString>& ids = restore->session->studies;
    while (restore->next < ids.size()) {
        const QString& id = ids[restore->next];
        const auto& open = restore->workspace->study().browserStudies();
        if (std::any_of(open.begin(), open.end(), [&](const BrowserStudy& study) { return study.id == id; })) {
            ++restore->next;
            continue;
        }
        if (!restore->database) return restore->finish(QString::fromLatin1(missingStudyMessage));
        const auto& worklist = restore->database->worklist();
        const auto record =
            std::find_if(worklist.begin(), worklist.end(), [&](const StudyRecord& each) { return each.id == id; });
        if (record == worklist.end()) return restore->finish(QString::fromLatin1(missingStudyMessage));
        offMainThread<StudyImport>(
            QStringLiteral("The read of a comparison study"),
            [read = restore->readStudy, record = *record] { return read(record); },
            [restore, folder = record->folder](StudyImport study) {
                if (!restore->stillCurrent()) return;
                restore->loaded.emplace_back(std::move(study), folder);
                ++restore->next;
                loadNextStudy(restore);
            },
            failedRead(restore));
        return;
    }
    applySession(*restore);
}

void applySession(SessionRestore& restore)
{
    Workspace& w = *restore.workspace;
    const WorkspaceSaving::Session& session = *restore.session;

    // Everything the file names, the open study's first.
    std::vector<ReferenceSeries> references = w.study().references();
    for (const auto& [study, folder] : restore.loaded)
        references.insert(references.end(), study.references.begin(), study.references.end());
    std::map<QString, ReferenceSeries> referencesByID;
    for (const ReferenceSeries& series : references) referencesByID.try_emplace(series.id, series);

    std::vector<Workspace::VolumePtr> volumes = w.volumes();
    for (const auto& [study, folder] : restore.loaded)
        volumes.insert(volumes.end(), study.volumes.begin(), study.volumes.end());
    for (const Workspace::VolumePtr& volume : WorkspaceStudy::planarVolumes(references)) volumes.push_back(volume);
    std::map<WorkspaceSaving::StackKey, Workspace::VolumePtr> volumesByStack;
    std::set<WorkspaceSaving::StackKey> stacks;
    for (const Workspace::VolumePtr& volume : volumes)
        if (volume && volumesByStack.try_emplace(WorkspaceSaving::StackKey::of(*volume), volume).second)
            stacks.insert(WorkspaceSaving::StackKey::of(*volume));

    // A comparison study whose read brought nothing (its files gone or
    // damaged) says what the read found, whether a pane shows it or not.
    QString unread;
    int unreadCount = 0;
    for (const auto& [study, folder] : restore.loaded)
        if (study.volumes.empty() && study.references.empty()) {
            unread += QStringLiteral(" A comparison study could not be read. ") + noSeriesSentence(study.issues);
            ++unreadCount;
        }
    try {
        WorkspaceSaving::validateSavedPane(session.root, stacks, referencesByID);
    } catch (const Failure& error) {
        return restore.finish(QString::fromUtf8(error.what()) + unread);
    }

    // From here on nothing fails, and nothing waits.
    for (const auto& [study, folder] : restore.loaded) w.study().installStudyImport(study, folder, true);
    for (Workspace* workspace : w.allWorkspaces()) workspace->marks().resetMeasurementState();
    std::vector<WorkspaceSaving::RestoredPane> restoredPanes;
    w.saving().applySavedPane(session.root, volumesByStack, referencesByID, w.exporting().batchPreferences, restoredPanes);

    // The measurements each pane lists, then those no pane lists, each in
    // the first pane whose volumes carry it.
    for (const auto& [workspace, pane] : restoredPanes)
        workspace->marks().loadSavedMeasurements(std::set<QString>(pane->marks.begin(), pane->marks.end()), {});
    std::set<QString> loadedIDs;
    for (const auto& [workspace, pane] : restoredPanes)
        for (const ImageMeasurement& mark : workspace->marks().measurements()) loadedIDs.insert(mark.id);
    for (const auto& [workspace, pane] : restoredPanes) {
        workspace->marks().loadSavedMeasurements(std::nullopt, loadedIDs);
        std::set<QString> present;
        for (const ImageMeasurement& mark : workspace->marks().measurements()) {
            loadedIDs.insert(mark.id);
            present.insert(mark.id);
        }
        std::vector<QString> selected;
        for (const QString& id : pane->selected)
            if (present.contains(id)) selected.push_back(id);
        workspace->marks().selectedIDs.set(std::move(selected));
        workspace->marks().inspectedID.set(pane->inspected);
    }

    for (const WorkspaceSaving::Session::MetalDisplay& entry : session.metal) {
        const auto volume = volumesByStack.find(entry.stack);
        const std::optional<MARStrength> strength = fromRawValue<MARStrength>(entry.strength);
        if (volume == volumesByStack.end() || !strength) continue;
        volume->second->metalReduction().update(entry.enabled, *strength, volume->second, w.settings);
    }
    w.study().browserVisible.set(session.browserVisible);
    // The rest is restored; what was not is told.
    if (unreadCount > 0)
        return restore.finish((unreadCount == 1 ? QStringLiteral("The saved workspace was restored without its comparison study.")
                                                : QStringLiteral("The saved workspace was restored without %1 of its "
                                                                 "comparison studies.").arg(unreadCount)) +
                              unread);
    restore.finish(std::nullopt);
}

}  // namespace

}  // namespace cardenor
