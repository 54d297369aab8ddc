// The view and VRT states of a saved workspace, captured from a workspace
// and written back in an order in which each property's follow-up runs as
// a change of that property runs it; and the rotation a rotate drag shares
// with its linked panes.

#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceSaving.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceSession.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

WorkspaceSaving::ViewState WorkspaceSaving::captureViewState() const
{
    const Workspace& w = workspace_;
    ViewState s;
    s.preset = w.layout().preset();
    s.gridLayout = w.layout().gridLayout();
    s.paneOrder = w.layout().paneOrder();
    s.singlePane = w.layout().singlePane();
    s.maximizedPane = w.layout().maximizedPane();
    s.focusedPane = w.focusedPane();
    s.clinicalPlane = w.clinicalPlane();
    s.orthogonalRows = w.layout().orthogonalRows();
    s.comparing = w.comparison().comparing();
    s.oblique = w.oblique();
    s.viewportTextVisible = w.viewportTextVisible();
    s.referenceLines = w.referenceLines();
    s.synchronized = w.linking().synchronized();
    s.rowSources = w.comparison().rowSources();
    s.scanScale = w.comparison().scanScale;
    s.scanAlignment = w.comparison().scanAlignment();
    s.scanOffset = w.comparison().scanOffset();
    s.markedPanes = w.linking().markedPanes();
    s.linkedSelection = w.linking().linkedSelection();
    s.paneLocations = w.paneLocations();
    s.sliceLocation = w.sliceLocation();
    s.mprPlanes = w.mprPlanes();
    s.zoom = w.zoom();
    s.paneRoll = w.paneRoll();
    s.projectionAngles = w.cine().projectionAngles();
    s.pan = w.pan();
    s.paneFlips = w.paneFlips();
    s.projectionOverrides = w.projectionOverrides();
    s.projectionPlaying = w.cine().projectionPlaying();
    s.slabs = w.slabs();
    s.threshold = w.windowing().threshold();
    s.alpha = w.windowing().alpha();
    s.yaw = w.yaw();
    s.tilt = w.tilt();
    s.angle = w.cine().angle();
    s.nativeWindowLimit = w.windowing().nativeWindowLimit;
    s.clearedFusion = w.clearedFusion();
    s.addedFusion = w.addedFusion();
    s.savedBalances = w.windowing().savedBalances;
    s.windows = w.windowing().windows();
    s.lastAnatomyPane = w.windowing().lastAnatomyPane;
    s.lastEmissionPane = w.windowing().lastEmissionPane;
    s.fusedWindowTarget = w.windowing().fusedWindowTarget();
    s.palettes = w.palettes();
    s.rotating = w.cine().rotating();
    s.segmentationSettings = w.marks().segmentationSettings();
    s.batchSourceRole = w.exporting().batchSourceRole;
    s.tool = w.tools().tool();
    return s;
}

void WorkspaceSaving::applyViewState(const ViewState& s)
{
    Workspace& w = workspace_;
    w.layout().preset.set(s.preset);
    w.layout().gridLayout.set(s.gridLayout);
    w.layout().paneOrder.set(s.paneOrder);
    w.layout().singlePane.set(s.singlePane);
    w.layout().maximizedPane.set(s.maximizedPane);
    w.focus(s.focusedPane);  // clears the active slot, runs the focus callback
    w.clinicalPlane.set(s.clinicalPlane);
    w.layout().orthogonalRows.set(s.orthogonalRows);
    w.comparison().comparing.set(s.comparing);  // the comparison rows are not rebuilt
    w.oblique.set(s.oblique);
    w.viewportTextVisible.set(s.viewportTextVisible);
    w.setReferenceLines(s.referenceLines);  // the slots follow
    w.linking().synchronized.set(s.synchronized);
    w.comparison().rowSources.set(s.rowSources);
    w.comparison().scanScale = s.scanScale;
    w.comparison().scanAlignment.set(s.scanAlignment);
    w.comparison().scanOffset.set(s.scanOffset);
    w.linking().markedPanes.set(s.markedPanes);
    w.linking().linkedSelection.set(s.linkedSelection);
    w.paneLocations.set(s.paneLocations);
    // Quietly: the saved cursor is the window's, not one taken from here.
    w.quietSliceLocation_ = true;
    w.sliceLocation.set(s.sliceLocation);
    w.quietSliceLocation_ = false;
    w.mprPlanes.set(s.mprPlanes);
    w.zoom.set(s.zoom);
    w.paneRoll.set(s.paneRoll);  // a batch preview's plan takes it
    w.cine().projectionAngles.set(s.projectionAngles);
    w.pan.set(s.pan);
    w.paneFlips.set(s.paneFlips);  // a batch preview's plan takes it
    w.projectionOverrides.set(s.projectionOverrides);
    w.cine().projectionPlaying.set(s.projectionPlaying);
    w.slabs.set(s.slabs);
    w.windowing().threshold.set(s.threshold);  // a new threshold restarts the statistics that use it
    w.windowing().alpha.set(s.alpha);          // the export partner follows
    w.yaw.set(s.yaw);
    w.tilt.set(s.tilt);
    w.cine().angle.set(s.angle);
    w.windowing().nativeWindowLimit = s.nativeWindowLimit;
    w.clearedFusion.set(s.clearedFusion);
    w.addedFusion.set(s.addedFusion);
    w.windowing().savedBalances = s.savedBalances;
    w.windowing().windows.set(s.windows);
    w.windowing().lastAnatomyPane = s.lastAnatomyPane;
    w.windowing().lastEmissionPane = s.lastEmissionPane;
    w.windowing().fusedWindowTarget.set(s.fusedWindowTarget);
    w.palettes.set(s.palettes);
    w.cine().rotating.set(s.rotating);
    w.marks().segmentationSettings.set(s.segmentationSettings);
    w.exporting().batchSourceRole = s.batchSourceRole;
    w.tools().tool.set(s.tool);  // the tool-change handling runs with the previous tool
}

}  // namespace cardenor
