// Pane roles, pane volumes, the anatomy as rendered and the shared patient
// cursor.

#include <algorithm>

#include "mar/MARDisplay.h"
#include "volume/Volume.h"
#include "workspace/NavigationSnapshot.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

Pane Workspace::fusionKey(Pane pane) const
{
    // An oblique session and the export preview opened over it have one
    // fusion switch for all their panes.
    return tabs().isObliqueSession || tabs().obliqueExportHost ? Pane::axial : pane;
}

Pane Workspace::role(Pane pane) const
{
    if (clearedFusion().contains(fusionKey(pane))) return Pane::anatomy;
    if (addedFusion().contains(pane) && anatomy() && nuclear()) return Pane::fused;
    if (tabs().isObliqueSession || tabs().obliqueExportHost) {
        if (!anatomy()) return Pane::emission;
        return nuclear() ? Pane::fused : Pane::anatomy;
    }
    if (exporting().isBatchPreview) {
        if (!nuclear()) return Pane::anatomy;
        if (anatomy() && windowing().alpha() <= 0) return Pane::anatomy;
        if (!anatomy()) return Pane::emission;
        if (windowing().alpha() >= 1) return Pane::emission;
        return pane == Pane::mip ? Pane::emission : Pane::fused;
    }
    if (pane == Pane::mip) return nuclear() ? Pane::emission : Pane::anatomy;
    return pane;
}

Workspace::VolumePtr Workspace::volume(Pane pane) const
{
    switch (role(pane)) {
    case Pane::emission: return nuclear();
    case Pane::anatomy: return anatomy();
    default: return primaryVolume();
    }
}

// ---- The anatomy as rendered ------------------------------------------------

Workspace::VolumePtr Workspace::renderedAnatomy() const
{
    // A frozen copy shows only the display captured with it.
    if (const auto display = marLink().marDisplay(); display && display->volume) return display->volume;
    return anatomy();
}

void Workspace::anatomyDidSet(const VolumePtr& previous)
{
    marLink().anatomyDidChange(previous);
}

// ---- The selected measurement -----------------------------------------------

// ---- The shared cursor ----------------------------------------------------

void Workspace::sliceLocationDidSet(const Float3&)
{
    if (!linking().synchronized() || quietSliceLocation_) return;
    VolumePtr volume = this->volume(focusedPane());
    if (!volume) volume = primaryVolume();
    if (volume) shareCursor(sliceLocation(), *volume);
}

void Workspace::shareCursor(Float3 point, const Volume& volume)
{
    Workspace& owner = root();
    PatientCursor cursor{point, frameKey(volume)};
    if (owner.sharedCursor() == cursor) return;
    owner.sharedCursor.set(std::move(cursor));
    // The visible slots draw the cursor from their owner: tell them.
    const auto& slotMap = owner.assignedPanes();
    for (int index : owner.layout().visibleSlots())
        if (const auto slot = slotMap.find(index); slot != slotMap.end() && slot->second) slot->second->announceChange();
}

bool Workspace::cursorFromOtherFrame(Pane pane) const
{
    if (isPlanar() || (primaryOwner && primaryOwner->comparison().comparing())) return false;
    const auto& cursor = root().sharedCursor();
    const VolumePtr shown = volume(pane);
    return cursor && shown && frameKey(*shown) != cursor->sourceFrame;
}

NavigationSnapshot Workspace::navigationSnapshot(Pane pane)
{
    Workspace& owner = root();
    NavigationSnapshot snapshot;
    snapshot.owner = &owner;
    snapshot.cursor = owner.sharedCursor();
    snapshot.positions.push_back({&owner, owner.sliceLocation(), owner.paneLocations()});
    for (const auto& [index, slot] : owner.assignedPanes())
        if (slot) snapshot.positions.push_back({slot.get(), slot->sliceLocation(), slot->paneLocations()});
    snapshot.source = this;
    snapshot.pane = pane;
    snapshot.wasPlaying = cine().isPlaying(pane);
    return snapshot;
}

void NavigationSnapshot::restore() const
{
    if (owner) owner->sharedCursor.set(cursor);
    for (const Position& position : positions) {
        Workspace* workspace = position.workspace;
        if (!workspace) continue;
        // Unchanged positions are not written, so nothing redraws for them;
        // a NaN coordinate counts as changed.
        if (!(workspace->sliceLocation() == position.sliceLocation)) workspace->sliceLocation.set(position.sliceLocation);
        if (workspace->paneLocations() != position.paneLocations) workspace->paneLocations.set(position.paneLocations);
    }
    if (source && source->isProjection(pane)) source->cine().setPlaying(wasPlaying, pane);
}

// The pane view keeps the action only until the click is known to be single
// or double; the snapshot holds the workspaces weakly so that the action
// never keeps a closed window's model alive.
std::function<void()> Workspace::cursorRestoreAction(Pane pane)
{
    return [snapshot = navigationSnapshot(pane)] { snapshot.restore(); };
}

}  // namespace cardenor
