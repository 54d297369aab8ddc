// Completed by the patient notes and freehand editing work: applying and
// moving a freehand edit. This stand-in applies closed outlines (and the
// winding rule of an adjustment) over the slab of the edit's plane; that
// work's own file replaces it.
#include <algorithm>
#include <cmath>

#include "measure/FreehandSlice.h"
#include "segmentation/SegmentationError.h"
#include "volume/Volume.h"

namespace cardenor {

// Works in three steps: the voxel box around the slab, removal of the old slice for a closed
// outline, then a winding test per voxel centre. A missed grid throws before `cells` is touched; a
// cancellation can leave the set partly edited.
void FreehandSlice::apply(std::unordered_set<std::int64_t>& cells, const Volume& source,
                          const CancellationToken& token) const
{
    const Int3 size = source.size();
    // Half the slab thickness in mm: the divisor is how many voxel steps one mm along the normal
    // covers. A normal along an axis with 3 mm spacing gives 0.5 / (1/3) = 1.5.
    const float h = 0.5f / length((source.inverseAxes() * normal) / source.spacing());
    Float3 lowest{INFINITY, INFINITY, INFINITY};
    Float3 highest{-INFINITY, -INFINITY, -INFINITY};
    for (Float3 w : world)
        for (Float3 p : {w - normal * h, w + normal * h}) {
            const Float3 v = source.voxelCoordinate(p);
            lowest = minimum(lowest, v);
            highest = maximum(highest, v);
        }
    Int3 lo;
    Int3 hi;
    for (int k = 0; k < 3; ++k) {
        const float from = std::max(std::floor(lowest[k]), 0.0f);
        const float to = std::min(std::ceil(highest[k]), float(size[k] - 1));
        // With no vertices the bounds stay infinite and reversed, so this throws too.
        if (!(from <= to)) throw SegmentationError("The outline lies outside the source volume.");
        lo[k] = std::int64_t(from);
        hi[k] = std::int64_t(to);
    }

    const auto inSlab = [&](Float3 c) {
        const float d = dot(c, normal);
        // Half open, so a centre exactly midway between two neighbouring slabs falls into one of
        // them, not both.
        return -h <= d && d < h;
    };
    if (!oldInteriorOnLeft)
        std::erase_if(cells, [&](std::int64_t i) {
            // Undoes the index formula used below: in a grid 4 wide and 3 high, index 17 is x 1, y
            // 1, z 1.
            const Float3 v{float(i % size.x), float((i / size.x) % size.y), float(i / (size.x * size.y))};
            return inSlab(source.worldPoint(v) - origin);
        });

    const std::vector<float>& voxels = source.voxels();
    for (std::int64_t z = lo.z; z <= hi.z; ++z) {
        token.throwIfCancelled();
        for (std::int64_t y = lo.y; y <= hi.y; ++y)
            for (std::int64_t x = lo.x; x <= hi.x; ++x) {
                const Float3 c = source.worldPoint({float(x), float(y), float(z)}) - origin;
                if (!inSlab(c) || polygon.empty()) continue;
                const float px = dot(c, right);
                const float py = dot(c, down);
                int winding = 0;
                // Starting at the last vertex includes the closing edge.
                Float2 previous = polygon.back();
                for (Float2 current : polygon) {
                    // Counts edges crossing to the right of the point. The uneven comparison
                    // counts a shared vertex once and rejects horizontal edges before the
                    // division.
                    if ((previous.y > py) != (current.y > py) &&
                        px < previous.x + (py - previous.y) * (current.x - previous.x) / (current.y - previous.y))
                        winding += current.y > previous.y ? 1 : -1;
                    previous = current;
                }
                const std::int64_t index = (z * size.y + y) * size.x + x;
                if (winding == 0 || !std::isfinite(voxels[std::size_t(index)])) continue;
                // A closed outline uses the even-odd rule, so a part circled twice stays out. For
                // an adjustment the sign decides: negative winding adds when the old lesion lay
                // left and removes otherwise; positive winding does the reverse.
                if (!oldInteriorOnLeft) {
                    if (winding % 2 != 0) cells.insert(index);
                } else if ((winding <= 0) == *oldInteriorOnLeft) {
                    cells.insert(index);
                } else {
                    cells.erase(index);
                }
            }
    }
}

FreehandSlice FreehandSlice::translated(Float3 offset) const
{
    FreehandSlice moved = *this;
    moved.origin += offset;
    for (Float3& w : moved.world) w += offset;
    return moved;
}

}  // namespace cardenor
