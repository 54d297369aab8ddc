// The two standard arrangements of a workspace's panes, and planar series
// shown as an emission volume or as reference images.

#include <algorithm>

#include "platform/ValueCoding.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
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
    cine().projectionAngles.set({});
    cine().projectionPlaying.set({});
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

void Workspace::showPlanarSeries(const ReferenceSeries& series, int frame)
{
    planarScrollRemainder = 0;
    const bool inRange = frame >= 0 && std::size_t(frame) < series.frames.size();
    const VolumePtr planar = inRange ? series.frames[std::size_t(frame)].planarVolume : nullptr;
    if (!planar) {
        planarSeries.reset();
        referenceSeries.set(series);
        referenceFrame.set(inRange ? frame : 0);
        return;
    }

    showVolume(planar);
    planarSeries = series;
    if (series.isDynamic()) {
        // Peaks are counts, at least 1: the range never inverts.
        float peak = 0;
        for (const ReferenceCapture& capture : series.frames) peak = std::max(peak, capture.peak);
        windowing().nativeWindowLimit = std::max(windowing().nativeWindowLimit, peak);
        if (const std::optional<Decimal> top = Decimal::fromFloat(peak))
            windowing().storeEmissionRange(&PaneIntensity::emission, {Decimal(), *top}, Pane::emission, true);
    }
    const Palette table = fromRawValue<Palette>(settings.current()->lut).value_or(Palette::metal);
    palettes.modify([&](PanePalettes& tables) { tables.overrides.insert_or_assign(Pane::emission, table); });
    if (slabs().contains(Pane::emission)) slabs.modify([](PaneMap<SlabSettings>& entries) { entries.erase(Pane::emission); });
    referenceFrame.set(frame);
    projectionOverrides.modify([](PaneMap<bool>& entries) { entries.insert_or_assign(Pane::emission, false); });
    clinicalPlane.set(Pane::axial);
    oblique.set(false);
}

}  // namespace cardenor
