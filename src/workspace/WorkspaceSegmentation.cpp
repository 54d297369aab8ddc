// Segmentation jobs: a seed click or a CT line becomes a job that grows the
// lesion on the thread pool and, back on the main thread, commits it as a
// segment mark aligned to the lesion's calipers.

#include <algorithm>
#include <cmath>

#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/LesionWork.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {

namespace {

// Turns a seed or line into a lesion mask in the background and then into a measurement. What the
// result needs from the pane, such as volume, plane, rotation and camera normal, is captured
// before the job starts. The job's token stays in `segmentationJobs` under the new id until the
// completion erases it, whether the result is dropped, fails or is committed. Before the commit,
// the mark's plane is turned to fit the lesion's two axes.
const QString growing = QStringLiteral("Growing contour\u2026");
const QString lineBoundary = QStringLiteral("Contour meets the line\u2019s search boundary.");

// The plane normal of a pane's drawing plane before its rotation.
Float3 baseNormal(Pane plane)
{
    switch (plane) {
    case Pane::sagittal: return {-1, 0, 0};
    case Pane::coronal: return {0, 1, 0};
    default: return {0, 0, 1};
    }
}

}  // namespace

void WorkspaceMarks::segment(const Camera& camera, Pane pane, const std::optional<LesionLine>& line, Float3 seed)
{
    // A workspace with a primary owner segments with the owner's settings, not its own.
    const SegmentationSettings settings =
        (workspace_.primaryOwner ? workspace_.primaryOwner->marks() : *this).segmentationSettings();
    const SegmentationMode mode = settings.mode;
    const VolumePtr volume = segmentationVolume(mode, pane);
    if (!volume) {
        segmentationStatus.set(mode == SegmentationMode::uptake
                                   ? QStringLiteral("Place the seed in a PET, SPECT, or fused slice.")
                                   : QStringLiteral("Place the seed in a CT or fused slice."));
        return;
    }
    // Only uptake mode can grow from a bare seed.
    if (mode != SegmentationMode::uptake && !line) {
        segmentationStatus.set(QStringLiteral("Drag a line across the CT target."));
        return;
    }
    // Taken now because the pane may be turned while the job runs; the mark belongs to the plane
    // it was drawn on.
    const Pane plane = workspace_.plane(pane);
    const Quaternion rotation = workspace_.rotation(pane);
    const QString id = newMeasurementID();
    segmentationStatus.set(growing);

    const CancellationToken token;
    segmentationJobs.insert_or_assign(id, token);
    const LesionWork work = LesionWork::current();
    const Float3 drawingNormal = camera.normal;
    runInBackground<std::shared_ptr<LesionMask>>(
        &workspace_, token,
        [work, line, seed, volume, settings, station = workspace_.settings.current(),
         drawingNormal](const CancellationToken& token) {
            // A line takes precedence over the seed in every mode, uptake included.
            if (line)
                return work.fromLine(*line, volume, settings, *station, drawingNormal, std::nullopt, nullptr, token);
            return work.fromSeed(seed, volume, *station, token);
        },
        [this, id, mode, pane, volume, plane, rotation,
         normal = camera.normal](TaskOutcome<std::shared_ptr<LesionMask>> outcome) {
            // A pane that shows another series now: the result is dropped and
            // the status left as it is.
            if (segmentationVolume(mode, pane) != volume) {
                segmentationJobs.erase(id);
                return;
            }
            // A failed job and one that returned a null mask both end up here as null.
            const std::shared_ptr<LesionMask> mask = outcome.value.value_or(nullptr);
            if (!mask) {
                segmentationStatus.set(outcome.error);
                segmentationJobs.erase(id);
                return;
            }
            ImageMeasurement mark;
            mark.number = nextMeasurementNumber;
            mark.tool = DrawTool::segment;
            mark.normal = normal;
            // Both ends sit on one anchor point, the middle of the first axis: an axis from (10,
            // 0, 0) to (30, 0, 0) gives (20, 0, 0). Without axes it is the mask's seed.
            mark.a = mark.b = mask->axes.empty() ? mask->seed : (mask->axes.front().a + mask->axes.front().b) * 0.5f;
            mark.segmentation = mask;
            mark.sourcePane = pane;
            mark.sourcePlane = plane;
            mark.sourceRotation = rotation;
            // Has to follow the plane and rotation above, which it reads as its starting point and
            // may replace.
            alignToLesionAxes(mark, *mask);
            if (mode == SegmentationMode::uptake) {
                if (workspace_.tabs().isObliqueSession)
                    workspace_.setLocation(mask->seed, pane);
                else
                    workspace_.setCursor(mask->seed, pane);
            }
            commitMeasurement(std::move(mark), false);
            // An empty text clears the growing message.
            segmentationStatus.set(mask->reachedBoundary ? lineBoundary : QString());
            segmentationJobs.erase(id);
        });
}

void WorkspaceMarks::alignToLesionAxes(ImageMeasurement& mark, const LesionMask& mask) const
{
    // Two axes are needed to span a plane; with any other number the mark keeps the anchor and
    // plane it came with.
    if (mask.axes.size() != 2) return;
    const LesionLine& major = mask.axes[0];
    const LesionLine& minor = mask.axes[1];
    mark.a = mark.b = (major.a + major.b) * 0.5f;
    Float3 n = normalize(cross(major.b - major.a, minor.b - minor.a));
    // Calipers without a plane (a lesion of one voxel row) keep the drawing plane.
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) return;

    const float largest = std::max({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)});
    // n has unit length, so this holds only within about 0.26 degrees of a volume axis. Such a
    // mark goes to the standard plane without rotation, except in an oblique session.
    if (largest > 0.99999f && !workspace_.tabs().isObliqueSession) {
        // One component is already known to be near 1 in size, so 0.9 merely tells which. The sign
        // does not matter: (0, -1, 0) gives coronal.
        mark.sourcePlane = std::fabs(n.x) > 0.9f ? Pane::sagittal : std::fabs(n.y) > 0.9f ? Pane::coronal : Pane::axial;
        mark.sourceRotation = Quaternion::identity();
        return;
    }
    // The drawing plane turned the shortest way onto the calipers' plane.
    const Float3 current = mark.sourceRotation.act(baseNormal(mark.sourcePlane));
    // n and -n describe the same plane, and the one on the current normal's side needs a turn of
    // at most 90 degrees. From (0, 0, 1), n = (0, 0.6, -0.8) has a dot product of -0.8 and becomes
    // (0, -0.6, 0.8), a turn of about 37 degrees instead of 143.
    if (dot(n, current) < 0) n = -n;
    const Quaternion delta = simdQuaternion(current, n);
    // The new turn stands on the left so that it acts after the existing rotation; the other order
    // would apply it before.
    mark.sourceRotation = (delta * mark.sourceRotation).normalized();
}

}  // namespace cardenor
