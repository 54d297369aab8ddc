// Frames of a planar NM series, and the note of an annotation.

#include <algorithm>

#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

void Workspace::selectPlanarFrame(int index)
{
    if (!planarSeries || index < 0 || std::size_t(index) >= planarSeries->frames.size() || index == referenceFrame())
        return;
    const ReferenceCapture frame = planarSeries->frames[std::size_t(index)];
    const VolumePtr& volume = frame.planarVolume;
    if (!volume) return;

    marks().endMeasurementDrag();
    marks().annotationDraft.set(std::nullopt);

    const std::optional<QString> previousFrame = nuclear() ? std::optional(nuclear()->frame()) : std::nullopt;
    nuclear.set(volume);
    referenceFrame.set(index);
    sliceLocation.set(volume->worldCenter());
    paneLocations.set({});
    // The emission scale never shrinks while frames are browsed.
    windowing().nativeWindowLimit = std::max(windowing().nativeWindowLimit, frame.peak);

    // A region drawn on a dynamic series stays selected across its frames.
    const bool dynamic = volume->detectorView() && volume->detectorView()->dynamic;
    const std::optional<ImageMeasurement> selected = marks().selectedMeasurement();
    if (!dynamic || (selected && !selected->belongs(*volume))) marks().selectMeasurement(std::nullopt);

    if (planarSeries->isDynamic() && previousFrame == volume->frame()) return;
    marks().loadSavedMeasurements();
}

}  // namespace cardenor
