// Series put on grid slots: dragged from the browser, chosen from a slot's
// menu or opened from the launcher. Decides what the series may become
// there, asks the reader for the anatomy of a fusion that needs it, and
// rebuilds or reuses the slot's workspace so that the view stays.

#include <algorithm>
#include <cmath>

#include "core/Uuid.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

bool isSlicePlane(Pane pane)
{
    return pane == Pane::axial || pane == Pane::sagittal || pane == Pane::coronal;
}

// Skips null entries and returns null for an unknown ID, so callers must test the result.
Workspace::VolumePtr volumeWithID(const std::vector<Workspace::VolumePtr>& volumes, const QString& id)
{
    const auto found =
        std::find_if(volumes.begin(), volumes.end(), [&](const Workspace::VolumePtr& v) { return v && v->id() == id; });
    return found != volumes.end() ? *found : nullptr;
}

// An empty value erases the entry. Together with entry(), this carries the absence of a setting
// from one map to another instead of leaving a stale value behind.
template <typename V>
void setEntry(PaneMap<V>& map, Pane pane, const std::optional<V>& value)
{
    if (value)
        map.insert_or_assign(pane, *value);
    else
        map.erase(pane);
}

template <typename V>
std::optional<V> entry(const PaneMap<V>& map, Pane pane)
{
    const auto found = map.find(pane);
    return found != map.end() ? std::optional(found->second) : std::nullopt;
}

// The standard plane a single image lies in and the rotation that turns
// that plane onto the image: the plane whose normal is nearest the image
// normal (ties to axial, then coronal).
std::pair<Pane, Quaternion> imageOrientation(const Volume& volume)
{
    Float3 normal = normalize(cross(volume.axes().columns[0], volume.axes().columns[1]));
    const Float3 size{std::fabs(normal.x), std::fabs(normal.y), std::fabs(normal.z)};
    Pane plane = Pane::sagittal;
    Float3 reference{-1, 0, 0};
    // The largest component picks the plane: a normal of (0, 0.6, 0.8) is nearest to z and gives
    // axial. The >= comparisons settle the ties.
    if (size.z >= size.x && size.z >= size.y) {
        plane = Pane::axial;
        reference = {0, 0, 1};
    } else if (size.y >= size.x) {
        plane = Pane::coronal;
        reference = {0, 1, 0};
    }
    // The sign of the normal depends on the axis order only. Flipping it towards the reference
    // keeps the turn within 90 degrees; (0, 0, -1) becomes (0, 0, 1) and needs no turn.
    if (dot(normal, reference) < 0) normal = normal * -1.0f;
    return {plane, simdQuaternion(reference, normal)};
}

}  // namespace

// Answers what a drop would do without changing anything. placeSeries acts only on assign and
// fusion; reviewFusion has to pass through the reader's choice first.
SeriesDropMode WorkspaceLoading::dropMode(const BrowserSeries& item, int slot, std::optional<Pane> pane) const
{
    const Workspace& w = workspace_;
    // An item from another browser session may name series that are no longer in this study, and a
    // study still loading takes no drops.
    if (item.session != w.study().browserSession || w.study().loading()) return SeriesDropMode::unavailable;
    const std::vector<int>& indices = Workspace::defaultPaneOrder();
    if (std::find(indices.begin(), indices.end(), slot) == indices.end()) return SeriesDropMode::unavailable;
    if (item.kind == BrowserSeries::Kind::reference) {
        if (item.fusionOnly) return SeriesDropMode::unavailable;
        const auto& series = w.study().references();
        const bool known = std::any_of(series.begin(), series.end(), [&](const ReferenceSeries& s) { return s.id == item.series; });
        return known ? SeriesDropMode::assign : SeriesDropMode::unavailable;
    }
    const VolumePtr dropped = volumeWithID(w.volumes(), item.series);
    if (!dropped) return SeriesDropMode::unavailable;
    if (!item.fusionOnly) return SeriesDropMode::assign;

    // A fusion-only drag needs a volume emission series and a slice pane
    // over CT or MR anatomy.
    const std::shared_ptr<Workspace> child = w.slotWorkspace(slot);
    const Workspace& target = child ? *child : w;
    // A slot with its own workspace is judged by that workspace's focused pane. The pane argument
    // counts only when the slot has none.
    const Pane targetPane = child ? child->focusedPane() : pane.value_or(Pane::anatomy);
    if (!dropped->isEmission() || dropped->size().z <= 1 || target.referenceSeries() ||
        target.role(targetPane) == Pane::emission)
        return SeriesDropMode::unavailable;
    const VolumePtr& shown = target.anatomy();
    if (!shown || (shown->modality() != u"CT" && shown->modality() != u"MR")) return SeriesDropMode::unavailable;
    // Without a common overlap centre the shown anatomy cannot be the partner, so the reader is
    // asked for another one.
    return dropped->fusionOverlapCenter(*shown) ? SeriesDropMode::fusion : SeriesDropMode::reviewFusion;
}

