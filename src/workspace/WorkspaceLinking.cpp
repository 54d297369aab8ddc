// How a change in one pane reaches the panes linked to it: the walk over
// the grid, the setters of pan, zoom and cursor that use it, and the step
// each linked pane takes; the linking part with the
// marked and linked positions and synchronisation.
//
// The walk and the setters belong to the study loading and tools work;
// they are complete here because windows, synchronisation and the layout
// commands rely on every part of them.

#include <algorithm>
#include <array>
#include <utility>

#include "export/BatchPlan.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

// Whether a pan or zoom of `pane` is carried to the linked panes, and if
// so whether projection panes take part.
std::optional<bool> carriedViewChange(const Workspace& workspace, Pane pane)
{
    // An oblique session carries nothing, and setPan and setZoom then stop after writing their own
    // value.
    if (workspace.tabs().isObliqueSession) return std::nullopt;
    const Workspace& owner = workspace.root();
    // Under plain synchronisation or a comparison, projection panes neither send nor receive a pan
    // or zoom. VRT, or a selection linked by hand outside a comparison, includes them: with slots
    // 0 and 3 linked, zooming a projection in slot 3 also zooms slot 0.
    if (owner.comparison().comparing() || (!owner.isVRT() && owner.linking().linkedSelection().empty())) {
        if (workspace.isProjection(pane)) return std::nullopt;
        return false;
    }
    return true;
}

constexpr std::array<Pane, 3> clinicalPanes{Pane::anatomy, Pane::emission, Pane::fused};

bool isClinicalPane(Pane pane)
{
    return std::find(clinicalPanes.begin(), clinicalPanes.end(), pane) != clinicalPanes.end();
}

template <typename V>
void copyEntry(PaneMap<V>& map, Pane from, Pane to)
{
    // The value is copied before the insertion because source and target live in the same map. A
    // missing source entry erases the target, so "no entry", which readers take as the default, is
    // copied too.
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

WorkspaceLinking::WorkspaceLinking(Workspace& workspace) : WorkspacePart(workspace) {}

Workspace& Workspace::activeSlotWorkspace()
{
    // The const overload does the search. The cast only removes the const added on this line.
    return const_cast<Workspace&>(std::as_const(*this).activeSlotWorkspace());
}

const Workspace& Workspace::activeSlotWorkspace() const
{
    // Without an active slot, or when that slot is empty, the workspace itself stands in, so
    // callers need no null check.
    if (const auto index = activeAssignment()) {
        const auto slot = assignedPanes().find(*index);
        if (slot != assignedPanes().end() && slot->second) return *slot->second;
    }
    return *this;
}

std::optional<int> Workspace::gridIndex(Pane pane) const
{
    // A slot's workspace fills one grid place, so its position is its key in the owner's map and
    // the pane is ignored. The root has one place per pane of its arrangement: in the clinical
    // one, emission is at 1. A pane outside the arrangement has no position and so takes no part
    // in linking.
    if (primaryOwner) {
        for (const auto& [index, slot] : primaryOwner->assignedPanes())
            if (slot.get() == this) return index;
        return std::nullopt;
    }
    const auto panes = layout().layoutPanes();
    const auto found = std::find(panes.begin(), panes.end(), pane);
    if (found == panes.end()) return std::nullopt;
    return int(found - panes.begin());
}

std::optional<Workspace::GridPane> Workspace::gridPane(int position)
{
    // An assigned workspace covers the root's own pane at that place. Its shared pointer travels
    // in the result, so the slot stays alive while a caller works through a list of panes; for the
    // root's own panes it is null.
    const auto slot = assignedPanes().find(position);
    if (slot != assignedPanes().end() && slot->second && slot->second.get() != this)
        return GridPane{slot->second, slot->second.get(), slot->second->focusedPane()};
    const std::span<const Pane> panes = layout().layoutPanes();
    // The negative check comes before the cast, which would turn -1 into a very large index.
    if (position < 0 || std::size_t(position) >= panes.size()) return std::nullopt;
    return GridPane{nullptr, this, panes[std::size_t(position)]};
}

void Workspace::reapplyPanAndZoom(Pane pane)
{
    // Writes the pane's present values through the setters. These skip an equal value for the pane
    // itself but still offer it to the linked panes, which is the purpose here. Both values are
    // copied out before the first setter runs.
    const Pane key = syncedPlane(pane);
    const auto panEntry = pan().find(key);
    const auto zoomEntry = zoom().find(key);
    const Float2 panned = panEntry != pan().end() ? panEntry->second : Float2{0, 0};
    const float zoomed = zoomEntry != zoom().end() ? zoomEntry->second : 1.0f;
    setPan(panned, pane);
    setZoom(zoomed, pane);
}

std::shared_ptr<Workspace> Workspace::slotWorkspace(int slot) const
{
    const auto found = assignedPanes().find(slot);
    return found != assignedPanes().end() ? found->second : nullptr;
}

std::vector<Workspace::GridPane> Workspace::gridSlotPanes()
{
    // Joins the preset's slots with those on view, as a maximised slot may lie outside the preset:
    // 0 to 3 with slot 5 maximised gives 0, 1, 2, 3, 5. Sorting puts duplicates side by side,
    // which std::unique needs.
    std::vector<int> positions = layout().presetSlots();
    for (int index : layout().visibleSlots()) positions.push_back(index);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());

    std::vector<GridPane> panes;
    for (int position : positions)
        if (std::optional<GridPane> shown = gridPane(position)) panes.push_back(std::move(*shown));
    return panes;
}

