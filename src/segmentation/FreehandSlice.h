#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/Cancellation.h"
#include "core/Geometry.h"
#include "core/Vector.h"
#include "platform/KeyedCoding.h"

namespace cardenor {

class LesionMask;
class Volume;
struct Camera;

// One freehand edit of a lesion mask on one pane plane: a closed outline,
// or a boundary adjustment that keeps an arc of the old contour. Kept in
// the mask's edit history and saved with it.
struct FreehandSlice {
    Float3 normal;  // unit normal of the plane (the camera's normal)
    Float3 right;   // first in-plane axis
    Float3 down;    // second in-plane axis
    Float3 origin;  // a point of the plane, world mm
    std::vector<Float3> world;    // the outline's vertices in drawing order; it closes back to the first
    std::vector<Float2> polygon;  // the same vertices in plane coordinates relative to `origin`, mm
    // Absent for a new closed outline; for an adjustment, whether the old
    // lesion lay left of the kept boundary arc.
    std::optional<bool> oldInteriorOnLeft;

    friend bool operator==(const FreehandSlice&, const FreehandSlice&) = default;

    // Traces a stroke (view points of a pane, in drawing order) into an
    // edit of `mask` on the camera's plane. A stroke whose ends meet within
    // a tenth of its length (at most 9 points) is a new outline; any other
    // stroke reshapes the boundary between the two points of the mask's
    // outline nearest its ends, keeping the arc of the old contour that runs
    // alongside it. Throws SegmentationError: "Trace the new boundary on
    // this slice." (fewer than 3 points), "Start and finish the adjustment
    // on the same contour boundary." (an end more than 10 points from the
    // outline, both ends on one point, or no arc), "Trace a boundary with
    // visible area." (a new outline without area).
    static FreehandSlice make(std::span<const Point> stroke, const Camera& camera, const LesionMask& mask);

    // Applies the edit to a mask's cells (linear voxel indices of `volume`,
    // its source) in the one voxel layer of the plane: a new outline
    // replaces the layer's cells with the voxels it encloses an odd number
    // of times; an adjustment adds the voxels enclosed on the side away from
    // the old interior and removes those on its side. Voxels that are not
    // finite never change. Throws SegmentationError "The outline lies
    // outside the source volume." when the layer misses the volume, and
    // CancellationError, checked before each slice; `cells` is then partly
    // edited and must be dropped.
    void apply(std::unordered_set<std::int64_t>& cells, const Volume& volume,
               const CancellationToken& token = {}) const;

    // A copy with `origin` and every `world` point moved by `offset`; the
    // plane coordinates and the rest are unchanged.
    FreehandSlice translated(Float3 offset) const;

    // {"normal", "right", "down", "origin", "world", "polygon",
    // "oldInteriorOnLeft" when present}; the other six are required.
    PlistValue encode() const;
    static FreehandSlice decode(const PlistValue& value);
    // Throws CodingError unless every number is finite, the normal is a
    // unit vector, there is at least one vertex and `world` and `polygon`
    // hold the same number of them.
    void check() const;
};

}  // namespace cardenor
