/*
 * Derives the File menu's flags afresh on each call: the loading and snapshot-busy states come
 * from the window's workspace, the volume and reference series from the active slot workspace of
 * the shown tab.
 */
#include "commands/StudyFileState.h"

#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"

namespace cardenor {

StudyFileState StudyFileState::of(const Workspace& library, const Workspace& shown)
{
    const Workspace& active = shown.activeSlotWorkspace();
    const bool volume = active.primaryVolume() != nullptr;
    const bool reference = active.referenceSeries().has_value();
    return {library.study().loading(), volume && !reference, !library.study().snapshotBusy() && (volume || reference)};
}

}  // namespace cardenor