std::vector<Workspace::GridPane> Workspace::visibleSlotPanes()
{
    std::vector<GridPane> panes = gridSlotPanes();
    // Reference series and panes without a volume have no view to share, so they drop out of
    // linking here. forEachGridPane still visits them.
    std::erase_if(panes, [](const GridPane& shown) {
        const Workspace& w = *shown.workspace;
        return w.referenceSeries() || !w.volume(shown.pane);
    });
    return panes;
}

void Workspace::forEachGridPane(const std::function<void(Workspace&, Pane)>& step)
{
    // The list is built before the first step, so a step may change the grid without disturbing
    // the walk.
    for (const GridPane& shown : root().gridSlotPanes()) step(*shown.workspace, shown.pane);
}

void WorkspaceLinking::applyToLinkedPanes(int source, const std::function<void(Workspace&, Pane)>& step)
{
    // Positions, links and the comparison are judged at the root, whichever slot the change came
    // from.
    Workspace& owner = workspace_.root();
    const int perRow = owner.comparison().panesPerComparisonRow();
    std::vector<Workspace::GridPane> targets = owner.visibleSlotPanes();
    std::erase_if(targets, [&](const Workspace::GridPane& target) {
        const std::optional<int> grid = target.workspace->gridIndex(target.pane);
        if (!grid) return true;
        // A scan offset ties the two rows together, so every visible pane with a grid position is
        // a target, across rows and whether or not the panes are synchronised.
        if (owner.comparison().scanOffset()) return false;
        const WorkspaceLinking& links = owner.linking();
        // Synchronised panes all follow, but in a comparison only within the source's row: with
        // three panes per row, slot 1 reaches 0 to 2 and not 4, since 4 / 3 is 1. Unsynchronised,
        // source and target must both be in the linked selection. The source itself can stay in
        // the list; the follow steps have to tolerate that.
        if (links.synchronized()) return owner.comparison().comparing() && source / perRow != *grid / perRow;
        return !links.linkedSelection().contains(source) || !links.linkedSelection().contains(*grid);
    });
    // All targets are chosen before the first step, so a step that alters links or slots does not
    // change who is reached.
    for (const Workspace::GridPane& target : targets) step(*target.workspace, target.pane);
}

void WorkspaceLinking::applyToVisiblePanes(const std::function<void(Workspace&, Pane)>& step)
{
    for (const Workspace::GridPane& target : workspace_.root().visibleSlotPanes()) step(*target.workspace, target.pane);
}

