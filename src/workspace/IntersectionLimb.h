#pragma once

#include <vector>

#include "core/Geometry.h"
#include "scene/Pane.h"

namespace cardenor {

// One reference line of a pane: the plane of `target` (the pane itself
// for its own crosshair lines) seen in the pane. It passes through the
// cursor's view point along `direction`; `grips` are its drag handles.
struct IntersectionLimb {
    Pane target = Pane::axial;
    Point direction;
    std::vector<Point> grips;

    // The distance of `p` from the line through `c`; exact for a unit
    // direction.
    double distance(Point p, Point c) const;
};

}  // namespace cardenor
