// Plane cycling of a pane and the plane a linked pane adopts.

#include <algorithm>

#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

// The order matters: axial 0, sagittal 1 and coronal 2 are the positions that the offsets in
// cyclePlane and adoptPlane count with, and nextPlane steps through the same order.
constexpr std::array<Pane, 3> planeList{Pane::axial, Pane::sagittal, Pane::coronal};

std::optional<int> planePosition(Pane pane)
{
    const auto found = std::find(planeList.begin(), planeList.end(), pane);
    if (found == planeList.end()) return std::nullopt;
    return int(found - planeList.begin());
}

// The second modulo is needed because % keeps the sign in C++: -2 gives -2 + 3 = 1, which is
// sagittal, where a plain % would index before the array.
Pane planeAt(int position)
{
    return planeList[std::size_t(((position % 3) + 3) % 3)];
}

Pane nextPlane(Pane pane)
{
    if (pane == Pane::axial) return Pane::sagittal;
    if (pane == Pane::sagittal) return Pane::coronal;
    return Pane::axial;
}

}  // namespace

// ---- Plane cycling ----------------------------------------------------------

void Workspace::cyclePlane(Pane pane)
{
    if (marks().hasCTLineInput() || isProjection(pane)) return;
    focus(pane);
    const Pane next = nextPlane(plane(pane));

    // Empty for a pane outside planeList such as Pane::mip, which then cannot take the branch that
    // turns the three MPR panes.
    const std::optional<int> position = planePosition(pane);
    if ((pane == Pane::mip || layout().showsClinicalGrid()) && linking().synchronized()) {
        clinicalPlane.set(next);
    } else if (linking().synchronized() && !layout().singlePane() && position) {
        // The three MPR panes turn together and keep three different planes.
        const int shift = *planePosition(next) - *position;
        // Coronal showing coronal goes to axial, so shift = 0 - 2 = -2: axial becomes sagittal,
        // sagittal becomes coronal and coronal becomes axial. One shift for all three keeps the
        // planes distinct.
        mprPlanes.set({{Pane::axial, planeAt(0 + shift)},
                       {Pane::sagittal, planeAt(1 + shift)},
                       {Pane::coronal, planeAt(2 + shift)}});
    } else {
        mprPlanes.modify([&](PaneMap<Pane>& planes) { planes[pane] = next; });
    }

    if (linking().synchronized()) {
        if (const auto grid = gridIndex(pane)) {
            // Read again after the writes above, so that the linked panes receive the plane now
            // shown and not the one before the cycle.
            const Pane shown = plane(pane);
            linking().applyToLinkedPanes(*grid, [&](Workspace& target, Pane linked) {
                target.adoptPlane(shown, linked, *this, pane);
            });
        }
        yaw.set(0);
        tilt.set(0);
        dragRotation.set(Quaternion::identity());
        unlinkedRotationOffsets.set({});
        PaneMap<float> rolls = paneRoll();
        for (Pane slice : planeList) rolls.erase(slice);
        // Written only when a slice plane really had a roll, so an unchanged map announces
        // nothing.
        if (rolls != paneRoll()) paneRoll.set(std::move(rolls));
    } else {
        // Outside an oblique session the pane then shows its plane unturned.
        unlinkedRotationOffsets.modify(
            [&](PaneMap<Quaternion>& offsets) { offsets[pane] = sharedRotation().inverse(); });
        if (paneRoll().contains(syncedPlane(pane)))
            paneRoll.modify([&](PaneMap<float>& rolls) { rolls.erase(syncedPlane(pane)); });
    }
}

void Workspace::adoptPlane(Pane shown, Pane pane, const Workspace& source, Pane sourcePane)
{
    if (isProjection(pane)) return;
    // The source's own MPR grid was already turned by the cycle.
    if (&source == this && !primaryOwner && layout().gridLayout() == GridLayout::mpr) return;

    const std::optional<int> panePosition = planePosition(pane);
    const std::optional<int> shownPosition = planePosition(shown);
    std::optional<int> sourceGrid;
    std::optional<int> targetGrid;
    if (source.primaryOwner && source.primaryOwner->layout().orthogonalRows()) {
        sourceGrid = source.gridIndex(sourcePane);
        targetGrid = gridIndex(pane);
    }

    // In the workspace's own MPR grid the shown plane acts as a shift, not as a target. With
    // sagittal (1) shown, the axial pane turns to sagittal, the sagittal pane to coronal and the
    // coronal pane to axial, so the three still differ.
    if (!primaryOwner && layout().gridLayout() == GridLayout::mpr && panePosition && shownPosition) {
        const Pane turned = planeAt(*panePosition + *shownPosition);
        mprPlanes.modify([&](PaneMap<Pane>& planes) { planes[pane] = turned; });
    } else if (sourceGrid && targetGrid && shownPosition) {
        // Orthogonal rows: the plane shifts with the difference of the
        // two panes' grid columns.
        const Pane shifted = planeAt(*shownPosition + *targetGrid % 3 - *sourceGrid % 3);
        clinicalPlane.set(shifted);
        mprPlanes.modify([&](PaneMap<Pane>& planes) { planes[pane] = shifted; });
    } else {
        clinicalPlane.set(shown);
        mprPlanes.modify([&](PaneMap<Pane>& planes) { planes[pane] = shown; });
    }

    yaw.set(0);
    tilt.set(0);
    dragRotation.set(Quaternion::identity());
    // Looked up after the plane was written, so the roll removed is that of the plane the pane has
    // now.
    if (paneRoll().contains(syncedPlane(pane)))
        paneRoll.modify([&](PaneMap<float>& rolls) { rolls.erase(syncedPlane(pane)); });
}

}  // namespace cardenor
