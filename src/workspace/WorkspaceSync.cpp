// Plane cycling of a pane, the plane a linked pane adopts, switching
// synchronisation, and carrying a location or a whole view to the linked
// panes.

#include <algorithm>

#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

constexpr std::array<Pane, 3> planeList{Pane::axial, Pane::sagittal, Pane::coronal};
constexpr std::array<Pane, 3> clinicalPanes{Pane::anatomy, Pane::emission, Pane::fused};

std::optional<int> planePosition(Pane pane)
{
    const auto found = std::find(planeList.begin(), planeList.end(), pane);
    if (found == planeList.end()) return std::nullopt;
    return int(found - planeList.begin());
}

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

bool isClinicalPane(Pane pane)
{
    return std::find(clinicalPanes.begin(), clinicalPanes.end(), pane) != clinicalPanes.end();
}

template <typename V>
void copyEntry(PaneMap<V>& map, Pane from, Pane to)
{
    if (const auto entry = map.find(from); entry != map.end())
        map.insert_or_assign(to, V(entry->second));
    else
        map.erase(to);
}

// A point of one volume at the same place in another: unchanged within one
// frame of reference, else at the same relative position in its box.
Float3 carried(Float3 point, const Volume& from, const Volume& to)
{
    return from.sharesFrameOfReference(to) ? point : from.mapPoint(point, to);
}

// The volume of the first slot of a comparison row.
std::shared_ptr<Volume> rowVolume(const Workspace& owner, int slot)
{
    const auto found = owner.assignedPanes().find(slot);
    if (found == owner.assignedPanes().end() || !found->second) return nullptr;
    return found->second->primaryVolume();
}

}  // namespace

// ---- Plane cycling ----------------------------------------------------------

