// The two standard arrangements of a workspace's panes.

#include <algorithm>

#include "platform/ValueCoding.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

// Brings the panes back to a standard state: comparison, changed fusion, saved balances,
// projection overrides, rotated planes and maximized panes are all reset, and then the wanted grid
// is set. Only the location of the focused pane is carried over.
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

    // Read before the planes and the focus change, while the focused pane is still the one the
    // user was looking at.
    const Float3 place = w.location(w.focusedPane());
    w.clinicalPlane.set(Pane::axial);
    w.mprPlanes.set({});
    w.unlinkedRotationOffsets.set({});
    maximizedPane.set(std::nullopt);
    gridLayout.set(layout);
    singlePane.set(std::nullopt);
    w.focus(layout == GridLayout::clinical ? Pane::fused : Pane::axial);
    // Set after focus() so that the kept place has the last word; every pane is then given the
    // same one.
    w.sliceLocation.set(place);
    PaneMap<Float3> locations;
    for (Pane pane : allCases<Pane>()) locations.insert_or_assign(pane, place);
    w.paneLocations.set(std::move(locations));
}

}  // namespace cardenor
