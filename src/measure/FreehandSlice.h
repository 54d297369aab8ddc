#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/Cancellation.h"
#include "core/Vector.h"
#include "platform/KeyedCoding.h"

namespace cardenor {

class Volume;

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

    // Applies the edit to a lesion's cells (linear voxel indices of
    // `source`) within the one-voxel slab of its plane: a closed outline
    // replaces the lesion on that slice by the voxels it encloses; an
    // adjustment adds or removes the enclosed band. Voxels whose value is
    // not finite never change. Throws SegmentationError "The outline lies
    // outside the source volume." when its slab misses the grid, and
    // CancellationError between planes.
    void apply(std::unordered_set<std::int64_t>& cells, const Volume& source, const CancellationToken& token = {}) const;

    // The same edit moved by a world offset: `origin` and `world`; the
    // plane-relative `polygon` stays as it is.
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