void Workspace::cyclePlane(Pane pane)
{
    if (hasCTLineInput() || isProjection(pane)) return;
    focus(pane);
    const Pane next = nextPlane(plane(pane));

    const std::optional<int> position = planePosition(pane);
    if ((pane == Pane::mip || showsClinicalGrid()) && synchronized()) {
        clinicalPlane.set(next);
    } else if (synchronized() && !singlePane() && position) {
        // The three MPR panes turn together and keep three different planes.
        const int shift = *planePosition(next) - *position;
        mprPlanes.set({{Pane::axial, planeAt(0 + shift)},
                       {Pane::sagittal, planeAt(1 + shift)},
                       {Pane::coronal, planeAt(2 + shift)}});
    } else {
        mprPlanes.modify([&](PaneMap<Pane>& planes) { planes[pane] = next; });
    }

    if (synchronized()) {
        if (const auto grid = gridIndex(pane)) {
            const Pane shown = plane(pane);
            applyToLinkedPanes(*grid, [&](Workspace& target, Pane linked) {
                target.adoptPlane(shown, linked, *this, pane);
            });
        }
        yaw.set(0);
        tilt.set(0);
        dragRotation.set(Quaternion::identity());
        unlinkedRotationOffsets.set({});
        PaneMap<float> rolls = paneRoll();
        for (Pane slice : planeList) rolls.erase(slice);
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
    if (&source == this && !primaryOwner && gridLayout() == GridLayout::mpr) return;

    const std::optional<int> panePosition = planePosition(pane);
    const std::optional<int> shownPosition = planePosition(shown);
    std::optional<int> sourceGrid;
    std::optional<int> targetGrid;
    if (source.primaryOwner && source.primaryOwner->orthogonalRows()) {
        sourceGrid = source.gridIndex(sourcePane);
        targetGrid = gridIndex(pane);
    }

    if (!primaryOwner && gridLayout() == GridLayout::mpr && panePosition && shownPosition) {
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
    if (paneRoll().contains(syncedPlane(pane)))
        paneRoll.modify([&](PaneMap<float>& rolls) { rolls.erase(syncedPlane(pane)); });
}

// ---- Synchronisation --------------------------------------------------------

void Workspace::toggleSynchronization()
{
    Workspace& owner = root();
    const bool wasSynchronized = owner.synchronized();
    owner.markedPanes.set({});
    owner.linkedSelection.set({});
    owner.scanOffset.set(std::nullopt);

    if (wasSynchronized && !owner.sharedCursor()) {
        Workspace& active = owner.activeSlotWorkspace();
        const Pane focused = active.focusedPane();
        if (const VolumePtr shown = active.volume(focused)) active.shareCursor(active.location(focused), *shown);
    }

    std::vector<std::shared_ptr<Workspace>> children;
    for (const auto& [index, slot] : owner.assignedPanes())
        if (slot && slot.get() != &owner) children.push_back(slot);
    std::vector<Workspace*> workspaces{&owner};
    for (const auto& slot : children) workspaces.push_back(slot.get());

    for (Workspace* w : workspaces) {
        if (w->synchronized() != wasSynchronized) continue;
        const Pane focused = w->focusedPane();
        const Pane reference = w->showsClinicalGrid() && !isClinicalPane(focused) ? Pane::fused : focused;
        const Float3 location = w->location(reference);

        if (!wasSynchronized && !w->isVRT() && isClinicalPane(reference)) {
            // The reference pane's view becomes the shared one.
            w->clinicalPlane.set(w->plane(reference));
            PaneMap<Float2> pans = w->pan();
            PaneMap<float> zooms = w->zoom();
            PaneMap<float> rolls = w->paneRoll();
            copyEntry(pans, reference, Pane::axial);
            copyEntry(zooms, reference, Pane::axial);
            copyEntry(rolls, reference, Pane::axial);
            if (pans != w->pan()) w->pan.set(std::move(pans));
            if (zooms != w->zoom()) w->zoom.set(std::move(zooms));
            if (rolls != w->paneRoll()) w->paneRoll.set(std::move(rolls));
            w->dragRotation.set(w->rotation(reference) * w->sharedRotation().inverse() * w->dragRotation());
        }
        if (wasSynchronized && !w->isVRT()) {
            // Each clinical pane keeps the shared view as its own.
            PaneMap<Float2> pans = w->pan();
            PaneMap<float> zooms = w->zoom();
            PaneMap<float> rolls = w->paneRoll();
            PaneMap<Pane> planes = w->mprPlanes();
            for (Pane pane : clinicalPanes) {
                copyEntry(pans, Pane::axial, pane);
                copyEntry(zooms, Pane::axial, pane);
                copyEntry(rolls, Pane::axial, pane);
                planes[pane] = w->clinicalPlane();
            }
            if (pans != w->pan()) w->pan.set(std::move(pans));
            if (zooms != w->zoom()) w->zoom.set(std::move(zooms));
            if (rolls != w->paneRoll()) w->paneRoll.set(std::move(rolls));
            if (planes != w->mprPlanes()) w->mprPlanes.set(std::move(planes));
        }
        if (!wasSynchronized) {
            // One window for all panes: the anatomical window of the pane
            // set last when an emission pane has the focus, and the other
            // way round.
            const Pane anatomySource =
                focused == Pane::emission || focused == Pane::mip ? w->windowing().lastAnatomyPane : focused;
            const Pane emissionSource = focused == Pane::anatomy ? w->windowing().lastEmissionPane : focused;
            const PaneIntensity unified{w->windowing().intensity(anatomySource).anatomicalSetting,
                                        w->windowing().intensity(emissionSource).emission};
            PaneMap<PaneIntensity> windows;
            for (Pane pane : allCases<Pane>()) windows.insert_or_assign(pane, unified);
            if (windows != w->windowing().windows()) w->windowing().windows.set(std::move(windows));
        }
        w->synchronized.set(!wasSynchronized);
        w->unlinkedRotationOffsets.set({});
        w->sliceLocation.set(location);
        PaneMap<Float3> locations;
        for (Pane pane : allCases<Pane>()) locations.insert_or_assign(pane, location);
        w->paneLocations.set(std::move(locations));
    }

    if (!wasSynchronized) {
        if (owner.canSyncComparisonRows())
            owner.alignScans(owner.activeSlotWorkspace(), false);
        else
            owner.resyncLinkedViews();
    }
}

void Workspace::followLocation(Float3 point, Pane pane, const Workspace& source, Pane sourcePane,
                               const Volume& sourceVolume, bool comparing)
{
    if (&source == this && pane == sourcePane) return;
    const VolumePtr target = volume(pane);
    if (!target) return;
    // Two MR series follow each other outside a comparison only when they
    // share a frame of reference and the setting allows it.
    if (target.get() != &sourceVolume && target->modality() == u"MR" && sourceVolume.modality() == u"MR" &&
        !source.root().comparing()) {
        if (!source.root().settings.current()->mrSync || !target->sharesFrameOfReference(sourceVolume)) return;
    }

    Float3 followed = carried(point, sourceVolume, *target);
    if (comparing && source.primaryOwner) {
        const Workspace& owner = *source.primaryOwner;
        const std::optional<int> from = source.gridIndex(sourcePane);
        const std::optional<int> to = gridIndex(pane);
        const int perRow = owner.panesPerComparisonRow();
        if (from && to && *from / perRow != *to / perRow) {
            const VolumePtr sourceRow = rowVolume(owner, *from / perRow * perRow);
            const VolumePtr targetRow = rowVolume(owner, *to / perRow * perRow);
            if (sourceRow && targetRow) {
                const Float3 inSourceRow = carried(point, sourceVolume, *sourceRow);
                Float3 inTargetRow = carried(inSourceRow, *sourceRow, *targetRow);
                if (const auto offset = owner.scanOffset()) {
                    if (*from < perRow)
                        inTargetRow.z = *offset + inSourceRow.z * owner.scanScale;
                    else
                        inTargetRow.z = (inSourceRow.z - *offset) / owner.scanScale;
                }
                followed = carried(inTargetRow, *targetRow, *target);
            }
        }
    }

    if (synchronized())
        sliceLocation.set(followed);
    else
        paneLocations.modify([&](PaneMap<Float3>& locations) { locations[pane] = followed; });
}

void Workspace::pushViewToLinkedPanes(Pane pane)
{
    if (isProjection(pane) || referenceSeries()) return;
    setCursor(location(pane), pane);
    const Quaternion rotation = this->rotation(pane);
    const Pane key = syncedPlane(pane);
    const auto rollEntry = paneRoll().find(key);
    const float roll = rollEntry != paneRoll().end() ? rollEntry->second : 0;

    if (const auto grid = gridIndex(pane)) {
        const Pane shown = plane(pane);
        applyToLinkedPanes(*grid, [&](Workspace& target, Pane linked) { target.adoptPlane(shown, linked, *this, pane); });
        applyToLinkedPanes(*grid,
                           [&](Workspace& target, Pane linked) { target.followOrientation(rotation, roll, linked); });
    }

    reapplyPanAndZoom(pane);
}

}  // namespace cardenor
