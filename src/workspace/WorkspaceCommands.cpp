// The layout and view commands that are not tied to one pane's content:
// the orthogonal rows, maximised and single panes, reset and fit.

#include <algorithm>

#include "export/BatchPlan.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {

namespace {

// The panes of the two grids. `toggleMaximized` looks here for the pane to focus when the grid
// returns, and takes the first entry if the pane is not in the grid.
constexpr std::array<Pane, 4> clinicalGridPanes{Pane::anatomy, Pane::emission, Pane::fused, Pane::mip};
constexpr std::array<Pane, 4> mprGridPanes{Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
constexpr std::array<Pane, 3> planeList{Pane::axial, Pane::sagittal, Pane::coronal};

// The candidates of the orthogonal rows: the volumes of the first
// acquisition that holds the base volume, else all volumes.
std::vector<std::shared_ptr<Volume>> acquisitionVolumes(const Workspace& workspace, const Volume& base)
{
    // The base is matched by pointer, so it must be the same object that the browser lists.
    for (const BrowserStudy& study : workspace.study().browserStudies())
        for (const BrowserAcquisition& acquisition : study.acquisitions)
            for (const auto& volume : acquisition.volumes)
                if (volume.get() == &base) return acquisition.volumes;
    return workspace.volumes();
}

bool canFuse(const Volume& emission, const Volume& anatomy)
{
    // Only the existence of a common region counts here; where it lies does not matter.
    return emission.fusionOverlapCenter(anatomy).has_value();
}

}  // namespace

// The flag alone is not enough: `showSinglePane`, for one, leaves `orthogonalRows` set while a
// single pane covers the rows.
bool WorkspaceLayout::orthogonalLayoutActive() const
{
    return orthogonalRows() && !workspace_.tabs().showingObliqueTab() && !workspace_.tabs().showingVRT() &&
           !workspace_.tabs().showingExport() && !maximizedPane() && !singlePane() && !workspace_.maximizedAssignment();
}

void WorkspaceLayout::toggleMaximized(Pane pane)
{
    // A callback that is set takes over the whole toggle; nothing of this layout's own state
    // changes then.
    if (workspace_.maximizeSlot) {
        workspace_.maximizeSlot();
        return;
    }
    const std::optional<Pane> current = soloPane();
    if (!current || *current != pane) {
        workspace_.focus(pane);
        maximizedPane.set(pane);
        return;
    }
    // Both are cleared, so that neither a maximised nor a single pane keeps covering the grid.
    maximizedPane.set(std::nullopt);
    singlePane.set(std::nullopt);
    const auto& grid = gridLayout() == GridLayout::clinical ? clinicalGridPanes : mprGridPanes;
    // The focus must fall on a pane the grid shows: coming back from axial to the clinical grid,
    // which lacks it, focuses anatomy.
    workspace_.focus(std::find(grid.begin(), grid.end(), pane) != grid.end() ? pane : grid.front());
}

void WorkspaceLayout::showSinglePane(Pane pane)
{
    workspace_.maximizedAssignment.set(std::nullopt);
    maximizedPane.set(std::nullopt);
    singlePane.set(pane);
    workspace_.focus(pane);
    // The pane gives up a plane assigned to it in the grid. The test spares a modification when
    // there is none.
    if (workspace_.mprPlanes().contains(pane))
        workspace_.mprPlanes.modify([&](PaneMap<Pane>& planes) { planes.erase(pane); });
}

// Fills six slots from one source: positions 0 to 2 show the fused or emission images, 3 to 5 the
// anatomy, each row as axial, sagittal and coronal. The volumes are chosen first, then the cursor,
// window, blend and palette are read from the source, and only then is the layout changed, so
// these values hold even if the source is one of the slots being refilled.
void WorkspaceLayout::applyOrthogonalLayout(Workspace& source)
{
    using VolumePtr = Workspace::VolumePtr;
    if (source.isPlanar() || source.referenceSeries()) return;
    const VolumePtr base = source.primaryVolume();
    if (!base) return;
    const std::vector<VolumePtr> candidates = acquisitionVolumes(workspace_, *base);
    const VolumePtr& sourceEmission = source.nuclear();

    // The anatomy: the source's, else the CT of the emission's study with
    // the most slices that fuses with it.
    VolumePtr anatomyVolume = source.anatomy();
    if (!anatomyVolume && sourceEmission) {
        for (const VolumePtr& volume : candidates) {
            if (!volume || volume->modality() != u"CT" || volume->study() != sourceEmission->study()) continue;
            if (!canFuse(*sourceEmission, *volume)) continue;
            // A tie keeps the earlier volume: of 200, 350 and 350 slices the second is taken.
            if (!anatomyVolume || volume->size().z > anatomyVolume->size().z) anatomyVolume = volume;
        }
    }

    VolumePtr emissionVolume;
    if (!anatomyVolume) {
        emissionVolume = sourceEmission;
    } else if (sourceEmission && sourceEmission->study() == anatomyVolume->study() && canFuse(*sourceEmission, *anatomyVolume)) {
        // The source's own emission is preferred if it fits the anatomy; otherwise the first
        // series of the anatomy's study that fuses with it is taken, and there may be none.
        emissionVolume = sourceEmission;
    } else {
        for (const VolumePtr& volume : Volume::emissionSeries(candidates, workspace_.settings.current()->corrected))
            if (volume->study() == anatomyVolume->study() && canFuse(*volume, *anatomyVolume)) {
                emissionVolume = volume;
                break;
            }
    }

    Float3 location = source.location(source.focusedPane());
    const auto contains = [&](const VolumePtr& volume) { return !volume || volume->containsWorldPoint(location); };
    // The source's cursor is kept only if it lies in both volumes; a missing volume does not count
    // against it. Otherwise the cursor goes to the centre of their overlap, or to the base
    // volume's centre when there is no overlap or only one volume.
    if (!contains(anatomyVolume) || !contains(emissionVolume)) {
        std::optional<Float3> overlap;
        if (anatomyVolume && emissionVolume) overlap = anatomyVolume->overlapCenter(*emissionVolume);
        location = overlap.value_or(base->worldCenter());
    }

    const PaneIntensity window = source.windowing().intensity(source.focusedPane());
    float blend = source.windowing().alpha();
    // At 0 or 1 a fused pane would show just one of its volumes, so those values become an even
    // blend; 0.3, say, is kept.
    if (!(blend > 0 && blend < 1)) blend = 0.5f;
    const Palette table = source.fusedPalette();
    // The source's window settings are passed on only with the volume they were set for; another
    // volume keeps what its slot gives it.
    const bool ownAnatomy = anatomyVolume == source.anatomy();
    const bool ownEmission = emissionVolume == source.nuclear();

    // `orthogonalLayoutActive` needs these tabs off and no pane maximised, so each of them is
    // reset along with setting the rows.
    workspace_.tabs().showingExport.set(false);
    workspace_.tabs().showingVRT.set(false);
    workspace_.tabs().showingObliqueTab.set(false);
    workspace_.comparison().endComparison();
    paneOrder.set(Workspace::defaultPaneOrder());
    orthogonalRows.set(true);
    preset.set(PaneGridPreset{2, 3, false});
    singlePane.set(std::nullopt);
    maximizedPane.set(std::nullopt);
    workspace_.maximizedAssignment.set(std::nullopt);
    gridLayout.set(GridLayout::clinical);

    for (int position = 0; position < 6; ++position) {
        std::shared_ptr<Workspace> slot;
        const auto& assigned = workspace_.assignedPanes();
        // A slot already at this position is reused; a missing or null one is made.
        if (const auto found = assigned.find(position); found != assigned.end() && found->second)
            slot = found->second;
        else
            slot = workspace_.makeSlot(position);
        const bool topRow = position < 3;
        // Without an anatomy the top row shows the emission alone; without an emission both rows
        // show the anatomy.
        const Pane role = topRow && emissionVolume ? (anatomyVolume ? Pane::fused : Pane::emission) : Pane::anatomy;

        slot->referenceSeries.set(std::nullopt);
        // The bottom row gets the emission only beside an anatomy. Without one it is installed
        // with no volume at all, rather than with an emission in an anatomy pane.
        slot->loading().install(anatomyVolume, topRow || anatomyVolume ? emissionVolume : nullptr, location);
        // A reused slot can still hold the oblique, fusion, balance, projection, rotation and
        // palette changes of what it showed before; they are cleared so that the six panes start
        // alike.
        slot->oblique.set(false);
        slot->clearedFusion.set({});
        slot->addedFusion.set({});
        slot->windowing().savedBalances.clear();
        slot->projectionOverrides.set({});
        slot->planeRotations.set({});
        slot->palettes.modify([](PanePalettes& tables) { tables.overrides.clear(); });
        slot->focus(role);
        // Position 4, for example, is in the bottom row and 4 % 3 is 1, so it shows the sagittal
        // plane.
        const Pane shown = planeList[std::size_t(position % 3)];
        slot->clinicalPlane.set(shown);
        slot->mprPlanes.set({{role, shown}});
        slot->palettes.modify([&](PanePalettes& tables) { tables.standard = table; });
        slot->windowing().alpha.set(blend);
        if (ownAnatomy) {
            const WidthLevel values = window.anatomicalSetting.values;
            slot->windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, window.anatomicalSetting.presetName, role,
                                        false, values.width, values.level);
        }
        if (ownEmission) slot->windowing().storeEmissionRange(&PaneIntensity::emission, window.emission, role, false);
    }

