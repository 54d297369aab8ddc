// Scrolling a pane through its stack: the wheel, the drag and the arrow
// keys step in the voxel grid of the volume shown, so that a native slice
// lands exactly on the next stored slice (also in an uneven stack) and an
// oblique plane stops at the volume's box; planar images page their frames,
// and a frame of a planar NM series is chosen here.

#include <algorithm>
#include <cmath>

#include "export/BatchPlan.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

// Row k of a matrix stored by columns: the world direction of voxel axis k
// for the inverse axes.
Float3 row(const Float3x3& m, int k) { return {m(k, 0), m(k, 1), m(k, 2)}; }

Float3 clampedIndex(Float3 v, Float3 last)
{
    return {std::clamp(v.x, 0.0f, last.x), std::clamp(v.y, 0.0f, last.y), std::clamp(v.z, 0.0f, last.z)};
}

// The point one step of `delta` voxels along the unit normal from `p`.
Float3 steppedPoint(const Volume& volume, Float3 p, float delta, Float3 normal)
{
    const Float3 v = volume.voxelCoordinate(p);
    const Float3 l = volume.linearVoxelCoordinate(p);
    const Float3 dv = (volume.inverseAxes() * normal) / volume.spacing();  // voxels per mm along the normal
    const Float3 last = volume.lastVoxelIndex();

    for (int k = 0; k < 3; ++k) {
        if (!(std::fabs(dot(normalize(row(volume.inverseAxes(), k)), normal)) > 0.99999f)) continue;
        // A native slice: the neighbouring stored slice, whatever its distance.
        const float t = std::clamp(dv[k] > 0 ? v[k] + delta : v[k] - delta, 0.0f, last[k]);
        Float3 index = v;
        index[k] = t;
        const Float3 moved = volume.linearVoxelCoordinate(volume.worldPoint(index));
        const float s = (moved[k] - l[k]) / dv[k];
        const Float3 q = p + normal * s;
        return volume.worldPoint(clampedIndex(volume.voxelCoordinate(q), last));
    }

    // An oblique plane moves as far as the index box allows.
    const Float3 u = normalize(dv);
    const Float3 direction = delta > 0 ? u : u * -1.0f;
    float allowed = std::fabs(delta);
    for (int k = 0; k < 3; ++k) {
        if (!(std::fabs(direction[k]) > 1e-6f)) continue;
        const float bound = direction[k] > 0 ? last[k] : 0.0f;
        allowed = std::min(allowed, (bound - l[k]) / direction[k]);
    }
    allowed = std::max(allowed, 0.0f);
    const float signedLength = delta < 0 ? -allowed : allowed;
    return p + normal * (signedLength / length(dv));
}

}  // namespace

void Workspace::pointerStep(Pane pane, const VolumePtr& given, float delta, Float3 normal)
{
    if (isPlanar() && planarSeries) {
        if (marks().measurementDrag() || marks().annotationDraft() || !std::isfinite(delta)) return;
        const float r = delta + planarScrollRemainder;
        const float whole = std::trunc(r);
        planarScrollRemainder = r - whole;
        const int last = int(planarSeries->frames.size()) - 1;
        selectPlanarFrame(std::clamp(referenceFrame() + int(whole), 0, std::max(last, 0)));
        return;
    }
    if (exporting().isBatchPreview) {
        if (exporting().batchPlan) exporting().batchPlan->scroll(pane, delta);
        return;
    }
    if (marks().hasCTLineInput()) return;
    const VolumePtr volume = given ? given : this->volume(pane);
    if (!volume || delta == 0 || !std::isfinite(delta)) return;

    const Float3 from = tabs().isObliqueSession ? cursorPoint(pane) : location(pane);
    const Float3 to = steppedPoint(*volume, from, delta, normal);
    setCursor(to, pane);
    if (tabs().isObliqueSession) shareCursor(to, *volume);
}

bool Workspace::stepFocusedPane(int steps)
{
    if (const auto& series = referenceSeries()) {
        if (series->frames.empty()) return false;
        referenceFrame.set(std::clamp(referenceFrame() + steps, 0, int(series->frames.size()) - 1));
        return true;
    }
    const Pane pane = focusedPane();
    if (isProjection(pane) || marks().measurementDrag()) return false;
    const VolumePtr shown = volume(pane);
    if (!shown) return false;
    pointerStep(pane, shown, float(steps), camera(pane, {1, 1}).normal);
    return true;
}

void Workspace::selectPlanarFrame(int index)
{
    if (!planarSeries || index < 0 || std::size_t(index) >= planarSeries->frames.size() || index == referenceFrame())
        return;
    const ReferenceCapture frame = planarSeries->frames[std::size_t(index)];
    const VolumePtr& volume = frame.planarVolume;
    if (!volume) return;

    marks().endMeasurementDrag();
    marks().annotationDraft.set(std::nullopt);

    const std::optional<QString> previousFrame = nuclear() ? std::optional(nuclear()->frame()) : std::nullopt;
    nuclear.set(volume);
    referenceFrame.set(index);
    sliceLocation.set(volume->worldCenter());
    paneLocations.set({});
    // The emission scale never shrinks while frames are browsed.
    windowing().nativeWindowLimit = std::max(windowing().nativeWindowLimit, frame.peak);

    // A region drawn on a dynamic series stays selected across its frames.
    const bool dynamic = volume->detectorView() && volume->detectorView()->dynamic;
    const std::optional<ImageMeasurement> selected = marks().selectedMeasurement();
    if (!dynamic || (selected && !selected->belongs(*volume))) marks().selectMeasurement(std::nullopt);

    if (planarSeries->isDynamic() && previousFrame == volume->frame()) return;
    marks().loadSavedMeasurements();
}

}  // namespace cardenor
