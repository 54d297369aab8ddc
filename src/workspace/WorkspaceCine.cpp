// Projection angles and play state, the slice and frame cine of one pane
// per window, the cine tick and the projection drag.

#include "workspace/WorkspaceCine.h"

#include <cmath>

#include "export/BatchPlan.h"
#include "preferences/StationConfiguration.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceMarks.h"

namespace cardenor {

WorkspaceCine::WorkspaceCine(Workspace& workspace) : WorkspacePart(workspace) {}

// Does nothing for planar images, reference series or a pane without a volume. The override
// records the opposite of what the pane shows now, so a pane's default needs no special case.
void WorkspaceCine::toggleProjection()
{
    const Pane pane = workspace_.focusedPane();
    if (workspace_.isPlanar() || workspace_.referenceSeries() || !workspace_.volume(pane)) return;
    workspace_.marks().endMeasurementDrag();
    const bool projection = !workspace_.isProjection(pane);
    workspace_.projectionOverrides.modify([&](PaneMap<bool>& overrides) { overrides[pane] = projection; });
}

// The MIP pane has an angle of its own; other panes are looked up in the map and stand at 0 until
// they are turned.
float WorkspaceCine::projectionAngle(Pane pane) const
{
    if (pane == Pane::mip) return angle();
    const auto entry = projectionAngles().find(pane);
    return entry != projectionAngles().end() ? entry->second : 0;
}

void WorkspaceCine::setProjectionAngle(float degrees, Pane pane)
{
    WorkspaceExport& exporting = workspace_.exporting();
    // While a batch is previewed, turning the MIP pane also chooses the angle at which the batch
    // starts.
    if (pane == Pane::mip && exporting.isBatchPreview && exporting.batchPlan)
        exporting.batchPlan->startAngle.set(degrees);
    // A VRT view turns as one, so the angle goes to all panes of the layout, not just the one
    // given.
    if (workspace_.isVRT()) {
        projectionAngles.modify([&](PaneMap<float>& angles) {
            for (Pane shown : workspace_.layout().layoutPanes()) angles[shown] = degrees;
        });
    } else if (pane == Pane::mip) {
        angle.set(degrees);
    } else {
        projectionAngles.modify([&](PaneMap<float>& angles) { angles[pane] = degrees; });
    }
}

bool WorkspaceCine::isPlaying(Pane pane) const
{
    // Slices and reference series share a single `cinePane`, so at most one pane of a workspace
    // can play them. Projections have their own states below.
    if (workspace_.referenceSeries() || !workspace_.isProjection(pane)) return cinePane() == pane;
    if (pane == Pane::mip) return rotating();
    // Projection panes outside VRT play unless stopped.
    const auto entry = projectionPlaying().find(pane);
    // With no entry, a projection pane plays outside VRT and stands still within it; an entry
    // overrides either default.
    return entry != projectionPlaying().end() ? entry->second : !workspace_.isVRT();
}

void WorkspaceCine::setPlaying(bool playing, Pane pane)
{
    if (workspace_.referenceSeries()) {
        cinePane.set(playing ? std::optional(pane) : std::nullopt);
    } else if (workspace_.isVRT()) {
        projectionPlaying.modify([&](PaneMap<bool>& states) {
            for (Pane shown : workspace_.layout().layoutPanes()) states[shown] = playing;
        });
    } else if (!workspace_.isProjection(pane)) {
        // One slice cine per window.
        if (playing) {
            // Starting a slice cine first stops it in the root workspace and in every workspace
            // assigned to the grid, and only then sets this pane. The other way round, the new
            // cine would be cleared as well.
            Workspace& owner = workspace_.root();
            owner.cine().cinePane.set(std::nullopt);
            for (const auto& [index, slot] : owner.assignedPanes())
                if (slot) slot->cine().cinePane.set(std::nullopt);
        }
        cinePane.set(playing ? std::optional(pane) : std::nullopt);
    } else if (pane == Pane::mip) {
        rotating.set(playing);
    } else {
        projectionPlaying.modify([&](PaneMap<bool>& states) { states[pane] = playing; });
    }
}

// Advances whatever is playing in the visible grid places by one step: a frame of a reference
// series, the angle of a projection or a slice.
void WorkspaceCine::cineTick()
{
    const double step = workspace_.settings.current()->cineStep;
    for (int index : workspace_.layout().visibleSlots()) {
        const std::optional<Workspace::GridPane> shown = workspace_.gridPane(index);
        if (!shown) continue;
        Workspace* workspace = shown->workspace;
        const Pane pane = shown->pane;

        if (const auto& series = workspace->referenceSeries()) {
            const auto& frames = series->frames;
            // Only series whose first frame has counts advance. The remainder leads from the last
            // frame to the first: with three frames, 2 is followed by 0.
            if (!frames.empty() && frames.front().counts && workspace->cine().cinePane() == pane)
                workspace->referenceFrame.set((workspace->referenceFrame() + 1) % int(frames.size()));
            continue;
        }
        if (!workspace->cine().isPlaying(pane) || !workspace->volume(pane)) continue;
        if (workspace->isProjection(pane)) {
            // In whole thousandths of a degree, so that the angles of one
            // revolution come round again exactly (its frames are replayed).
            const double turned = std::fmod(double(workspace->cine().projectionAngle(pane)) + step, 360.0);
            const float next = float(std::round(turned * 1000) / 1000);
            workspace->cine().setProjectionAngle(next, pane);
            // One step turns all panes of a VRT view.
            if (workspace->isVRT()) return;
        } else {
            workspace->cine().advanceSlice(pane);
        }
    }
}

void WorkspaceCine::advanceSlice(Pane pane)
{
    Workspace& ws = workspace_;
    if (ws.isPlanar() && ws.planarSeries && !ws.planarSeries->frames.empty() && !ws.marks().measurementDrag() &&
        !ws.marks().annotationDraft()) {
        // Planar series step through frames instead of slices and wrap the same way as in
        // cineTick().
        ws.selectPlanarFrame((ws.referenceFrame() + 1) % int(ws.planarSeries->frames.size()));
        return;
    }
    // A mark being dragged or drafted holds the slice still. A planar series in that state fails
    // the test above and is stopped here too.
    if (ws.marks().measurementDrag() || ws.marks().annotationDraft() || ws.isProjection(pane)) return;
    const Float3 normal = ws.camera(pane, {1, 1}).normal;
    // Remembered so that the step can be judged by the distance moved; pointerStep() is not asked
    // whether it reached the end.
    const Float3 before = ws.location(pane);
    ws.pointerStep(pane, nullptr, 1, normal);
    // At the last slice the step goes nowhere: back to the first slice.
    if (length(ws.location(pane) - before) < 1e-4f) ws.pointerStep(pane, nullptr, -100000, normal);
}

// Turns a projection by dragging. Playback stops first, since the next tick would otherwise go on
// turning the pane under the pointer.
void WorkspaceCine::rotateProjection(Pane pane, float dx, float dy)
{
    if (dx == 0 && dy == 0) return;
    setPlaying(false, pane);
    workspace_.focus(pane);
    // The larger movement decides, with its sign, and a tie goes to the horizontal one: dx 3 and
    // dy -5 give -5.
    const float dominant = std::abs(dy) <= std::abs(dx) ? dx : dy;
    const auto sensitivity = float(workspace_.settings.current()->rotationSensitivity);
    // fmod keeps the sign of its first argument, hence the correction below. With sensitivity 0.5,
    // a movement of -60 and an angle of 10, the sum is -20, which becomes 340.
    float degrees = std::fmod(sensitivity * dominant + projectionAngle(pane), 360.0f);
    if (degrees < 0) degrees += 360;
    setProjectionAngle(degrees, pane);
}

}  // namespace cardenor
