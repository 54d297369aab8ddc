// The two standard arrangements of a workspace's panes.

#include <algorithm>

#include "platform/ValueCoding.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

void Workspace::applyArrangement(GridLayout layout)
{
    orthogonalRows.set(false);
    comparison().endComparison();
    paneOrder.set(defaultPaneOrder());
    clearedFusion.set({});
    addedFusion.set({});
    windowing().savedBalances.clear();
    projectionOverrides.set({});
    projectionAngles.set({});
    projectionPlaying.set({});
    // The standard arrangement uses the first four grid places itself.
    assignedPanes.modify([](std::map<int, std::shared_ptr<Workspace>>& cells) {
        std::erase_if(cells, [](const auto& entry) { return entry.first <= 3; });
    });
    maximizedAssignment.set(std::nullopt);
    preset.set(PaneGridPreset::quad());

    const Float3 place = location(focusedPane());
    clinicalPlane.set(Pane::axial);
    mprPlanes.set({});
    unlinkedRotationOffsets.set({});
    maximizedPane.set(std::nullopt);
    gridLayout.set(layout);
    singlePane.set(std::nullopt);
    focus(layout == GridLayout::clinical ? Pane::fused : Pane::axial);
    sliceLocation.set(place);
    PaneMap<Float3> locations;
    for (Pane pane : allCases<Pane>()) locations.insert_or_assign(pane, place);
    paneLocations.set(std::move(locations));
}

}  // namespace cardenor
