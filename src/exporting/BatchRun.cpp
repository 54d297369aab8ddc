/*
 * Starts a batch export from a frozen workspace copy and afterwards brings the written folder into
 * the catalogue. The first half turns a plan and a workspace into a writer request. The second
 * half reads the folder back in the background, checks that it holds just the exported series, and
 * adds that series to the database and the open study. An export that cannot be added loses its
 * folder, so nothing uncatalogued stays on disk unless the removal itself fails, which is logged.
 */
#include "exporting/BatchRun.h"

#include <QDir>
#include <QLoggingCategory>

#include "core/Failure.h"
#include "database/StudyDatabase.h"
#include "database/StudyImport.h"
#include "export/BatchPanel.h"
#include "export/BatchPlan.h"
#include "viewport/ExportOverlays.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTasks.h"

Q_LOGGING_CATEGORY(batchCatalogueLog, "cardenor.export.panel")

namespace cardenor {

ExportRun* startBatchExport(std::shared_ptr<Workspace> model, std::shared_ptr<const BatchPlan> plan,
                            const QString& destination, const PaneFrameSource& frames, ExportRun::Progress progress,
                            ExportRun::Done done, QObject* parent)
{
    const Pane pane = plan->target();
    BatchWriter::Request request;
    request.plan = plan;
    request.volume = model->volume(pane);
    request.destination = destination;
    // Clamped before the cast, so that a huge 64-bit setting cannot overflow the int. Zero passes
    // through here, unlike in the NM cine, where the least rate is 1.
    request.fps = int(std::clamp<std::int64_t>(model->settings.current()->fps, 0, 100000));
    request.render = frames(model, pane);
    if (plan->overlays()) {
        // The overlay model is taken once and shared by all frames; only the image and the camera
        // change from call to call.
        auto overlays = std::make_shared<BatchOverlays::Model>(exportOverlayModel(model, pane));
        request.overlays = [overlays, pane](const QImage& frame, const Camera& camera) {
            return BatchOverlays::compose(frame, *overlays, pane, camera);
        };
    }
    return BatchWriter::run(std::move(request), std::move(progress), std::move(done), parent);
}

namespace {

void removeUnindexed(const QString& folder)
{
    if (!QDir(folder).removeRecursively())
        qCWarning(batchCatalogueLog) << "The unindexed export could not be removed:" << folder;
}

}  // namespace

std::optional<StudyRecord> derivedExportRecord(const StudyImport& import, const QString& key, std::int64_t frames)
{
    const auto record = import.catalog.find(key);
    // Both counts must agree with the plan: for 120 planned frames, a record of 119 files gives
    // none, and so does a second reference series beside a complete one.
    if (record == import.catalog.end() || std::int64_t(record->second.files.size()) != frames) return std::nullopt;
    if (import.references.size() != 1 || std::int64_t(import.references.front().frames.size()) != frames)
        return std::nullopt;
    return record->second;
}

QString addExportToOpenStudy(const StudyImport& import, const QString& folder, const Workspace& frozen,
                             const BatchPlan& plan, Workspace* library, StudyDatabase* database, std::int64_t count)
{
    try {
        const auto volume = frozen.volume(plan.target());
        const QString key = volume ? volume->study() : QString();
        bool open = false;
        // Without a volume the key is empty and the search is skipped, so the export counts as not
        // open and ends in the not-indexed message.
        if (volume && library)
            for (const BrowserStudy& study : library->study().browserStudies())
                if ((open = study.matches(key))) break;
        const std::optional<StudyRecord> record =
            open ? derivedExportRecord(import, key, plan.frameCount()) : std::nullopt;
        if (!record || !database) throw Failure(BatchPanel::notIndexedMessage());
        // The catalogue comes first: if it throws, the open study has not been touched yet, and
        // the handler below removes the folder and returns the sentence.
        database->addDerivedSeries(*record);
        library->study().addDerivedSeries(import, key);
        return BatchPanel::addedMessage(count);
    } catch (const std::exception& failure) {
        removeUnindexed(folder);
        return failureSentence(failure);
    }
}

void catalogueBatchExport(const QString& folder, std::shared_ptr<Workspace> frozen,
                          std::shared_ptr<const BatchPlan> plan, QPointer<Workspace> library, StudyDatabase* database,
                          std::int64_t count, const CancellationToken& token,
                          std::function<void(const QString& message)> done)
{
    // The callback holds the frozen copy and the plan until the reading ends. The database is held
    // as a plain pointer and must outlive the task.
    runInBackground<StudyImport>(
        library, token, [folder](const CancellationToken&) { return StudyImport::readFolder(folder); },
        [library, database, count, folder, frozen, plan, done = std::move(done)](TaskOutcome<StudyImport> outcome) {
            QString message;
            if (outcome.value) {
                message = addExportToOpenStudy(*outcome.value, folder, *frozen, *plan, library, database, count);
            } else {
                message = outcome.error;
                removeUnindexed(folder);
            }
            done(message);
        });
}

}  // namespace cardenor