void Workspace::setZoom(float value, Pane pane)
{
    if (marks().hasCTLineInput()) return;
    // A batch preview keeps the value under the pane itself, not its synchronised key, mirrors it
    // into the plan and leaves linked panes alone.
    if (exporting().isBatchPreview) {
        zoom.modify([&](PaneMap<float>& entries) { entries[pane] = value; });
        if (exporting().batchPlan) exporting().batchPlan->zoom.modify([&](PaneMap<float>& entries) { entries[pane] = value; });
        return;
    }
    // Gestures call this on every pointer move: an equal value is not
    // written again, but still offered to the linked panes.
    const Pane key = syncedPlane(pane);
    if (const auto entry = zoom().find(key); entry == zoom().end() || !(entry->second == value))
        zoom.modify([&](PaneMap<float>& entries) { entries[key] = value; });
    const std::optional<bool> projections = carriedViewChange(*this, pane);
    if (!projections) return;
    // A pane outside the grid keeps its new zoom but has no position from which to reach others.
    if (const auto position = gridIndex(pane))
        linking().applyToLinkedPanes(*position, [&](Workspace& target, Pane linked) {
            target.linking().followZoom(value, linked, *projections);
        });
}

void Workspace::setPan(Float2 value, Pane pane)
{
    if (marks().hasCTLineInput()) return;
    if (exporting().isBatchPreview) {
        pan.modify([&](PaneMap<Float2>& entries) { entries[pane] = value; });
        if (exporting().batchPlan) exporting().batchPlan->pan.modify([&](PaneMap<Float2>& entries) { entries[pane] = value; });
        return;
    }
    const Pane key = syncedPlane(pane);
    // A missing entry counts as different, so an explicit pan of zero is still stored the first
    // time.
    if (const auto entry = pan().find(key); entry == pan().end() || !(entry->second == value))
        pan.modify([&](PaneMap<Float2>& entries) { entries[key] = value; });
    const std::optional<bool> projections = carriedViewChange(*this, pane);
    if (!projections) return;
    if (const auto position = gridIndex(pane))
        linking().applyToLinkedPanes(*position, [&](Workspace& target, Pane linked) {
            target.linking().followPan(value, linked, *projections);
        });
}

void Workspace::setCursor(Float3 point, Pane pane)
{
    if (marks().hasCTLineInput()) return;
    // Unlike pan and zoom, a batch preview does not end here: the plan's slices follow the point,
    // and the cursor then moves as usual.
    if (exporting().isBatchPreview && exporting().batchPlan) exporting().batchPlan->syncSlices(point);
    const bool ownerComparing = primaryOwner && primaryOwner->comparison().comparing();
    if (linking().synchronized()) {
        sliceLocation.set(point);
    } else {
        // The first unsynchronised move shares the pane's old location if the root has no shared
        // cursor yet. This has to come before the next statement overwrites that location.
        if (!ownerComparing && !root().sharedCursor())
            if (const VolumePtr shown = volume(pane)) shareCursor(location(pane), *shown);
        paneLocations.modify([&](PaneMap<Float3>& locations) { locations[pane] = point; });
    }
    const VolumePtr shown = volume(pane);
    // Without a volume the point cannot be translated for other panes, but the pane's own location
    // has already been updated.
    if (!shown) return;
    if (linking().synchronized() && !ownerComparing) shareCursor(point, *shown);
    // Targets get the untranslated point with its source volume; each converts it to its own
    // volume in followLocation.
    if (const auto position = gridIndex(pane))
        linking().applyToLinkedPanes(*position, [&](Workspace& target, Pane linked) {
            target.linking().followLocation(point, linked, *this, pane, *shown, ownerComparing);
        });
}

// ---- Marked and linked grid positions -----------------------------------------

void WorkspaceLinking::toggleMark(Pane pane)
{
    WorkspaceLinking& owner = workspace_.root().linking();
    // Synchronised panes already follow each other, so marks are not accepted until
    // synchronisation ends.
    if (owner.synchronized()) return;
    const std::optional<int> position = workspace_.gridIndex(pane);
    if (!position) return;
    owner.markedPanes.modify([&](std::set<int>& marks) {
        // erase returns how many entries it removed; zero means that the position was unmarked and
        // is to be marked now.
        if (!marks.erase(*position)) marks.insert(*position);
    });
}

