// The view and VRT states of a saved workspace, captured from a workspace
// and written back in an order in which each property's follow-up runs as
// a change of that property runs it; and the rotation a rotate drag shares
// with its linked panes.

#include "workspace/WorkspaceSession.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

Workspace::ViewState Workspace::captureViewState() const
{
    ViewState s;
    s.preset = preset();
    s.gridLayout = gridLayout();
    s.paneOrder = paneOrder();
    s.singlePane = singlePane();
    s.maximizedPane = maximizedPane();
    s.focusedPane = focusedPane();
    s.clinicalPlane = clinicalPlane();
    s.orthogonalRows = orthogonalRows();
    s.comparing = comparing();
    s.oblique = oblique();
    s.viewportTextVisible = viewportTextVisible();
    s.referenceLines = referenceLines();
    s.synchronized = synchronized();
    s.rowSources = rowSources();
    s.scanScale = scanScale;
    s.scanAlignment = scanAlignment();
    s.scanOffset = scanOffset();
    s.markedPanes = markedPanes();
    s.linkedSelection = linkedSelection();
    s.paneLocations = paneLocations();
    s.sliceLocation = sliceLocation();
    s.mprPlanes = mprPlanes();
    s.zoom = zoom();
    s.paneRoll = paneRoll();
    s.projectionAngles = projectionAngles();
    s.pan = pan();
    s.paneFlips = paneFlips();
    s.projectionOverrides = projectionOverrides();
    s.projectionPlaying = projectionPlaying();
    s.slabs = slabs();
    s.threshold = windowing().threshold();
    s.alpha = windowing().alpha();
    s.yaw = yaw();
    s.tilt = tilt();
    s.angle = angle();
    s.nativeWindowLimit = windowing().nativeWindowLimit;
    s.clearedFusion = clearedFusion();
    s.addedFusion = addedFusion();
    s.savedBalances = windowing().savedBalances;
    s.windows = windowing().windows();
    s.lastAnatomyPane = windowing().lastAnatomyPane;
    s.lastEmissionPane = windowing().lastEmissionPane;
    s.fusedWindowTarget = windowing().fusedWindowTarget();
    s.palettes = palettes();
    s.rotating = rotating();
    s.segmentationSettings = segmentationSettings();
    s.batchSourceRole = batchSourceRole;
    s.tool = tool();
    return s;
}

void Workspace::applyViewState(const ViewState& s)
{
    preset.set(s.preset);
    gridLayout.set(s.gridLayout);
    paneOrder.set(s.paneOrder);
    singlePane.set(s.singlePane);
    maximizedPane.set(s.maximizedPane);
    focus(s.focusedPane);  // clears the active slot, runs the focus callback
    clinicalPlane.set(s.clinicalPlane);
    orthogonalRows.set(s.orthogonalRows);
    comparing.set(s.comparing);  // the comparison rows are not rebuilt
    oblique.set(s.oblique);
    viewportTextVisible.set(s.viewportTextVisible);
    setReferenceLines(s.referenceLines);  // the slots follow
    synchronized.set(s.synchronized);
    rowSources.set(s.rowSources);
    scanScale = s.scanScale;
    scanAlignment.set(s.scanAlignment);
    scanOffset.set(s.scanOffset);
    markedPanes.set(s.markedPanes);
    linkedSelection.set(s.linkedSelection);
    paneLocations.set(s.paneLocations);
    // Quietly: the saved cursor is the window's, not one taken from here.
    quietSliceLocation_ = true;
    sliceLocation.set(s.sliceLocation);
    quietSliceLocation_ = false;
    mprPlanes.set(s.mprPlanes);
    zoom.set(s.zoom);
    paneRoll.set(s.paneRoll);  // a batch preview's plan takes it
    projectionAngles.set(s.projectionAngles);
    pan.set(s.pan);
    paneFlips.set(s.paneFlips);  // a batch preview's plan takes it
    projectionOverrides.set(s.projectionOverrides);
    projectionPlaying.set(s.projectionPlaying);
    slabs.set(s.slabs);
    windowing().threshold.set(s.threshold);  // a new threshold restarts the statistics that use it
    windowing().alpha.set(s.alpha);          // the export partner follows
    yaw.set(s.yaw);
    tilt.set(s.tilt);
    angle.set(s.angle);
    windowing().nativeWindowLimit = s.nativeWindowLimit;
    clearedFusion.set(s.clearedFusion);
    addedFusion.set(s.addedFusion);
    windowing().savedBalances = s.savedBalances;
    windowing().windows.set(s.windows);
    windowing().lastAnatomyPane = s.lastAnatomyPane;
    windowing().lastEmissionPane = s.lastEmissionPane;
    windowing().fusedWindowTarget.set(s.fusedWindowTarget);
    palettes.set(s.palettes);
    rotating.set(s.rotating);
    segmentationSettings.set(s.segmentationSettings);
    batchSourceRole = s.batchSourceRole;
    tool.set(s.tool);  // the tool-change handling runs with the previous tool
}

Workspace::VRTState Workspace::captureVRTState() const
{
    VRTState s;
    s.tissue = tissue();
    s.vrtCrop = vrtCrop();
    s.vrtLook = vrtLook();
    s.hotspotRadiusMM = hotspotRadiusMM();
    s.boneOpacity = boneOpacity();
    s.sourceActivityPeak = sourceActivityPeak;
    s.vrtActivityLimit = vrtActivityLimit;
    s.hardwareColor = hardwareColor();
    s.vrtLumenOrigin = vrtLumenOrigin();
    s.vrtLesionID = vrtLesionID();
    s.sculptCuts = sculptCuts();
    s.suppressTable = suppressTable();
    s.vrtExportPresented = vrtExportPresented();
    return s;
}

void Workspace::applyVRTState(const VRTState& s)
{
    tissue.set(s.tissue);  // another tissue resets the look, which the saved look replaces
    vrtCrop.set(s.vrtCrop);
    vrtLook.set(s.vrtLook);
    // A look with filter stops sets the CT window of every pane to theirs.
    if (s.vrtLook.colorCurve)
        if (const std::optional<WidthLevel> filter = s.vrtLook.colorCurve->filterWindow())
            windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, std::nullopt, Pane::axial, true, filter->width,
                                  filter->level);
    hotspotRadiusMM.set(s.hotspotRadiusMM);
    boneOpacity.set(s.boneOpacity);
    sourceActivityPeak = s.sourceActivityPeak;
    vrtActivityLimit = s.vrtActivityLimit;
    hardwareColor.set(s.hardwareColor);
    vrtLumenOrigin.set(s.vrtLumenOrigin);
    vrtLesionID.set(s.vrtLesionID);
    sculptCuts.set(s.sculptCuts);
    suppressTable.set(s.suppressTable);
    vrtExportPresented.set(s.vrtExportPresented);
}

std::function<void(Workspace&, Pane)> Workspace::shareDragRotation(const Workspace& source, Quaternion rotation)
{
    // The source is only compared, never read: the drag runs the step at once.
    const Workspace* from = &source;
    return [from, rotation](Workspace& target, Pane pane) {
        if (&target == from || target.isProjection(pane)) return;
        target.yaw.set(0);
        target.tilt.set(0);
        target.dragRotation.set(rotation);
    };
}

}  // namespace cardenor
