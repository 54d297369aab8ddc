// How a change in one pane reaches the panes linked to it: the walk over
// the grid, the setters of pan, zoom and cursor that use it, and the step
// each linked pane takes.
//
// The walk and the setters belong to the study loading and tools work;
// they are complete here because windows, synchronisation and the layout
// commands rely on every part of them.

#include <algorithm>
#include <utility>

#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

// Whether a pan or zoom of `pane` is carried to the linked panes, and if
// so whether projection panes take part.
std::optional<bool> carriedViewChange(const Workspace& workspace, Pane pane)
{
    if (workspace.isObliqueSession) return std::nullopt;
    const Workspace& owner = workspace.root();
    if (owner.comparing() || (!owner.isVRT() && owner.linkedSelection().empty())) {
        if (workspace.isProjection(pane)) return std::nullopt;
        return false;
    }
    return true;
}

}  // namespace

int Workspace::panesPerComparisonRow() const
{
    return std::max(preset().paneCount() / 2, 1);
}

Workspace& Workspace::activeSlotWorkspace()
{
    return const_cast<Workspace&>(std::as_const(*this).activeSlotWorkspace());
}

const Workspace& Workspace::activeSlotWorkspace() const
{
    if (const auto index = activeAssignment()) {
        const auto slot = assignedPanes().find(*index);
        if (slot != assignedPanes().end() && slot->second) return *slot->second;
    }
    return *this;
}

std::optional<int> Workspace::gridIndex(Pane pane) const
{
    if (primaryOwner) {
        for (const auto& [index, slot] : primaryOwner->assignedPanes())
            if (slot.get() == this) return index;
        return std::nullopt;
    }
    const auto panes = layoutPanes();
    const auto found = std::find(panes.begin(), panes.end(), pane);
    if (found == panes.end()) return std::nullopt;
    return int(found - panes.begin());
}

std::optional<Workspace::GridPane> Workspace::gridPane(int position)
{
    const auto slot = assignedPanes().find(position);
    if (slot != assignedPanes().end() && slot->second && slot->second.get() != this)
        return GridPane{slot->second, slot->second.get(), slot->second->focusedPane()};
    const std::span<const Pane> panes = layoutPanes();
    if (position < 0 || std::size_t(position) >= panes.size()) return std::nullopt;
    return GridPane{nullptr, this, panes[std::size_t(position)]};
}

void Workspace::reapplyPanAndZoom(Pane pane)
{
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
    std::vector<int> positions = presetSlots();
    for (int index : visibleSlots()) positions.push_back(index);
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
    std::erase_if(panes, [](const GridPane& shown) {
        const Workspace& w = *shown.workspace;
        return w.referenceSeries() || !w.volume(shown.pane);
    });
    return panes;
}

void Workspace::forEachGridPane(const std::function<void(Workspace&, Pane)>& step)
{
    for (const GridPane& shown : root().gridSlotPanes()) step(*shown.workspace, shown.pane);
}

void Workspace::applyToLinkedPanes(int source, const std::function<void(Workspace&, Pane)>& step)
{
    Workspace& owner = root();
    const int perRow = owner.panesPerComparisonRow();
    std::vector<GridPane> targets = owner.visibleSlotPanes();
    std::erase_if(targets, [&](const GridPane& target) {
        const std::optional<int> grid = target.workspace->gridIndex(target.pane);
        if (!grid) return true;
        if (owner.scanOffset()) return false;
        if (owner.synchronized()) return owner.comparing() && source / perRow != *grid / perRow;
        return !owner.linkedSelection().contains(source) || !owner.linkedSelection().contains(*grid);
    });
    for (const GridPane& target : targets) step(*target.workspace, target.pane);
}

void Workspace::applyToVisiblePanes(const std::function<void(Workspace&, Pane)>& step)
{
    for (const GridPane& target : root().visibleSlotPanes()) step(*target.workspace, target.pane);
}

void Workspace::setZoom(float value, Pane pane)
{
    if (hasCTLineInput()) return;
    if (isBatchPreview) {
        zoom.modify([&](PaneMap<float>& entries) { entries[pane] = value; });
        if (batchPlan) batchPlan->zoom.modify([&](PaneMap<float>& entries) { entries[pane] = value; });
        return;
    }
    // Gestures call this on every pointer move: an equal value is not
    // written again, but still offered to the linked panes.
    const Pane key = syncedPlane(pane);
    if (const auto entry = zoom().find(key); entry == zoom().end() || !(entry->second == value))
        zoom.modify([&](PaneMap<float>& entries) { entries[key] = value; });
    const std::optional<bool> projections = carriedViewChange(*this, pane);
    if (!projections) return;
    if (const auto position = gridIndex(pane))
        applyToLinkedPanes(*position, [&](Workspace& target, Pane linked) {
            target.followZoom(value, linked, *projections);
        });
}

