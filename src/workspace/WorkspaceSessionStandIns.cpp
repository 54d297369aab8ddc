// Workspace operations the saved workspaces call and that the workspace
// tools work owns.

#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

namespace cardenor {

// Completed by the workspace tools work: the volume of the mark's lesion,
// of its target, of its drawing ids or of its source pane, falling back to
// the anatomy or the emission volume.
Workspace::VolumePtr Workspace::sourceVolume(const ImageMeasurement& mark) const
{
    if (mark.segmentation && mark.segmentation->source) return mark.segmentation->source;
    if (mark.targetVolume) return mark.targetVolume;
    for (const auto* id : {&mark.emissionSourceID, &mark.ctSourceID, &mark.drawingVolumeID}) {
        if (!*id) continue;
        for (const VolumePtr& volume : {anatomy(), nuclear()})
            if (volume && volume->id() == **id) return volume;
        for (const VolumePtr& volume : root().volumes())
            if (volume && volume->id() == **id) return volume;
    }
    if (const VolumePtr shown = volume(mark.sourcePane)) return shown;
    return anatomy() ? anatomy() : nuclear();
}

}  // namespace cardenor