// Places without asking: a drop that would need a review is refused by placeSeries and returns
// false, whereas acceptDrop opens the review.
bool WorkspaceLoading::dropSeries(const BrowserSeries& item, int slot, std::optional<Pane> pane, bool fusionByMode)
{
    return placeSeries(item, slot, pane, fusionByMode, dropMode(item, slot, pane), nullptr);
}

bool WorkspaceLoading::acceptDrop(const BrowserSeries& item, int slot, std::optional<Pane> pane)
{
    Workspace& w = workspace_;
    const SeriesDropMode mode = dropMode(item, slot, pane);
    // Passing true for fusionByMode makes the mode decide alone, so an assign drop here replaces
    // the content even on a slice pane.
    if (mode != SeriesDropMode::reviewFusion) return placeSeries(item, slot, pane, true, mode, nullptr);

    const VolumePtr dropped = volumeWithID(w.volumes(), item.series);
    const std::shared_ptr<Workspace> child = w.slotWorkspace(slot);
    const VolumePtr shown = child ? child->anatomy() : w.anatomy();
    if (!dropped || !shown) return false;
    std::vector<VolumePtr> choices;
    // Offers volumes of the shown anatomy's modality that do overlap the dropped series. The list
    // may be empty; the review is opened all the same, and true then means pending, not placed.
    for (const VolumePtr& volume : w.volumes())
        if (volume && volume->modality() == shown->modality() && dropped->fusionOverlapCenter(*volume))
            choices.push_back(volume);
    fusionDropReview.set(FusionDropReview{QString::fromStdString(makeUuidText()), item, slot, pane, shown, dropped,
                                          std::move(choices)});
    return true;
}

// Completes the review opened by acceptDrop. A review that is no longer the pending one is
// rejected without touching the pending one; otherwise the review is closed whether or not the
// series is placed.
bool WorkspaceLoading::confirmFusionReview(const FusionDropReview& review, const VolumePtr& chosen)
{
    Workspace& w = workspace_;
    if (!fusionDropReview() || fusionDropReview()->id != review.id) return false;
    // A copy, because the pending review is cleared below while its fields are still in use. Only
    // its ID is compared with the argument; the rest is taken from the pending one.
    const FusionDropReview pending = *fusionDropReview();
    const auto& choices = pending.choices;
    const std::shared_ptr<Workspace> child = w.slotWorkspace(int(pending.index));
    const VolumePtr shown = child ? child->anatomy() : w.anatomy();
    // The workspace may have changed while the question was open, so the slot must still show the
    // same anatomy, the drop must still need a review, and the choice must be one that was offered
    // and still overlaps.
    const bool valid = chosen && std::find(choices.begin(), choices.end(), chosen) != choices.end() && shown &&
                       shown == pending.target &&
                       dropMode(pending.item, int(pending.index), pending.role) == SeriesDropMode::reviewFusion &&
                       pending.emission->fusionOverlapCenter(*chosen);
    if (!valid) {
        fusionDropReview.set(std::nullopt);
        return false;
    }
    // The mode is given as fusion explicitly, as dropMode would still answer reviewFusion for the
    // anatomy on display.
    const bool placed =
        placeSeries(pending.item, int(pending.index), pending.role, true, SeriesDropMode::fusion, chosen);
    fusionDropReview.set(std::nullopt);
    return placed;
}