void Workspace::setPan(Float2 value, Pane pane)
{
    if (hasCTLineInput()) return;
    if (isBatchPreview) {
        pan.modify([&](PaneMap<Float2>& entries) { entries[pane] = value; });
        if (batchPlan) batchPlan->pan.modify([&](PaneMap<Float2>& entries) { entries[pane] = value; });
        return;
    }
    const Pane key = syncedPlane(pane);
    if (const auto entry = pan().find(key); entry == pan().end() || !(entry->second == value))
        pan.modify([&](PaneMap<Float2>& entries) { entries[key] = value; });
    const std::optional<bool> projections = carriedViewChange(*this, pane);
    if (!projections) return;
    if (const auto position = gridIndex(pane))
        applyToLinkedPanes(*position, [&](Workspace& target, Pane linked) {
            target.followPan(value, linked, *projections);
        });
}

void Workspace::setCursor(Float3 point, Pane pane)
{
    if (hasCTLineInput()) return;
    if (isBatchPreview && batchPlan) batchPlan->syncSlices(point);
    const bool ownerComparing = primaryOwner && primaryOwner->comparing();
    if (synchronized()) {
        sliceLocation.set(point);
    } else {
        if (!ownerComparing && !root().sharedCursor())
            if (const VolumePtr shown = volume(pane)) shareCursor(location(pane), *shown);
        paneLocations.modify([&](PaneMap<Float3>& locations) { locations[pane] = point; });
    }
    const VolumePtr shown = volume(pane);
    if (!shown) return;
    if (synchronized() && !ownerComparing) shareCursor(point, *shown);
    if (const auto position = gridIndex(pane))
        applyToLinkedPanes(*position, [&](Workspace& target, Pane linked) {
            target.followLocation(point, linked, *this, pane, *shown, ownerComparing);
        });
}

// ---- Marked and linked grid positions -----------------------------------------

void Workspace::toggleMark(Pane pane)
{
    Workspace& owner = root();
    if (owner.synchronized()) return;
    const std::optional<int> position = gridIndex(pane);
    if (!position) return;
    owner.markedPanes.modify([&](std::set<int>& marks) {
        if (!marks.erase(*position)) marks.insert(*position);
    });
}

void Workspace::clearLinkedPanes()
{
    Workspace& owner = root();
    owner.linkedSelection.set({});
    owner.markedPanes.set({});
}

void Workspace::linkMarkedPanes()
{
    Workspace& owner = root();
    std::set<int> linked;
    const std::set<int>& marks = owner.markedPanes();
    for (int position : owner.presetSlots())
        if (marks.contains(position)) linked.insert(position);
    if (linked.size() < 2) linked.clear();
    const bool linking = !linked.empty();
    owner.linkedSelection.set(std::move(linked));
    if (!linking) return;

    // The active pane's view reaches the other linked panes.
    Workspace& w = owner.activeSlotWorkspace();
    const Pane pane = w.focusedPane();
    const std::optional<int> position = w.gridIndex(pane);
    if (!position || !owner.linkedSelection().contains(*position)) return;
    const Pane key = w.syncedPlane(pane);
    const auto zoomEntry = w.zoom().find(key);
    const auto panEntry = w.pan().find(key);
    const float zoomed = zoomEntry != w.zoom().end() ? zoomEntry->second : 1.0f;
    const Float2 panned = panEntry != w.pan().end() ? panEntry->second : Float2{0, 0};
    const PaneIntensity setting = w.windowing().intensity(pane);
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

void Workspace::followZoom(float value, Pane pane, bool includeProjections)
{
    const Pane key = syncedPlane(pane);
    if (!includeProjections && isProjection(pane)) return;
    if (const auto entry = zoom().find(key); entry != zoom().end() && entry->second == value) return;
    zoom.modify([&](PaneMap<float>& entries) { entries[key] = value; });
}

void Workspace::followPan(Float2 value, Pane pane, bool includeProjections)
{
    const Pane key = syncedPlane(pane);
    if (!includeProjections && isProjection(pane)) return;
    if (const auto entry = pan().find(key); entry != pan().end() && entry->second == value) return;
    pan.modify([&](PaneMap<Float2>& entries) { entries[key] = value; });
}

// Projection panes never take a shared orientation.
void Workspace::followOrientation(Quaternion rotation, float roll, Pane pane)
{
    if (isProjection(pane)) return;
    yaw.set(0);
    tilt.set(0);
    dragRotation.set(rotation);
    const Pane key = syncedPlane(pane);
    PaneMap<float> rolls = paneRoll();
    rolls[key] = roll;
    paneRoll.set(std::move(rolls));  // an export preview's plan follows
}

}  // namespace cardenor
