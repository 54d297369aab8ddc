// The layout and view commands that are not tied to one pane's content:
// the orthogonal rows, maximised and single panes, reset and fit.

#include <algorithm>

#include "export/BatchPlan.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

constexpr std::array<Pane, 4> clinicalGridPanes{Pane::anatomy, Pane::emission, Pane::fused, Pane::mip};
constexpr std::array<Pane, 4> mprGridPanes{Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
constexpr std::array<Pane, 3> planeList{Pane::axial, Pane::sagittal, Pane::coronal};

// The candidates of the orthogonal rows: the volumes of the first
// acquisition that holds the base volume, else all volumes.
std::vector<std::shared_ptr<Volume>> acquisitionVolumes(const Workspace& workspace, const Volume& base)
{
    for (const BrowserStudy& study : workspace.study().browserStudies())
        for (const BrowserAcquisition& acquisition : study.acquisitions)
            for (const auto& volume : acquisition.volumes)
                if (volume.get() == &base) return acquisition.volumes;
    return workspace.volumes();
}

bool canFuse(const Volume& emission, const Volume& anatomy)
{
    return emission.fusionOverlapCenter(anatomy).has_value();
}

}  // namespace

bool Workspace::orthogonalLayoutActive() const
{
    return orthogonalRows() && !showingObliqueTab() && !showingVRT() && !showingExport() && !maximizedPane() &&
           !singlePane() && !maximizedAssignment();
}

void Workspace::toggleMaximized(Pane pane)
{
    if (maximizeSlot) {
        maximizeSlot();
        return;
    }
    const std::optional<Pane> current = soloPane();
    if (!current || *current != pane) {
        focus(pane);
        maximizedPane.set(pane);
        return;
    }
    maximizedPane.set(std::nullopt);
    singlePane.set(std::nullopt);
    const auto& grid = gridLayout() == GridLayout::clinical ? clinicalGridPanes : mprGridPanes;
    focus(std::find(grid.begin(), grid.end(), pane) != grid.end() ? pane : grid.front());
}

void Workspace::showSinglePane(Pane pane)
{
    maximizedAssignment.set(std::nullopt);
    maximizedPane.set(std::nullopt);
    singlePane.set(pane);
    focus(pane);
    if (mprPlanes().contains(pane)) mprPlanes.modify([&](PaneMap<Pane>& planes) { planes.erase(pane); });
}

