// How each pane is shown: flips, slice or projection, projection angles,
// cine, colour tables, slice positions; ending a measurement drag.

#include <cmath>

#include "export/BatchPlan.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

Float2 Workspace::flip(Pane pane) const
{
    const auto entry = paneFlips().find(pane);
    return entry != paneFlips().end() ? entry->second : Float2{1, 1};
}

void Workspace::flip(Pane pane, bool horizontal)
{
    Float2 factors = flip(pane);
    if (horizontal)
        factors.x = -factors.x;
    else
        factors.y = -factors.y;
    paneFlips.modify([&](PaneMap<Float2>& flips) { flips[pane] = factors; });
}

bool Workspace::isProjection(Pane pane) const
{
    if (isVRT()) return true;
    const auto entry = projectionOverrides().find(pane);
    return entry != projectionOverrides().end() ? entry->second : pane == Pane::mip;
}

void Workspace::toggleProjection()
{
    const Pane pane = focusedPane();
    if (isPlanar() || referenceSeries() || !volume(pane)) return;
    marks().endMeasurementDrag();
    const bool projection = !isProjection(pane);
    projectionOverrides.modify([&](PaneMap<bool>& overrides) { overrides[pane] = projection; });
}

float Workspace::projectionAngle(Pane pane) const
{
    if (pane == Pane::mip) return angle();
    const auto entry = projectionAngles().find(pane);
    return entry != projectionAngles().end() ? entry->second : 0;
}

void Workspace::setProjectionAngle(float degrees, Pane pane)
{
    if (pane == Pane::mip && exporting().isBatchPreview && exporting().batchPlan) exporting().batchPlan->startAngle.set(degrees);
    if (isVRT()) {
        projectionAngles.modify([&](PaneMap<float>& angles) {
            for (Pane shown : layout().layoutPanes()) angles[shown] = degrees;
        });
    } else if (pane == Pane::mip) {
        angle.set(degrees);
    } else {
        projectionAngles.modify([&](PaneMap<float>& angles) { angles[pane] = degrees; });
    }
}

bool Workspace::isPlaying(Pane pane) const
{
    if (referenceSeries() || !isProjection(pane)) return cinePane() == pane;
    if (pane == Pane::mip) return rotating();
    // Projection panes outside VRT play unless stopped.
    const auto entry = projectionPlaying().find(pane);
    return entry != projectionPlaying().end() ? entry->second : !isVRT();
}

void Workspace::setPlaying(bool playing, Pane pane)
{
    if (referenceSeries()) {
        cinePane.set(playing ? std::optional(pane) : std::nullopt);
    } else if (isVRT()) {
        projectionPlaying.modify([&](PaneMap<bool>& states) {
            for (Pane shown : layout().layoutPanes()) states[shown] = playing;
        });
    } else if (!isProjection(pane)) {
        // One slice cine per window.
        if (playing) {
            Workspace& owner = root();
            owner.cinePane.set(std::nullopt);
            for (const auto& [index, slot] : owner.assignedPanes())
                if (slot) slot->cinePane.set(std::nullopt);
        }
        cinePane.set(playing ? std::optional(pane) : std::nullopt);
    } else if (pane == Pane::mip) {
        rotating.set(playing);
    } else {
        projectionPlaying.modify([&](PaneMap<bool>& states) { states[pane] = playing; });
    }
}

void Workspace::cineTick()
{
    const double step = settings.current()->cineStep;
    for (int index : layout().visibleSlots()) {
        const std::optional<GridPane> shown = gridPane(index);
        if (!shown) continue;
        Workspace* workspace = shown->workspace;
        const Pane pane = shown->pane;

        if (const auto& series = workspace->referenceSeries()) {
            const auto& frames = series->frames;
            if (!frames.empty() && frames.front().counts && workspace->cinePane() == pane)
                workspace->referenceFrame.set((workspace->referenceFrame() + 1) % int(frames.size()));
            continue;
        }
        if (!workspace->isPlaying(pane) || !workspace->volume(pane)) continue;
        if (workspace->isProjection(pane)) {
            // In whole thousandths of a degree, so that the angles of one
            // revolution come round again exactly (its frames are replayed).
            const double turned = std::fmod(double(workspace->projectionAngle(pane)) + step, 360.0);
            const float next = float(std::round(turned * 1000) / 1000);
            workspace->setProjectionAngle(next, pane);
            // One step turns all panes of a VRT view.
            if (workspace->isVRT()) return;
        } else {
            workspace->advanceSlice(pane);
        }
    }
}

void Workspace::advanceSlice(Pane pane)
{
    if (isPlanar() && planarSeries && !planarSeries->frames.empty() && !marks().measurementDrag() &&
        !marks().annotationDraft()) {
        selectPlanarFrame((referenceFrame() + 1) % int(planarSeries->frames.size()));
        return;
    }
    if (marks().measurementDrag() || marks().annotationDraft() || isProjection(pane)) return;
    const Float3 normal = camera(pane, {1, 1}).normal;
    const Float3 before = location(pane);
    pointerStep(pane, nullptr, 1, normal);
    // At the last slice the step goes nowhere: back to the first slice.
    if (length(location(pane) - before) < 1e-4f) pointerStep(pane, nullptr, -100000, normal);
}

Palette Workspace::palette(Pane pane) const
{
    return palettes().palette(pane, layout().showsClinicalGrid());
}

Palette Workspace::fusedPalette() const
{
    const auto& overrides = palettes().overrides;
    const auto entry = overrides.find(Pane::fused);
    return entry != overrides.end() ? entry->second : palettes().standard;
}

void Workspace::setStandardPalette(Palette palette)
{
    palettes.modify([&](PanePalettes& tables) {
        tables.standard = palette;
        tables.overrides.erase(Pane::fused);
    });
}

void Workspace::setPalette(Palette palette, Pane pane)
{
    focus(pane);
    palettes.modify([&](PanePalettes& tables) { tables.overrides[pane] = palette; });
}

Float3 Workspace::location(Pane pane) const
{
    if (linking().synchronized()) return sliceLocation();
    const auto entry = paneLocations().find(pane);
    return entry != paneLocations().end() ? entry->second : sliceLocation();
}

bool Workspace::isPlanar() const
{
    return !referenceSeries() && nuclear() && nuclear()->detectorView().has_value();
}

}  // namespace cardenor