void WorkspaceLinking::clearLinkedPanes()
{
    WorkspaceLinking& owner = workspace_.root().linking();
    owner.linkedSelection.set({});
    owner.markedPanes.set({});
}

void WorkspaceLinking::linkMarkedPanes()
{
    Workspace& owner = workspace_.root();
    std::set<int> linked;
    const std::set<int>& marks = owner.linking().markedPanes();
    // Marks on places outside the current preset do not count. With marks on 1 and 5 in a 2 × 2
    // grid, only 1 is left.
    for (int position : owner.layout().presetSlots())
        if (marks.contains(position)) linked.insert(position);
    // A link needs two panes. Fewer leave an empty selection, which also removes an earlier link.
    if (linked.size() < 2) linked.clear();
    const bool linking = !linked.empty();
    owner.linking().linkedSelection.set(std::move(linked));
    if (!linking) return;

    // The active pane's view reaches the other linked panes.
    Workspace& w = owner.activeSlotWorkspace();
    const Pane pane = w.focusedPane();
    const std::optional<int> position = w.gridIndex(pane);
    // If the active pane is not one of the linked ones, the link stands but no view is pushed; the
    // panes then meet at the next change.
    if (!position || !owner.linking().linkedSelection().contains(*position)) return;
    const Pane key = w.syncedPlane(pane);
    const auto zoomEntry = w.zoom().find(key);
    const auto panEntry = w.pan().find(key);
    // Zoom, pan and window are copied before any setter runs, since setZoom and setPan modify the
    // maps these iterators point into.
    const float zoomed = zoomEntry != w.zoom().end() ? zoomEntry->second : 1.0f;
    const Float2 panned = panEntry != w.pan().end() ? panEntry->second : Float2{0, 0};
    const PaneIntensity setting = w.windowing().intensity(pane);
    // The setters pass the values on by way of the linked selection, so it has to be set before
    // this point.
    w.setCursor(w.location(pane), pane);
    w.setZoom(zoomed, pane);
    w.setPan(panned, pane);
    if (w.anatomy()) {
        const AnatomicalWindow& window = setting.anatomicalSetting;
        w.windowing().setAnatomicalWindow(window.values.width, window.values.level, window.presetName, pane);
    }
    if (w.nuclear()) w.windowing().setEmission(setting.emission, pane);
}

// ---- The step of each linked pane -------------------------------------------

void WorkspaceLinking::followZoom(float value, Pane pane, bool includeProjections)
{
    // Writes the follower's own entry and does not go through setZoom, which would offer the
    // change to the linked panes again and start an endless exchange.
    Workspace& w = workspace_;
    const Pane key = w.syncedPlane(pane);
    if (!includeProjections && w.isProjection(pane)) return;
    // An equal value is not announced. This also covers the source itself, whose entry setZoom has
    // just written.
    if (const auto entry = w.zoom().find(key); entry != w.zoom().end() && entry->second == value) return;
    w.zoom.modify([&](PaneMap<float>& entries) { entries[key] = value; });
}

void WorkspaceLinking::followPan(Float2 value, Pane pane, bool includeProjections)
{
    Workspace& w = workspace_;
    const Pane key = w.syncedPlane(pane);
    if (!includeProjections && w.isProjection(pane)) return;
    if (const auto entry = w.pan().find(key); entry != w.pan().end() && entry->second == value) return;
    w.pan.modify([&](PaneMap<Float2>& entries) { entries[key] = value; });
}

// Projection panes never take a shared orientation.
void WorkspaceLinking::followOrientation(Quaternion rotation, float roll, Pane pane)
{
    Workspace& w = workspace_;
    if (w.isProjection(pane)) return;
    // Yaw and tilt are cleared along with the new drag rotation, so no earlier turn of this
    // workspace remains beside the shared one.
    w.yaw.set(0);
    w.tilt.set(0);
    w.dragRotation.set(rotation);
    const Pane key = w.syncedPlane(pane);
    PaneMap<float> rolls = w.paneRoll();
    rolls[key] = roll;
    w.paneRoll.set(std::move(rolls));  // an export preview's plan follows
}