void Workspace::applyOrthogonalLayout(Workspace& source)
{
    if (source.isPlanar() || source.referenceSeries()) return;
    const VolumePtr base = source.primaryVolume();
    if (!base) return;
    const std::vector<VolumePtr> candidates = acquisitionVolumes(*this, *base);
    const VolumePtr& sourceEmission = source.nuclear();

    // The anatomy: the source's, else the CT of the emission's study with
    // the most slices that fuses with it.
    VolumePtr anatomyVolume = source.anatomy();
    if (!anatomyVolume && sourceEmission) {
        for (const VolumePtr& volume : candidates) {
            if (!volume || volume->modality() != u"CT" || volume->study() != sourceEmission->study()) continue;
            if (!canFuse(*sourceEmission, *volume)) continue;
            if (!anatomyVolume || volume->size().z > anatomyVolume->size().z) anatomyVolume = volume;
        }
    }

    VolumePtr emissionVolume;
    if (!anatomyVolume) {
        emissionVolume = sourceEmission;
    } else if (sourceEmission && sourceEmission->study() == anatomyVolume->study() && canFuse(*sourceEmission, *anatomyVolume)) {
        emissionVolume = sourceEmission;
    } else {
        for (const VolumePtr& volume : Volume::emissionSeries(candidates, settings.current()->corrected))
            if (volume->study() == anatomyVolume->study() && canFuse(*volume, *anatomyVolume)) {
                emissionVolume = volume;
                break;
            }
    }

    Float3 location = source.location(source.focusedPane());
    const auto contains = [&](const VolumePtr& volume) { return !volume || volume->containsWorldPoint(location); };
    if (!contains(anatomyVolume) || !contains(emissionVolume)) {
        std::optional<Float3> overlap;
        if (anatomyVolume && emissionVolume) overlap = anatomyVolume->overlapCenter(*emissionVolume);
        location = overlap.value_or(base->worldCenter());
    }

    const PaneIntensity window = source.windowing().intensity(source.focusedPane());
    float blend = source.windowing().alpha();
    if (!(blend > 0 && blend < 1)) blend = 0.5f;
    const Palette table = source.fusedPalette();
    const bool ownAnatomy = anatomyVolume == source.anatomy();
    const bool ownEmission = emissionVolume == source.nuclear();

    showingExport.set(false);
    showingVRT.set(false);
    showingObliqueTab.set(false);
    comparison().endComparison();
    paneOrder.set(defaultPaneOrder());
    orthogonalRows.set(true);
    preset.set(PaneGridPreset{2, 3, false});
    singlePane.set(std::nullopt);
    maximizedPane.set(std::nullopt);
    maximizedAssignment.set(std::nullopt);
    gridLayout.set(GridLayout::clinical);

    for (int position = 0; position < 6; ++position) {
        std::shared_ptr<Workspace> slot;
        if (const auto found = assignedPanes().find(position); found != assignedPanes().end() && found->second)
            slot = found->second;
        else
            slot = makeSlot(position);
        const bool topRow = position < 3;
        const Pane role = topRow && emissionVolume ? (anatomyVolume ? Pane::fused : Pane::emission) : Pane::anatomy;

        slot->referenceSeries.set(std::nullopt);
        slot->install(anatomyVolume, topRow || anatomyVolume ? emissionVolume : nullptr, location);
        slot->oblique.set(false);
        slot->clearedFusion.set({});
        slot->addedFusion.set({});
        slot->windowing().savedBalances.clear();
        slot->projectionOverrides.set({});
        slot->planeRotations.set({});
        slot->palettes.modify([](PanePalettes& tables) { tables.overrides.clear(); });
        slot->focus(role);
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

    activeAssignment.set(0);
    const VolumePtr& cursorVolume = anatomyVolume ? anatomyVolume : base;
    shareCursor(location, *cursorVolume);
}

// ---- Reset and fit ------------------------------------------------------------

void Workspace::resetViews()
{
    Workspace& owner = root();
    std::vector<std::shared_ptr<Workspace>> children;
    for (const auto& [index, slot] : owner.assignedPanes())
        if (slot) children.push_back(slot);
    const auto reset = [](Workspace& w) {
        w.resetOrientation();
        w.resetZoomAndPan();
        w.cine().cinePreview.set(std::nullopt);
    };
    reset(owner);
    for (const auto& slot : children) reset(*slot);
}

void Workspace::resetOrientation()
{
    if (exporting().isBatchPreview && exporting().batchPlan) exporting().batchPlan->startAngle.set(0);
    if (vrt().vrtSnap) {
        vrt().vrtSnap->cancel();
        vrt().vrtSnap.reset();
    }
    vrt().vrtOrientation.set(std::nullopt);
    realignObliqueLocations();
    planeRotations.set({});
    cine().projectionAngles.set({});
    // A pane switched to projection keeps the switch but stops turning.
    PaneMap<bool> stopped;
    for (const auto& [pane, projection] : projectionOverrides())
        if (projection) stopped.insert_or_assign(pane, false);
    cine().projectionPlaying.set(std::move(stopped));
    clinicalPlane.set(Pane::axial);
    mprPlanes.set({});
    unlinkedRotationOffsets.set({});
    yaw.set(0);
    tilt.set(0);
    cine().angle.set(0);
    cine().rotating.set(false);
    dragRotation.set(Quaternion::identity());
    paneRoll.set({});   // an export preview's plan follows
    paneFlips.set({});  // likewise
}

void Workspace::realignObliqueLocations()
{
    if (!isObliqueSession) return;
    const Float3 point = cursorPoint(focusedPane());
    const bool aligned = std::all_of(obliquePanes.begin(), obliquePanes.end(),
                                     [&](Pane pane) { return location(pane) == point; });
    if (aligned) return;
    PaneMap<Float3> locations;
    for (Pane pane : obliquePanes) locations.insert_or_assign(pane, point);
    paneLocations.set(std::move(locations));
}

void Workspace::resetZoomAndPan()
{
    zoom.set({});
    pan.set({});
    if (exporting().isBatchPreview && exporting().batchPlan) {
        exporting().batchPlan->zoom.set({});
        exporting().batchPlan->pan.set({});
    }
}

void Workspace::fitViews()
{
    if (exporting().isBatchPreview) {
        resetZoomAndPan();
        return;
    }
    for (int position : visibleSlots()) {
        const std::optional<GridPane> shown = gridPane(position);
        if (!shown) continue;
        Workspace& target = *shown->workspace;
        const Pane key = target.syncedPlane(shown->pane);
        if (target.zoom().contains(key)) target.zoom.modify([&](PaneMap<float>& zooms) { zooms.erase(key); });
        if (target.pan().contains(key)) target.pan.modify([&](PaneMap<Float2>& pans) { pans.erase(key); });
    }
}

}  // namespace cardenor
