// The layout part: the panes of the current arrangement, the grid preset's
// slots and their order, single and maximised panes, and the two standard
// arrangements.

#include "workspace/WorkspaceLayout.h"

#include <algorithm>

#include "browser/PaneDrag.h"
#include "platform/ValueCoding.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

// Decides which panes and grid slots a workspace shows, and in what order. The kind of session and
// the chosen arrangement select a fixed list of panes; the preset and the pane order select the
// slots, unless a maximised slot or a single pane takes their place. Slots are swapped by drag and
// drop while the full grid shows. Applying an arrangement resets all of this together with the
// comparison, fusion and projection state.
constexpr std::array<Pane, 3> vrtPanes{Pane::fused, Pane::anatomy, Pane::emission};
constexpr std::array<Pane, 4> mprPanes{Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
constexpr std::array<Pane, 4> clinicalPanes{Pane::anatomy, Pane::emission, Pane::fused, Pane::mip};

}  // namespace

WorkspaceLayout::WorkspaceLayout(Workspace& workspace)
    : WorkspacePart(workspace), paneOrder(this, Workspace::defaultPaneOrder())
{
}

std::span<const Pane> WorkspaceLayout::layoutPanes() const
{
    // The order decides: VRT wins over an oblique session, and both win over the chosen
    // arrangement.
    if (workspace_.isVRT()) return vrtPanes;
    if (workspace_.tabs().isObliqueSession) return Workspace::obliquePanes;
    if (gridLayout() == GridLayout::mpr) return mprPanes;
    return clinicalPanes;
}

std::vector<int> WorkspaceLayout::presetSlots() const
{
    const auto& order = paneOrder();
    // The count is limited at both ends: a negative pane count would become a huge size, and a
    // short order would be read past its end. An order of nine places under a 2 × 2 preset gives
    // its first four.
    const auto count = std::min(order.size(), std::size_t(std::max(preset().paneCount(), 0)));
    return {order.begin(), order.begin() + std::ptrdiff_t(count)};
}

std::vector<int> WorkspaceLayout::visibleSlots() const
{
    if (workspace_.maximizedAssignment()) return {*workspace_.maximizedAssignment()};
    if (const auto solo = soloPane()) {
        const auto panes = layoutPanes();
        // A solo pane that the current arrangement lacks falls through to the preset's slots, so
        // the grid is not left empty.
        if (const auto found = std::find(panes.begin(), panes.end(), *solo); found != panes.end())
            return {int(found - panes.begin())};
    }
    return presetSlots();
}

bool WorkspaceLayout::canReorderPanes() const
{
    return !workspace_.isVRT() && !workspace_.tabs().isObliqueSession && preset().paneCount() > 1 && !maximizedPane() &&
           !singlePane() && !workspace_.maximizedAssignment();
}

bool WorkspaceLayout::canDropPane(const PaneDrag& drag, int slot) const
{
    // The session check refuses a drag that began in another browser session, whose slot numbers
    // mean nothing here.
    if (!canReorderPanes() || drag.session != workspace_.study().browserSession || drag.paneID == slot) return false;
    const std::vector<int> shown = presetSlots();
    const auto contains = [&](int index) { return std::find(shown.begin(), shown.end(), index) != shown.end(); };
    return contains(drag.paneID) && contains(slot);
}

bool WorkspaceLayout::dropPane(const PaneDrag& drag, int slot)
{
    if (!canDropPane(drag, slot)) return false;
    std::vector<int> order = paneOrder();
    const auto dragged = std::find(order.begin(), order.end(), drag.paneID);
    const auto target = std::find(order.begin(), order.end(), slot);
    // The two places trade positions and the rest stay put: dragging 0 onto 2 turns 0, 1, 2, 3
    // into 2, 1, 0, 3. Both are found, since canDropPane saw them among the preset's slots.
    std::iter_swap(dragged, target);
    paneOrder.set(std::move(order));
    return true;
}

bool WorkspaceLayout::showsClinicalGrid() const
{
    return gridLayout() == GridLayout::clinical && !singlePane();
}

void WorkspaceLayout::maximizePane(Pane pane)
{
    workspace_.maximizedAssignment.set(std::nullopt);
    singlePane.set(std::nullopt);
    maximizedPane.set(pane);
    workspace_.focus(pane);
    // Dropping the pane's own plane override lets it show its default plane again. The check
    // avoids a modification when there is none.
    if (workspace_.mprPlanes().contains(pane))
        workspace_.mprPlanes.modify([&](PaneMap<Pane>& planes) { planes.erase(pane); });
}

void WorkspaceLayout::applyArrangement(GridLayout layout)
{
    Workspace& w = workspace_;
    orthogonalRows.set(false);
    w.comparison().endComparison();
    paneOrder.set(Workspace::defaultPaneOrder());
    w.clearedFusion.set({});
    w.addedFusion.set({});
    w.windowing().savedBalances.clear();
    w.projectionOverrides.set({});
    w.cine().projectionAngles.set({});
    w.cine().projectionPlaying.set({});
    // The standard arrangement uses the first four grid places itself.
    w.assignedPanes.modify([](std::map<int, std::shared_ptr<Workspace>>& cells) {
        std::erase_if(cells, [](const auto& entry) { return entry.first <= 3; });
    });
    w.maximizedAssignment.set(std::nullopt);
    preset.set(PaneGridPreset::quad());

    // Read before the planes and the focus are reset, because it belongs to the pane that had the
    // focus until now.
    const Float3 place = w.location(w.focusedPane());
    w.clinicalPlane.set(Pane::axial);
    w.mprPlanes.set({});
    w.unlinkedRotationOffsets.set({});
    maximizedPane.set(std::nullopt);
    gridLayout.set(layout);
    singlePane.set(std::nullopt);
    w.focus(layout == GridLayout::clinical ? Pane::fused : Pane::axial);
    // Written to the shared location and to each pane's own, so the position is the same whether
    // or not the panes are synchronised.
    w.sliceLocation.set(place);
    PaneMap<Float3> locations;
    for (Pane pane : allCases<Pane>()) locations.insert_or_assign(pane, place);
    w.paneLocations.set(std::move(locations));
}

}  // namespace cardenor
