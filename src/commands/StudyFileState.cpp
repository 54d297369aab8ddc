#include "commands/StudyFileState.h"

#include "workspace/Workspace.h"

namespace cardenor {

StudyFileState StudyFileState::of(const Workspace& library, const Workspace& shown)
{
    const Workspace& active = shown.activeSlotWorkspace();
    const bool volume = active.primaryVolume() != nullptr;
    const bool reference = active.referenceSeries().has_value();
    return {library.loading(), volume && !reference, !library.snapshotBusy() && (volume || reference)};
}

}  // namespace cardenor
