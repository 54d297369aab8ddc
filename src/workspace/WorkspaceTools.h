#pragma once

#include <cstdint>

#include "measure/DrawTool.h"
#include "platform/Published.h"
#include "workspace/WorkspacePart.h"

namespace cardenor {

class Workspace;

// The pointer tool of a workspace and its hand-down to the grid slots, with
// the counter by which running gestures see that they were cancelled.
//
// A model of the main thread, owned by its workspace; its properties
// announce through the workspace's `changed`.
class WorkspaceTools : public WorkspacePart {
public:
    template <typename T>
    using Property = Published<WorkspaceTools, T>;

    explicit WorkspaceTools(Workspace& workspace);

    Property<DrawTool> tool{this, DrawTool::cursor, &WorkspaceTools::toolDidSet};
    std::int64_t toolCancellation = 0;

    // After every write of `tool`, also of an equal one: a changed tool ends
    // the drag and leaves sculpt mode; the tool is always handed down to the
    // grid slots, whose own observers then run.
    void toolDidChange(DrawTool previous);
    // Cancels the segmentation jobs of the slots, then of this workspace,
    // empties the status, cancels running gestures and returns to the
    // crosshair.
    void resetToCursorTool();
    // "Cancel Tool": abandons the active slot's drag, else clears its
    // selection and resets the tool of the whole grid.
    void cancelTool();

private:
    void toolDidSet(const DrawTool& previous);
};

}  // namespace cardenor
