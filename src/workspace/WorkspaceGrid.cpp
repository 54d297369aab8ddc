// The grid preset switch, the slot workspaces of a grid, the views brought
// into line after a switch, one volume shown alone in a slot, and the
// owner-aware queries of a pane.

#include <algorithm>
#include <set>

#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceComparison.h"

namespace cardenor {

void Workspace::applyGridPreset(const PaneGridPreset& chosen)
{
    maximizedAssignment.set(std::nullopt);
    maximizedPane.set(std::nullopt);
    singlePane.set(std::nullopt);
    // 1 × 1 enlarges what has the focus; the grid itself stays.
    if (chosen == PaneGridPreset::single()) {
        if (activeAssignment())
            maximizedAssignment.set(activeAssignment());
        else
            maximizedPane.set(focusedPane());
        return;
    }
    if (comparison().comparing()) comparison().endComparison();
    if (chosen != preset()) orthogonalRows.set(false);
    preset.set(chosen);

    // The frames of a planar series not shown yet go into the empty slots,
    // in frame order.
    Workspace& active = activeSlotWorkspace();
    if (active.isPlanar() && active.planarSeries) {
        const ReferenceSeries series = *active.planarSeries;
        std::set<QString> shown;
        for (int slot : presetSlots())
            if (const auto child = slotWorkspace(slot); child && child->nuclear()) shown.insert(child->nuclear()->id());
        std::vector<int> frames;
        for (std::size_t i = 0; i < series.frames.size(); ++i)
            if (const VolumePtr& planar = series.frames[i].planarVolume; planar && !shown.contains(planar->id()))
                frames.push_back(int(i));
        auto next = frames.begin();
        for (int slot : presetSlots()) {
            std::shared_ptr<Workspace> child = slotWorkspace(slot);
            if (child && (child->anatomy() || child->nuclear() || child->referenceSeries())) continue;
            if (next == frames.end()) break;
            if (!child) child = makeSlot(slot);
            child->showPlanarSeries(series, *next++);
        }
    }

    // Slots beyond the window's own four panes show what the window shows.
    for (int slot : presetSlots())
        if (slot >= 4 && !assignedPanes().contains(slot)) makeSlot(slot, anatomy() ? anatomy() : nuclear());

    // The focus stays on a visible slot.
    const std::vector<int> visible = presetSlots();
    std::optional<int> focused = activeAssignment();
    if (!focused) {
        const auto panes = layoutPanes();
        if (const auto found = std::find(panes.begin(), panes.end(), focusedPane()); found != panes.end())
            focused = int(found - panes.begin());
    }
    if ((!focused || std::find(visible.begin(), visible.end(), *focused) == visible.end()) && !visible.empty()) {
        const int first = paneOrder().front();
        if (slotWorkspace(first))
            activeAssignment.set(first);
        else if (const auto panes = layoutPanes(); first >= 0 && std::size_t(first) < panes.size())
            focus(panes[std::size_t(first)]);
    }

    if (synchronized() && chosen.paneCount() > 1) resyncLinkedViews();
}

std::shared_ptr<Workspace> Workspace::makeSlot(int index, const VolumePtr& volume)
{
    auto slot = makeChild();
    slot->marks().patientNotes = marks().patientNotes;
    slot->annotationOwner = this;
    if (volume) slot->showVolume(volume);
    slot->primaryOwner = this;
    slot->synchronized.set(synchronized());
    slot->tool.set(tool());
    slot->setReferenceLines(referenceLines());
    slot->oblique.set(oblique());

    // Both actions hold the owner weakly and do nothing once it is gone.
    const QPointer<Workspace> owner = this;
    slot->didFocus = [owner, index] {
        if (owner && owner->activeAssignment() != index) owner->activeAssignment.set(index);
    };
    slot->maximizeSlot = [owner, index] {
        if (!owner) return;
        owner->activeAssignment.set(index);
        if (owner->maximizedAssignment() == index || owner->maximizedPane() || owner->singlePane()) {
            owner->singlePane.set(std::nullopt);
            owner->maximizedPane.set(std::nullopt);
            owner->maximizedAssignment.set(std::nullopt);
        } else {
            owner->maximizedAssignment.set(index);
        }
    };
    assignedPanes.modify([&](std::map<int, std::shared_ptr<Workspace>>& slotMap) { slotMap.insert_or_assign(index, slot); });
    return slot;
}

void Workspace::resyncLinkedViews()
{
    if (isVRT()) {
        reapplyPanAndZoom(focusedPane());
        return;
    }
    if (comparison().comparing()) {
        const int perRow = comparison().panesPerComparisonRow();
        for (int row = 0; row < 2; ++row) {
            std::shared_ptr<Workspace> slot;
            if (const auto active = activeAssignment(); active && *active / perRow == row) slot = slotWorkspace(*active);
            if (!slot) slot = slotWorkspace(row * perRow);
            if (!slot) continue;
            const Pane pane = slot->focusedPane();
            if (!slot->isVRT() && !slot->isProjection(pane)) {
                slot->pushViewToLinkedPanes(pane);
                continue;
            }
            const Pane key = slot->syncedPlane(pane);
            const auto zoomEntry = slot->zoom().find(key);
            const auto panEntry = slot->pan().find(key);
            const Float2 panned = panEntry != slot->pan().end() ? panEntry->second : Float2{0, 0};
            slot->setZoom(zoomEntry != slot->zoom().end() ? zoomEntry->second : 1.0f, pane);
            slot->setPan(panned, pane);
        }
        return;
    }
    Workspace& active = activeSlotWorkspace();
    const Pane focused = active.focusedPane();
    if (!active.isProjection(focused) && !active.referenceSeries() && active.volume(focused)) {
        active.pushViewToLinkedPanes(focused);
        return;
    }
    for (int position : presetSlots()) {
        const std::optional<GridPane> shown = gridPane(position);
        if (!shown) continue;
        Workspace& w = *shown->workspace;
        if (w.isVRT() || w.isProjection(shown->pane) || w.referenceSeries() || !w.volume(shown->pane)) continue;
        w.pushViewToLinkedPanes(shown->pane);
        return;
    }
}

void Workspace::showVolume(const VolumePtr& volume)
{
    if (!volume) return;
    planarSeries.reset();
    referenceSeries.set(std::nullopt);
    if (volume->isEmission()) {
        install(nullptr, volume, volume->worldCenter());
        focus(Pane::emission);
    } else {
        install(volume, nullptr, volume->worldCenter());
        focus(Pane::anatomy);
    }
}

Float3 Workspace::cursorPoint(Pane pane) const
{
    if (isPlanar() || (primaryOwner && primaryOwner->comparison().comparing())) return location(pane);
    if (const auto& cursor = root().sharedCursor()) return cursor->point;
    return location(pane);
}

std::optional<std::pair<int, int>> Workspace::planarFramePosition() const
{
    if (!isPlanar() || !planarSeries) return std::nullopt;
    return std::pair(referenceFrame() + 1, int(planarSeries->frames.size()));
}

}  // namespace cardenor
