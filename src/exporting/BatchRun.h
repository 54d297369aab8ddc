#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/Cancellation.h"
#include "database/StudyRecord.h"
#include "export/BatchWriter.h"
#include "exporting/PaneFrames.h"

namespace cardenor {

class BatchPlan;
class StudyDatabase;
class Workspace;
struct StudyImport;

// The batch export of a frozen export copy of a workspace with a detached
// plan: frames of the plan's target pane from `frames` (the windows pass the
// projection renderer, with the engine read once now), the overlays of the
// pane, the station's frame rate. The panel and the bench start it; see
// BatchWriter::run.
ExportRun* startBatchExport(std::shared_ptr<Workspace> model, std::shared_ptr<const BatchPlan> plan,
                            const QString& destination, const PaneFrameSource& frames, ExportRun::Progress progress,
                            ExportRun::Done done, QObject* parent = nullptr);

// The catalogue record of a series read back from an export folder when
// it is exactly the exported series of the study `key`: one reference
// series and one record, both with `frames` images; else none.
std::optional<StudyRecord> derivedExportRecord(const StudyImport& import, const QString& key, std::int64_t frames);

// Adds a batch export written into `folder` (of `plan` over `frozen`, `count`
// images) to the open study of `library` and the catalogue; the message to
// show. An export whose study is not open in `library`, or that does not read
// back as one series, is not indexed: its folder is removed.
QString addExportToOpenStudy(const StudyImport& import, const QString& folder, const Workspace& frozen,
                             const BatchPlan& plan, Workspace* library, StudyDatabase* database, std::int64_t count);

// Reads the export written into `folder` back off the main thread under
// `token` and adds it to the open study (addExportToOpenStudy); `done` runs
// on the main thread with the message, while `library` lives, even when the
// form that started it has gone. A folder that does not read is removed.
void catalogueBatchExport(const QString& folder, std::shared_ptr<Workspace> frozen,
                          std::shared_ptr<const BatchPlan> plan, QPointer<Workspace> library, StudyDatabase* database,
                          std::int64_t count, const CancellationToken& token,
                          std::function<void(const QString& message)> done);

}  // namespace cardenor
