#pragma once

#include <vector>

#include "core/Vector.h"

namespace cardenor {

// A polygon projected onto the coordinate plane that best matches its
// normal; decides which voxels or pointer positions lie inside a drawn
// polygon. Never stored.
struct PlanarContour {
    int x = 0;  // the world axis of the first coordinate
    int y = 1;  // the world axis of the second coordinate
    std::vector<Float2> points;

    // Drops the normal's dominant component: a z-dominant normal keeps
    // (x, y), an x-dominant one (y, z), a y-dominant one (z, x); ties prefer
    // x over y and either over z.
    PlanarContour(const std::vector<Float3>& worldPoints, Float3 normal);

    // The even-odd crossing test; an empty contour contains nothing.
    bool contains(Float3 point) const;
};

}  // namespace cardenor
