// The pointer tool of a workspace and its hand-down to the grid slots, the
// segmentation tool's choice of pane and mode, and the small owner queries
// every measurement operation uses: the annotation owner, the slot family,
// the volume of a mark or of a segmentation mode, and the line input.

#include "workspace/WorkspaceTools.h"

#include <algorithm>

#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTasks.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {

// ---- The tool ----------------------------------------------------------------

WorkspaceTools::WorkspaceTools(Workspace& workspace) : WorkspacePart(workspace) {}

void WorkspaceTools::toolDidSet(const DrawTool& previous)
{
    toolDidChange(previous);
}

void WorkspaceTools::toolDidChange(DrawTool previous)
{
    if (previous != tool()) {
        workspace_.marks().endMeasurementDrag();
        if (workspace_.isVRT() && workspace_.vrt().sculpt().sculpting()) workspace_.vrt().sculpt().setSculpting(false);
    }
    // Also for an unchanged tool: the slots always carry their owner's, and
    // their own observers do their own clean-up.
    std::vector<std::shared_ptr<Workspace>> children;
    for (const auto& [index, slot] : workspace_.assignedPanes())
        if (slot && slot.get() != &workspace_) children.push_back(slot);
    for (const auto& slot : children) slot->tools().tool.set(tool());
}

void WorkspaceTools::resetToCursorTool()
{
    std::vector<std::shared_ptr<Workspace>> children;
    for (const auto& [index, slot] : workspace_.assignedPanes())
        if (slot && slot.get() != &workspace_) children.push_back(slot);
    for (const auto& slot : children) slot->tools().resetToCursorTool();
    cancelTasks(workspace_.marks().segmentationJobs);
    workspace_.marks().segmentationStatus.set(QString());
    ++toolCancellation;
    tool.set(DrawTool::cursor);
}

void WorkspaceTools::cancelTool()
{
    Workspace& active = workspace_.activeSlotWorkspace();
    if (active.marks().measurementDrag()) {
        // The tool and the selection stay; only the gesture is abandoned.
        ++active.tools().toolCancellation;
        active.marks().endMeasurementDrag();
        return;
    }
    active.marks().selectMeasurement(std::nullopt);
    resetToCursorTool();
}

// ---- Owners and volumes --------------------------------------------------------

Workspace& Workspace::annotationOwnerOrSelf()
{
    return annotationOwner ? *annotationOwner : *this;
}

const Workspace& Workspace::annotationOwnerOrSelf() const
{
    return annotationOwner ? *annotationOwner : *this;
}

std::vector<Workspace*> Workspace::slotFamily()
{
    std::vector<Workspace*> family{this};
    for (const auto& [index, slot] : assignedPanes())
        if (slot) family.push_back(slot.get());
    return family;
}

// ---- The line input ------------------------------------------------------------

}  // namespace cardenor
