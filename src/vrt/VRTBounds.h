#pragma once

#include "core/Vector.h"
#include "vrt/VRTFace.h"

namespace cardenor {

// The world box of the rendered volumes, in millimetres. Computed by the
// workspace from its volumes; neither compared nor stored.
struct VRTBounds {
    Float3 min;
    Float3 max;

    Float3 size() const { return max - min; }

    // The world coordinate, on the face's axis, of the side the face lies on.
    float coordinate(VRTFace face) const { return isUpper(face) ? max[axis(face)] : min[axis(face)]; }

    // The centre point of a face of the box.
    Float3 center(VRTFace face) const
    {
        Float3 c = (min + max) * 0.5f;
        c[axis(face)] = coordinate(face);
        return c;
    }

    // Corner 0 … 7: x from `max` when bit 0 is set, y with bit 1, z with bit 2.
    Float3 corner(int index) const
    {
        return {(index & 1) ? max.x : min.x, (index & 2) ? max.y : min.y, (index & 4) ? max.z : min.z};
    }

    // The point at fractions 0 … 1 of the box on each axis.
    Float3 point(Float3 atFraction) const { return min + (max - min) * atFraction; }

    // The box between two corners given as fractions 0 … 1 of this box.
    VRTBounds subBox(Float3 lower, Float3 upper) const
    {
        return {point(lower), point(upper)};
    }
};

}  // namespace cardenor
