// How the rest of the system moves panes: to a location with the whole
// grid, to a point of a mark, into an orientation, or shown alone. The
// cursor with its linked panes is `setCursor` (linked panes).

#include "export/BatchPlan.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

void Workspace::setLocation(Float3 point, Pane pane)
{
    if (exporting().isBatchPreview && exporting().batchPlan) exporting().batchPlan->syncSlices(point);
    if (primaryOwner && primaryOwner->comparison().comparing()) {
        setCursor(point, pane);
        return;
    }
    const VolumePtr shown = volume(pane);
    if (!shown) return;
    shareCursor(point, *shown);
    if (linking().synchronized())
        sliceLocation.set(point);
    else
        paneLocations.modify([&](PaneMap<Float3>& locations) { locations[pane] = point; });

    // Every grid pane that shows a volume goes to the point, whatever volume
    // it shows.
    for (const GridPane& target : root().visibleSlotPanes()) {
        Workspace& w = *target.workspace;
        if (&w == this && target.pane == pane) continue;
        if (w.linking().synchronized())
            w.sliceLocation.set(point);
        else
            w.paneLocations.modify([&](PaneMap<Float3>& locations) { locations[target.pane] = point; });
    }
}

void Workspace::navigate(Pane pane, const ImageMeasurement& mark, Float3 point)
{
    if (isProjection(pane)) return;
    const VolumePtr shown = volume(pane);
    if (!shown || !mark.belongs(*shown)) return;
    if (linking().synchronized())
        sliceLocation.set(point);
    else
        paneLocations.modify([&](PaneMap<Float3>& locations) { locations[pane] = point; });
}

void Workspace::setRotation(Quaternion wanted, Pane pane)
{
    if (marks().hasCTLineInput()) return;

    if (tabs().isObliqueSession) {
        // The three planes turn together: the pane gets exactly the wanted
        // orientation, the other two keep their angle to it.
        const Quaternion delta = wanted * planeRotation(pane).inverse();
        layout().realignObliqueLocations();
        PaneMap<Quaternion> rotations = planeRotations();
        for (Pane plane : obliquePanes)
            rotations.insert_or_assign(plane, plane == pane ? wanted.normalized()
                                                            : (delta * planeRotation(plane)).normalized());
        planeRotations.set(std::move(rotations));
        return;
    }

    const Quaternion shared = sharedRotation();
    if (!linking().synchronized()) {
        unlinkedRotationOffsets.modify([&](PaneMap<Quaternion>& offsets) {
            offsets.insert_or_assign(pane, (shared.inverse() * wanted).normalized());
        });
        return;
    }
    dragRotation.set((wanted * shared.inverse() * dragRotation()).normalized());
    if (const auto position = gridIndex(focusedPane()))
        linking().applyToLinkedPanes(*position, [&](Workspace& target, Pane linked) {
            if (&target == this || target.isProjection(linked)) return;
            target.yaw.set(0);
            target.tilt.set(0);
            target.dragRotation.set(wanted);
        });
}

}  // namespace cardenor