    workspace_.activeAssignment.set(0);
    // Without an anatomy the base volume stands for the cursor; it was checked for null at the
    // start.
    const VolumePtr& cursorVolume = anatomyVolume ? anatomyVolume : base;
    workspace_.shareCursor(location, *cursorVolume);
}

// ---- Reset and fit ------------------------------------------------------------

void WorkspaceLayout::resetViews()
{
    // Starts from the root, so a call on a slot's layout resets the whole group. The slots are
    // gathered first and held by shared pointers, so that a change to the assignments during a
    // reset cannot disturb the loop.
    Workspace& owner = workspace_.root();
    std::vector<std::shared_ptr<Workspace>> children;
    for (const auto& [index, slot] : owner.assignedPanes())
        if (slot) children.push_back(slot);
    const auto reset = [](Workspace& w) {
        w.layout().resetOrientation();
        w.layout().resetZoomAndPan();
        w.cine().cinePreview.set(std::nullopt);
    };
    reset(owner);
    for (const auto& slot : children) reset(*slot);
}

void WorkspaceLayout::resetOrientation()
{
    Workspace& w = workspace_;
    // A batch preview turns by its plan's start angle, which the properties below do not cover.
    if (w.exporting().isBatchPreview && w.exporting().batchPlan) w.exporting().batchPlan->startAngle.set(0);
    // The snap is cancelled before the orientation is cleared; one still running could turn the
    // view again after the reset.
    if (w.vrt().vrtSnap) {
        w.vrt().vrtSnap->cancel();
        w.vrt().vrtSnap.reset();
    }
    w.vrt().vrtOrientation.set(std::nullopt);
    realignObliqueLocations();
    w.planeRotations.set({});
    w.cine().projectionAngles.set({});
    // A pane switched to projection keeps the switch but stops turning.
    PaneMap<bool> stopped;
    // Overrides of axial true and coronal false give a map with axial stopped and no entry for
    // coronal.
    for (const auto& [pane, projection] : w.projectionOverrides())
        if (projection) stopped.insert_or_assign(pane, false);
    w.cine().projectionPlaying.set(std::move(stopped));
    w.clinicalPlane.set(Pane::axial);
    w.mprPlanes.set({});
    w.unlinkedRotationOffsets.set({});
    w.yaw.set(0);
    w.tilt.set(0);
    w.cine().angle.set(0);
    // The MIP pane stops as well, although `rotating` starts out true in a new `WorkspaceCine`.
    w.cine().rotating.set(false);
    w.dragRotation.set(Quaternion::identity());
    w.paneRoll.set({});   // an export preview's plan follows
    w.paneFlips.set({});  // likewise
}