// ---- Synchronisation --------------------------------------------------------

void WorkspaceLinking::toggleSynchronization()
{
    Workspace& owner = workspace_.root();
    const bool wasSynchronized = owner.linking().synchronized();
    // Marks, links made by hand and the scan offset are dropped in both directions, so neither
    // state starts with leftovers of the other.
    owner.linking().markedPanes.set({});
    owner.linking().linkedSelection.set({});
    owner.comparison().scanOffset.set(std::nullopt);

    // On leaving, the active pane's location is kept as the shared cursor if there is none. It is
    // read here, while the panes are still synchronised.
    if (wasSynchronized && !owner.sharedCursor()) {
        Workspace& active = owner.activeSlotWorkspace();
        const Pane focused = active.focusedPane();
        if (const Workspace::VolumePtr shown = active.volume(focused))
            active.shareCursor(active.location(focused), *shown);
    }

    // Holding the slots by shared pointer keeps them alive through the loop, even if a setter's
    // announcement empties a grid place.
    std::vector<std::shared_ptr<Workspace>> children;
    for (const auto& [index, slot] : owner.assignedPanes())
        if (slot && slot.get() != &owner) children.push_back(slot);
    std::vector<Workspace*> workspaces{&owner};
    for (const auto& slot : children) workspaces.push_back(slot.get());

    for (Workspace* w : workspaces) {
        // Skips a workspace that is already in the wanted state. One assigned to two slots is also
        // handled once, as its flag has been flipped by the second visit.
        if (w->linking().synchronized() != wasSynchronized) continue;
        const Pane focused = w->focusedPane();
        // With the clinical grid on view and the focus on a pane such as the MIP, the fused pane
        // supplies the location and view to be shared.
        const Pane reference = w->layout().showsClinicalGrid() && !isClinicalPane(focused) ? Pane::fused : focused;
        const Float3 location = w->location(reference);

        if (!wasSynchronized && !w->isVRT() && isClinicalPane(reference)) {
            // The reference pane's view becomes the shared one.
            w->clinicalPlane.set(w->plane(reference));
            PaneMap<Float2> pans = w->pan();
            PaneMap<float> zooms = w->zoom();
            PaneMap<float> rolls = w->paneRoll();
            // The axial entry holds the view shared by the clinical panes, so the reference pane's
            // pan, zoom and roll move there.
            copyEntry(pans, reference, Pane::axial);
            copyEntry(zooms, reference, Pane::axial);
            copyEntry(rolls, reference, Pane::axial);
            // Written only when something differs, so an unchanged map is not announced.
            if (pans != w->pan()) w->pan.set(std::move(pans));
            if (zooms != w->zoom()) w->zoom.set(std::move(zooms));
            if (rolls != w->paneRoll()) w->paneRoll.set(std::move(rolls));
            // Turns the drag rotation so that the shared view meets the reference pane's. When the
            // shared rotation is the old drag D followed by a rest R, the product reduces to
            // rotation(reference) times the inverse of R, and adding R again gives the reference
            // pane's rotation.
            w->dragRotation.set(w->rotation(reference) * w->sharedRotation().inverse() * w->dragRotation());
        }
        if (wasSynchronized && !w->isVRT()) {
            // Each clinical pane keeps the shared view as its own.
            PaneMap<Float2> pans = w->pan();
            PaneMap<float> zooms = w->zoom();
            PaneMap<float> rolls = w->paneRoll();
            PaneMap<Pane> planes = w->mprPlanes();
            // The reverse of joining: the shared axial entries are copied to each clinical pane
            // and the shared plane is pinned to it, so the picture does not jump once the panes
            // read their own entries.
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
        // Flipped after the location, rotation and windows were read, since those describe the old
        // state. The location saved above then goes to the shared place and to every pane, so
        // either way of reading it gives the same point.
        w->linking().synchronized.set(!wasSynchronized);
        w->unlinkedRotationOffsets.set({});
        w->sliceLocation.set(location);
        PaneMap<Float3> locations;
        for (Pane pane : allCases<Pane>()) locations.insert_or_assign(pane, location);
        w->paneLocations.set(std::move(locations));
    }

    // Runs after all workspaces are flipped, so that linked panes are found under the new state.
    // Leaving needs no push, as each workspace has kept its own view.
    if (!wasSynchronized) {
        if (owner.comparison().canSyncComparisonRows())
            owner.comparison().alignScans(owner.activeSlotWorkspace(), false);
        else
            owner.linking().resyncLinkedViews();
    }
}

void WorkspaceLinking::followLocation(Float3 point, Pane pane, const Workspace& source, Pane sourcePane,
                                      const Volume& sourceVolume, bool comparing)
{
    Workspace& w = workspace_;
    // The source pane already has the point. Other panes of the same workspace still go on and
    // receive it.
    if (&source == &w && pane == sourcePane) return;
    const Workspace::VolumePtr target = w.volume(pane);
    if (!target) return;
    // Two MR series follow each other outside a comparison only when they
    // share a frame of reference and the setting allows it.
    if (target.get() != &sourceVolume && target->modality() == u"MR" && sourceVolume.modality() == u"MR" &&
        !source.root().comparison().comparing()) {
        if (!source.root().settings.current()->mrSync || !target->sharesFrameOfReference(sourceVolume)) return;
    }

    // The direct conversion stands unless the panes lie in different rows of a comparison, where
    // it is replaced below.
    Float3 followed = carried(point, sourceVolume, *target);
    if (comparing && source.primaryOwner) {
        const Workspace& owner = *source.primaryOwner;
        const std::optional<int> from = source.gridIndex(sourcePane);
        const std::optional<int> to = w.gridIndex(pane);
        const int perRow = owner.comparison().panesPerComparisonRow();
        // Between rows the point goes from the source volume to its row's first volume, across to
        // the other row's first volume, and from there to the target. The scan offset and scale
        // apply between those two row volumes.
        if (from && to && *from / perRow != *to / perRow) {
            // Integer division gives the row and multiplication its first slot: with three panes
            // per row, slot 5 becomes 5 / 3 * 3 = 3.
            const Workspace::VolumePtr sourceRow = rowVolume(owner, *from / perRow * perRow);
            const Workspace::VolumePtr targetRow = rowVolume(owner, *to / perRow * perRow);
            if (sourceRow && targetRow) {
                const Float3 inSourceRow = carried(point, sourceVolume, *sourceRow);
                Float3 inTargetRow = carried(inSourceRow, *sourceRow, *targetRow);
                if (const auto offset = owner.comparison().scanOffset()) {
                    // The first row maps forward and the second by the inverse, so a point returns
                    // to where it started. With offset 10 and scale 2, z 30 becomes 70, and 70
                    // comes back as (70 - 10) / 2 = 30. The scale must not be zero.
                    if (*from < perRow)
                        inTargetRow.z = *offset + inSourceRow.z * owner.comparison().scanScale;
                    else
                        inTargetRow.z = (inSourceRow.z - *offset) / owner.comparison().scanScale;
                }
                followed = carried(inTargetRow, *targetRow, *target);
            }
        }
    }

    // The target's own flag decides where the point goes, so it lands where that workspace reads
    // its location.
    if (synchronized())
        w.sliceLocation.set(followed);
    else
        w.paneLocations.modify([&](PaneMap<Float3>& locations) { locations[pane] = followed; });
}

void WorkspaceLinking::pushViewToLinkedPanes(Pane pane)
{
    Workspace& w = workspace_;
    if (w.isProjection(pane) || w.referenceSeries()) return;
    // Sets the pane to the location it already has; the effect wanted is that setCursor passes it
    // on to the linked panes.
    w.setCursor(w.location(pane), pane);
    const Quaternion rotation = w.rotation(pane);
    const Pane key = w.syncedPlane(pane);
    const auto rollEntry = w.paneRoll().find(key);
    const float roll = rollEntry != w.paneRoll().end() ? rollEntry->second : 0;

    if (const auto grid = w.gridIndex(pane)) {
        const Pane shown = w.plane(pane);
        // All targets take the plane before any takes the orientation, so whatever adoptPlane
        // leaves in a drag rotation or roll is replaced by the source's values.
        applyToLinkedPanes(*grid, [&](Workspace& target, Pane linked) { target.adoptPlane(shown, linked, w, pane); });
        applyToLinkedPanes(*grid, [&](Workspace& target, Pane linked) {
            target.linking().followOrientation(rotation, roll, linked);
        });
    }

    w.reapplyPanAndZoom(pane);
}

void WorkspaceLinking::resyncLinkedViews()
{
    // Works on its own workspace as the grid's owner and does not look up the root, so it has to
    // be called on the root's linking part.
    Workspace& owner = workspace_;
    // For VRT only pan and zoom are offered again; location, plane and orientation are not pushed.
    if (owner.isVRT()) {
        owner.reapplyPanAndZoom(owner.focusedPane());
        return;
    }
    if (owner.comparison().comparing()) {
        const int perRow = owner.comparison().panesPerComparisonRow();
        // Each row gets its view from one of its own slots: the active slot if it lies in that
        // row, else the row's first. With three panes per row and slot 4 active, row 0 uses slot 0
        // and row 1 uses slot 4.
        for (int row = 0; row < 2; ++row) {
            std::shared_ptr<Workspace> slot;
            if (const auto active = owner.activeAssignment(); active && *active / perRow == row)
                slot = owner.slotWorkspace(*active);
            if (!slot) slot = owner.slotWorkspace(row * perRow);
            if (!slot) continue;
            const Pane pane = slot->focusedPane();
            if (!slot->isVRT() && !slot->isProjection(pane)) {
                slot->linking().pushViewToLinkedPanes(pane);
                continue;
            }
            // A slot in VRT or on a projection has no plane to push, so only its zoom and pan are
            // set again. carriedViewChange still holds back those of a projection during a
            // comparison.
            const Pane key = slot->syncedPlane(pane);
            const auto zoomEntry = slot->zoom().find(key);
            const auto panEntry = slot->pan().find(key);
            const Float2 panned = panEntry != slot->pan().end() ? panEntry->second : Float2{0, 0};
            slot->setZoom(zoomEntry != slot->zoom().end() ? zoomEntry->second : 1.0f, pane);
            slot->setPan(panned, pane);
        }
        return;
    }
    // Outside a comparison one pane supplies the view for all, by preference the active one.
    Workspace& active = owner.activeSlotWorkspace();
    const Pane focused = active.focusedPane();
    if (!active.isProjection(focused) && !active.referenceSeries() && active.volume(focused)) {
        active.linking().pushViewToLinkedPanes(focused);
        return;
    }
    // Otherwise the first slot in the preset's order that can push a view is used, and the return
    // after it keeps later slots from overriding it.
    for (int position : owner.layout().presetSlots()) {
        const std::optional<Workspace::GridPane> shown = owner.gridPane(position);
        if (!shown) continue;
        Workspace& w = *shown->workspace;
        if (w.isVRT() || w.isProjection(shown->pane) || w.referenceSeries() || !w.volume(shown->pane)) continue;
        w.linking().pushViewToLinkedPanes(shown->pane);
        return;
    }
}

std::function<void(Workspace&, Pane)> WorkspaceLinking::shareDragRotation(const Workspace& source, Quaternion rotation)
{
    // The source is only compared, never read: the drag runs the step at once.
    const Workspace* from = &source;
    return [from, rotation](Workspace& target, Pane pane) {
        // Compares workspaces, not panes: the drag rotation belongs to the whole workspace, so all
        // panes of the source are skipped.
        if (&target == from || target.isProjection(pane)) return;
        target.yaw.set(0);
        target.tilt.set(0);
        target.dragRotation.set(rotation);
    };
}

}  // namespace cardenor
