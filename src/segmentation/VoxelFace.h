#pragma once

#include <optional>

#include "core/Int3.h"
#include "core/Vector.h"
#include "segmentation/LesionLine.h"

namespace cardenor {

class Volume;

// One square boundary face of a mask cell: four world corners (mm) in
// order around the face, all in one plane.
struct VoxelFace {
    Float3 a;
    Float3 b;
    Float3 c;
    Float3 d;

    friend bool operator==(const VoxelFace&, const VoxelFace&) = default;

    // The face of the cell at `voxel` towards one of its six neighbours,
    // `direction` 0 … 5 for +x, −x, +y, −y, +z, −z. The corners are mapped
    // through the volume's depth table, so uneven slices are followed.
    static VoxelFace make(const Volume& volume, Int3 voxel, int direction);

    // The segment in which the plane n · p = offset (n a unit normal) cuts
    // the face, or nothing when fewer than two edges are crossed. A corner
    // on the plane counts as the non-positive side.
    std::optional<LesionLine> section(Float3 normal, float offset) const;
};

}  // namespace cardenor
