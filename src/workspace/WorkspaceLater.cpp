// Workspace operations that the pane model calls and that later work
// completes: the measurement tools and the VRT look. Each keeps the part
// of its behaviour the model already relies on.

#include <algorithm>
#include <cmath>

#include "database/SavedAnnotation.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

namespace cardenor {

// ---- Measurement tools -----------------------------------------------------

// Completed by the workspace tools drawing work: reference spheres, the
// saved card and callout positions, numbering and statistics. Here a mark
// not shown yet is rebuilt on the volume and added; one that cannot be
// rebuilt is passed over.
void Workspace::restoreAnnotation(const SavedAnnotation& saved, const VolumePtr& volume)
{
    if (saved.organ || !volume) return;
    const auto& marks = measurements();
    if (std::any_of(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == saved.id; })) return;
    ImageMeasurement mark;
    try {
        mark = saved.makeMeasurement(volume);
    } catch (const std::exception&) {
        return;
    }
    nextMeasurementNumber = std::max(nextMeasurementNumber, mark.number + 1);
    std::vector<ImageMeasurement> restored = marks;
    restored.push_back(std::move(mark));
    replaceMeasurements(std::move(restored));
}

// Completed by the workspace tools drawing work: the statistics of the mark
// read on the volume (from the planar readings of a dynamic detector image,
// else from the region statistics).
ImageMeasurement Workspace::readings(const ImageMeasurement& mark, const VolumePtr&) const
{
    return mark;
}

std::vector<ImageMeasurement> Workspace::displayedMeasurements() const
{
    std::vector<ImageMeasurement> marks = measurements();
    for (ImageMeasurement& mark : marks) {
        if (const auto preview = groupPreviews().find(mark.id); preview != groupPreviews().end()) mark = preview->second;
        if (measurementDrag() && measurementDrag()->mark.id == mark.id) mark = measurementDrag()->mark;
    }
    return marks;
}

// Completed by the workspace tools drawing work: the statistics task itself
// (the 40 ms wait of live requests, the computation on the pool, the result
// written into the current copy of the mark, the live maximum). Here a
// request only replaces the mark's task entry.
void Workspace::refreshStatistics(const ImageMeasurement& mark, bool)
{
    if (const auto task = statisticsTasks.find(mark.id); task != statisticsTasks.end()) task->second.cancel();
    statisticsTasks.insert_or_assign(mark.id, CancellationToken());
}

// Completed by the workspace tools drawing work (slice and frame stepping):
// planar frames, the linked panes and the slice lookup of uneven stacks. Moves the pane's location by
// `delta` slices along the normal, kept between the first and the last
// slice of the volume.
void Workspace::pointerStep(Pane pane, const VolumePtr& given, float delta, Float3 normal)
{
    if (measurementDrag() || annotationDraft() || isPlanar() || hasCTLineInput()) return;
    const VolumePtr volume = given ? given : this->volume(pane);
    if (!volume) return;

    // The depth of one voxel along the normal, and the depths of the outer
    // voxel centres.
    const float step = 1 / length((volume->inverseAxes() * normal) / volume->spacing());
    const Float3 last = volume->lastVoxelIndex();
    float low = INFINITY;
    float high = -INFINITY;
    for (int corner = 0; corner < 8; ++corner) {
        const Float3 index{corner & 1 ? last.x : 0, corner & 2 ? last.y : 0, corner & 4 ? last.z : 0};
        const float depth = dot(normal, volume->worldPoint(index));
        low = std::min(low, depth);
        high = std::max(high, depth);
    }
    const Float3 from = location(pane);
    const float depth = dot(normal, from);
    const float target = std::clamp(depth + delta * step, low, high);
    const Float3 to = from + normal * (target - depth);
    if (synchronized())
        sliceLocation.set(to);
    else
        paneLocations.modify([&](PaneMap<Float3>& locations) { locations[pane] = to; });
}

// ---- VRT looks -------------------------------------------------------------

// Completed by the VRT look work: the tissue's window applied to the look
// (the VRT window mapping).
void Workspace::tissueDidChange(Tissue previous)
{
    if (!isVRT() || previous == tissue()) return;
    vrtLook.modify([](VRTLook& look) {
        look.colorCurve.reset();
        look.filterID.reset();
        look.curve.reset();
    });
}

}  // namespace cardenor