// Brings all oblique panes back to one common point, the cursor of the focused pane. Outside an
// oblique session the locations are left alone.
void WorkspaceLayout::realignObliqueLocations()
{
    Workspace& w = workspace_;
    if (!w.tabs().isObliqueSession) return;
    const Float3 point = w.cursorPoint(w.focusedPane());
    const auto& panes = Workspace::obliquePanes;
    const bool aligned = std::all_of(panes.begin(), panes.end(), [&](Pane pane) { return w.location(pane) == point; });
    // Setting the property would announce a change even though no pane moved.
    if (aligned) return;
    PaneMap<Float3> locations;
    for (Pane pane : panes) locations.insert_or_assign(pane, point);
    // Replaces the whole map, so entries of panes outside the oblique set are dropped.
    w.paneLocations.set(std::move(locations));
}

void WorkspaceLayout::resetZoomAndPan()
{
    Workspace& w = workspace_;
    w.zoom.set({});
    w.pan.set({});
    // The batch plan keeps a zoom and pan of its own, which must be cleared with the workspace's.
    if (w.exporting().isBatchPreview && w.exporting().batchPlan) {
        w.exporting().batchPlan->zoom.set({});
        w.exporting().batchPlan->pan.set({});
    }
}

// Unlike `resetZoomAndPan`, this touches only the panes now visible, each in the workspace that
// fills its position; hidden panes keep their zoom and pan. A batch preview is reset as a whole.
void WorkspaceLayout::fitViews()
{
    if (workspace_.exporting().isBatchPreview) {
        resetZoomAndPan();
        return;
    }
    for (int position : visibleSlots()) {
        const std::optional<Workspace::GridPane> shown = workspace_.gridPane(position);
        if (!shown) continue;
        Workspace& target = *shown->workspace;
        // Zoom and pan are looked up under the synced plane, which can differ from the pane
        // itself; erasing by the pane could miss the entry.
        const Pane key = target.syncedPlane(shown->pane);
        if (target.zoom().contains(key)) target.zoom.modify([&](PaneMap<float>& zooms) { zooms.erase(key); });
        if (target.pan().contains(key)) target.pan.modify([&](PaneMap<Float2>& pans) { pans.erase(key); });
    }
}

}  // namespace cardenor
