// The grid preset switch, the slot workspaces of a grid, the views brought
// into line after a switch, and the owner-aware queries of a pane.

#include <algorithm>
#include <set>

#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {

void WorkspaceLayout::applyGridPreset(const PaneGridPreset& chosen)
{
    Workspace& w = workspace_;
    w.maximizedAssignment.set(std::nullopt);
    maximizedPane.set(std::nullopt);
    singlePane.set(std::nullopt);
    // 1 × 1 enlarges what has the focus; the grid itself stays.
    if (chosen == PaneGridPreset::single()) {
        if (w.activeAssignment())
            w.maximizedAssignment.set(w.activeAssignment());
        else
            maximizedPane.set(w.focusedPane());
        return;
    }
    if (w.comparison().comparing()) w.comparison().endComparison();
    if (chosen != preset()) orthogonalRows.set(false);
    preset.set(chosen);

    // The frames of a planar series not shown yet go into the empty slots,
    // in frame order.
    Workspace& active = w.activeSlotWorkspace();
    if (active.isPlanar() && active.planarSeries) {
        const ReferenceSeries series = *active.planarSeries;
        std::set<QString> shown;
        for (int slot : presetSlots())
            if (const auto child = w.slotWorkspace(slot); child && child->nuclear())
                shown.insert(child->nuclear()->id());
        std::vector<int> frames;
        for (std::size_t i = 0; i < series.frames.size(); ++i)
            if (const auto& planar = series.frames[i].planarVolume; planar && !shown.contains(planar->id()))
                frames.push_back(int(i));
        auto next = frames.begin();
        for (int slot : presetSlots()) {
            std::shared_ptr<Workspace> child = w.slotWorkspace(slot);
            if (child && (child->anatomy() || child->nuclear() || child->referenceSeries())) continue;
            if (next == frames.end()) break;
            if (!child) child = w.makeSlot(slot);
            child->loading().showPlanarSeries(series, *next++);
        }
    }

    // Slots beyond the window's own four panes show what the window shows.
    for (int slot : presetSlots())
        if (slot >= 4 && !w.assignedPanes().contains(slot)) w.makeSlot(slot, w.anatomy() ? w.anatomy() : w.nuclear());

    // The focus stays on a visible slot.
    const std::vector<int> visible = presetSlots();
    std::optional<int> focused = w.activeAssignment();
    if (!focused) {
        const auto panes = layoutPanes();
        if (const auto found = std::find(panes.begin(), panes.end(), w.focusedPane()); found != panes.end())
            focused = int(found - panes.begin());
    }
    if ((!focused || std::find(visible.begin(), visible.end(), *focused) == visible.end()) && !visible.empty()) {
        const int first = paneOrder().front();
        if (w.slotWorkspace(first))
            w.activeAssignment.set(first);
        else if (const auto panes = layoutPanes(); first >= 0 && std::size_t(first) < panes.size())
            w.focus(panes[std::size_t(first)]);
    }

    if (w.linking().synchronized() && chosen.paneCount() > 1) w.linking().resyncLinkedViews();
}

std::shared_ptr<Workspace> Workspace::makeSlot(int index, const VolumePtr& volume)
{
    auto slot = makeChild();
    slot->marks().patientNotes = marks().patientNotes;
    slot->annotationOwner = this;
    if (volume) slot->loading().showVolume(volume);
    slot->primaryOwner = this;
    slot->linking().synchronized.set(linking().synchronized());
    slot->tools().tool.set(tools().tool());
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
        WorkspaceLayout& layout = owner->layout();
        if (owner->maximizedAssignment() == index || layout.maximizedPane() || layout.singlePane()) {
            layout.singlePane.set(std::nullopt);
            layout.maximizedPane.set(std::nullopt);
            owner->maximizedAssignment.set(std::nullopt);
        } else {
            owner->maximizedAssignment.set(index);
        }
    };
    assignedPanes.modify([&](std::map<int, std::shared_ptr<Workspace>>& slotMap) { slotMap.insert_or_assign(index, slot); });
    return slot;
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
