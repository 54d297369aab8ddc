#pragma once

#include <QString>

#include <memory>

#include "export/BatchWriter.h"

namespace cardenor {

class BatchPlan;
class Workspace;

// The batch export of a frozen export copy of a workspace with a detached
// plan: frames of the plan's target pane from the projection renderer with
// the engine read once now, the overlays of the pane, the station's frame
// rate. The panel and the bench start it; see BatchWriter::run.
ExportRun* startBatchExport(std::shared_ptr<Workspace> model, std::shared_ptr<const BatchPlan> plan,
                            const QString& destination, ExportRun::Progress progress, ExportRun::Done done,
                            QObject* parent = nullptr);

}  // namespace cardenor