bool WorkspaceLoading::placeSeries(const BrowserSeries& item, int slot, std::optional<Pane> pane, bool fusionByMode,
                                   SeriesDropMode mode, const VolumePtr& chosenAnatomy)
{
    Workspace& w = workspace_;
    if (mode != SeriesDropMode::assign && mode != SeriesDropMode::fusion) return false;

    // The first slot of a comparison row anchors the alignment of the rows:
    // whatever happens below, they are aligned again afterwards.
    VolumePtr anchor;
    // Read before the slot changes, because its old primary volume is what realignScans needs.
    // With 3 panes per row, slots 0 and 3 qualify; for other slots the anchor stays null.
    if (w.comparison().scanOffset() && (slot == 0 || slot == w.comparison().panesPerComparisonRow()))
        if (const std::shared_ptr<Workspace> child = w.slotWorkspace(slot)) anchor = child->primaryVolume();
    const auto finish = [&](bool placed) {
        w.comparison().realignScans(anchor, slot);
        return placed;
    };

    if (item.kind == BrowserSeries::Kind::reference) {
        const auto& series = w.study().references();
        const auto found =
            std::find_if(series.begin(), series.end(), [&](const ReferenceSeries& s) { return s.id == item.series; });
        if (found == series.end()) return finish(false);
        // Copied out of the study's list, so the calls below do not depend on the iterator staying
        // valid.
        const ReferenceSeries shown = *found;
        std::shared_ptr<Workspace> target = w.slotWorkspace(slot);
        if (!target) {
            target = w.makeSlot(slot);
            if (pane) {
                // The new slot starts from the view of the pane it replaces.
                const Pane p = *pane;
                target->anatomy.set(w.anatomy());
                target->nuclear.set(w.nuclear());
                target->windowing().windows.set(w.windowing().windows());
                target->windowing().nativeWindowLimit = w.windowing().nativeWindowLimit;
                target->palettes.set(w.palettes());
                target->windowing().alpha.set(w.windowing().alpha());
                target->sliceLocation.set(w.location(p));
                // A projection has no slice plane to hand over, so the new slot starts axial. For
                // the same reason rotation and roll are carried over only from other panes.
                target->clinicalPlane.set(p == Pane::mip ? Pane::axial : w.plane(p));
                target->focus(isSlicePlane(p) ? Pane::fused : p);
                if (p != Pane::mip) {
                    target->dragRotation.set(w.rotation(p));
                    PaneMap<float> rolls = target->paneRoll();
                    // The roll is read under the window's key and written under the new slot's,
                    // which can differ because the focused pane may have become fused.
                    setEntry(rolls, target->syncedPlane(target->focusedPane()), entry(w.paneRoll(), w.syncedPlane(p)));
                    target->paneRoll.set(std::move(rolls));  // an export preview's plan follows
                }
                target->cine().angle.set(w.cine().angle());
                target->cine().rotating.set(w.cine().rotating());
            }
        }
        target->loading().showPlanarSeries(shown, 0);
        // A drag or draft left in the slot belongs to what it showed before the series was
        // replaced.
        target->marks().endMeasurementDrag();
        target->marks().annotationDraft.set(std::nullopt);
        w.activeAssignment.set(slot);
        return finish(true);
    }

    const VolumePtr dropped = volumeWithID(w.volumes(), item.series);
    if (!dropped) return finish(false);

    // What the pane shows now, to be kept.
    const std::shared_ptr<Workspace> child = w.slotWorkspace(slot);
    // Without a child the target is the window's own workspace. The values below are read now
    // because with a child the target is also the workspace that install() rebuilds.
    Workspace& target = child ? *child : w;
    const Pane targetPane = child ? child->focusedPane() : pane.value_or(Pane::anatomy);
    const Pane key = target.syncedPlane(targetPane);
    const bool wasProjection = target.isProjection(targetPane);
    const Pane shownPlane = target.plane(targetPane);
    const Float3 shownLocation = target.location(targetPane);
    const Quaternion shownRotation = target.rotation(targetPane);
    const std::optional<float> shownRoll = entry(target.paneRoll(), key);
    const PaneIntensity shownSetting = target.windowing().intensity(targetPane);
    const std::optional<Float2> shownPan = entry(target.pan(), key);
    const std::optional<float> shownZoom = entry(target.zoom(), key);
    const VolumePtr oldAnatomy = target.anatomy();
    const VolumePtr oldNuclear = target.nuclear();

    // A drop asked for as fusion fuses exactly when its mode says so; a
    // plain drag fuses onto a slice or fused pane whose volume pairs with it.
    const bool fusionDrop = (fusionByMode || item.fusionOnly) && mode == SeriesDropMode::fusion;
    // When the mode decides, only SeriesDropMode::fusion fuses. Otherwise a plain drag onto an
    // axial pane, for example, attempts it, and a drop without a pane does not.
    const bool fusedTarget = fusionByMode || item.fusionOnly
                                 ? fusionDrop
                                 : pane && (*pane == Pane::fused || isSlicePlane(*pane));

    const bool emission = dropped->isEmission();
    const VolumePtr partner = emission ? (chosenAnatomy ? chosenAnatomy : oldAnatomy) : oldNuclear;
    VolumePtr newAnatomy = emission ? nullptr : dropped;
    VolumePtr newNuclear = emission ? dropped : nullptr;
    const VolumePtr primary = target.primaryVolume();
    // The shown location is kept only if both volumes share a frame of reference and the point
    // lies inside the dropped one; its coordinates would mean nothing in another frame.
    Float3 center = primary && primary->sharesFrameOfReference(*dropped) && dropped->containsWorldPoint(shownLocation)
                        ? shownLocation
                        : dropped->worldCenter();
    // If any of these conditions fails the partner stays out, and the dropped series is shown
    // alone. Both need at least two slices, so a single image is never fused.
    if (fusedTarget && partner && dropped->size().z >= 2 && partner->size().z >= 2 &&
        dropped->sharesFrameOfReference(*partner))
        if (const std::optional<Float3> overlap = dropped->overlapCenter(*partner)) {
            (emission ? newAnatomy : newNuclear) = partner;
            // The current point survives only when it lies in both volumes and the partner was not
            // picked in a review; otherwise the view goes to the middle of the overlap.
            const bool keep = !chosenAnatomy && partner->containsWorldPoint(center) &&
                              dropped->containsWorldPoint(shownLocation);
            if (!keep) center = *overlap;
        }
    // With pane empty the comparison with Pane::mip is false, so an emission series without a
    // partner then opens as Pane::emission.
    const Pane newPane = newAnatomy && newNuclear ? Pane::fused
                         : !emission              ? Pane::anatomy
                         : pane == Pane::mip      ? Pane::mip
                                                  : Pane::emission;

    // The series the pane already shows: only the focus moves. An empty
    // slot (no workspace of its own, no layout pane) shows nothing yet, so
    // the window's panes never count as its content.
    const bool reusable =
        (child || pane) && !target.referenceSeries() && dropped->size().z >= 2 &&
        (!fusionDrop || (target.windowing().alpha() > 0 && target.windowing().alpha() < 1 && dropped->containsWorldPoint(shownLocation))) &&
        ((targetPane == newPane && (!newAnatomy || newAnatomy == oldAnatomy) &&
          (!newNuclear || (oldNuclear && newNuclear == oldNuclear))) ||
         (isSlicePlane(targetPane) && newAnatomy && newNuclear && newAnatomy == oldAnatomy &&
          newNuclear == oldNuclear));
    // Nothing is installed on this path, so the view, windows and marks of the target stay as they
    // are.
    if (reusable) {
        // A fusion the reader had cleared on this pane would otherwise stay hidden after the drop.
        if (newAnatomy && newNuclear && target.clearedFusion().contains(targetPane))
            target.clearedFusion.modify([&](std::set<Pane>& panes) { panes.erase(targetPane); });
        target.focus(targetPane);
        return finish(true);
    }

    const std::shared_ptr<Workspace> rebuilt = child ? child : w.makeSlot(slot);
    Workspace& s = *rebuilt;
    s.referenceSeries.set(std::nullopt);
    s.loading().install(newAnatomy, newNuclear, center);
    // The kept view is written after install(), so that it is what remains of the two. Rotation
    // and roll are skipped after a projection.
    s.clinicalPlane.set(shownPlane == Pane::mip ? Pane::axial : shownPlane);
    if (!wasProjection) {
        s.dragRotation.set(shownRotation);
        PaneMap<float> rolls = s.paneRoll();
        setEntry(rolls, s.syncedPlane(newPane), shownRoll);
        s.paneRoll.set(std::move(rolls));  // an export preview's plan follows
    }
    s.mprPlanes.modify([&](PaneMap<Pane>& planes) { planes.insert_or_assign(newPane, s.clinicalPlane()); });
    // Comes after the general restore on purpose: plane, rotation and location are overwritten,
    // and the restored roll is erased so that it does not tilt the image.
    if (dropped->size().z == 1) {
        // A single image is shown in its own orientation, at its centre.
        const auto [imagePlane, turn] = imageOrientation(*dropped);
        s.clinicalPlane.set(imagePlane);
        s.dragRotation.set(turn);
        if (s.paneRoll().contains(s.syncedPlane(newPane)))
            s.paneRoll.modify([&](PaneMap<float>& rolls) { rolls.erase(s.syncedPlane(newPane)); });
        s.mprPlanes.modify([&](PaneMap<Pane>& planes) { planes.insert_or_assign(newPane, imagePlane); });
        s.sliceLocation.set(dropped->worldCenter());
    }
    // Only a newly made slot differs from the target. A rebuilt child still has these settings of
    // its own.
    if (&s != &target) {
        s.cine().angle.set(target.cine().angle());
        s.cine().rotating.set(target.cine().rotating());
        s.palettes.set(target.palettes());
        s.windowing().alpha.set(target.windowing().alpha());
    }
    // The window is carried over only for the same volume, since levels chosen for one series need
    // not suit another. The emission range below follows the same rule.
    if (newAnatomy == oldAnatomy) {
        const AnatomicalWindow& kept = shownSetting.anatomicalSetting;
        s.windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, kept.presetName, newPane, true, kept.values.width,
                                kept.values.level);
    }
    if (newNuclear == oldNuclear) s.windowing().storeEmissionRange(&PaneIntensity::emission, shownSetting.emission, newPane, true);
    // Replaces the whole map, so overrides for other panes are dropped and the new pane stays a
    // projection exactly if the old one was.
    s.projectionOverrides.set({{newPane, wasProjection}});
    if (fusionDrop) {
        // At 0 or 1 the blend would show one series alone, so the fusion starts at an even mix; a
        // value such as 0.3 is kept.
        if (s.windowing().alpha() <= 0 || s.windowing().alpha() >= 1) s.windowing().alpha.set(0.5f);
        const Pane newKey = s.syncedPlane(newPane);
        PaneMap<Float2> pans = s.pan();
        PaneMap<float> zooms = s.zoom();
        // Pan and zoom were read under the old pane's key and go in under the new one; a value
        // that was not set erases the entry.
        setEntry(pans, newKey, shownPan);
        setEntry(zooms, newKey, shownZoom);
        s.pan.set(std::move(pans));
        s.zoom.set(std::move(zooms));
    }
    if (s.clearedFusion().contains(newPane))
        s.clearedFusion.modify([&](std::set<Pane>& panes) { panes.erase(newPane); });
    s.focus(newPane);
    w.activeAssignment.set(slot);
    return finish(true);
}

// Exchanges only the emission series and keeps the anatomy. The running drag ends before the
// volume changes, and the saved marks are loaded after it, when the new volume is in place.
// Passing the current volume does nothing.
void WorkspaceLoading::replaceNuclear(const VolumePtr& volume)
{
    Workspace& w = workspace_;
    if (w.nuclear() == volume) return;
    w.marks().endMeasurementDrag();
    w.nuclear.set(volume);
    applyEmissionDefaults(volume);
    w.marks().loadSavedMeasurements();
}

}  // namespace cardenor
