#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "scene/Pane.h"
#include "workspace/WorkspacePart.h"

namespace cardenor {

class BatchPlan;
struct BatchPreferences;
struct ImageMeasurement;
struct StationConfiguration;
class Volume;
class Workspace;

// What a workspace knows about export: whether it is the export preview
// the batch-export command opens (with its plan) or the frozen copy an
// export renders from, and the export preferences it hands to its plans.
// A part of its workspace, made with it.
class WorkspaceExport : public WorkspacePart {
public:
    // The export preferences start from `settings`.
    WorkspaceExport(Workspace& workspace, const StationConfiguration& settings);
    ~WorkspaceExport();

    bool isBatchPreview = false;
    std::optional<Pane> batchSourceRole;
    const std::shared_ptr<BatchPreferences> batchPreferences;
    std::shared_ptr<BatchPlan> batchPlan;
    std::vector<ImageMeasurement> exportMarks;
    bool isFrozenExport = false;

    // ---- Export preview and frozen export copy ---------------------------

    // On the window's workspace: the batch-export command given in `source`.
    void openExportTab(Workspace& source);
    static bool markBelongsToExport(const ImageMeasurement& mark, const Volume* nuclear, const Volume* anatomy);
    // A new workspace with what rendering needs, whose metal-artifact
    // display no longer changes; exports render from it.
    std::shared_ptr<Workspace> frozenExportCopy() const;
};

}  // namespace cardenor
